// MurmurHash3_x64_128 of a file range, one hash per window, chained into one 128-bit value:
// the running value becomes the hash (seed 0) of the 32 bytes "running value, window hash",
// each as h1 then h2, little-endian.
#pragma once

#include "filetypes/WindowWalk.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

struct TMurmurHash128 {
    uint64_t h1 = 0;
    uint64_t h2 = 0;
    friend bool operator==(const TMurmurHash128 &, const TMurmurHash128 &) = default;
};

TMurmurHash128 MurmurHash3_x64_128(const void *data, size_t length, uint32_t seed);

class TMurmurHash3File : public TMemoryMappedFile {
public:
    TMurmurHash3File(uint32_t windowLength, uint32_t gap);
    void Open(const QString &path, uint64_t sizeLimit);
    // The chained hash from startOffset on; initial may be null (the first window's hash then
    // starts the chain). With no window at the offset: the initial value, or 0 without one.
    TMurmurHash128 CalculateHash(uint64_t startOffset, const TMurmurHash128 *initial,
                                 const std::atomic<bool> *cancel);

    std::atomic<bool> Stop{false};
    TWindowTrace Trace;

private:
    uint32_t FWindowLength;
    uint32_t FGap;
};
