// Still pictures and audio streams through FFmpeg: sizes refused before decoding, facts without
// a decoder, display pictures in their own proportions, the block grid; the fingerprint intake
// that stops once full, refused streams, and a stream damaged part-way.
#include "MediaTestUtil.h"
#include "support/TestEnv.h"

#include "media/decode/AVcodec.h"
#include "media/metadata/MediaInfo.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

// A yellow row every seventh line gives the picture detail. The path comes back empty if saving
// fails.
QString Picture(const qbtest::TempDir &dir, const QString &name, int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(30, 90, 200));
    for (int y = 0; y < h; y += 7)
        for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb(250, 250, 0));
    const QString path = dir.file(name);
    return image.save(path) ? path : QString();
}

// Generates a beeping 440 Hz sine of the given length and sample rate and encodes it with the
// named codec. The path comes back empty if FFmpeg fails.
QString Tone(const qbtest::TempDir &dir, const QString &name, int seconds, int rate,
             const char *codec) {
    const QString path = dir.file(name);
    const bool ok = qbmediatest::RunFFmpeg(
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("sine=frequency=440:beep_factor=3:duration=%1:sample_rate=%2")
             .arg(seconds)
             .arg(rate),
         QStringLiteral("-c:a"), QString::fromLatin1(codec), path});
    return ok ? path : QString();
}

} // namespace

TEST(StillAndAudio, StillPictures) {
    ASSERT_TRUE(qbmediatest::EnsureFFmpeg());
    qbtest::TempDir dir;
    TAVcodec codec(nullptr, nullptr);
    struct Case {
        int w, h;
        int result;
        int displayW, displayH;
    } cases[] = {
        {23, 300, 3, 0, 0},          // too small: refused before decoding
        {4000, 3000, 0, 1008, 756},  // fitted, proportions kept
        {1000, 3000, 0, 1000, 3000}, // narrower than the box: its own size
        {640, 480, 0, 640, 480},
    };
    for (const Case &c : cases) {
        const QString png = Picture(dir, QStringLiteral("p%1x%2.png").arg(c.w).arg(c.h), c.w, c.h);
        ASSERT_FALSE(png.isEmpty());
        TMediaInfo info;
        // Mode 0 fills the TMediaInfo, and a refused size still reports its width and height.
        EXPECT_EQ(codec.ProcessImage(png, 0, false, 0, &info, nullptr), c.result) << c.w;
        EXPECT_EQ(info.Width, uint32_t(c.w));
        EXPECT_EQ(info.Height, uint32_t(c.h));
        if (c.result != 0) continue;
        EXPECT_EQ(info.BitDepth, 24u);
        TBitmapEx shown;
        // Mode 1 returns the display picture. For example, 4000 x 3000 scaled by 1008 / 4000 =
        // 0.252 gives 1008 x 756.
        ASSERT_EQ(codec.ProcessImage(png, 0, false, 1, nullptr, &shown), 0);
        EXPECT_EQ(shown.ScanWidth, c.displayW) << c.w;
        EXPECT_EQ(shown.ScanHeight, c.displayH) << c.w;
    }
    // A missing file answers 3, like a refused size.
    EXPECT_EQ(
        codec.ProcessImage(dir.file(QStringLiteral("none.png")), 0, false, 1, nullptr, nullptr), 3);
}

TEST(StillAndAudio, FingerprintIntakeStopsWhenFull) {
    ASSERT_TRUE(qbmediatest::EnsureFFmpeg());
    qbtest::TempDir dir;
    int64_t packets[2] = {0, 0};
    int i = 0;
    for (int seconds : {25, 90}) {
        const QString path =
            Tone(dir, QStringLiteral("t%1.m4a").arg(seconds), seconds, 44100, "aac");
        ASSERT_FALSE(path.isEmpty());
        TAVcodec codec(nullptr, nullptr);
        TAudioStreamInfo info;
        // Receives the fingerprint; passing it is what starts the packet intake.
        uint32_t words[24] = {};
        ASSERT_EQ(codec.ProcessAudio(path, info, false, nullptr, words), 0);
        EXPECT_EQ(info.Status, 0);
        EXPECT_EQ(info.SampleRate, 44100);
        EXPECT_EQ(info.BytesPerSample, 2);
        EXPECT_NEAR(info.DurationMs, seconds * 1000, 100);
        EXPECT_EQ(info.CodecId, AV_CODEC_ID_AAC);
        packets[i++] = codec.PacketsRead;
        std::printf("%d s tone: %lld packets read for the fingerprint\n", seconds,
                    static_cast<long long>(codec.PacketsRead));
    }
    // The same number of packets whatever the length: the intake ends once the buffer is full.
    EXPECT_EQ(packets[0], packets[1]);
    // An AAC frame carries 1024 samples, so 25 s is about 25 * 44100 / 1024 = 1076 packets. Fewer
    // shows that even the short file was not read to its end.
    EXPECT_LT(packets[0], 25 * 44100 / 1024);
}

TEST(StillAndAudio, RefusedAndDamagedStreams) {
    ASSERT_TRUE(qbmediatest::EnsureFFmpeg());
    qbtest::TempDir dir;
    struct Case {
        const char *what;
        QString path;
    } cases[] = {
        {"short", Tone(dir, QStringLiteral("short.m4a"), 10, 44100, "aac")},
        {"low rate", Tone(dir, QStringLiteral("low.wav"), 20, 6000, "pcm_s16le")},
    };
    for (const Case &c : cases) {
        ASSERT_FALSE(c.path.isEmpty()) << c.what;
        TAVcodec codec(nullptr, nullptr);
        TAudioStreamInfo info;
        // Refusal comes from the stream's facts: ProcessAudio succeeds, sets Status 99 and reads
        // no packet.
        EXPECT_EQ(codec.ProcessAudio(c.path, info, false, nullptr), 0) << c.what;
        EXPECT_EQ(info.Status, 99) << c.what;
        EXPECT_EQ(codec.PacketsRead, 0) << c.what;
    }
    TAVcodec codec(nullptr, nullptr);
    TAudioStreamInfo missing;
    // A file that cannot be opened answers 3 and still leaves Status at 99.
    EXPECT_EQ(codec.ProcessAudio(dir.file(QStringLiteral("none.mp3")), missing, false, nullptr), 3);
    EXPECT_EQ(missing.Status, 99);

    // A FLAC stream whose frames turn to garbage after 5 s.
    const QString flac = Tone(dir, QStringLiteral("damaged.flac"), 30, 44100, "flac");
    ASSERT_FALSE(flac.isEmpty());
    QByteArray data = qbtest::ReadFile(flac);
    // Everything from a sixth of the bytes on is overwritten with a pattern derived from each
    // byte's position.
    const qsizetype from = data.size() / 6;
    for (qsizetype i = from; i < data.size(); ++i) data[i] = char((i * 7919) >> 3);
    qbtest::WriteFile(flac, data);
    TAudioStreamInfo info;
    // Decoding runs into the damaged frames and answers 3.
    EXPECT_EQ(codec.ProcessAudio(flac, info, false, nullptr), 3);
    EXPECT_NE(info.Status, 0); // the fingerprint was not filled: 1 (short) or 99
}
