#include "media/signature/Wavelet.h"

#include <algorithm>

namespace {
// Daubechies order-2 scaling coefficients h0..h3.
constexpr double kH0 = 0.48296291314453416, kH1 = 0.8365163037378079, kH2 = 0.2241438680420134,
                 kH3 = -0.12940952255126037;
constexpr double kLpd[4] = {kH3, kH2, kH1, kH0};
constexpr double kHpd[4] = {-kH0, kH1, -kH2, kH3};

// One step with periodic extension on n values (n even) read `stride` apart.
void Step(const double *x, int32_t n, int32_t stride, double *low, double *high) {
    for (int32_t i = 0; i < n / 2; ++i) {
        double l = 0.0, h = 0.0;
        for (int32_t j = 0; j < 4; ++j) {
            int32_t k = (2 * i + 2 - j) % n;
            if (k < 0) k += n;
            const double v = x[size_t(k) * size_t(stride)];
            l += kLpd[j] * v;
            h += kHpd[j] * v;
        }
        low[i] = l;
        high[i] = h;
    }
}
} // namespace

TWaveletLib::TWaveletLib(int32_t columns, int32_t rows, int32_t levels)
    : Columns(columns), Rows(rows), Levels(levels) {
    const size_t n = size_t(std::max(0, columns)) * size_t(std::max(0, rows));
    input_.assign(n, 0.0);
    output_.assign(n, 0.0);
    block_.assign(n, 0.0);
    low_.assign(n, 0.0);
    high_.assign(n, 0.0);
    const size_t m = size_t(std::max(columns, rows)) + 1;
    line_.assign(m, 0.0);
    lineLow_.assign(m, 0.0);
    lineHigh_.assign(m, 0.0);
}

void TWaveletLib::LoadInput(const int32_t *matrix) {
    for (size_t i = 0; i < input_.size(); ++i) input_[i] = double(matrix[i]);
}

void TWaveletLib::Transform() {
    int32_t r = Rows, c = Columns;
    std::copy(input_.begin(), input_.end(), block_.begin());
    std::fill(output_.begin(), output_.end(), 0.0);
    // Detail bands of level j sit after the final approximation and the bands of the levels
    // above: offsets counted from the end of the output.
    size_t end = output_.size();
    for (int32_t level = 1; level <= Levels && r >= 2 && c >= 2; ++level) {
        const int32_t hc = c / 2, hr = r / 2;
        // Rows pass into L and H (r × hc each).
        for (int32_t y = 0; y < r; ++y)
            Step(&block_[size_t(y) * size_t(c)], c, 1, &low_[size_t(y) * size_t(hc)],
                 &high_[size_t(y) * size_t(hc)]);
        const size_t band = size_t(hr) * size_t(hc);
        const size_t hh = end - band, hl = hh - band, lh = hl - band;
        end = lh;
        // Columns pass: L gives LL (the next block) and LH, H gives HL and HH.
        for (int32_t x = 0; x < hc; ++x) {
            Step(&low_[size_t(x)], r, hc, lineLow_.data(), lineHigh_.data());
            for (int32_t y = 0; y < hr; ++y) {
                block_[size_t(y) * size_t(hc) + size_t(x)] = lineLow_[size_t(y)];
                output_[lh + size_t(y) * size_t(hc) + size_t(x)] = lineHigh_[size_t(y)];
            }
            Step(&high_[size_t(x)], r, hc, lineLow_.data(), lineHigh_.data());
            for (int32_t y = 0; y < hr; ++y) {
                output_[hl + size_t(y) * size_t(hc) + size_t(x)] = lineLow_[size_t(y)];
                output_[hh + size_t(y) * size_t(hc) + size_t(x)] = lineHigh_[size_t(y)];
            }
        }
        r = hr;
        c = hc;
    }
    // The final approximation leads the output.
    std::copy(block_.begin(), block_.begin() + ptrdiff_t(size_t(r) * size_t(c)), output_.begin());
    hasOutput_ = true;
}

long double TWaveletLib::SumRect(const TWaveletRect &rc) const {
    if (!hasOutput_ || rc.y0 > rc.y1 || rc.x0 > rc.x1) return 0.0L;
    long double s = 0.0L;
    for (int32_t y = rc.y0; y <= rc.y1; ++y)
        for (int32_t x = rc.x0; x <= rc.x1; ++x) {
            const int64_t i = int64_t(y) * Columns + x;
            if (i >= 0 && size_t(i) < output_.size()) s += output_[size_t(i)];
        }
    return s;
}
