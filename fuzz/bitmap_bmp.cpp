// BMP data held in memory (decoded frames, embedded pictures): attaching pixel access and
// loading never reach outside the data, and every pixel the attached picture announces can be
// read by the measures.
// Input: the BMP bytes.
#include "media/decode/BitmapEx.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // A private copy of exactly size bytes, so that any read past the end is caught.
    const std::vector<uint8_t> copy(data, data + size);
    for (bool tolerant : {false, true}) {
        TBitmapEx b;
        if (b.AttachBmpBuffer(copy.data(), copy.size(), tolerant) == kBitmapBmp || b.ScanBase) {
            if (b.BytesPerPixel && b.ScanWidth > 0 && b.ScanHeight > 0) {
                b.DetectBorders(0, 8, 2, 0, 5, 40);
                int first = 0, last = 0;
                float percent = 0;
                b.MeasureFlatness(20, 1000, -1, 0, 0, 0, first, last, &percent);
                TBitmapEx turned;
                turned.RotateFrom(b, 90);
            }
        }
    }
    TBitmapEx loaded;
    if (LoadBmpFromBuffer(loaded, copy.data(), copy.size()) == kBitmapBmp &&
        (loaded.ScanWidth <= 0 || loaded.ScanHeight <= 0))
        __builtin_trap();
    TBitmapEx any;
    any.LoadFromBuffer(copy.data(), copy.size());
    return 0;
}
