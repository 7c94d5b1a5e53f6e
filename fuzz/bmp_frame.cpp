// Video frame hash on arbitrary BMP images in memory: the header reader must refuse what does
// not fit the buffer, and hashing (with flatness) must stay inside the pixels for any size,
// depth and row order. The first byte picks the rotation.
#include "media/signature/VideoHash.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    static TVideoHash hash;
    static const int32_t kRotations[4] = {0, 90, 180, 270};
    TVideoFrameHash r;
    hash.AddFrameBmp(data + 1, size - 1, kRotations[data[0] & 3], r, true, true);
    if (r.Status == 1 && !IsUsableVideoSubHash(r.SubHash)) __builtin_trap();
    return 0;
}
