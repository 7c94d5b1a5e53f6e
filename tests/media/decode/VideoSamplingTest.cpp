// Video sampling on generated videos: the windows by duration, forward sampling of short videos
// at every step, sampling by seeking of long ones, stripe frames, gap completion of key frames
// 5 s apart, the stop byte, and the stripe folder kept inside the cache.
#include "MediaTestUtil.h"
#include "support/TestEnv.h"

#include "media/decode/AVcodec.h"
#include "media/decode/VideoSampling.h"
#include "settings/GlobalSettings.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

QString MakeVideo(const qbtest::TempDir &dir, const QString &name, int seconds, int rate,
                  int keyEvery = 0, bool changing = false) {
    const QString path = dir.file(name);
    // The changing picture: stripes whose width and direction drift with time, so that frames
    // far apart have distant sub-hashes.
    const QString source =
        changing
            ? QStringLiteral("nullsrc=size=160x120:rate=%1:duration=%2,format=gray,"
                             "geq=lum='128+110*sin(X/(3+mod(T,23))+Y*mod(T,7)/20)'")
                  .arg(rate)
                  .arg(seconds)
            : QStringLiteral("testsrc2=size=160x120:rate=%1:duration=%2").arg(rate).arg(seconds);
    QStringList args{QStringLiteral("-f"),       QStringLiteral("lavfi"),
                     QStringLiteral("-i"),       source,
                     QStringLiteral("-c:v"),     QStringLiteral("libx264"),
                     QStringLiteral("-preset"),  QStringLiteral("ultrafast"),
                     QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")};
    if (keyEvery > 0)
        args << QStringLiteral("-g") << QString::number(keyEvery) << QStringLiteral("-keyint_min")
             << QString::number(keyEvery) << QStringLiteral("-sc_threshold") << QStringLiteral("0");
    args << path;
    return qbmediatest::RunFFmpeg(args) ? path : QString();
}

struct Sampler {
    qbtest::TempDir Cache;
    TVideoSampleSignature Signature;
    TVideoSampleItem Item;
    TFolderCacheWriter Writer{QString()};
    TAVcodec Codec{nullptr, nullptr};
    explicit Sampler(const QString &path, const uint8_t *stop = nullptr) : Codec(stop, nullptr) {
        Item.Path = path;
        Item.LogText = path;
        Item.StripeFolder = Cache.file(QStringLiteral("stripes/item1"));
        Item.Signature = &Signature;
        Codec.StripeCacheRoot = Cache.path();
        Writer.Folder = Item.StripeFolder;
        Codec.CacheWriter = &Writer;
    }
    int Run(TVideoStreamInfo &info) { return Codec.ProcessVideo(Item, info, false, false, 0); }
};

} // namespace

TEST(VideoSampling, WindowsByDuration) {
    const TVideoSampleSettings s;
    struct Case {
        int32_t d;
        int32_t s0, l0, s1, l1;
        bool longVideo;
    } cases[] = {
        {60000, 0, 60000, 0, 0, false},
        {95000, 0, 95000, 0, 0, false},
        {95001, 1, 95000, 0, 0, false},
        {100000, 5000, 95000, 0, 0, false},
        {120000, 25000, 95000, 0, 0, false},
        {120001, 25001, 95000, 0, 0, true},
        {125000, 30000, 95000, 0, 0, true},
        {125001, 30000, 95000, 0, 0, true},
        {140000, 30000, 95000, 0, 0, true},
        {200000, 75000, 95000, 0, 0, true},
        {430000, 305000, 95000, 0, 0, true},
        {494999, 305000, 95000, 0, 0, true},
        {495000, 305000, 95000, 400000, 95000, true},
        {525000, 305000, 95000, 400000, 95000, true},
        {600000, 305000, 95000, 475000, 95000, true},
        {830000, 305000, 95000, 705000, 95000, true},
        {5000000, 305000, 95000, 705000, 95000, true},
    };
    for (const Case &c : cases) {
        TVideoScanPlan plan;
        InitVideoScanPlan(plan, c.d, s);
        EXPECT_EQ(plan.Windows[0].StartMs, c.s0) << c.d;
        EXPECT_EQ(plan.Windows[0].LengthMs, c.l0) << c.d;
        EXPECT_EQ(plan.Windows[1].StartMs, c.s1) << c.d;
        EXPECT_EQ(plan.Windows[1].LengthMs, c.l1) << c.d;
        EXPECT_EQ(plan.Windows[0].StepMs, 950);
        EXPECT_EQ(plan.LongVideo, c.longVideo) << c.d;
    }
}

