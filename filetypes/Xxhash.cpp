#include "filetypes/Xxhash.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

uint64_t Xxh3_64(const void *data, size_t length) { return XXH3_64bits(data, length); }

uint64_t Xxh3Fold(uint64_t acc, uint64_t h) { return acc ^ (h + 0x9E3779B97F4A7C15ull + (acc << 6) + (acc >> 2)); }

TXxHashFile::TXxHashFile(uint32_t windowLength, uint32_t gap) : FWindowLength(windowLength), FGap(gap) {}

void TXxHashFile::Open(const QString &path, uint64_t sizeLimit) {
    TMemoryMappedFile::Open(path, kGenericRead, kFileShareRead, kOpenExisting, kPageReadOnly, kFileMapRead,
                            sizeLimit, 16);
}

uint64_t TXxHashFile::CalculateHash(uint64_t startOffset, bool chain, uint64_t initial,
                                    const std::atomic<bool> *cancel) {
    uint64_t acc = initial;
    bool first = true;
    hashwalk::Walk(*this, startOffset, FWindowLength, FGap, true, Stop, cancel, Trace,
                   [&](const uint8_t *p, uint64_t n) {
                       const uint64_t h = XXH3_64bits(p, size_t(n));
                       acc = (first && !chain) ? h : Xxh3Fold(acc, h);
                       first = false;
                   });
    return acc;
}
