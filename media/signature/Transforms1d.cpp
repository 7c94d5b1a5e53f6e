/*
 * Builds the fixed tables of the one-dimensional transform plans and runs them on the plan's own
 * vectors, which each call overwrites. TDft1d either runs a radix-2 FFT over a bit-reversal table
 * and a half-length twiddle table, or multiplies by a full N × N complex matrix; both paths end in
 * Powers. TDct1d keeps the full cosine matrix for any size. For powers of two it also keeps a
 * stack of halving levels, through which FastDCT and TransformLevels fold the input.
 */
#include "media/signature/Transforms1d.h"

#include "core/ExceptionEx.h"
#include "core/Logs.h"
#include "core/NumText.h"

#include <cmath>

// Zero, negatives and values with more than one bit set are refused; the loop then finds the set
// bit, so 16 gives 4.
int32_t Log2OfPowerOfTwo(int32_t n) {
    if (n <= 0 || (n & (n - 1)) != 0) return -1;
    int32_t l = 0;
    while ((1 << l) != n) ++l;
    return l;
}

TDft1d::TDft1d(int32_t n) : N(n), Half(n >> 1), Log2(Log2OfPowerOfTwo(n)) {
    const size_t sn = size_t(n > 0 ? n : 0);
    std::vector<float> cosTable;
    if (IsPowerOfTwo()) {
        const TFastTrigo trigo(n);
        cosTable = trigo.Cos;
        Reverse.assign(sn, 0);
        // Reverse[i] is i with its Log2 low bits reversed; for N = 8, 1 (001) maps to 4 (100) and
        // 3 (011) maps to 6 (110).
        for (int32_t i = 0; i < n; ++i) {
            int32_t r = 0;
            for (int32_t b = 0; b < Log2; ++b)
                if (i & (1 << b)) r |= 1 << (Log2 - 1 - b);
            Reverse[size_t(i)] = r;
        }
        Twiddles.assign(size_t(Half), {});
        for (int32_t k = 0; k < Half; ++k)
            Twiddles[size_t(k)] = {trigo.Cos[size_t(k)], -trigo.Sin[size_t(k)], 0.0f};
    } else {
        Matrix.assign(sn * sn, {});
        for (int32_t r = 0; r < n; ++r)
            for (int32_t k = 0; k < n; ++k) {
                const double a = double(TwoPi) * double(int64_t(r) * k % n) / double(n);
                Matrix[size_t(r) * sn + size_t(k)] = {float(std::cos(a)), float(-std::sin(a)), 0};
            }
    }
    Output.assign(sn, {});
    MatrixInput.assign(sn, {});
    Window.assign(sn, {});
    // Window[k] is 0.5(1 − c) with c the cosine of 2πk/N, up to Half − 2; Half − 1 is set to 1 and
    // the rest is mirrored. For N = 6 the window reads 0, 0.25, 1, 1, 0.25, 0.
    for (int32_t k = 0; k <= Half - 2; ++k) {
        const float c =
            IsPowerOfTwo() ? cosTable[size_t(k)] : float(std::cos(double(TwoPi) * k / double(n)));
        Window[size_t(k)].Re = 0.5f * (1.0f - c);
    }
    if (Half >= 1) Window[size_t(Half - 1)].Re = 1.0f;
    for (int32_t k = 0; k < Half; ++k) Window[size_t(n - 1 - k)].Re = Window[size_t(k)].Re;
}

void TDft1d::ApplyWindow(std::vector<TSpectrumBin> &v) const {
    for (size_t k = 0; k < v.size() && k < Window.size(); ++k) v[k].Re *= Window[k].Re;
}

// Only bins 0..Half are computed; the others copy the power of bin N − k, since the spectrum of
// real input is conjugate-symmetric. N = 8 computes bins 0..4 and copies bins 3, 2, 1 into 5, 6,
// 7.
void TDft1d::Powers() {
    for (int32_t k = 0; k <= Half && k < N; ++k) {
        TSpectrumBin &b = Output[size_t(k)];
        b.Power = b.Re * b.Re + b.Im * b.Im;
    }
    for (int32_t k = Half + 1; k < N; ++k) Output[size_t(k)].Power = Output[size_t(N - k)].Power;
}

