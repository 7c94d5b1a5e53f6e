// One string table of the interface texts: the built-in English table and the language table
// files ("Lang" + code + "x32.lang") share this format, and the build tool writes both from the
// text sources in startup/lang. Used by TLangResources (Lang.h) and by the build tool.
//
// Text source: UTF-8 lines "id<TAB>text"; '#' starts a comment line. In the text the escapes
// \r \n \t \" and a doubled backslash stand for CR, LF, TAB, a double quote and one backslash
// (any other backslash stays as it is).
//
// Table file (little-endian):
//   0   8 bytes   magic "QBLANG01"
//   8   u32       count N (at most 65536)
//   12  N x 12    entries, ids strictly ascending: u16 id, u16 zero, u32 offset, u32 length
//                 (offset and length in UTF-16 units within the text area)
//   ..  u32       text area size in UTF-16 units
//   ..  units     the texts, UTF-16LE, in their stored form
// Stored form: a text's UTF-8 bytes, each written as the character the table's code page
// (text 8) gives that byte, so "…" (E2 80 A6) is stored as "â€¦" under code page 1252.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <vector>

class TLangTable {
public:
    // Longest text a look-up returns, in UTF-16 units.
    static constexpr int kMaxTextUnits = 4096;
    // Largest table file read.
    static constexpr qsizetype kMaxFileBytes = 16 * 1024 * 1024;

    // Takes a table image; false (with the reason) when any offset, length or count disagrees
    // with the data, and the table is then empty.
    bool Parse(const QByteArray &image, QString *reason = nullptr);
    // The stored form of the id (at most kMaxTextUnits units); false when the table lacks it.
    bool Read(uint16_t id, QString &stored) const;
    bool IsEmpty() const { return entries_.empty(); }
    std::vector<uint16_t> Ids() const;

    // Writes a table image from stored texts.
    static QByteArray Build(const std::map<uint16_t, QString> &stored);
    // Reads a text source into clear texts; false with the line and reason of the first error
    // (an id outside 0..65535, a repeated id, a line without a tab, bytes that are not UTF-8).
    static bool ParseSource(const QByteArray &utf8, std::map<uint16_t, QString> &texts,
                            QString *error);
    // Clear text to stored form and back with a code page (see above). Decoding turns an invalid
    // UTF-8 sequence into U+FFFD.
    static QString EncodeStored(const QString &text, int codePage);
    static QString DecodeStored(const QString &stored, int codePage);

private:
    struct Entry {
        uint16_t id;
        uint32_t offset;
        uint32_t length;
    };
    std::vector<Entry> entries_;
    std::vector<char16_t> units_;
};
