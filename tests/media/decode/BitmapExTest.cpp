// The bitmap class: bottom-up pixel addressing, turns, crop, resampling with alpha,
// premultiplication, loaders from memory that refuse cut-short or oversize input, and saving.
#include "support/TestEnv.h"

#include "media/decode/BitmapEx.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A w x h picture whose pixel (x, y) has blue x, green y, red 7 (and alpha 200 + x).
void Fill(TBitmapEx &b, int w, int h, TPixelFormat format) {
    b.SetPixelFormat(format);
    b.SetSize(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t *p = b.Pixel(x, y);
            if (b.BytesPerPixel == 1) {
                p[0] = uint8_t(x * 16 + y);
                continue;
            }
            p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = 7;
            if (b.BytesPerPixel == 4) p[3] = uint8_t(200 + x);
        }
}

// The pixel (x, y) as its bytes.
std::vector<uint8_t> At(const TBitmapEx &b, int x, int y) {
    const uint8_t *p = b.Pixel(x, y);
    return std::vector<uint8_t>(p, p + b.BytesPerPixel);
}

// A BMP file of a w x h 24-bit picture.
QByteArray Bmp(int w, int h) {
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(QColor(10, 20, 30));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}

void Put32(QByteArray &data, int offset, uint32_t v) {
    for (int i = 0; i < 4; ++i) data[offset + i] = char(v >> (8 * i));
}

QByteArray Encoded(const char *format, int w, int h) {
    QImage image(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.setPixelColor(x, y, QColor(x * 3 % 256, y * 5 % 256, 90));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 90);
    return bytes;
}

const uint8_t *U8(const QByteArray &a) {
    return reinterpret_cast<const uint8_t *>(a.constData());
}

} // namespace

TEST(BitmapEx, BottomUpAddressingAndCache) {
    TBitmapEx b;
    Fill(b, 5, 3, pf24bit);
    EXPECT_EQ(b.RowStride, 16); // 15 bytes rounded up to 4
    EXPECT_EQ(b.LastCol, 4);
    EXPECT_EQ(b.HalfHeight, 1);
    // The top row lies last in memory.
    EXPECT_EQ(b.Pixel(0, 0), b.ScanBase + 2 * 16);
    EXPECT_EQ(b.ScanBase[0 * 16 + 3 * 3 + 1], 2); // pixel (3, 2): green = y
    // A bitmap of its own store sized 0 x 0 keeps no view of the freed store (only an attached
    // buffer's view outlives an empty store).
    b.SetSize(0, 3);
    EXPECT_EQ(b.ScanBase, nullptr);
    EXPECT_EQ(b.ScanWidth, 0);
    EXPECT_EQ(b.ScanHeight, 0);
}

TEST(BitmapEx, TurnsMoveEveryPixel) {
    for (TPixelFormat format : {pf8bit, pf24bit, pf32bit}) {
        TBitmapEx src;
        Fill(src, 3, 2, format);
        TBitmapEx cw, ccw, half, minus90, none;
        cw.RotateFrom(src, 90);
        ccw.RotateFrom(src, 270);
        minus90.RotateFrom(src, -90);
        half.RotateFrom(src, -180);
        none.RotateFrom(src, 45);
        ASSERT_EQ(cw.ScanWidth, 2);
        ASSERT_EQ(cw.ScanHeight, 3);
        EXPECT_EQ(none.ScanWidth, 0);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 2; ++x) {
                EXPECT_EQ(At(cw, x, y), At(src, y, 1 - x));
                EXPECT_EQ(At(ccw, x, y), At(src, 2 - y, x));
                EXPECT_EQ(At(minus90, x, y), At(ccw, x, y));
            }
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) EXPECT_EQ(At(half, x, y), At(src, 2 - x, 1 - y));
        // A turn onto itself works on a copy of the source.
        TBitmapEx self;
        Fill(self, 3, 2, format);
        self.Rotate90From(self);
        EXPECT_EQ(At(self, 0, 0), At(cw, 0, 0));
        EXPECT_EQ(At(self, 1, 2), At(cw, 1, 2));
    }
    // Formats without direct access are refused: the destination's bytes per pixel become 0.
    TBitmapEx odd, out;
    odd.SetPixelFormat(pf16bit);
    odd.SetSize(4, 4);
    Fill(out, 2, 2, pf24bit);
    out.Rotate90From(odd);
    EXPECT_EQ(out.BytesPerPixel, 0);
}

