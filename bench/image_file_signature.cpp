// Image file signatures per second for a generated 12-megapixel JPEG: through FFmpeg (the
// default JPEG route), through libjpeg's fast integer decoder, and from the EXIF thumbnail;
// beside `djpeg -fast -dct fast` (decoding alone, the floor) on the same file in the same run.
#include "filetypes/IdCards.h"
#include "media/decode/FFmpegLib.h"
#include "media/pools/ImageFileSignature.h"
#include "settings/GlobalSettings.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

// Paths of the generated picture and of its copy that carries an EXIF thumbnail; main sets both
// before any benchmark runs.
QString gJpeg, gJpegThumb;

// Builds the image source File2Hash reads, with the same path as both the file and its log text.
nsScan::TImageSource Source(const QString &path) {
    nsScan::TImageSource s;
    s.Path = path;
    s.LogText = path;
    s.FF = 4097;
    s.CodecHash = 4;
    return s;
}

// Sets the global JPEG route before the loop, so each benchmark times one route: 0 for BM_FFmpeg,
// 1 for the libjpeg and thumbnail runs. With thumbnail set, the scan parameters ask for the EXIF
// thumbnail to be hashed. Each iteration computes one signature into words, and reading words[2]
// keeps the call from being optimised away. Because the counter is kIsRate, images/s is the
// iteration count divided by the elapsed time.
void Signature(benchmark::State &state, const QString &path, int jpegAlt, bool thumbnail) {
    GlobalSettings.JpegAlt = jpegAlt;
    nsScan::TImageWorkerObjects w(nullptr, 0, 0, true);
    nsScan::TMediaScanParams params;
    params.bExifThumbnailHash = thumbnail;
    uint32_t words[kImageSignatureWords];
    for (auto _ : state) {
        nsScan::File2Hash(w, Source(path), params, words);
        benchmark::DoNotOptimize(words[2]);
    }
    state.counters["images/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_FFmpeg(benchmark::State &state) {
    Signature(state, gJpeg, 0, false);
}
void BM_LibjpegFast(benchmark::State &state) {
    Signature(state, gJpeg, 1, false);
}
void BM_ExifThumbnail(benchmark::State &state) {
    Signature(state, gJpegThumb, 1, true);
}
// Starts one djpeg process per iteration and waits with no time limit, so process start-up is
// inside every timing.
void BM_DjpegFastPeer(benchmark::State &state) {
    for (auto _ : state) {
        QProcess p;
        p.start(QStringLiteral("djpeg"), {"-fast", "-dct", "fast", "-outfile", "/dev/null", gJpeg});
        p.waitForFinished(-1);
    }
    state.counters["images/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// Real time makes the rates use wall time, which for the djpeg peer includes the time spent in the
// child process.
BENCHMARK(BM_FFmpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibjpegFast)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExifThumbnail)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DjpegFastPeer)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// Makes a 4000x3000 test JPEG with ffmpeg and scales it to 160x120. It then copies the picture and
// embeds the small one as the copy's EXIF thumbnail with exiftool. Any failing step returns 1
// before any benchmark runs.
int main(int argc, char **argv) {
    QTemporaryDir dir;
    gJpeg = dir.filePath("12mp.jpg");
    gJpegThumb = dir.filePath("12mp-thumb.jpg");
    const QString thumb = dir.filePath("t.jpg");
    auto run = [](const QString &program, const QStringList &args) {
        QProcess p;
        p.start(program, args);
        return p.waitForFinished(-1) && p.exitCode() == 0;
    };
    if (!run("ffmpeg",
             {"-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
              "testsrc2=size=4000x3000:rate=1:d=1", "-frames:v", "1", "-q:v", "3", gJpeg}) ||
        !run("ffmpeg", {"-nostdin", "-y", "-loglevel", "error", "-i", gJpeg, "-vf", "scale=160:120",
                        thumb}) ||
        !QFile::copy(gJpeg, gJpegThumb) ||
        !run("exiftool", {"-q", "-overwrite_original", "-ThumbnailImage<=" + thumb, gJpegThumb})) {
        std::fprintf(stderr, "the test picture could not be made\n");
        return 1;
    }
    // A nonzero result only prints the message, and the benchmarks run anyway.
    if (LoadRessources(GetFFmpegLibFolder())) std::fprintf(stderr, "FFmpeg not loaded\n");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
