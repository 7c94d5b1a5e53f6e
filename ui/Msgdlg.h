// The program's message box: a modal dialog with a caption, a round icon, a word-wrapped
// message, one to three buttons and, when the caller passes one, a drop-down list that remembers
// the answer ("Always ask", "Always answer: Yes"...). The remembered answer lives in the
// caller's own combo box (its dynamic property "Tag" says which answers it holds, its current
// index is the choice); the dialog only reads and writes that index. UI thread only.
#pragma once

#include <QDialog>
#include <QImage>

#include <cstdint>

class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QWidget;

enum eMsgKind : uint8_t { Warning = 0, Error = 1, Information = 2, Confirmation = 3 };
enum eMsgButtons : int {
    mbDefault = -1,
    mbOk = 0,
    mbOkCancel = 1,
    mbCancelRetryIgnore = 2,
    mbYesNoCancel = 3,
    mbYesNo = 4,
    mbRetryCancel = 5,
};
// Results: the value of the button that closed the dialog.
enum : int { mrOk = 1, mrCancel = 2, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7 };

class TfMsgDlg : public QDialog {
    Q_OBJECT
public:
    TfMsgDlg(QWidget *owner, QComboBox *rememberCombo, int width, int buttons, eMsgKind kind,
             const QString &text);

    void SetKindAndButtons(eMsgKind kind, int buttons);
    void done(int result) override;
    // Escape and the close button: Cancel when shown, else No, else OK; nothing is remembered.
    void reject() override;

    QComboBox *RememberCombo = nullptr;

private:
    void cbQuestionAlwaysChange(int index);
    int RememberTag() const;

    QWidget *pTop;
    QLabel *imIcon, *lMessage;
    QScrollArea *sbMessage = nullptr; // holds lMessage when the text outgrows the screen
    bool answeredByKey_ = false;
    QPushButton *bOk, *bYes, *bNo, *bCancel, *bRetry, *bIgnore;
    QComboBox *cbQuestionAlways;
    QLabel *lQuestionAlways; // says what the list keeps: the answer to this kind of question
};

// The four icons of 50 x 50: warning, information, question, error.
QImage MsgDlgIcon(int index);

// Shows the message (as plain text; names in it are best passed through VisibleName) and returns the result of the pressed button; with a remember list whose
// index is not 0, returns the remembered answer at once without showing anything (tag 2: 6;
// tag 1: 7; tag 0: 7 for index 1 and 6 otherwise; any other tag 0).
int ShowMsgDlg(const QString &text, eMsgKind kind, int buttons = mbDefault, int width = -1,
               QComboBox *rememberCombo = nullptr);
// True when no file exists at path (links followed) or the user answers Yes.
bool ConfirmReplaceFile(const QString &path);