TEST(VideoSampling, RegularGapMeasure) {
    auto map = [](std::initializer_list<int32_t> times) {
        TVideoWindowMap m;
        for (int32_t t : times) m[t] = TVideoSubHashEntry();
        return m;
    };
    int32_t gap = -7, nearCount = -7;
    EXPECT_EQ(FindRegularGap(TVideoWindowMap(), gap, nearCount), 1);
    EXPECT_EQ(gap, -7);
    EXPECT_EQ(FindRegularGap(map({5}), gap, nearCount), 0);
    EXPECT_EQ(gap, 0);
    FindRegularGap(map({0, 5000, 10000, 15000, 20000}), gap, nearCount);
    EXPECT_EQ(gap, 5000);
    EXPECT_EQ(nearCount, 4);
    FindRegularGap(map({0, 3000, 6000, 13000, 20000}), gap, nearCount);
    EXPECT_EQ(gap, 3000);
    EXPECT_EQ(nearCount, 2);
    FindRegularGap(map({0, 1000, 2050, 3000}), gap, nearCount);
    EXPECT_EQ(gap, 950);
    EXPECT_EQ(nearCount, 3);
}

TEST(VideoSampling, ShortVideoForwardAtEveryStep) {
    ASSERT_TRUE(qbmediatest::EnsureFFmpeg());
    qbtest::TempDir dir;
    // 20 frames a second: every 950 ms target falls on a frame.
    const QString clip = MakeVideo(dir, QStringLiteral("v60.mp4"), 60, 20);
    ASSERT_FALSE(clip.isEmpty());
    Sampler s(clip);
    TVideoStreamInfo info;
    ASSERT_EQ(s.Run(info), 0);
    EXPECT_EQ(info.DurationMs, 60000);
    EXPECT_EQ(info.FpsX1000, 20000);
    EXPECT_EQ(info.Width, 160);
    EXPECT_EQ(s.Codec.SeekCount, 1); // one seek, then forward decoding
    const TVideoWindowMap &w = s.Signature.Windows[0];
    ASSERT_EQ(w.size(), 64u);
    EXPECT_EQ(w.begin()->first, 0);
    EXPECT_EQ(w.rbegin()->first, 59850);
    for (const auto &[ms, e] : w) {
        EXPECT_EQ(ms % 950, 0);
        EXPECT_EQ(e.Filled, 0);
    }
    EXPECT_TRUE(s.Signature.Windows[1].empty());
    // The thumbnail and at most six stripe frames.
    EXPECT_TRUE(QFile::exists(s.Item.StripeFolder + QStringLiteral("/Thumbnail.jpg")));
    const QStringList stripes = QDir(s.Item.StripeFolder).entryList({QStringLiteral("S*.jpg")});
    EXPECT_GE(stripes.size(), 1);
    EXPECT_LE(stripes.size(), 6);

    // Information only opens no window.
    Sampler info2(clip);
    TVideoStreamInfo facts;
    EXPECT_EQ(info2.Codec.ProcessVideo(info2.Item, facts, true, false, 0), 0);
    EXPECT_EQ(facts.DurationMs, 60000);
    EXPECT_TRUE(info2.Signature.Windows[0].empty());
}

