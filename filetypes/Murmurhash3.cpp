/*
 * Computes the x64 128-bit MurmurHash3 of a byte range and, through TMurmurHash3File, of a file
 * walked window by window. Each window is hashed with seed 0, and the result is chained into the
 * running value by hashing the 32-byte little-endian pair. The load and store helpers fix
 * little-endian byte order, so block reads and the chained pair give the same values on any host.
 * Open sets views of 16 granules for the walk.
 */
#include "filetypes/Murmurhash3.h"

#include <cstring>

namespace {

inline uint64_t Rotl64(uint64_t x, int r) {
    // Callers pass only 27, 31 or 33, so both shifts stay below 64.
    return (x << r) | (x >> (64 - r));
}

inline uint64_t Fmix64(uint64_t k) {
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdull;
    k ^= k >> 33;
    k *= 0xc4ceb9fe1a85ec53ull;
    k ^= k >> 33;
    return k;
}

inline uint64_t LoadLe64(const uint8_t *p) {
    uint64_t v;
    // memcpy permits an unaligned p; the swap on big-endian hosts makes the loaded value match a
    // little-endian read.
    std::memcpy(&v, p, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

inline void StoreLe64(uint8_t *p, uint64_t v) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    std::memcpy(p, &v, 8);
}

} // namespace

TMurmurHash128 MurmurHash3_x64_128(const void *key, size_t len, uint32_t seed) {
    const auto *data = static_cast<const uint8_t *>(key);
    // Whole 16-byte blocks go through the loop and the 0 to 15 leftover bytes through the switch;
    // len 37 gives 2 blocks and a 5-byte tail.
    const size_t nblocks = len / 16;
    uint64_t h1 = seed;
    uint64_t h2 = seed;
    const uint64_t c1 = 0x87c37b91114253d5ull;
    const uint64_t c2 = 0x4cf5ad432745937full;

    for (size_t i = 0; i < nblocks; ++i) {
        uint64_t k1 = LoadLe64(data + i * 16);
        uint64_t k2 = LoadLe64(data + i * 16 + 8);
        k1 *= c1;
        k1 = Rotl64(k1, 31);
        k1 *= c2;
        h1 ^= k1;
        h1 = Rotl64(h1, 27);
        h1 += h2;
        h1 = h1 * 5 + 0x52dce729;
        k2 *= c2;
        k2 = Rotl64(k2, 33);
        k2 *= c1;
        h2 ^= k2;
        h2 = Rotl64(h2, 31);
        h2 += h1;
        h2 = h2 * 5 + 0x38495ab5;
    }

    const uint8_t *tail = data + nblocks * 16;
    uint64_t k1 = 0;
    uint64_t k2 = 0;
    // Tail bytes 8-14 fill k2 and bytes 0-7 fill k1, each word mixed once into its lane. A 5-byte
    // tail touches only k1, and a length that is a multiple of 16 skips both.
    switch (len & 15) {
    case 15: k2 ^= uint64_t(tail[14]) << 48; [[fallthrough]];
    case 14: k2 ^= uint64_t(tail[13]) << 40; [[fallthrough]];
    case 13: k2 ^= uint64_t(tail[12]) << 32; [[fallthrough]];
    case 12: k2 ^= uint64_t(tail[11]) << 24; [[fallthrough]];
    case 11: k2 ^= uint64_t(tail[10]) << 16; [[fallthrough]];
    case 10: k2 ^= uint64_t(tail[9]) << 8; [[fallthrough]];
    case 9:
        k2 ^= uint64_t(tail[8]);
        k2 *= c2;
        k2 = Rotl64(k2, 33);
        k2 *= c1;
        h2 ^= k2;
        [[fallthrough]];
    case 8: k1 ^= uint64_t(tail[7]) << 56; [[fallthrough]];
    case 7: k1 ^= uint64_t(tail[6]) << 48; [[fallthrough]];
    case 6: k1 ^= uint64_t(tail[5]) << 40; [[fallthrough]];
    case 5: k1 ^= uint64_t(tail[4]) << 32; [[fallthrough]];
    case 4: k1 ^= uint64_t(tail[3]) << 24; [[fallthrough]];
    case 3: k1 ^= uint64_t(tail[2]) << 16; [[fallthrough]];
    case 2: k1 ^= uint64_t(tail[1]) << 8; [[fallthrough]];
    case 1:
        k1 ^= uint64_t(tail[0]);
        k1 *= c1;
        k1 = Rotl64(k1, 31);
        k1 *= c2;
        h1 ^= k1;
        break;
    default: break;
    }

    // A trailing zero byte adds nothing through the tail words, so mixing in len is what separates
    // "abc" from "abc" followed by a zero.
    h1 ^= uint64_t(len);
    h2 ^= uint64_t(len);
    h1 += h2;
    h2 += h1;
    h1 = Fmix64(h1);
    h2 = Fmix64(h2);
    h1 += h2;
    h2 += h1;
    return {h1, h2};
}

TMurmurHash3File::TMurmurHash3File(uint32_t windowLength, uint32_t gap)
    : FWindowLength(windowLength), FGap(gap) {}

void TMurmurHash3File::Open(const QString &path, uint64_t sizeLimit) {
    TMemoryMappedFile::Open(path, kGenericRead, kFileShareRead, kOpenExisting, kPageReadOnly,
                            kFileMapRead, sizeLimit, 16);
}

TMurmurHash128 TMurmurHash3File::CalculateHash(uint64_t startOffset, const TMurmurHash128 *initial,
                                               const std::atomic<bool> *cancel) {
    // Without initial, the first window's own hash starts the chain, so a one-window file yields
    // exactly its MurmurHash3 with seed 0.
    TMurmurHash128 acc = initial ? *initial : TMurmurHash128{};
    bool have = initial != nullptr;
    hashwalk::Walk(*this, startOffset, FWindowLength, FGap, true, Stop, cancel, Trace,
                   [&](const uint8_t *p, uint64_t n) {
                       const TMurmurHash128 w = MurmurHash3_x64_128(p, size_t(n), 0);
                       if (!have) {
                           acc = w;
                           have = true;
                           return;
                       }
                       // The running value comes first and the window hash second, so swapping two
                       // windows changes the result.
                       uint8_t pair[32];
                       StoreLe64(pair, acc.h1);
                       StoreLe64(pair + 8, acc.h2);
                       StoreLe64(pair + 16, w.h1);
                       StoreLe64(pair + 24, w.h2);
                       acc = MurmurHash3_x64_128(pair, sizeof pair, 0);
                   });
    return acc;
}
