/*
 * Conversion helpers with no shared state: number parsing with a point or a comma as the decimal
 * mark, GPS text parsing and great-circle distance, byte swaps, hex and binary text, a byte
 * search, numbering glyphs, rating stars, image orientation, and zlib compression. StrToFloatDot
 * and StrToFloatDotDef share ParseDotFloat, which checks the characters before std::from_chars
 * reads the number. ParseGpsCoordinates matches the pair with a regular expression and reads each
 * half through StrToFloatDotDef. ZCompressStr and ZDecompressStr stream through a 1 MiB buffer,
 * append each filled part, and report zlib failures with EZlibError.
 */
#include "core/TextConv.h"

#include <QRegularExpression>

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>

namespace {

// " +1,5e3 " is trimmed, its comma becomes a point and its plus is dropped, giving 1500; any
// non-ASCII character makes the whole text invalid.
bool ParseDotFloat(const QString &text, long double &value) {
    // ASCII only: anything else is not a number.
    std::string s;
    s.reserve(size_t(text.size()));
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 128) return false;
        s.push_back(u == u',' ? '.' : char(u));
    }
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    // std::from_chars takes no leading '+', so one is skipped here; "+-1" and "++1" are rejected.
    if (b < e && s[b] == '+') {
        ++b;
        if (b < e && (s[b] == '+' || s[b] == '-')) return false;
    }
    if (b == e) return false;
    // Only digits, one point, an exponent and signs may appear: from_chars would also take
    // "inf", "nan" and hexadecimal forms.
    bool digit = false;
    for (size_t i = b; i < e; ++i) {
        const char c = s[i];
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c != '.' && c != 'e' && c != 'E' && c != '-' && c != '+')
            return false;
    }
    if (!digit) return false;
    // The whole trimmed range must be used up, so "1.5x" and "1..2" fail even though a prefix
    // would parse.
    const auto res = std::from_chars(s.data() + b, s.data() + e, value, std::chars_format::general);
    return res.ec == std::errc() && res.ptr == s.data() + e;
}

} // namespace

long double StrToFloatDot(const QString &text) {
    long double v = 0;
    if (!ParseDotFloat(text, v))
        throw EConvertError("'" + text.toStdString() + "' is not a valid floating point value");
    return v;
}

float StrToFloatDotDef(const QString &text, float def) {
    long double v = 0;
    // A value beyond float range such as "1e39" gives def rather than infinity.
    if (!ParseDotFloat(text, v) || std::fabs(v) > std::numeric_limits<float>::max()) return def;
    return float(v);
}

int ParseGpsCoordinates(const QString &text, float *latitude, float *longitude) {
    // The latitude has one or two integer digits and the longitude up to three, separated by
    // blanks or a comma; "48.85, 2.35" gives 48.85 and 2.35 and returns 0.
    static const QRegularExpression re(QStringLiteral(
        "^\\s*([+-]?\\d{1,2}(?:[.,]\\d+)?)(?:\\s+|\\s*,\\s*)([+-]?\\d{1,3}(?:[.,]\\d+)?)\\s*$"));
    const QRegularExpressionMatch m = re.match(text);
    // Text that does not match sets both outputs to 0 and returns 1; null output pointers are
    // skipped.
    if (!m.hasMatch()) {
        if (latitude) *latitude = 0;
        if (longitude) *longitude = 0;
        return 1;
    }
    if (latitude) *latitude = StrToFloatDotDef(m.captured(1), 0);
    if (longitude) *longitude = StrToFloatDotDef(m.captured(2), 0);
    return 0;
}

float GeoDistance(float lat1, float lon1, float lat2, float lon2) {
    // k is pi/180, turning degrees into radians for the haversine formula with an Earth radius of
    // 6371000 metres.
    const float k = 0.017453292f;
    const float phi1 = lat1 * k;
    const float phi2 = lat2 * k;
    const float dPhi = (lat2 - lat1) * k * 0.5f;
    const float dLambda = (lon2 - lon1) * k * 0.5f;
    const float sPhi = std::sin(dPhi);
    const float sLambda = std::sin(dLambda);
    float a = sPhi * sPhi + std::cos(phi1) * std::cos(phi2) * sLambda * sLambda;
    // A NaN input gives NaN here, which is reported as the largest float.
    if (std::isnan(a)) return std::numeric_limits<float>::max();
    // Rounding can push a slightly outside 0..1, which would make a square root NaN, so it is
    // clamped.
    a = std::min(std::max(a, 0.0f), 1.0f);
    return 2.0f * std::atan2(std::sqrt(a), std::sqrt(1.0f - a)) * 6371000.0f;
}

