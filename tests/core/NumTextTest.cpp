/*
 * Checks the number-to-text helpers against tables of expected outputs: byte sizes in binary and
 * decimal units, fixed-point text, digit grouping, decimal-point shifts, millisecond rounding and
 * durations, a printf-like formatter for 64-bit integers, table interpolation and the sine and
 * cosine tables. Each row goes to the function under test, and the row's input is streamed into
 * the failure message so that a failing row names itself.
 */
#include "core/ExceptionEx.h"
#include "core/NumText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// SizeToStr divides by 1024 and uses K, M, G, T, P, while SizeToStrSI divides by 1000 and uses k,
// M, G, T, P. Sizes below the first step get no letter, zero is written with the first letter, and
// P is the largest unit. That is why the int64 limits print as thousands of P, for example 2^63 /
// 2^50 = 8192.
TEST(NumText, SizeTextsInBinaryAndDecimalUnits) {
    struct Case {
        int64_t size;
        int decimals;
        const char *binary;
        const char *decimal;
    };
    // 1048575 is one byte below 2^20, so its binary text stays in K even though 1023.999 rounds up
    // to 1024.00 at two decimals. In decimal units, 999999 likewise stays in k and reads 1000.00
    // k.
    const Case cases[] = {
        {0, 2, "0 K", "0 k"},
        {512, 2, "512 ", "512 "},
        {999, 2, "999 ", "999 "},
        {1000, 2, "1000 ", "1.00 k"},
        {1023, 2, "1023 ", "1.02 k"},
        {1024, 2, "1.00 K", "1.02 k"},
        {1536, 1, "1.5 K", "1.5 k"},
        {2560, 0, "3 K", "3 k"}, // halves go away from zero
        {1048575, 2, "1024.00 K",
         "1.05 M"}, // thresholds apply to the size, not the rounded quotient
        {1048575, 5, "1023.99900 K", "1.04858 M"}, // at most 7 significant digits
        {1048576, 2, "1.00 M", "1.05 M"},
        {999999, 2, "976.56 K", "1000.00 k"},
        {1500000, 1, "1.4 M", "1.5 M"},
        {1073741823, 2, "1024.00 M", "1.07 G"}, // single precision: 2^30 - 1 rounds to 2^30
        {-2048, 0, "-2 K", "-2 k"},
        {int64_t(1) << 40, 3, "1.000 T", "1.100 T"},
        {int64_t(1) << 50, 1, "1.0 P", "1.1 P"},
        {std::numeric_limits<int64_t>::min(), 2, "-8192.00 P", "-9223.37 P"},
        {std::numeric_limits<int64_t>::max(), 0, "8192 P", "9223 P"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SizeToStr(c.size, c.decimals, " "), c.binary) << c.size;
        EXPECT_EQ(SizeToStrSI(c.size, c.decimals, " "), c.decimal) << c.size;
    }
    // An empty separator puts the unit right after the number, so the caller can append its own
    // "B".
    EXPECT_EQ(SizeToStr(1536, 2, "") + "B", "1.50KB");
}

// FixedText rounds half away from zero, either to the requested decimals or to seven significant
// digits, whichever is coarser, and then pads with zeros to the requested decimals. For example,
// 0.0001234567891 at 12 decimals keeps seven significant digits, 0.0001234568, and is written as
// 0.000123456800.
TEST(NumText, FixedTextRoundsOnceAtTheCoarserLimit) {
    struct Case {
        double v;
        int decimals;
        const char *text;
    };
    const Case cases[] = {
        {0.125, 2, "0.13"},
        {0.375, 2, "0.38"},
        {2.5, 0, "3"},
        {1234567.5, 2, "1234568.00"},
        {9.9996, 3, "10.000"},
        {0.05, 1, "0.1"},
        {0.0001234567891, 12, "0.000123456800"},
        {999.9999, 3, "1000.000"},
        {0, 2, "0.00"},
        {7, 0, "7"},
    };
    for (const Case &c : cases) EXPECT_EQ(FixedText(c.v, c.decimals), c.text) << c.v;
}

// Digits are grouped by threes counted from the right, and the separator may be any text.
TEST(NumText, ThousandsSeparatorsAndUnitSplit) {
    struct Case {
        const char *digits, *grouped;
    };
    const Case cases[] = {
        {"1234567", "1,234,567"},
        {"123", "123"},
        {"1234", "1,234"},
        {"", ""},
        {"1234567890123456789", "1234,567,890,123,456,789"}, // five separators at most
        {"-123", "-,123"},                                   // a sign counts as a digit
    };
    for (const Case &c : cases) EXPECT_EQ(InsertThousandsSeparator(c.digits, ","), c.grouped);
    EXPECT_EQ(InsertThousandsSeparator("1234567", " "), "1 234 567");

    struct Split {
        int64_t size;
        int mantissa, exponent;
    };
    // SplitLog1024 divides by 1024 only while the value is above 1024, so 1024 stays 1024 at
    // exponent 0 and 1048576 becomes 1024 at exponent 1. The size is read as unsigned, so -1 is
    // 2^64 - 1, which is 15 after six divisions.
    const Split splits[] = {
        {0, 0, 0},    {1, 1, 0},          {1023, 1023, 0},    {1024, 1024, 0},
        {1536, 1, 1}, {1048575, 1023, 1}, {1048576, 1024, 1}, {int64_t(3) << 30, 3, 3},
        {-1, 15, 6},
    };
    for (const Split &s : splits) {
        // Both outputs start at -7, so the checks prove that the function writes them; the return
        // value repeats the mantissa.
        int m = -7, e = -7;
        EXPECT_EQ(SplitLog1024(s.size, m, e), s.mantissa) << s.size;
        EXPECT_EQ(m, s.mantissa) << s.size;
        EXPECT_EQ(e, s.exponent) << s.size;
    }
}

