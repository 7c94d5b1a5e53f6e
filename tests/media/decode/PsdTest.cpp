// Photoshop documents built in the test: size, depth, the EXIF hand-over and the embedded
// thumbnail; odd names and sizes padded; foreign thumbnail formats ignored; every truncation
// point handled without reading past the data.
#include "support/TestEnv.h"

#include "media/decode/BitmapEx.h"
#include "media/decode/Psd.h"
#include "media/decode/ShellThumbnail.h"
#include "media/metadata/ExifData.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Writes the high byte first, so 0x03ED becomes the bytes 0x03 0xED.
void Be16(QByteArray &a, uint16_t v) {
    a.append(char(v >> 8)).append(char(v));
}
// Shifts of 24, 16, 8 and 0 emit the four bytes most significant first.
void Be32(QByteArray &a, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) a.append(char(v >> s));
}

// Builds one image-resource block: "8BIM", the 16-bit id, the length-prefixed name, the 32-bit
// data size, then the data. The size field holds the unpadded length, so a reader must round up
// itself: 5 data bytes take 6.
QByteArray Resource(uint16_t id, const QByteArray &name, const QByteArray &data) {
    QByteArray r("8BIM");
    Be16(r, id);
    // Worked example: "abc" gives 1 + 3 = 4 bytes and no pad. "" gives 1 byte plus a pad. "thumb"
    // gives 6 bytes.
    r.append(char(name.size())).append(name);
    if (name.size() % 2 == 0) r.append('\0'); // the length byte and name padded to even
    Be32(r, uint32_t(data.size()));
    r.append(data);
    if (data.size() % 2) r.append('\0');
    return r;
}

// A little-endian TIFF block with one IFD: Make = "PsdCam".
QByteArray Tiff() {
    // The little-endian marker and 42, then the first IFD at offset 8.
    QByteArray t("II*\0\x08\0\0\0", 8);
    const char ifd[] = "\x01\0"                             // one entry
                       "\x0f\x01\x02\0\x07\0\0\0\x1a\0\0\0" // 0x010F ASCII, 7 bytes at 26
                       "\0\0\0\0";                          // no next IFD
    // 18 bytes: the 2-byte count, one 12-byte entry and the 4-byte next link. The string therefore
    // starts at 8 + 18 = 26, the offset written in the entry.
    t.append(ifd, 18);
    // Seven bytes including the terminating NUL, which matches the count of 7 in the entry.
    t.append("PsdCam\0", 7);
    return t;
}

// Encodes a solid-colour picture into JPEG bytes in memory. The tests compare the decoded
// thumbnail against its width and height.
QByteArray Jpeg(int w, int h) {
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(QColor(200, 30, 40));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

// The 28-byte header before the JPEG holds six 32-bit fields and two 16-bit ones. Width 160,
// height 120 and 480 are fixed whatever the JPEG's real size. The fifth field is the JPEG length
// plus that header, and the sixth is the JPEG length alone.
QByteArray ThumbResource(const QByteArray &jpeg, uint32_t format = 1) {
    QByteArray d;
    Be32(d, format);
    Be32(d, 160), Be32(d, 120), Be32(d, 480), Be32(d, uint32_t(jpeg.size() + 28));
    Be32(d, uint32_t(jpeg.size()));
    Be16(d, 24), Be16(d, 1);
    d.append(jpeg);
    return d;
}

// The fixed header takes 26 bytes. The colour-data length sits at offset 26 and the
// resource-section length at 30 + colourBytes. The version is in bytes 4 and 5.
QByteArray Psd(const QByteArray &resources, uint32_t colourBytes = 0) {
    QByteArray p("8BPS");
    Be16(p, 1);
    p.append(QByteArray(6, '\0'));
    Be16(p, 3);
    // Height is written before width, so a reader that swapped them would report 400 x 300.
    Be32(p, 300), Be32(p, 400); // height, width
    Be16(p, 16), Be16(p, 3);
    Be32(p, colourBytes);
    p.append(QByteArray(int(colourBytes), 'c'));
    Be32(p, uint32_t(resources.size()));
    p.append(resources);
    // Keeps the resource section from being the end of the data.
    p.append(QByteArray(64, 'p')); // the start of the layer section
    return p;
}

// A view without a copy, valid only while the array lives unchanged.
const uint8_t *U8(const QByteArray &a) {
    return reinterpret_cast<const uint8_t *>(a.constData());
}

} // namespace

