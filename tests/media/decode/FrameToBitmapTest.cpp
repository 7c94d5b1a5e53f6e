// Decoded frames to BMP data and on: the size rule, video thumbnails bounded by the screen,
// stripe frames and their names, flat and black frames that write nothing, still pictures to the
// block grid, and BMP data the cache writers cannot read.
#include "MediaTestUtil.h"
#include "support/TestEnv.h"

#include "media/decode/MediaInput.h"

#include <QDir>
#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

#include <cfloat>

namespace {

// One frame of a generated lavfi source, kept as a decoded frame for the test's calls.
QString MakeClip(const qbtest::TempDir &dir, const QString &name, const QString &source,
                 int frames = 2) {
    // The clip is encoded with libx264 in yuv420p, so every decoded frame is a 4:2:0 H.264
    // picture; StillPictureToTheBlockGrid relies on this for its codec id and its 12 bits per
    // pixel.
    const QString path = dir.file(name);
    const bool ok = qbmediatest::RunFFmpeg(
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), source,
         QStringLiteral("-frames:v"), QString::number(frames), QStringLiteral("-c:v"),
         QStringLiteral("libx264"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), path});
    // An empty path means ffmpeg failed or ran past its time limit, and every caller asserts the
    // path is not empty before decoding.
    return ok ? path : QString();
}

// Runs call on the first decoded frame of path.
template <class F>
int64_t OnFirstFrame(TAVcodec &codec, const QString &path, F call) {
    // The lambda always answers false to ForEachVideoFrame, and call's own result is dropped; the
    // tests ignore the returned value.
    return ForEachVideoFrame(codec, path, 1, [&](AVCodecContext *decoder, AVFrame *frame) {
        call(decoder, frame);
        return false;
    });
}

QSize ImageSize(const QString &path) {
    // QImageReader gives an invalid QSize for a missing or unreadable file, which never equals an
    // expected size, so an unwritten cache file fails the comparison.
    return QImageReader(path).size();
}

// Records what InitImageBlockGrid is handed and counts FillImageBlockGrid calls, so a test can
// check the picture AVFrame2BMP passes to the grid.
struct RecordingGrid : TImageBlockGridSink {
    int Width = 0, Height = 0, Bits = 0, Filled = 0;
    uint32_t Stride = 0;
    TPictureFacts Facts;
    // Returned from InitImageBlockGrid; when it is true, AVFrame2BMP returns 1 and no fill
    // follows, as the end of StillPictureToTheBlockGrid shows.
    bool Refuse = false;
    bool InitImageBlockGrid(const uint8_t *, uint32_t rowStride, int bitsPerPixel, int width,
                            int height, int32_t, const TPictureFacts &facts) override {
        // The pixel pointer and the int32_t argument are not recorded.
        Width = width, Height = height, Bits = bitsPerPixel, Stride = rowStride, Facts = facts;
        return Refuse;
    }
    void FillImageBlockGrid(int) override { ++Filled; }
};

} // namespace

