// The ID3 reader on arbitrary bytes seen through windows of several lengths: frames, texts,
// genres, pictures and the ID3v1 tail never read outside the window.
#include "media/metadata/MediaInfo.h"
#include "media/metadata/MetadataAudio.h"

#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(copy.get(), data, size);
    for (uint64_t window : {uint64_t(256), uint64_t(1) << 20}) {
        TMemoryWindows file(copy.get(), size, window, 128);
        TMediaInfo info;
        ReadId3(file, 0xFFFFFFFFu, info);
        TMediaInfo none;
        ReadId3(file, 0x000FC000u, none);
    }
    (void)ConvertGenre(QString::fromLatin1(reinterpret_cast<const char *>(data),
                                           qsizetype(size < 16 ? size : 16)));
    return 0;
}
