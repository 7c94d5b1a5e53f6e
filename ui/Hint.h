// The hover hint window: a small borderless window that shows a text near the mouse pointer
// after a delay, keeps inside given bounds, fades in and out, follows a drag with the left
// button, and goes when its display time ends or the pointer leaves it. The main window makes
// the one instance (fHint); the result tabs arm it from their file-count picture. UI thread only.
#pragma once

#include <QPoint>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <functional>

class QFrame;
class QLabel;
class QTimer;

class TfHint : public QWidget {
    Q_OBJECT
public:
    explicit TfHint(QWidget *owner = nullptr);

    // Arms the hint: it shows after showDelay ms, stays displayTime ms, inside bounds (an empty
    // rectangle: no limit), offsetY pixels from the pointer.
    void ShowText(const QString &text, const QRect &bounds, int offsetY, int showDelay,
                  int displayTime, bool fade);
    void StopTimer();
    // Frame of a panel by style number: 1 raised, 2 lowered, 3 soft, 4 single line, else none.
    static void SetBorderStyle(QFrame *panel, int style);

    // Timer and mouse handlers (public so that the timing can be driven step by step).
    void tShowHideTimer();
    void tFaddingTimer();
    void lTextMouseDown(const QPoint &p);
    void pTextMouseMove(const QPoint &p, bool leftDown);
    void lTextMouseLeave();

    // The pointer's screen position (tests replace it).
    std::function<QPoint()> CursorPosition;

    // State, readable by tests and the owner.
    bool AlphaBlend = false;
    int AlphaBlendValue = 255;
    int FadeStep() const { return fadeStep_; }
    QTimer *ShowHideTimer() const { return tShowHide; }
    QTimer *FadingTimer() const { return tFadding; }
    QRect Bounds;
    int OffsetY = 0;
    int DisplayTime = 0;
    bool Fade = false;
    int GrabX = 0, GrabY = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void SetAlpha(int alpha);
    void StartFadeOut();

    QFrame *pText;
    QWidget *sBackground;
    QLabel *imBackground, *lText;
    QTimer *tShowHide, *tFadding;
    int fadeStep_ = 0;
};

// The 400 x 400 half-tone picture laid over the hint's background colour.
QImage HintBackgroundPicture();

extern TfHint *fHint;
