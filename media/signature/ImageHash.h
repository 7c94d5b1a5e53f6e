// The image signature: ten 64-bit perceptual sub-hashes (20 words) of one picture, all derived
// from a 24 × 24 grid of block brightness sums and a 64-bin histogram of block means that
// FillImageBlockGrid fills in one pass over the decoded pixels.
#pragma once

#include "media/signature/Dct2d.h"
#include "media/signature/PixelView.h"
#include "media/signature/Wavelet.h"

#include <array>
#include <cstdint>

constexpr int32_t kImageGridSize = 24;
constexpr int32_t kImageSignatureWords = 20;
// Sub-hash k is words 2k (bits 0..31) and 2k + 1 (bits 32..63).
using TImageSignature = std::array<uint32_t, kImageSignatureWords>;

inline uint64_t ImageSubHash(const uint32_t *words, int k) {
    return uint64_t(words[2 * k]) | (uint64_t(words[2 * k + 1]) << 32);
}

// Facts about the file's own image (for an embedded thumbnail, the main image's).
struct TImageFacts {
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t BitsPerPixel = 0;
    int32_t Angle = 0;
    int32_t CodecId = 0;
};

class TImageHash;

// One per worker thread: the picture being filled into its owner's grid.
struct TImageBlockGrid {
    TImageHash *Owner = nullptr;
    const uint8_t *Pixels = nullptr; // the first row handed over (normally the bottom row)
    int32_t Stride = 0;              // signed byte distance to the next handed row
    std::array<int32_t, 64> Histogram{};
    int32_t BitsPerPixel = 0;
    int32_t BytesPerPixel = 0;
    int32_t MarginPercent = 0;
    int32_t MarginMode = 0; // 0 each side from its own length, 1 the shorter, 2 the longer
    int32_t Width = 0;
    int32_t Height = 0;
    TImageFacts Image; // copied into the item by the caller; the hash does not read it
    int32_t StepX = 1;
    int32_t StepY = 1;
    // How the last fill cut the picture (for tools and tests).
    int32_t MarginX = 0;
    int32_t MarginY = 0;
    bool Large = false;
};

// True when bits per pixel is not 8, 24 or 32 (nothing changed: the picture cannot be hashed);
// otherwise sets the picture, clears the histogram and records the facts.
bool InitImageBlockGrid(TImageBlockGrid &grid, const uint8_t *pixels, int32_t stride,
                        int32_t bitsPerPixel, int32_t width, int32_t height, int32_t angle,
                        int32_t codecId, const TImageFacts *facts = nullptr);
// Fills the owner's grid and the histogram from the current picture, then turns the grid upright
// by angle (90, 180 or 270 degrees counter-clockwise; any other value leaves it).
void FillImageBlockGrid(TImageBlockGrid &grid, int32_t angle);

// In-place turns of a square n × n matrix (row-major).
void RotateMatrix90(int32_t *m, int32_t n);
void RotateMatrix180(int32_t *m, int32_t n);
void RotateMatrix270(int32_t *m, int32_t n);

class TImageHash : public TDct2d {
public:
    explicit TImageHash(int32_t n = kImageGridSize);

    // Words 2 to 19 of the signature from the current grid.
    void Compute(uint32_t *words);
    // Words 0 and 1 from a 64-bin histogram.
    static void HistogramHash(const int32_t *bins, uint32_t *words);

    int32_t *Grid() { return grid_.data(); }
    const int32_t *Grid() const { return grid_.data(); }
    TWaveletLib &Wavelet() { return wavelet_; }

private:
    TWaveletLib wavelet_;
    std::array<int32_t, kImageGridSize * kImageGridSize> grid_{};
};

// The whole road from a view (first handed row first): init, fill, compute, histogram. Returns
// false when the depth is not 8, 24 or 32 bits.
bool ComputeImageSignature(TImageHash &hash, TImageBlockGrid &grid, const TPixelView &view,
                           int32_t angle, uint32_t *words);
