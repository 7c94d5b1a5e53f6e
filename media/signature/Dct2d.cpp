/*
 * Builds the N×N orthonormal DCT-II matrix C and computes Y = C·X·Cᵀ of an integer block, in one
 * of two ways. TransformMatrix uses two plain matrix products. When HasFastForm holds,
 * TransformFast uses a table F of N × N/2 entries, working on the sums and differences of mirrored
 * samples. Both write the first pass to Temp and the result to Y, overwriting them on each call.
 * All buffers are sized here, so no call allocates.
 */
#include "media/signature/Dct2d.h"

#include <cmath>

namespace {
constexpr double kPi = 3.14159265358979323846;
}

TDct2d::TDct2d(int32_t n) : N(n), Half(n / 2) {
    const size_t nn = size_t(n) * size_t(n);
    C.assign(nn, 0.0f);
    Temp.assign(nn, 0.0f);
    Y.assign(nn, 0.0f);
    WorkInt.assign(size_t(n), 0);
    WorkFloat.assign(size_t(n), 0.0f);
    // Row 0 is scaled by 1/√N and the other rows by √(2/N), which makes the rows of C orthonormal.
    const long double s0 = 1.0L / std::sqrt((long double)n);
    const long double s1 = std::sqrt(2.0L / n);
    for (int32_t k = 0; k < n; ++k)
        for (int32_t l = 0; l < n; ++l)
            C[size_t(k) * size_t(n) + size_t(l)] =
                k == 0 ? float(s0)
                       : float(s1 * std::cos((long double)k * (2 * l + 1) * kPi / (2.0L * n)));
    // F is built only for the fast form, and TransformFast reads it.
    if (!HasFastForm()) return;
    // a[e] = √(2/N) cos(eπ/2N); a[N] stands for cos(π/2) and is exactly 0.
    std::vector<double> a(size_t(n) + 1, 0.0);
    for (int32_t e = 0; e < n; ++e)
        a[size_t(e)] = double(s1) * std::cos(double(e) * kPi / (2.0 * n));
    a[size_t(n)] = 0.0;
    F.assign(size_t(n) * size_t(Half), 0.0f);
    for (int32_t r = 0; r < n; ++r) {
        // The first Half rows of F hold the even frequencies and the next Half rows the odd ones.
        // For example, with N = 8, rows 0 to 3 are u = 0, 2, 4, 6 and rows 4 to 7 are u = 1, 3, 5,
        // 7.
        const int32_t u = r < Half ? 2 * r : 2 * (r - Half) + 1;
        for (int32_t m = 0; m < Half; ++m) {
            double v;
            if (u == 0) {
                // a[Half] is √(2/N)·cos(π/4), which is 1/√N, the same scale as row 0 of C.
                v = a[size_t(Half)];
            } else {
                // Reduces the angle (2m+1)uπ/2N modulo a full period and folds it onto a[0..N]
                // through the symmetries of cosine. For example, with N = 8, m = 3 and u = 7, 49
                // mod 32 is 17, which reads −a[1], that is −cos(π/16) scaled.
                const int32_t q = ((2 * m + 1) * u) % (4 * n);
                if (q <= n)
                    v = a[size_t(q)];
                else if (q <= 2 * n)
                    v = -a[size_t(2 * n - q)];
                else if (q < 3 * n)
                    v = -a[size_t(q - 2 * n)];
                else
                    v = a[size_t(4 * n - q)];
            }
            F[size_t(r) * size_t(Half) + size_t(m)] = float(v);
        }
    }
}

// Temp = C·X and then Y = Temp·Cᵀ, where row j of C serves as column j of Cᵀ. x is read row-major.
void TDct2d::TransformMatrix(const int32_t *x) {
    const size_t n = size_t(N);
    for (size_t i = 0; i < n; ++i) {
        const float *ci = &C[i * n];
        for (size_t j = 0; j < n; ++j) {
            double s = 0.0;
            for (size_t k = 0; k < n; ++k) s += double(ci[k]) * double(x[k * n + j]);
            Temp[i * n + j] = float(s);
        }
    }
    for (size_t i = 0; i < n; ++i) {
        const float *ti = &Temp[i * n];
        for (size_t j = 0; j < n; ++j) {
            const float *cj = &C[j * n];
            double s = 0.0;
            for (size_t k = 0; k < n; ++k) s += double(ti[k]) * double(cj[k]);
            Y[i * n + j] = float(s);
        }
    }
}

void TDct2d::TransformFast(const int32_t *x) {
    const size_t n = size_t(N), h = size_t(Half);
    int32_t *s = WorkInt.data();
    int32_t *d = s + h;
    // Columns pass: integer butterflies, then even rows from the sums, odd rows from the
    // differences.
    for (size_t c = 0; c < n; ++c) {
        for (size_t m = 0; m < h; ++m) {
            const int32_t top = x[m * n + c], bottom = x[(n - 1 - m) * n + c];
            // Even-frequency rows of C are symmetric about the middle and odd ones antisymmetric.
            // So even outputs need only the sums of mirrored samples and odd outputs only their
            // differences, which halves the products.
            s[m] = bottom + top;
            d[m] = top - bottom;
        }
        for (size_t r = 0; r < h; ++r) {
            const float *fe = &F[r * h];
            const float *fo = &F[(h + r) * h];
            double se = 0.0, so = 0.0;
            for (size_t m = 0; m < h; ++m) {
                se += double(s[m]) * double(fe[m]);
                so += double(d[m]) * double(fo[m]);
            }
            // Even row 2r comes from F row r and odd row 2r + 1 from F row Half + r, interleaving
            // back into natural order.
            Temp[(2 * r) * n + c] = float(se);
            Temp[(2 * r + 1) * n + c] = float(so);
        }
    }
    // Rows pass on the float result.
    float *fs = WorkFloat.data();
    float *fd = fs + h;
    // The same split is applied to each row of Temp, which gives C·X·Cᵀ as TransformMatrix does,
    // up to rounding.
    for (size_t i = 0; i < n; ++i) {
        const float *t = &Temp[i * n];
        for (size_t m = 0; m < h; ++m) {
            fs[m] = t[m] + t[n - 1 - m];
            fd[m] = t[m] - t[n - 1 - m];
        }
        float *y = &Y[i * n];
        for (size_t r = 0; r < h; ++r) {
            const float *fe = &F[r * h];
            const float *fo = &F[(h + r) * h];
            double se = 0.0, so = 0.0;
            for (size_t m = 0; m < h; ++m) {
                se += double(fe[m]) * double(fs[m]);
                so += double(fo[m]) * double(fd[m]);
            }
            y[2 * r] = float(se);
            y[2 * r + 1] = float(so);
        }
    }
}
