// The picture size limits every image reader applies before it decodes: at least 24 pixels and
// ImagePixelSizeMin on each side, at most ImageResolutionMax pixels in all.
#pragma once

#include <cstdint>

// True when w or h is under 24 or under ImagePixelSizeMin (signed comparisons).
bool IsImageTooSmall(int32_t w, int32_t h);
// True when w × h, formed in 64 bits, is above ImageResolutionMax.
bool IsImageTooLarge(int32_t w, int32_t h);
// Either of the two (the sizes of a header read before decoding may exceed 32 bits).
bool IsImageSizeRefused(int64_t w, int64_t h);
