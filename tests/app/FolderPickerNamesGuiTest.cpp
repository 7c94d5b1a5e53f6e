// Qt's own folder dialog (the widget dialog, as offscreen runs always get) opened from the real
// main window's result grid, on a folder whose name is not UTF-8: Qt does not list such a folder
// and reads its bytes as U+FFFD, yet the folder typed as Qt reads it must be taken and come back
// as its own name. Only the test's own folder is read.
#include "MainWindowScan.h"

#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "results/GridMenu.h"
#include "results/SelectItemsForm.h"
#include "ui/Msgdlg.h"
#include "ui/VisibleText.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDir>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

using platform::NameFromBytes;
using platform::NameToBytes;
using qbtest::MainWindowScan;

namespace {

const QByteArray kOddFolder("\xE9t\xE9");

class FolderPickerNamesGui : public MainWindowScan {
protected:
    // Two groups: x.bin in the odd folder and in plain, y.bin in plain and other.
    void SetUp() override {
        if (qbtest::BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
        odd = tree + '/' + NameFromBytes(kOddFolder);
        for (const QString &folder : {tree, odd, tree + "/plain", tree + "/other"})
            ASSERT_EQ(platform::CreateDirChain(folder), 0u) << folder.toStdString();
        Put(NameFromBytes(kOddFolder) + "/x.bin", "xxxx");
        Put("plain/x.bin", "xxxx");
        Put("plain/y.bin", "yyyyyy");
        Put("other/y.bin", "yyyyyy");
        grid = ScanTree();
        ASSERT_TRUE(grid) << refusals.join('\n').toStdString();
        ASSERT_EQ(grid->GroupCount(), 2);
        menu = GridMenuOf(grid);
        ASSERT_TRUE(menu);
    }
    // The grid's context menu opened over the file's cell, and the entry chosen.
    void Choose(const QString &path, const char *entry) { ChooseInMenu(*grid, path, entry); }
    std::vector<QString> Marked() { return MarkedPaths(*grid); }
    // Clicks button; once Qt's folder dialog is up and has listed the entry shown as ready,
    // types typed in its name field (a null text leaves the field as it is) and presses its
    // accept button, as a user would. A warning shown over the dialog is closed and reported and
    // the dialog cancelled, as is a dialog that stays open, so that a refusal fails the test
    // instead of hanging it.
    struct Run {
        bool opened = false, widgetDialog = false, stuck = false;
        QString warning, startedIn, preset; // preset: the name field when the dialog opened
    };
    Run PickWith(QAbstractButton *button, const QString &ready, const QString &typed) {
        Run run;
        QTimer poll;
        QFileDialog *seen = nullptr;
        int ticks = 0;
        bool pressed = false;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                run.warning = box->text();
                box->reject();
                if (seen) seen->reject();
                return;
            }
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            if (!dialog) return;
            auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            if (dialog != seen) {
                seen = dialog;
                run.opened = true;
                // Offscreen Qt has no native dialogs: this must be Qt's own, with its name field.
                run.widgetDialog = edit && edit->isVisible();
                run.startedIn = dialog->directory().absolutePath();
                run.preset = edit ? edit->text() : QString();
                if (!run.widgetDialog) dialog->reject();
                return;
            }
            if (++ticks > 250) {
                run.stuck = true;
                dialog->reject();
                return;
            }
            auto *model = dialog->findChild<QFileSystemModel *>();
            if (pressed || !model || !model->index(ready).isValid()) return;
            if (!typed.isNull() && edit->text() != typed) {
                edit->setFocus();
                edit->selectAll();
                edit->insert(typed);
            }
            auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
            QPushButton *accept = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
            if (accept && accept->isEnabled()) {
                pressed = true;
                // Later, so that this timer ticks on inside any box the click may open.
                QTimer::singleShot(0, accept, &QAbstractButton::click);
            }
        });
        poll.start();
        button->click();
        poll.stop();
        return run;
    }

    QString odd;
    TScanDrawGrid *grid = nullptr;
    TGridMenu *menu = nullptr;
};

