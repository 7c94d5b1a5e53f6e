// Conversions between numbers, texts and byte buffers: decimal texts with either separator, GPS
// coordinates and their distance, byte order, hexadecimal and binary texts, byte search, left
// padding, enclosed-number glyphs, rating stars, image orientation and zlib-packed byte strings.
// Stateless; safe from any thread.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <stdexcept>

// The conversion error of a text that is not a number.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// A zlib stream that is damaged, truncated, or unpacks to more than the caller allows.
class EZlibError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Every ',' becomes '.', then the text is read as a decimal number with '.' as the point and no
// thousands separator (blanks around it, a sign and an exponent allowed).
long double StrToFloatDot(const QString &text); // throws EConvertError
float StrToFloatDotDef(const QString &text, float def);

// A latitude (at most two integer digits) and a longitude (at most three), either with '.' or
// ',' before its decimals, separated by blanks or by a comma with optional blanks. 0 when the text
// is such a pair, else 1 with both outputs set to 0. Either output may be null.
int ParseGpsCoordinates(const QString &text, float *latitude, float *longitude);
// Haversine distance in metres, every step in single precision. Never NaN: rounding can push the
// haversine term past 1 for near-antipodal points, so it is limited to 0..1, and a non-finite
// input gives the largest float ("too far" for any tolerance).
float GeoDistance(float lat1, float lon1, float lat2, float lon2);
// The distance cut to whole metres for comparison with a tolerance, defined for every input.
int32_t GeoDistanceMetres(float lat1, float lon1, float lat2, float lon2);

uint32_t ByteSwap32(uint32_t value);
// The 64-bit value high:low with its eight bytes reversed.
uint64_t ByteSwap64(uint32_t low, uint32_t high);

// Two upper-case hex digits per byte into out (room for 2 * count characters); with reverse the
// last byte comes first.
void BytesToHex(const uint8_t *bytes, char16_t *out, int count, bool reverse);
QString BytesToHexStr(const QByteArray &bytes, bool reverse = false);
// Appends four binary digits per hex digit of hex ("????" for any other character).
void HexToBinStr(QString &out, const QString &hex);
// Position of the first occurrence of pattern in buffer, -1 when absent; an empty pattern is
// found at 0.
int FindBytes(const uint8_t *buffer, int length, const uint8_t *pattern, int patternLength);
// The text padded on the left with fill to length; never cut.
QString PadLeft(const QString &text, int length, QChar fill);
// One enclosed-number character of kind 0..6 (circled, parenthesized, with full stop, negative
// circled, double circled, circled sans-serif, negative circled sans-serif) or, out of the
// kind's range, its last glyph (cap) or the decimal text.
QString CountToText(int64_t number, int kind, bool cap);
// r black stars and 5 - r white ones for 0..5, else empty.
QString RatingToStars(int rating);

// Orientation codes of an image.
enum : uint8_t { orPortrait = 0, orLandscape = 1, orSquare = 2, orUndefined = 255 };
// From the image's stored width and height and its EXIF orientation code: codes 5 to 8 are
// turned by a quarter (width and height swap); 1 to 4 (upright, mirrored, half turn) and unknown
// codes keep them. 255 when the code, width or height is 0.
uint8_t GetOrientation(int width, int height, int exifCode);
QString OrientationToStr(int orientation);
// Image-angle filter choice 0..3 to an EXIF code (1, 8, 6, 3), 0 for other choices.
int MapModeToCode(int choice);

// zlib stream (RFC 1950 wrapper) of the bytes; level 0 none, 1 fastest, 2 default, 3 maximum.
QByteArray ZCompressStr(const QByteArray &data, int level);
// The bytes of a zlib stream; throws EZlibError for data that is not one complete stream, or
// when the output would pass maxSize bytes (maxSize < 0: no limit).
QByteArray ZDecompressStr(const QByteArray &data, qsizetype maxSize = -1);
