/*
 * Computes CRC-32 through zlib and CRC-64 through an eight-bytes-at-a-time table method, and feeds
 * a mapped file's range through either one window at a time. TCrc3264File opens the file
 * read-only. CalculateCrc hands each window the walker delivers to the chosen update function and
 * carries the running value between calls, so the result matches one pass over the same bytes.
 */
#include "filetypes/Crc3264.h"

#include <array>
#include <cstring>
#include <zlib.h>

namespace {

constexpr uint64_t kJonesReflected = 0x95AC9329AC4BC9B5ull;

// Slicing-by-8 tables: row 0 is the plain byte table, row k advances a byte by k more bytes.
struct Crc64Tables {
    // t[k][i] is the CRC contribution of byte value i followed by k zero bytes, so eight table
    // reads fold in eight input bytes at once.
    std::array<std::array<uint64_t, 256>, 8> t{};
    constexpr Crc64Tables() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint64_t c = i;
            // The bitwise reflected CRC: eight shifts, with the polynomial XOR-ed in whenever the
            // bit shifted out is set.
            for (int b = 0; b < 8; ++b) c = (c & 1) ? (c >> 1) ^ kJonesReflected : c >> 1;
            t[0][i] = c;
        }
        // Row k extends row k-1 by one more zero byte, using row 0 for the byte that shifts out.
        for (int k = 1; k < 8; ++k)
            for (uint32_t i = 0; i < 256; ++i)
                t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    }
};
constexpr Crc64Tables kCrc64{};

// Reads eight bytes as a little-endian value on either host byte order, because the reflected CRC
// consumes the lowest-addressed byte first.
inline uint64_t LoadLe64(const uint8_t *p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

} // namespace

uint64_t Crc64TableEntry(uint8_t index) {
    return kCrc64.t[0][index];
}

uint32_t Crc32Update(uint32_t crc, const uint8_t *data, size_t length) {
    // zlib's crc32 inverts before and after each call, which is the continued CRC-32.
    return uint32_t(crc32_z(crc, data, length));
}

uint64_t Crc64Update(uint64_t crc, const uint8_t *data, size_t length) {
    const auto &t = kCrc64.t;
    // Eight bytes per step while at least eight remain; the fewer than eight left at the end are
    // folded in one at a time with row 0.
    while (length >= 8) {
        // The low byte of crc now combines with the first of the eight bytes, so it takes the row
        // with the most following bytes (t[7]); the top byte takes t[0].
        crc ^= LoadLe64(data);
        crc = t[7][crc & 0xFF] ^ t[6][(crc >> 8) & 0xFF] ^ t[5][(crc >> 16) & 0xFF] ^
              t[4][(crc >> 24) & 0xFF] ^ t[3][(crc >> 32) & 0xFF] ^ t[2][(crc >> 40) & 0xFF] ^
              t[1][(crc >> 48) & 0xFF] ^ t[0][crc >> 56];
        data += 8;
        length -= 8;
    }
    while (length--) crc = t[0][(crc ^ *data++) & 0xFF] ^ (crc >> 8);
    return crc;
}

TCrc3264File::TCrc3264File(uint32_t windowLength, uint32_t gap, bool crc32Mode)
    : FWindowLength(windowLength), FGap(gap), FCrc32Mode(crc32Mode) {}

void TCrc3264File::Open(const QString &path, uint64_t sizeLimit) {
    TMemoryMappedFile::Open(path, kGenericRead, kFileShareRead, kOpenExisting, kPageReadOnly,
                            kFileMapRead, sizeLimit, 16);
}

uint64_t TCrc3264File::CalculateCrc(uint64_t startOffset, uint64_t initial,
                                    const std::atomic<bool> *cancel) {
    if (FCrc32Mode) {
        uint32_t c = uint32_t(initial);
        bool any = false;
        hashwalk::Walk(*this, startOffset, FWindowLength, FGap, false, Stop, cancel, Trace,
                       [&](const uint8_t *p, uint64_t n) {
                           c = Crc32Update(c, p, size_t(n));
                           any = true;
                       });
        // When the walk delivered no bytes, initial is returned whole, including its high 32 bits,
        // instead of the 32-bit truncated value.
        return any ? uint64_t(c) : initial;
    }
    uint64_t c = initial;
    hashwalk::Walk(*this, startOffset, FWindowLength, FGap, false, Stop, cancel, Trace,
                   [&](const uint8_t *p, uint64_t n) { c = Crc64Update(c, p, size_t(n)); });
    return c;
}