void TDft1d::FastDFT(const int16_t *x, bool window) {
    TSpectrumBin *out = Output.data();
    for (int32_t k = 0; k < N; ++k) out[k] = {float(x[k]), 0.0f, 0.0f};
    if (window)
        for (int32_t k = 0; k < N; ++k) out[k].Re *= Window[size_t(k)].Re;
    // Indices 0 and N − 1 are their own bit reversal, so they are skipped; swapping only when i <
    // j exchanges each pair once. Only real parts move because the imaginary parts are still zero.
    for (int32_t i = 1; i <= N - 2; ++i) {
        const int32_t j = Reverse[size_t(i)];
        if (i < j) std::swap(out[i].Re, out[j].Re);
    }
    const TSpectrumBin *tw = Twiddles.data();
    // Iterative butterflies: at length len, position j uses Twiddles[j · N / len], so N = 8, len =
    // 4, j = 1 reads Twiddles[2].
    for (int32_t len = 2; len <= N; len <<= 1) {
        const int32_t half = len / 2, stride = N / len;
        for (int32_t c = 0; c < N; c += len)
            for (int32_t j = 0; j < half; ++j) {
                TSpectrumBin &a = out[c + j];
                TSpectrumBin &b = out[c + j + half];
                const TSpectrumBin &w = tw[j * stride];
                const float tr = b.Re * w.Re - b.Im * w.Im;
                const float ti = b.Re * w.Im + w.Re * b.Im;
                b.Re = a.Re - tr;
                b.Im = a.Im - ti;
                a.Re += tr;
                a.Im += ti;
            }
    }
    Powers();
}

void TDft1d::MatrixDFT(const int16_t *x, bool window) {
    for (int32_t k = 0; k < N; ++k) MatrixInput[size_t(k)] = {float(x[k]), 0.0f, 0.0f};
    if (window) ApplyWindow(MatrixInput);
    for (auto &b : Output) b = {};
    const size_t sn = size_t(N);
    // Only the real input parts enter the sums, and only bins 0..Half are summed; the upper bins
    // are filled below as conjugates of their mirrors.
    for (int32_t j = 0; j <= Half && j < N; ++j) {
        float re = 0, im = 0;
        const TSpectrumBin *row = &Matrix[size_t(j) * sn];
        for (size_t k = 0; k < sn; ++k) {
            re += row[k].Re * MatrixInput[k].Re;
            im += row[k].Im * MatrixInput[k].Re;
        }
        Output[size_t(j)].Re = re;
        Output[size_t(j)].Im = im;
    }
    for (int32_t j = Half + 1; j < N; ++j)
        Output[size_t(j)] = {Output[size_t(N - j)].Re, -Output[size_t(N - j)].Im, 0.0f};
    Powers();
}

TDct1d::TDct1d(int32_t n) : N(n), Half(n / 2), Levels(Log2OfPowerOfTwo(n)) {
    const size_t sn = size_t(n > 0 ? n : 0);
    Full.assign(sn * sn, 0.0f);
    if (IsPowerOfTwo()) {
        const TFastTrigo trigo(4 * n);
        // Row k, column m reads entry k(2m + 1) mod 4N of the table built for 4N. The second half
        // of a row mirrors the first, negated on odd rows, because the reflected angle differs by
        // kπ.
        for (int32_t k = 0; k < n; ++k) {
            for (int32_t m = 0; m < n / 2; ++m)
                Full[size_t(k) * sn + size_t(m)] =
                    trigo.Cos[size_t((int64_t(k) * (2 * m + 1)) % (4 * n))];
            for (int32_t m = n / 2; m < n; ++m) {
                const float v = Full[size_t(k) * sn + size_t(n - 1 - m)];
                Full[size_t(k) * sn + size_t(m)] = (k % 2 == 0) ? v : -v;
            }
        }
        if (n == 1) Full[0] = 1.0f;
        // Level g covers length l = N >> g. Index sends the first l/2 rows to outputs i · 2^(g+1)
        // and the others to 2^g + (i − l/2) · 2^(g+1). For N = 8 the second-half rows go to 1, 3,
        // 5, 7 at level 0, to 2 and 6 at level 1, and to 4 at level 2.
        for (int32_t g = 0; g < Levels; ++g) {
            const int32_t l = n >> g;
            TLevel lv;
            lv.Rows = l;
            lv.Columns = l / 2;
            lv.Coefficients.assign(size_t(l) * size_t(l / 2), 0.0f);
            lv.Index.assign(size_t(l), 0);
            for (int32_t i = 0; i < l; ++i) {
                lv.Index[size_t(i)] =
                    i < l / 2 ? i << (g + 1) : (1 << g) + ((i - l / 2) << (g + 1));
                const float *src;
                if (g == 0) {
                    // A level keeps only the first l/2 columns of the even rows (first half) and
                    // odd rows (second half) above it, because its input is already folded to half
                    // length.
                    const int32_t k = i < l / 2 ? 2 * i : 2 * (i - l / 2) + 1;
                    src = &Full[size_t(k) * sn];
                } else {
                    const TLevel &up = Level[size_t(g - 1)];
                    const int32_t r = i < l / 2 ? 2 * i : 2 * (i - l / 2) + 1;
                    src = &up.Coefficients[size_t(r) * size_t(up.Columns)];
                }
                for (int32_t c = 0; c < l / 2; ++c)
                    lv.Coefficients[size_t(i) * size_t(l / 2) + size_t(c)] = src[c];
            }
            Level.push_back(std::move(lv));
            LevelInput.emplace_back(size_t(l), 0.0f);
            LevelWork.emplace_back(size_t(l), 0.0f);
        }
    } else {
        for (int32_t k = 0; k < n; ++k)
            for (int32_t m = 0; m < n; ++m)
                Full[size_t(k) * sn + size_t(m)] =
                    float(std::cos(3.14159265358979323846 * k * (2 * m + 1) / (2.0 * n)));
    }
    Output.assign(sn, 0.0f);
}