// ShiftDecimalLeft moves the point left by the given places and ShiftDecimalRight moves it right,
// working on the text itself. The input may carry '.' or ',', and the output always uses the given
// separator. A left shift pads with zeros before the point, and a right shift appends zeros once
// the fraction runs out, so "1.5" shifted right by 2 is "150".
TEST(NumText, DecimalShifts) {
    struct Case {
        const char *text;
        int places;
        char sep;
        const char *left, *right;
    };
    const Case cases[] = {
        {"12345", 2, '.', "123.45", "1234500"}, {"5", 2, '.', "0.05", "500"},
        {"1.5", 1, '.', "0.15", "15"},          {"1.5", 2, ',', "0,015", "150"},
        {"1.234", 1, ',', "0,1234", "12,34"},   {"12", 2, ',', "0,12", "1200"},
        {"1,25", 0, '.', "1.25", "1.25"},       {"1.25", 0, '.', "1.25", "1.25"},
        {"0.5", 3, '.', "0.0005", "0500"}, // leading zeros stay
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ShiftDecimalLeft(c.text, c.places, QLatin1Char(c.sep)), c.left)
            << c.text << ' ' << c.places;
        EXPECT_EQ(ShiftDecimalRight(c.text, c.places, QLatin1Char(c.sep)), c.right)
            << c.text << ' ' << c.places;
    }
}

TEST(NumText, RoundingAndDurations) {
    struct Round {
        int64_t ms;
        int mode;
        int64_t result;
    };
    // Mode 1 rounds to whole seconds and mode 2 to whole minutes, with halves going up: 1500 ms
    // becomes 2000 and 90000 ms becomes 120000. Modes 0 and 3 give 0, a negative value short of
    // the half rounds to 0, and the largest int64 rounds down without overflow.
    const Round rounds[] = {
        {1499, 1, 1000},
        {1500, 1, 2000},
        {89999, 2, 60000},
        {90000, 2, 120000},
        {0, 1, 0},
        {-1499, 1, 0},
        {1500, 3, 0},
        {1500, 0, 0},
        {std::numeric_limits<int64_t>::max(), 1, std::numeric_limits<int64_t>::max() / 1000 * 1000},
    };
    for (const Round &r : rounds)
        EXPECT_EQ(RoundMilliseconds(r.ms, r.mode), r.result) << r.ms << ' ' << r.mode;

    struct Duration {
        int64_t ms;
        const char *format, *shortFormat;
        bool exact;
        const char *full, *shortText;
    };
    // Unless exact is set, the time is first rounded to whole seconds, so 3725500 ms becomes
    // 1:02:06; when exact is set, the milliseconds are passed as one more argument. The full
    // format receives hours, minutes and seconds, and the short one minutes within the hour and
    // seconds. A format with fewer fields than arguments drops the last ones, as the 59999 row
    // shows.
    const Duration durations[] = {
        {3725499, "%d:%.2d:%.2d", "%d:%.2d", false, "1:02:05", "2:05"},
        {3725500, "%d:%.2d:%.2d", "%d:%.2d", false, "1:02:06", "2:06"},
        {3725499, "%d:%.2d:%.2d.%.3d", "%d:%.2d.%.3d", true, "1:02:05.499", "2:05.499"},
        {0, "%d:%.2d:%.2d", "%d:%.2d", false, "0:00:00", "0:00"},
        {int64_t(1000) * 3600 * 30000, "%dh %dm", "%dm %ds", false, "30000h 0m", "0m 0s"},
        {59999, "%.2d:%.2d", "%.2d:%.2d", true, "00:00", "00:59"},
        {59500, "%d:%.2d:%.2d", "%d:%.2d", false, "0:01:00", "1:00"},
    };
    for (const Duration &d : durations) {
        EXPECT_EQ(DurationToStr(d.ms, d.format, d.exact), d.full) << d.ms << ' ' << d.format;
        EXPECT_EQ(DurationToStrShort(d.ms, d.shortFormat, d.exact), d.shortText)
            << d.ms << ' ' << d.shortFormat;
    }
}

