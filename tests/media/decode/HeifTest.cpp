// HEIF pictures encoded in the test (libheif's own encoder, with EXIF orientations 1, 3, 6 and
// 8 written as transform boxes): the displayed size and the rotation angle, decoding upright
// exactly once, the library's absence and missing entry points, and concurrent decodes.
#include "support/TestEnv.h"

#include "media/decode/Heif.h"
#include "media/metadata/MediaInfo.h"
#include "platform/SharedLibrary.h"
#include "settings/GlobalSettings.h"

#include <libheif/heif.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// The encoding side of libheif, looked up at run time like the decoding side.
struct THeifEncoder {
    // Each QB_T member is a pointer with the exact type of the libheif function of the same name,
    // resolved from Lib when the encoder is built, so Write calls them as if linked directly.
    void *Lib = platform::OpenSharedLibrary(QStringLiteral("libheif.so.1"));
#define QB_T(name)                                                                                 \
    decltype(&::name) name =                                                                       \
        reinterpret_cast<decltype(&::name)>(platform::SharedLibrarySymbol(Lib, #name));
    QB_T(heif_context_alloc)
    QB_T(heif_context_free)
    QB_T(heif_context_get_encoder_for_format)
    QB_T(heif_encoder_set_lossy_quality)
    QB_T(heif_encoder_release)
    QB_T(heif_image_create)
    QB_T(heif_image_add_plane)
    QB_T(heif_image_get_plane)
    QB_T(heif_image_release)
    QB_T(heif_encoding_options_alloc)
    QB_T(heif_encoding_options_free)
    QB_T(heif_context_encode_image)
    QB_T(heif_context_write_to_file)
#undef QB_T

    // Writes the stored pixels of picture with the EXIF orientation code.
    bool Write(const TBitmapEx &picture, int orientation, const QString &path) {
        // A nonzero code means no HEVC encoder; Write then returns false, and MakeFiles returns an
        // empty list that fails the size assertions.
        heif_context *ctx = heif_context_alloc();
        heif_encoder *enc = nullptr;
        if (heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &enc).code)
            return false;
        heif_encoder_set_lossy_quality(enc, 90);
        heif_image *img = nullptr;
        const int w = picture.ScanWidth, h = picture.ScanHeight;
        // One interleaved 8-bit RGB plane holds 3 bytes per pixel; libheif chooses the row stride,
        // which may exceed w × 3, hence plane + y × stride.
        heif_image_create(w, h, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &img);
        heif_image_add_plane(img, heif_channel_interleaved, w, h, 8);
        int stride = 0;
        uint8_t *plane = heif_image_get_plane(img, heif_channel_interleaved, &stride);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t *s = picture.Pixel(x, y);
                uint8_t *d = plane + y * stride + x * 3;
                // TBitmapEx stores blue, green, red (IsRed reads byte 2 as red), so the bytes are
                // reversed into libheif's R, G, B order.
                d[0] = s[2], d[1] = s[1], d[2] = s[0];
            }
        heif_encoding_options *options = heif_encoding_options_alloc();
        // The EXIF codes 1 to 8 match libheif's heif_orientation values, so the plain cast carries
        // the code into the file.
        options->image_orientation = heif_orientation(orientation);
        const bool ok = heif_context_encode_image(ctx, img, enc, options, nullptr).code == 0 &&
                        heif_context_write_to_file(ctx, path.toLocal8Bit().constData()).code == 0;
        heif_encoding_options_free(options);
        heif_image_release(img);
        heif_encoder_release(enc);
        heif_context_free(ctx);
        return ok;
    }
};

// The upright picture: 64 x 48, red top-left quadrant, blue elsewhere.
void Upright(TBitmapEx &b) {
    b.SetPixelFormat(pf24bit);
    b.SetSize(64, 48);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            uint8_t *p = b.Pixel(x, y);
            // The red quadrant covers x below 32 and y below 24; byte 2 holds red, as in Write.
            const bool red = x < 32 && y < 24;
            p[0] = red ? 20 : 220, p[1] = 20, p[2] = red ? 220 : 20;
        }
}

bool IsRed(const TBitmapEx &b, int x, int y) {
    const uint8_t *p = b.Pixel(x, y);
    // Blue pixels have byte 0 at 220 and red pixels byte 2 at 220, so both thresholds separate
    // them cleanly after lossy coding.
    return p[2] > 150 && p[0] < 100;
}

// HEICs of the upright picture stored so that each orientation shows it upright.
QStringList MakeFiles(const qbtest::TempDir &dir) {
    THeifEncoder encoder;
    TBitmapEx upright;
    Upright(upright);
    QStringList files;
    for (int o : {1, 3, 6, 8}) {
        TBitmapEx stored;
        // Each orientation gets the upright picture turned the opposite way, so displaying it with
        // its orientation brings it back upright.
        if (o == 1) stored.Assign(upright);
        if (o == 3) stored.Rotate180From(upright);
        if (o == 6) stored.Rotate270From(upright); // shown turned a quarter clockwise
        if (o == 8) stored.Rotate90From(upright);
        const QString path = dir.file(QStringLiteral("o%1.heic").arg(o));
        // Any failed write gives an empty list, which the callers' size assertion catches.
        if (!encoder.Write(stored, o, path)) return {};
        files << path;
    }
    return files;
}

} // namespace

