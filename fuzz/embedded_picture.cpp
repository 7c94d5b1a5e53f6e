// Pictures decoded from memory (covers, thumbnails): the PNG chunk walk and the bounded reader
// over arbitrary bytes. The walk never reads outside the data; a picture it accepts is decoded
// under the allocation limit, and a chunk that declares more than the data holds never reaches
// libpng. Input: the picture's bytes (a PNG signature is put in front of every other input so
// that the walk is exercised).
#include "media/decode/ImageLimits.h"

#include <QByteArray>
#include <QImage>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1 << 20) return 0;
    PngChunksFitTheData(data, size);
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    png.append(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto *bytes = reinterpret_cast<const uint8_t *>(png.constData());
    if (PngChunksFitTheData(bytes, size_t(png.size()))) {
        QImage image;
        DecodePictureInMemory(bytes, size_t(png.size()), "PNG", image);
    }
    QImage any;
    DecodePictureInMemory(data, size, nullptr, any);
    return 0;
}
