/*
 * Turns a decoded picture into the 20-word image signature. FillImageBlockGrid trims margins and
 * chooses a sampled or a weighted fill by size. The fill sums brightness into the owner's 24 × 24
 * grid, bins block means into a 64-bin histogram, and then turns the grid by the angle. Compute
 * derives sub-hashes 1 to 9 from the grid through neighbour differences, wavelet group means and
 * DCT region means. HistogramHash writes sub-hash 0 from the bins, and ComputeImageSignature runs
 * the steps in that order.
 */
#include "media/signature/ImageHash.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int32_t kN = kImageGridSize;

template <int Bpp>
inline uint32_t PixelValue(const uint8_t *p) {
    // The colour weights 3, 6 and 1 sum to 10, so a pixel is at most 2550, and dividing a sum by
    // ten times the count gives a 0..255 mean. The fourth byte of 32-bit pixels is skipped.
    if constexpr (Bpp == 1)
        return p[0];
    else
        return 3u * p[2] + 6u * p[1] + p[0];
}

struct TFillPlan {
    const uint8_t *Pixels;
    ptrdiff_t Stride;
    int32_t Width, Height, StepX, StepY;
    int32_t *Histogram;
};

inline void CountMean(int32_t *histogram, uint64_t mean) {
    // Means above 255 are dropped. The rest go four levels to a bin, so 130 lands in bin 32.
    if (mean <= 255) ++histogram[mean / 4];
}

// Large pictures: integer bounds, every StepX-th column and StepY-th row.
template <int Bpp>
void FillSampled(const TFillPlan &p, int32_t mx, int32_t my, float bw, float bh, int32_t *grid) {
    int32_t xb[kN + 1], yb[kN + 1];
    xb[0] = mx;
    yb[0] = my;
    for (int32_t j = 1; j <= kN; ++j) {
        // Bounds are floored and capped at the picture's edge: a kept width of 1200 with mx 0
        // gives bw 50 and bounds 0, 50, …, 1200.
        xb[j] = std::min(p.Width, int32_t(std::floor(float(mx) + float(j) * bw)));
        yb[j] = std::min(p.Height, int32_t(std::floor(float(my) + float(j) * bh)));
    }
    for (int32_t i = 0; i < kN; ++i) {
        const int32_t y0 = yb[i], y1 = yb[i + 1];
        // The row count here and the column count below match the steps the loops take, so count
        // is the number of samples summed. The grid keeps the raw sum, and only the histogram uses
        // the mean.
        const uint64_t rows = uint64_t(std::ceil(float(y1 - y0) / float(p.StepY)));
        for (int32_t j = 0; j < kN; ++j) {
            const int32_t x0 = xb[j], x1 = xb[j + 1];
            uint32_t sum = 0;
            for (int32_t y = y0; y < y1; y += p.StepY) {
                const uint8_t *row = p.Pixels + ptrdiff_t(y) * p.Stride;
                for (int32_t x = x0; x < x1; x += p.StepX) sum += PixelValue<Bpp>(row + x * Bpp);
            }
            const uint64_t count = rows * uint64_t(std::ceil(float(x1 - x0) / float(p.StepX)));
            if (count) CountMean(p.Histogram, Bpp == 1 ? sum / count : sum / (count * 10));
            grid[i * kN + j] = int32_t(sum);
        }
    }
}

// Sum of one row between xs and xe with fractional first and last columns.
template <int Bpp>
inline uint32_t WeightedRow(const uint8_t *row, int32_t xs, int32_t xe, int32_t step, float fx0,
                            float fx1) {
    // The first column is scaled by fx0 and interior columns count fully. The last column is
    // scaled by fx1 only when the step lands exactly on xe, and a one-column span counts once,
    // with fx0.
    uint32_t s = uint32_t(float(PixelValue<Bpp>(row + xs * Bpp)) * fx0);
    int32_t x = xs + step;
    for (; x < xe; x += step) s += PixelValue<Bpp>(row + x * Bpp);
    if (x == xe && xe > xs) s += uint32_t(float(PixelValue<Bpp>(row + xe * Bpp)) * fx1);
    return s;
}

