// Speed of the signature cache's table store: index look-ups and inserts for 1,000,000 random
// 128-bit keys, and the same through a "TF" table (rows in the mapped file, shared/exclusive lock).
#include "database/DBLite.h"
#include "database/DBLiteDesc.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <chrono>
#include <cstring>
#include <memory_resource>
#include <random>
#include <shared_mutex>
#include <vector>

namespace {

constexpr size_t kKeys = 1000000;

const std::vector<TDBLiteKey128> &Keys() {
    static const std::vector<TDBLiteKey128> keys = [] {
        std::mt19937_64 rng(42);
        std::vector<TDBLiteKey128> k(kKeys);
        for (auto &key : k) key = {rng(), rng()};
        return k;
    }();
    return keys;
}

void BM_IndexInsert(benchmark::State &state) {
    for (auto _ : state) {
        std::pmr::unsynchronized_pool_resource heap;
        TDBLiteBTree<TDBLiteKey128> tree(true, &heap);
        uint64_t id = 608;
        for (const auto &k : Keys()) tree.InsertKey(k, id += 112);
        benchmark::DoNotOptimize(tree.Root());
        state.PauseTiming();
        tree.Release();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kKeys));
}
BENCHMARK(BM_IndexInsert)->Unit(benchmark::kMillisecond);

void BM_IndexLookup(benchmark::State &state) {
    std::pmr::unsynchronized_pool_resource heap;
    TDBLiteBTree<TDBLiteKey128> tree(true, &heap);
    uint64_t id = 608;
    for (const auto &k : Keys()) tree.InsertKey(k, id += 112);
    std::vector<TDBLiteKey128> order = Keys();
    std::shuffle(order.begin(), order.end(), std::mt19937_64(7));
    for (auto _ : state) {
        uint64_t sum = 0;
        bool found;
        for (const auto &k : order) sum += tree.FindValue(k, found);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kKeys));
}
BENCHMARK(BM_IndexLookup)->Unit(benchmark::kMillisecond);

