/*
 * Reads tags and cover pictures from memory-mapped audio files: ID3v1 and ID3v2 for MP3, metadata
 * blocks in FLAC, comment packets in Ogg pages, and APE tags for the APE, MPC and WavPack formats.
 * TMetadataAudio::OpenFile picks the format from the path's extension and maps the file;
 * GetMetadata then sends it to one reader. The readers see the file only through IAudioWindows,
 * whose Map returns a bounded window, so every length read from the file is checked against that
 * window by subtraction before it is used. A reader sets a field and its Present bit only for
 * requested bits, and every cover goes through LoadCover so that a picture that fails to decode
 * keeps the earlier cover. TMemoryWindows offers the same window interface over a plain buffer.
 */
#include "media/metadata/MetadataAudio.h"
#include "media/decode/ImageLimits.h"

#include "core/Base64.h"
#include "core/ExceptionEx.h"
#include "core/FuzzyText.h"
#include "core/Logs.h"
#include "filetypes/IdCards.h"
#include "filetypes/ImageFormat.h"
#include "media/metadata/MediaInfo.h"
#include "platform/CodePage.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

const QString kUnit = QStringLiteral("MetadataAudio");

// Be32 reads big-endian and Le32 little-endian: the bytes 01 02 03 04 give 0x01020304 and
// 0x04030201.
inline uint32_t Be32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline uint32_t Le32(const uint8_t *p) {
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// Logs at warning level with the file's path; does nothing while gLogs is null.
void Warn(const IAudioWindows &file, int32_t line, const QString &method, const QString &text) {
    if (gLogs)
        gLogs->Log(kUnit, line, method, text, llWarning, QStringLiteral("Filename=") + file.Path(),
                   -1);
}

const QString kMappingSmaller =
    QStringLiteral("Thumbnail extraction failed! Mapping smaller than thumbnail size.");
const QString kMappingTooSmall = QStringLiteral("Thumbnail extraction failed! Mapping too small");

// Pure ASCII is read as Latin-1. A single byte of 0x80 or above makes the whole field decode with
// code page 1252.
QString AnsiText(const uint8_t *p, size_t n) {
    const QByteArray bytes(reinterpret_cast<const char *>(p), qsizetype(n));
    for (char c : bytes)
        if (uint8_t(c) >= 0x80) return platform::CodePageToUnicode(bytes, 1252);
    return QString::fromLatin1(bytes);
}

QString Utf8Text(const uint8_t *p, uint64_t n) {
    // The helper takes an int length, so the count is clamped at INT32_MAX.
    return Utf8BytesToStr(reinterpret_cast<const char *>(p), int(std::min<uint64_t>(n, INT32_MAX)),
                          true);
}

// ASCII case folding, whatever the locale says.
QString AsciiUpper(QString s) {
    // Only a–z and A–Z are changed, so tag keys compare the same under any locale: "title" becomes
    // "TITLE", while accented letters stay as they are.
    for (QChar &c : s)
        if (c >= u'a' && c <= u'z') c = QChar(c.unicode() - 32);
    return s;
}
QString AsciiLower(QString s) {
    for (QChar &c : s)
        if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + 32);
    return s;
}

