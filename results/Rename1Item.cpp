/*
 * Builds the fixed-layout dialog for renaming one scan item, with the name pre-filled and part of
 * it selected. Rename hands the typed name to RenameOneItem and then closes with 1; Cancel closes
 * with 2. Esc is swallowed by an empty reject.
 */
#include "results/Rename1Item.h"

#include "results/MsgDlgQuestions.h"
#include "results/RenameOne.h"
#include "scan/ScanItem.h"
#include "startup/Lang.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TfRename1Item::TfRename1Item(QWidget *owner, TScanItem *item, IQuestionSeam *questions)
    : QDialog(owner), item_(item), questions_(questions) {
    setObjectName(QStringLiteral("fRename1Item"));
    // A title bar without a close box, kept above other windows, so the two buttons are the only
    // ways out.
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                   Qt::WindowTitleHint);
    setFixedSize(579, 125);
    setWindowTitle(GetLangString(13550));
    pTop = new QWidget(this);
    pTop->setObjectName(QStringLiteral("pTop"));
    pTop->setGeometry(0, 0, 579, 65);
    pTop->setAutoFillBackground(true);
    lFilename = new QLabel(GetLangString(13552), pTop);
    lFilename->setObjectName(QStringLiteral("lFilename"));
    lFilename->adjustSize();
    // The label is right-aligned to end at x 121, just left of the edit that starts at 127.
    lFilename->move(121 - lFilename->width(), 24);
    eFilename = new QLineEdit(pTop);
    eFilename->setObjectName(QStringLiteral("eFilename"));
    eFilename->setGeometry(127, 20, 426, eFilename->sizeHint().height());
    bRename = new QPushButton(GetLangString(13554), this);
    bRename->setObjectName(QStringLiteral("bRename"));
    bRename->setGeometry(120, 80, 121, 33);
    bRename->setDefault(true);
    bCancel = new QPushButton(GetLangString(124), this);
    bCancel->setObjectName(QStringLiteral("bCancel"));
    bCancel->setGeometry(336, 80, 121, 33);
    connect(bRename, &QPushButton::clicked, this, [this] {
        bRenameClick();
        // The dialog closes with 1 after the rename whatever its outcome; a failure is reported by
        // RenameOneItem through the question seam.
        done(1);
    });
    connect(bCancel, &QPushButton::clicked, this, [this] { done(2); });
    if (item_) {
        eFilename->setText(item_->NameText());
        // The selection span comes from the same name text that was put into the edit.
        const TNameSelection s = RenameSelection(item_->NameText());
        eFilename->setSelection(s.Start, s.Length);
    }
    eFilename->setFocus();
}

void TfRename1Item::reject() {}

void TfRename1Item::bRenameClick() {
    if (!item_) return;
    TMsgDlgQuestions dialogs;
    // The local message-dialog seam exists only for this call and is used when the caller gave
    // none.
    RenameOneItem(*item_, eFilename->text(), questions_ ? questions_ : &dialogs);
}

int ShowRename1ItemDialog(TScanItem *item, IQuestionSeam *questions) {
    // The active window is the owner, so the dialog stays over whatever window started it.
    TfRename1Item dialog(QApplication::activeWindow(), item, questions);
    return dialog.exec();
}
