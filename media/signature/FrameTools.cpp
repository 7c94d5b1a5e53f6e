/*
 * Finds the content rectangle of a picture by trimming border columns and rows, measures how much
 * of a rectangle's grey levels crowd into one narrow band, and maps an in-memory BMP onto a pixel
 * view. All three read rows through TPixelView::Row(y), counted from the top, so the negative
 * stride that ReadBmpView sets for bottom-up files lets the other two read either row order the
 * same way. DetectBorders tests whole lines through TLineTest, which tests each sampled pixel with
 * Outside.
 */
#include "media/signature/FrameTools.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// One byte is tested as it is. With three or four bytes only the first three count, either as
// their truncated mean or each on its own, so one channel out of range marks the pixel.
inline bool Outside(const uint8_t *p, int32_t bytes, int32_t lo, int32_t hi, bool grey) {
    if (bytes == 1) return p[0] < lo || p[0] > hi;
    if (grey) {
        const int32_t g = (p[0] + p[1] + p[2]) / 3;
        return g < lo || g > hi;
    }
    for (int32_t c = 0; c < 3; ++c)
        if (p[c] < lo || p[c] > hi) return true;
    return false;
}

struct TLineTest {
    const TPixelView &v;
    int32_t bytes, lo, hi, allowed, step;
    bool grey;
    bool Column(int32_t x, int32_t y0, int32_t y1) const {
        int32_t n = 0, out = 0;
        for (int32_t y = y0; y <= y1; y += step, ++n)
            out += Outside(v.Row(y) + ptrdiff_t(x) * bytes, bytes, lo, hi, grey);
        // A line is border when the outside samples are at most allowed percent of those taken:
        // with 270 samples and allowed 5, up to 13 may be outside (1300 ≤ 1350).
        return int64_t(out) * 100 <= int64_t(allowed) * n;
    }
    bool Row(int32_t y, int32_t x0, int32_t x1) const {
        const uint8_t *row = v.Row(y);
        int32_t n = 0, out = 0;
        for (int32_t x = x0; x <= x1; x += step, ++n)
            out += Outside(row + ptrdiff_t(x) * bytes, bytes, lo, hi, grey);
        return int64_t(out) * 100 <= int64_t(allowed) * n;
    }
};

inline uint32_t Le32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t Le16(const uint8_t *p) {
    return uint16_t(p[0] | p[1] << 8);
}

} // namespace

TContentRect DetectBorders(const TPixelView &v, int32_t lowLevel, int32_t highLevel,
                           int32_t allowedPercent, bool grey, int32_t step,
                           int32_t minContentPercent) {
    TContentRect r;
    if (!v.Valid()) return r;
    const TLineTest t{
        v, v.BitsPerPixel / 8, lowLevel, highLevel, allowedPercent, std::max(1, step), grey};
    // Columns are trimmed before rows, so the row tests only look between the content columns. The
    // right scan stops at left, which keeps at least one column.
    int32_t left = 0, right = v.Width - 1;
    while (left <= right && t.Column(left, 0, v.Height - 1)) ++left;
    if (left > right) return r;
    while (right > left && t.Column(right, 0, v.Height - 1)) --right;
    int32_t top = 0, bottom = v.Height - 1;
    while (top <= bottom && t.Row(top, left, right)) ++top;
    if (top > bottom) return r;
    while (bottom > top && t.Row(bottom, left, right)) --bottom;
    // Each side must keep minContentPercent of the picture: at width 1920 and 50 percent, 960
    // columns pass and 959 give −2.
    if (int64_t(right - left + 1) * 100 < int64_t(minContentPercent) * v.Width ||
        int64_t(bottom - top + 1) * 100 < int64_t(minContentPercent) * v.Height) {
        r.Left = -2;
        return r;
    }
    return {left, top, right, bottom};
}

float MeasureFlatness(const TPixelView &v, int32_t bandWidth, int32_t sampleCount,
                      const TContentRect &rc) {
    // A rectangle with Left below 0, as DetectBorders returns when there is no content, or an
    // inverted one, gives 0.
    if (!v.Valid() || rc.Left < 0 || rc.Right < rc.Left || rc.Bottom < rc.Top) return 0.0f;
    const int32_t right = std::min(rc.Right, v.Width - 1),
                  bottom = std::min(rc.Bottom, v.Height - 1);
    const int64_t area = int64_t(right - rc.Left + 1) * (bottom - rc.Top + 1);
    // The step spreads sampleCount points over the area: a 400 × 300 rectangle with 1200 samples
    // gives step 10, which is a 40 × 30 grid.
    const int32_t step =
        std::max(1, int32_t(std::sqrt(double(area) / double(std::max(1, sampleCount)))));
    const int32_t bytes = v.BitsPerPixel / 8;
    int32_t bins[256] = {};
    int64_t total = 0;
    for (int32_t y = rc.Top; y <= bottom; y += step) {
        const uint8_t *row = v.Row(y);
        for (int32_t x = rc.Left; x <= right; x += step, ++total) {
            const uint8_t *p = row + ptrdiff_t(x) * bytes;
            ++bins[bytes == 1 ? p[0] : (p[0] + p[1] + p[2]) / 3];
        }
    }
    if (total == 0) return 0.0f;
    const int32_t w = std::clamp(bandWidth, 1, 256);
    int64_t band = 0, best = 0;
    // band holds bins i − w + 1 to i, a window sliding over the 256 levels. With w = 3, bin 0
    // leaves at i = 3 as bin 3 enters.
    for (int32_t i = 0; i < 256; ++i) {
        band += bins[i];
        if (i >= w) band -= bins[i - w];
        best = std::max(best, band);
    }
    return float(100.0 * double(best) / double(total));
}

bool ReadBmpView(const uint8_t *data, size_t size, TPixelView &view) {
    // The 54 bytes are the 14-byte file header plus the smallest info header, 40 bytes. Fields are
    // read little-endian at their fixed offsets.
    if (!data || size < 54 || data[0] != 'B' || data[1] != 'M') return false;
    const uint32_t offset = Le32(data + 10);
    const uint32_t header = Le32(data + 14);
    if (header < 40 || size_t(header) > size - 14) return false;
    const int32_t width = int32_t(Le32(data + 18));
    const int32_t rawHeight = int32_t(Le32(data + 22));
    const uint16_t planes = Le16(data + 26), bits = Le16(data + 28);
    const uint32_t compression = Le32(data + 30);
    if (planes != 1 || (bits != 8 && bits != 24 && bits != 32)) return false;
    if (compression != 0 && !(compression == 3 && bits == 32)) return false;
    if (width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN) return false;
    const int64_t height = rawHeight < 0 ? -int64_t(rawHeight) : rawHeight;
    if (width > 1 << 16 || height > 1 << 16) return false;
    // Rows are padded to four bytes: 3 pixels at 24 bits are 9 bytes, stored as 12.
    const int64_t stride = ((int64_t(width) * bits + 31) / 32) * 4;
    // The offset must lie past both headers, and every row must end within size. With both sides
    // at most 65536, the 64-bit products cannot wrap.
    if (offset < 14 + header || uint64_t(offset) + uint64_t(stride) * uint64_t(height) > size)
        return false;
    view.Width = width;
    view.Height = int32_t(height);
    view.BitsPerPixel = bits;
    const uint8_t *pixels = data + offset;
    if (rawHeight > 0) { // bottom-up: the top row is the last one stored
        view.Pixels = pixels + (height - 1) * stride;
        view.Stride = -ptrdiff_t(stride);
    } else {
        view.Pixels = pixels;
        view.Stride = ptrdiff_t(stride);
    }
    return true;
}
