/*
 * Hashes bytes with 64-bit XXH3, choosing the AVX2 build once per process on x86 processors that
 * report it and the default build otherwise. TXxHashFile walks a file window by window and folds
 * each window's hash into one value. CalculateHash fetches the chosen function once and reuses it
 * for every window.
 */
#include "filetypes/Xxhash.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace {
uint64_t Xxh3_64_Default(const void *data, size_t length) {
    return XXH3_64bits(data, length);
}
} // namespace

#if defined(__x86_64__) || defined(__i386__)
uint64_t Xxh3_64_Avx2(const void *data, size_t length); // Xxh3Avx2.cpp
#endif

namespace {
using Xxh3Fn = uint64_t (*)(const void *, size_t);
Xxh3Fn Choose() {
#if defined(__x86_64__) || defined(__i386__)
    // Makes sure the processor data read by __builtin_cpu_supports is ready even when this runs
    // during static initialisation.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return &Xxh3_64_Avx2;
#endif
    return &Xxh3_64_Default;
}
// Chosen on first use (a thread-safe static), whatever the order of static initialisation.
inline Xxh3Fn Xxh3Impl() {
    static const Xxh3Fn fn = Choose();
    return fn;
}
} // namespace

uint64_t Xxh3_64(const void *data, size_t length) {
    return Xxh3Impl()(data, length);
}

uint64_t Xxh3Fold(uint64_t acc, uint64_t h) {
    // The shifts of acc make the fold depend on order, so swapping two windows changes the result.
    return acc ^ (h + 0x9E3779B97F4A7C15ull + (acc << 6) + (acc >> 2));
}

TXxHashFile::TXxHashFile(uint32_t windowLength, uint32_t gap)
    : FWindowLength(windowLength), FGap(gap) {}

void TXxHashFile::Open(const QString &path, uint64_t sizeLimit) {
    TMemoryMappedFile::Open(path, kGenericRead, kFileShareRead, kOpenExisting, kPageReadOnly,
                            kFileMapRead, sizeLimit, 16);
}

uint64_t TXxHashFile::CalculateHash(uint64_t startOffset, bool chain, uint64_t initial,
                                    const std::atomic<bool> *cancel) {
    const Xxh3Fn xxh3 = Xxh3Impl();
    uint64_t acc = initial;
    bool first = true;
    hashwalk::Walk(*this, startOffset, FWindowLength, FGap, true, Stop, cancel, Trace,
                   [&](const uint8_t *p, uint64_t n) {
                       const uint64_t h = xxh3(p, size_t(n));
                       // With chain set, initial is folded with the first window too, continuing
                       // an earlier value. Without chain, initial is returned only when no window
                       // lies at startOffset.
                       acc = (first && !chain) ? h : Xxh3Fold(acc, h);
                       first = false;
                   });
    return acc;
}
