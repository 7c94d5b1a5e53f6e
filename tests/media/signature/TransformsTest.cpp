/*
 * Tests the signature transforms against definitions computed directly. It covers the 2-D
 * orthonormal DCT in its factored and matrix forms, the multi-level wavelet and its output layout,
 * and the 1-D DFT and DCT plans with their window and size checks. Each plan object is built for
 * one size, fed input through a transform call, and read from its output arrays or accessors
 * afterward. Random inputs come from seeded generators, so every run sees the same numbers.
 */
#include "media/signature/Dct2d.h"
#include "media/signature/Transforms1d.h"
#include "media/signature/Wavelet.h"

#include "core/ExceptionEx.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

std::vector<int32_t> RandomMatrix(int n, uint32_t seed, int lo = -3000, int hi = 30000) {
    // Seeded per call, so the same n and seed give the same matrix; values lie in [lo, hi].
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(lo, hi);
    std::vector<int32_t> m(size_t(n) * size_t(n));
    for (auto &v : m) v = d(rng);
    return m;
}

// Y = C X Cᵀ in long double, straight from the definition of the orthonormal DCT-II.
std::vector<long double> ReferenceDct(const std::vector<int32_t> &x, int n) {
    std::vector<long double> y(size_t(n) * size_t(n));
    const long double pi = 3.14159265358979323846264338L;
    // The orthonormal DCT-II basis: row 0 is 1/√n, and row k is √(2/n)·cos(k(2l+1)π/2n).
    auto c = [&](int k, int l) {
        return k == 0 ? 1.0L / std::sqrt((long double)n)
                      : std::sqrt(2.0L / n) * std::cos(k * (2 * l + 1) * pi / (2.0L * n));
    };
    for (int u = 0; u < n; ++u)
        for (int v = 0; v < n; ++v) {
            long double s = 0;
            for (int r = 0; r < n; ++r)
                for (int q = 0; q < n; ++q) s += c(u, r) * x[size_t(r * n + q)] * c(v, q);
            y[size_t(u * n + v)] = s;
        }
    return y;
}

} // namespace

TEST(Dct2d, ConstantInputHasOnlyTheConstantTerm) {
    for (int n : {8, 16, 20, 24, 32}) {
        TDct2d plan(n);
        std::vector<int32_t> x(size_t(n) * size_t(n), 1234);
        plan.Transform(x.data());
        // With orthonormal scaling, the constant term of a constant input x is n·x; for n = 8, 8 ×
        // 1234 = 9872.
        EXPECT_NEAR(plan.At(0, 0), n * 1234.0, n * 1234.0 * 1e-6) << n;
        for (int u = 0; u < n; ++u)
            for (int v = 0; v < n; ++v)
                if (u || v) {
                    // All other coefficients vanish up to float rounding.
                    EXPECT_NEAR(plan.At(u, v), 0.0, 0.05) << n << ' ' << u << ' ' << v;
                }
    }
}

TEST(Dct2d, FastAndMatrixFormsMatchTheDefinition) {
    for (int n : {8, 16, 24, 32}) {
        const auto x = RandomMatrix(n, uint32_t(n));
        const auto ref = ReferenceDct(x, n);
        TDct2d fast(n), matrix(n);
        fast.TransformFast(x.data());
        matrix.TransformMatrix(x.data());
        // The tolerance is taken relative to the constant term, since inputs reach 30000.
        const double scale = std::fabs(double(ref[0]));
        for (size_t i = 0; i < ref.size(); ++i) {
            EXPECT_NEAR(fast.Y[i], double(ref[i]), scale * 1e-6) << n << ' ' << i;
            EXPECT_NEAR(matrix.Y[i], double(ref[i]), scale * 1e-6) << n << ' ' << i;
        }
    }
    // Sizes without a factored form use the matrix product.
    EXPECT_FALSE(TDct2d::HasFastForm(20));
    const auto x = RandomMatrix(20, 20);
    const auto ref = ReferenceDct(x, 20);
    TDct2d plan(20);
    EXPECT_TRUE(plan.F.empty());
    plan.Transform(x.data());
    for (size_t i = 0; i < ref.size(); ++i) EXPECT_NEAR(plan.Y[i], double(ref[i]), 1.0);
}

