// MD5 digests (RFC 1321) of data held in memory, as 32 lower-case hexadecimal digits. The
// scrambler takes its fixed key from a digest; start-up names a section of its start file by one.
#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>

// Holds no state: the digest operations take it only to keep their traditional shape.
class Md5 {
public:
    static void Create(Md5 *&md5);
    // Frees the object the variable holds, if any; the variable itself is left as it is.
    static void Destroy(Md5 *md5);

    static QByteArray HashBuffer(Md5 *md5, const void *data, size_t count);
    static QByteArray HashString(Md5 *md5, const QByteArray &text);
    // 16 of the digest's digits as a two's-complement 64-bit number: digits 1-16 with firstHalf,
    // else digits 17-32. A missing or non-hexadecimal half of 8 digits counts as 0.
    static int64_t HexToInt64(const QByteArray &digest, bool firstHalf);
    static QByteArray DigestToHex(const uint8_t digest[16]);
};
