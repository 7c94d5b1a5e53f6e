// Hash part 1 (the first 4096 bytes, XXH3) of 100,000 files of 1 to 64 KiB: open, read, close
// dominate, as in an identical-content scan of a photo or document folder. The files are made in
// $TMPDIR (or the current folder) and removed at the end; the count can be given as the first
// argument after the benchmark options (QB_SMALL_FILES=n).
#include "filetypes/FileHash.h"
#include "settings/GlobalSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace {

struct Item {
    QString path;
    uint64_t size;
};
std::vector<Item> gFiles;
QString gRoot;
double gBestFilesPerSecond = 0;

bool MakeFiles(int count) {
    gRoot = qEnvironmentVariable("TMPDIR", QDir::currentPath()) +
            QStringLiteral("/qb-bench-small-files-%1").arg(QCoreApplication::applicationPid());
    QByteArray pool(64 * 1024 + 4096, Qt::Uninitialized);
    uint64_t x = 88172645463325252ull;
    for (qsizetype i = 0; i < pool.size(); ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        pool[i] = char(x);
    }
    gFiles.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        const QString dir = gRoot + QStringLiteral("/d%1").arg(i / 1000);
        if (i % 1000 == 0 && !QDir().mkpath(dir)) return false;
        const qsizetype size = 1024 + qsizetype((uint64_t(i) * 2654435761u) % (63 * 1024 + 1));
        const QString path = dir + QStringLiteral("/f%1.bin").arg(i);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(pool.constData() + (i % 4096), size) != size)
            return false;
        gFiles.push_back({path, uint64_t(size)});
    }
    return true;
}

void BM_Part1OfSmallFiles(benchmark::State &state) {
    const THashSettings s;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        uint64_t acc = 0;
        for (const Item &f : gFiles)
            acc ^= ComputeFileHashPart(f.path, f.size, 1, nullptr, s, nullptr);
        benchmark::DoNotOptimize(acc);
        const double seconds = double(t.nsecsElapsed()) / 1e9;
        if (seconds > 0)
            gBestFilesPerSecond = std::max(gBestFilesPerSecond, double(gFiles.size()) / seconds);
    }
    state.counters["files/s"] = benchmark::Counter(
        double(state.iterations()) * double(gFiles.size()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_Part1OfSmallFiles)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RegistryDefaults(true); // hash with the settings of a first start
    const int count = qEnvironmentVariableIsSet("QB_SMALL_FILES")
                          ? qEnvironmentVariableIntValue("QB_SMALL_FILES")
                          : 100000;
    const bool made = MakeFiles(count);
    if (made) benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QDir(gRoot).removeRecursively();
    if (!made) {
        std::fprintf(stderr, "cannot create the test files\n");
        return 1;
    }
    std::printf("hash part 1 of %d files of 1-64 KiB: %.0f files/s\n", count, gBestFilesPerSecond);
    return 0;
}
