// The FLAC, Ogg and Vorbis comment readers and the picture block on arbitrary bytes.
#include "media/metadata/MediaInfo.h"
#include "media/metadata/MetadataAudio.h"

#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // A private heap copy of exactly size bytes (one byte when empty, so the pointer is never
    // null), so that any read past the data falls outside the allocation.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(copy.get(), data, size);
    // The same bytes are read through a 512-byte window and through a 1 MiB one.
    for (uint64_t window : {uint64_t(512), uint64_t(1) << 20}) {
        TMemoryWindows file(copy.get(), size, window, 256);
        TMediaInfo flac, ogg;
        ReadFlac(file, 0xFFFFFFFFu, flac);
        ReadOgg(file, 0xFFFFFFFFu, ogg);
    }
    TMediaInfo info;
    // The comment and picture block readers take the bare bytes directly, without windows.
    ReadVorbisComment(copy.get(), size, 0xFFFFFFFFu, info);
    int kept = 255;
    ReadPictureBlock(copy.get(), size, info, kept);
    return 0;
}
