/*
 * Drives a hover tip for grid cells with one timer and a small state machine (Idle, Tracking,
 * Waiting, Shown, Expired). Move finds the cell's item and text zone through the hooks; entering
 * the zone waits showAfter before TimerFired shows the tip, then hideAfter before it hides it.
 * Leaving the zone, the cell or the grid stops the timer and hides the tip; each hook is optional
 * and checked before use.
 */
#include "results/GridHover.h"

#include <algorithm>

TGridHover::TGridHover(Hooks hooks, QObject *parent) : QObject(parent), hooks_(std::move(hooks)) {
    timer_.setObjectName(QStringLiteral("HoverTimer"));
    connect(&timer_, &QTimer::timeout, this, [this] { TimerFired(); });
}

void TGridHover::SetIntervals(int32_t showAfter, int32_t hideAfter) {
    // A negative interval becomes 0, which Start treats as a timer that never fires.
    showAfter_ = std::max(showAfter, 0);
    hideAfter_ = std::max(hideAfter, 0);
}

void TGridHover::Start(int32_t interval) {
    // An interval of 0 is a timer that never fires.
    if (interval <= 0) {
        timer_.stop();
        return;
    }
    timer_.start(interval);
}

// Tracking means nothing has been shown since the last change of cell, so Hide is skipped then.
void TGridHover::HideUnlessTracking(eState previous) {
    if (previous != Tracking && hooks_.Hide) hooks_.Hide();
}

void TGridHover::Move(int col, int row, const QPoint &pos, bool noGroups) {
    if (noGroups) return;
    if (col != col_ || row != row_) {
        col_ = col;
        row_ = row;
        item_ = hooks_.ItemAt ? hooks_.ItemAt(col, row) : nullptr;
        timer_.stop();
        state_ = Tracking;
        if (hooks_.Hide) hooks_.Hide();
        if (hooks_.Status) hooks_.Status(item_);
    }
    const eState previous = state_;
    if (!item_) {
        timer_.stop();
        state_ = Tracking;
        HideUnlessTracking(previous);
        return;
    }
    if (hooks_.Enabled && !hooks_.Enabled()) return;
    const QRect zone = hooks_.TextZone ? hooks_.TextZone(col, row) : QRect();
    if (zone.contains(pos)) {
        // A move inside the zone while Waiting does not restart the timer, so the show delay
        // counts from entry; while Shown, each move restarts the hide delay.
        if (state_ == Idle || state_ == Tracking) {
            state_ = Waiting;
            Start(showAfter_);
        } else if (state_ == Shown) {
            Start(hideAfter_);
        }
        return;
    }
    timer_.stop();
    state_ = Tracking;
    HideUnlessTracking(previous);
}

void TGridHover::Leave() {
    col_ = row_ = -1;
    item_ = nullptr;
    timer_.stop();
    state_ = Idle;
    if (hooks_.Hide) hooks_.Hide();
}

void TGridHover::Reset() {
    // Nothing is tracked, so Leave and its Hide call are skipped.
    if (state_ == Idle && col_ < 0) return;
    Leave();
}

void TGridHover::TimerFired() {
    if (state_ == Waiting) {
        state_ = Shown;
        Start(hideAfter_);
        if (item_ && (!hooks_.Markable || hooks_.Markable(item_)) && hooks_.Show)
            hooks_.Show(item_, col_, row_, hooks_.TextZone ? hooks_.TextZone(col_, row_) : QRect());
        return;
    }
    if (state_ == Shown) {
        timer_.stop();
        // Expired stays until the cursor leaves the zone or the cell, so further moves inside the
        // zone show nothing.
        state_ = Expired;
        if (hooks_.Hide) hooks_.Hide();
        return;
    }
    timer_.stop();
}