// The user opens the folder that holds the odd one and types its name as the dialog shows it
// (U+FFFD for each byte that is not UTF-8): the form's edit gets the folder's own name, and
// Select marks the file in it. Opened again on that name, the dialog starts in the folder above
// with the name filled in, and accepting it as it stands gives the same folder back.
TEST_F(FolderPickerNamesGui, TheSelectionFormPicksAFolderWhoseNameIsNotUtf8) {
    Choose(tree + "/plain/x.bin", "miSelectDuplicates");
    TfSelectItems *form = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *f = qobject_cast<TfSelectItems *>(w); f && f->isVisible()) form = f;
    ASSERT_TRUE(form);
    form->tsSelectFilename->setChecked(false);
    form->tsSelectInDir->setChecked(true);
    ASSERT_EQ(form->ePath->text(), tree + "/plain");
    form->ePath->setText(tree);

    const QString shown = QFile::decodeName(NameToBytes(odd));
    const QString shownName = shown.mid(tree.size() + 1);
    ASSERT_EQ(shownName, QString(QChar(0xFFFD)) + 't' + QChar(0xFFFD));
    Run run = PickWith(form->bSelectDir, tree + "/plain", shownName);
    ASSERT_TRUE(run.opened) << "no folder dialog";
    ASSERT_TRUE(run.widgetDialog) << "not Qt's widget dialog";
    EXPECT_EQ(run.startedIn, tree);
    EXPECT_EQ(run.warning.toStdString(), "");
    EXPECT_FALSE(run.stuck) << "the dialog did not take the folder";
    EXPECT_EQ(NameToBytes(form->ePath->text()), NameToBytes(tree) + '/' + kOddFolder);
    form->bSelect->click();
    ASSERT_EQ(Marked().size(), 1u);
    EXPECT_EQ(NameToBytes(Marked()[0]), NameToBytes(odd + "/x.bin"));

    run = PickWith(form->bSelectDir, tree + "/plain", QString());
    ASSERT_TRUE(run.opened && run.widgetDialog);
    EXPECT_EQ(run.startedIn, tree);
    EXPECT_EQ(run.preset, shownName);
    EXPECT_EQ(run.warning.toStdString(), "");
    EXPECT_FALSE(run.stuck) << "the dialog did not take the folder";
    EXPECT_EQ(NameToBytes(form->ePath->text()), NameToBytes(odd));
    form->close();
}

