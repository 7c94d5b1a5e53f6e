// XXH3 64-bit of a file range, one hash per window, folded into one value:
// acc ^= h + 0x9E3779B97F4A7C15 + (acc << 6) + (acc >> 2). The first window of an unchained
// walk replaces the accumulator instead, so a one-window file gives plain XXH3_64bits.
#pragma once

#include "filetypes/WindowWalk.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

uint64_t Xxh3_64(const void *data, size_t length);
uint64_t Xxh3Fold(uint64_t acc, uint64_t windowHash);

class TXxHashFile : public TMemoryMappedFile {
public:
    TXxHashFile(uint32_t windowLength, uint32_t gap);
    void Open(const QString &path, uint64_t sizeLimit);
    uint64_t CalculateHash(uint64_t startOffset, bool chain, uint64_t initial,
                           const std::atomic<bool> *cancel);

    std::atomic<bool> Stop{false};
    TWindowTrace Trace;

private:
    uint32_t FWindowLength;
    uint32_t FGap;
};
