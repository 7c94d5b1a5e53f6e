// Formatting costs of the grid's hot texts: size texts in both unit systems, date-time texts by
// order and the bit-vector edit distance beside the row form on 64-unit names.
// items_per_second is calls per second.
#include "core/DateTimeText.h"
#include "core/FuzzyText.h"
#include "core/NumText.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

// Builds 4096 sizes, each a random 64-bit value shifted right by 0 to 59 bits, so small and very
// large magnitudes both appear. The fixed seed repeats them on each run.
std::vector<int64_t> Sizes() {
    std::mt19937_64 rng(1);
    std::vector<int64_t> sizes(4096);
    for (int64_t &s : sizes) s = int64_t(rng() >> (rng() % 60));
    return sizes;
}

void BM_SizeToStr(benchmark::State &state) {
    const auto sizes = Sizes();
    const QString sep = QStringLiteral(" ");
    size_t i = 0;
    // Masking with 4095 cycles through the 4096 sizes in order.
    for (auto _ : state) benchmark::DoNotOptimize(SizeToStr(sizes[i++ & 4095], 2, sep));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SizeToStr);

void BM_SizeToStrSI(benchmark::State &state) {
    const auto sizes = Sizes();
    const QString sep = QStringLiteral(" ");
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(SizeToStrSI(sizes[i++ & 4095], 2, sep));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SizeToStrSI);

void BM_DateTimeToStrByOrder(benchmark::State &state) {
    int i = 0;
    for (auto _ : state) {
        ++i;
        // Each field stays in its range, with day 1 to 28 existing in every month. The last
        // argument cycles through 0, 1 and 2.
        benchmark::DoNotOptimize(DateTimeToStrByOrder(1 + i % 28, 1 + i % 12, 2000 + i % 30, i % 24,
                                                      i % 60, i % 60, i % 3));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DateTimeToStrByOrder);

// Builds 256 names of 64 characters drawn from a 13-character set that includes a space. Names
// share many characters, so the distances are far from trivial.
std::vector<QString> Names64() {
    std::mt19937 rng(2);
    std::vector<QString> names(256);
    for (QString &n : names)
        for (int k = 0; k < 64; ++k) n += QLatin1Char("abcdefgh 0123"[rng() % 13]);
    return names;
}

void BM_EditDistanceRow64(benchmark::State &state) {
    const auto names = Names64();
    size_t i = 0;
    for (auto _ : state) {
        // The second index 7i+1 always differs from i modulo 256, because 6i+1 is odd, so a name
        // is never compared with itself. For example, i = 37 pairs names 37 and 4.
        const QString &a = names[i & 255], &b = names[(i * 7 + 1) & 255];
        benchmark::DoNotOptimize(EditDistance(a.constData(), 64, b.constData(), 64));
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EditDistanceRow64);

void BM_EditDistanceBits64(benchmark::State &state) {
    const auto names = Names64();
    size_t i = 0;
    for (auto _ : state) {
        const QString &a = names[i & 255], &b = names[(i * 7 + 1) & 255];
        benchmark::DoNotOptimize(EditDistanceBits(a.constData(), 64, b.constData(), 64));
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EditDistanceBits64);

} // namespace

BENCHMARK_MAIN();
