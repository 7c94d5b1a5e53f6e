// Two-dimensional DCT-II with orthonormal scaling of a square integer matrix, as a reusable plan:
// the basis and work buffers are built once, and each transform only reads them. The image
// signature uses N = 24, the video frame hash N = 16.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class TDct2d {
public:
    // Builds the basis C (and, for N = 8, 16, 24 and 32, the factored basis F) and every buffer.
    explicit TDct2d(int32_t n);
    virtual ~TDct2d() = default;

    // True for the sizes the factored even/odd form serves (8, 16, 24, 32).
    static bool HasFastForm(int32_t n) { return n == 8 || n == 16 || n == 24 || n == 32; }
    bool HasFastForm() const { return HasFastForm(N); }

    // Y := C × X × Cᵀ by two full matrix products; X is N × N, row-major, rows N apart.
    void TransformMatrix(const int32_t *x);
    // The same Y by the even/odd butterflies; only for the sizes of HasFastForm.
    void TransformFast(const int32_t *x);
    // The fast form where it applies, else the matrix form.
    void Transform(const int32_t *x) { HasFastForm() ? TransformFast(x) : TransformMatrix(x); }

    // Coefficient of frequency u along the input's rows index and v along its columns index.
    float At(int32_t u, int32_t v) const { return Y[size_t(u) * size_t(N) + size_t(v)]; }

    int32_t N = 0;
    int32_t Half = 0;
    std::vector<float> C;         // N × N basis, row-major
    std::vector<float> Temp;      // N × N, the first pass
    std::vector<float> F;         // N × Half factored basis (fast sizes only)
    std::vector<int32_t> WorkInt; // N: butterflies of the columns pass
    std::vector<float> WorkFloat; // N: butterflies of the rows pass
    std::vector<float> Y;         // N × N output, row-major
};
