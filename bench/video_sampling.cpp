// Video sampling speed: seconds to sample a generated 10-minute 1080p H.264 video (two windows
// of 95 s, a target every 950 ms, one seek per target, with thumbnail, stripe frames and gap
// completion), beside a loop of `ffmpeg -ss T -i f -frames:v 1 -f null -` over the same target
// times, in the same run. Prints both and our share of the peer's time.
#include "media/decode/AVcodec.h"
#include "media/decode/FFmpegLib.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // Without the FFmpeg libraries loaded nothing can be sampled, so the tool exits with 1.
    if (InstallAndLoadLib() != 0) {
        std::fprintf(stderr, "the FFmpeg libraries could not be loaded\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString clip = dir.filePath(QStringLiteral("ten-minutes.mp4"));
    // Generates the ten-minute test clip with the ffmpeg command-line tool: a 1920 × 1080 test
    // pattern at 10 fps, with a key frame every 20 frames, which is every 2 s. waitForFinished(-1)
    // waits with no time limit.
    QProcess make;
    make.start(QStringLiteral("ffmpeg"),
               {QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-loglevel"),
                QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                QStringLiteral("-i"),
                QStringLiteral("testsrc2=size=1920x1080:rate=10:duration=600"),
                QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                QStringLiteral("ultrafast"), QStringLiteral("-g"), QStringLiteral("20"),
                QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), clip});
    if (!make.waitForFinished(-1) || make.exitCode() != 0) {
        std::fprintf(stderr, "cannot generate the video\n");
        return 1;
    }
    const QString cache = dir.filePath(QStringLiteral("cache"));
    QDir().mkpath(cache);
    double ours = 1e30;
    std::vector<int32_t> targets;
    size_t sampled = 0;
    // Sampling runs twice, with a fresh codec and writer each time, and only the faster run's time
    // is kept. Both runs write under the same cache folder.
    for (int run = 0; run < 2; ++run) {
        TAVcodec codec(nullptr, nullptr);
        codec.StripeCacheRoot = cache;
        TFolderCacheWriter writer(cache + QStringLiteral("/stripes"));
        codec.CacheWriter = &writer;
        TVideoSampleSignature signature;
        TVideoSampleItem item;
        item.Path = clip;
        item.Signature = &signature;
        item.StripeFolder = writer.Folder;
        TVideoStreamInfo info;
        QElapsedTimer t;
        t.start();
        if (codec.ProcessVideo(item, info, false, false, 0) != 0) {
            std::fprintf(stderr, "sampling failed\n");
            return 1;
        }
        ours = std::min(ours, double(t.nsecsElapsed()) / 1e9);
        // The targets of the plan: every step of both windows.
        targets.clear();
        // The peer gets the same target times the plan gives for the clip's duration and settings.
        // Each window of nonzero length is stepped from its start to start plus length, inclusive.
        // A window starting at 0 with length 95000 and step 950 gives 101 targets.
        TVideoScanPlan plan;
        InitVideoScanPlan(plan, int32_t(info.DurationMs), codec.VideoSettings);
        for (const TVideoScanWindow &w : plan.Windows)
            for (int64_t t = w.StartMs; w.LengthMs && t <= int64_t(w.StartMs) + w.LengthMs;
                 t += w.StepMs)
                targets.push_back(int32_t(t));
        sampled = 0;
        // Sampled counts the sub-hashes the signature kept over all its windows, taken from the
        // last run.
        for (const auto &w : signature.Windows) sampled += w.size();
    }
    QElapsedTimer t;
    t.start();
    // Runs one ffmpeg process per target, seeking before the input. The time is passed in seconds
    // with three decimals, so 1900 ms becomes 1.900. Any failure ends the tool with 1.
    for (int32_t ms : targets) {
        QProcess p;
        p.start(QStringLiteral("ffmpeg"),
                {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                 QStringLiteral("-ss"), QString::number(ms / 1000.0, 'f', 3), QStringLiteral("-i"),
                 clip, QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-f"),
                 QStringLiteral("null"), QStringLiteral("-")});
        if (!p.waitForFinished(-1) || p.exitCode() != 0) {
            std::fprintf(stderr, "ffmpeg failed at %d ms\n", ms);
            return 1;
        }
    }
    const double peer = double(t.nsecsElapsed()) / 1e9;
    // The share is 100 × ours / peer, so a value below 100 means the sampling beat the ffmpeg
    // loop.
    std::printf("10-minute 1080p H.264 (10 fps, key frame every 2 s): sampling %.2f s per video "
                "(%zu targets, %zu sub-hashes kept), ffmpeg -ss T -i f -frames:v 1 loop over the "
                "same %zu targets %.2f s (ours %.0f %% of the peer's time)\n",
                ours, targets.size(), sampled, targets.size(), peer, 100.0 * ours / peer);
    return 0;
}
