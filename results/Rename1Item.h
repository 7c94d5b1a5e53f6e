// The dialog that renames one file of a results view in its own folder: the name offered for
// editing with the part before the last extension selected; Rename (the default button) renames
// through the scan item and reports a failure, Cancel leaves everything. Esc does not close it.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class TScanItem;
class IQuestionSeam;

class TfRename1Item : public QDialog {
    Q_OBJECT
public:
    // questions: where a failure is reported (null: the message dialog).
    TfRename1Item(QWidget *owner, TScanItem *item, IQuestionSeam *questions = nullptr);

    void reject() override; // Esc does not close the dialog; Cancel does

    QWidget *pTop;
    QLabel *lFilename;
    QLineEdit *eFilename;
    QPushButton *bRename, *bCancel;

private:
    void bRenameClick();
    TScanItem *item_;
    IQuestionSeam *questions_;
};

// Shows the dialog for the item modally: 1 after Rename (whatever its outcome), 2 after Cancel.
int ShowRename1ItemDialog(TScanItem *item, IQuestionSeam *questions = nullptr);