// The genre names indexed by a numeric genre: Id3GenreName and ConvertGenre look a number up here,
// and anything outside 0..191 has no name.
const char *const kGenres[192] = {"Blues",
                                  "Classic Rock",
                                  "Country",
                                  "Dance",
                                  "Disco",
                                  "Funk",
                                  "Grunge",
                                  "Hip-Hop",
                                  "Jazz",
                                  "Metal",
                                  "New Age",
                                  "Oldies",
                                  "Other",
                                  "Pop",
                                  "R&B",
                                  "Rap",
                                  "Reggae",
                                  "Rock",
                                  "Techno",
                                  "Industrial",
                                  "Alternative",
                                  "Ska",
                                  "Death Metal",
                                  "Pranks",
                                  "Soundtrack",
                                  "Euro-Techno",
                                  "Ambient",
                                  "Trip-Hop",
                                  "Vocal",
                                  "Jazz+Funk",
                                  "Fusion",
                                  "Trance",
                                  "Classical",
                                  "Instrumental",
                                  "Acid",
                                  "House",
                                  "Game",
                                  "Sound Clip",
                                  "Gospel",
                                  "Noise",
                                  "Alt. Rock",
                                  "Bass",
                                  "Soul",
                                  "Punk",
                                  "Space",
                                  "Meditative",
                                  "Instrumental Pop",
                                  "Instrumental Rock",
                                  "Ethnic",
                                  "Gothic",
                                  "Darkwave",
                                  "Techno-Industrial",
                                  "Electronic",
                                  "Pop-Folk",
                                  "Eurodance",
                                  "Dream",
                                  "Southern Rock",
                                  "Comedy",
                                  "Cult",
                                  "Gangsta Rap",
                                  "Top 40",
                                  "Christian Rap",
                                  "Pop/Funk",
                                  "Jungle",
                                  "Native American",
                                  "Cabaret",
                                  "New Wave",
                                  "Psychedelic",
                                  "Rave",
                                  "Showtunes",
                                  "Trailer",
                                  "Lo-Fi",
                                  "Tribal",
                                  "Acid Punk",
                                  "Acid Jazz",
                                  "Polka",
                                  "Retro",
                                  "Musical",
                                  "Rock & Roll",
                                  "Hard Rock",
                                  "Folk",
                                  "Folk-Rock",
                                  "National Folk",
                                  "Swing",
                                  "Fast-Fusion",
                                  "Bebop",
                                  "Latin",
                                  "Revival",
                                  "Celtic",
                                  "Bluegrass",
                                  "Avantgarde",
                                  "Gothic Rock",
                                  "Progressive Rock",
                                  "Psychedelic Rock",
                                  "Symphonic Rock",
                                  "Slow Rock",
                                  "Big Band",
                                  "Chorus",
                                  "Easy Listening",
                                  "Acoustic",
                                  "Humour",
                                  "Speech",
                                  "Chanson",
                                  "Opera",
                                  "Chamber Music",
                                  "Sonata",
                                  "Symphony",
                                  "Booty Bass",
                                  "Primus",
                                  "Porn Groove",
                                  "Satire",
                                  "Slow Jam",
                                  "Club",
                                  "Tango",
                                  "Samba",
                                  "Folklore",
                                  "Ballad",
                                  "Power Ballad",
                                  "Rhythmic Soul",
                                  "Freestyle",
                                  "Duet",
                                  "Punk Rock",
                                  "Drum Solo",
                                  "A Cappella",
                                  "Euro-House",
                                  "Dance Hall",
                                  "Goa",
                                  "Drum & Bass",
                                  "Club-House",
                                  "Hardcore",
                                  "Terror",
                                  "Indie",
                                  "BritPop",
                                  "Afro-Punk",
                                  "Polsk Punk",
                                  "Beat",
                                  "Christian Gangsta Rap",
                                  "Heavy Metal",
                                  "Black Metal",
                                  "Crossover",
                                  "Contemporary Christian",
                                  "Christian Rock",
                                  "Merengue",
                                  "Salsa",
                                  "Thrash Metal",
                                  "Anime",
                                  "JPop",
                                  "Synthpop",
                                  "Abstract",
                                  "Art Rock",
                                  "Baroque",
                                  "Bhangra",
                                  "Big Beat",
                                  "Breakbeat",
                                  "Chillout",
                                  "Downtempo",
                                  "Dub",
                                  "EBM",
                                  "Eclectic",
                                  "Electro",
                                  "Electroclash",
                                  "Emo",
                                  "Experimental",
                                  "Garage",
                                  "Global",
                                  "IDM",
                                  "Illbient",
                                  "Industro-Goth",
                                  "Jam Band",
                                  "Krautrock",
                                  "Leftfield",
                                  "Lounge",
                                  "Math Rock",
                                  "New Romantic",
                                  "Nu-Breakz",
                                  "Post-Punk",
                                  "Post-Rock",
                                  "Psytrance",
                                  "Shoegaze",
                                  "Space Rock",
                                  "Trop Rock",
                                  "World Music",
                                  "Neoclassical",
                                  "Audiobook",
                                  "Audio Theatre",
                                  "Neue Deutsche Welle",
                                  "Podcast",
                                  "Indie Rock",
                                  "G-Funk",
                                  "Dubstep",
                                  "Garage Rock",
                                  "Psybient"};

bool AcceptedMime(const QByteArray &mime) {
    // Exact, case-sensitive matches only, so "image/JPEG" or a MIME type with parameters is
    // refused.
    return mime == "image/jpeg" || mime == "image/jpg" || mime == "image/png" ||
           mime == "image/gif" || mime == "image/bmp";
}

// A picture that loads replaces the cover; one that doesn't leaves the cover held before, so
// the presence bit never promises a cover the record lacks.
bool LoadCover(const uint8_t *data, uint64_t length, TMediaInfo &info) {
    QImage image;
    if (!LoadCoverFromBuffer(data, length, image)) return false;
    info.Cover = std::make_unique<QImage>(std::move(image));
    return true;
}

} // namespace

// ---- Windows over memory ----

TMemoryWindows::TMemoryWindows(const uint8_t *data, uint64_t size, uint64_t windowLength,
                               uint64_t granularity, const QString &path)
    : FData(data), FSize(size), FWindow(windowLength), FGranularity(granularity), FPath(path) {}

// Mimics a real mapping whose view starts at a multiple of FGranularity and spans at most FWindow
// bytes. With FSize 100, FWindow 32 and FGranularity 16, Map(40, 0) takes length 32; requested is
// 32, the view starts at 32 and spans 32 bytes, so Length is min(32, 32 + 32 - 40) = 24. An offset
// at or past FSize gives an empty window.
TMapWindow TMemoryWindows::Map(uint64_t offset, uint64_t length) {
    TMapWindow w;
    if (offset >= FSize) return w;
    if (length == 0) length = FWindow;
    const uint64_t requested = std::min(length, FSize - offset);
    const uint64_t viewOffset = offset - offset % FGranularity;
    const uint64_t viewLength = std::min(FWindow, FSize - viewOffset);
    // TMapWindow carries a non-const pointer; the readers in this document only read through it.
    w.Data = const_cast<uint8_t *>(FData) + offset;
    w.Length = std::min(requested, viewOffset + viewLength - offset);
    w.NewView = true;
    return w;
}

// The granularity-aligned offset at which ReadApe maps the file's tail. With FSize 100, FWindow 32
// and granularity 16: (68 / 16 = 4, plus 1 because 100 % 16 is not 0) × 16 = 80. When one window
// covers the whole buffer the result is 0.
uint64_t TMemoryWindows::RemainingSizeAligned() const {
    if (FWindow >= FSize) return 0;
    return ((FSize - FWindow) / FGranularity + ((FSize % FGranularity) != 0 ? 1 : 0)) *
           FGranularity;
}

// ---- Shared helpers ----

bool StrictToInt(const QString &text, int32_t &value) {
    int i = 0;
    while (i < text.size() && text[i] == u' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    if (i >= text.size()) return false;
    int64_t v = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') return false;
        v = v * 10 + (c - u'0');
        // Stopping at INT32_MAX + 1 keeps the int64 from overflowing on long digit strings, yet
        // still lets "-2147483648" through. "2147483648" fails at the range check below.
        if (v > int64_t(INT32_MAX) + 1) return false;
    }
    if (negative) v = -v;
    if (v > INT32_MAX || v < INT32_MIN) return false;
    value = int32_t(v);
    return true;
}

