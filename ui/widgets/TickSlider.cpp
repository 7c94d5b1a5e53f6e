/*
 * Paints a horizontal slider's tick marks in the palette's text colour at 60% opacity, on top of
 * what the base style drew. Vertical sliders, sliders without ticks and empty ranges get only the
 * base painting.
 */
#include "ui/widgets/TickSlider.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>

TTickSlider::TTickSlider(Qt::Orientation orientation, QWidget *parent)
    : QSlider(orientation, parent) {}

void TTickSlider::paintEvent(QPaintEvent *event) {
    // The style draws the groove and the handle; the ticks are drawn here, where the style
    // would put them (over its own faint ones).
    QSlider::paintEvent(event);
    const TickPosition where = tickPosition();
    if (where == NoTicks || orientation() != Qt::Horizontal || maximum() <= minimum()) return;
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option,
                                                 QStyle::SC_SliderGroove, this);
    const int handle = style()->pixelMetric(QStyle::PM_SliderLength, &option, this);
    const int span = style()->pixelMetric(QStyle::PM_SliderSpaceAvailable, &option, this);
    // Without an explicit tick interval the page step sets the spacing, at least 1. For example,
    // interval 0 and page step 10 give a tick every 10 values.
    const int interval = tickInterval() > 0 ? tickInterval() : std::max(1, pageStep());
    QColor ink = palette().color(QPalette::WindowText);
    ink.setAlphaF(0.6);
    QPainter p(this);
    p.setPen(QPen(ink, 1));
    // Each tick is half the gap between the widget's top and the groove's top, and never shorter
    // than 2 pixels.
    const int length = std::max(2, (groove.top() - rect().top()) / 2);
    for (int v = minimum(); v <= maximum(); v += interval) {
        // The value maps into the span the handle travels, and half a handle length centres the
        // tick under the handle. For example, range 0..100 with span 200 and value 50 gives 100;
        // with a 20-pixel handle the tick sits at 110 past the left edge.
        const int x = QStyle::sliderPositionFromValue(minimum(), maximum(), v, span,
                                                      option.upsideDown) +
                      handle / 2 + rect().left();
        if (where & TicksAbove) p.drawLine(x, rect().top() + 1, x, rect().top() + length);
        if (where & TicksBelow)
            p.drawLine(x, rect().bottom() - length, x, rect().bottom() - 1);
    }
}