inline float FirstWeight(float v0, int32_t s) {
    // s is v0 truncated, so the weight is one minus v0's fraction: 12.5 gives 0.5. A whole-number
    // end in LastWeight covers its last pixel fully.
    return 1.0f - (v0 - float(s));
}
inline float LastWeight(float v1) {
    const float f = v1 - std::floor(v1);
    return f == 0.0f ? 1.0f : f;
}

// Other pictures: real block bounds, partly covered edge pixels counting in proportion.
template <int Bpp>
void FillWeighted(const TFillPlan &p, int32_t mx, int32_t my, int32_t wk, int32_t hk, float bw,
                  float bh, int32_t *grid) {
    int32_t xs[kN], xe[kN], ys[kN], ye[kN];
    float fx0[kN], fx1[kN], fy0[kN], fy1[kN];
    for (int32_t j = 0; j < kN; ++j) {
        const float x0 = float(j) * bw + float(mx);
        // With bw 12.5, block 0 spans 0 to 11.5 (xe 12, fx1 0.5) and block 1 spans 12.5 to 24 (xs
        // 12, fx0 0.5), so pixel 12 counts half in each. The last block ends on the kept width's
        // last pixel.
        const float x1 = (j == kN - 1 ? float(wk - 1) : float(j + 1) * bw - 1.0f) + float(mx);
        xs[j] = std::clamp(int32_t(x0), 0, p.Width - 1);
        xe[j] = std::clamp(int32_t(std::ceil(x1)), xs[j], p.Width - 1);
        fx0[j] = FirstWeight(x0, int32_t(x0));
        fx1[j] = LastWeight(x1);
        const float y0 = float(j) * bh + float(my);
        const float y1 = (j == kN - 1 ? float(hk - 1) : float(j + 1) * bh - 1.0f) + float(my);
        ys[j] = std::clamp(int32_t(y0), 0, p.Height - 1);
        ye[j] = std::clamp(int32_t(std::ceil(y1)), ys[j], p.Height - 1);
        fy0[j] = FirstWeight(y0, int32_t(y0));
        fy1[j] = LastWeight(y1);
    }
    // div is the block's sampled area, times ten for colour, so sum / div is the block's mean
    // level. For example, bw = bh = 12.5 with steps of 1 gives 156.25.
    const float div = (bw * bh) / float(p.StepY * p.StepX) * (Bpp == 1 ? 1.0f : 10.0f);
    for (int32_t i = 0; i < kN; ++i) {
        for (int32_t j = 0; j < kN; ++j) {
            uint32_t sum = 0;
            for (int32_t y = ys[i]; y <= ye[i]; y += p.StepY) {
                const uint8_t *row = p.Pixels + ptrdiff_t(y) * p.Stride;
                uint32_t r = WeightedRow<Bpp>(row, xs[j], xe[j], p.StepX, fx0[j], fx1[j]);
                // The block's top row takes fy0 and its bottom row fy1, each applied to the row
                // sum that is already weighted by column.
                if (y == ys[i])
                    r = uint32_t(float(r) * fy0[i]);
                else if (y == ye[i])
                    r = uint32_t(float(r) * fy1[i]);
                sum += r;
            }
            if (div > 0.0f) CountMean(p.Histogram, uint64_t(std::floor(double(sum) / div)));
            grid[i * kN + j] = int32_t(sum);
        }
    }
}

int32_t SamplingStep(int32_t kept) {
    if (kept < 1104) return 1;
    // Kept lengths below 1104 read every pixel. Otherwise the integer per-block length is divided
    // by 45 and rounded up, so 1104 gives 46 / 45, which rounds to 2.
    return int32_t(std::ceil(float(kept / kN) / 45.0f));
}

// Positions (u, v) of the first 128 coefficients in diagonal order: (0,1), (1,0), (0,2), ...
struct TDiagonal {
    uint8_t U[128], V[128];
    TDiagonal() {
        int k = 0;
        // Diagonals 1 to 14 hold 119 positions, and diagonal 15 supplies the last nine, up to (8,
        // 7). The first 64 positions end within diagonal 10.
        for (int d = 1; k < 128; ++d)
            for (int u = 0; u <= d && k < 128; ++u, ++k) {
                U[k] = uint8_t(u);
                V[k] = uint8_t(d - u);
            }
    }
};
const TDiagonal kDiagonal;

