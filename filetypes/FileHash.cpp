/*
 * Computes the three hash parts of a file. For each part it chooses a start offset, a mapping
 * limit, a window and a gap, then runs the algorithm the settings select over that range. Parts 2
 * and 3 can chain from part 1's value so they continue its hash. ComputeFileHashParts12 gets parts
 * 1 and 2 from one opened XXH3 file by shrinking its usable size and then restoring it.
 */
#include "filetypes/FileHash.h"

namespace {
constexpr uint64_t kFirstBytes = kFileHashFirstBytes;
}

uint32_t SampleWindow(const THashSettings &s) {
    return SampleWindowLength(s.BlockSize);
}

uint32_t SampleGap(uint64_t size, const THashSettings &s) {
    // The curve lies between its two points, each clamped to 0 .. INT32_MAX: it fits the
    // hashers' 32-bit gap.
    return uint32_t(::SampleGap(size, s.BlockGapP0x, s.BlockGapP0y, s.BlockGapP1x, s.BlockGapP1y));
}

uint64_t ComputeFileHashPart(const QString &path, uint64_t size, int part, const uint64_t *part1,
                             const THashSettings &s, const std::atomic<bool> *cancel,
                             const TWindowTrace &trace,
                             const std::function<void(int fd)> &opened) {
    // Checked before anything is opened, so an empty file is never mapped.
    if (size == 0) return 0;
    uint64_t start = 0, limit = 0, initial = 0;
    uint32_t window = uint32_t(kFirstBytes), gap = 0;
    bool chain = false;
    switch (part) {
    // Part 1 maps only the first 4096 bytes and walks them from offset 0, unchained.
    case 1: limit = kFirstBytes; break;
    case 2:
        // Without part 1's value, part 2 hashes the whole file from offset 0 with no chain.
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
        // Only part 3 samples: its window comes from BlockSize and its gap grows with the file
        // size.
        window = SampleWindow(s);
        gap = SampleGap(size, s);
        break;
    default: return 0;
    }
    const eHashAlgo algo = HashAlgoChoice(s.HashAlgo);
    switch (algo) {
    case eHashAlgo::Crc32:
    case eHashAlgo::Crc64: {
        // CRC files get window 0 and gap 0 here, so part 3 with a CRC walks every byte after
        // offset 4096 rather than a sample.
        TCrc3264File f(0, 0, algo == eHashAlgo::Crc32);
        f.Trace = trace;
        f.Open(path, limit);
        if (opened) opened(f.Descriptor());
        return f.CalculateCrc(start, initial, cancel);
    }
    case eHashAlgo::Murmur3: {
        TMurmurHash3File f(window, 0);
        f.Trace = trace;
        f.Open(path, limit);
        if (opened) opened(f.Descriptor());
        // Murmur3 gets part 1's value as the low half of its 128-bit seed and uses no gap. Only h1
        // of the result is returned.
        const TMurmurHash128 seed{initial, 0};
        return f.CalculateHash(start, &seed, cancel).h1;
    }
    case eHashAlgo::Xxh3:
    default: {
        TXxHashFile f(window, gap);
        f.Trace = trace;
        f.Open(path, limit);
        if (opened) opened(f.Descriptor());
        return f.CalculateHash(start, chain, initial, cancel);
    }
    }
}

bool HashPartsTogether(uint64_t size, const THashSettings &s) {
    return HashAlgoChoice(s.HashAlgo) == eHashAlgo::Xxh3 && size > kFirstBytes;
}

bool ComputeFileHashParts12(const QString &path, uint64_t size, const THashSettings &s,
                            const std::atomic<bool> *cancel, uint64_t &part1, uint64_t &part2,
                            const TWindowTrace &trace) {
    // This is the only use of size here.
    if (!HashPartsTogether(size, s)) return false;
    TXxHashFile f(uint32_t(kFirstBytes), 0);
    f.Trace = trace;
    f.Open(path, 0);
    // The first view is read whole; part 1 walks its first 4096 bytes, part 2 the rest.
    f.Map(0, 0);
    const uint64_t usable = f.UsableSize();
    // With the usable size cut to 4096, the first walk ends there and gives the same value as part
    // 1 from ComputeFileHashPart.
    f.SetUsableSize(kFirstBytes);
    part1 = f.CalculateHash(0, false, 0, cancel);
    // A cancel after part 1 still returns true, with part2 left as the caller passed it.
    if (cancel && cancel->load(std::memory_order_relaxed)) return true;
    // The full usable size is restored before part 2 continues from part 1's value at offset 4096.
    f.SetUsableSize(usable);
    part2 = f.CalculateHash(kFirstBytes, true, part1, cancel);
    return true;
}
