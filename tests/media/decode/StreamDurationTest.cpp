// Stream durations: the stream's own, from its frame count, from the container, and measured at
// the end of the stream; zero frame rates and time bases give "unknown", never a division by 0.
#include "MediaTestUtil.h"
#include "support/TestEnv.h"

#include "media/decode/MediaInput.h"

#include <gtest/gtest.h>

TEST(StreamDuration, FallbacksInOrder) {
    ASSERT_TRUE(qbmediatest::EnsureFFmpeg());
    qbtest::TempDir dir;
    // 5 s at 25 fps with a key frame every 2 s: the last key frame is at 4 s.
    const QString clip = dir.file(QStringLiteral("clip.mkv"));
    ASSERT_TRUE(qbmediatest::RunFFmpeg(
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc=size=160x120:rate=25:duration=5"), QStringLiteral("-c:v"),
         QStringLiteral("libx264"), QStringLiteral("-g"), QStringLiteral("50"),
         QStringLiteral("-bf"), QStringLiteral("0"), clip}));
    TMediaInput input;
    ASSERT_EQ(input.Open(clip, AVMEDIA_TYPE_VIDEO), 0);
    TAVcodec codec(nullptr, nullptr);
    AVStream *st = input.Stream();
    codec.TimeBase = st->time_base; // Matroska: 1/1000
    codec.FrameRate = AVRational{25, 1};
    ASSERT_EQ(st->time_base.den, 1000);

    // The container knows the duration; its stream in Matroska does not.
    st->duration = AV_NOPTS_VALUE;
    st->nb_frames = 0;
    EXPECT_EQ(codec.GetStreamDurationTB(input.Format, input.StreamIndex, nullptr),
              input.Format->duration / 1000);
    st->duration = 4321;
    EXPECT_EQ(codec.GetStreamDurationTB(input.Format, input.StreamIndex, nullptr), 4321);

    // A frame count: frames x 1/rate in time-base units; a 0/0 rate gives "unknown".
    st->duration = AV_NOPTS_VALUE;
    st->nb_frames = 125;
    EXPECT_EQ(codec.GetStreamDurationTB(input.Format, input.StreamIndex, nullptr), 5000);
    codec.FrameRate = AVRational{0, 0};
    EXPECT_EQ(codec.GetStreamDurationTB(input.Format, input.StreamIndex, nullptr), kNoTimeStamp);

    // Nothing known: unknown without a decoder, measured at the end with one.
    st->nb_frames = 0;
    const int64_t containerDuration = input.Format->duration;
    input.Format->duration = 0;
    EXPECT_EQ(codec.GetStreamDurationTB(input.Format, input.StreamIndex, nullptr), kNoTimeStamp);
    codec.TimeBase = AVRational{0, 0};
    input.Format->duration = containerDuration;
    EXPECT_EQ(codec.GetStreamDurationTB(input.Format, input.StreamIndex, nullptr), kNoTimeStamp);
    input.Format->duration = 0;
    codec.TimeBase = st->time_base;
    const int64_t measured =
        codec.GetStreamDurationTB(input.Format, input.StreamIndex, input.Decoder);
    // The whole 5 s, not the last key frame (4 s) plus one frame.
    EXPECT_NEAR(double(measured), 5000.0, 41.0);
}

TEST(StreamDuration, StopByteEndsTheMeasure) {
    ASSERT_TRUE(qbmediatest::EnsureFFmpeg());
    qbtest::TempDir dir;
    const QString clip = dir.file(QStringLiteral("clip.mkv"));
    ASSERT_TRUE(qbmediatest::RunFFmpeg(
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc=size=160x120:rate=25:duration=5"), QStringLiteral("-c:v"),
         QStringLiteral("libx264"), QStringLiteral("-g"), QStringLiteral("50"), clip}));
    TMediaInput input;
    ASSERT_EQ(input.Open(clip, AVMEDIA_TYPE_VIDEO), 0);
    const uint8_t stop = 1;
    TAVcodec codec(&stop, nullptr);
    // Stopped after the first packet: its time stamp (the last key frame, 4 s) is all there is.
    const int64_t t = codec.MeasureStreamDurationTB(input.Format, input.StreamIndex, input.Decoder);
    EXPECT_GE(t, 3900);
    EXPECT_LT(t, 4100);
}
