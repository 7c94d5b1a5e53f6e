// "Reverse all" (Ctrl+I) over the results grid with 200,000 shown files (100,000 groups of two,
// made-up files), as the key runs it on the window's thread:
//   BM_ReverseAllFromMarked      every file marked: each one is unmarked, then the marks are
//                                read back in their order as the next command would
//   BM_ReverseAllFromHalfMarked  every copy marked (Ctrl+W): the masters get marked, the copies
//                                unmarked, then the marks are read back
// One iteration is one key press; the window's frame budget is 16 ms.
// Usage: bench_grid_reverse_all [--benchmark_* options]
#include "results/GridCommands.h"
#include "results/ScanDrawGrid.h"
#include "scan/Scan.h"
#include "scan/ScanGroupItems.h"
#include "support/FixtureScan.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

constexpr int kGroups = 100000;

QByteArray Groups(int groups) {
    QByteArray json;
    json.reserve(size_t(groups) * 160);
    json += R"({"status": "Ended", "pools": [{"slot": 0, "groups": [)";
    for (int g = 0; g < groups; ++g) {
        json += g ? "," : "";
        json +=
            QStringLiteral(R"({"items": [{"path": "d%1/f-%2.bin", "size": %3, "onDisk": false},)"
                           R"({"path": "e%1/f-%2.bin", "size": %3, "onDisk": false}]})")
                .arg(g / 1000)
                .arg(g)
                .arg(1000 + g)
                .toUtf8();
    }
    return json + "]}]}";
}

// One grid over the fixture for the whole run (loading 200,000 items takes seconds).
struct Shared {
    QTemporaryDir dir;
    std::unique_ptr<qbtest::FixtureScan> fixture;
    std::unique_ptr<TScanDrawGrid> grid;
    std::unique_ptr<TGridCommands> commands;
};

Shared &Fixture() {
    static Shared s;
    if (!s.grid) {
        s.fixture = qbtest::FixtureScan::Load(s.dir.path(), Groups(kGroups));
        if (!s.fixture) std::abort();
        s.grid = std::make_unique<TScanDrawGrid>(&s.fixture->Scan());
        TGroupChanges *batch = s.fixture->Batch(0);
        s.grid->AddGroups(*batch);
        batch->Free();
        delete batch;
        s.commands = std::make_unique<TGridCommands>(s.grid.get());
    }
    return s;
}

void BM_ReverseAllFromMarked(benchmark::State &state) {
    Shared &s = Fixture();
    for (auto _ : state) {
        state.PauseTiming();
        s.commands->SelectAll();
        state.ResumeTiming();
        s.commands->ReverseSelectionAll();
        benchmark::DoNotOptimize(s.grid->MarkedItems().size());
    }
    state.counters["files"] = double(s.grid->FileCount());
}

void BM_ReverseAllFromHalfMarked(benchmark::State &state) {
    Shared &s = Fixture();
    for (auto _ : state) {
        state.PauseTiming();
        s.commands->SelectAllExceptColumn1();
        state.ResumeTiming();
        s.commands->ReverseSelectionAll();
        benchmark::DoNotOptimize(s.grid->MarkedItems().size());
    }
    state.counters["marked_after"] = double(s.grid->MarkedCount());
}

BENCHMARK(BM_ReverseAllFromMarked)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ReverseAllFromHalfMarked)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
