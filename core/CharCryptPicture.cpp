// Pictures from a buffer, apart from the rest of CharCrypt so that only the programs that load
// pictures link (and load at start) the picture library.
#include "core/CharCrypt.h"

#include <QImage>

int CharCrypt::LoadIntoObject(const CharCryptBuffer &buffer, QImage &image, const char *format) {
    if (!buffer.data || buffer.length <= 0) return 1;
    return image.loadFromData(buffer.data, buffer.length, format) ? 0 : 1;
}

int CharCrypt::LoadPicture(const CharCryptBuffer &buffer, QImage &picture) {
    return LoadIntoObject(buffer, picture, nullptr);
}
