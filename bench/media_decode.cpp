// Video decoding speed: frames decoded and converted per second (each frame turned to BGR24 at
// its own size, encoded as BMP and measured for borders, as the video signature takes it) for a
// generated 10 s 1080p H.264 clip, beside `ffmpeg -i clip -f null -` (decoding only) on the same
// file in the same run; once with one decoder thread on both sides, once with the libraries'
// automatic thread count. Prints frames per second and our share of the peer's rate.
#include "media/decode/AVcodec.h"
#include "media/decode/FFmpegLib.h"
#include "media/decode/MediaInput.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

QString gClip;
int64_t gFrames = 0;
double gOurs[2] = {0, 0}, gPeer[2] = {0, 0};

void Best(double &slot, double fps) {
    if (fps > slot) slot = fps;
}

void BM_DecodeAndConvert(benchmark::State &state) {
    const int threads = int(state.range(0));
    TAVcodec codec(nullptr, nullptr);
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        TVideoFrameResult result;
        const int64_t n =
            ForEachVideoFrame(codec, gClip, threads, [&](AVCodecContext *d, AVFrame *f) {
                result = TVideoFrameResult();
                codec.AVFrame2BMP(d, f, 2, AV_PIX_FMT_BGR24, fuHash | fuFlatTest, nullptr, nullptr,
                                  &result, nullptr);
                return true;
            });
        if (n <= 0) {
            state.SkipWithError("decoding failed");
            return;
        }
        gFrames = n;
        Best(gOurs[threads == 1 ? 0 : 1], double(n) / (double(t.nsecsElapsed()) / 1e9));
    }
    state.SetItemsProcessed(state.iterations() * gFrames);
}

void BM_FFmpegNull(benchmark::State &state) {
    const int threads = int(state.range(0));
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        QProcess p;
        QStringList args{QStringLiteral("-nostdin"), QStringLiteral("-loglevel"),
                         QStringLiteral("error")};
        if (threads == 1) args << QStringLiteral("-threads") << QStringLiteral("1");
        args << QStringLiteral("-i") << gClip << QStringLiteral("-f") << QStringLiteral("null")
             << QStringLiteral("-");
        p.start(QStringLiteral("ffmpeg"), args);
        if (!p.waitForFinished(-1) || p.exitCode() != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        Best(gPeer[threads == 1 ? 0 : 1], double(gFrames) / (double(t.nsecsElapsed()) / 1e9));
    }
    state.SetItemsProcessed(state.iterations() * gFrames);
}

} // namespace

BENCHMARK(BM_DecodeAndConvert)
    ->Arg(1)
    ->Arg(0)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FFmpegNull)
    ->Arg(1)
    ->Arg(0)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (InstallAndLoadLib() != 0) {
        std::fprintf(stderr, "the FFmpeg libraries could not be loaded\n");
        return 1;
    }
    QTemporaryDir dir;
    gClip = dir.filePath(QStringLiteral("clip1080.mp4"));
    QProcess make;
    make.start(QStringLiteral("ffmpeg"),
               {QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-loglevel"),
                QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                QStringLiteral("-i"), QStringLiteral("testsrc2=size=1920x1080:rate=25:duration=10"),
                QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                QStringLiteral("veryfast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                gClip});
    if (!make.waitForFinished(-1) || make.exitCode() != 0) {
        std::fprintf(stderr, "cannot generate the clip\n");
        return 1;
    }
    // The frame count the peer's rate is computed with comes from our first pass.
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const char *names[2] = {"one decoder thread", "automatic threads"};
    for (int i = 0; i < 2; ++i)
        if (gOurs[i] > 0 && gPeer[i] > 0)
            std::printf("1080p H.264, %lld frames, %s: ours %.1f frames/s decoded+converted, "
                        "ffmpeg -f null %.1f frames/s decoded (ours %.0f %% of the peer)\n",
                        static_cast<long long>(gFrames), names[i], gOurs[i], gPeer[i],
                        100.0 * gOurs[i] / gPeer[i]);
    return 0;
}