// A folder holds an entry whose name is not UTF-8 and one whose name holds a real U+FFFD: Qt shows
// both as the same text. Typed in the selection form's folder dialog or in the export's save
// dialog, that text stands for neither: the dialog says so naming both, stays open, and nothing
// is picked; with Qt's own replace question answered Yes (it asks about the name shown), the
// file that only looks like the one meant is still not written over.
TEST_F(FolderPickerNamesGui, ANameQtShowsAlikeForTwoEntriesIsRefusedNamingBoth) {
    const QByteArray real("\xEF\xBF\xBD");
    const QString looks = tree + '/' + NameFromBytes("look\xE9");
    const QString literal = tree + '/' + NameFromBytes("look" + real);
    ASSERT_EQ(platform::CreateDirChain(looks), 0u);
    ASSERT_EQ(platform::CreateDirChain(literal), 0u);
    const QString out = tree + "/out";
    ASSERT_EQ(platform::CreateDirChain(out), 0u);
    const QString csvOdd = out + '/' + NameFromBytes("photo\xE9.csv");
    const QString csvLiteral = out + '/' + NameFromBytes("photo" + real + ".csv");
    Put("out/" + NameFromBytes("photo\xE9.csv"), "odd");
    Put("out/" + NameFromBytes("photo" + real + ".csv"), "literal");

    // Acts in the dialog that the trigger opens: once the folder ready is listed, types typed
    // and presses the accept button; Qt's own question is answered Yes, the program's message
    // is read and closed; a dialog still open after that is cancelled.
    struct Seen {
        bool dialog = false, asked = false;
        QString message;
    };
    auto pick = [](const std::function<void()> &trigger, const QString &ready,
                   const QString &typed) {
        Seen seen;
        QTimer poll;
        QFileDialog *dialog = nullptr;
        bool pressed = false;
        int ticks = 0;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                seen.asked = true;
                box->button(QMessageBox::Yes) ? box->button(QMessageBox::Yes)->click()
                                              : box->reject();
                return;
            }
            if (auto *box = qobject_cast<TfMsgDlg *>(modal)) {
                auto *label = box->findChild<QLabel *>(QStringLiteral("lMessage"));
                seen.message = label ? label->text() : QStringLiteral("?");
                box->findChild<QPushButton *>(QStringLiteral("bOk"))->click();
                return;
            }
            auto *d = qobject_cast<QFileDialog *>(modal);
            if (!d) return;
            dialog = d;
            seen.dialog = true;
            if (++ticks > 250 || !seen.message.isEmpty()) {
                QTimer::singleShot(200, d, [d] {
                    if (d->isVisible()) d->reject();
                });
                return;
            }
            auto *model = d->findChild<QFileSystemModel *>();
            if (pressed || !model || !model->index(ready).isValid()) return;
            auto *edit = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            edit->setFocus();
            edit->selectAll();
            edit->insert(typed);
            auto *buttons = d->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
            for (QAbstractButton *b : buttons->buttons())
                if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole && b->isEnabled()) {
                    pressed = true;
                    QTimer::singleShot(0, b, &QAbstractButton::click);
                }
        });
        poll.start();
        trigger();
        poll.stop();
        (void)dialog;
        return seen;
    };
    auto namesBoth = [&](const QString &message, const QString &a, const QString &b) {
        return message.contains(VisibleName(a)) && message.contains(VisibleName(b));
    };

    // The selection form's folder: its edit keeps what it held.
    Choose(tree + "/plain/x.bin", "miSelectDuplicates");
    TfSelectItems *form = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *f = qobject_cast<TfSelectItems *>(w); f && f->isVisible()) form = f;
    ASSERT_TRUE(form);
    form->tsSelectFilename->setChecked(false);
    form->tsSelectInDir->setChecked(true);
    form->ePath->setText(tree);
    const QString shown = QFile::decodeName(NameToBytes(looks)).mid(tree.size() + 1);
    ASSERT_EQ(shown, QFile::decodeName(NameToBytes(literal)).mid(tree.size() + 1));
    Seen seen = pick([&] { form->bSelectDir->click(); }, tree + "/plain", shown);
    EXPECT_TRUE(seen.dialog);
    EXPECT_TRUE(namesBoth(seen.message, looks, literal)) << seen.message.toStdString();
    EXPECT_EQ(NameToBytes(form->ePath->text()), NameToBytes(tree));
    form->close();

    // The export's save dialog: neither file is written.
    seen = pick([&] { Choose(tree + "/plain/x.bin", "miExportCsv"); }, out,
                QFile::decodeName(NameToBytes(csvOdd)));
    EXPECT_TRUE(seen.dialog);
    EXPECT_TRUE(namesBoth(seen.message, csvOdd, csvLiteral)) << seen.message.toStdString();
    // Read by their bytes: Qt's own file classes cannot tell the two apart either.
    auto bytesOf = [](const QString &path) {
        QByteArray data(64, '\0');
        const int fd = ::open(NameToBytes(path).constData(), O_RDONLY | O_CLOEXEC);
        const ssize_t n = fd < 0 ? -1 : ::read(fd, data.data(), size_t(data.size()));
        if (fd >= 0) ::close(fd);
        return n < 0 ? QByteArray("(none)") : data.left(n);
    };
    EXPECT_EQ(bytesOf(csvOdd), "odd");
    EXPECT_EQ(bytesOf(csvLiteral), "literal");
    int entries = 0;
    if (DIR *d = ::opendir(NameToBytes(out).constData())) {
        while (const dirent *e = ::readdir(d)) entries += e->d_name[0] != '.';
        ::closedir(d);
    }
    EXPECT_EQ(entries, 2);
}

} // namespace