bool LoadCoverFromBuffer(const uint8_t *data, uint64_t length, QImage &image) {
    // Lengths above INT32_MAX are refused before detection, so that the decoder's int-sized length
    // cannot overflow.
    if (!data || length == 0 || length > uint64_t(INT32_MAX)) return false;
    const char *format = nullptr;
    // The format comes from the bytes themselves, not from any MIME type declared in the tag. Only
    // JPEG, PNG, BMP and GIF are decoded, and image is assigned only after a successful decode.
    switch (uint16_t(DetectImageFormat(data, length, true))) {
    case FfJpeg: format = "JPG"; break;
    case FfPng: format = "PNG"; break;
    case FfBmp: format = "BMP"; break;
    case FfGif: format = "GIF"; break;
    default: return false;
    }
    QImage decoded;
    if (!DecodePictureInMemory(data, size_t(length), format, decoded)) return false;
    image = std::move(decoded);
    return true;
}

QString Id3GenreName(int index) {
    return index >= 0 && index < 192 ? QString::fromLatin1(kGenres[index]) : QString();
}

// "(17)Rock" gives "Rock". "(17)" and "(17) Rock" give the name at index 17, because a space stops
// the run of letters. "(17", "(1234)" and "Rock" come back unchanged; the run of digits may be at
// most three long.
QString ConvertGenre(const QString &text) {
    // "(" 1-3 digits ")" and the letters right after it.
    if (text.size() < 3 || text[0] != u'(') return text;
    int i = 1, k = 0;
    while (i < text.size() && i <= 3 && text[i] >= u'0' && text[i] <= u'9')
        k = k * 10 + (text[i++].unicode() - u'0');
    if (i == 1 || i >= text.size() || text[i] != u')') return text;
    int j = ++i;
    while (j < text.size() &&
           ((text[j] >= u'a' && text[j] <= u'z') || (text[j] >= u'A' && text[j] <= u'Z')))
        ++j;
    if (j > i) return text.mid(i, j - i);
    // An index of 192 or more yields an empty string, which replaces the original text.
    return Id3GenreName(k);
}

// ---- ID3 ----