void TDct1d::MatrixDCT(const float *x) {
    const size_t sn = size_t(N);
    for (size_t k = 0; k < sn; ++k) {
        float s = 0.0f;
        const float *row = &Full[k * sn];
        for (size_t m = 0; m < sn; ++m) s += row[m] * x[m];
        Output[k] = s;
    }
}

void TDct1d::FastDCT(const float *x) {
    if (!IsPowerOfTwo())
        throw ExceptionEx(
            QStringLiteral("DCT1D"), __LINE__, QStringLiteral("FastDCT"),
            QStringLiteral("Dimension is not power of two!"), llError,
            QStringLiteral("Dimension is ") + QString::number(N) + QStringLiteral("!!!"), -1);
    if (N == 1) {
        Output[0] = x[0];
        return;
    }
    // Even outputs depend only on the sums and odd outputs only on the differences; for N = 4, v =
    // {x0+x3, x1+x2, x0−x3, x1−x2}.
    std::vector<float> &v = LevelInput[0];
    for (int32_t i = 0; i < Half; ++i) {
        v[size_t(i)] = x[i] + x[N - 1 - i];
        v[size_t(Half + i)] = x[i] - x[N - 1 - i];
    }
    TransformLevels(0);
}

void TDct1d::TransformLevels(int32_t first) {
    for (int32_t a = first; a < Levels - 1; ++a) {
        const int32_t l = N >> a, h = l / 2;
        const TLevel &lv = Level[size_t(a)];
        std::vector<float> &v = LevelInput[size_t(a)];
        std::vector<float> &work = LevelWork[size_t(a)];
        for (float &w : work) w = 0.0f;
        // The second-half rows times the difference half are final outputs and go straight to
        // Output; the sum half is folded below into the next level's input.
        for (int32_t i = h; i < l; ++i) {
            const float *row = &lv.Coefficients[size_t(i) * size_t(lv.Columns)];
            float s = 0.0f;
            for (int32_t m = 0; m < h; ++m) s += row[m] * v[size_t(h + m)];
            work[size_t(i)] = s;
            Output[size_t(lv.Index[size_t(i)])] = s;
        }
        std::vector<float> &next = LevelInput[size_t(a + 1)];
        for (int32_t j = 0; j < h / 2; ++j) {
            next[size_t(j)] = v[size_t(j)] + v[size_t(h - 1 - j)];
            next[size_t(h / 2 + j)] = v[size_t(j)] - v[size_t(h - 1 - j)];
        }
    }
    // The last level has length 2 and one column. Output 0 is its first coefficient times v[0],
    // and output N/2 is its second coefficient times v[1].
    const int32_t a = Levels - 1;
    const TLevel &lv = Level[size_t(a)];
    const std::vector<float> &v = LevelInput[size_t(a)];
    std::vector<float> &work = LevelWork[size_t(a)];
    work[0] = lv.Coefficients[0] * v[0];
    work[1] = lv.Coefficients[1] * v[1];
    Output[0] = work[0];
    Output[size_t(lv.Index[1])] = work[1];
}
