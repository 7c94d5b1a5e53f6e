// The hover record of the results grid: which cell the pointer is over, and the timer that shows
// the cell hint after the pointer rested on a file's text for a while and hides it again after
// a longer while. The grid feeds it the pointer's moves and leaving; what a cell holds, where its
// text lies and how the hint is shown come through the hooks, so the rules run without a grid.
#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QTimer>

#include <cstdint>
#include <functional>

class TScanItem;

class TGridHover : public QObject {
    Q_OBJECT
public:
    enum eState : int32_t {
        Idle = 0,     // the pointer is outside the grid
        Tracking = 1, // over the grid, no hint pending
        Waiting = 2,  // resting on a file's text: the timer runs towards showing the hint
        Shown = 3,    // the hint shows; the timer runs towards hiding it
        Expired = 4,  // hidden after its time; not again until the pointer leaves text or cell
    };
    struct Hooks {
        std::function<TScanItem *(int col, int row)> ItemAt;
        // The file's text lines in the cell (the zone that starts the hint).
        std::function<QRect(int col, int row)> TextZone;
        std::function<bool()> Enabled; // the user's "show the cell hint" option
        std::function<bool(const TScanItem *)> Markable;
        std::function<void(TScanItem *)> Status; // null clears the status line
        std::function<void(TScanItem *item, int col, int row, const QRect &zone)> Show;
        std::function<void()> Hide;
    };
    // Intervals in milliseconds; 0 never fires (the hint never shows / never hides).
    TGridHover(Hooks hooks, QObject *parent = nullptr);
    void SetIntervals(int32_t showAfter, int32_t hideAfter);

    // A pointer move over the grid's cells (col, row: the cell under it, -1 outside the cells);
    // noGroups: the grid shows nothing, so nothing happens.
    void Move(int col, int row, const QPoint &pos, bool noGroups);
    // The pointer left the grid.
    void Leave();
    // The grid scrolled: the cell under the pointer is another one.
    void Reset();

    eState State() const { return state_; }
    int Col() const { return col_; }
    int Row() const { return row_; }
    TScanItem *Item() const { return item_; }
    const QTimer &Timer() const { return timer_; }

private:
    void TimerFired();
    void Start(int32_t interval);
    void HideUnlessTracking(eState previous);

    Hooks hooks_;
    QTimer timer_;
    eState state_ = Idle;
    int col_ = -1, row_ = -1;
    TScanItem *item_ = nullptr;
    int32_t showAfter_ = 1200, hideAfter_ = 8000;
};