TEST(Heif, OrientationsGiveSizeAngleAndUprightPictures) {
    ASSERT_EQ(Heif::LoadRessources(), 0);
    qbtest::TempDir dir;
    const QStringList files = MakeFiles(dir);
    ASSERT_EQ(files.size(), 4);
    // The angles follow the files' order, orientations 1, 3, 6 and 8.
    const int angles[] = {0, 180, 270, 90};
    for (int i = 0; i < 4; ++i) {
        TMediaInfo info;
        ASSERT_EQ(Heif::GetInfo(files[i], info), 0) << qPrintable(files[i]);
        // Orientations 6 and 8 store 48 x 64 pixels, yet the info reports the displayed 64 x 48.
        EXPECT_EQ(info.Width, 64u) << qPrintable(files[i]);
        EXPECT_EQ(info.Height, 48u) << qPrintable(files[i]);
        EXPECT_EQ(info.Angle, angles[i]) << qPrintable(files[i]);
        EXPECT_EQ(info.BitDepth, 24u);
        for (TPixelFormat format : {pf24bit, pf32bit}) {
            TBitmapEx b;
            ASSERT_EQ(Heif::Decode(files[i], b, format), 0);
            ASSERT_EQ(b.ScanWidth, 64) << qPrintable(files[i]);
            ASSERT_EQ(b.ScanHeight, 48);
            EXPECT_TRUE(IsRed(b, 8, 8)) << qPrintable(files[i]);
            EXPECT_FALSE(IsRed(b, 56, 8)) << qPrintable(files[i]);
            EXPECT_FALSE(IsRed(b, 8, 40)) << qPrintable(files[i]);
            // The 32-bit decode gives every pixel a full alpha of 255.
            if (format == pf32bit) {
                EXPECT_EQ(b.Pixel(5, 5)[3], 255);
            }
        }
    }
    TBitmapEx b;
    // pf8bit is refused with 2; a missing file makes GetInfo return 3.
    EXPECT_EQ(Heif::Decode(files[0], b, pf8bit), 2);
    TMediaInfo none;
    EXPECT_EQ(Heif::GetInfo(dir.file(QStringLiteral("missing.heic")), none), 3);
}

TEST(Heif, MissingLibraryAndEntryPoints) {
    // Once unloaded, both calls answer 1 without reaching the file.
    Heif::UnloadForTests();
    TMediaInfo info;
    TBitmapEx b;
    EXPECT_EQ(Heif::GetInfo(QStringLiteral("/nonexistent.heic"), info), 1);
    EXPECT_EQ(Heif::Decode(QStringLiteral("/nonexistent.heic"), b, pf24bit), 1);
    // The two decoding-option calls are never used but still required.
    Heif::HideEntryPointForTests("heif_decoding_options_free");
    // One missing entry point makes loading fail with 2 and leaves the library unloaded; clearing
    // the hidden name lets the next load succeed.
    EXPECT_EQ(Heif::LoadRessources(), 2);
    EXPECT_FALSE(Heif::Loaded());
    Heif::HideEntryPointForTests(nullptr);
    EXPECT_EQ(Heif::LoadRessources(), 0);
}

TEST(Heif, RotationBoxWalkIsBounded) {
    qbtest::TempDir dir;
    ASSERT_EQ(Heif::LoadRessources(), 0);
    const QStringList files = MakeFiles(dir);
    ASSERT_EQ(files.size(), 4);
    const QByteArray data = qbtest::ReadFile(files[2]); // orientation 6
    const auto *d = reinterpret_cast<const uint8_t *>(data.constData());
    // Orientation 6 gives 3 here, the file whose GetInfo angle is 270.
    EXPECT_EQ(Heif::ReadPrimaryRotation(d, size_t(data.size())), 3);
    // Every prefix up to 2000 bytes, from the empty one on, must give a value from -1 to 3, so
    // reading a cut-off box stays within the given size.
    for (qsizetype cut = 0; cut < std::min<qsizetype>(data.size(), 2000); ++cut) {
        const std::vector<uint8_t> part(d, d + cut);
        const int r = Heif::ReadPrimaryRotation(part.data(), part.size());
        EXPECT_GE(r, -1);
        EXPECT_LE(r, 3);
    }
}

TEST(HeifThreaded, EightConcurrentDecodes) {
    ASSERT_EQ(Heif::LoadRessources(), 0);
    qbtest::TempDir dir;
    const QStringList files = MakeFiles(dir);
    ASSERT_EQ(files.size(), 4);
    for (int mode : {0, 1, 2}) {
        // Each HeifCS mode runs eight threads, two on each file.
        GlobalSettings.HeifCS = mode;
        std::vector<std::thread> threads;
        std::atomic<int> good{0};
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&, t] {
                TBitmapEx b;
                // Counts only decodes that succeed and come out upright.
                if (Heif::Decode(files[t % 4], b, pf24bit) == 0 && IsRed(b, 8, 8)) ++good;
            });
        for (std::thread &t : threads) t.join();
        EXPECT_EQ(good.load(), 8) << mode;
    }
    // The mode is set back to 0 for the tests that follow.
    GlobalSettings.HeifCS = 0;
}
