// The key the scrambled theme pictures (".pngx") are combined with: a fixed text of 991
// printable Latin-1 characters, one line. Header-only so that the theme build tool makes the
// same pictures the program reads.
#pragma once

#include <QByteArray>

#include <cstdint>

inline QByteArray MakeThemePictureKey() {
    QByteArray k;
    k.reserve(991);
    uint32_t x = 0x51B7C0DEu;
    while (k.size() < 991) {
        x = x * 1664525u + 1013904223u;
        const uint32_t v = (x >> 16) % 188u;
        // 0x21..0x7E, then 0xA1..0xFF: printable, no blank.
        k.append(char(v < 94 ? 0x21 + v : 0xA1 + (v - 94)));
    }
    return k;
}

// XOR of data with the repeating key, from the key's first byte.
inline QByteArray XorWithThemePictureKey(QByteArray data, const QByteArray &key) {
    for (qsizetype i = 0; i < data.size(); ++i) data[i] = char(data[i] ^ key[i % key.size()]);
    return data;
}
