/*
 * Builds a vertical sensitivity slider from an existing track shape, cursor shape and rollover
 * label. The positions are computed once from the track's geometry, the cursor starts on the
 * middle position, and two tick shapes per position are created beside the track. TShape fills its
 * rectangle, draws an outline only when pen and brush differ, and passes mouse enter and leave to
 * callbacks that the slider installs. SetColors must run before hover shading makes sense, because
 * the hover handlers darken the stored cursor colour. Nothing here makes the rollover transparent
 * again.
 */
#include "mainwindow/SensibilitySlider.h"

#include "core/Hsl.h"
#include "ui/theme/ThemeValues.h"

#include <QLabel>
#include <QPainter>

namespace {

// The colour with its HSL lightness lowered by d (clamped).
QColor Darken(const QColor &c, double d) {
    return PlatformColor(ShiftColorHsl(ToPlatformColor(c), -d, 0, 0));
}

} // namespace

TShape::TShape(QWidget *parent) : QWidget(parent) {
    setAttribute(Qt::WA_Hover);
}

void TShape::SetBrush(const QColor &c) {
    // Returns early when the brush is unchanged, so repeated hover calls cause no repaint. Pen has
    // no setter, so a Pen change alone shows only at the next repaint.
    if (Brush == c) return;
    Brush = c;
    update();
}

void TShape::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), Brush);
    // The outline is shrunk by one pixel because QRect's right and bottom edges lie inside the
    // widget, which keeps the one-pixel pen visible.
    if (Pen != Brush) {
        p.setPen(Pen);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void TShape::enterEvent(QEnterEvent *) {
    if (OnMouseEnter) OnMouseEnter();
}

void TShape::leaveEvent(QEvent *) {
    if (OnMouseLeave) OnMouseLeave();
}

void SetRolloverOpaque(QLabel *label, bool opaque) {
    if (!label) return;
    label->setAutoFillBackground(opaque);
    label->update();
}

bool RolloverOpaque(const QLabel *label) {
    return label && label->autoFillBackground();
}

std::vector<int> SliderPositions(int trackTop, int trackHeight, int count) {
    std::vector<int> out;
    if (count < 2) return out;
    // Example: a track 74 pixels high with 7 positions gives step 70 / 6 = 11.67, so the tops are
    // trackTop + 0, 11, 23, 35, 46, 58 and 70. With fewer than 2 positions the list is empty, so
    // the cursor is never placed and SetIndex ignores every index.
    const double step = (trackHeight - 4.0) / (count - 1);
    for (int i = 0; i < count; ++i) out.push_back(trackTop + int(step * i));
    return out;
}

TSensibilitySlider::TSensibilitySlider(QLabel *rollover, TShape *track, TShape *cursor,
                                       int positionCount)
    : rollover_(rollover), track_(track), cursor_(cursor),
      positions_(SliderPositions(track->y(), track->height(), positionCount)),
      index_(positionCount / 2) {
    // positions_ is declared before index_, so it is filled before this reads it. With 7 positions
    // the cursor starts at index 3.
    PlaceCursor();
    cursor_->OnMouseEnter = [this] { CursorMouseEnter(); };
    cursor_->OnMouseLeave = [this] { CursorMouseLeave(); };
    QWidget *parent = track_->parentWidget();
    // Each position gets a left tick ending 8 pixels before the track and a right tick starting 8
    // pixels after it, 1 pixel below the position's top. Their names are numbered 0 to 2n-1 by
    // ticks_.size().
    for (int pos : positions_) {
        for (int side = 0; side < 2; ++side) {
            auto *tick = new TShape(parent);
            tick->setObjectName(QStringLiteral("sSensibilityTick%1").arg(ticks_.size()));
            const int left = side == 0 ? track_->x() - 8 - kTickWidth
                                       : track_->x() + track_->width() + 8;
            tick->setGeometry(left, pos + 1, kTickWidth, kTickHeight);
            tick->OnMouseEnter = [this] { TickMouseEnter(); };
            tick->show();
            ticks_.push_back(tick);
        }
    }
    // The ticks were created after the cursor, so the cursor must be raised to stay on top of
    // them.
    cursor_->raise();
}

TSensibilitySlider::~TSensibilitySlider() {
    // The callbacks are cleared because they capture this and the cursor outlives the slider.
    for (TShape *t : ticks_) delete t;
    if (cursor_) {
        cursor_->OnMouseEnter = nullptr;
        cursor_->OnMouseLeave = nullptr;
    }
}

void TSensibilitySlider::PlaceCursor() {
    if (index_ < 0 || index_ >= int(positions_.size())) return;
    cursor_->move(cursor_->x(), SliderCursorTop(positions_[size_t(index_)], cursor_->height()));
}

void TSensibilitySlider::SetIndex(int index) {
    if (index < 0 || index >= int(positions_.size())) return;
    index_ = index;
    PlaceCursor();
}

void TSensibilitySlider::SetColors(const QColor &cursor, const QColor &track,
                                   const QColor &disabled) {
    cursorColor_ = cursor;
    trackColor_ = track;
    disabledColor_ = disabled;
    // The enabled state is read only now, so enabling or disabling the cursor later needs another
    // SetColors call.
    const bool on = cursor_->isEnabled();
    // A disabled cursor takes the track colour darkened by 0.1, and the ticks take it darkened by
    // 0.05, so the three stay distinguishable.
    cursor_->Pen = on ? cursor : Darken(track, 0.1);
    cursor_->SetBrush(on ? cursor : Darken(track, 0.1));
    track_->Pen = on ? track : disabled;
    track_->SetBrush(on ? track : disabled);
    for (TShape *t : ticks_) {
        t->Pen = track_->Pen;
        t->SetBrush(on ? Darken(track, 0.05) : disabled);
    }
}

void TSensibilitySlider::TickMouseEnter() {
    SetRolloverOpaque(rollover_, true);
}

void TSensibilitySlider::CursorMouseEnter() {
    // A disabled cursor gets no hover shading and does not light the rollover.
    if (!cursor_->isEnabled()) return;
    cursor_->SetBrush(Darken(cursorColor_, 0.05));
    SetRolloverOpaque(rollover_, true);
}

void TSensibilitySlider::CursorMouseLeave() {
    if (!cursor_->isEnabled()) return;
    cursor_->SetBrush(cursorColor_);
}
