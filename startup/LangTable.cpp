/*
 * Reads, writes and converts the string table format described in LangTable.h. Parse checks a
 * whole image first (size, magic, count, text-area size, and each entry's id order and range) and
 * only then copies the texts into units_, so Read can binary-search entries_ with no further
 * checks. ParseSource turns a UTF-8 text source into a map of clear texts, and Build lays out a
 * map of stored texts in ascending id order, which is the order Parse demands. EncodeStored and
 * DecodeStored convert between clear text and stored form through a code page.
 */
#include "startup/LangTable.h"

#include "platform/CodePage.h"

#include <QStringDecoder>
#include <QStringList>

#include <algorithm>
#include <cstring>

namespace {

constexpr char kMagic[8] = {'Q', 'B', 'L', 'A', 'N', 'G', '0', '1'};
constexpr qsizetype kEntryBytes = 12;

// Little-endian: p[0] is the lowest byte, so the bytes 01 00 00 00 give 1.
uint32_t ReadU32(const char *p) {
    return uint32_t(uchar(p[0])) | uint32_t(uchar(p[1])) << 8 | uint32_t(uchar(p[2])) << 16 |
           uint32_t(uchar(p[3])) << 24;
}
uint16_t ReadU16(const char *p) {
    return uint16_t(uchar(p[0]) | uchar(p[1]) << 8);
}
void PutU32(QByteArray &b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.append(char((v >> (8 * i)) & 0xFF));
}
void PutU16(QByteArray &b, uint16_t v) {
    b.append(char(v & 0xFF));
    b.append(char(v >> 8));
}

// A backslash before r, n, t, a backslash or a double quote becomes the one character it stands
// for, and both characters are consumed; any other backslash, and one at the very end, is copied
// as it is, so a\qb keeps its backslash.
QString Unescape(const QString &s) {
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == u'\\' && i + 1 < s.size()) {
            const QChar c = s[i + 1];
            if (c == u'r' || c == u'n' || c == u't' || c == u'\\' || c == u'"') {
                out.append(c == u'r'   ? QChar(u'\r')
                           : c == u'n' ? QChar(u'\n')
                           : c == u't' ? QChar(u'\t')
                                       : c);
                ++i;
                continue;
            }
        }
        out.append(s[i]);
    }
    return out;
}

} // namespace

bool TLangTable::Parse(const QByteArray &image, QString *reason) {
    entries_.clear();
    units_.clear();
    // Both vectors are emptied, so a failed Parse leaves an empty table even when entries_ was
    // already partly filled; the reason is written only when a pointer was given.
    auto fail = [&](const char *why) {
        entries_.clear();
        units_.clear();
        if (reason) *reason = QString::fromLatin1(why);
        return false;
    };
    const qsizetype size = image.size();
    if (size > kMaxFileBytes) return fail("table too large");
    // Twelve bytes cover the magic and the count; the entries and the text-area size field are
    // checked next.
    if (size < 12 || std::memcmp(image.constData(), kMagic, 8) != 0)
        return fail("not a table file");
    const char *p = image.constData();
    const uint32_t count = ReadU32(p + 8);
    // The second test keeps the text-area size field inside the image, since 12 + count*12 + 4 <=
    // size; a table with 2 entries needs at least 40 bytes.
    if (count > 65536 || qsizetype(count) * kEntryBytes > size - 16)
        return fail("entry count beyond the file");
    // Offset of the text-area size field: for 2 entries it is 12 + 24 = 36, and the texts start at
    // 40.
    const qsizetype textHeader = 12 + qsizetype(count) * kEntryBytes;
    const uint32_t textUnits = ReadU32(p + textHeader);
    // The text area must fill the rest of the image exactly: with 2 entries and a 50-byte image,
    // textUnits must be 5 (40 + 5*2 = 50); one byte more or less fails.
    if (qsizetype(textUnits) * 2 != size - textHeader - 4)
        return fail("text area size disagrees with the file");
    entries_.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const char *e = p + 12 + qsizetype(i) * kEntryBytes;
        Entry entry{ReadU16(e), ReadU32(e + 4), ReadU32(e + 8)};
        // Strictly ascending ids are what let Read use lower_bound; a repeated id fails here as
        // well. The u16 at e + 2 is not read.
        if (!entries_.empty() && entry.id <= entries_.back().id) return fail("ids not ascending");
        // The test is written as length > textUnits - offset, after offset <= textUnits, so offset
        // + length is never computed and cannot overflow 32 bits.
        if (entry.offset > textUnits || entry.length > textUnits - entry.offset)
            return fail("text beyond the text area");
        entries_.push_back(entry);
    }
    units_.resize(textUnits);
    const char *t = p + textHeader + 4;
    for (uint32_t i = 0; i < textUnits; ++i) units_[i] = ReadU16(t + 2 * qsizetype(i));
    return true;
}