TEST(Psd, SizeExifAndThumbnail) {
    const QByteArray jpeg = Jpeg(160, 120);
    // With 768 colour bytes the resources start at 30 + 768 + 4 = 802. The first block is 20 bytes
    // including its pad byte.
    const QByteArray doc =
        Psd(Resource(0x03ED, "abc", QByteArray(5, 'x')) + // odd name and size
                Resource(0x0422, "", Tiff()) + Resource(0x040C, "thumb", ThumbResource(jpeg)),
            768);
    TExifData exif;
    TPsd psd(&exif);
    ASSERT_EQ(psd.AnalyseData(U8(doc), uint64_t(doc.size()), QStringLiteral("a.psd")), 0);
    EXPECT_EQ(psd.Width, 400u);
    EXPECT_EQ(psd.Height, 300u);
    EXPECT_EQ(psd.Depth, 16);
    // Three blocks counted means the walk stepped over the odd block's pad byte to reach the other
    // two.
    EXPECT_EQ(psd.ResourceBlocks, 3);
    // The TIFF in block 0x0422 was handed to the TExifData given to the constructor.
    EXPECT_EQ(exif.Make, QByteArray("PsdCam"));
    ASSERT_NE(psd.Thumbnail, nullptr);
    // Only the JPEG length, without the 28-byte header.
    EXPECT_EQ(psd.ThumbnailSize, uint32_t(jpeg.size()));
    TBitmapEx thumb;
    ASSERT_EQ(psd.LoadThumbnail(thumb), 0);
    EXPECT_EQ(thumb.ScanWidth, 160);
    EXPECT_EQ(thumb.ScanHeight, 120);

    // The same through a file.
    qbtest::TempDir dir;
    qbtest::WriteFile(dir.file(QStringLiteral("a.psd")), doc);
    TExifData exif2;
    TPsd file(&exif2);
    // Open must come before Parse. The file route gives the same size and EXIF as the in-memory
    // route.
    ASSERT_EQ(file.Open(dir.file(QStringLiteral("a.psd"))), 0);
    ASSERT_EQ(file.Parse(), 0);
    EXPECT_EQ(file.ThumbnailSize, uint32_t(jpeg.size()));
    EXPECT_EQ(exif2.Make, QByteArray("PsdCam"));
}

TEST(Psd, ResourcesThatDoNotCount) {
    const QByteArray jpeg = Jpeg(32, 32);
    struct Case {
        const char *what;
        QByteArray resources;
        int parse;
        bool thumbnail;
    } cases[] = {
        {"no resources", QByteArray(), 0, false},
        {"raw thumbnail format", Resource(0x040C, "", ThumbResource(jpeg, 0)), 0, false},
        {"JPEG cut short", Resource(0x040C, "", ThumbResource(jpeg.left(jpeg.size() - 2))), 0,
         false},
        {"EXIF then thumbnail",
         Resource(0x0422, "e", Tiff()) + Resource(0x040C, "", ThumbResource(jpeg)), 0, true},
    };
    // No colour data here. A missing or rejected thumbnail still parses with 0, and LoadThumbnail
    // then answers 1.
    for (const Case &c : cases) {
        const QByteArray doc = Psd(c.resources);
        TExifData exif;
        TPsd psd(&exif);
        EXPECT_EQ(psd.AnalyseData(U8(doc), uint64_t(doc.size()), QString()), c.parse) << c.what;
        EXPECT_EQ(psd.Thumbnail != nullptr, c.thumbnail) << c.what;
        TBitmapEx b;
        EXPECT_EQ(psd.LoadThumbnail(b), c.thumbnail ? 0 : 1) << c.what;
    }
    // Nothing opened: Parse returns 1. The same object, built without a TExifData, then reads the
    // version-2 document.
    TPsd none;
    EXPECT_EQ(none.Parse(), 1);
    QByteArray wrong = Psd(QByteArray());
    // Byte 5 is the low byte of the version field.
    wrong[5] = 2; // version 2 (large documents) is not read
    EXPECT_EQ(none.AnalyseData(U8(wrong), uint64_t(wrong.size()), QString()), 2);
}

