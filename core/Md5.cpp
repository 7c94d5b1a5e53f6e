/*
 * Hashes memory with QCryptographicHash's MD5 and turns the 16-byte digest into 32 lower-case hex
 * digits; HexToInt64 reads 16 of those digits back as a number. The Md5 object is only allocated
 * and freed here, and hashing never uses it.
 */
#include "core/Md5.h"

#include <QCryptographicHash>

void Md5::Create(Md5 *&md5) {
    md5 = new Md5;
}

void Md5::Destroy(Md5 *md5) {
    delete md5;
}

QByteArray Md5::HashBuffer(Md5 *, const void *data, size_t count) {
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(QByteArrayView(static_cast<const char *>(data), qsizetype(count)));
    const QByteArray digest = hash.result();
    return DigestToHex(reinterpret_cast<const uint8_t *>(digest.constData()));
}

QByteArray Md5::HashString(Md5 *md5, const QByteArray &text) {
    return HashBuffer(md5, text.constData(), size_t(text.size()));
}

namespace {

// Reads up to 8 hex digits of either case, most significant first. An empty input, or any
// character that is not a hex digit, makes the whole half 0.
uint32_t ParseHalf(const QByteArray &digits) {
    if (digits.isEmpty()) return 0;
    uint32_t value = 0;
    for (const char c : digits) {
        uint32_t v;
        if (c >= '0' && c <= '9')
            v = uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            v = uint32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            v = uint32_t(c - 'A' + 10);
        else
            return 0;
        value = (value << 4) | v;
    }
    return value;
}

} // namespace

int64_t Md5::HexToInt64(const QByteArray &digest, bool firstHalf) {
    const qsizetype start = firstHalf ? 0 : 16;
    const uint32_t high = ParseHalf(digest.mid(start, 8));
    const uint32_t low = ParseHalf(digest.mid(start + 8, 8));
    // The first 8 digits form the high word, so "ffffffffffffffff" gives -1 and "0000000100000000"
    // gives 4294967296.
    return int64_t((uint64_t(high) << 32) | low);
}

QByteArray Md5::DigestToHex(const uint8_t digest[16]) {
    static const char kDigits[] = "0123456789abcdef";
    QByteArray hex(32, Qt::Uninitialized);
    for (int i = 0; i < 16; ++i) {
        // The high nibble comes first, so byte 0xA7 becomes "a7".
        hex[2 * i] = kDigits[digest[i] >> 4];
        hex[2 * i + 1] = kDigits[digest[i] & 15];
    }
    return hex;
}