bool TLangTable::Read(uint16_t id, QString &stored) const {
    // Binary search over entries_, which Parse keeps strictly ascending by id.
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), id,
                                     [](const Entry &e, uint16_t v) { return e.id < v; });
    if (it == entries_.end() || it->id != id) return false;
    // A longer text is cut to its first kMaxTextUnits units rather than refused.
    const uint32_t n = std::min<uint32_t>(it->length, kMaxTextUnits);
    stored = QString(reinterpret_cast<const QChar *>(units_.data() + it->offset), n);
    return true;
}

std::vector<uint16_t> TLangTable::Ids() const {
    std::vector<uint16_t> ids;
    ids.reserve(entries_.size());
    for (const Entry &e : entries_) ids.push_back(e.id);
    return ids;
}

// std::map iterates in ascending id order, so the entries come out as Parse requires; each offset
// is the running sum of earlier lengths, e.g. id 5 "Hi" then id 9 "Yes" give offsets 0 and 2 and a
// text area of 5 units.
QByteArray TLangTable::Build(const std::map<uint16_t, QString> &stored) {
    QByteArray out(kMagic, 8);
    PutU32(out, uint32_t(stored.size()));
    uint32_t offset = 0;
    for (const auto &[id, text] : stored) {
        PutU16(out, id);
        PutU16(out, 0);
        PutU32(out, offset);
        PutU32(out, uint32_t(text.size()));
        offset += uint32_t(text.size());
    }
    PutU32(out, offset);
    for (const auto &[id, text] : stored)
        for (const QChar c : text) PutU16(out, c.unicode());
    return out;
}

bool TLangTable::ParseSource(const QByteArray &utf8, std::map<uint16_t, QString> &texts,
                             QString *error) {
    texts.clear();
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString all = decoder.decode(utf8);
    if (decoder.hasError()) {
        if (error) *error = QStringLiteral("not UTF-8");
        return false;
    }
    // Splitting on LF and chopping a trailing CR accepts both LF and CRLF files; error line
    // numbers count from 1.
    const QStringList lines = all.split(u'\n');
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QString line = lines[n];
        if (line.endsWith(u'\r')) line.chop(1);
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        auto fail = [&](const QString &why) {
            if (error) *error = QStringLiteral("line %1: %2").arg(n + 1).arg(why);
            return false;
        };
        const qsizetype tab = line.indexOf(u'\t');
        if (tab < 0) return fail(QStringLiteral("no tab"));
        bool ok = false;
        // Only the part before the first tab is the id; the rest, unescaped, is the text, which
        // may be empty or hold further tabs. "12<TAB>OK" gives id 12 with text "OK"; a negative or
        // non-numeric id fails toUInt.
        const uint id = line.left(tab).toUInt(&ok);
        if (!ok || id > 65535) return fail(QStringLiteral("bad id"));
        // emplace never overwrites, so a false second member marks a repeated id; the first error
        // stops parsing and texts keeps what was read before it.
        if (!texts.emplace(uint16_t(id), Unescape(line.mid(tab + 1))).second)
            return fail(QStringLiteral("repeated id %1").arg(id));
    }
    return true;
}

QString TLangTable::EncodeStored(const QString &text, int codePage) {
    // Each UTF-8 byte of the text is read as one code-page character, so under 1252 "…" becomes
    // three characters.
    return platform::CodePageToUnicode(text.toUtf8(), codePage);
}

QString TLangTable::DecodeStored(const QString &stored, int codePage) {
    // Most texts are ASCII, which every code page and UTF-8 keep as they are.
    if (std::all_of(stored.cbegin(), stored.cend(), [](QChar c) { return c.unicode() < 0x80; }))
        return stored;
    // Each stored character maps back to one byte of the code page, and those bytes are then read
    // as UTF-8.
    return QString::fromUtf8(platform::UnicodeToCodePage(stored, codePage));
}