struct TRegion {
    int u0, u1, v0, v1;
};
// Every one of the 128 diagonal positions falls in one of these rectangles, since the positions
// have u + v ≤ 15 and u ≤ 14. RegionOf therefore never gives −1 for them.
constexpr TRegion kRegions[6] = {{0, 4, 0, 4}, {0, 4, 5, 9},  {0, 4, 10, 15},
                                 {5, 9, 0, 4}, {5, 9, 5, 10}, {10, 14, 0, 4}};

inline int RegionOf(int u, int v) {
    for (int r = 0; r < 6; ++r)
        if (u >= kRegions[r].u0 && u <= kRegions[r].u1 && v >= kRegions[r].v0 &&
            v <= kRegions[r].v1)
            return r;
    return -1;
}

// Region index of each of the 128 diagonal positions, built once.
struct TDiagonalRegions {
    int8_t R[128];
    TDiagonalRegions() {
        for (int k = 0; k < 128; ++k) R[k] = int8_t(RegionOf(kDiagonal.U[k], kDiagonal.V[k]));
    }
};
const TDiagonalRegions kDiagonalRegions;

// Region bits of Z (given by z(u, v)) at the first `count` diagonal positions, z(0,0) taken as 0.
template <typename Z>
uint64_t RegionBits(Z z, int count, uint64_t *high = nullptr) {
    double mean[6];
    for (int r = 0; r < 6; ++r) {
        const TRegion &g = kRegions[r];
        // The DC cell is skipped but still counted in region 0's divisor of 25, so it acts as a
        // zero in that mean.
        double s = 0.0;
        for (int u = g.u0; u <= g.u1; ++u)
            for (int v = g.v0; v <= g.v1; ++v)
                if (u || v) s += double(z(u, v));
        mean[r] = s / double((g.u1 - g.u0 + 1) * (g.v1 - g.v0 + 1));
    }
    uint64_t lo = 0, hi = 0;
    for (int k = 0; k < count; ++k) {
        const double c = double(z(kDiagonal.U[k], kDiagonal.V[k]));
        // A bit is set where the coefficient exceeds its region's mean. Positions 64 to 127 go to
        // the high word.
        if (c > mean[kDiagonalRegions.R[k]]) (k < 64 ? lo : hi) |= uint64_t(1) << (k & 63);
    }
    if (high) *high = hi;
    return lo;
}

inline void Put(uint32_t *words, int subHash, uint64_t v) {
    // The low half goes to word 2k and the high half to word 2k + 1, as ImageSubHash reads them
    // back.
    words[2 * subHash] = uint32_t(v);
    words[2 * subHash + 1] = uint32_t(v >> 32);
}

struct TWaveletGroup {
    TWaveletRect Rect;
};
constexpr TWaveletRect kWaveletGroups[9] = {{0, 0, 8, 0},   {9, 0, 11, 0},  {12, 0, 14, 0},
                                            {15, 0, 17, 0}, {18, 0, 23, 0}, {0, 1, 11, 1},
                                            {12, 1, 17, 1}, {0, 2, 3, 4},   {4, 2, 8, 3}};

} // namespace

bool InitImageBlockGrid(TImageBlockGrid &grid, const uint8_t *pixels, int32_t stride,
                        int32_t bitsPerPixel, int32_t width, int32_t height, int32_t angle,
                        int32_t codecId, const TImageFacts *facts) {
    // A true result reports failure here, and the grid is left as it was.
    if (bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32) return true;
    grid.Pixels = pixels;
    grid.Stride = stride;
    grid.BitsPerPixel = bitsPerPixel;
    grid.BytesPerPixel = bitsPerPixel / 8;
    grid.Width = width;
    grid.Height = height;
    grid.Histogram.fill(0);
    // Facts that are given are copied whole. Otherwise they are built from this picture's
    // arguments.
    grid.Image = facts ? *facts : TImageFacts{width, height, bitsPerPixel, angle, codecId};
    return false;
}

