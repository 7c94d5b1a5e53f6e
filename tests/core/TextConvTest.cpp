/*
 * Exercises the text and number helpers of core/TextConv.h: decimal parsing with either separator,
 * GPS coordinate pairs and distances, byte swapping, hex conversion and search. It also covers
 * count glyphs and stars, image orientation from size and EXIF code, and zlib packing. Each
 * throwing parser has a default-returning twin that is checked on the same table. The distance and
 * zlib tests drive seeded random data to reach rounding limits and buffer edges, which keeps
 * failures reproducible.
 */
#include "core/TextConv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

// Accepted input has one decimal mark, comma or dot, with an optional sign, surrounding spaces and
// an exponent. A thousands separator, inner spaces, hex, inf, nan, a bare dot, a dangling
// exponent, a double sign and an exponent that overflows are all rejected.
TEST(TextConv, DecimalTextsWithEitherSeparator) {
    struct Case {
        const char *text;
        bool valid;
        double value;
    };
    const Case cases[] = {
        {"1,5", true, 1.5},    {"1.5", true, 1.5},     {"-2.25", true, -2.25}, {"+3", true, 3},
        {" 7 ", true, 7},      {"1e3", true, 1000},    {"1.000,5", false, 0},  {"", false, 0},
        {"abc", false, 0},     {"inf", false, 0},      {"nan", false, 0},      {"0x10", false, 0},
        {"1.5e", false, 0},    {"+-1", false, 0},      {"1 000", false, 0},    {".", false, 0},
        {"1e99999", false, 0}, {"\xc2\xb9", false, 0},
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        if (c.valid) {
            // StrToFloatDot yields single precision, which is why values like 1.5 and 2.25 that
            // float holds exactly are chosen.
            EXPECT_DOUBLE_EQ(double(StrToFloatDot(text)), c.value) << c.text;
            EXPECT_FLOAT_EQ(StrToFloatDotDef(text, -99), float(c.value)) << c.text;
        } else {
            // On invalid text StrToFloatDot throws EConvertError, while StrToFloatDotDef returns
            // the given fallback, here -99.
            EXPECT_THROW(StrToFloatDot(text), EConvertError) << c.text;
            EXPECT_EQ(StrToFloatDotDef(text, -99), -99) << c.text;
        }
    }
    // A number beyond single precision gives the default, not infinity.
    EXPECT_EQ(StrToFloatDotDef("1e300", 5), 5);
}

// Latitude may have at most two integer digits and longitude at most three. A failing parse
// returns 1 and a success 0. With a space between the numbers a comma can be the decimal mark, as
// in "48,8584 2,2945".
TEST(TextConv, GpsCoordinatePairs) {
    struct Case {
        const char *text;
        int result;
        float lat, lon;
    };
    const Case cases[] = {
        {"48.8584, 2.2945", 0, 48.8584f, 2.2945f},
        {"48,8584 2,2945", 0, 48.8584f, 2.2945f},
        {"  -33.86,151.21  ", 0, -33.86f, 151.21f},
        {"+1 -179", 0, 1, -179},
        {"48,85", 0, 48, 85},  // a comma between two plain numbers separates them
        {"123.4, 5", 1, 0, 0}, // three latitude digits
        {"12.5, 1234", 1, 0, 0},
        {"12.5", 1, 0, 0},
        {"", 1, 0, 0},
        {"12.5; 3", 1, 0, 0},
        {"\xd9\xa1\xd9\xa2 3", 1, 0, 0}, // digits of other scripts are not digits here
    };
    for (const Case &c : cases) {
        // The outputs start at -1 so the table proves they are written even when parsing fails,
        // where they become 0.
        float lat = -1, lon = -1;
        EXPECT_EQ(ParseGpsCoordinates(QString::fromUtf8(c.text), &lat, &lon), c.result) << c.text;
        EXPECT_FLOAT_EQ(lat, c.lat) << c.text;
        EXPECT_FLOAT_EQ(lon, c.lon) << c.text;
        // Null output pointers are accepted and give the same result.
        EXPECT_EQ(ParseGpsCoordinates(QString::fromUtf8(c.text), nullptr, nullptr), c.result);
    }
}

