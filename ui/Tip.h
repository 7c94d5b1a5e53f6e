// The tip dialog: a BBCode text (web addresses become links), optionally a large picture, an OK
// button and up to two check boxes with which the user hides this tip for good (the caller's
// counter becomes -1) or switches all tips off (the caller's check box is unticked). Used by the
// main window's tips and by the help buttons of several windows. UI thread only.
#pragma once

#include <QDialog>
#include <QImage>

#include <cstdint>

class QCheckBox;
class QLabel;
class QPushButton;
class QTextBrowser;
class QUrl;

class TfTip : public QDialog {
    Q_OBJECT
public:
    // pictureIndex -1: no picture.
    TfTip(QWidget *owner, int pictureIndex, QCheckBox *showHints, int32_t *counter,
          const QString &text);
    void done(int result) override;

    // The layout and text step of showing (run by the first show).
    void FormShow();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void reMsgLinkClick(const QUrl &url);

    int32_t *counter_;
    QCheckBox *showHints_;
    QString text_;
    bool shown_ = false;
    QWidget *pTop;
    QLabel *imTip, *imIconTip;
    QTextBrowser *reMsg;
    QPushButton *bOk;
    QCheckBox *cbDoNotShowThisTipAgain, *cbShowDoNotShowAnyHintAgain;
};

// The 13 pictures of 210 x 210 the tips show, by index.
QImage TipPicture(int index);

void ShowTip(const QString &text, int pictureIndex);
void ShowTipEx(const QString &text, int32_t *counter, QCheckBox *showHints, int pictureIndex);
// Only http, https and mailto addresses are opened; true when the address was handed on.
bool OpenTipLink(const QUrl &url);