void FillImageBlockGrid(TImageBlockGrid &g, int32_t angle) {
    int32_t *grid = g.Owner->Grid();
    const int32_t w = g.Width, h = g.Height, p = g.MarginPercent;
    int32_t mx, my;
    if (g.MarginMode == 2 || g.MarginMode == 1) {
        const int64_t side = g.MarginMode == 2 ? std::max(w, h) : std::min(w, h);
        // Modes 1 and 2 take one margin from the shorter or the longer side: 1000 × 800 at 5
        // percent gives 40 in mode 1, 50 in mode 2, and 50 by 40 in mode 0.
        mx = my = int32_t(side * p / 100);
    } else {
        mx = int32_t(int64_t(w) * p / 100);
        my = int32_t(int64_t(h) * p / 100);
    }
    // A margin that leaves fewer than 24 pixels is shrunk to centre 24, or to 0 for smaller
    // pictures. Width 30 at 20 percent gives mx 6, then (30 − 24) / 2 = 3, keeping 24.
    if (w - 2 * mx < kN) mx = std::max(0, (w - kN) / 2);
    if (h - 2 * my < kN) my = std::max(0, (h - kN) / 2);
    const int32_t wk = w - 2 * mx, hk = h - 2 * my;
    g.MarginX = mx;
    g.MarginY = my;
    g.StepX = SamplingStep(wk);
    g.StepY = SamplingStep(hk);
    g.Large = wk >= 1000 && hk >= 1000;
    const float bw = float(wk) / float(kN), bh = float(hk) / float(kN);
    // The grid is cleared before the pixel check, so a missing or empty picture leaves it all
    // zero.
    std::fill(grid, grid + kN * kN, 0);
    if (!g.Pixels || w <= 0 || h <= 0) return;
    const TFillPlan plan{g.Pixels, g.Stride, w, h, g.StepX, g.StepY, g.Histogram.data()};
    switch (g.BytesPerPixel) {
    case 1:
        g.Large ? FillSampled<1>(plan, mx, my, bw, bh, grid)
                : FillWeighted<1>(plan, mx, my, wk, hk, bw, bh, grid);
        break;
    case 3:
        g.Large ? FillSampled<3>(plan, mx, my, bw, bh, grid)
                : FillWeighted<3>(plan, mx, my, wk, hk, bw, bh, grid);
        break;
    case 4:
        g.Large ? FillSampled<4>(plan, mx, my, bw, bh, grid)
                : FillWeighted<4>(plan, mx, my, wk, hk, bw, bh, grid);
        break;
    default: return;
    }
    // Only the grid is turned, since the histogram of block means does not depend on positions.
    if (angle == 90)
        RotateMatrix90(grid, kN);
    else if (angle == 180)
        RotateMatrix180(grid, kN);
    else if (angle == 270)
        RotateMatrix270(grid, kN);
}

void RotateMatrix90(int32_t *m, int32_t n) {
    // new[r][c] := old[n-1-c][r], four cells at a time, layer by layer from the outside in.
    for (int32_t layer = 0; layer < n / 2; ++layer) {
        const int32_t first = layer, last = n - 1 - layer;
        // Each step moves four cells one place around the ring: [[1,2],[3,4]] becomes
        // [[3,1],[4,2]]. For odd n the centre cell stays where it is.
        for (int32_t i = first; i < last; ++i) {
            const int32_t off = i - first;
            int32_t &a = m[first * n + i];            // top
            int32_t &b = m[(last - off) * n + first]; // left
            int32_t &c = m[last * n + (last - off)];  // bottom
            int32_t &d = m[i * n + last];             // right
            const int32_t t = a;
            a = b;
            b = c;
            c = d;
            d = t;
        }
    }
}

void RotateMatrix270(int32_t *m, int32_t n) {
    // new[r][c] := old[c][n-1-r].
    for (int32_t layer = 0; layer < n / 2; ++layer) {
        const int32_t first = layer, last = n - 1 - layer;
        for (int32_t i = first; i < last; ++i) {
            const int32_t off = i - first;
            int32_t &a = m[first * n + i];
            int32_t &b = m[(last - off) * n + first];
            int32_t &c = m[last * n + (last - off)];
            int32_t &d = m[i * n + last];
            const int32_t t = a;
            // The same four cells cycle the other way: [[1,2],[3,4]] becomes [[2,4],[1,3]].
            a = d;
            d = c;
            c = b;
            b = t;
        }
    }
}

void RotateMatrix180(int32_t *m, int32_t n) {
    const int64_t total = int64_t(n) * n;
    for (int64_t i = 0, j = total - 1; i < j; ++i, --j) std::swap(m[i], m[j]);
}

TImageHash::TImageHash(int32_t n) : TDct2d(n), wavelet_(kImageGridSize, kImageGridSize, 3) {}