TEST(VideoSampling, LongVideoByKeyFramesWithGapCompletion) {
    ASSERT_TRUE(qbmediatest::EnsureFFmpeg());
    qbtest::TempDir dir;
    // Key frames every 5 s; first window 305000 to 400000 ms.
    const QString clip = MakeVideo(dir, QStringLiteral("v430.mp4"), 430, 25, 125);
    ASSERT_FALSE(clip.isEmpty());
    Sampler s(clip);
    TVideoStreamInfo info;
    ASSERT_EQ(s.Run(info), 0);
    const TVideoWindowMap &w = s.Signature.Windows[0];
    std::vector<int32_t> sampled, filled;
    for (const auto &[ms, e] : w) (e.Filled ? filled : sampled).push_back(ms);
    ASSERT_FALSE(sampled.empty());
    EXPECT_GT(s.Codec.SeekCount, int64_t(sampled.size())); // a seek per target
    for (int32_t ms : sampled) EXPECT_EQ(ms % 5000, 0) << ms;
    EXPECT_EQ(sampled.front(), 305000);
    EXPECT_EQ(sampled.back(), 400000);
    // Every 5 s pair outside the middle band (347750..357250) gains the frame 1 s after it.
    std::vector<int32_t> expected;
    for (size_t i = 0; i + 1 < sampled.size(); ++i)
        if (sampled[i] < 347750 || sampled[i] > 357250) expected.push_back(sampled[i] + 1000);
    EXPECT_EQ(filled, expected);
    EXPECT_EQ(expected.size(), 17u);

    // Gap completion off: the key frames alone.
    GlobalSettings.DefaultsApplied = true;
    GlobalSettings.SPRS = -1;
    Sampler off(clip);
    ASSERT_EQ(off.Run(info), 0);
    for (const auto &[ms, e] : off.Signature.Windows[0]) EXPECT_EQ(e.Filled, 0) << ms;
    // SPRS 0 takes the default step instead of dividing by zero.
    GlobalSettings.SPRS = 0;
    Sampler zero(clip);
    ASSERT_EQ(zero.Run(info), 0);
    EXPECT_EQ(zero.Signature.Windows[0].size(), w.size());
    GlobalSettings.DefaultsApplied = false;
    GlobalSettings.SPRS = 0;
}

// Generated videos of the lengths where the windows change: each window's sampled times are its
// start and every step after it up to its end (or the last frame). Up to 120000 ms one seek and
// forward decoding; above it one seek per target. Every frame is a key frame, 20 a second, so
// each target lies on a frame.
TEST(VideoSampling, GeneratedVideosSampleTheirWindows) {
    ASSERT_TRUE(qbmediatest::EnsureFFmpeg());
    qbtest::TempDir dir;
    const QString whole = MakeVideo(dir, QStringLiteral("v495.mp4"), 495, 20, 1);
    ASSERT_FALSE(whole.isEmpty());
    struct Case {
        const char *seconds;
        int32_t durationMs;
        bool seeking;
        int32_t start0, end0, start1, end1; // the windows' first and last sampled times
    } cases[] = {
        {"100", 100000, false, 5000, 99050, -1, -1},
        {"120", 120000, false, 25000, 119050, -1, -1},
        {"120.05", 120050, true, 25050, 119100, -1, -1},
        {"140", 140000, true, 30000, 125000, -1, -1},
        {"200", 200000, true, 75000, 170000, -1, -1},
        {"495", 495000, true, 305000, 400000, 400000, 494050},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.seconds);
        QString clip = whole;
        if (c.durationMs != 495000) {
            clip = dir.file(QStringLiteral("v%1.mp4").arg(QLatin1String(c.seconds)));
            ASSERT_TRUE(qbmediatest::RunFFmpeg({QStringLiteral("-i"), whole, QStringLiteral("-t"),
                                                QLatin1String(c.seconds), QStringLiteral("-c"),
                                                QStringLiteral("copy"), clip}));
        }
        Sampler s(clip);
        TVideoStreamInfo info;
        ASSERT_EQ(s.Run(info), 0);
        EXPECT_EQ(info.DurationMs, c.durationMs);
        size_t sampled = 0;
        const int32_t starts[] = {c.start0, c.start1}, ends[] = {c.end0, c.end1};
        for (int w = 0; w < 2; ++w) {
            std::vector<int32_t> got, want;
            for (const auto &[ms, e] : s.Signature.Windows[w])
                if (!e.Filled) got.push_back(ms);
            for (int32_t t = starts[w]; starts[w] >= 0 && t <= ends[w]; t += 950) want.push_back(t);
            EXPECT_EQ(got, want) << "window " << w;
            sampled += got.size();
        }
        if (c.seeking)
            EXPECT_GE(s.Codec.SeekCount, int64_t(sampled));
        else
            EXPECT_EQ(s.Codec.SeekCount, 1);
    }
}