// The table's numbers show the rule truncates: 1080 rows fitted to 768 give 1920 × 768 / 1080 =
// 1365.3, kept as 1365, and a 60-row stripe gives 1920 × 60 / 1080 = 106.7, kept as 106. The
// signature box squashes 4000 x 3000 to a square 1008 x 1008, while a picture narrower than the
// box keeps its size even when taller, and the scale 2 case divides 640 x 480 to 320 x 240.
TEST(FrameToBitmap, SizeRule) {
    struct Case {
        int w, h;
        TFrameScale scale;
        int dw, dh;
    } cases[] = {
        {1920, 1080, VideoThumbnailScale(1366, 768), 1365, 768},
        {1920, 1080, {FLT_MAX, FLT_MAX, 1280, 720, true}, 1280, 720},
        {1080, 1920, {FLT_MAX, FLT_MAX, 1280, 720, true}, 1080, 1920}, // narrower than the box
        {1920, 1080, VideoStripeScale(1080, 60), 106, 60},
        {4000, 3000, ImageSignatureScale(), 1008, 1008},
        {1000, 3000, ImageSignatureScale(), 1000, 3000},
        {1008, 1008, ImageSignatureScale(), 1008, 1008}, // exactly the box goes through the rule
        {1007, 2000, ImageSignatureScale(), 1007, 2000}, // one pixel narrower keeps its size
        {640, 480, {0.0f, 0.0f, 0, 0, true}, 640, 480},  // a zero scale keeps the size
        {640, 480, {2.0f, 2.0f, 0, 0, false}, 320, 240},
    };
    for (const Case &c : cases) {
        int dw = 0, dh = 0;
        // The scale goes in by pointer; the nullptr call below keeps the decoded size, as a zero
        // scale does.
        FrameTargetSize(c.w, c.h, &c.scale, dw, dh);
        EXPECT_EQ(dw, c.dw) << c.w << "x" << c.h;
        EXPECT_EQ(dh, c.dh) << c.w << "x" << c.h;
    }
    int dw = 0, dh = 0;
    FrameTargetSize(33, 44, nullptr, dw, dh);
    EXPECT_EQ(dw, 33);
    EXPECT_EQ(dh, 44);
    // 26 is hexadecimal 1A, written as eight hex digits after S, which names the stripe file
    // S0000001A.jpg.
    EXPECT_EQ(TFolderCacheWriter::StripeName(26), QStringLiteral("S0000001A.jpg"));
}

TEST(FrameToBitmap, VideoThumbnailAndStripe) {
    ASSERT_TRUE(qbmediatest::EnsureFFmpeg());
    qbtest::TempDir dir;
    const QString clip = MakeClip(dir, QStringLiteral("hd.mp4"),
                                  QStringLiteral("testsrc=size=1920x1080:rate=25"), 10);
    ASSERT_FALSE(clip.isEmpty());
    TFolderCacheWriter writer(dir.path());
    TAVcodec codec(nullptr, nullptr);
    codec.CacheWriter = &writer;
    // With this screen the thumbnail box is the first SizeRule case, so Thumbnail.jpg must come
    // out 1365 x 768.
    codec.ScreenWidth = 1366;
    codec.ScreenHeight = 768;
    TVideoFrameResult thumb, stripe;
    int r1 = -1, r2 = -1;
    int64_t dts = -1;
    OnFirstFrame(codec, clip, [&](AVCodecContext *decoder, AVFrame *frame) {
        const TFrameScale t = VideoThumbnailScale(codec.ScreenWidth, codec.ScreenHeight);
        // Kind 2 with fuThumbnail writes Thumbnail.jpg through the writer set on codec; fuFlatTest
        // fills thumb.Flat, which stays 0 for the textured testsrc picture.
        r1 = codec.AVFrame2BMP(decoder, frame, 2, AV_PIX_FMT_BGR24, fuThumbnail | fuFlatTest,
                               nullptr, &t, &thumb, nullptr);
        // A 60-row stripe of a 1080-row frame is 106 x 60, the fourth SizeRule case.
        const TFrameScale s = VideoStripeScale(frame->height, 60);
        r2 = codec.AVFrame2BMP(decoder, frame, 2, AV_PIX_FMT_BGR24, fuStripe | fuFlatTest, nullptr,
                               &s, &stripe, nullptr);
        // The stripe file is named from the frame's packet DTS, so the value is kept to find the
        // file after decoding.
        dts = frame->pkt_dts;
    });
    EXPECT_EQ(r1, 0);
    EXPECT_EQ(thumb.Flat, 0);
    EXPECT_EQ(ImageSize(dir.file(QStringLiteral("Thumbnail.jpg"))), QSize(1365, 768));
    EXPECT_EQ(r2, 0);
    EXPECT_EQ(stripe.Flat, 0);
    // The name is built from the DTS cast to uint32_t, so the lookup needs a non-negative value.
    ASSERT_GE(dts, 0);
    EXPECT_EQ(ImageSize(dir.file(TFolderCacheWriter::StripeName(uint32_t(dts)))), QSize(106, 60));
}

