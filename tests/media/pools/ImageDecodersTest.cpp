// The signature's image decoders over pictures made once per suite with ImageMagick, exiftool
// and heif-enc: image bits and grid depths per PNG type, alpha on white, the size limits (also
// for headers that declare huge pictures), BMP, JPEG, GIF, HEIF, TIFF, ICO and raw routes, and
// the EXIF-thumbnail route of the file signature.
#include "media/pools/ImageFileSignature.h"

#include "../decode/MediaTestUtil.h"
#include "core/ExceptionEx.h"
#include "core/Logs.h"
#include "media/decode/Heif.h"
#include "media/decode/ImageLimits.h"
#include "settings/GlobalSettings.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <zlib.h>

#include <functional>
#include <memory>
#include <vector>

using namespace nsScan;

namespace {

// Succeeds only when the program starts, ends within 120 seconds, exits normally and returns code
// 0. A program that cannot be started makes waitForFinished return false, so a missing tool reads
// as a failure.
bool RunTool(const QString &program, const QStringList &args) {
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Runs the convert commands side by side; true when all of them succeed.
bool ConvertAll(const std::vector<QStringList> &commands) {
    // All processes are started before any is waited for, so the conversions run at the same time
    // and the slowest one sets the total wait.
    std::vector<std::unique_ptr<QProcess>> running;
    for (const QStringList &args : commands) {
        running.push_back(std::make_unique<QProcess>());
        running.back()->start(QStringLiteral("convert"), args);
    }
    bool ok = true;
    // ok is placed last in the condition so a failure never short-circuits the wait: every started
    // process is still waited for, up to 120 seconds each.
    for (auto &p : running)
        ok = p->waitForFinished(120000) && p->exitStatus() == QProcess::NormalExit &&
             p->exitCode() == 0 && ok;
    return ok;
}

// A file that cannot be opened gives an empty array; later steps then see an empty or cut file
// instead of an error.
QByteArray ReadAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True only when the file opens and the whole array is written.
bool WriteAll(const QString &path, const QByteArray &data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// Patches the first SOF0/SOF2 frame size of a JPEG.
QByteArray WithJpegSize(QByteArray jpeg, int w, int h) {
    // Starts after the two SOI bytes and walks the marker segments by their big-endian lengths.
    // The test i + 9 < size keeps bytes i to i + 8 inside the array. An empty result means the
    // walk met a byte other than 0xFF where a marker should start, or found no frame header.
    for (int i = 2; i + 9 < jpeg.size();) {
        if (uint8_t(jpeg[i]) != 0xFF) return {};
        const uint8_t marker = uint8_t(jpeg[i + 1]);
        const int len = (uint8_t(jpeg[i + 2]) << 8) | uint8_t(jpeg[i + 3]);
        if (marker == 0xC0 || marker == 0xC2) {
            // In an SOF segment, i + 4 holds the sample precision, then height and width follow as
            // big-endian 16-bit values; only those four bytes change, so the scan data still
            // describes the real picture.
            jpeg[i + 5] = char(h >> 8), jpeg[i + 6] = char(h & 255);
            jpeg[i + 7] = char(w >> 8), jpeg[i + 8] = char(w & 255);
            return jpeg;
        }
        i += 2 + len;
    }
    return {};
}

// ru_maxrss is the process's peak resident size, in kilobytes on Linux. It never falls, so a
// difference between two readings shows only growth of the peak.
long PeakRssKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// LogText is the prefix that error dumps begin with, as in "[item] 23x1000" checked in
// SizeLimitsAndHeaderBombs.
TImageSource Source(const QString &path, uint16_t ff, uint32_t codecHash) {
    TImageSource s;
    s.Path = path;
    s.LogText = QStringLiteral("[item]");
    s.FF = ff;
    s.CodecHash = codecHash;
    return s;
}

class ImageDecoders : public ::testing::Test {
protected:
    // Builds every fixture picture once for the suite. Each step is written as "step && ok_" so it
    // runs even after an earlier failure, and ok_ ends true only if all of them succeed.
    static void SetUpTestSuite() {
        dir_ = new qbtest::TempDir;
        const QString d = dir_->path();
        std::vector<QStringList> commands;
        auto cv = [&](const QStringList &args) { commands.push_back(args); };
        const QString grad = QStringLiteral("gradient:red-blue");
        cv({"-size", "64x48", "gradient:black-white", "-depth", "8", "-define", "png:color-type=0",
            d + "/gray.png"});
        cv({"-size", "64x48", "gradient:black-white", "-alpha", "set", "-channel", "A", "-evaluate",
            "set", "50%", "+channel", "-depth", "8", "-define", "png:color-type=4",
            d + "/grayalpha.png"});
        cv({"-size", "64x48", grad, "-depth", "8", "-define", "png:color-type=2", d + "/rgb.png"});
        cv({"-size", "64x48", grad, "-alpha", "set", "-channel", "A", "-evaluate", "set", "50%",
            "+channel", "-depth", "8", "-define", "png:color-type=6", d + "/rgba.png"});
        cv({"-size", "64x48", grad, "-colors", "200", "-define", "png:color-type=3",
            d + "/palette.png"});
        cv({"-size", "64x48", grad, "-depth", "16", "-define", "png:color-type=2",
            d + "/deep.png"});
        cv({"-size", "23x1000", grad, d + "/narrow.png"});
        cv({"-size", "24x24", grad, d + "/tiny.png"});
        cv({"-size", "64x48", grad, "-type", "Palette", "BMP3:" + d + "/p8.bmp"});
        cv({"-size", "64x48", grad, "-alpha", "set", "-define", "bmp:format=bmp4",
            "BMP:" + d + "/c32.bmp"});
        cv({"-size", "64x48", grad, "-quality", "90", d + "/pic.jpg"});
        cv({"-size", "64x48", grad, "-compress", "none", d + "/pic.tif"});
        cv({"-size", "48x48", grad, d + "/pic.ico"});
        cv({"-size", "64x48", "xc:red", "-size", "64x48", "xc:blue", "-set", "delay", "10",
            d + "/anim.gif"});
        cv({"-size", "64x48", "xc:red", d + "/red.gif"});
        cv({"-size", "160x120", grad, "-quality", "85", d + "/thumb160.jpg"});
        cv({"-size", "16x12", grad, d + "/thumb16.jpg"});
        // Previews that Qt decodes to other pixel formats than 32-bit colour.
        cv({"-size", "160x120", "plasma:fractal", "-seed", "5", "-colorspace", "Gray", "-type",
            "Grayscale", "-quality", "90", d + "/thumbgray.jpg"});
        cv({"-size", "160x120", "plasma:fractal", "-seed", "6", "-colorspace", "CMYK", "-quality",
            "90", d + "/thumbcmyk.jpg"});
        cv({"-size", "300x200", "plasma:fractal", "-seed", "3", "-quality", "80", d + "/main.jpg"});
        // Every cv call above only queues a command; here they all run at once.
        ok_ = ConvertAll(commands);
        ok_ = RunTool(QStringLiteral("heif-enc"),
                      {"-q", "80", d + "/rgb.png", "-o", d + "/pic.heic"}) &&
              ok_;
        // A JPEG that ends half-way through its picture.
        const QByteArray jpg = ReadAll(d + "/main.jpg");
        // Half of main.jpg keeps its headers and part of its scan data, so decoding starts and
        // then fails.
        ok_ = WriteAll(d + "/cut.jpg", jpg.left(jpg.size() / 2)) && ok_;
        // Main pictures stated as 6000 x 4000, 4000 x 3000 and 20 x 5000, each with a thumbnail;
        // one exiftool run for all of them.
        QStringList args;
        // Each name gets a copy of main.jpg, which is really 300 x 200, with its frame header
        // changed to the stated size, then an EXIF thumbnail. The exiftool arguments are chained
        // with -execute so that one run writes every file. "small" gets the 16 x 12 thumbnail, the
        // two raw names get the grey and CMYK previews, and the rest get the 160 x 120 one.
        for (auto [name, w, h] :
             {std::tuple{"w6000", 6000, 4000}, std::tuple{"w4000", 4000, 3000},
              std::tuple{"w20", 20, 5000}, std::tuple{"pana", 6000, 4000},
              std::tuple{"small", 6000, 4000}, std::tuple{"zero", 0, 0},
              std::tuple{"rawgray", 4000, 3000}, std::tuple{"rawcmyk", 4000, 3000}}) {
            const QString n = QString::fromLatin1(name), p = d + '/' + n + ".jpg";
            ok_ = WriteAll(p, WithJpegSize(jpg, w, h)) && ok_;
            if (!args.isEmpty()) args << "-execute";
            args << "-q"
                 << "-overwrite_original"
                 << "-ThumbnailImage<=" + d +
                        (n == "small"     ? "/thumb16.jpg"
                         : n == "rawgray" ? "/thumbgray.jpg"
                         : n == "rawcmyk" ? "/thumbcmyk.jpg"
                                          : "/thumb160.jpg");
            // Only "pana" carries the Panasonic make; FileSignatureRoutes expects it on the plain
            // JPEG route while w4000 and w6000 take the thumbnail route.
            if (n == "pana")
                args << "-Make=Panasonic"
                     << "-Model=DMC-FX12";
            else
                args << "-Make=Canon"
                     << "-Model=EOS";
            args << p;
        }
        // exiftool -@ reads one argument per line from this file.
        ok_ = WriteAll(d + "/exif.args", args.join(u'\n').toUtf8() + '\n') && ok_;
        ok_ = RunTool(QStringLiteral("exiftool"), {"-@", d + "/exif.args"}) && ok_;
        // Headers that declare 60000 x 60000 pixels.
        QByteArray png = ReadAll(d + "/rgb.png");
        // In a PNG the IHDR width and height are big-endian 32-bit values at offsets 16 and 20;
        // 0x0000EA60 is 60000.
        for (int i : {16, 20}) {
            png[i] = 0, png[i + 1] = 0, png[i + 2] = char(0xEA), png[i + 3] = char(0x60);
        }
        // A sound header: its checksum agrees, so every reader takes the size at its word.
        const uLong crc = crc32(0, reinterpret_cast<const Bytef *>(png.constData()) + 12, 17);
        // The IHDR CRC covers the 17 bytes from offset 12 (chunk type and data) and is stored
        // big-endian at offset 29, so it has to be written again after the size is changed.
        for (int k = 0; k < 4; ++k) png[29 + k] = char(crc >> (24 - 8 * k));
        ok_ = WriteAll(d + "/bomb.png", png) &&
              WriteAll(d + "/bomb.jpg", WithJpegSize(jpg, 60000, 60000)) && ok_;
        QByteArray bmp = ReadAll(d + "/p8.bmp");
        // In the BMP info header, width and height are little-endian 32-bit values at offsets 18
        // and 22, so the bytes 60 EA 00 00 give 60000 each.
        for (int i : {18, 22}) {
            bmp[i] = char(0x60), bmp[i + 1] = char(0xEA), bmp[i + 2] = 0, bmp[i + 3] = 0;
        }
        ok_ = WriteAll(d + "/bomb.bmp", bmp) && ok_;
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    // If any fixture is missing, every test stops here rather than failing later on an absent
    // file.
    void SetUp() override { ASSERT_TRUE(ok_) << "fixture pictures could not be made"; }
    static QString F(const char *name) { return dir_->file(QString::fromLatin1(name)); }

    // gtest makes a new fixture for each test, so every test starts with new worker objects. With
    // false as the last argument, AVcodec stays unset, which RawPreviewAndTheFFmpegRoute relies on
    // for its skipped case.
    TImageWorkerObjects w{nullptr, 0, 0, false};
    static qbtest::TempDir *dir_;
    static bool ok_;
};
qbtest::TempDir *ImageDecoders::dir_ = nullptr;
bool ImageDecoders::ok_ = true;

// Runs fn and returns the ExceptionEx it throws (Description "none" when it does not).
template <class Fn>
ExceptionEx Thrown(Fn fn) {
    // Only ExceptionEx is caught; any other exception type still reaches gtest.
    try {
        fn();
    } catch (const ExceptionEx &e) {
        return e;
    }
    return ExceptionEx("", 0, "", "none", 0);
}

} // namespace

TEST_F(ImageDecoders, PngTypesGiveTheirImageBitsAndGridDepths) {
    struct Case {
        const char *file;
        int depth, colourType, imageBits, gridBits;
    } cases[] = {{"gray.png", 8, 0, 8, 24},    {"grayalpha.png", 8, 4, 16, 8},
                 {"rgb.png", 8, 2, 24, 24},    {"rgba.png", 8, 6, 32, 24},
                 {"palette.png", 8, 3, 8, 24}, {"deep.png", 16, 2, 0, 24}};
    // For each PNG, the header is checked first to confirm that the fixture really has the
    // intended depth and colour type, and then the decoded bits are compared. The 16-bit file
    // reports 0 image bits, and grey with alpha gives an 8-bit grid.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        TPngHeader h;
        ASSERT_TRUE(ReadPngHeader(F(c.file), h));
        ASSERT_EQ(h.BitDepth, c.depth);
        ASSERT_EQ(h.ColourType, c.colourType);
        File2HashMethod_TPngImage(w, Source(F(c.file), 4098, 1));
        EXPECT_EQ(w.Grid.Image.BitsPerPixel, c.imageBits);
        EXPECT_EQ(w.Grid.BitsPerPixel, c.gridBits);
        EXPECT_EQ(w.Grid.Image.CodecId, 61);
        EXPECT_EQ(w.Grid.Width, 64);
        EXPECT_EQ(w.Grid.Height, 48);
        // Both slots must be released once the decoder returns.
        EXPECT_FALSE(w.PngImage || w.WorkBitmap);
    }
}

TEST_F(ImageDecoders, AlphaIsLaidOverWhite) {
    const auto &t = WhiteBlendTable();
    // Row 0 is fully transparent and gives white for any value; row 255 is opaque and keeps the
    // value.
    for (int v : {0, 77, 255}) {
        EXPECT_EQ(t[0][v], 255);
        EXPECT_EQ(t[255][v], v);
    }
    // Over black, alpha 128 leaves 255 - 128 = 127 of the white.
    EXPECT_EQ(t[128][0], 127);
    QImage rgba(3, 1, QImage::Format_ARGB32);
    rgba.setPixel(0, 0, qRgba(10, 200, 30, 0));   // transparent: white whatever its colour
    rgba.setPixel(1, 0, qRgba(200, 100, 0, 255)); // (600 + 600 + 0) / 10
    rgba.setPixel(2, 0, qRgba(0, 0, 0, 128));     // 255 - 128 + 0
    QImage out;
    CompositeRgbaToGrayOnWhite(rgba, out);
    const uint8_t *p = out.constScanLine(0);
    const int expected[3] = {255, 120, 127};
    // The output keeps three equal bytes per pixel, so each grey value is checked three times.
    for (int x = 0; x < 3; ++x)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(p[3 * x + k], expected[x]) << x;
    QImage grey;
    // This result is read with one byte per pixel: index 2 is the half-transparent black and index
    // 0 the transparent pixel.
    CompositeGrayAlphaOnWhite(rgba, grey);
    EXPECT_EQ(grey.constScanLine(0)[2], 127);
    EXPECT_EQ(grey.constScanLine(0)[0], 255);
}

TEST_F(ImageDecoders, SizeLimitsAndHeaderBombs) {
    // A width of 23 is refused, while 24 x 24 passes on the next line.
    ExceptionEx e = Thrown([&] { File2HashMethod_TPngImage(w, Source(F("narrow.png"), 4098, 1)); });
    EXPECT_EQ(e.Description, "Bad image dimension!");
    EXPECT_EQ(e.Dump, "[item] 23x1000");
    EXPECT_EQ(e.Method, "File2HashMethod_TPngImage");
    EXPECT_NO_THROW(File2HashMethod_TPngImage(w, Source(F("tiny.png"), 4098, 1)));
    {
        // GlobalSettings is shared by every test, so the minimum is set back to 0 right after
        // these checks.
        GlobalSettings.Misc.ImagePixelSizeMin = 100;
        EXPECT_TRUE(IsImageSizeRefused(99, 500));
        EXPECT_FALSE(IsImageSizeRefused(100, 500));
        GlobalSettings.Misc.ImagePixelSizeMin = 0;
    }
    // 10000 x 5000 passes and one more row is refused.
    EXPECT_FALSE(IsImageSizeRefused(10000, 5000));
    EXPECT_TRUE(IsImageSizeRefused(10000, 5001));
    EXPECT_TRUE(IsImageSizeRefused(65536, 65536));
    EXPECT_TRUE(IsImageSizeRefused(50000, 50000));

    // A few hundred bytes declaring 60000 x 60000 pixels are refused from their headers.
    const long before = PeakRssKb();
    struct Bomb {
        const char *file;
        std::function<void()> run;
    } bombs[] = {
        {"bomb.png", [&] { File2HashMethod_TPngImage(w, Source(F("bomb.png"), 4098, 1)); }},
        {"bomb.jpg", [&] { File2HashMethod_TJPEGImage(w, Source(F("bomb.jpg"), 4097, 4), 0); }},
        {"bomb.bmp", [&] { File2HashMethod_TBitmap(w, Source(F("bomb.bmp"), 4099, 2)); }},
        {"bomb.png (Qt reader)",
         [&] { File2HashMethod_TWICImage(w, Source(F("bomb.png"), 0, 64), 0); }},
    };
    // Every route has to raise the same error and name the declared size at the end of its dump.
    for (const Bomb &b : bombs) {
        SCOPED_TRACE(b.file);
        const ExceptionEx x = Thrown(b.run);
        EXPECT_EQ(x.Description, "Bad image dimension!");
        EXPECT_TRUE(x.Dump.endsWith("60000x60000")) << x.Dump.toStdString();
    }
    EXPECT_LT(PeakRssKb() - before, 64 * 1024);
}

TEST_F(ImageDecoders, BmpJpegGifTiffIcoAndHeif) {
    // A decoder that throws where no failure is expected names its step in the report.
    try {
        File2HashMethod_TBitmap(w, Source(F("p8.bmp"), 4099, 2));
        EXPECT_EQ(w.Grid.BitsPerPixel, 24);
        EXPECT_EQ(w.Grid.Image.BitsPerPixel, 8);
        File2HashMethod_TBitmap(w, Source(F("c32.bmp"), 4099, 2));
        EXPECT_EQ(w.Grid.BitsPerPixel, 32);

        // The angle passed in is what ends up in Grid.Image.Angle.
        File2HashMethod_TJPEGImage(w, Source(F("pic.jpg"), 4097, 4), 90);
        EXPECT_EQ(w.Grid.BitsPerPixel, 24);
        EXPECT_EQ(w.Grid.Image.BitsPerPixel, 24);
        EXPECT_EQ(w.Grid.Image.Angle, 90);
        const ExceptionEx cut =
            Thrown([&] { File2HashMethod_TJPEGImage(w, Source(F("cut.jpg"), 4097, 4), 0); });
        EXPECT_NE(cut.Description, "none");
        // A cut JPEG is reported at warning level with no dump, and the work bitmap is still
        // released.
        EXPECT_EQ(cut.Level, uint32_t(llWarning));
        EXPECT_TRUE(cut.Dump.isEmpty());
        EXPECT_FALSE(w.WorkBitmap);

        // An animated GIF is hashed from its first frame.
        uint32_t anim[20], red[20];
        // Frame one of anim.gif is red like red.gif. Only words 2 to 19 of the two hashes are
        // compared.
        File2HashMethod_TGIFImage(w, Source(F("anim.gif"), 4101, 8));
        EXPECT_EQ(w.Grid.Image.BitsPerPixel, 8);
        w.Hash.Compute(anim);
        File2HashMethod_TGIFImage(w, Source(F("red.gif"), 4101, 8));
        w.Hash.Compute(red);
        EXPECT_TRUE(std::equal(anim + 2, anim + 20, red + 2));

        File2HashMethod_TWICImage(w, Source(F("pic.tif"), 4100, 32), 0);
        EXPECT_EQ(w.Grid.BitsPerPixel, 32);
        EXPECT_EQ(w.Grid.Image.BitsPerPixel, 24);
        File2HashMethod_TWICImage(w, Source(F("pic.ico"), 4102, 64), 0);
        EXPECT_EQ(w.Grid.BitsPerPixel, 32);
        EXPECT_EQ(w.Grid.Width, 48);

        // The HEIF checks run only when the library loads (0 from LoadRessources).
        if (Heif::LoadRessources() == 0) {
            File2HashMethod_THeifImage(w, Source(F("pic.heic"), 4113, 256));
            EXPECT_EQ(w.Grid.Image.BitsPerPixel, 24);
            EXPECT_EQ(w.Grid.Width, 64);
            Heif::UnloadForTests();
            // Hiding one entry point before reloading makes decoding fail partway; the expected
            // dump ends with " iRes=1".
            Heif::HideEntryPointForTests("heif_decoding_options_free");
            Heif::LoadRessources();
            const ExceptionEx e =
                Thrown([&] { File2HashMethod_THeifImage(w, Source(F("pic.heic"), 4113, 256)); });
            // The library is restored before the checks so that a failed EXPECT cannot leave later
            // tests with the entry point hidden.
            Heif::HideEntryPointForTests(nullptr);
            Heif::LoadRessources();
            EXPECT_EQ(e.Description, "Heif decodage failed!!!!");
            EXPECT_TRUE(e.Dump.endsWith(" iRes=1")) << e.Dump.toStdString();
            EXPECT_FALSE(w.WorkBitmap);
        }
    } catch (const ExceptionEx &e) {
        FAIL() << "unexpected failure: " << e.Method.toStdString() << " line " << e.Line << ": "
               << e.Description.toStdString() << " [" << e.Dump.toStdString() << "]";
    }
}

TEST_F(ImageDecoders, RawPreviewAndTheFFmpegRoute) {
    // A file with an embedded preview: hashed from it, the stated size kept as the facts, and
    // its rows handed bottom first like the other decoders (the same picture as a JPEG agrees).
    File2HashMethod_Thumbnail2Image(w, Source(F("w4000.jpg"), 4116, 512));
    EXPECT_EQ(w.Grid.Image.Width, 4000);
    EXPECT_EQ(w.Grid.Image.Height, 3000);
    EXPECT_EQ(w.Grid.BitsPerPixel, 32);
    // Grid rows are 24 values wide; the copy is needed because the next decode overwrites w.Hash.
    std::vector<int32_t> raw(w.Hash.Grid(), w.Hash.Grid() + 24 * 24);
    File2HashMethod_TJPEGImage(w, Source(F("thumb160.jpg"), 4097, 4), 0);
    std::vector<int32_t> plain(w.Hash.Grid(), w.Hash.Grid() + 24 * 24);
    // The gradient runs from top to bottom: compare the first and last grid rows.
    auto rowSum = [](const std::vector<int32_t> &g, int r) {
        int64_t s = 0;
        for (int x = 0; x < 24; ++x) s += g[size_t(r * 24 + x)];
        return s;
    };
    // Both grids need the same brightness order between their first and last rows, which a row
    // order flipped on one route would break.
    EXPECT_EQ(rowSum(raw, 0) < rowSum(raw, 23), rowSum(plain, 0) < rowSum(plain, 23));

    const ExceptionEx none =
        Thrown([&] { File2HashMethod_Thumbnail2Image(w, Source(F("rgb.png"), 4116, 512)); });
    // rgb.png has no embedded preview to fall back on.
    EXPECT_EQ(none.Description, "File skipped: Cannot be processed!");

    const ExceptionEx noCodec =
        Thrown([&] { File2HashMethod_LibAvCodec(w, Source(F("pic.jpg"), 4097, 8192)); });
    EXPECT_EQ(noCodec.Description, "File skipped: Cannot be processed!");
    if (qbmediatest::EnsureFFmpeg()) {
        // true as the last argument gives worker objects that do hold AVcodec.
        TImageWorkerObjects withCodec(nullptr, 0, 0, true);
        ASSERT_TRUE(withCodec.AVcodec);
        File2HashMethod_LibAvCodec(withCodec, Source(F("pic.jpg"), 4097, 8192));
        EXPECT_GT(withCodec.Grid.Width, 0);
        const ExceptionEx bomb = Thrown(
            [&] { File2HashMethod_LibAvCodec(withCodec, Source(F("bomb.png"), 4098, 8192)); });
        EXPECT_EQ(bomb.Description, "File skipped: Cannot be processed!");
    }
}

// An embedded preview is hashed as the same picture on its own would be, whatever pixel format
// its decoding yields (grey and CMYK previews included): its pixels are never read as 32-bit
// colour when they are not.
TEST_F(ImageDecoders, RawPreviewsOfEveryPixelFormatGiveThePreviewsOwnGrid) {
    struct Case {
        const char *raw, *preview;
        QImage::Format decodedAs; // what Qt makes of the preview on its own
    } cases[] = {
        {"w4000.jpg", "thumb160.jpg", QImage::Format_RGB32},
        {"rawgray.jpg", "thumbgray.jpg", QImage::Format_Grayscale8},
        {"rawcmyk.jpg", "thumbcmyk.jpg", QImage::Format_Invalid},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.raw);
        const QImage alone(F(c.preview));
        ASSERT_FALSE(alone.isNull());
        // Format_Invalid marks the case whose Qt format is left unchecked.
        if (c.decodedAs != QImage::Format_Invalid) {
            EXPECT_EQ(alone.format(), c.decodedAs);
        }
        // The preview decoded on its own through the Qt route gives the reference grid and words.
        File2HashMethod_TWICImage(w, Source(F(c.preview), 4100, 32), 0);
        const std::vector<int32_t> expected(w.Hash.Grid(), w.Hash.Grid() + 24 * 24);
        uint32_t expectedWords[20];
        w.Hash.Compute(expectedWords);
        File2HashMethod_Thumbnail2Image(w, Source(F(c.raw), 4116, 512));
        EXPECT_EQ(w.Grid.BitsPerPixel, 32);
        EXPECT_EQ(w.Grid.Width, 160);
        EXPECT_EQ(w.Grid.Image.Width, 4000);
        const std::vector<int32_t> fromRaw(w.Hash.Grid(), w.Hash.Grid() + 24 * 24);
        // The grid from the raw route must equal the preview's own grid value for value, and its
        // hash words 2 to 19 must match.
        EXPECT_EQ(fromRaw, expected);
        uint32_t words[20];
        w.Hash.Compute(words);
        EXPECT_TRUE(std::equal(words + 2, words + 20, expectedWords + 2));
    }
}

// The decoders' slots (work bitmap, PNG and GIF images) are empty again after every file, the
// ones that fail half-way included, so no picture outlives its file or leaks with a failure.
TEST_F(ImageDecoders, SlotsAreEmptyAfterEveryFileAndEveryFailure) {
    const QString d = dir_->path();
    // Each file cut inside its first picture (Qt's GIF reader shows a cut frame as far as it
    // goes, so that one keeps its header only).
    auto cut = [&](const char *from, const char *to, qsizetype keep) {
        const QByteArray bytes = ReadAll(F(from));
        // A keep of 0 means the first third of the file.
        ASSERT_TRUE(WriteAll(d + '/' + to, bytes.left(keep ? keep : bytes.size() / 3)));
    };
    cut("rgb.png", "cut.png", 0);
    // 13 bytes are the GIF signature and logical screen descriptor, with no frame data.
    cut("anim.gif", "cut.gif", 13);
    cut("p8.bmp", "cut.bmp", 0);
    cut("pic.heic", "cut.heic", 0);
    const bool heif = Heif::LoadRessources() == 0;
    struct Case {
        const char *file;
        // PNG, GIF and HEIF decoders take (worker, source) directly; BMP and JPEG are wrapped in
        // lambdas to drop or fill their other arguments.
        std::function<void(TImageWorkerObjects &, const TImageSource &)> decode;
        uint16_t ff;
        bool fails;
    } cases[] = {
        {"rgb.png", File2HashMethod_TPngImage, 4098, false},
        {"cut.png", File2HashMethod_TPngImage, 4098, true},
        {"anim.gif", File2HashMethod_TGIFImage, 4101, false},
        {"cut.gif", File2HashMethod_TGIFImage, 4101, true},
        {"p8.bmp", [](auto &w, auto &s) { File2HashMethod_TBitmap(w, s); }, 4099, false},
        {"cut.bmp", [](auto &w, auto &s) { File2HashMethod_TBitmap(w, s); }, 4099, true},
        {"pic.jpg", [](auto &w, auto &s) { File2HashMethod_TJPEGImage(w, s, 0); }, 4097, false},
        {"cut.jpg", [](auto &w, auto &s) { File2HashMethod_TJPEGImage(w, s, 0); }, 4097, true},
        {"pic.heic", File2HashMethod_THeifImage, 4113, false},
        {"cut.heic", File2HashMethod_THeifImage, 4113, true},
    };
    // Three passes over all cases, so that a slot left filled by one file would still show up on a
    // later one.
    for (int round = 0; round < 3; ++round)
        for (const Case &c : cases) {
            // HEIF cases are skipped when the library did not load.
            if (!heif && c.ff == 4113) continue;
            SCOPED_TRACE(c.file);
            // Codec hash 0 is passed for every case here.
            const ExceptionEx e = Thrown([&] { c.decode(w, Source(F(c.file), c.ff, 0)); });
            EXPECT_EQ(e.Description != "none", c.fails) << e.Description.toStdString();
            EXPECT_FALSE(w.WorkBitmap);
            EXPECT_FALSE(w.PngImage);
            EXPECT_FALSE(w.GifImage);
        }
}

TEST_F(ImageDecoders, FileSignatureRoutes) {
    TMediaScanParams params;
    params.bExifThumbnailHash = true;
    uint32_t words[20];
    struct Case {
        const char *file;
        uint16_t ff;
        uint32_t codecHash;
        const char *route;
        bool cropped;
        int top, bottom;
    } cases[] = {
        {"w6000.jpg", 4097, 4, "EXIF thumbnail", true, 6, 112},
        {"w4000.jpg", 4097, 4, "EXIF thumbnail", false, 0, 0},
        {"pana.jpg", 4097, 4, "File2HashMethod_TJPEGImage", false, 0, 0},
        {"small.jpg", 4097, 4, "File2HashMethod_TJPEGImage", false, 0, 0},
        {"pic.ico", 4102, 64, "File2HashMethod_TWICImage", false, 0, 0},
        {"rgb.png", 4098, 1, "File2HashMethod_TPngImage", false, 0, 0},
    };
    // GlobalSettings.JpegAlt is set for the route checks and set back to 0 at the end of the test.
    GlobalSettings.JpegAlt = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        TFile2HashTrace trace;
        // The stated main pictures are not real: only the thumbnail route may succeed on them.
        try {
            // The trace is filled in even when decoding throws, so the route taken is checked
            // whatever the outcome.
            File2Hash(w, Source(F(c.file), c.ff, c.codecHash), params, words, &trace);
        } catch (const ExceptionEx &) {
        }
        EXPECT_EQ(trace.Route, c.route);
        EXPECT_EQ(trace.Cropped, c.cropped);
        if (c.cropped) {
            EXPECT_EQ(trace.Crop.Top, c.top);
            EXPECT_EQ(trace.Crop.Bottom, c.bottom);
            // The trace's thumbnail height counts both crop rows: for w6000, 112 - 6 + 1 = 107.
            EXPECT_EQ(trace.ThumbHeight, c.bottom - c.top + 1);
        }
    }
    const ExceptionEx small =
        Thrown([&] { File2Hash(w, Source(F("w20.jpg"), 4097, 4), params, words); });
    EXPECT_EQ(small.Description, "Bad image dimension!");
    EXPECT_EQ(small.Method, "File2Hash");
    EXPECT_TRUE(small.Dump.endsWith(" 20x5000"));
    // A PNG whose card was changed to the JPEG code has no decoder: an explicit failure, never
    // the grid of the file before.
    const ExceptionEx png =
        Thrown([&] { File2Hash(w, Source(F("rgb.png"), 4098, 4), params, words); });
    EXPECT_EQ(png.Description, "File skipped: Cannot be processed!");
    GlobalSettings.JpegAlt = 0;
}