namespace {

bool IsUpper(uint8_t c) {
    return c >= 'A' && c <= 'Z';
}
bool IsUpperOrDigit(uint8_t c) {
    return IsUpper(c) || (c >= '0' && c <= '9');
}

// The text of an ID3 frame's data (encoding byte first). skip: a comment frame (language code
// and description before the text). v22: only encodings 0 and 1.
QString DecodeId3Text(const uint8_t *d, uint64_t n, bool skip, bool v22) {
    if (n == 0) return QString();
    const uint8_t enc = d[0];
    uint64_t pos = 1;
    const bool wide = enc == 1 || enc == 2;
    if (skip) {
        if (n < 4) return QString();
        pos = 4;
        if (wide) {
            uint64_t q = pos;
            for (;; q += 2) {
                if (q + 1 >= n) return QString();
                if (d[q] == 0 && d[q + 1] == 0) break;
            }
            pos = q + 2;
        } else {
            const void *z = std::memchr(d + pos, 0, size_t(n - pos));
            if (!z) return QString();
            pos = uint64_t(static_cast<const uint8_t *>(z) - d) + 1;
        }
    }
    const uint8_t *t = d + pos;
    const uint64_t m = n - pos;
    QString s;
    switch (enc) {
    case 0: s = QString::fromLatin1(reinterpret_cast<const char *>(t), qsizetype(m)); break;
    case 1: {
        // Needs an even length and a byte-order mark, which sets the byte order: FF FE 41 00 gives
        // "A". Without a mark the text is empty.
        if (m < 2 || m % 2) return QString();
        bool little;
        if (t[0] == 0xFF && t[1] == 0xFE)
            little = true;
        else if (t[0] == 0xFE && t[1] == 0xFF)
            little = false;
        else
            return QString();
        s.resize(qsizetype((m - 2) / 2));
        for (qsizetype i = 0; i < s.size(); ++i) {
            const uint8_t *u = t + 2 + 2 * i;
            s[i] = QChar(little ? char16_t(u[0] | u[1] << 8) : char16_t(u[0] << 8 | u[1]));
        }
        break;
    }
    case 2: {
        if (v22 || m % 2) return QString();
        s.resize(qsizetype(m / 2));
        for (qsizetype i = 0; i < s.size(); ++i)
            s[i] = QChar(char16_t(t[2 * i] << 8 | t[2 * i + 1]));
        break;
    }
    case 3:
        if (v22) return QString();
        return Utf8Text(t, m);
    default: return QString();
    }
    TrimTrailingNuls(s);
    return s;
}

// An ID3v2 picture frame's data; 0 loaded, 1 not loaded, 3 format not accepted.
int32_t LoadId3Picture(const uint8_t *d, uint64_t n, bool v22, TMediaInfo &info, int &keptType) {
    if (n < 2) return 1;
    const uint8_t enc = d[0];
    uint64_t pos = 1;
    if (v22) {
        if (n < 5) return 1;
        const QByteArray format(reinterpret_cast<const char *>(d + 1), 3);
        // v2.2 pictures are accepted only as jpg or png, in either letter case; the check is
        // separate from AcceptedMime.
        if (format != "jpg" && format != "JPG" && format != "png" && format != "PNG") return 3;
        pos = 4;
    } else {
        const void *z = std::memchr(d + 1, 0, size_t(n - 1));
        if (!z) return 3;
        const uint64_t end = uint64_t(static_cast<const uint8_t *>(z) - d);
        if (!AcceptedMime(QByteArray(reinterpret_cast<const char *>(d + 1), qsizetype(end - 1))))
            return 3;
        pos = end + 1;
    }
    if (pos >= n) return 1;
    const uint8_t type = d[pos++];
    // The description ends with its terminator; the picture data follows it.
    if (enc == 0 || enc == 3) {
        const void *z = pos < n ? std::memchr(d + pos, 0, size_t(n - pos)) : nullptr;
        if (!z) return 1;
        pos = uint64_t(static_cast<const uint8_t *>(z) - d) + 1;
    } else {
        uint64_t q = pos;
        for (;; q += 2) {
            if (q + 1 >= n) return 1;
            if (d[q] == 0 && d[q + 1] == 0) break;
        }
        pos = q + 2;
    }
    if (!LoadCover(d + pos, n - pos, info)) return 1;
    keptType = type;
    return 0;
}

// t is the 128-byte block that starts with "TAG". Fixed fields: title at 3, artist at 33 and album
// at 63, each 30 bytes; year at 93 (4 bytes); comment at 97 (28 bytes); track byte 126 for v1.1;
// genre byte 127. Each text field ends at its first zero byte or at its full width.
void ReadId3v1(const uint8_t *t, bool v11, uint32_t mask, TMediaInfo &info) {
    auto field = [&](int off, int len) {
        const void *z = std::memchr(t + off, 0, size_t(len));
        return AnsiText(t + off,
                        z ? size_t(static_cast<const uint8_t *>(z) - (t + off)) : size_t(len));
    };
    // Text fields and the genre set their bits even when they are empty. A genre byte above 191
    // gives an empty name.
    if (mask & miTitle) {
        info.Title = field(3, 30);
        info.Present |= miTitle;
    }
    if (mask & miArtist) {
        info.Artist = field(33, 30);
        info.Present |= miArtist;
    }
    if (mask & miAlbum) {
        info.Album = field(63, 30);
        info.Present |= miAlbum;
    }
    if (mask & miComment) {
        info.Comment = field(97, 28);
        info.Present |= miComment;
    }
    int32_t year;
    // The year counts only when all four bytes are digits, apart from leading spaces or a sign.
    if ((mask & miYear) && StrictToInt(field(93, 4), year)) {
        info.Year = uint16_t(year);
        info.Present |= miYear;
    }
    if ((mask & miTrack) && v11) {
        info.Track = t[126];
        info.Present |= miTrack;
    }
    if (mask & miGenre) {
        info.Genre = Id3GenreName(t[127]);
        info.Present |= miGenre;
    }
}

// Looks for "TAG" in the last 128 bytes. It returns 2 (v1.1) when byte 125 is zero and byte 126 is
// not, since that byte then holds a track number; otherwise 1, and 0 when there is no tag.
int32_t Id3v1Kind(IAudioWindows &file) {
    if (file.UsableSize() < 128) return 0;
    const TMapWindow w = file.Map(file.UsableSize() - 128, 128);
    if (!w.Data || w.Length < 128 || std::memcmp(w.Data, "TAG", 3) != 0) return 0;
    return w.Data[125] == 0 && w.Data[126] != 0 ? 2 : 1;
}

void ReadId3v1At(IAudioWindows &file, int32_t kind, uint32_t mask, TMediaInfo &info) {
    const TMapWindow w = file.Map(file.UsableSize() - 128, 128);
    if (w.Data && w.Length >= 128) ReadId3v1(w.Data, kind == 2, mask, info);
}

// The ID3v2 frame walk inside the first window; kind 130, 131 or 132.
int32_t ReadId3v2(IAudioWindows &file, int32_t kind, uint32_t mask, TMediaInfo &info) {
    const bool v22 = kind == 130;
    const QString method =
        v22 ? QStringLiteral("GetMetadataId3V22") : QStringLiteral("GetMetadataId3V23");
    const int32_t lineSmaller = v22 ? 914 : 779, lineTooSmall = v22 ? 964 : 836;
    const TMapWindow w = file.Map(0, 0);
    if (!w.Data || w.Length < 11) return 0;
    const uint8_t *d = w.Data;
    const uint64_t winLen = w.Length;
    const uint8_t flags = d[5];
    // A v2.3 or v2.4 tag whose flags have 0x40 set returns 2, which makes ReadId3 try ID3v1
    // instead.
    if (!v22 && (flags & 0x40)) return 2;
    // The first frame id must start with an uppercase letter; otherwise there are no frames to
    // read.
    if (!IsUpper(d[10])) return 0;
    // The tag size uses 7 bits per byte: the bytes 00 00 02 01 give 2 × 128 + 1 = 257, so the tag
    // ends at 267.
    const uint64_t tagEnd =
        10 + (uint64_t(d[6]) << 21) + (uint64_t(d[7]) << 14) + (uint64_t(d[8]) << 7) + d[9];
    const uint64_t hdr = v22 ? 6 : 10;
    int keptType = 255;
    std::vector<uint8_t> work;
    uint64_t p = 10;
    // The walk stops after a frame that reaches past the tag's end, after 52 frames, or when the
    // next byte is not an uppercase letter (for example padding), each time with a result of 0 or
    // 1.
    for (int frames = 1;; ++frames) {
        if (p + hdr > winLen) {
            Warn(file, lineTooSmall, method, kMappingTooSmall);
            return 4;
        }
        const uint8_t *f = d + p;
        const int idLength = v22 ? 3 : 4;
        for (int i = 1; i < idLength; ++i)
            if (!IsUpperOrDigit(f[i])) return 0;
        uint64_t size;
        if (v22)
            size = uint64_t(f[3]) << 16 | uint64_t(f[4]) << 8 | f[5];
        else if (kind == 132)
            size = (uint64_t(f[4]) << 21) + (uint64_t(f[5]) << 14) + (uint64_t(f[6]) << 7) + f[7];
        else
            size = Be32(f + 4);
        const QByteArray id(reinterpret_cast<const char *>(f), idLength);
        const bool picture = id == (v22 ? "PIC" : "APIC");
        // The whole frame must fit in the window. The warning text differs when it is a requested
        // picture that does not fit.
        if (size > winLen - p - hdr) {
            if (picture && (mask & miCover))
                Warn(file, lineSmaller, method, kMappingSmaller);
            else
                Warn(file, lineTooSmall, method, kMappingTooSmall);
            return 4;
        }
        const uint8_t *data = f + hdr;
        uint64_t n = size;
        // Unsynchronisation drops each zero byte that follows FF in the stored bytes: FF 00 E0
        // becomes FF E0. A frame under 2 bytes decodes as empty. work is refilled for every frame,
        // so data stays valid only until the next one.
        if (flags & 0x80) {
            // Unsynchronisation: FF 00 stands for FF.
            work.clear();
            if (size >= 2) {
                work.reserve(size_t(size));
                for (uint64_t i = 0; i < size; ++i)
                    if (!(data[i] == 0 && i > 0 && data[i - 1] == 0xFF)) work.push_back(data[i]);
            }
            data = work.data();
            n = work.size();
        }
        // Compressed or encrypted frames can't be read as stored.
        bool refused = false;
        if (!v22) {
            const uint8_t format = f[9];
            // Frame flags in byte 9: v2.3 refuses when 0xC0 is set and v2.4 when 0x0C is set. A
            // refused text frame still sets its bit, with an empty value.
            refused = kind == 131 ? (format & 0xC0) != 0 : (format & 0x0C) != 0;
        }
        auto text = [&](bool skip) {
            return refused ? QString() : DecodeId3Text(data, n, skip, v22);
        };
        auto is = [&](const char *a, const char *b) { return id == (v22 ? b : a); };
        // Once a picture of type 3 has loaded, later pictures are skipped; until then each picture
        // that loads replaces the previous cover.
        if ((mask & miCover) && picture) {
            if (keptType != 3 && !refused && LoadId3Picture(data, n, v22, info, keptType) == 0)
                info.Present |= miCover;
        } else if ((mask & miAlbum) && is("TALB", "TAL")) {
            info.Album = text(false);
            info.Present |= miAlbum;
        } else if ((mask & miArtist) && is("TPE1", "TP1")) {
            info.Artist = text(false);
            info.Present |= miArtist;
        } else if ((mask & miGenre) && is("TCON", "TCO")) {
            info.Genre = ConvertGenre(text(false));
            info.Present |= miGenre;
        } else if ((mask & miComment) && is("COMM", "COM")) {
            info.Comment = text(true);
            info.Present |= miComment;
        } else if ((mask & miTrack) && is("TRCK", "TRK")) {
            int32_t v;
            if (StrictToInt(text(false), v)) {
                info.Track = uint16_t(v);
                info.Present |= miTrack;
            }
        } else if ((mask & miTitle) && is("TIT2", "TT2")) {
            info.Title = text(false);
            info.Present |= miTitle;
        } else if ((mask & miYear) && (is("TYER", "TYE") || (!v22 && id == "TDRC"))) {
            int32_t v;
            if (StrictToInt(text(false), v)) {
                info.Year = uint16_t(v);
                info.Present |= miYear;
            }
        }
        // The next frame is found from the stored size, not from the unsynchronised length.
        const uint64_t next = p + hdr + size;
        // Reaching the window's end is reported as a window too small for the tag, even when the
        // tag would have ended there.
        if (next >= winLen) {
            Warn(file, lineTooSmall, method, kMappingTooSmall);
            return 4;
        }
        if (next > tagEnd) return 1;
        if (frames >= 52) return 1;
        if (!IsUpper(d[next])) return 0;
        p = next;
    }
}

} // namespace

