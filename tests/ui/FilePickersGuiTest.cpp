// Qt's own file dialogs (the widget dialogs, as offscreen runs always get) through the pickers,
// on names that are not UTF-8: typed as the dialog reads them (U+FFFD for each such byte), they
// must come back as the names on disk, and saving over such a file must still be asked. Only the
// test's own folder is read; nothing is written by the dialogs.
#include "ui/FilePickers.h"
#include "ui/Msgdlg.h"

#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>

using platform::NameFromBytes;
using platform::NameToBytes;

namespace {

// Acts in the file dialog once it is up, as a user would: types typed in its name field and
// presses its accept button; each replace question is answered with the next of answers (a
// button name). A dialog still open after five seconds, or a warning of Qt's, cancels it, so
// that a refusal fails the test instead of hanging it.
class DialogUser {
public:
    DialogUser(QString typed, std::deque<const char *> answers)
        : typed_(std::move(typed)), answers_(std::move(answers)) {
        QObject::connect(&poll_, &QTimer::timeout, [this] { Tick(); });
        poll_.start(20);
    }
    bool widgetDialog = false, stuck = false;
    int questions = 0;
    QString warning;

private:
    void Tick() {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            warning = box->text();
            box->reject();
            if (dialog_) dialog_->reject();
            return;
        }
        if (auto *question = qobject_cast<TfMsgDlg *>(modal)) {
            ++questions;
            const char *answer = answers_.empty() ? "bNo" : answers_.front();
            if (!answers_.empty()) answers_.pop_front();
            question->findChild<QPushButton *>(QLatin1String(answer))->click();
            pressed_ = false;
            return;
        }
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (!dialog) return;
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (dialog != dialog_) {
            dialog_ = dialog;
            // Offscreen Qt has no native dialogs: this must be Qt's own, with its name field.
            widgetDialog = edit && edit->isVisible();
            if (!widgetDialog) dialog->reject();
            return;
        }
        if (++ticks_ > 250) {
            stuck = true;
            dialog->reject();
            return;
        }
        if (pressed_) return;
        if (edit->text() != typed_) {
            edit->setFocus();
            edit->selectAll();
            edit->insert(typed_);
        }
        auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        for (QAbstractButton *b : buttons->buttons())
            if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole && b->isEnabled()) {
                pressed_ = true;
                // Later, so that this timer ticks on inside the question the click may open.
                QTimer::singleShot(0, b, &QAbstractButton::click);
                return;
            }
    }

    QString typed_;
    std::deque<const char *> answers_;
    QTimer poll_;
    QFileDialog *dialog_ = nullptr;
    int ticks_ = 0;
    bool pressed_ = false;
};

class FilePickersGui : public ::testing::Test {
protected:
    void SetUp() override {
        root = dir.path();
        for (const QByteArray &name : {QByteArray("caf\xE9.txt"), QByteArray("plain.txt")})
            ASSERT_EQ(platform::WriteNewFile(Ours(name), "x"), 0u);
        ASSERT_EQ(platform::CreateDir(Ours("\xE9t\xE9")), 0u);
        ASSERT_EQ(platform::WriteNewFile(Ours("\xE9t\xE9/in.txt"), "x"), 0u);
    }
    // A path below the folder as our name, and as Qt's dialog reads it.
    QString Ours(const QByteArray &below) const { return root + '/' + NameFromBytes(below); }
    QString Shown(const QByteArray &below) const {
        return QFile::decodeName(NameToBytes(Ours(below)));
    }

    qbtest::TempDir dir;
    QString root;
};

// Files picked to open: a name typed as the dialog shows it, a file typed inside a folder Qt
// cannot list (the dialog started on that folder), and a plain one.
TEST_F(FilePickersGui, OpenedFilesComeBackAsTheirOwnNames) {
    struct Case {
        const char *what;
        QString start, typed, expected;
    } cases[] = {
        {"a file's name", root, Shown("caf\xE9.txt").mid(root.size() + 1), Ours("caf\xE9.txt")},
        {"inside a folder whose name is not UTF-8", Ours("\xE9t\xE9"), Shown("\xE9t\xE9/in.txt"),
         Ours("\xE9t\xE9/in.txt")},
        {"a plain name", root, "plain.txt", Ours("plain.txt")},
    };
    for (const Case &c : cases) {
        DialogUser user(c.typed, {});
        const QString picked = PickOpenFile(nullptr, "Open", c.start);
        ASSERT_TRUE(user.widgetDialog) << c.what;
        EXPECT_FALSE(user.stuck) << c.what;
        EXPECT_EQ(user.warning.toStdString(), "") << c.what;
        EXPECT_EQ(NameToBytes(picked), NameToBytes(c.expected)) << c.what;
    }
}

// A save dialog set up by hand: an existing file whose name is not UTF-8 is asked about (No keeps
// the dialog open, Yes takes it); a new name typed with U+FFFD stays as typed.
TEST_F(FilePickersGui, SavingOverANameThatIsNotUtf8IsAsked) {
    struct Case {
        const char *what;
        QString typed;
        std::deque<const char *> answers;
        int questions;
        QString expected;
    } cases[] = {
        {"existing",
         Shown("caf\xE9.txt").mid(root.size() + 1),
         {"bNo", "bYes"},
         2,
         Ours("caf\xE9.txt")},
        {"new", QStringLiteral("new\uFFFD.csv"), {}, 0, root + QStringLiteral("/new\uFFFD.csv")},
    };
    for (const Case &c : cases) {
        TFilePicker dialog(nullptr);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDirectory(root);
        DialogUser user(c.typed, c.answers);
        ASSERT_EQ(dialog.exec(), QDialog::Accepted) << c.what;
        EXPECT_TRUE(user.widgetDialog && !user.stuck) << c.what;
        EXPECT_EQ(user.questions, c.questions) << c.what;
        EXPECT_EQ(PickedNames(dialog), QStringList{c.expected}) << c.what;
    }
    EXPECT_EQ(qbtest::ReadFile(root + "/plain.txt"), "x");
}

} // namespace