TEST(Dct2d, MirroredColumnsNegateExactlyTheOddColumnCoefficients) {
    for (int n : {16, 24}) {
        const auto x = RandomMatrix(n, 7);
        std::vector<int32_t> m(x.size());
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c) m[size_t(r * n + c)] = x[size_t(r * n + n - 1 - c)];
        TDct2d a(n), b(n);
        a.TransformFast(x.data());
        b.TransformFast(m.data());
        for (int u = 0; u < n; ++u)
            for (int v = 0; v < n; ++v)
                EXPECT_EQ(b.At(u, v), (v % 2 ? -a.At(u, v) : a.At(u, v))) << u << ' ' << v;
    }
}

TEST(Dct2d, FactoredBasisHoldsExactZerosForTheQuarterTurnCosine) {
    TDct2d plan(24);
    // Row u = 8 (r = 4) at m = 1: (2m + 1) u = 24 = N, cos(π/2).
    EXPECT_EQ(plan.F[size_t(4 * 12 + 1)], 0.0f);
    int zeros = 0;
    for (float f : plan.F) zeros += f == 0.0f;
    EXPECT_GT(zeros, 0);
    // The sign table of N = 8 as signed indices into a.
    TDct2d p8(8);
    // Entry i stands for ±√(2/8)·cos(|i|π/16) with the sign of i; for N = 8, F rows have 4
    // entries.
    const int table[8][4] = {{4, 4, 4, 4}, {2, 6, -6, -2},  {4, -4, -4, 4}, {6, -2, 2, -6},
                             {1, 3, 5, 7}, {3, -7, -1, -5}, {5, -1, 7, 3},  {7, -5, 3, -1}};
    for (int r = 0; r < 8; ++r)
        for (int m = 0; m < 4; ++m) {
            const int i = table[r][m];
            const double a = std::sqrt(2.0 / 8) * std::cos(std::abs(i) * M_PI / 16);
            EXPECT_NEAR(p8.F[size_t(r * 4 + m)], i > 0 ? a : -a, 1e-6) << r << ' ' << m;
        }
}

TEST(Wavelet, ConstantInputGivesGainEightAndNoDetail) {
    // 24 × 24 input and 3 levels: 24 / 2³ = 3 leaves a 3 × 3 approximation of 9 coefficients.
    TWaveletLib w(24, 24, 3);
    EXPECT_FALSE(w.HasOutput());
    // Before any transform there is no output, and SumRect gives 0.
    EXPECT_EQ(w.SumRect({0, 0, 8, 0}), 0.0L);
    std::vector<int32_t> x(576, 100);
    w.LoadInput(x.data());
    w.Transform();
    const auto &o = w.Output();
    // The four taps sum to √2 and apply to rows and columns, so each level doubles a constant;
    // three levels give 100 × 8 = 800, with all detail terms 0.
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(o[size_t(i)], 800.0, 1e-9);
    for (int i = 9; i < 576; ++i) EXPECT_NEAR(o[size_t(i)], 0.0, 1e-9);
    // The nine approximation terms sum to 9 × 800 = 7200.
    EXPECT_NEAR(double(w.SumRect({0, 0, 8, 0})), 7200.0, 1e-9);
    EXPECT_EQ(w.SumRect({5, 0, 4, 0}), 0.0L);
}

