// The locate dialog's "..." button opens Qt's own file dialog (the widget dialog offscreen) on
// the folder the edit names. Qt neither lists nor enters a folder whose name is not UTF-8: it
// starts one level up with the folder's name (as Qt reads it) filled in; opening that name goes
// on into it, and a file typed there comes back as its own name. Only the test's own folder is
// read.
#include "results/LocateItem.h"

#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

using platform::NameFromBytes;
using platform::NameToBytes;

namespace {

TEST(LocateItemGui, TheFilePickerOpensAFileInAFolderWhoseNameIsNotUtf8) {
    qbtest::TempDir dir;
    const QString odd = dir.file(NameFromBytes(QByteArray("\xE9t\xE9")));
    ASSERT_EQ(platform::CreateDir(odd), 0u);
    ASSERT_EQ(platform::WriteNewFile(odd + "/in.txt", "x"), 0u);
    const QString shownName = QFile::decodeName(NameToBytes(odd)).mid(dir.path().size() + 1);
    TfLocateItem form(nullptr, odd);

    // The user opens the name filled in, then types the file's name after it and opens that.
    QString warning, preset;
    QStringList fieldBeforeEachOpen;
    bool widgetDialog = false, stuck = false;
    int ticks = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            warning = box->text();
            box->reject();
            return;
        }
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (!dialog) return;
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (!widgetDialog) {
            widgetDialog = edit && edit->isVisible();
            preset = edit ? edit->text() : QString();
        }
        if (!widgetDialog || !warning.isEmpty() || ++ticks > 150) {
            stuck = widgetDialog && warning.isEmpty();
            dialog->reject();
            return;
        }
        if (fieldBeforeEachOpen.size() == 1 && edit->text().endsWith(u'/'))
            edit->insert(QStringLiteral("in.txt"));
        else if (!fieldBeforeEachOpen.isEmpty())
            return; // waiting for the dialog
        auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        if (QPushButton *open = buttons->button(QDialogButtonBox::Open);
            open && open->isEnabled()) {
            fieldBeforeEachOpen << edit->text();
            QTimer::singleShot(0, open, &QAbstractButton::click);
        }
    });
    poll.start(20);
    form.bSelectDir->click();
    poll.stop();
    ASSERT_TRUE(widgetDialog) << "not Qt's widget dialog";
    EXPECT_EQ(warning.toStdString(), "");
    EXPECT_FALSE(stuck);
    EXPECT_EQ(preset, shownName);
    EXPECT_EQ(fieldBeforeEachOpen, (QStringList{shownName, shownName + "/in.txt"}));
    EXPECT_EQ(NameToBytes(form.Path()), NameToBytes(odd + "/in.txt"));
}

} // namespace