TId3Result ReadId3(IAudioWindows &file, uint64_t mask64, TMediaInfo &info) {
    const uint32_t mask = uint32_t(mask64);
    TId3Result r;
    // Files under 128 bytes are not examined at all, so neither ID3v1 nor ID3v2 is looked for.
    if (file.UsableSize() < 128) return r;
    const TMapWindow w = file.Map(0, 0);
    // An "ID3" header with a version byte below 5 gives kind 128 plus that version. A higher
    // version gives kind 0, and no ID3v1 tag is looked for.
    if (w.Data && w.Length >= 4 && std::memcmp(w.Data, "ID3", 3) == 0)
        r.TagKind = w.Data[3] < 5 ? 128 + w.Data[3] : 0;
    else
        r.TagKind = Id3v1Kind(file);
    switch (r.TagKind) {
    case 0: return r;
    case 1:
    case 2: ReadId3v1At(file, r.TagKind, mask, info); return r;
    case 128:
    // Versions 0 and 1 report 2 without being read.
    case 129: r.Result = 2; return r;
    default: break;
    }
    r.Result = ReadId3v2(file, r.TagKind, mask, info);
    // A result of 2 from the v2 walk (the extended-header case) switches to an ID3v1 tag at the
    // end of the file, if there is one; TagKind then names that tag and the result becomes 0.
    if (r.Result != 2) return r;
    const int32_t v1 = Id3v1Kind(file);
    if (v1 == 0) return r;
    r.TagKind = v1;
    ReadId3v1At(file, v1, mask, info);
    r.Result = 0;
    return r;
}

// ---- Vorbis comments, FLAC, Ogg ----