TEST(FrameToBitmap, TurnedThumbnailAndNumberedStripe) {
    ASSERT_TRUE(qbmediatest::EnsureFFmpeg());
    qbtest::TempDir dir;
    const QString clip =
        MakeClip(dir, QStringLiteral("sd.mp4"), QStringLiteral("testsrc=size=640x360:rate=25"));
    ASSERT_FALSE(clip.isEmpty());
    TFolderCacheWriter writer(dir.path());
    TAVcodec codec(nullptr, nullptr);
    codec.CacheWriter = &writer;
    codec.ScreenWidth = 1920;
    codec.ScreenHeight = 1080;
    // The bitmap below keeps the decoded 640 x 360, while the two cache operations write 360 x
    // 640, so the angle is applied when writing.
    codec.Angle = 90;
    TBitmapEx frameBitmap;
    OnFirstFrame(codec, clip, [&](AVCodecContext *decoder, AVFrame *frame) {
        // Use bits 0 with a bitmap: the picture only.
        EXPECT_EQ(codec.AVFrame2BMP(decoder, frame, 2, AV_PIX_FMT_BGR24, 0, nullptr, nullptr,
                                    nullptr, &frameBitmap),
                  0);
        // Kinds other than 1 and 2 convert and hand nothing on.
        EXPECT_EQ(codec.AVFrame2BMP(decoder, frame, 3, AV_PIX_FMT_BGR24, fuThumbnail | fuStripe,
                                    nullptr, nullptr, nullptr, nullptr),
                  0);
    });
    EXPECT_EQ(frameBitmap.ScanWidth, 640);
    EXPECT_EQ(frameBitmap.ScanHeight, 360);
    // No JPEG appears: the first call passes no flags and the second passes kind 3.
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("*.jpg")}).isEmpty());

    // The BMP of that picture through the two cache operations.
    const QString bmpPath = dir.file(QStringLiteral("f.bmp"));
    // Saving as BMP gives the byte layout CreateVideoThumbnail and CreateVideoStripe take.
    ASSERT_TRUE(frameBitmap.ToImage().save(bmpPath, "BMP"));
    const QByteArray bmp = qbtest::ReadFile(bmpPath);
    const auto *data = reinterpret_cast<const uint8_t *>(bmp.constData());
    // Both cache operations answer false when the file is written and true when the data cannot be
    // read, as the cut-short case below shows.
    EXPECT_FALSE(codec.CreateVideoThumbnail(data, size_t(bmp.size())));
    EXPECT_EQ(ImageSize(dir.file(QStringLiteral("Thumbnail.jpg"))), QSize(360, 640));
    // Index 26 gives S0000001A.jpg, the name checked in SizeRule.
    EXPECT_FALSE(codec.CreateVideoStripe(data, size_t(bmp.size()), 26));
    EXPECT_EQ(ImageSize(dir.file(QStringLiteral("S0000001A.jpg"))), QSize(360, 640));
    // A cut-short BMP is reported and writes nothing.
    EXPECT_TRUE(codec.CreateVideoStripe(data, size_t(bmp.size() / 2), 27));
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("S0000001B.jpg"))));
}