TEST(Wavelet, MatchesTheDirectFormulaAndLayout) {
    // One level on the 24 × 24 input computed directly from the filter formula lands in
    // LH1 at 144, HL1 at 288 and HH1 at 432; repeating the transform gives the same output.
    const auto x = RandomMatrix(24, 3, 0, 5000);
    const double h0 = 0.48296291314453416, h1 = 0.8365163037378079, h2 = 0.2241438680420134,
                 h3 = -0.12940952255126037;
    auto step = [&](const std::vector<double> &v, std::vector<double> &lo,
                    std::vector<double> &hi) {
        const int n = int(v.size());
        lo.assign(size_t(n / 2), 0);
        hi.assign(size_t(n / 2), 0);
        for (int i = 0; i < n / 2; ++i) {
            // Indices wrap around the signal: at(−1) reads v[n−1] and at(n) reads v[0].
            auto at = [&](int k) { return v[size_t(((k % n) + n) % n)]; };
            lo[size_t(i)] =
                h3 * at(2 * i + 2) + h2 * at(2 * i + 1) + h1 * at(2 * i) + h0 * at(2 * i - 1);
            hi[size_t(i)] =
                -h0 * at(2 * i + 2) + h1 * at(2 * i + 1) - h2 * at(2 * i) + h3 * at(2 * i - 1);
        }
    };
    std::vector<std::vector<double>> L(24), H(24);
    // Rows are transformed first, giving low and high halves of 12 values each.
    for (int r = 0; r < 24; ++r) {
        std::vector<double> row(24);
        for (int c = 0; c < 24; ++c) row[size_t(c)] = x[size_t(r * 24 + c)];
        step(row, L[size_t(r)], H[size_t(r)]);
    }
    TWaveletLib w(24, 24, 3);
    w.LoadInput(x.data());
    w.Transform();
    const std::vector<double> first = w.Output();
    // Columns come next. The column-high part of the row-low half lands at 144, and the column-low
    // and column-high parts of the row-high half land at 288 and 432, each as a 12 × 12 block
    // stored row by row.
    for (int c = 0; c < 12; ++c) {
        std::vector<double> colL(24), colH(24), lo, hi;
        for (int r = 0; r < 24; ++r) {
            colL[size_t(r)] = L[size_t(r)][size_t(c)];
            colH[size_t(r)] = H[size_t(r)][size_t(c)];
        }
        step(colL, lo, hi);
        for (int r = 0; r < 12; ++r)
            EXPECT_NEAR(first[size_t(144 + r * 12 + c)], hi[size_t(r)], 1e-6);
        step(colH, lo, hi);
        for (int r = 0; r < 12; ++r) {
            EXPECT_NEAR(first[size_t(288 + r * 12 + c)], lo[size_t(r)], 1e-6);
            EXPECT_NEAR(first[size_t(432 + r * 12 + c)], hi[size_t(r)], 1e-6);
        }
    }
    // A second transform gives an identical result, so Transform does not depend on its previous
    // output.
    w.Transform();
    EXPECT_EQ(w.Output(), first);
}

TEST(Transforms1d, LogOfPowersOfTwo) {
    EXPECT_EQ(Log2OfPowerOfTwo(2048), 11);
    EXPECT_EQ(Log2OfPowerOfTwo(32), 5);
    EXPECT_EQ(Log2OfPowerOfTwo(1), 0);
    // Non-powers, zero and negatives all give −1.
    EXPECT_EQ(Log2OfPowerOfTwo(48), -1);
    EXPECT_EQ(Log2OfPowerOfTwo(0), -1);
    EXPECT_EQ(Log2OfPowerOfTwo(-8), -1);
}

TEST(Transforms1d, WindowImpulseAndConstantFrame) {
    TDft1d plan(2048);
    // The window is 0 at both ends, 1 at the two middle samples, and symmetric.
    EXPECT_EQ(plan.Window[0].Re, 0.0f);
    EXPECT_EQ(plan.Window[1023].Re, 1.0f);
    EXPECT_EQ(plan.Window[1024].Re, 1.0f);
    EXPECT_EQ(plan.Window[2047].Re, 0.0f);
    for (int k = 0; k < 2048; ++k)
        EXPECT_EQ(plan.Window[size_t(k)].Re, plan.Window[size_t(2047 - k)].Re);
    std::vector<int16_t> x(2048, 0);
    x[0] = 1;
    // With the window off, a unit impulse has power 1 at every frequency; with it on, Window[0] =
    // 0 would cancel the impulse.
    plan.FastDFT(x.data(), false);
    for (const auto &b : plan.Output) EXPECT_NEAR(b.Power, 1.0f, 1e-6f);
    std::fill(x.begin(), x.end(), int16_t(1000));
    // A windowed constant frame peaks at bin 0. Because the input is real, the power at k equals
    // the power at 2048 − k.
    plan.FastDFT(x.data(), true);
    size_t best = 0;
    for (size_t k = 0; k < 2048; ++k) {
        if (plan.Output[k].Power > plan.Output[best].Power) best = k;
        if (k >= 1) {
            EXPECT_EQ(plan.Output[k].Power, plan.Output[2048 - k].Power);
        }
    }
    EXPECT_EQ(best, 0u);
    // A size of 2 is refused with an ExceptionEx.
    EXPECT_THROW(TDft1d(2), ExceptionEx);
}

