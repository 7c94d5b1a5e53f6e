// The sensitivity slider of the mode page: a vertical track with seven positions marked by tick
// pairs, a cursor on the chosen position, the colours of the three parts (darkened in HSL for
// hover and the disabled look), and the highlight of the sensitivity area. The mode page's
// seven rollover labels are made transparent or opaque through SetRolloverOpaque. UI thread
// only.
#pragma once

#include <QColor>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QLabel;

// A filled rectangle with a pen (the form's shapes: track, cursor, ticks), telling its owner
// when the mouse enters or leaves it.
class TShape : public QWidget {
    Q_OBJECT
public:
    explicit TShape(QWidget *parent = nullptr);
    QColor Brush = Qt::white;
    QColor Pen = Qt::black;
    std::function<void()> OnMouseEnter, OnMouseLeave;
    void SetBrush(const QColor &c);

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;
};

// A rollover label is the highlight of its area: opaque (its colour shows) or transparent.
void SetRolloverOpaque(QLabel *label, bool opaque);
bool RolloverOpaque(const QLabel *label);

// The top of each position for a track at trackTop of trackHeight pixels (step = (height - 4) /
// (count - 1), each truncated toward zero).
std::vector<int> SliderPositions(int trackTop, int trackHeight, int count);
// The cursor's top at a position.
inline int SliderCursorTop(int position, int cursorHeight) {
    return position - cursorHeight / 2 + 2;
}

class TSensibilitySlider {
public:
    static constexpr int kTickWidth = 8, kTickHeight = 2;

    TSensibilitySlider(QLabel *rollover, TShape *track, TShape *cursor, int positionCount);
    ~TSensibilitySlider();
    TSensibilitySlider(const TSensibilitySlider &) = delete;
    TSensibilitySlider &operator=(const TSensibilitySlider &) = delete;

    // Ignored outside 0 .. count - 1.
    void SetIndex(int index);
    int Index() const { return index_; }
    int PositionCount() const { return int(positions_.size()); }
    const std::vector<int> &Positions() const { return positions_; }
    // Stores the colours and paints the parts for the cursor's enabled state now.
    void SetColors(const QColor &cursor, const QColor &track, const QColor &disabled);
    const std::vector<TShape *> &Ticks() const { return ticks_; }

    // The mouse handlers the slider installs on its ticks and cursor.
    void TickMouseEnter();
    void CursorMouseEnter();
    void CursorMouseLeave();

private:
    void PlaceCursor();
    QLabel *rollover_;
    TShape *track_, *cursor_;
    std::vector<TShape *> ticks_; // owned through the track's parent, deleted by us
    QColor cursorColor_, trackColor_, disabledColor_;
    std::vector<int> positions_;
    int index_ = 0;
};
