// Qt's file dialogs with the program's own names on both sides: the start folder is handed over
// as Qt reads its bytes, and a picked path whose bytes are not UTF-8 comes back as the name of
// the entry it shows (platform/QtNames.h), not as a text of U+FFFD that names nothing.
#pragma once

#include <QFileDialog>
#include <QString>
#include <QStringList>

class QWidget;

// QFileDialog::getExistingDirectory; empty when cancelled.
QString PickExistingFolder(QWidget *parent, const QString &title, const QString &start,
                           QFileDialog::Options options = QFileDialog::ShowDirsOnly);
// QFileDialog::getOpenFileName; empty when cancelled.
QString PickOpenFile(QWidget *parent, const QString &title, const QString &start,
                     const QString &filter = QString());
// QFileDialog::getOpenFileNames; empty when cancelled.
QStringList PickOpenFiles(QWidget *parent, const QString &title = QString(),
                          const QString &start = QString(), const QString &filter = QString());

// The dialog behind the functions above, also for one set up by hand. Qt's widget dialog lists
// no entry whose name is not UTF-8 and checks the path it is left with through QFileInfo, which
// cannot reach such a name: a folder or file typed as the dialog reads it (U+FFFD for each such
// byte) would have its accept button greyed, be refused as not found, or, if it exists, be saved
// over without asking. This one makes those checks on the name the path stands for; every other
// path goes through Qt's own. A path that Qt reads alike for several entries (an invalid byte
// beside a real U+FFFD) is refused with a message naming them.
class TFilePicker : public QFileDialog {
public:
    explicit TFilePicker(QWidget *parent, const QString &caption = QString(),
                         const QString &directory = QString(), const QString &filter = QString());
    void accept() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The names the dialog is left with, when one was read by Qt as U+FFFD and stands for an
    // entry it may take; empty otherwise.
    QStringList Resolved() const;
};

// The names a dialog set up by hand was left with; an empty one for a path that stands for
// several entries.
QStringList PickedNames(const QFileDialog &dialog);
