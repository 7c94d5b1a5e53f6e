// Pictures decoded from data a file carries (covers, thumbnails, whole small files read in): a
// PNG chunk that declares more bytes than the data holds is refused before libpng allocates it,
// for buffers and for files alike, and a refused picture costs no memory.
#include "support/TestEnv.h"

#include "media/decode/BitmapEx.h"
#include "media/decode/ImageLimits.h"
#include "media/metadata/MetadataAudio.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace {

QByteArray PicPng(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The PNG with a tEXt chunk after IHDR that declares length bytes and holds a few.
QByteArray WithTextChunk(const QByteArray &png, uint32_t length) {
    QByteArray chunk;
    for (int shift = 24; shift >= 0; shift -= 8) chunk.append(char(length >> shift));
    chunk += QByteArray("tEXtComment\0xxxx", 16);
    chunk += QByteArray(4, '\0'); // a CRC
    return png.left(33) + chunk + png.mid(33);
}

const uint8_t *PicBytes(const QByteArray &b) {
    return reinterpret_cast<const uint8_t *>(b.constData());
}

} // namespace

TEST(EmbeddedPictureLimits, PngChunksAreCheckedAgainstTheData) {
    const QByteArray good = PicPng(40, 30);
    const struct {
        const char *name;
        QByteArray data;
        bool fits;
    } cases[] = {
        {"whole", good, true},
        {"not a PNG", QByteArray("GIF89a") + QByteArray(100, 'x'), true},
        {"trailing bytes after IEND", good + QByteArray(50, 'z'), true},
        {"chunk of 1.39 GB", WithTextChunk(good, 0x53000000u), false},
        {"length above 2^31", WithTextChunk(good, 0x80000010u), false},
        {"honest text chunk", WithTextChunk(good, 12u), true},
        {"cut inside its data", good.left(good.size() - 20), false},
        {"signature only", good.left(8), true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PngChunksFitTheData(PicBytes(c.data), size_t(c.data.size())), c.fits) << c.name;
}

// A 700-byte cover declaring a 1.39 GB chunk: every in-memory route refuses it and the process
// grows by nothing like the declared size (libpng allocated it before).
TEST(EmbeddedPictureLimits, ACoverDeclaringAHugeChunkCostsNoMemory) {
    const QByteArray bomb = WithTextChunk(PicPng(40, 30), 0x53000000u);
    const int rc = qbtest::RunInChild([&] {
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        QImage cover;
        if (LoadCoverFromBuffer(PicBytes(bomb), uint64_t(bomb.size()), cover)) return 10;
        TBitmapEx bitmap;
        if (LoadPngFromBuffer(bitmap, PicBytes(bomb), size_t(bomb.size()), false) != 0) return 11;
        if (bitmap.LoadFromBuffer(PicBytes(bomb), size_t(bomb.size())) != 0) return 12;
        QImage any;
        if (DecodePictureInMemory(PicBytes(bomb), size_t(bomb.size()), nullptr, any)) return 13;
        getrusage(RUSAGE_SELF, &after);
        return after.ru_maxrss - before.ru_maxrss > 200 * 1024 ? 20 : 0;
    });
    EXPECT_EQ(rc, 0);
    // The same picture with an honest chunk still decodes.
    const QByteArray honest = WithTextChunk(PicPng(40, 30), 12u);
    QImage cover;
    ASSERT_TRUE(LoadCoverFromBuffer(PicBytes(honest), uint64_t(honest.size()), cover));
    EXPECT_EQ(cover.size(), QSize(40, 30));
}