TEST(Transforms1d, FftAndMatrixDftMatchADirectDft) {
    std::mt19937 rng(5);
    for (int n : {64, 12}) {
        TDft1d plan(n);
        std::vector<int16_t> x{};
        x.resize(size_t(n));
        for (auto &v : x) v = int16_t(int(rng() % 20001) - 10000);
        // 64 uses the fast form and 12 the matrix form; both apply the window, as the reference
        // sum does.
        n == 64 ? plan.FastDFT(x.data(), true) : plan.MatrixDFT(x.data(), true);
        for (int k = 0; k < n; ++k) {
            double re = 0, im = 0;
            for (int j = 0; j < n; ++j) {
                const double v = x[size_t(j)] * double(plan.Window[size_t(j)].Re);
                re += v * std::cos(2 * M_PI * k * j / n);
                im -= v * std::sin(2 * M_PI * k * j / n);
            }
            // The tolerance grows with magnitude, since inputs reach ±10000.
            EXPECT_NEAR(plan.Output[size_t(k)].Re, re, 0.05 + std::fabs(re) * 1e-4)
                << n << ' ' << k;
            EXPECT_NEAR(plan.Output[size_t(k)].Im, im, 0.05 + std::fabs(im) * 1e-4)
                << n << ' ' << k;
        }
    }
}

TEST(Transforms1d, FastDctMatchesTheMatrixForm) {
    std::mt19937 rng(9);
    for (int n : {2, 4, 8, 32}) {
        TDct1d fast(n), matrix(n);
        std::vector<float> x{};
        x.resize(size_t(n));
        for (auto &v : x) v = float(int(rng() % 2001) - 1000) / 37.0f;
        fast.FastDCT(x.data());
        matrix.MatrixDCT(x.data());
        for (int k = 0; k < n; ++k)
            EXPECT_NEAR(fast.Output[size_t(k)], matrix.Output[size_t(k)], 1e-3) << n << ' ' << k;
    }
    TDct1d two(2);
    const float x2[2] = {3.0f, 1.0f};
    // The output is unnormalised: for {3, 1}, X0 = 4 and X1 = 3·cos(π/4) + 1·cos(3π/4) =
    // 2·cos(π/4).
    two.FastDCT(x2);
    EXPECT_FLOAT_EQ(two.Output[0], 4.0f);
    EXPECT_FLOAT_EQ(two.Output[1], 2.0f * float(std::cos(M_PI / 4)));
    TDct1d dct(32);
    std::vector<float> ones(32, 1.0f);
    dct.FastDCT(ones.data());
    // Thirty-two ones give 32 in bin 0 and nothing elsewhere.
    EXPECT_NEAR(dct.Output[0], 32.0f, 1e-4);
    for (int k = 1; k < 32; ++k) EXPECT_NEAR(dct.Output[size_t(k)], 0.0f, 1e-4) << k;
    TDct1d odd(12);
    EXPECT_FALSE(odd.IsPowerOfTwo());
    // FastDCT needs a power of two and throws for 12, while Transform still handles it.
    EXPECT_THROW(odd.FastDCT(ones.data()), ExceptionEx);
    odd.Transform(ones.data());
    EXPECT_NEAR(odd.Output[0], 12.0f, 1e-4);
}