// Distances are metres on a sphere of radius 6371 km. One degree of latitude is about 6371000 × π
// / 180 ≈ 111195, and half a great circle is about 6371000 × π ≈ 20015087.
TEST(TextConv, GeoDistanceIsNeverNaN) {
    EXPECT_EQ(GeoDistance(48.8584f, 2.2945f, 48.8584f, 2.2945f), 0.0f);
    EXPECT_NEAR(GeoDistance(10, 20, 11, 20), 111195.0f, 10.0f);
    EXPECT_NEAR(GeoDistance(0, 0, 0, 180), 20015086.0f, 10.0f);
    // Near-antipodal pairs: rounding in single precision can push the haversine term past 1.
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> lat(-90, 90), lon(-180, 180), tiny(-1e-3f, 1e-3f);
    for (int i = 0; i < 200000; ++i) {
        const float a = lat(rng), b = lon(rng);
        // The second point is the antipode (-a, b + 180) moved by up to 0.001 degree, where the
        // haversine term is closest to 1.
        const float d = GeoDistance(a, b, -a + tiny(rng), b + 180 + tiny(rng));
        ASSERT_FALSE(std::isnan(d)) << a << ' ' << b;
        ASSERT_LE(d, 20015087.0f);
        ASSERT_GE(GeoDistanceMetres(a, b, -a, b + 180), 0);
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A NaN input gives the largest float instead of NaN. The metres variant gives the int32
    // maximum, and so does an infinite coordinate.
    EXPECT_EQ(GeoDistance(nan, 0, 0, 0), std::numeric_limits<float>::max());
    EXPECT_EQ(GeoDistanceMetres(nan, 0, 0, 0), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(GeoDistanceMetres(0, 0, std::numeric_limits<float>::infinity(), 0),
              std::numeric_limits<int32_t>::max());
    // The metres variant truncates the float distance toward zero.
    EXPECT_EQ(GeoDistanceMetres(10, 20, 11, 20), int32_t(GeoDistance(10, 20, 11, 20)));
}

TEST(TextConv, BytesHexAndSearch) {
    EXPECT_EQ(ByteSwap32(0x11223344u), 0x44332211u);
    // The second argument is the high half: swapping the bytes of 0x1122334455667788 gives
    // 0x8877665544332211.
    EXPECT_EQ(ByteSwap64(0x55667788u, 0x11223344u), 0x8877665544332211ull);

    const uint8_t bytes[] = {0x00, 0x1F, 0xA0, 0xFF};
    char16_t out[8];
    // Two uppercase digits are written per byte with no terminator, so 4 bytes fill 8 units; true
    // writes the bytes in reverse order.
    BytesToHex(bytes, out, 4, false);
    EXPECT_EQ(QString::fromUtf16(out, 8), "001FA0FF");
    BytesToHex(bytes, out, 4, true);
    EXPECT_EQ(QString::fromUtf16(out, 8), "FFA01F00");
    EXPECT_EQ(BytesToHexStr(QByteArray("\x01\xab", 2)), "01AB");

    QString bin = "x";
    HexToBinStr(bin, "1g");
    EXPECT_EQ(bin, "x0001????");
    bin.clear();
    HexToBinStr(bin, "09aF");
    EXPECT_EQ(bin, "0000100110101111");

    const uint8_t hay[] = {1, 2, 3, 1, 2, 4};
    const uint8_t p1[] = {1, 2, 4}, p2[] = {2, 5}, p3[] = {1, 2, 4, 9, 9, 9, 9};
    // The result is the offset of the first match. An empty pattern matches at 0 even in an empty
    // haystack.
    EXPECT_EQ(FindBytes(hay, 6, p1, 3), 3);
    EXPECT_EQ(FindBytes(hay, 6, p2, 2), -1);
    EXPECT_EQ(FindBytes(hay, 6, p1, 0), 0);
    EXPECT_EQ(FindBytes(hay, 0, p1, 0), 0);
    EXPECT_EQ(FindBytes(hay, 6, p3, 7), -1);
    // Only the first 3 bytes are searched, so the match at offset 3 is out of reach.
    EXPECT_EQ(FindBytes(hay, 3, p1, 3), -1);

    // PadLeft never shortens a longer text.
    EXPECT_EQ(PadLeft("12345", 3, '0'), "12345");
    EXPECT_EQ(PadLeft("7", 3, '0'), "007");
    EXPECT_EQ(PadLeft("", 2, ' '), "  ");
}

// kind picks a glyph family. Out of a family's range, cap true gives an edge glyph (21 in kind 0
// shows like 20), while cap false falls back to text in the family's style, such as "(0)" or
// "21.". Kind 7 gives plain digits.
TEST(TextConv, CountGlyphsAndStars) {
    struct Case {
        int64_t n;
        int kind;
        bool cap;
        QString text;
    };
    auto g = [](char16_t c) { return QString(QChar(c)); };
    const Case cases[] = {
        {0, 0, true, g(0x24EA)},   {1, 0, false, g(0x2460)},  {20, 0, false, g(0x2473)},
        {21, 0, true, g(0x2473)},  {21, 0, false, "21"},      {0, 1, false, "(0)"},
        {0, 1, true, g(0x2487)},   {5, 1, false, g(0x2478)},  {21, 2, false, "21."},
        {20, 2, false, g(0x249B)}, {0, 3, false, g(0x24FF)},  {10, 3, false, g(0x277F)},
        {11, 3, false, g(0x24EB)}, {20, 3, false, g(0x24F4)}, {21, 3, true, g(0x24F4)},
        {1, 4, false, g(0x24F5)},  {11, 4, true, g(0x24FE)},  {11, 4, false, "11"},
        {1, 5, false, g(0x2780)},  {0, 5, true, g(0x2789)},   {10, 6, false, g(0x2793)},
        {-1, 6, true, g(0x2793)},  {5, 7, true, "5"},         {-4, 0, false, "-4"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CountToText(c.n, c.kind, c.cap), c.text) << c.n << ' ' << c.kind << ' ' << c.cap;

    // Ratings 0 to 5 give that many 0x2605 characters padded with 0x2606 to five; anything else
    // gives an empty string.
    EXPECT_EQ(RatingToStars(0), QString(5, QChar(0x2606)));
    EXPECT_EQ(RatingToStars(2), QString(2, QChar(0x2605)) + QString(3, QChar(0x2606)));
    EXPECT_EQ(RatingToStars(5), QString(5, QChar(0x2605)));
    EXPECT_EQ(RatingToStars(6), "");
    EXPECT_EQ(RatingToStars(-1), "");
}

// Mirrored codes (2, 4) and invalid codes keep width and height; only 5..8 are quarter turns.
TEST(TextConv, OrientationFromSizeAndExifCode) {
    struct Case {
        int w, h, code;
        uint8_t orientation;
    };
    // 4000x3000 with code 6 or 7 is portrait, and 3000x4000 with 5 or 8 is landscape. A zero side
    // or code 0 gives undefined, and a square stays square with any code.
    const Case cases[] = {
        {4000, 3000, 6, orPortrait},  {4000, 3000, 1, orLandscape},   {100, 100, 1, orSquare},
        {4000, 3000, 0, orUndefined}, {0, 3000, 1, orUndefined},      {4000, 0, 6, orUndefined},
        {4000, 3000, 3, orLandscape}, {3000, 4000, 8, orLandscape},   {3000, 4000, 5, orLandscape},
        {4000, 3000, 7, orPortrait},  {4000, 3000, 2, orLandscape},   {3000, 4000, 4, orPortrait},
        {4000, 3000, 9, orLandscape}, {4000, 3000, 255, orLandscape}, {4000, 3000, -1, orLandscape},
        {100, 100, 6, orSquare},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GetOrientation(c.w, c.h, c.code), c.orientation)
            << c.w << 'x' << c.h << ' ' << c.code;

    // Only 0, 1, 2 and 255 have names; any other value gives the fallback text.
    EXPECT_EQ(OrientationToStr(0), "Portrait");
    EXPECT_EQ(OrientationToStr(1), "Landscape");
    EXPECT_EQ(OrientationToStr(2), "Square");
    EXPECT_EQ(OrientationToStr(255), "Undefined");
    EXPECT_EQ(OrientationToStr(3), "Unexpected value!!!");
    // Choices 0 to 3 map to codes 1, 8, 6 and 3, and anything else, here 4 and -1, maps to 0.
    const int codes[] = {1, 8, 6, 3, 0, 0};
    for (int choice = 0; choice < 6; ++choice)
        EXPECT_EQ(MapModeToCode(choice == 5 ? -1 : choice), codes[choice]);
}

TEST(TextConv, ZlibPackedStringsRoundTripAndBadDataFails) {
    std::mt19937 rng(5);
    QByteArray data;
    // About six bytes in seven cycle through 13 letters and the rest are random, so the data packs
    // well but not trivially.
    for (int i = 0; i < 1200000; ++i)
        data.append(char(rng() % 7 == 0 ? rng() : 'a' + i % 13)); // larger than one copy buffer
    for (int level = 0; level <= 3; ++level) {
        const QByteArray packed = ZCompressStr(data, level);
        ASSERT_GE(packed.size(), 2);
        EXPECT_EQ(uint8_t(packed[0]), 0x78) << level; // zlib wrapper, 32 KiB window
        // The zlib header check: the first two bytes read as a big-endian number are a multiple of
        // 31.
        EXPECT_EQ((uint8_t(packed[0]) * 256 + uint8_t(packed[1])) % 31, 0);
        EXPECT_EQ(ZDecompressStr(packed), data) << level;
    }
    // A higher level packs smaller, so the levels reach the packer as different efforts.
    EXPECT_LT(ZCompressStr(data, 3).size(), ZCompressStr(data, 0).size());
    EXPECT_EQ(ZDecompressStr(ZCompressStr(QByteArray(), 3)), QByteArray());
    EXPECT_EQ(ZDecompressStr(ZCompressStr("abc", 2)), QByteArray("abc"));

    const QByteArray packed = ZCompressStr(data, 2);
    // Empty input, garbage, half a stream, a stream missing its last byte and one flipped byte
    // each throw EZlibError instead of returning a partial result.
    EXPECT_THROW(ZDecompressStr(QByteArray()), EZlibError);
    EXPECT_THROW(ZDecompressStr("not a zlib stream"), EZlibError);
    EXPECT_THROW(ZDecompressStr(packed.left(packed.size() / 2)), EZlibError);
    EXPECT_THROW(ZDecompressStr(packed.left(packed.size() - 1)), EZlibError); // checksum cut
    QByteArray damaged = packed;
    damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x55);
    EXPECT_THROW(ZDecompressStr(damaged), EZlibError);
    // A size cap stops a small stream that unpacks to a lot.
    const QByteArray bomb = ZCompressStr(QByteArray(8 << 20, '\0'), 3);
    EXPECT_LT(bomb.size(), 20000);
    EXPECT_THROW(ZDecompressStr(bomb, 1 << 20), EZlibError);
    EXPECT_EQ(ZDecompressStr(bomb, 8 << 20).size(), 8 << 20);
}
