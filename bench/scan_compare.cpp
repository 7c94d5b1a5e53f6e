// Signature comparisons per second: pairs of image items through the rotation, mirror and
// negative tests (the full path a non-matching pair takes), pairs of audio fingerprints by
// blocks, and the similarity percentage of image pairs. 4096 items of random signatures, every
// pair of a sliding window compared. The baseline is the same image test written with a
// bit-by-bit count instead of the processor's population count.
#include "scan/Scan.h"
#include "scan/ScanItem.h"
#include "scan/ScanItemSignature.h"
#include "scan/pools/ScanGroup.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <random>

namespace {

// Builds count scan items with random signatures in one pool; the items are owned here and live as
// long as the set. kind goes to the pool as both small-integer arguments, and 1 (image) or 3
// (audio) decides which signature loop fills.
struct Items {
    TScan scan;
    TGroupPool pool;
    TGroopPoolDevice share;
    std::vector<std::unique_ptr<TScanItem>> items;
    Items(int kind, int count) : pool(&scan, int8_t(kind), int8_t(kind)), share(&pool, true) {
        // Fixed seed: every image benchmark builds Items(1, kItems) from the same seed, so the
        // fast test, the bit-by-bit baseline and the similarity run all compare identical
        // signatures.
        std::mt19937_64 rng(42);
        for (int i = 0; i < count; ++i) {
            TFindData fd;
            fd.Name = QStringLiteral("f%1.jpg").arg(i);
            // Sizes cycle through 1000 to 1006 (i % 7).
            fd.Size = 1000 + uint64_t(i % 7);
            TFoundFile found;
            found.Folder = QStringLiteral("/bench");
            found.FindData = &fd;
            auto item = std::make_unique<TScanItem>(&share, found);
            item->AllocSignature();
            // 10 sub-hashes for kind 1 and 24 otherwise, the same counts the Block and Words loops
            // below fill.
            item->AllocSubHashes(kind == 1 ? 10 : 24);
            // Only the cast that matches the allocated signature type succeeds, so each item gets
            // just one of the two fills.
            if (auto *img = dynamic_cast<TImageItemSignature *>(item->Signature()))
                for (int k = 0; k < 10; ++k) img->Block[k] = rng();
            if (auto *aud = dynamic_cast<TAudioItemSignature *>(item->Signature()))
                for (int k = 0; k < 24; ++k) aud->Words[k] = uint32_t(rng());
            items.push_back(std::move(item));
        }
    }
};

constexpr int kItems = 4096;
// Each item is compared with the next 16, wrapping at the end: 4096 × 16 = 65,536 pairs per
// iteration.
constexpr int kWindow = 16;

void BM_ImageSignatures(benchmark::State &state) {
    // A static set is built on the first call, before the timed loop, and is reused by later runs
    // of this benchmark.
    static Items set(1, kItems);
    const int32_t base[6] = {};
    int64_t pairs = 0, hits = 0;
    for (auto _ : state) {
        for (int i = 0; i < kItems; ++i)
            for (int j = 1; j <= kWindow; ++j) {
                hits += set.items[size_t(i)]->CompareImageSignatures(
                    *set.items[size_t((i + j) % kItems)], base, 12, true, true, true);
                ++pairs;
            }
    }
    benchmark::DoNotOptimize(hits);
    // kIsRate divides the pairs summed over all iterations by the total time.
    state.counters["pairs/s"] = benchmark::Counter(double(pairs), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ImageSignatures)->Unit(benchmark::kMillisecond);

// Counts set bits one shift at a time, 32 steps per word; 0b1011 gives 3.
int SlowBits(uint32_t x) {
    int n = 0;
    for (int b = 0; b < 32; ++b) n += (x >> b) & 1;
    return n;
}

void BM_ImageSignaturesBitByBit(benchmark::State &state) {
    static Items set(1, kItems);
    int64_t pairs = 0, hits = 0;
    for (auto _ : state) {
        for (int i = 0; i < kItems; ++i)
            for (int j = 1; j <= kWindow; ++j) {
                // The static_cast does not check the type, so these signatures must be image
                // signatures, as the kind-1 set makes them.
                const auto &A =
                    static_cast<const TImageItemSignature &>(*set.items[size_t(i)]->Signature());
                const auto &B = static_cast<const TImageItemSignature &>(
                    *set.items[size_t((i + j) % kItems)]->Signature());
                const uint32_t a6 = A.Word(6), a7 = A.Word(7);
                // Each line adds the differing bits of A's words 6 and 7 against one pair of B's
                // words 10 to 19. A pair at 12 or fewer is a hit, and || skips the remaining pairs
                // once one passes.
                bool hit = SlowBits(a7 ^ B.Word(11)) + SlowBits(a6 ^ B.Word(10)) <= 12 ||
                           SlowBits(a6 ^ B.Word(12)) + SlowBits(a7 ^ B.Word(13)) <= 12 ||
                           SlowBits(a6 ^ B.Word(14)) + SlowBits(a7 ^ B.Word(15)) <= 12 ||
                           SlowBits(a7 ^ B.Word(17)) + SlowBits(a6 ^ B.Word(16)) <= 12 ||
                           SlowBits(a6 ^ B.Word(18)) + SlowBits(a7 ^ B.Word(19)) <= 12;
                int d = 0;
                // ~A ^ B sets a bit where A and B agree, so d counts agreeing bits over words 6 to
                // 9. Twelve or fewer, meaning nearly opposite words, also counts as a hit.
                for (uint32_t w = 6; w <= 9; ++w) d += SlowBits(~A.Word(w) ^ B.Word(w));
                hits += hit || d <= 12;
                ++pairs;
            }
    }
    benchmark::DoNotOptimize(hits);
    state.counters["pairs/s"] = benchmark::Counter(double(pairs), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ImageSignaturesBitByBit)->Unit(benchmark::kMillisecond);

void BM_AudioSignatures(benchmark::State &state) {
    // The audio set (kind 3) has 24 sub-hashes and random Words.
    static Items set(3, kItems);
    int64_t pairs = 0, hits = 0;
    for (auto _ : state) {
        for (int i = 0; i < kItems; ++i)
            for (int j = 1; j <= kWindow; ++j) {
                hits += set.items[size_t(i)]->CompareAudioSignatures(
                    *set.items[size_t((i + j) % kItems)], 8, 2);
                ++pairs;
            }
    }
    benchmark::DoNotOptimize(hits);
    state.counters["pairs/s"] = benchmark::Counter(double(pairs), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AudioSignatures)->Unit(benchmark::kMillisecond);

void BM_ImageSimilarity(benchmark::State &state) {
    static Items set(1, kItems);
    int64_t pairs = 0, sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < kItems; ++i)
            for (int j = 1; j <= kWindow; ++j) {
                // The similarity values are summed so that DoNotOptimize keeps the calls from
                // being dropped.
                sum += set.items[size_t(i)]->GetSimilarity(*set.items[size_t((i + j) % kItems)], 3);
                ++pairs;
            }
    }
    benchmark::DoNotOptimize(sum);
    state.counters["pairs/s"] = benchmark::Counter(double(pairs), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ImageSimilarity)->Unit(benchmark::kMillisecond);

} // namespace

// The QCoreApplication exists for the whole run. Initialize must take the benchmark flags out of
// argc and argv before RunSpecifiedBenchmarks.
int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
