// The JPEG segment walk on arbitrary bytes: no read outside the data, every walk ends.
#include "media/metadata/ExifData.h"

#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(copy.get(), data, size);
    for (uint8_t flags : {uint8_t(0), uint8_t(1)}) {
        TJpegInfo info;
        info.AnalyseData(size ? copy.get() : nullptr, size, QString(), flags);
    }
    return 0;
}