int32_t GeoDistanceMetres(float lat1, float lon1, float lat2, float lon2) {
    const float d = GeoDistance(lat1, lon1, lat2, lon2);
    // The negated test also sends NaN to the int32 maximum, since every comparison with NaN is
    // false.
    if (!(d < 2147483520.0f)) // the largest float below 2^31
        return std::numeric_limits<int32_t>::max();
    return int32_t(d);
}

uint32_t ByteSwap32(uint32_t value) {
    return __builtin_bswap32(value);
}

uint64_t ByteSwap64(uint32_t low, uint32_t high) {
    // low fills the low 32 bits before the swap: low 0x11223344 and high 0x55667788 give
    // 0x4433221188776655.
    return __builtin_bswap64(uint64_t(low) | (uint64_t(high) << 32));
}

void BytesToHex(const uint8_t *bytes, char16_t *out, int count, bool reverse) {
    static const char kDigits[] = "0123456789ABCDEF";
    for (int i = 0; i < count; ++i) {
        // out needs 2 * count units; with reverse, bytes {0x12, 0xAB} give "AB12" instead of
        // "12AB".
        const int at = reverse ? count - 1 - i : i;
        out[2 * at] = char16_t(kDigits[bytes[i] >> 4]);
        out[2 * at + 1] = char16_t(kDigits[bytes[i] & 15]);
    }
}

QString BytesToHexStr(const QByteArray &bytes, bool reverse) {
    QString out(bytes.size() * 2, Qt::Uninitialized);
    BytesToHex(reinterpret_cast<const uint8_t *>(bytes.constData()),
               reinterpret_cast<char16_t *>(out.data()), int(bytes.size()), reverse);
    return out;
}

void HexToBinStr(QString &out, const QString &hex) {
    out.reserve(out.size() + hex.size() * 4);
    for (QChar c : hex) {
        const char16_t u = c.unicode();
        int v = -1;
        if (u >= u'0' && u <= u'9')
            v = u - u'0';
        else if (u >= u'A' && u <= u'F')
            v = u - u'A' + 10;
        else if (u >= u'a' && u <= u'f')
            v = u - u'a' + 10;
        if (v < 0) {
            out += QLatin1String("????");
            continue;
        }
        for (int bit = 3; bit >= 0; --bit) out += QLatin1Char((v >> bit) & 1 ? '1' : '0');
    }
}

int FindBytes(const uint8_t *buffer, int length, const uint8_t *pattern, int patternLength) {
    if (patternLength < 0 || length < 0 || patternLength > length) return -1;
    if (patternLength == 0) return 0;
    // A plain scan from each start; a pattern longer than the buffer or a negative length gives
    // -1, and an empty pattern gives 0.
    for (int start = 0; start <= length - patternLength; ++start) {
        int i = 0;
        while (i < patternLength && buffer[start + i] == pattern[i]) ++i;
        if (i == patternLength) return start;
    }
    return -1;
}

QString PadLeft(const QString &text, int length, QChar fill) {
    if (text.size() >= length) return text;
    // PadLeft("7", 3, '0') gives "007"; a text as long as length or longer comes back unchanged.
    return QString(length - text.size(), fill) + text;
}

QString CountToText(int64_t n, int kind, bool cap) {
    auto glyph = [](char16_t code) { return QString(QChar(code)); };
    const QString decimal = QString::number(n);
    switch (kind) {
    case 0:
        if (n == 0) return glyph(0x24EA);
        // For 1 to 20 the glyph is a base code plus n, so kind 0 with n = 3 gives U+2462; out of
        // range, cap gives one fixed glyph and otherwise the decimal text is used.
        if (n >= 1 && n <= 20) return glyph(char16_t(0x245F + n));
        return cap ? glyph(0x2473) : decimal;
    case 1:
        if (n >= 1 && n <= 20) return glyph(char16_t(0x2473 + n));
        // Kind 1 without cap wraps the number in parentheses, so 25 gives "(25)".
        return cap ? glyph(0x2487) : QLatin1Char('(') + decimal + QLatin1Char(')');
    case 2:
        if (n >= 1 && n <= 20) return glyph(char16_t(0x2487 + n));
        return cap ? glyph(0x249B) : decimal + QLatin1Char('.');
    case 3:
        if (n == 0) return glyph(0x24FF);
        if (n >= 1 && n <= 10) return glyph(char16_t(0x2775 + n));
        // Kind 3 takes 1..10 and 11..20 from two separate ranges: n = 11 gives U+24EB.
        if (n >= 11 && n <= 20) return glyph(char16_t(0x24E0 + n));
        return cap ? glyph(0x24F4) : decimal;
    case 4:
        if (n >= 1 && n <= 10) return glyph(char16_t(0x24F4 + n));
        return cap ? glyph(0x24FE) : decimal;
    case 5:
        if (n >= 1 && n <= 10) return glyph(char16_t(0x277F + n));
        return cap ? glyph(0x2789) : decimal;
    case 6:
        if (n >= 1 && n <= 10) return glyph(char16_t(0x2789 + n));
        return cap ? glyph(0x2793) : decimal;
    default: return decimal;
    }
}

