// Settings store costs: the exit save of the whole settings catalogue (about 200 values in 16
// keys, one file replace), a crash-guard entry written and removed with LazyWrite off (each a
// full save with fsync) beside a store of n other entries, and loading a store of n values.
// The store lives in a fresh folder under TMPDIR; items_per_second is values (or entries) per
// second.
#include "platform/Registry.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

namespace {

using namespace platform;

void FillCatalogue(TRegistryStore &store) {
    TRegistry reg(KEY_ALL_ACCESS, store);
    for (int k = 0; k < 16; ++k) {
        reg.OpenKey(QStringLiteral("\\Software\\Quellbrook\\Key%1").arg(k), true);
        for (int v = 0; v < 12; ++v) {
            if (v % 4 == 0)
                reg.WriteString(QStringLiteral("Text%1").arg(v),
                                QStringLiteral("some setting text %1").arg(v));
            else
                reg.WriteInteger(QStringLiteral("Value%1").arg(v), v * 1000);
        }
    }
}

void FillEntries(TRegistryStore &store, int n) {
    TRegistry reg(KEY_ALL_ACCESS, store);
    reg.OpenKey("\\Software\\Quellbrook\\Crash\\BlackList", true);
    for (int i = 0; i < n; ++i)
        reg.WriteInteger(QStringLiteral("/home/user/pictures/holiday %1/img_%2.jpg\tsize=123456")
                             .arg(i / 100)
                             .arg(i),
                         1700000000);
}

void BM_ExitSave(benchmark::State &state) {
    QTemporaryDir dir;
    TRegistryStore store(dir.path() + "/settings.reg");
    for (auto _ : state) {
        FillCatalogue(store); // saved when the writer goes
    }
    state.SetItemsProcessed(state.iterations() * 16 * 12);
}
BENCHMARK(BM_ExitSave)->Unit(benchmark::kMillisecond);

void BM_CrashGuardEntry(benchmark::State &state) {
    QTemporaryDir dir;
    TRegistryStore store(dir.path() + "/settings.reg");
    FillEntries(store, int(state.range(0)));
    TRegistry reg(KEY_ALL_ACCESS, store);
    reg.SetLazyWrite(false);
    reg.OpenKey("\\Software\\Quellbrook\\Crash\\ProcessingFiles", true);
    for (auto _ : state) {
        reg.WriteInteger("/home/user/videos/file being decoded.mkv", 1700000000);
        reg.DeleteValue("/home/user/videos/file being decoded.mkv");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CrashGuardEntry)->Arg(0)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_Load(benchmark::State &state) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/settings.reg";
    {
        TRegistryStore store(path);
        FillEntries(store, int(state.range(0)));
    }
    for (auto _ : state) {
        TRegistryStore store(path);
        benchmark::DoNotOptimize(store.LoadProblems().size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Load)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
