#include "ui/FilePickers.h"

#include "platform/FileNames.h"
#include "platform/QtNames.h"
#include "ui/Msgdlg.h"
#include "ui/UiTexts.h"
#include "ui/VisibleText.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFileInfo>
#include <QLineEdit>

#include <algorithm>

#include <sys/stat.h>

namespace {

QStringList NamesFromQt(QStringList paths) {
    for (QString &p : paths) p = platform::NameFromQt(p);
    return paths;
}

// The entries one of the paths could stand for when Qt reads several of them alike; empty when
// each path names one entry or none.
QStringList AlikeEntries(const QStringList &shown) {
    for (const QString &p : shown) {
        if (!p.contains(QChar(0xFFFD))) continue;
        QStringList alike;
        platform::NameFromQt(p, &alike);
        if (!alike.isEmpty()) return alike;
    }
    return {};
}

// 0 when nothing of that name is there, else S_IFDIR or S_IFREG etc. (links followed, as Qt's
// own checks follow them).
unsigned TypeOf(const QString &name) {
    struct stat st {};
    if (::stat(platform::NameToBytes(name).constData(), &st) != 0) return 0;
    return st.st_mode & S_IFMT;
}

} // namespace

TFilePicker::TFilePicker(QWidget *parent, const QString &caption, const QString &directory,
                         const QString &filter)
    : QFileDialog(parent, caption, directory, filter) {
    // Qt greys its accept button whenever the path is not in its own listing; a name Qt cannot
    // list is checked again each time.
    auto *buttons = findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    auto *edit = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    if (!buttons || !edit) return; // a native dialog
    for (QAbstractButton *b : buttons->buttons()) {
        if (buttons->buttonRole(b) != QDialogButtonBox::AcceptRole) continue;
        b->installEventFilter(this);
        // After Qt's own handler, which was connected first.
        connect(edit, &QLineEdit::textChanged, b, [this, b] {
            if (!b->isEnabled() && !Resolved().isEmpty()) b->setEnabled(true);
        });
    }
}

bool TFilePicker::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::EnabledChange) {
        auto *button = qobject_cast<QAbstractButton *>(watched);
        if (button && !button->isEnabled() && !Resolved().isEmpty())
            QMetaObject::invokeMethod(
                button,
                [this, button] {
                    if (!Resolved().isEmpty()) button->setEnabled(true);
                },
                Qt::QueuedConnection);
    }
    return QFileDialog::eventFilter(watched, event);
}

QStringList TFilePicker::Resolved() const {
    // The native dialogs (no name field of Qt's) check nothing themselves.
    if (!findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))) return {};
    const QStringList shown = selectedFiles();
    const bool unreadable = std::any_of(shown.begin(), shown.end(),
                                        [](const QString &p) { return p.contains(QChar(0xFFFD)); });
    if (shown.isEmpty() || !unreadable) return {};
    // Several entries shown alike: the button is pressed for accept() to say why none is taken.
    if (!AlikeEntries(shown).isEmpty()) return shown;
    const QStringList names = NamesFromQt(shown);
    for (const QString &name : names) {
        const unsigned type = TypeOf(name);
        switch (fileMode()) {
        case Directory:
            if (type != S_IFDIR) return {};
            break;
        case ExistingFile:
        case ExistingFiles:
            if (type == 0) return {};
            break;
        case AnyFile: // a new name in a folder that is there
            if (type == 0 && TypeOf(QFileInfo(name).path()) != S_IFDIR) return {};
            break;
        }
    }
    return names;
}

void TFilePicker::accept() {
    // A name that stands for several entries is never taken, not even the one whose own name is
    // the text: the user would act on a file that only looks like the one meant.
    if (findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))) {
        QStringList alike = AlikeEntries(selectedFiles());
        if (!alike.isEmpty()) {
            for (QString &name : alike) name = VisibleName(name);
            ShowMsgDlg(UiLangStringArgs(19625,
                                        QStringLiteral("Several entries are shown under this "
                                                       "name, so the one meant cannot be told "
                                                       "apart. Rename one of them first:%0%"),
                                        {u'\n' + alike.join(u'\n')}),
                       Warning);
            return;
        }
    }
    const QStringList names = Resolved();
    if (names.isEmpty()) return QFileDialog::accept();
    auto *edit = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    const QString &first = names.constFirst();
    const unsigned type = TypeOf(first);
    // Where a file is asked for, Qt goes into a folder given; it cannot go into this one (it
    // neither lists nor enters a folder whose name is not UTF-8), so the name field goes on
    // into it instead: a file name typed after it is taken.
    if (fileMode() != Directory && type == S_IFDIR) {
        if (!edit->text().endsWith(u'/')) edit->setText(edit->text() + u'/');
        return;
    }
    if (fileMode() == AnyFile && acceptMode() == AcceptSave && !testOption(DontConfirmOverwrite) &&
        !ConfirmReplaceFile(first))
        return;
    QDialog::accept();
}

QString PickExistingFolder(QWidget *parent, const QString &title, const QString &start,
                           QFileDialog::Options options) {
    TFilePicker dialog(parent, title, platform::NameForQt(start));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOptions(options);
    if (dialog.exec() != QDialog::Accepted) return QString();
    return PickedNames(dialog).value(0);
}

namespace {

QStringList PickOpen(QWidget *parent, const QString &title, const QString &start,
                     const QString &filter, QFileDialog::FileMode mode) {
    TFilePicker dialog(parent, title, platform::NameForQt(start), filter);
    dialog.setFileMode(mode);
    if (dialog.exec() != QDialog::Accepted) return {};
    return PickedNames(dialog);
}

} // namespace

QString PickOpenFile(QWidget *parent, const QString &title, const QString &start,
                     const QString &filter) {
    return PickOpen(parent, title, start, filter, QFileDialog::ExistingFile).value(0);
}

QStringList PickOpenFiles(QWidget *parent, const QString &title, const QString &start,
                          const QString &filter) {
    return PickOpen(parent, title, start, filter, QFileDialog::ExistingFiles);
}

QStringList PickedNames(const QFileDialog &dialog) {
    return NamesFromQt(dialog.selectedFiles());
}
