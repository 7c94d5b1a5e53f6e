/*
 * Builds and runs the modal locate dialog: a path edit with a file chooser, a Search button that
 * accepts and a Cancel button that rejects. ShowLocateItemDialog copies the cleaned text back to
 * the caller only on accept.
 */
#include "results/LocateItem.h"

#include "platform/FileSystem.h"
#include "startup/Lang.h"
#include "ui/FilePickers.h"
#include "ui/Msgdlg.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

TfLocateItem::TfLocateItem(QWidget *parent, const QString &path) : QDialog(parent) {
    setObjectName(QStringLiteral("fLocateItem"));
    setWindowTitle(GetLangString(19950));
    auto *top = new QWidget(this);
    top->setObjectName(QStringLiteral("pTop"));
    auto *label = new QLabel(GetLangString(19951), top);
    // Starts with the caller's path, so the dialog can reopen with the last search.
    lePathFilename = new QLineEdit(path, top);
    lePathFilename->setObjectName(QStringLiteral("lePathFilename"));
    lePathFilename->setMinimumWidth(520);
    label->setBuddy(lePathFilename);
    bSelectDir = new QToolButton(top);
    bSelectDir->setObjectName(QStringLiteral("bSelectDir"));
    bSelectDir->setText(QStringLiteral("..."));
    auto *row = new QHBoxLayout;
    row->addWidget(lePathFilename, 1);
    row->addWidget(bSelectDir);
    auto *topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(24, 12, 24, 12);
    topLayout->addWidget(label);
    topLayout->addLayout(row);
    bSearch = new QPushButton(GetLangString(19952), this);
    bSearch->setObjectName(QStringLiteral("bSearch"));
    // Search is the default button, so Enter in the edit accepts the dialog.
    bSearch->setDefault(true);
    bSearch->setMinimumSize(104, 33);
    bCancel = new QPushButton(GetLangString(124), this);
    bCancel->setObjectName(QStringLiteral("bCancel"));
    bCancel->setMinimumSize(104, 33);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(bSearch);
    buttons->addSpacing(60);
    buttons->addWidget(bCancel);
    buttons->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 12);
    layout->addWidget(top);
    layout->addLayout(buttons);
    connect(bSearch, &QPushButton::clicked, this, &QDialog::accept);
    connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(bSelectDir, &QToolButton::clicked, this, &TfLocateItem::SelectFile);
}

QString TfLocateItem::Path() const {
    QString text = lePathFilename->text();
    // Blanks and control characters are trimmed from both ends; inner ones stay. Example: "\t/a/b
    // c \n" gives "/a/b c".
    qsizetype a = 0, b = text.size();
    while (a < b && (text[a].isSpace() || text[a].category() == QChar::Other_Control)) ++a;
    while (b > a && (text[b - 1].isSpace() || text[b - 1].category() == QChar::Other_Control)) --b;
    return text.mid(a, b - a);
}

void TfLocateItem::SelectFile() {
    const QString path = Path();
    // Looked up by the name's own bytes: QFileInfo would miss a folder whose name is not UTF-8.
    const QString chosen = PickOpenFile(
        this, windowTitle(), platform::IsExistingDir(path) ? path : QFileInfo(path).path());
    // A cancelled chooser returns an empty string, which leaves the typed path as it was.
    if (!chosen.isEmpty()) lePathFilename->setText(chosen);
}

bool ShowLocateItemDialog(QWidget *parent, QString &path) {
    TfLocateItem dialog(parent, path);
    if (dialog.exec() != QDialog::Accepted) return false;
    // On cancel the caller's path is left untouched.
    path = dialog.Path();
    return true;
}

void ShowLocateMessage(QWidget *, const QString &text) {
    // The parent is not used; the message goes to the shared message dialog.
    ShowMsgDlg(text, Information, mbOk);
}
