// A paint device that keeps the texts painted on it, run by run, so a test can read what a
// widget really draws (names as shown, sizes, dates) without comparing pixels.
#pragma once

#include <QPaintDevice>
#include <QPaintEngine>
#include <QSize>
#include <QStringList>

#include <climits>

namespace qbtest {

// Declaring all features keeps QPainter from replacing unsupported operations with its own
// fallbacks, so the calls reach this engine; every drawing call is dropped except text, which is
// recorded.
class TextProbeEngine : public QPaintEngine {
public:
    TextProbeEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &) override {}
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
    // Appends one entry for each text item the painter hands over, in paint order, so texts holds
    // the runs as they were drawn.
    void drawTextItem(const QPointF &, const QTextItem &item) override { texts << item.text(); }
    void drawPath(const QPainterPath &) override {}
    void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
    Type type() const override { return QPaintEngine::User; }
    QStringList texts;
};

class TextProbe : public QPaintDevice {
public:
    explicit TextProbe(QSize size) : size_(size) {}
    // A const override must hand out a writable engine, which is why engine_ is mutable.
    QPaintEngine *paintEngine() const override { return &engine_; }
    const QStringList &Texts() const { return engine_.texts; }

protected:
    // Reports 96 dpi and derives millimetres from pixels at 25.4 / 96 per pixel, so 960 pixels
    // give 254 mm; any metric not listed gives 0.
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
        case PdmWidth: return size_.width();
        case PdmHeight: return size_.height();
        case PdmWidthMM: return size_.width() * 254 / 960;
        case PdmHeightMM: return size_.height() * 254 / 960;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        case PdmNumColors: return INT_MAX;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        default: return 0;
        }
    }

private:
    QSize size_;
    mutable TextProbeEngine engine_;
};

}  // namespace qbtest
