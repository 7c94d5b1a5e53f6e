#include "filetypes/FileHash.h"

#include <cmath>

namespace {
constexpr uint64_t kFirstBytes = 4096;
}

eHashAlgo HashAlgoOf(int32_t hashAlgo) {
    switch (hashAlgo) {
    case 1: return haCrc32;
    case 2: return haCrc64;
    case 3: return haMurmur3;
    default: return haXxh3;
    }
}

uint32_t SampleGap(uint64_t size, const THashSettings &s) {
    // The threshold is a signed 32-bit setting widened to 64 bits and compared unsigned.
    if (size <= uint64_t(int64_t(s.BlockGapP0x)))
        return 0;
    const float x = float(size);
    const long double x0 = s.BlockGapP0x, y0 = s.BlockGapP0y, x1 = s.BlockGapP1x, y1 = s.BlockGapP1y;
    long double y;
    if (x <= x0)
        y = y0;
    else if (x >= x1)
        y = y1;
    else {
        // The differences are formed in 32 bits (wrapping), as the curve was always computed.
        const int32_t dy = int32_t(uint32_t(s.BlockGapP1y) - uint32_t(s.BlockGapP0y));
        const int32_t dx = int32_t(uint32_t(s.BlockGapP1x) - uint32_t(s.BlockGapP0x));
        y = y0 + (long double)dy / (long double)dx * ((long double)x - x0);
    }
    if (!(y > 0))
        return 0; // a curve below zero (negative settings) means no gap
    if (y >= 4294967295.0L)
        y = 4294967295.0L;
    const uint64_t g = uint64_t(std::trunc(y));
    return uint32_t(g & ~uint64_t(1023));
}

uint32_t SampleWindow(const THashSettings &s) { return s.BlockSize < 0 ? 0u : uint32_t(s.BlockSize); }

uint64_t ComputeFileHashPart(const QString &path, uint64_t size, int part, const uint64_t *part1,
                             const THashSettings &s, const std::atomic<bool> *cancel, const TWindowTrace &trace) {
    if (size == 0)
        return 0;
    uint64_t start = 0, limit = 0, initial = 0;
    uint32_t window = uint32_t(kFirstBytes), gap = 0;
    bool chain = false;
    switch (part) {
    case 1:
        limit = kFirstBytes;
        break;
    case 2:
        if (part1) {
            start = kFirstBytes;
            initial = *part1;
            chain = true;
        }
        break;
    case 3:
        start = kFirstBytes;
        initial = part1 ? *part1 : 0;
        chain = true;
        window = SampleWindow(s);
        gap = SampleGap(size, s);
        break;
    default:
        return 0;
    }
    switch (HashAlgoOf(s.HashAlgo)) {
    case haCrc32:
    case haCrc64: {
        TCrc3264File f(0, 0, HashAlgoOf(s.HashAlgo) == haCrc32);
        f.Trace = trace;
        f.Open(path, limit);
        return f.CalculateCrc(start, initial, cancel);
    }
    case haMurmur3: {
        TMurmurHash3File f(window, 0);
        f.Trace = trace;
        f.Open(path, limit);
        const TMurmurHash128 seed{initial, 0};
        return f.CalculateHash(start, &seed, cancel).h1;
    }
    case haXxh3:
    default: {
        TXxHashFile f(window, gap);
        f.Trace = trace;
        f.Open(path, limit);
        return f.CalculateHash(start, chain, initial, cancel);
    }
    }
}