int32_t ReadPictureBlock(const uint8_t *d, uint64_t n, TMediaInfo &info, int &keptType) {
    if (n < 8) return 1;
    const uint32_t type = Be32(d);
    const uint64_t m = Be32(d + 4);
    if (m > n - 8) return 3;
    if (!AcceptedMime(QByteArray(reinterpret_cast<const char *>(d + 8), qsizetype(m)))) return 3;
    uint64_t pos = 8 + m;
    if (n - pos < 4) return 1;
    const uint64_t desc = Be32(d + pos);
    pos += 4;
    // The 20 bytes that must remain after the description are the 16 skipped bytes plus the 4-byte
    // data length.
    if (desc > n - pos || n - pos - desc < 20) return 1;
    pos += desc + 16;
    const uint64_t p = Be32(d + pos);
    pos += 4;
    if (p > n - pos) return 1;
    if (!LoadCover(d + pos, p, info)) return 1;
    keptType = int(type);
    return 0;
}

// Layout: a vendor length and vendor string, an item count, then length-prefixed UTF-8 "KEY=value"
// items, all little-endian. Keys compare after ASCII upper-casing, and the first value stored for
// each field wins, unlike ID3v2. A truncated list returns 4, and fields read before the cut are
// kept.
int32_t ReadVorbisComment(const uint8_t *d, uint64_t n, uint64_t mask64, TMediaInfo &info) {
    const uint32_t mask = uint32_t(mask64);
    if (n < 4) return 4;
    const uint64_t v = Le32(d);
    if (v > n - 4 || n - 4 - v < 4) return 4;
    const uint32_t count = Le32(d + 4 + v);
    // More than 100 items returns 3 before any item is read.
    if (count > 100) return 3;
    if (count == 0) return 0;
    int keptType = 255;
    uint64_t off = 8 + v;
    for (uint32_t i = 0; i < count; ++i) {
        if (off > n || n - off < 4) return 4;
        const uint64_t k = Le32(d + off);
        if (k > n - off - 4) return 4;
        const QString item = Utf8Text(d + off + 4, k);
        off += 4 + k;
        const qsizetype eq = item.indexOf(u'=');
        // Items without '=' are skipped and still count toward the item count.
        if (eq < 0) continue;
        const QString key = AsciiUpper(item.left(eq));
        const QString value = item.mid(eq + 1);
        auto text = [&](const char *name, uint32_t bit, QString &field) {
            if (key != QLatin1String(name)) return false;
            if ((mask & bit) && !(info.Present & bit)) {
                field = value;
                info.Present |= bit;
            }
            return true;
        };
        // text returns true whenever the key matches, even when it stores nothing, so a matching
        // key skips the number and picture checks below.
        if (text("TITLE", miTitle, info.Title) || text("ARTIST", miArtist, info.Artist) ||
            text("GENRE", miGenre, info.Genre) || text("COMMENT", miComment, info.Comment) ||
            text("ALBUM", miAlbum, info.Album))
            continue;
        int32_t number;
        if (key == QLatin1String("DATE")) {
            if ((mask & miYear) && !(info.Present & miYear) && StrictToInt(value, number)) {
                info.Year = uint16_t(number);
                info.Present |= miYear;
            }
        } else if (key == QLatin1String("TRACKNUMBER")) {
            if ((mask & miTrack) && !(info.Present & miTrack) && StrictToInt(value, number)) {
                info.Track = uint16_t(number);
                info.Present |= miTrack;
            }
        } else if (key == QLatin1String("METADATA_BLOCK_PICTURE") && (mask & miCover) &&
                   keptType != 3) {
            // The picture item holds a base64-encoded block with the layout that ReadPictureBlock
            // reads.
            const QByteArray bytes = Base64Decode(value.toLatin1());
            if (ReadPictureBlock(reinterpret_cast<const uint8_t *>(bytes.constData()),
                                 uint64_t(bytes.size()), info, keptType) == 0)
                info.Present |= miCover;
        }
    }
    return 0;
}

// After "fLaC" come blocks, each with a 4-byte header: the top bit marks the last block, the low 7
// bits give the type, and 3 bytes give the big-endian length. Type 6 is read as a picture and type
// 4 as a comment list. The result returned at the last block is that of the latest comment block,
// or 4 after a picture that did not fit.
int32_t ReadFlac(IAudioWindows &file, uint64_t mask64, TMediaInfo &info) {
    const uint32_t mask = uint32_t(mask64);
    const TMapWindow w = file.Map(0, 0);
    if (!w.Data || w.Length < 4 || std::memcmp(w.Data, "fLaC", 4) != 0) return 1;
    const uint8_t *d = w.Data;
    const uint64_t winLen = w.Length;
    const QString method = QStringLiteral("GetMetadata");
    int keptType = 255;
    int32_t result = 0;
    uint64_t p = 4;
    for (;;) {
        // p stays below winLen because each step checks next against the window's end, so the
        // subtraction cannot wrap.
        if (winLen - p < 4) {
            Warn(file, 1429, method, kMappingTooSmall);
            return 4;
        }
        const uint8_t type = d[p] & 0x7F;
        // The last-block flag is taken before the length checks below, so a last block is read
        // even when it ends exactly at the window's end.
        const bool last = d[p] & 0x80;
        const uint64_t length = uint64_t(d[p + 1]) << 16 | uint64_t(d[p + 2]) << 8 | d[p + 3];
        const uint64_t body = p + 4;
        const uint64_t room = winLen - body;
        if (type == 6 && (mask & miCover)) {
            if (length > room) {
                Warn(file, 1401, method, kMappingSmaller);
                result = 4;
            } else if (keptType != 3 && ReadPictureBlock(d + body, length, info, keptType) == 0) {
                info.Present |= miCover;
            }
        } else if (type == 4) {
            // A comment block cut by the window is read as far as the window holds it.
            result = ReadVorbisComment(d + body, std::min(length, room), mask, info);
        }
        if (last) return result;
        const uint64_t next = body + length;
        if (next >= winLen) {
            Warn(file, 1429, method, kMappingTooSmall);
            return 4;
        }
        p = next;
    }
}