TEST(BitmapEx, CropAndItsBounds) {
    TBitmapEx src, crop;
    Fill(src, 6, 5, pf32bit);
    crop.CropFrom(src, 1, 2, 4, 3);
    ASSERT_EQ(crop.ScanWidth, 4);
    ASSERT_EQ(crop.ScanHeight, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(At(crop, x, y), At(src, x + 1, y + 2));
    TBitmapEx untouched;
    untouched.CropFrom(src, 0, 0, 6, 4); // right beyond the picture
    untouched.CropFrom(src, -1, 0, 2, 2);
    untouched.CropFrom(src, 3, 0, 2, 2); // left after right
    EXPECT_EQ(untouched.ScanWidth, 0);
}

TEST(BitmapEx, ResampleAlphaAndPremultiply) {
    TBitmapEx src;
    src.SetPixelFormat(pf32bit);
    src.SetSize(2, 2);
    // Left column opaque red 200, right column fully transparent.
    for (int y = 0; y < 2; ++y) {
        uint8_t *l = src.Pixel(0, y), *r = src.Pixel(1, y);
        l[0] = 0, l[1] = 0, l[2] = 200, l[3] = 255;
        r[0] = 255, r[1] = 255, r[2] = 255, r[3] = 0;
    }
    TBitmapEx dst;
    dst.SetPixelFormat(pf32bit);
    dst.SetSize(3, 3);
    dst.ResampleFrom(src);
    // The middle column: half alpha, colour not darkened by the transparent neighbour.
    EXPECT_EQ(At(dst, 1, 1), (std::vector<uint8_t>{0, 0, 200, 127}));
    EXPECT_EQ(At(dst, 0, 0), (std::vector<uint8_t>{0, 0, 200, 255}));
    EXPECT_EQ(At(dst, 2, 2), (std::vector<uint8_t>{0, 0, 0, 0}));

    TBitmapEx thin;
    thin.SetPixelFormat(pf32bit);
    thin.SetSize(1, 3);
    const std::vector<uint8_t> before = At(thin, 0, 1);
    thin.ResampleAlphaFrom(src);
    EXPECT_EQ(At(thin, 0, 1), before);

    TBitmapEx p;
    p.SetPixelFormat(pf32bit);
    p.SetSize(3, 1);
    uint8_t *q = p.Pixel(0, 0);
    const uint8_t pixels[12] = {200, 100, 50, 128, 9, 9, 9, 0, 1, 2, 3, 255};
    std::memcpy(q, pixels, 12);
    p.PremultiplyAlpha();
    EXPECT_EQ(At(p, 0, 0), (std::vector<uint8_t>{100, 50, 25, 128}));
    EXPECT_EQ(At(p, 1, 0), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(At(p, 2, 0), (std::vector<uint8_t>{1, 2, 3, 255}));
    EXPECT_EQ(p.AlphaFormat(), afPremultiplied);

    // 24 bits stretch; a picture scaled to twice its size repeats each pixel.
    TBitmapEx s24, big;
    Fill(s24, 2, 2, pf24bit);
    big.SetPixelFormat(pf24bit);
    big.SetSize(4, 4);
    big.ResampleFrom(s24);
    EXPECT_EQ(At(big, 3, 3), At(s24, 1, 1));
    EXPECT_EQ(At(big, 2, 1), At(s24, 1, 0));
}

TEST(BitmapEx, LoadersRefuseCutShortData) {
    const QByteArray jpeg = Encoded("JPG", 64, 48);
    const QByteArray png = Encoded("PNG", 64, 48);
    // Qt writes no GIF: a 2 x 1 one made by hand (two colours, LZW data).
    static const char gifBytes[] = "GIF89a\x02\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\xff"
                                   ",\x00\x00\x00\x00\x02\x00\x01\x00\x00\x02\x02\x44\x0a\x00;";
    const QByteArray gif(gifBytes, sizeof(gifBytes) - 1);
    TBitmapEx b;
    EXPECT_EQ(b.LoadFromBuffer(U8(jpeg), size_t(jpeg.size())), kBitmapJpeg);
    EXPECT_EQ(b.ScanWidth, 64);
    EXPECT_EQ(b.BytesPerPixel, 3);
    EXPECT_EQ(b.LoadFromBuffer(U8(png), size_t(png.size())), kBitmapPng);
    EXPECT_EQ(b.ScanHeight, 48);
    EXPECT_EQ(b.LoadFromBuffer(U8(gif), size_t(gif.size())), kBitmapGif);
    EXPECT_EQ(b.ScanWidth, 2);
    const QByteArray bmp = Bmp(7, 3);
    EXPECT_EQ(b.LoadFromBuffer(U8(bmp), size_t(bmp.size())), kBitmapBmp);
    EXPECT_EQ(At(b, 6, 2), (std::vector<uint8_t>{30, 20, 10}));

    for (const QByteArray &data : {jpeg, png}) {
        for (qsizetype cut : {qsizetype(0), data.size() / 2, data.size() - 3}) {
            TBitmapEx t;
            Fill(t, 4, 4, pf24bit);
            EXPECT_EQ(t.LoadFromBuffer(U8(data), size_t(cut)), 0) << cut;
            // A failed load leaves no view of the freed pixel store behind.
            if (t.Width() == 0) {
                EXPECT_EQ(t.ScanBase, nullptr) << cut;
                EXPECT_EQ(t.ScanWidth, 0) << cut;
                EXPECT_EQ(t.ScanHeight, 0) << cut;
                EXPECT_EQ(t.BytesPerPixel, 0) << cut;
            }
        }
    }
    // The JPEG reader itself fails on a stream that ends early (no grey fill) and empties.
    TBitmapEx t;
    Fill(t, 4, 4, pf24bit);
    EXPECT_EQ(LoadJpegFromBuffer(t, U8(jpeg), size_t(jpeg.size() / 2), false), 0);
    EXPECT_EQ(t.Width(), 0);
    EXPECT_EQ(t.ScanBase, nullptr);
    EXPECT_EQ(t.ScanWidth, 0);
    // Copying such a bitmap copies nothing (it is no attached buffer).
    TBitmapEx copy;
    Fill(copy, 3, 3, pf24bit);
    copy.Assign(t);
    EXPECT_EQ(copy.ScanWidth, 0);
    EXPECT_EQ(copy.ScanBase, nullptr);
    EXPECT_EQ(LoadPngFromBuffer(t, U8(png), 40, false), 0);
    // Unknown data leaves the bitmap alone.
    Fill(t, 4, 4, pf24bit);
    const QByteArray junk(100, 'x');
    EXPECT_EQ(t.LoadFromBuffer(U8(junk), size_t(junk.size())), 0);
    EXPECT_EQ(t.Width(), 4);
}

TEST(BitmapEx, JpegScalingAndSaving) {
    qbtest::TempDir dir;
    TBitmapEx b;
    Fill(b, 400, 300, pf24bit);
    const QString path = dir.file(QStringLiteral("a.jpg"));
    ASSERT_TRUE(SaveBitmapAsJpeg(b, path, 80));
    const QByteArray data = qbtest::ReadFile(path);
    for (int denom : {1, 2, 4, 8}) {
        TBitmapEx s;
        ASSERT_EQ(LoadJpegFromBuffer(s, U8(data), size_t(data.size()), false, denom), kBitmapJpeg);
        EXPECT_EQ(s.ScanWidth, (400 + denom - 1) / denom);
        EXPECT_EQ(s.ScanHeight, (300 + denom - 1) / denom);
    }
    TBitmapEx alpha;
    Fill(alpha, 5, 4, pf32bit);
    const QString png = dir.file(QStringLiteral("a.png"));
    ASSERT_TRUE(SaveBitmapAsPng(alpha, png, false));
    TBitmapEx back;
    ASSERT_TRUE(back.LoadPngWithAlpha(png));
    EXPECT_EQ(back.AlphaFormat(), afDefined);
    for (int x = 0; x < 5; ++x) EXPECT_EQ(At(back, x, 3), At(alpha, x, 3));
    EXPECT_FALSE(SaveBitmapAsJpeg(TBitmapEx(), dir.file(QStringLiteral("empty.jpg")), 80));
}

TEST(BitmapEx, AttachBmpBufferChecksTheHeaderAgainstTheData) {
    QByteArray bmp = Bmp(7, 3); // rows of 21 bytes padded to 24
    TBitmapEx b;
    ASSERT_EQ(b.AttachBmpBuffer(U8(bmp), size_t(bmp.size()), false), kBitmapBmp);
    EXPECT_EQ(b.ScanWidth, 7);
    EXPECT_EQ(b.RowStride, 24);
    EXPECT_EQ(b.ScanBase, U8(bmp) + 54);
    EXPECT_EQ(At(b, 0, 0), (std::vector<uint8_t>{30, 20, 10}));

    struct Case {
        const char *what;
        int offset;
        uint32_t value;
        bool tolerant;
        int32_t expected;
    } cases[] = {
        {"image size 0", 34, 0, false, 0},
        {"image size 0, tolerant", 34, 0, true, 0},
        {"larger image size, tolerant", 34, 80, true, kBitmapBmp},
        {"larger image size", 34, 80, false, 0},
        {"height beyond the data", 22, 300, true, 0},
        {"width beyond the data", 18, 0x7fffffff, true, 0},
        {"negative height", 22, uint32_t(-3), true, 0},
        {"pixels past the end", 10, 0x7ffffff0, true, 0},
        {"two planes", 26, 2, true, 0},
        {"compression 14", 30, 14, true, 0},
    };
    for (const Case &c : cases) {
        QByteArray copy = bmp;
        if (c.offset == 26)
            copy[26] = char(c.value), copy[27] = 0;
        else
            Put32(copy, c.offset, c.value);
        if (c.offset == 34 && c.value == 80) Put32(copy, 2, 200); // the file size bounds the field
        TBitmapEx t;
        EXPECT_EQ(t.AttachBmpBuffer(U8(copy), size_t(copy.size()), c.tolerant), c.expected)
            << c.what;
    }
    TBitmapEx t;
    EXPECT_EQ(t.AttachBmpBuffer(U8(bmp), 53, true), 0);
    EXPECT_EQ(t.AttachBmpBuffer(U8(bmp), size_t(bmp.size() - 1), true), 0);
}

TEST(BitmapEx, RawPixelsRefuseWhatTheDataCannotHold) {
    const std::vector<uint8_t> rgb{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    TBitmapEx b;
    ASSERT_TRUE(b.LoadFromRawPixels(2, 2, 24, rgb.data(), rgb.size(), true));
    EXPECT_EQ(At(b, 0, 0), (std::vector<uint8_t>{3, 2, 1}));
    EXPECT_EQ(At(b, 1, 1), (std::vector<uint8_t>{12, 11, 10}));
    ASSERT_TRUE(b.LoadFromRawPixels(3, 1, 32, rgb.data(), rgb.size(), false));
    EXPECT_EQ(At(b, 2, 0), (std::vector<uint8_t>{9, 10, 11, 12}));
    ASSERT_TRUE(b.LoadFromRawPixels(4, 3, 8, rgb.data(), rgb.size(), false));
    EXPECT_EQ(At(b, 3, 2), std::vector<uint8_t>{12});
    struct Case {
        int w, h, bits;
        size_t size;
    } refused[] = {{2, 0, 24, 12}, {0, 2, 24, 12},           {3, 2, 24, 12},
                   {2, 2, 16, 12}, {100000, 100000, 32, 12}, {2, 2, 24, 11}};
    for (const Case &c : refused) {
        TBitmapEx t;
        EXPECT_FALSE(t.LoadFromRawPixels(c.w, c.h, c.bits, rgb.data(), c.size, false));
        EXPECT_EQ(t.Width(), 0);
    }
}

TEST(BitmapEx, Checkerboard) {
    QImage image(10, 6, QImage::Format_RGB32);
    {
        QPainter painter(&image);
        DrawCheckerboard(painter, 10, 6, 0xffffff, 0x102030, 3);
    }
    EXPECT_EQ(image.pixel(0, 0), qRgb(0x10, 0x20, 0x30));
    EXPECT_EQ(image.pixel(3, 0), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(3, 3), qRgb(0x10, 0x20, 0x30));
    EXPECT_EQ(image.pixel(0, 3), qRgb(255, 255, 255));
}