TEST(VideoSampling, StripesOfTwoWindowsAndTheStopByte) {
    ASSERT_TRUE(qbmediatest::EnsureFFmpeg());
    qbtest::TempDir dir;
    const QString clip = MakeVideo(dir, QStringLiteral("v600.mp4"), 600, 5, 5, true);
    ASSERT_FALSE(clip.isEmpty());
    Sampler s(clip);
    TVideoStreamInfo info;
    ASSERT_EQ(s.Run(info), 0);
    EXPECT_EQ(s.Signature.Windows[0].begin()->first / 1000, 305);
    EXPECT_EQ(s.Signature.Windows[1].begin()->first / 1000, 475);
    const auto &stripes = s.Codec.Timestamps;
    EXPECT_LE(stripes.size(), 6u);
    EXPECT_GE(stripes.size(), 2u);
    int inFirst = 0;
    int64_t last = -1;
    for (const auto &[t, hash] : stripes) {
        const int64_t ms = s.Codec.ToMs(t);
        if (ms < 400000) ++inFirst;
        if (last >= 0 && (ms < 400000) == (last < 400000)) {
            EXPECT_GE(ms - last, 10000);
        }
        last = ms;
    }
    EXPECT_LE(inFirst, 3);

    const uint8_t stop = 1;
    Sampler stopped(clip, &stop);
    EXPECT_EQ(stopped.Run(info), 1);
}

TEST(VideoSampling, StripeFolderMustLieInTheCache) {
    qbtest::TempDir cache, outside;
    struct Case {
        QString folder;
        bool ok;
    } cases[] = {
        {cache.file(QStringLiteral("stripes/a")), true},
        {cache.path(), false},
        {QString(), false},
        {QStringLiteral("relative/a"), false},
        {cache.file(QStringLiteral("stripes/../../x")), false},
        {outside.file(QStringLiteral("a")), false},
        {cache.file(QStringLiteral("link")), false},
    };
    QDir().mkpath(outside.file(QStringLiteral("target")));
    QFile::link(outside.file(QStringLiteral("target")), cache.file(QStringLiteral("link")));
    for (const Case &c : cases)
        EXPECT_EQ(IsStripeFolderInside(c.folder, cache.path()), c.ok) << qPrintable(c.folder);

    // A stripe folder outside the cache is left alone: a file there survives a hash run.
    ASSERT_TRUE(qbmediatest::EnsureFFmpeg());
    qbtest::TempDir dir;
    const QString clip = MakeVideo(dir, QStringLiteral("v5.mp4"), 5, 10);
    qbtest::WriteFile(outside.file(QStringLiteral("keep.txt")), "mine");
    Sampler s(clip);
    s.Item.StripeFolder = outside.path();
    TVideoStreamInfo info;
    s.Run(info);
    EXPECT_TRUE(QFile::exists(outside.file(QStringLiteral("keep.txt"))));
}

// The decoder's held frames at the end of the stream are taken: a one-frame H.264 (the frame
// stays inside the decoder until it is flushed) gets its sub-hash, and so does the last frame of
// a short clip. A forward window that starts between key frames starts at its start, not at the
// next key frame: the seek goes back to the key frame before it.
TEST(VideoSampling, HeldFramesAtTheEndAndAWindowStartBetweenKeyFrames) {
    ASSERT_TRUE(qbmediatest::EnsureFFmpeg());
    qbtest::TempDir dir;
    const QString one = dir.file(QStringLiteral("one.mp4"));
    ASSERT_TRUE(qbmediatest::RunFFmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25",
                                        "-frames:v", "1", "-c:v", "libx264", "-pix_fmt",
                                        "yuv420p", one}));
    Sampler single(one);
    TVideoStreamInfo info;
    EXPECT_EQ(single.Run(info), 0);
    ASSERT_EQ(single.Signature.Windows[0].size(), 1u);
    EXPECT_EQ(single.Signature.Windows[0].begin()->first, 0);

    // 100 s, key frames every 2 s: the window runs from 5000 ms; the key frames before and after
    // its start are at 4000 and 6000 ms.
    const QString gop = MakeVideo(dir, QStringLiteral("v100.mp4"), 100, 10, 20);
    ASSERT_FALSE(gop.isEmpty());
    Sampler forward(gop);
    ASSERT_EQ(forward.Run(info), 0);
    const TVideoWindowMap &w = forward.Signature.Windows[0];
    ASSERT_FALSE(w.empty());
    EXPECT_EQ(w.begin()->first, 5000);
    EXPECT_EQ(forward.Codec.SeekCount, 1);
}