// Walks pages from the start of the window. Each page has a 27-byte header, with the serial number
// at offset 14 and the segment count at offset 26, then one length byte per segment. The walk
// stops at the first packet that starts with a comment header of one of three kinds, stored at the
// packet's start after that kind's signature. It returns 0 when page index 10 is reached with no
// such packet found; 3 means the window does not start with a page.
int32_t ReadOgg(IAudioWindows &file, uint64_t mask, TMediaInfo &info) {
    const TMapWindow w = file.Map(0, 0);
    if (!w.Data || w.Length < 4 || std::memcmp(w.Data, "OggS", 4) != 0) return 3;
    const uint8_t *d = w.Data;
    const uint64_t winLen = w.Length;
    const QString method = QStringLiteral("GetMetadata");
    const QString tooSmall = QStringLiteral("Metadata extraction failed! Mapping too small!");
    std::vector<uint8_t> packet;
    bool collecting = false;
    uint32_t serial = 0;
    uint64_t p = 0;
    for (int page = 0;; ++page) {
        // The header and the segment table must fit in the window before any length byte is read.
        if (winLen - p < 27 || winLen - p - 27 < d[p + 26]) {
            Warn(file, 1285, method, tooSmall);
            return 4;
        }
        const uint8_t segments = d[p + 26];
        uint64_t dataLength = 0;
        // The page's data length is the sum of its segment bytes: 255 and 40 give 295.
        for (int i = 0; i < segments; ++i) dataLength += d[p + 27 + i];
        const uint64_t start = p + 27 + segments;
        // A page may end exactly at the window's end: it is read, only no page can follow.
        if (dataLength > winLen - start) {
            Warn(file, 1285, method, tooSmall);
            return 4;
        }
        const uint64_t next = start + dataLength;
        const uint8_t *pd = d + start;
        const uint32_t pageSerial = Le32(d + p + 14);
        uint64_t skip = 0;
        if (dataLength >= 7 && pd[0] == 0x03 && std::memcmp(pd + 1, "vorbis", 6) == 0)
            skip = 7;
        else if (dataLength >= 8 && std::memcmp(pd, "OpusTags", 8) == 0)
            skip = 8;
        else if (dataLength >= 7 && pd[0] == 0x81 && std::memcmp(pd + 1, "theora", 6) == 0)
            skip = 7;
        // A packet ends on this page when the last segment byte is below 255; a page with no
        // segments also counts as an end.
        const bool ends = segments == 0 || d[p + 27 + segments - 1] < 255;
        if (!collecting) {
            if (skip == 0) {
                if (page == 10) return 0;
            } else {
                // A packet that ends on the page where it starts is read directly, without
                // copying.
                if (ends) return ReadVorbisComment(pd + skip, dataLength - skip, mask, info);
                packet.assign(pd + skip, pd + dataLength);
                collecting = true;
                serial = pageSerial;
            }
        } else if (pageSerial == serial) {
            // Only pages of the comment's own stream carry the rest of its packet.
            packet.insert(packet.end(), pd + skip, pd + dataLength);
            if (ends) return ReadVorbisComment(packet.data(), packet.size(), mask, info);
        }
        // After each page there must be room for the next "OggS" signature; otherwise the walk
        // reports a window too small for it.
        if (next >= winLen || winLen - next < 4) {
            Warn(file, 1285, method, tooSmall);
            return 4;
        }
        // Bytes after a page that are not another page end the walk with 0.
        if (std::memcmp(d + next, "OggS", 4) != 0) return 0;
        p = next;
    }
}

// ---- APE ----