void TImageHash::Compute(uint32_t *words) {
    const int32_t *g = grid_.data();
    // Sub-hash 1: 8 × 8 sums of 3 × 3 cells, each against its diagonal neighbour (wrapping).
    int32_t m[8][8];
    // The 3 × 3 cells of the 8 × 8 blocks tile the 24 × 24 grid exactly.
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            int32_t s = 0;
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b) s += g[(3 * r + a) * kN + 3 * c + b];
            m[r][c] = s;
        }
    uint64_t diff = 0;
    // Bit 8r + c is set when a block exceeds its lower-right neighbour by more than 30. The
    // indices wrap, so block (7,7) is compared with (0,0).
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            if (int64_t(m[r][c]) - m[(r + 1) % 8][(c + 1) % 8] > 30)
                diff |= uint64_t(1) << (8 * r + c);
    Put(words, 1, diff);

    // Sub-hash 2: nine groups of wavelet coefficients, each against its group's mean.
    wavelet_.LoadInput(g);
    wavelet_.Transform();
    const std::vector<double> &a = wavelet_.Output();
    uint64_t wav = 0;
    int bit = 0;
    for (const TWaveletRect &r : kWaveletGroups) {
        const int size = (r.x1 - r.x0 + 1) * (r.y1 - r.y0 + 1);
        // Each coefficient is compared with its group's mean from SumRect. bit runs on across the
        // groups, one bit per cell.
        const long double mean = wavelet_.SumRect(r) / size;
        for (int y = r.y0; y <= r.y1; ++y)
            for (int x = r.x0; x <= r.x1; ++x, ++bit)
                if ((long double)a[size_t(y * kN + x)] >= mean) wav |= uint64_t(1) << bit;
    }
    Put(words, 2, wav);

    // Sub-hashes 3 and 4: the DCT's region bits in diagonal order; 5 to 9: the same of the
    // turned and mirrored pictures, by sign changes and transposition of the coefficients.
    Transform(g);
    const float *y = Y.data();
    const auto at = [y](int u, int v) { return y[u * kN + v]; };
    uint64_t high = 0;
    Put(words, 3, RegionBits(at, 128, &high));
    Put(words, 4, high);
    // Negating odd frequencies along one axis gives the DCT of the grid mirrored along that axis,
    // and swapping u and v gives the DCT of its transpose. Sub-hashes 5 to 9 combine these and use
    // only the first 64 positions.
    const auto sgn = [](int k, float v) { return (k & 1) ? -v : v; };
    Put(words, 5, RegionBits([&](int u, int v) { return sgn(u, at(v, u)); }, 64));
    Put(words, 6, RegionBits([&](int u, int v) { return sgn(u + v, at(u, v)); }, 64));
    Put(words, 7, RegionBits([&](int u, int v) { return sgn(v, at(v, u)); }, 64));
    Put(words, 8, RegionBits([&](int u, int v) { return sgn(u, at(u, v)); }, 64));
    Put(words, 9, RegionBits([&](int u, int v) { return sgn(v, at(u, v)); }, 64));
}

void TImageHash::HistogramHash(const int32_t *bins, uint32_t *words) {
    int64_t total = 0;
    for (int b = 0; b < 64; ++b) total += bins[b];
    // A bin's bit is set when it holds at least the average count. With fewer than 64 blocks
    // counted, t is 0 and every bit is set.
    const int64_t t = total / 64;
    uint64_t v = 0;
    for (int b = 0; b < 64; ++b)
        if (bins[b] >= t) v |= uint64_t(1) << b;
    words[0] = uint32_t(v);
    words[1] = uint32_t(v >> 32);
}

bool ComputeImageSignature(TImageHash &hash, TImageBlockGrid &grid, const TPixelView &view,
                           int32_t angle, uint32_t *words) {
    // Owner must be set before the fill, which writes into the owner's grid.
    grid.Owner = &hash;
    if (InitImageBlockGrid(grid, view.Pixels, int32_t(view.Stride), view.BitsPerPixel, view.Width,
                           view.Height, angle, 0))
        return false;
    FillImageBlockGrid(grid, angle);
    hash.Compute(words);
    // The histogram hash runs after the fill, which filled the bins. It writes words 0 and 1,
    // which Compute does not touch.
    TImageHash::HistogramHash(grid.Histogram.data(), words);
    return true;
}