TEST(Psd, EveryTruncationPointIsSafe) {
    const QByteArray jpeg = Jpeg(16, 16);
    const QByteArray doc =
        Psd(Resource(0x0422, "x", Tiff()) + Resource(0x040C, "", ThumbResource(jpeg)), 4);
    // Every length from 0 up to the whole document, the empty one included.
    for (qsizetype cut = 0; cut <= doc.size(); ++cut) {
        // A private copy of exactly cut bytes: reading past it is caught by the sanitizers.
        std::vector<uint8_t> part(U8(doc), U8(doc) + cut);
        TExifData exif;
        TPsd psd(&exif);
        const int r = psd.AnalyseData(part.data(), part.size(), QString());
        EXPECT_TRUE(r == 0 || r == 1 || r == 2) << cut;
        if (psd.Thumbnail) {
            // A reported thumbnail must end inside the bytes actually given.
            EXPECT_LE(psd.Thumbnail + psd.ThumbnailSize, part.data() + part.size());
        }
    }
    // A block whose size claims more than the section holds ends the walk.
    QByteArray liar = Resource(0x040C, "", ThumbResource(jpeg));
    // With an empty name, bytes 6 and 7 are the length byte and its pad, so byte 8 is the top byte
    // of the size. The claimed size becomes at least 0x7F000000.
    liar[8] = char(0x7f);
    TPsd psd;
    const QByteArray bad = Psd(liar);
    // An impossible size still parses with 0; only the thumbnail is lost.
    EXPECT_EQ(psd.AnalyseData(U8(bad), uint64_t(bad.size()), QString()), 0);
    EXPECT_EQ(psd.Thumbnail, nullptr);
}

TEST(ShellThumbnail, FreedesktopCacheLookUp) {
    qbtest::TempDir dir;
    const QString file = dir.file(QStringLiteral("a picture #1.raw"));
    qbtest::WriteFile(file, QByteArray("not a picture"));
    TBitmapEx b;
    QImage png;
    // With a QImage asked for, a non-picture gives 1. Without one, an empty cache gives -1.
    EXPECT_EQ(GetThumbnail(file, &b, &png, 256, 256), 1);
    EXPECT_EQ(GetThumbnail(file, &b, nullptr, 256, 256), -1); // nothing cached yet
    // The space and '#' are percent-encoded: "a picture #1.raw" becomes "a%20picture%20%231.raw".
    EXPECT_TRUE(ThumbnailUri(file).endsWith(QStringLiteral("/a%20picture%20%231.raw")));

    struct stat st;
    ASSERT_EQ(stat(file.toLocal8Bit().constData(), &st), 0);
    QImage thumb(256, 192, QImage::Format_RGB32);
    thumb.fill(Qt::green);
    thumb.setText(QStringLiteral("Thumb::URI"), ThumbnailUri(file));
    // An MTime one second newer than the file's own makes the cached PNG stale.
    thumb.setText(QStringLiteral("Thumb::MTime"), QString::number(st.st_mtime + 1));
    const QString cached = ThumbnailCachePath(file, QStringLiteral("large"));
    // The cache path follows XDG_CACHE_HOME.
    ASSERT_TRUE(cached.startsWith(qEnvironmentVariable("XDG_CACHE_HOME")));
    qbtest::WriteFile(cached, QByteArray());
    ASSERT_TRUE(thumb.save(cached, "PNG"));
    EXPECT_EQ(GetThumbnail(file, &b, nullptr, 256, 256), -1); // made for an older file
    thumb.setText(QStringLiteral("Thumb::MTime"), QString::number(st.st_mtime));
    ASSERT_TRUE(thumb.save(cached, "PNG"));
    // An exact MTime and a matching URI accept the cached 256 x 192 picture.
    ASSERT_EQ(GetThumbnail(file, &b, nullptr, 256, 256), 0);
    EXPECT_EQ(b.ScanWidth, 256);
    EXPECT_EQ(b.ScanHeight, 192);
    ASSERT_EQ(GetThumbnail(file, nullptr, &png, 128, 128), 0);
    // The 256 x 192 picture is fitted into 128 x 128 with its proportions kept: 128 x 96.
    EXPECT_EQ(png.size(), QSize(128, 96));
    // A missing source file gives 2.
    EXPECT_EQ(GetThumbnail(dir.file(QStringLiteral("missing")), &b, nullptr, 256, 256), 2);
}