TEST(FrameToBitmap, FlatAndBlackFramesWriteNothing) {
    ASSERT_TRUE(qbmediatest::EnsureFFmpeg());
    qbtest::TempDir dir;
    struct Case {
        const char *source;
        int flat;
    } cases[] = {
        {"color=c=black:size=320x240:rate=25", -1}, // no content inside the borders at all
        {"color=c=0x707070:size=320x240:rate=25", 1},
    };
    for (const Case &c : cases) {
        const QString clip =
            MakeClip(dir, QStringLiteral("flat.mp4"), QString::fromLatin1(c.source));
        ASSERT_FALSE(clip.isEmpty());
        // A fresh writer and codec for each case; MakeClip overwrites flat.mp4 because ffmpeg runs
        // with -y.
        TFolderCacheWriter writer(dir.path());
        TAVcodec codec(nullptr, nullptr);
        codec.CacheWriter = &writer;
        TVideoFrameResult result;
        int r = -1;
        OnFirstFrame(codec, clip, [&](AVCodecContext *decoder, AVFrame *frame) {
            const TFrameScale t = VideoThumbnailScale(320, 240);
            // Both fuThumbnail and fuStripe are asked for, yet a black or flat frame writes
            // neither JPEG while r stays 0; Flat reports -1 for black and 1 for the uniform grey.
            r = codec.AVFrame2BMP(decoder, frame, 2, AV_PIX_FMT_BGR24,
                                  fuThumbnail | fuStripe | fuFlatTest, nullptr, &t, &result,
                                  nullptr);
        });
        EXPECT_EQ(r, 0) << c.source;
        EXPECT_EQ(result.Flat, c.flat) << c.source;
        // Both cases share dir, so an empty list after the second case also covers the first.
        EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("*.jpg")}).isEmpty()) << c.source;
    }
}

TEST(FrameToBitmap, StillPictureToTheBlockGrid) {
    ASSERT_TRUE(qbmediatest::EnsureFFmpeg());
    qbtest::TempDir dir;
    const QString clip =
        MakeClip(dir, QStringLiteral("pic.mp4"), QStringLiteral("testsrc=size=4000x3000:rate=1"));
    ASSERT_FALSE(clip.isEmpty());
    RecordingGrid grid;
    // The sink is handed to the codec at construction and no cache writer is set, so kind 1
    // delivers only to the grid.
    TAVcodec codec(nullptr, &grid);
    // A 270-degree angle swaps the decoded sizes recorded in the facts below.
    codec.Angle = 270;
    int r = -1;
    OnFirstFrame(codec, clip, [&](AVCodecContext *decoder, AVFrame *frame) {
        const TFrameScale s = ImageSignatureScale();
        // GRAY8 gives one byte per pixel, so the grid sees 8 bits per pixel; 4000 x 3000 in the
        // signature box becomes 1008 x 1008 as in SizeRule.
        r = codec.AVFrame2BMP(decoder, frame, 1, AV_PIX_FMT_GRAY8, fuHash, nullptr, &s, nullptr,
                              nullptr);
    });
    EXPECT_EQ(r, 0);
    EXPECT_EQ(grid.Filled, 1);
    EXPECT_EQ(grid.Width, 1008);
    EXPECT_EQ(grid.Height, 1008);
    EXPECT_EQ(grid.Bits, 8);
    // 1008 one-byte columns give a row stride of exactly 1008 bytes, with no padding.
    EXPECT_EQ(grid.Stride, 1008u);
    EXPECT_EQ(grid.Facts.Width, 3000); // a quarter turn exchanges the decoded sizes
    EXPECT_EQ(grid.Facts.Height, 4000);
    // 12 is the average of yuv420p: 8 bits of luma plus 2 + 2 for the two quarter-size chroma
    // planes.
    EXPECT_EQ(grid.Facts.BitsPerPixel, 12);
    EXPECT_EQ(grid.Facts.CodecId, AV_CODEC_ID_H264);

    grid.Refuse = true;
    OnFirstFrame(codec, clip, [&](AVCodecContext *decoder, AVFrame *frame) {
        const TFrameScale s = ImageSignatureScale();
        r = codec.AVFrame2BMP(decoder, frame, 1, AV_PIX_FMT_GRAY8, fuHash, nullptr, &s, nullptr,
                              nullptr);
    });
    // The refused picture returns 1 and Filled stays at 1 from the first run: no fill follows a
    // refusal.
    EXPECT_EQ(r, 1);
    EXPECT_EQ(grid.Filled, 1);
}
