// The video frame hash: one decoded frame becomes one 32-bit sub-hash (weighted brightness
// sums of 16 × 16 blocks of the content inside the black borders, a 16 × 16 DCT, and one bit
// per low-frequency coefficient against the mean of its 4 × 4 coefficient block).
#pragma once

#include "media/signature/Dct2d.h"
#include "media/signature/FrameTools.h"

#include <array>
#include <cstdint>

// The outcome for one frame.
struct TVideoFrameHash {
    uint32_t SubHash = 0;
    int32_t Status = 0; // 1 usable, 2 rejected
    int32_t Flat = -1;  // −1 not measured, 0 not flat, 1 flat
};

// A block of the content rectangle: real bounds and sampling steps.
struct TBlockRect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int32_t stepX = 1, stepY = 1;
};

// The DCT plan for 16 with its block-sum and bit matrices.
class TVideoDctContext : public TDct2d {
public:
    TVideoDctContext() : TDct2d(16) {}
    // Turns the block sums by the rotation (90, 180, 270), transforms them, and assembles the
    // sub-hash from the bit matrix.
    uint32_t ComputeSubHash(int32_t rotation);

    std::array<int32_t, 256> BlockSums{};
    std::array<uint8_t, 256> Bits{};
};

class TVideoHash {
public:
    TVideoHash() = default;

    // Records the item and duration of the frames that follow (not read by the hash).
    void SetItem(const void *item, int32_t durationMs) {
        item_ = item;
        durationMs_ = durationMs;
    }
    // One frame given as a view with the top row first.
    void AddFrame(const TPixelView &frame, int32_t rotation, TVideoFrameHash &result,
                  bool measureFlat, bool computeSubHash);
    // One frame given as a complete BMP image in memory; an unreadable image is rejected.
    void AddFrameBmp(const uint8_t *bmp, size_t size, int32_t rotation, TVideoFrameHash &result,
                     bool measureFlat, bool computeSubHash);

    // Sampling step of a content side: every max(1, size / 480)-th pixel.
    static int32_t SamplingStep(int32_t size) { return size / 480 > 1 ? size / 480 : 1; }
    static int32_t BlockSumGrey(const TPixelView &frame, const TBlockRect &b);
    static int32_t BlockSumRgb(const TPixelView &frame, const TBlockRect &b);

    TVideoDctContext &Context() { return dct_; }
    const TContentRect &LastContent() const { return content_; }
    int32_t BytesPerPixel() const { return bytesPerPixel_; }

private:
    TVideoDctContext dct_;
    const void *item_ = nullptr;
    int32_t durationMs_ = 0;
    int32_t bytesPerPixel_ = 0;
    TContentRect content_;
};

// The usability rule of a sub-hash: 4 to 28 bits set and not 0xFEFEFEFE.
bool IsUsableVideoSubHash(uint32_t subHash);
