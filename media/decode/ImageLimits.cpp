// The picture size limits.
#include "media/decode/ImageLimits.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <cstring>

#include "settings/GlobalSettings.h"

#include <limits>

namespace {
// A setting of zero or below falls back to 8, which never decides anything because IsImageTooSmall
// also applies a fixed floor of 24; only a setting above 24 raises the bar.
int32_t MinSide() {
    const int32_t v = GlobalSettings.Misc.ImagePixelSizeMin.load();
    return v > 0 ? v : 8;
}
// A setting of zero or below falls back to 50,000,000 pixels; the result is widened to 64 bits for
// the comparison with a 64-bit product.
int64_t MaxPixels() {
    const int32_t v = GlobalSettings.Misc.ImageResolutionMax.load();
    return v > 0 ? v : 50000000;
}
} // namespace

bool IsImageTooSmall(int32_t w, int32_t h) {
    const int32_t min = MinSide();
    return w < 24 || h < 24 || w < min || h < min;
}

bool IsImageTooLarge(int32_t w, int32_t h) {
    // Both factors are widened first, so 50000 x 50000 = 2,500,000,000 is compared as it is and
    // does not wrap past INT32_MAX.
    return int64_t(w) * int64_t(h) > MaxPixels();
}

bool IsImageSizeRefused(int64_t w, int64_t h) {
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    // Sides beyond 32 bits are refused here, before the narrowing casts below could wrap them into
    // small or negative values.
    if (w > kMax || h > kMax) return true;
    return IsImageTooSmall(int32_t(w), int32_t(h)) || IsImageTooLarge(int32_t(w), int32_t(h));
}

namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// The largest picture decoded from memory (a 6000 x 5000 cover at 32 bits is 120 MB).
constexpr int kInMemoryAllocationLimitMb = 256;

uint32_t Be32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

} // namespace

bool PngChunksFitTheFile(uint64_t size, const std::function<bool(uint64_t, uint8_t *)> &read8) {
    uint8_t head[8];
    // Data too short for a signature, an unreadable head or another signature all answer true:
    // only PNG data is walked.
    if (size < 8 || !read8(0, head) || std::memcmp(head, kPngSignature, 8) != 0) return true;
    // Each chunk is at least 12 bytes, so the walk ends within size / 12 steps.
    uint64_t at = 8;
    while (at + 8 <= size) {
        if (!read8(at, head)) return true;
        const uint64_t length = Be32(head);
        // A length above 2^31 - 1 is invalid in itself.
        if (length > 0x7FFFFFFFu || length + 12 > size - at) return false;
        if (std::memcmp(head + 4, "IEND", 4) == 0) return true;
        // Each chunk is 4 length bytes, 4 type bytes, length data bytes and a 4-byte CRC.
        at += length + 12;
    }
    return true;
}

bool PngChunksFitTheData(const uint8_t *data, size_t size) {
    if (!data) return true;
    return PngChunksFitTheFile(size, [&](uint64_t offset, uint8_t *out) {
        // A read past the end fails, and the walk takes that as the end of the data, answering
        // true.
        if (offset + 8 > size) return false;
        std::memcpy(out, data + offset, 8);
        return true;
    });
}

bool DecodePictureInMemory(const uint8_t *data, size_t size, const char *format, QImage &image) {
    if (!data || size == 0 || size > size_t(INT32_MAX) || !PngChunksFitTheData(data, size))
        return false;
    // fromRawData does not copy, so data must stay valid until the reader below has finished.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data),
                                                     qsizetype(size));
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return false;
    QImageReader reader(&buffer, format);
    reader.setAutoTransform(false);
    reader.setAllocationLimit(kInMemoryAllocationLimitMb);
    QImage decoded;
    if (!reader.read(&decoded) || decoded.isNull()) return false;
    // The out-parameter is assigned only here, after a successful read, so every failure leaves it
    // untouched.
    image = std::move(decoded);
    return true;
}
