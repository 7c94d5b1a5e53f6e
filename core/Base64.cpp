/*
 * Turns bytes into standard Base64 with '=' padding and back, and rewrites standard text into the
 * URL-safe form. Encoding packs three bytes into 24 bits and emits four 6-bit alphabet indices.
 * Decoding shifts each character's 6-bit value, looked up in a compile-time table, into a group
 * that yields three bytes for every four characters. The QByteArray overloads only pass a pointer
 * and a length on to these two routines.
 */
#include "core/Base64.h"

#include <cstring>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of each byte in the alphabet, -1 for a byte that ends the decoding.
struct DecodeTable {
    int8_t value[256];
    // Every byte starts at -1, then the 64 alphabet characters get their index, so '=' and every
    // other byte stay -1.
    constexpr DecodeTable() : value() {
        for (int i = 0; i < 256; ++i) value[i] = -1;
        for (int i = 0; i < 64; ++i) value[uint8_t(kAlphabet[i])] = int8_t(i);
    }
};
constexpr DecodeTable kDecode;

} // namespace

QByteArray Base64Encode(const uint8_t *bytes, size_t count) {
    QByteArray out;
    // Four characters for each started group of three bytes: 5 bytes reserve (5 + 2) / 3 * 4 = 8.
    out.reserve(qsizetype((count + 2) / 3 * 4));
    size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        const uint32_t v = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
        out.append(kAlphabet[v >> 18]);
        out.append(kAlphabet[(v >> 12) & 63]);
        out.append(kAlphabet[(v >> 6) & 63]);
        out.append(kAlphabet[v & 63]);
    }
    const size_t rest = count - i;
    if (rest > 0) {
        // One or two bytes are left over; the missing low bytes count as zero. One byte gives two
        // characters plus "==", and two bytes give three characters plus "=".
        uint32_t v = uint32_t(bytes[i]) << 16;
        if (rest == 2) v |= uint32_t(bytes[i + 1]) << 8;
        out.append(kAlphabet[v >> 18]);
        out.append(kAlphabet[(v >> 12) & 63]);
        if (rest == 2) {
            out.append(kAlphabet[(v >> 6) & 63]);
            out.append('=');
        } else {
            out.append("==");
        }
    }
    return out;
}

QByteArray Base64Decode(const char *text, size_t length) {
    QByteArray out;
    out.reserve(qsizetype(length / 4 * 3 + 2));
    uint32_t group = 0;
    int held = 0;
    for (size_t i = 0; i < length; ++i) {
        const int v = kDecode.value[uint8_t(text[i])];
        if (v < 0) break; // '=', a line break, any other byte: the text ends here
        group = group << 6 | uint32_t(v);
        if (++held == 4) {
            out.append(char(group >> 16));
            out.append(char(group >> 8));
            out.append(char(group));
            group = 0;
            held = 0;
        }
    }
    // A partial group gives the bytes its high bits fill; leftover low bits are dropped.
    if (held == 2) {
        // Two characters hold 12 bits, so the byte is their top 8. Three characters hold 18 bits,
        // which give two bytes.
        out.append(char(group >> 4));
    } else if (held == 3) {
        out.append(char(group >> 10));
        out.append(char(group >> 2));
    }
    return out;
}

QByteArray Base64Decode(const QByteArray &text) {
    return Base64Decode(text.constData(), size_t(text.size()));
}

QByteArray Base64EncodeAnsi(const QByteArray &bytes) {
    return Base64Encode(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
}

QByteArray Base64DecodeAnsi(const QByteArray &text) {
    return Base64Decode(text.constData(), strnlen(text.constData(), size_t(text.size())));
}

QByteArray Base64ToUrlSafe(const QByteArray &text) {
    QByteArray out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '+')
            out.append('-');
        else if (c == '/')
            out.append('_');
        else if (c != '=')
            out.append(c);
    }
    return out;
}