TEST(NumText, FormatOfSixtyFourBitIntegers) {
    struct Case {
        const char *format;
        const char *text;
    };
    // The arguments are the 64-bit values 5000000000 and -3. Widths, left alignment, precision,
    // upper-case %x, %u of a negative value read as unsigned, and %% all behave as in printf.
    // "%1:d" picks an argument by index, and the next plain %d takes the argument after it. A
    // conversion with no argument left, a non-integer one such as %s, and a lone % are copied
    // unchanged, and %s consumes no argument.
    const Case cases[] = {
        {"%d", "5000000000"},
        {"[%5d][%-5d]", "[5000000000][-3   ]"},
        {"%.3d|%.3d", "5000000000|-003"},
        {"%x %u", "12A05F200 18446744073709551613"},
        {"100%% %d", "100% 5000000000"},
        {"%1:d %0:d %d", "-3 5000000000 -3"},
        {"%d %d %d", "5000000000 -3 %d"}, // no argument left: copied
        {"%s %d", "%s 5000000000"},
        {"%", "%"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FormatInts(c.format, {5000000000, -3}), c.text) << c.format;
}

TEST(NumText, InterpolationOverTables) {
    // Both tables hold the same points, one as floats and one as ints, and both are read the same
    // way. Any x outside the first and last point clamps to the end values, and between points y
    // is linear. So 2.5, three quarters of the way from (1, 20) to (3, 0), gives 5.
    const TFloatPair floats[] = {{0.0f, 10.0f}, {1.0f, 20.0f}, {3.0f, 0.0f}};
    const TIntPair ints[] = {{0, 10}, {1, 20}, {3, 0}};
    struct Case {
        float x;
        double y;
    };
    const Case cases[] = {{-5, 10}, {0, 10},   {0.5f, 15}, {1, 20},
                          {2, 10},  {2.5f, 5}, {3, 0},     {9, 0}};
    for (const Case &c : cases) {
        EXPECT_DOUBLE_EQ(InterpolateTable(c.x, floats, 3), c.y) << c.x;
        EXPECT_DOUBLE_EQ(InterpolateIntTable(c.x, ints, 3), c.y) << c.x;
    }
    // An empty table and a NaN x both give 0.
    EXPECT_EQ(InterpolateTable(1.0f, floats, 0), 0.0);
    EXPECT_DOUBLE_EQ(InterpolateTable(std::numeric_limits<float>::quiet_NaN(), floats, 3), 0.0);
    // InterpolateClamp takes x and then the two points as x0, y0, x1, y1, clamping to y0 or y1
    // outside them; 5 lies halfway from 0 to 10 and so gives 150.
    EXPECT_DOUBLE_EQ(InterpolateClamp(-1, 0, 100, 10, 200), 100);
    EXPECT_DOUBLE_EQ(InterpolateClamp(5, 0, 100, 10, 200), 150);
    EXPECT_DOUBLE_EQ(InterpolateClamp(10, 0, 100, 10, 200), 200);
    EXPECT_DOUBLE_EQ(InterpolateClamp(5, 10, 100, 10, 200), 100); // x0 = x1: no division
}

// TFastTrigo fills Size cosines and sines over one full turn. The small table is compared exactly,
// so the quarter-turn points must be exactly 0 and ±1, and the other entries must be mirrors of
// the first quarter.
TEST(NumText, FastTrigoTablesAreExactCopiesOfOneQuarter) {
    const TFastTrigo t(8);
    const float r = 0.70710677f; // float of cos(pi / 4)
    const float cosines[8] = {1, r, 0, -r, -1, -r, 0, r};
    const float sines[8] = {0, r, 1, r, 0, -r, -1, -r};
    ASSERT_EQ(t.Size, 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(t.Cos[size_t(i)], cosines[i]) << i;
        EXPECT_EQ(t.Sin[size_t(i)], sines[i]) << i;
    }
    // With 4096 entries, every value lies within 1e-7 of the double-precision sine and cosine.
    const TFastTrigo big(4096);
    for (int i = 0; i < 4096; ++i) {
        const double angle = 6.283185307179586 * i / 4096;
        EXPECT_NEAR(big.Cos[size_t(i)], std::cos(angle), 1e-7) << i;
        EXPECT_NEAR(big.Sin[size_t(i)], std::sin(angle), 1e-7) << i;
    }
    EXPECT_EQ(TFastTrigo(0).Size, 0);

    // A size that 4 does not divide throws ExceptionEx with these fields; a negative size throws
    // too, even one that 4 divides.
    try {
        TFastTrigo bad(6);
        FAIL() << "no exception";
    } catch (const ExceptionEx &e) {
        EXPECT_EQ(e.File, "LibGen");
        EXPECT_EQ(e.Method, "TFastTrigo");
        EXPECT_EQ(e.Description, "FastTrigo conceptual error!!!");
        EXPECT_EQ(e.Dump, "6 is not devided by 4");
        EXPECT_EQ(e.Code, -1);
    }
    EXPECT_THROW(TFastTrigo(-8), ExceptionEx);
}
