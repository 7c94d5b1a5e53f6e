// The sensitivity slider on its own: positions truncated (not rounded) from the track's height,
// the cursor and the tick pairs placed from them, indexes outside the track ignored, the colours
// of the enabled and disabled look, and the highlight of its area on hover.
#include "mainwindow/SensibilitySlider.h"

#include "core/Hsl.h"
#include "ui/theme/ThemeValues.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace {

QColor Darker(const QColor &c, float d) {
    return PlatformColor(ShiftColorHsl(ToPlatformColor(c), -d, 0, 0));
}

struct SliderForm {
    QWidget page;
    QLabel *rollover = new QLabel(&page);
    TShape *track = new TShape(&page);
    TShape *cursor = new TShape(&page);
    SliderForm(int top, int height) {
        track->setGeometry(100, top, 6, height);
        cursor->setGeometry(91, 0, 24, 12);
    }
};

} // namespace

TEST(SensibilitySliderGui, PositionsTicksAndCursor) {
    const struct {
        int top, height;
        std::vector<int> positions;
    } cases[] = {
        {10, 124, {10, 30, 50, 70, 90, 110, 130}},
        {0, 150, {0, 24, 48, 73, 97, 121, 146}}, // 24.333... steps, truncated
    };
    for (const auto &c : cases) {
        EXPECT_EQ(SliderPositions(c.top, c.height, 7), c.positions);
        SliderForm form(c.top, c.height);
        TSensibilitySlider slider(form.rollover, form.track, form.cursor, 7);
        EXPECT_EQ(slider.Positions(), c.positions);
        EXPECT_EQ(slider.Index(), 3);
        ASSERT_EQ(slider.Ticks().size(), 14u);
        for (size_t i = 0; i < 7; ++i) {
            const QRect left = slider.Ticks()[2 * i]->geometry();
            const QRect right = slider.Ticks()[2 * i + 1]->geometry();
            EXPECT_EQ(left, QRect(100 - 8 - 8, c.positions[i] + 1, 8, 2));
            EXPECT_EQ(right, QRect(100 + 6 + 8, c.positions[i] + 1, 8, 2));
        }
    }
    SliderForm form(10, 124);
    TSensibilitySlider slider(form.rollover, form.track, form.cursor, 7);
    EXPECT_EQ(form.cursor->y(), 66); // 70 - 12 / 2 + 2
    slider.SetIndex(7);
    slider.SetIndex(-1);
    EXPECT_EQ(slider.Index(), 3);
    EXPECT_EQ(form.cursor->y(), 66);
    slider.SetIndex(0);
    EXPECT_EQ(form.cursor->y(), 10 - 6 + 2);
}

TEST(SensibilitySliderGui, ColoursAndHover) {
    SliderForm form(10, 124);
    TSensibilitySlider slider(form.rollover, form.track, form.cursor, 7);
    const QColor cursor(0x2A, 0x6F, 0xC9), track(0xC9, 0xD3, 0xDF), disabled(0x9A, 0xA6, 0xB2);
    slider.SetColors(cursor, track, disabled);
    EXPECT_EQ(form.cursor->Brush, cursor);
    EXPECT_EQ(form.track->Brush, track);
    for (TShape *t : slider.Ticks()) EXPECT_EQ(t->Brush, Darker(track, 0.05f));
    // Hover over the enabled cursor: darker cursor, the area highlighted; leaving restores it.
    slider.CursorMouseEnter();
    EXPECT_EQ(form.cursor->Brush, Darker(cursor, 0.05f));
    EXPECT_TRUE(RolloverOpaque(form.rollover));
    slider.CursorMouseLeave();
    EXPECT_EQ(form.cursor->Brush, cursor);
    SetRolloverOpaque(form.rollover, false);
    // Disabled: the cursor in the track's colour darkened by 0.1, track and ticks disabled.
    form.cursor->setEnabled(false);
    slider.SetColors(cursor, track, disabled);
    EXPECT_EQ(form.cursor->Brush, Darker(track, 0.1f));
    EXPECT_EQ(form.track->Brush, disabled);
    for (TShape *t : slider.Ticks()) EXPECT_EQ(t->Brush, disabled);
    slider.CursorMouseEnter();
    EXPECT_EQ(form.cursor->Brush, Darker(track, 0.1f));
    EXPECT_FALSE(RolloverOpaque(form.rollover));
    // A tick still highlights the area.
    slider.TickMouseEnter();
    EXPECT_TRUE(RolloverOpaque(form.rollover));
}
