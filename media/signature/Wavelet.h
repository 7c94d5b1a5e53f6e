// Decimated two-dimensional wavelet transform (Daubechies order 2, periodic extension) of an
// integer matrix, with rectangle sums over the coefficients; the image signature reads its
// level-3 and level-2 bands. Buffers are built once per owner and reused for every image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct TWaveletRect {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0; // inclusive column and row bounds in the output view
};

class TWaveletLib {
public:
    // columns × rows input, levels passes; every level must see even sizes (24 × 24 with 3).
    TWaveletLib(int32_t columns, int32_t rows, int32_t levels);

    // Copies rows × columns values (row-major, rows `columns` apart) as the next input.
    void LoadInput(const int32_t *matrix);
    // Replaces the output by the transform of the current input.
    void Transform();
    // Sum of output[y × columns + x] over the rectangle; 0 for an empty rectangle or before the
    // first transform.
    long double SumRect(const TWaveletRect &r) const;
    // The coefficients of the last transform (rows × columns), empty before the first.
    const std::vector<double> &Output() const { return output_; }
    bool HasOutput() const { return hasOutput_; }

    int32_t Columns = 0;
    int32_t Rows = 0;
    int32_t Levels = 0;

private:
    std::vector<double> input_;
    std::vector<double> output_;
    std::vector<double> block_; // the current level's approximation
    std::vector<double> low_, high_, line_, lineLow_, lineHigh_;
    bool hasOutput_ = false;
};