QString RatingToStars(int rating) {
    if (rating < 0 || rating > 5) return QString();
    // A rating of 3 gives three U+2605 followed by two U+2606; a rating outside 0..5 gives an
    // empty text.
    return QString(rating, QChar(0x2605)) + QString(5 - rating, QChar(0x2606));
}

uint8_t GetOrientation(int width, int height, int exifCode) {
    if (exifCode == 0 || width == 0 || height == 0) return orUndefined;
    if (width == height) return orSquare;
    const uint8_t upright = width < height ? orPortrait : orLandscape;
    const bool quarterTurn = exifCode >= 5 && exifCode <= 8;
    // EXIF codes 5 to 8 mean the stored image is a quarter turn off, so 1 - upright is returned
    // instead of upright.
    return quarterTurn ? uint8_t(1 - upright) : upright;
}

QString OrientationToStr(int orientation) {
    switch (orientation) {
    case orPortrait: return QStringLiteral("Portrait");
    case orLandscape: return QStringLiteral("Landscape");
    case orSquare: return QStringLiteral("Square");
    case orUndefined: return QStringLiteral("Undefined");
    default: return QStringLiteral("Unexpected value!!!");
    }
}

int MapModeToCode(int choice) {
    // Choices 0 to 3 give 1, 8, 6 and 3; anything else gives 0.
    switch (choice) {
    case 0: return 1;
    case 1: return 8;
    case 2: return 6;
    case 3: return 3;
    default: return 0;
    }
}

namespace {
constexpr size_t kZBuffer = 1048576;
} // namespace

QByteArray ZCompressStr(const QByteArray &data, int level) {
    static const int kLevels[4] = {0, 1, Z_DEFAULT_COMPRESSION, 9};
    // Levels 0..3 select none, fastest, zlib's default and best; any other value gives the
    // default. Window bits 15 means a zlib header and trailer, not raw deflate.
    const int zlevel = level >= 0 && level <= 3 ? kLevels[level] : Z_DEFAULT_COMPRESSION;
    z_stream zs{};
    if (deflateInit2(&zs, zlevel, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::bad_alloc();
    QByteArray out;
    const std::unique_ptr<char[]> buffer(new char[kZBuffer]);
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    zs.avail_in = uInt(data.size());
    int rc;
    do {
        zs.next_out = reinterpret_cast<Bytef *>(buffer.get());
        zs.avail_out = uInt(kZBuffer);
        rc = deflate(&zs, Z_FINISH);
        out.append(buffer.get(), qsizetype(kZBuffer - zs.avail_out));
    } while (rc == Z_OK || (rc == Z_BUF_ERROR && zs.avail_out == 0));
    deflateEnd(&zs);
    // The stream is ended before checking, so a failure still frees zlib's state.
    if (rc != Z_STREAM_END) throw EZlibError("zlib compression failed");
    return out;
}

// A negative maxSize means no limit.
QByteArray ZDecompressStr(const QByteArray &data, qsizetype maxSize) {
    z_stream zs{};
    if (inflateInit2(&zs, 15) != Z_OK) throw std::bad_alloc();
    QByteArray out;
    const std::unique_ptr<char[]> buffer(new char[kZBuffer]);
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    zs.avail_in = uInt(data.size());
    int rc;
    for (;;) {
        zs.next_out = reinterpret_cast<Bytef *>(buffer.get());
        zs.avail_out = uInt(kZBuffer);
        rc = inflate(&zs, Z_NO_FLUSH);
        const size_t produced = kZBuffer - zs.avail_out;
        // The limit is checked before each part is appended, so out never grows past maxSize.
        if (maxSize >= 0 && out.size() + qsizetype(produced) > maxSize) {
            inflateEnd(&zs);
            throw EZlibError("unpacked data larger than allowed");
        }
        out.append(buffer.get(), qsizetype(produced));
        if (rc == Z_STREAM_END) break;
        // Z_BUF_ERROR with output room left means the input ended before the stream did.
        if (rc != Z_OK || (zs.avail_in == 0 && zs.avail_out != 0)) {
            inflateEnd(&zs);
            throw EZlibError("zlib data error");
        }
    }
    inflateEnd(&zs);
    return out;
}
