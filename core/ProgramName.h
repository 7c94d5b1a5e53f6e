// The two name parts that name both the program's data folder and its settings root. They are
// compiled in scrambled (CharCrypt stored form) and decoded on use, so the plain names do not
// stand in the binary. An empty part adds no level to a path.
#pragma once

#include "core/CharCrypt.h"

#include <QString>

#include <cstdint>

namespace program_name {

// "Quellbrook"
inline constexpr uint8_t kFirstPart[] = {0xFF, 0xF5, 0xE3, 0x47, 0xB2, 0xE5,
                                         0xAA, 0x2B, 0x1B, 0x5A, 0xF2, 0x8D};
// "" (the data folder and the settings root have a single level on this platform)
inline constexpr uint8_t kSecondPart[] = {0xC8, 0xC8};

inline QString DecodePart(const uint8_t *stored) {
    QByteArray clear;
    CharCrypt::DecodeStored(clear, stored);
    return QString::fromUtf8(clear);
}

// prefix + first part + separator + second part (each non-empty part after a separator), without
// trailing blanks and control characters.
inline QString Join(const QString &prefix, QChar separator) {
    QString text = prefix;
    for (const uint8_t *stored : {kFirstPart, kSecondPart}) {
        const QString part = DecodePart(stored);
        if (part.isEmpty()) continue;
        if (!text.isEmpty() && !text.endsWith(separator)) text += separator;
        text += part;
    }
    while (!text.isEmpty() && (text.back() == u' ' || text.back().unicode() < 0x20)) text.chop(1);
    return text;
}

} // namespace program_name
