/*
 * Builds and runs the hover hint, a frameless tool-tip window that shows a line of text after a
 * delay and hides it again. ShowText styles and sizes the window and arms the show/hide timer. The
 * first timeout places the window by the pointer, shows it and re-arms the timer for the display
 * time. The next timeout hides the window or starts a fade. A second timer, ticking every 10 ms,
 * moves the opacity in steps of fadeStep_. Mouse events from the child widgets keep the hint alive
 * while the pointer moves over it, and dragging with the left button moves the window.
 */
#include "ui/Hint.h"

#include "ui/VisibleText.h"
#include "ui/theme/Theme.h"

#include <QCursor>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

// Stays null until an owner assigns it; nothing in this file sets it.
TfHint *fHint = nullptr;

QImage HintBackgroundPicture() {
    QImage image(400, 400, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Dots sit every 8 pixels, and every other row starts 4 pixels in, so the dots form a
    // staggered grid.
    for (int y = 0; y < 400; y += 8)
        for (int x = (y / 8) % 2 * 4; x < 400; x += 8) {
            // Dots fade from the top left, a soft half-tone over the theme's colour.
            const int a = 10 + (x + y) * 30 / 800;
            p.setBrush(QColor(128, 128, 128, a));
            p.drawEllipse(QPointF(x + 2, y + 2), 1.3, 1.3);
        }
    return image;
}

namespace {
// The shape behind the picture: filled and outlined in one colour.
class TShape : public QWidget {
public:
    using QWidget::QWidget;
    // Read on each repaint; ShowText sets it from the theme and then calls update().
    QColor Colour = Qt::white;
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.fillRect(rect(), Colour);
    }
};
} // namespace

