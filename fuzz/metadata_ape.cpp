// The APE tag reader on arbitrary bytes: the header search in the last window, the items and
// the binary cover items never read outside the window.
#include "media/metadata/MediaInfo.h"
#include "media/metadata/MetadataAudio.h"

#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The first bytes choose the signature, so the tag walk is reached on most inputs.
    static const char *const kSignatures[] = {"MAC ", "MPCK", "wvpk"};
    const size_t total = size + 4;
    std::unique_ptr<uint8_t[]> copy(new uint8_t[total]);
    std::memcpy(copy.get(), kSignatures[size ? data[0] % 3 : 0], 4);
    if (size) std::memcpy(copy.get() + 4, data, size);
    for (uint64_t window : {uint64_t(256), uint64_t(1) << 20}) {
        TMemoryWindows file(copy.get(), total, window, 128);
        TMediaInfo info;
        ReadApe(file, 0xFFFFFFFFu, info);
    }
    return 0;
}
