// Header sniffing on arbitrary bytes: must never read outside the buffer, with or without the
// trailer check, and its result must be a known format code.
#include "filetypes/ImageFormat.h"
#include "filetypes/QualityWeights.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // An exact-size heap copy, so that one byte too far is an error the sanitizer sees.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(copy.get(), data, size);
    for (bool trailer : {false, true}) {
        const uint32_t r = DetectImageFormat(size ? copy.get() : nullptr, size, trailer);
        if (r >> 24) std::abort();
        const uint16_t ff = uint16_t(r);
        const bool known =
            ff == 0 || (ff >= 0x1001 && ff <= 0x1014) || (ff >= 0x400B && ff <= 0x400D);
        if (!known || ((r >> 16) && ff != FfRaw)) std::abort();
        if (ff >= 0x1001 && ff <= 0x1014 && FFToAVCodecId(r) == 0) std::abort();
        (void)GetImageFormatWeight(r);
    }
    return 0;
}