// Being a tool-tip window that takes no focus, the hint can appear over other windows without
// taking keyboard input from them.
TfHint::TfHint(QWidget *owner)
    : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus) {
    setObjectName(QStringLiteral("fHint"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    // A starting size only; ShowText resizes the window to fit its text.
    resize(397, 218);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(11);
    setFont(f);
    pText = new QFrame(this);
    pText->setObjectName(QStringLiteral("pText"));
    pText->setGeometry(rect());
    sBackground = new TShape(pText);
    sBackground->setObjectName(QStringLiteral("sBackground"));
    imBackground = new QLabel(pText);
    imBackground->setObjectName(QStringLiteral("imBackground"));
    // The 400 x 400 picture is stretched over whatever area ShowText gives the label.
    imBackground->setScaledContents(true);
    imBackground->setPixmap(QPixmap::fromImage(HintBackgroundPicture()));
    lText = new QLabel(pText);
    lText->setObjectName(QStringLiteral("lText"));
    lText->setWordWrap(false);
    lText->setTextFormat(Qt::PlainText);
    // Mouse tracking lets move events arrive with no button held, so pTextMouseMove can push back
    // the hide while the pointer moves over the hint.
    pText->setMouseTracking(true);
    lText->setMouseTracking(true);
    // All three children report to eventFilter, so presses and moves count wherever they land
    // inside the hint.
    pText->installEventFilter(this);
    lText->installEventFilter(this);
    imBackground->installEventFilter(this);
    imBackground->setMouseTracking(true);

    tShowHide = new QTimer(this);
    tShowHide->setObjectName(QStringLiteral("tShowHide"));
    connect(tShowHide, &QTimer::timeout, this, &TfHint::tShowHideTimer);
    tFadding = new QTimer(this);
    tFadding->setObjectName(QStringLiteral("tFadding"));
    tFadding->setInterval(10);
    connect(tFadding, &QTimer::timeout, this, &TfHint::tFaddingTimer);
    // The timer runs from the start; with fadeStep_ at 0 its ticks change nothing until a fade
    // sets a step.
    tFadding->start();
    // The default reads the real pointer; it can be replaced so that placement no longer depends
    // on the screen.
    CursorPosition = [] { return QCursor::pos(); };
}

void TfHint::SetBorderStyle(QFrame *panel, int style) {
    if (!panel) return;
    // Every style uses a one-pixel line and no mid line; an unknown number, including 0, gives no
    // frame.
    panel->setLineWidth(1);
    panel->setMidLineWidth(0);
    switch (style) {
    case 1: panel->setFrameStyle(QFrame::Panel | QFrame::Raised); break;
    case 2: panel->setFrameStyle(QFrame::Panel | QFrame::Sunken); break;
    case 3: panel->setFrameStyle(QFrame::StyledPanel | QFrame::Plain); break;
    case 4: panel->setFrameStyle(QFrame::Box | QFrame::Plain); break;
    default: panel->setFrameStyle(QFrame::NoFrame); break;
    }
}

// The value is always stored, but it only changes the window's opacity while AlphaBlend is set;
// otherwise the window stays fully opaque.
void TfHint::SetAlpha(int alpha) {
    AlphaBlendValue = alpha;
    setWindowOpacity(AlphaBlend ? alpha / 255.0 : 1.0);
}

void TfHint::ShowText(const QString &text, const QRect &bounds, int offsetY, int showDelay,
                      int displayTime, bool fade) {
    // A negative delay counts as 0, so the hint shows on the next timer tick.
    tShowHide->start(std::max(0, showDelay));
    Bounds = bounds;
    OffsetY = offsetY;
    DisplayTime = displayTime;
    Fade = fade;
    // Without fading, any fade still running is cut off and the window is made fully opaque at
    // once.
    if (!fade) {
        tFadding->stop();
        AlphaBlend = false;
        SetAlpha(255);
    }
    SetBorderStyle(pText, Theme.FHintBorderStyle);
    QFont f = font();
    ApplyThemeFont(f, nullptr, Theme.DefaultFont, tfFace | tfSize | tfStyle, 1.0f);
    setFont(f);
    lText->setFont(f);
    static_cast<TShape *>(sBackground)->Colour = PlatformColor(Theme.ColorFHintBack);
    SetWidgetFontColor(lText, Theme.ColorFHintFont);
    // The single-line border is drawn in the text's colour.
    SetWidgetFontColor(pText, Theme.ColorFHintFont);
    lText->setText(VisibleText(text, true));
    // The window is the label plus a 10-pixel margin on each side. For example, a 120 x 14 label
    // gives a 140 x 34 window.
    lText->adjustSize();
    lText->move(10, 10);
    resize(lText->width() + 20, lText->height() + 20);
    pText->setGeometry(rect());
    // The background fills the inside of the frame only, so the border stays visible.
    sBackground->setGeometry(pText->contentsRect());
    imBackground->setGeometry(pText->contentsRect());
    sBackground->update();
}

void TfHint::StopTimer() {
    tShowHide->stop();
}

// Starting at 200 and falling 7 per 10 ms tick, the opacity reaches the floor of 30 after 25
// ticks, about a quarter of a second. At that point tFaddingTimer hides the window.
void TfHint::StartFadeOut() {
    AlphaBlend = true;
    fadeStep_ = -7;
    SetAlpha(200);
    tFadding->start();
}

// The first timeout shows the hint; a timeout while it is visible ends it.
void TfHint::tShowHideTimer() {
    if (!isVisible()) {
        const QPoint pos = CursorPosition ? CursorPosition() : QCursor::pos();
        // The window is centred horizontally on the pointer and placed OffsetY pixels below it.
        int left = pos.x() - width() / 2;
        int top = pos.y() + OffsetY;
        // An empty rectangle (no width and no height) sets no limit.
        if (!(Bounds.width() == 0 && Bounds.height() == 0)) {
            const int bl = Bounds.left(), bt = Bounds.top();
            const int br = Bounds.left() + Bounds.width(), bb = Bounds.top() + Bounds.height();
            // Top and left are clamped first, then bottom and right. A window taller or wider than
            // the bounds is therefore aligned to the bottom or right edge. For example, with
            // bounds 0..100 in x, a width of 40 and a pointer at x = 95, left is 75, which becomes
            // 100 - 40 = 60.
            if (top < bt) top = bt;
            if (left < bl) left = bl;
            if (top + height() > bb) top = bb - height();
            if (left + width() > br) left = br - width();
        }
        move(left, top);
        show();
        // The same timer now counts the display time.
        tShowHide->start(std::max(0, DisplayTime));
        if (Fade) {
            AlphaBlend = true;
            // The fade-in starts at 150 and rises 4 per tick, so it reaches 255 after 27 ticks.
            fadeStep_ = 4;
            SetAlpha(150);
            tFadding->start();
        }
        return;
    }
    if (Fade) {
        StartFadeOut(); // the show/hide timer keeps running with its period
    } else {
        tShowHide->stop();
        hide();
    }
}

// Each tick steps the opacity toward 255 when fading in or toward 30 when fading out, and stops
// the timer at the limit. Reaching 30 also hides the window.
void TfHint::tFaddingTimer() {
    if (fadeStep_ > 0) {
        const int v = std::min(255, AlphaBlendValue + fadeStep_);
        SetAlpha(v);
        if (v >= 255) tFadding->stop();
    } else if (fadeStep_ < 0) {
        const int v = std::max(30, AlphaBlendValue + fadeStep_);
        SetAlpha(v);
        if (v <= 30) {
            tFadding->stop();
            hide();
        }
    }
}

// The press point is in lText's own coordinates and is used as the anchor for a drag.
void TfHint::lTextMouseDown(const QPoint &p) {
    GrabX = p.x();
    GrabY = p.y();
}

void TfHint::pTextMouseMove(const QPoint &p, bool leftDown) {
    // While the hint is counting down, each move restarts the full display time, so the hint stays
    // up as long as the pointer keeps moving over it.
    if (tShowHide->isActive()) tShowHide->start(std::max(0, DisplayTime));
    // The window shifts by how far the pointer is from the anchor. For example, a press at (5, 3)
    // followed by a move to (15, 8) moves the window by (10, 5).
    if (leftDown) move(x() + p.x() - GrabX, y() + p.y() - GrabY);
}

void TfHint::lTextMouseLeave() {
    if (Fade) {
        StartFadeOut();
    } else {
        tShowHide->stop();
        hide();
    }
}

bool TfHint::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (watched == lText)
            lTextMouseDown(static_cast<QMouseEvent *>(event)->position().toPoint());
        break;
    case QEvent::MouseMove: {
        auto *me = static_cast<QMouseEvent *>(event);
        pTextMouseMove(me->position().toPoint(), me->buttons() & Qt::LeftButton);
        break;
    }
    default: break;
    }
    // The event is always passed on, so the children still get their own mouse handling.
    return QWidget::eventFilter(watched, event);
}

// Called when the pointer leaves the whole window, not only the label.
void TfHint::leaveEvent(QEvent *event) {
    lTextMouseLeave();
    QWidget::leaveEvent(event);
}
