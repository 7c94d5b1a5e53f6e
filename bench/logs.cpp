// Log speed: a record the level mask drops (the Verbose per-file records of the scanners at index
// 2), and records written readable or scrambled, from one thread and from eight at once, through
// gLogs as the program calls it. items_per_second is records per second.
#include "core/Logs.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <mutex>

namespace {

std::mutex gSetUpLock;
std::unique_ptr<QTemporaryDir> gFolder;
int gUsers = 0;

// The first thread of a run opens the log, the last one closes it.
void OpenLog(const benchmark::State &state, bool scramble) {
    std::lock_guard<std::mutex> lock(gSetUpLock);
    if (gUsers++ == 0) {
        gFolder = std::make_unique<QTemporaryDir>();
        gLogs = new TLogs(int32_t(state.range(0)), scramble, gFolder->path());
    }
}

void CloseLog() {
    std::lock_guard<std::mutex> lock(gSetUpLock);
    if (--gUsers == 0) {
        delete gLogs;
        gFolder.reset();
    }
}

void Run(benchmark::State &state, bool scramble, uint32_t level) {
    OpenLog(state, scramble);
    const QString file = QStringLiteral("ScanFileImage");
    const QString method = QStringLiteral("Execute");
    const QString description =
        QStringLiteral("Begin processing file: /home/user/Pictures/2024/holiday/IMG_4711.JPG");
    for (auto _ : state) {
        if (gLogs) gLogs->Log(file, 1234, method, description, level);
    }
    state.SetItemsProcessed(state.iterations());
    CloseLog();
}

void BM_LogDropped(benchmark::State &state) {
    Run(state, true, llVerbose);
}
void BM_LogReadable(benchmark::State &state) {
    Run(state, false, llInfo);
}
void BM_LogScrambled(benchmark::State &state) {
    Run(state, true, llInfo);
}

} // namespace

BENCHMARK(BM_LogDropped)->Arg(2)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_LogReadable)->Arg(2)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_LogScrambled)->Arg(2)->Threads(1)->Threads(8)->UseRealTime();

BENCHMARK_MAIN();
