// Content hashing speed on a 1 GiB file read from the page cache: the full-file XXH3 walk (1 MiB
// windows, no gap), hash part 2 (4 KiB windows chained after part 1), the sampled part 3 and the
// CRCs, beside `xxhsum -H3` on the same file in the same run. The file is made in $TMPDIR (or the
// current folder) and removed at the end.
#include "filetypes/FileHash.h"
#include "settings/GlobalSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

namespace {

constexpr qint64 kSize = qint64(1) << 30;
QString gPath;
double gBestOurs = 0, gBestXxhsum = 0; // MB/s

void Record(double &best, qint64 bytes, double seconds) {
    if (seconds > 0) best = std::max(best, double(bytes) / seconds / 1e6);
}

bool MakeFile() {
    const QString dir = qEnvironmentVariable("TMPDIR", QDir::currentPath());
    gPath = dir +
            QStringLiteral("/qb-bench-content-hash-%1.bin").arg(QCoreApplication::applicationPid());
    QFile f(gPath);
    if (!f.open(QIODevice::WriteOnly)) return false;
    QByteArray block(1 << 20, Qt::Uninitialized);
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (qint64 done = 0; done < kSize; done += block.size()) {
        for (qsizetype i = 0; i < block.size(); i += 8) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            memcpy(block.data() + i, &x, 8);
        }
        if (f.write(block) != block.size()) return false;
    }
    f.close();
    // Read it once so every run below reads from the page cache.
    TXxHashFile warm(0, 0);
    warm.Open(gPath, 0);
    warm.CalculateHash(0, false, 0, nullptr);
    return true;
}

void BM_FullXxh3(benchmark::State &state) {
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        TXxHashFile f(1 << 20, 0);
        f.Open(gPath, 0);
        benchmark::DoNotOptimize(f.CalculateHash(0, false, 0, nullptr));
        Record(gBestOurs, kSize, double(t.nsecsElapsed()) / 1e9);
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}

void BM_Xxhsum(benchmark::State &state) {
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        QProcess p;
        p.start(QStringLiteral("xxhsum"), {QStringLiteral("-H3"), gPath});
        if (!p.waitForFinished(-1) || p.exitCode() != 0) {
            state.SkipWithError("xxhsum failed");
            return;
        }
        Record(gBestXxhsum, kSize, double(t.nsecsElapsed()) / 1e9);
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}

void BM_HashPart(benchmark::State &state) {
    THashSettings s;
    s.HashAlgo = int32_t(state.range(0));
    const int part = int(state.range(1));
    for (auto _ : state) {
        const uint64_t p1 = ComputeFileHashPart(gPath, uint64_t(kSize), 1, nullptr, s, nullptr);
        benchmark::DoNotOptimize(
            ComputeFileHashPart(gPath, uint64_t(kSize), part, &p1, s, nullptr));
    }
    // Part 3 reads a sample; the rate counts the whole file, which is what the user waits for.
    state.SetBytesProcessed(state.iterations() * kSize);
    state.SetLabel(QStringLiteral("algo %1 part %2").arg(s.HashAlgo).arg(part).toStdString());
}

} // namespace

BENCHMARK(BM_FullXxh3)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Xxhsum)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashPart)
    ->Args({int64_t(eHashAlgo::Xxh3), 3})
    ->Args({int64_t(eHashAlgo::Xxh3), 2})
    ->Args({int64_t(eHashAlgo::Murmur3), 2})
    ->Args({int64_t(eHashAlgo::Crc32), 2})
    ->Args({int64_t(eHashAlgo::Crc64), 2})
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RegistryDefaults(true); // hash with the settings of a first start
    if (!MakeFile()) {
        std::fprintf(stderr, "cannot create the 1 GiB test file\n");
        QFile::remove(gPath);
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QFile::remove(gPath);
    if (gBestOurs > 0 && gBestXxhsum > 0)
        std::printf("full-file XXH3, 1 GiB from the page cache: ours %.0f MB/s, xxhsum -H3 %.0f "
                    "MB/s (%.0f %%)\n",
                    gBestOurs, gBestXxhsum, 100.0 * gBestOurs / gBestXxhsum);
    return 0;
}
