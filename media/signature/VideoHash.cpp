/*
 * Turns one decoded frame into a 32-bit sub-hash. AddFrame finds the content rectangle inside the
 * borders and can measure flatness. It then fills the DCT context with weighted brightness sums of
 * a 16 × 16 grid of blocks. ComputeSubHash rotates those sums, transforms them and packs 32
 * thresholded coefficients. The last content rectangle and pixel depth stay in the object for the
 * caller to read.
 */
#include "media/signature/VideoHash.h"

#include "media/signature/ImageHash.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

// (row, column) of the bit matrix for sub-hash bits 0 to 31.
constexpr uint8_t kOrder[32][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 1}, {1, 2}, {1, 3}, {2, 0},
                                   {2, 1}, {2, 2}, {2, 3}, {3, 0}, {3, 1}, {3, 2}, {3, 3}, {0, 4},
                                   {1, 4}, {4, 0}, {4, 1}, {0, 5}, {1, 5}, {5, 0}, {5, 1}, {2, 4},
                                   {4, 2}, {2, 5}, {5, 2}, {4, 3}, {3, 4}, {5, 3}, {3, 5}, {4, 4}};

// With the blue, green, red byte order, red weighs 3, green 6 and blue 1, so a colour pixel counts
// up to 2550.
template <int Bytes>
inline uint32_t Value(const uint8_t *p) {
    if constexpr (Bytes == 1)
        return p[0];
    else
        return 3u * p[2] + 6u * p[1] + p[0];
}

inline float Frac(float v) {
    return v - std::floor(v);
}

template <int Bytes>
int32_t BlockSum(const TPixelView &f, const TBlockRect &b) {
    // For x0 = 2.25 and x1 = 7.5, columns 2 to 8 are read, column 2 at weight 0.75 and column 8 at
    // 0.5; a whole x1 counts its column fully. With a step above 1, the end column is added only
    // when the steps land on it. A block one row tall gets only the top weight.
    const int32_t xs = std::max(0, int32_t(b.x0)), ys = std::max(0, int32_t(b.y0));
    const int32_t xe = std::min(f.Width - 1, int32_t(std::ceil(b.x1)));
    const int32_t ye = std::min(f.Height - 1, int32_t(std::ceil(b.y1)));
    if (ys > ye || xs > xe) return 0;
    const float wx0 = 1.0f - Frac(b.x0), wy0 = 1.0f - Frac(b.y0);
    const float wx1 = Frac(b.x1) == 0.0f ? 1.0f : Frac(b.x1);
    const float wy1 = Frac(b.y1) == 0.0f ? 1.0f : Frac(b.y1);
    const int32_t sx = std::max(1, b.stepX), sy = std::max(1, b.stepY);
    uint32_t sum = 0;
    for (int32_t y = ys; y <= ye; y += sy) {
        const uint8_t *row = f.Row(y);
        uint32_t r = uint32_t(wx0 * float(Value<Bytes>(row + ptrdiff_t(xs) * Bytes)));
        int32_t x = xs + sx;
        for (; x < xe; x += sx) r += Value<Bytes>(row + ptrdiff_t(x) * Bytes);
        if (x == xe && xe > xs)
            r += uint32_t(wx1 * float(Value<Bytes>(row + ptrdiff_t(xe) * Bytes)));
        if (y == ys)
            r = uint32_t(wy0 * float(r));
        else if (y == ye)
            r = uint32_t(wy1 * float(r));
        sum += r;
    }
    return int32_t(sum);
}

} // namespace

bool IsUsableVideoSubHash(uint32_t h) {
    const int bits = std::popcount(h);
    return h != 0xFEFEFEFEu && bits >= 4 && bits <= 28;
}

int32_t TVideoHash::BlockSumGrey(const TPixelView &f, const TBlockRect &b) {
    return BlockSum<1>(f, b);
}

int32_t TVideoHash::BlockSumRgb(const TPixelView &f, const TBlockRect &b) {
    return BlockSum<3>(f, b);
}

