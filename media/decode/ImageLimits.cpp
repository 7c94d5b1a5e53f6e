// The picture size limits.
#include "media/decode/ImageLimits.h"

#include "settings/GlobalSettings.h"

#include <limits>

namespace {
int32_t MinSide() {
    const int32_t v = GlobalSettings.Misc.ImagePixelSizeMin.load();
    return v > 0 ? v : 8;
}
int64_t MaxPixels() {
    const int32_t v = GlobalSettings.Misc.ImageResolutionMax.load();
    return v > 0 ? v : 50000000;
}
} // namespace

bool IsImageTooSmall(int32_t w, int32_t h) {
    const int32_t min = MinSide();
    return w < 24 || h < 24 || w < min || h < min;
}

bool IsImageTooLarge(int32_t w, int32_t h) {
    return int64_t(w) * int64_t(h) > MaxPixels();
}

bool IsImageSizeRefused(int64_t w, int64_t h) {
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    if (w > kMax || h > kMax) return true;
    return IsImageTooSmall(int32_t(w), int32_t(h)) || IsImageTooLarge(int32_t(w), int32_t(h));
}