int32_t ReadApe(IAudioWindows &file, uint64_t mask64, TMediaInfo &info) {
    const uint32_t mask = uint32_t(mask64);
    {
        const TMapWindow first = file.Map(0, 0);
        const uint16_t ff =
            first.Data ? uint16_t(DetectImageFormat(first.Data, first.Length, false)) : 0;
        if (ff != FfApe && ff != FfMpc && ff != FfWv) return 1;
    }
    const TMapWindow w = file.Map(file.RemainingSizeAligned(), 0);
    if (!w.Data || w.Length < 32) return 0;
    const uint8_t *d = w.Data;
    const uint64_t n = w.Length;
    static const uint8_t kId[] = {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X'};
    const uint8_t *at = std::search(d, d + n, kId, kId + 8);
    // The header must lie fully in the window, and its 8 bytes at offset 24 must be zero.
    if (at == d + n || uint64_t(d + n - at) < 32) return 0;
    const uint32_t version = Le32(at + 8), count = Le32(at + 16), flags = Le32(at + 20);
    static const uint8_t kZero[8] = {};
    if (!(version & 2000) || std::memcmp(at + 24, kZero, 8) != 0 || !(flags & (1u << 29)) ||
        count == 0)
        return 0;
    uint64_t off = uint64_t(at - d) + 32;
    bool front = false;
    for (uint32_t i = 0; i < count; ++i) {
        // Every part of an item must lie in the window; the walk ends at the first that doesn't.
        if (n - off < 9) break;
        const uint64_t s = Le32(d + off);
        const uint32_t itemFlags = Le32(d + off + 4);
        const uint8_t *keyStart = d + off + 8;
        const void *z = std::memchr(keyStart, 0, size_t(n - off - 8));
        if (!z) break;
        const uint64_t k = uint64_t(static_cast<const uint8_t *>(z) - keyStart);
        const uint64_t valueAt = off + 9 + k;
        if (s > n - valueAt) break;
        const uint8_t *value = d + valueAt;
        const QString key =
            AsciiLower(QString::fromLatin1(reinterpret_cast<const char *>(keyStart), qsizetype(k)));
        off = valueAt + s;
        // A key fills at most one field. Items are not checked against Present, so a repeated key
        // overwrites the earlier value.
        bool taken = false;
        auto text = [&](const char *name, uint32_t bit, QString &field) {
            if (taken || !(mask & bit) || key != QLatin1String(name)) return;
            field = Utf8Text(value, s);
            info.Present |= bit;
            taken = true;
        };
        text("title", miTitle, info.Title);
        text("album", miAlbum, info.Album);
        text("artist", miArtist, info.Artist);
        text("genre", miGenre, info.Genre);
        text("comment", miComment, info.Comment);
        auto number = [&](const char *name, uint32_t bit, uint16_t &field) {
            if (taken || !(mask & bit) || key != QLatin1String(name)) return;
            // The key counts as handled even when the number fails to parse, so a bad year or
            // track is dropped and never tried as a cover.
            taken = true;
            int32_t v;
            if (StrictToInt(AnsiText(value, size_t(s)), v)) {
                field = uint16_t(v);
                info.Present |= bit;
            }
        };
        number("year", miYear, info.Year);
        number("track", miTrack, info.Track);
        // Only items with the value 1 in flag bits 1–2 are tried as covers. Their value is a
        // zero-terminated description followed by the image bytes.
        if (taken || !(mask & miCover) || front || ((itemFlags >> 1) & 3) != 1) continue;
        const void *descEnd = std::memchr(value, 0, size_t(s));
        if (!descEnd) continue;
        const uint64_t dlen = uint64_t(static_cast<const uint8_t *>(descEnd) - value);
        if (LoadCover(value + dlen + 1, s - dlen - 1, info)) {
            info.Present |= miCover;
            // After a cover from a key containing "front" loads, later covers are skipped; before
            // that, each cover that loads replaces the previous one.
            if (key.contains(QLatin1String("front"))) front = true;
        }
    }
    return 0;
}

// ---- The facade ----

namespace {

// Adapts TMemoryMappedFile to IAudioWindows. It holds a reference, so it must not outlive the
// file; in GetMetadata it is a local.
class TMappedWindows : public IAudioWindows {
public:
    explicit TMappedWindows(TMemoryMappedFile &file) : f(file) {}
    TMapWindow Map(uint64_t offset, uint64_t length) override { return f.Map(offset, length); }
    uint64_t UsableSize() const override { return f.UsableSize(); }
    uint64_t RemainingSizeAligned() const override { return f.RemainingSizeAligned(); }
    QString Path() const override { return f.Path(); }

private:
    TMemoryMappedFile &f;
};

} // namespace

// The path is lower-cased first. When the global card table exists, its answer is returned even
// when it is 0, and the built-in extension list serves only without that table.
uint16_t AudioFormatOfPath(const QString &path) {
    const QString lower = AsciiLower(path);
    if (gExtIdCards) return gExtIdCards->GetFF(lower);
    QStringView key = TExtIdCards::KeyOf(lower);
    if (key.startsWith(u'.')) key = key.mid(1);
    static const struct {
        const char *ext;
        uint16_t ff;
    } kBuiltIn[] = {{"mp3", FfMp3}, {"flac", FfFlac}, {"mp2", FfMp2}, {"wma", FfWma},
                    {"ac3", FfAc3}, {"m4a", FfM4a},   {"amr", FfAmr}, {"ogg", FfOgg},
                    {"oga", FfOgg}, {"opus", FfOpus}, {"mka", FfMka}, {"ape", FfApe},
                    {"mpc", FfMpc}, {"wv", FfWv},     {"wav", FfWav}};
    for (const auto &row : kBuiltIn)
        if (key == QLatin1String(row.ext)) return row.ff;
    return 0;
}

TMetadataAudio::TMetadataAudio() = default;
TMetadataAudio::~TMetadataAudio() = default;

int32_t TMetadataAudio::OpenFile(const QString &path) {
    FFormat = AudioFormatOfPath(path);
    try {
        // The last argument is 21 for FfOgg, and for the code that differs from it only in the
        // lowest bit, and 16 for every other format.
        FFile.Open(path, TMemoryMappedFile::kGenericRead, TMemoryMappedFile::kFileShareRead,
                   TMemoryMappedFile::kOpenExisting, TMemoryMappedFile::kPageReadOnly,
                   TMemoryMappedFile::kFileMapRead, 0, (FFormat & ~1u) == FfOgg ? 21 : 16);
    } catch (const ExceptionEx &e) {
        // Open failures are logged and reported as 1. GetMetadata then reports 1 as well if the
        // file is not open.
        if (gLogs) gLogs->LogExceptionEx(e);
        return 1;
    } catch (const std::exception &e) {
        if (gLogs)
            gLogs->LogException(kUnit, 1662, QStringLiteral("OpenFile"), e, llError,
                                QString::fromLocal8Bit(e.what()), -1);
        return 1;
    }
    return 0;
}

// Returns 1 when the file is not open or its format has no reader. FTagKind is updated only for
// MP3.
int32_t TMetadataAudio::GetMetadata(uint64_t mask, TMediaInfo &info) {
    if (!FFile.IsOpen()) return 1;
    TMappedWindows windows(FFile);
    int32_t result = 1;
    switch (FFormat) {
    case FfMp3: {
        const TId3Result r = ReadId3(windows, mask, info);
        FTagKind = r.TagKind;
        result = r.Result;
        break;
    }
    case FfFlac: result = ReadFlac(windows, mask, info); break;
    case FfOgg:
    case FfOpus: result = ReadOgg(windows, mask, info); break;
    case FfApe:
    case FfMpc:
    case FfWv: result = ReadApe(windows, mask, info); break;
    default: break;
    }
    // A cover that is not 24 or 32 bits deep, such as an indexed GIF, becomes RGB888. This also
    // applies to a cover that the record already held before this call.
    if (info.Cover && info.Cover->depth() != 24 && info.Cover->depth() != 32)
        *info.Cover = info.Cover->convertToFormat(QImage::Format_RGB888);
    return result;
}