uint32_t TVideoDctContext::ComputeSubHash(int32_t rotation) {
    if (rotation == 90)
        RotateMatrix90(BlockSums.data(), 16);
    else if (rotation == 180)
        RotateMatrix180(BlockSums.data(), 16);
    else if (rotation == 270)
        RotateMatrix270(BlockSums.data(), 16);
    TransformFast(BlockSums.data());
    // The DC term is cleared while the block means are taken, so it does not lift the first
    // block's mean, and it is restored afterwards.
    const float dc = Y[0];
    Y[0] = 0.0f;
    // Each 4 × 4 coefficient block has its own mean, and a bit is set only when its coefficient is
    // strictly above that mean.
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b) {
            double s = 0.0;
            for (int r = 4 * a; r < 4 * a + 4; ++r)
                for (int c = 4 * b; c < 4 * b + 4; ++c) s += Y[size_t(r * 16 + c)];
            const double mean = 0.0625 * s;
            for (int r = 4 * a; r < 4 * a + 4; ++r)
                for (int c = 4 * b; c < 4 * b + 4; ++c)
                    Bits[size_t(r * 16 + c)] = double(Y[size_t(r * 16 + c)]) > mean ? 1 : 0;
        }
    Y[0] = dc;
    uint32_t h = 0;
    // kOrder picks 32 positions in the top-left 6 × 6 coefficients and never (0, 0).
    for (int k = 0; k < 32; ++k)
        if (Bits[size_t(kOrder[k][0] * 16 + kOrder[k][1])]) h |= 1u << k;
    return h;
}

void TVideoHash::AddFrame(const TPixelView &f, int32_t rotation, TVideoFrameHash &result,
                          bool measureFlat, bool computeSubHash) {
    bytesPerPixel_ = f.BitsPerPixel / 8;
    content_ = DetectBorders(f, 0, 8, 2, false, 5, 40);
    // A negative Left means no content was found, so the frame is rejected before flatness is
    // measured.
    if (content_.Left < 0) {
        result.Status = 2;
        return;
    }
    if (measureFlat) result.Flat = MeasureFlatness(f, 20, 1000, content_) > 92.0f ? 1 : 0;
    if (!computeSubHash) return;
    // Only grey and 24-bit frames have a block-sum routine: any other depth is refused rather
    // than hashed from the previous frame's sums.
    if (bytesPerPixel_ != 1 && bytesPerPixel_ != 3) {
        result.Status = 2;
        return;
    }
    const int32_t left = content_.Left, top = content_.Top, right = content_.Right,
                  bottom = content_.Bottom;
    const int32_t w = right - left + 1, h = bottom - top + 1;
    // For example, content 1920 pixels wide gives a step of 4.
    const int32_t stepX = SamplingStep(w), stepY = SamplingStep(h);
    const float bw = 0.0625f * float(w), bh = 0.0625f * float(h);
    for (int32_t i = 0; i < 16; ++i)
        for (int32_t j = 0; j < 16; ++j) {
            TBlockRect b;
            // Block j runs from left + bw·j to left + bw·(j+1) − 1, and block 15 ends at right;
            // for w = 320, bw = 20 and block 0 covers left to left + 19.
            b.x0 = float(left) + bw * float(j);
            b.y0 = float(top) + bh * float(i);
            b.x1 = j == 15 ? float(left + (right - left))
                           : float(left) + (bw + (bw * float(j) - 1.0f));
            b.y1 =
                i == 15 ? float(top + (bottom - top)) : float(top) + (bh + (bh * float(i) - 1.0f));
            b.stepX = stepX;
            b.stepY = stepY;
            dct_.BlockSums[size_t(i * 16 + j)] =
                bytesPerPixel_ == 1 ? BlockSumGrey(f, b) : BlockSumRgb(f, b);
        }
    result.SubHash = dct_.ComputeSubHash(rotation);
    result.Status = IsUsableVideoSubHash(result.SubHash) ? 1 : 2;
}

void TVideoHash::AddFrameBmp(const uint8_t *bmp, size_t size, int32_t rotation,
                             TVideoFrameHash &result, bool measureFlat, bool computeSubHash) {
    TPixelView view;
    // A failed read clears the stored depth, so BytesPerPixel reports 0 afterwards.
    if (!ReadBmpView(bmp, size, view)) {
        bytesPerPixel_ = 0;
        result.Status = 2;
        return;
    }
    AddFrame(view, rotation, result, measureFlat, computeSubHash);
}
