// Raw pixel rows (embedded EXIF thumbnails): a size, bit count or data length that does not fit
// is refused, and an accepted picture is exactly the size asked.
// Input: width (2 bytes), height (2 bytes), bit count (1 byte), swap (1 byte), then the pixels.
#include "media/decode/BitmapEx.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 6) return 0;
    const int width = int(data[0] | data[1] << 8) - 16;
    const int height = int(data[2] | data[3] << 8) - 16;
    const int bits = data[4];
    const bool swap = data[5] & 1;
    const std::vector<uint8_t> pixels(data + 6, data + size);
    TBitmapEx b;
    if (b.LoadFromRawPixels(width, height, bits, pixels.data(), pixels.size(), swap)) {
        if (b.ScanWidth != width || b.ScanHeight != height || b.BytesPerPixel * 8 != bits)
            __builtin_trap();
        TBitmapEx crop;
        crop.CropFrom(b, 0, 0, b.LastCol, b.LastRow);
        b.PremultiplyAlpha();
    } else if (b.Width() != 0) {
        __builtin_trap();
    }
    return 0;
}