// A "TF" table holding the million keys, built once.
struct TableFixture {
    QTemporaryDir dir;
    std::unique_ptr<TDBLiteTable> table;
    double insertSeconds = 0;
    TableFixture() {
        table = MakeCacheTable(dir.path(), "TF");
        table->CreateTable(true);
        table->OpenTable(2);
        uint8_t row[120] = {};
        const auto start = std::chrono::steady_clock::now();
        for (const auto &k : Keys()) {
            std::memcpy(row, &k.Lo, 8);
            std::memcpy(row + 8, &k.Hi, 8);
            table->BeginWrite();
            table->InsertRow(row, 0, false);
            table->EndWrite();
        }
        insertSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

TableFixture &Table() {
    static TableFixture f;
    return f;
}

void BM_TableInsert(benchmark::State &state) {
    for (auto _ : state) {
        QTemporaryDir dir;
        auto t = MakeCacheTable(dir.path(), "TF");
        t->CreateTable(true);
        t->OpenTable(2);
        uint8_t row[120] = {};
        for (const auto &k : Keys()) {
            std::memcpy(row, &k.Lo, 8);
            std::memcpy(row + 8, &k.Hi, 8);
            t->BeginWrite();
            benchmark::DoNotOptimize(t->InsertRow(row, 0, false));
            t->EndWrite();
        }
        state.PauseTiming();
        t.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kKeys));
}
BENCHMARK(BM_TableInsert)->Unit(benchmark::kMillisecond)->Iterations(1);

// Look-up of a key's row id under the shared lock (what a scan item does before it maps a row).
void BM_TableKeyLookup(benchmark::State &state) {
    TDBLiteTable &t = *Table().table;
    std::vector<TDBLiteKey128> order = Keys();
    std::shuffle(order.begin(), order.end(), std::mt19937_64(9));
    for (auto _ : state) {
        uint64_t sum = 0;
        for (const auto &k : order) {
            t.BeginRead();
            sum += t.FindIndexValue128(0, k);
            t.EndRead();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kKeys));
}
BENCHMARK(BM_TableKeyLookup)->Unit(benchmark::kMillisecond);

// Look-up and read of the row (maps the row's view: random keys move the view almost each time).
void BM_TableRowLookup(benchmark::State &state) {
    TDBLiteTable &t = *Table().table;
    std::vector<TDBLiteKey128> order = Keys();
    std::shuffle(order.begin(), order.end(), std::mt19937_64(11));
    for (auto _ : state) {
        uint64_t sum = 0;
        for (const auto &k : order) {
            t.BeginRead();
            uint8_t *row = t.FindRowByKey128(0, k);
            sum += t.GetFieldValue(row, 24);
            t.EndRead();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kKeys));
}
BENCHMARK(BM_TableRowLookup)->Unit(benchmark::kMillisecond);

// The same keys in file order: consecutive rows share a view, as in a scan of one folder.
void BM_TableRowLookupInFileOrder(benchmark::State &state) {
    TDBLiteTable &t = *Table().table;
    for (auto _ : state) {
        uint64_t sum = 0;
        for (const auto &k : Keys()) {
            t.BeginRead();
            uint8_t *row = t.FindRowByKey128(0, k);
            sum += t.GetFieldValue(row, 24);
            t.EndRead();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kKeys));
}
BENCHMARK(BM_TableRowLookupInFileOrder)->Unit(benchmark::kMillisecond);

// The first look-up by content hash in a "TF" table of 200,000 rows whose hash index is built
// when first asked (a media search after an identical-content scan): the rows are read from the
// file and the index is built, under the shared lock. Beside it, the same look-up in a table that
// built the index when it opened (the opening not timed).
template <bool deferred>
void BM_HashIndexFirstLookup(benchmark::State &state) {
    constexpr uint64_t kRows = 200000;
    QTemporaryDir dir;
    {
        auto t = MakeCacheTable(dir.path(), "TF");
        t->CreateTable(true);
        t->OpenTable(2);
        std::mt19937_64 rng(17);
        uint8_t row[120] = {};
        t->BeginWrite();
        for (uint64_t i = 0; i < kRows; ++i) {
            const uint64_t lo = rng(), hi = rng();
            // About two rows in five share their content with another.
            const uint64_t hash = rng() % 5 < 2 ? i / 2 : rng();
            std::memcpy(row, &lo, 8);
            std::memcpy(row + 8, &hi, 8);
            std::memcpy(row + 40, &hash, 8);
            t->InsertRow(row, 0, false);
        }
        t->EndWrite();
        t->CloseTable();
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto t = MakeCacheTable(dir.path(), "TF");
        if (deferred) t->DeferIndex(kTFHash2Field);
        t->OpenTable(2);
        state.ResumeTiming();
        t->BeginRead();
        benchmark::DoNotOptimize(t->FindIndexList(kTFHash2Field, 12345).size());
        t->EndRead();
        state.PauseTiming();
        t.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HashIndexFirstLookup<true>)
    ->Name("BM_HashIndexFirstLookup/BuiltWhenAsked")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashIndexFirstLookup<false>)
    ->Name("BM_HashIndexFirstLookup/BuiltOnOpening")
    ->Unit(benchmark::kMillisecond);

// Look-ups from 1, 2, 4 and 8 threads at once, each through the table's shared lock (what every
// scan worker does), beside the same look-ups under std::shared_mutex and under no lock at all.
// "lookups/s" is the total over all threads
// (the sum of each thread's rate over its own wall time).
enum class LockKind { Table, StdShared, None };

template <LockKind kind>
void BM_ThreadedKeyLookup(benchmark::State &state) {
    TDBLiteTable &t = *Table().table;
    static std::shared_mutex shared;
    constexpr size_t kChunk = 65536;
    std::mt19937_64 rng(13 + state.thread_index());
    const auto &keys = Keys();
    uint64_t sum = 0, done = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        size_t at = rng() % (kKeys - kChunk);
        for (size_t i = 0; i < kChunk; ++i, at = (at + 7919) % kKeys) {
            if constexpr (kind == LockKind::Table) {
                t.BeginRead();
                sum += t.FindIndexValue128(0, keys[at]);
                t.EndRead();
            } else if constexpr (kind == LockKind::StdShared) {
                std::shared_lock<std::shared_mutex> guard(shared);
                sum += t.FindIndexValue128(0, keys[at]);
            } else {
                sum += t.FindIndexValue128(0, keys[at]);
            }
        }
        done += kChunk;
    }
    benchmark::DoNotOptimize(sum);
    // Each thread's own rate over its own wall time; the counters of the threads are summed.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["lookups/s"] = benchmark::Counter(static_cast<double>(done) / seconds);
}
BENCHMARK(BM_ThreadedKeyLookup<LockKind::Table>)
    ->Name("BM_ThreadedKeyLookup/TableLock")
    ->ThreadRange(1, 8)
    ->UseRealTime()
    ->MinTime(1.0);
BENCHMARK(BM_ThreadedKeyLookup<LockKind::StdShared>)
    ->Name("BM_ThreadedKeyLookup/StdSharedMutex")
    ->ThreadRange(1, 8)
    ->UseRealTime()
    ->MinTime(1.0);
BENCHMARK(BM_ThreadedKeyLookup<LockKind::None>)
    ->Name("BM_ThreadedKeyLookup/NoLock")
    ->ThreadRange(1, 8)
    ->UseRealTime()
    ->MinTime(1.0);

} // namespace

BENCHMARK_MAIN();
