/*
 * Tests the 16-bit date word and the 32-bit second counts from 1970: encoding, printing in three
 * orders, differences in days, and conversion from file times and records. The expected words fit
 * a layout of years since 1970 modulo 128 in the top seven bits, the month in the next four and
 * the day in the low five.
 */
#include "core/DateWord.h"

#include <gtest/gtest.h>

using platform::FILETIME;
using platform::SYSTEMTIME;

namespace {
// Builds a file-time record from UTC fields through platform::SystemTimeToFileTime.
FILETIME FileTimeOf(int year, int month, int day, int h, int m, int s) {
    SYSTEMTIME st;
    st.wYear = uint16_t(year), st.wMonth = uint16_t(month), st.wDay = uint16_t(day);
    st.wHour = uint16_t(h), st.wMinute = uint16_t(m), st.wSecond = uint16_t(s);
    uint64_t ft = 0;
    EXPECT_TRUE(platform::SystemTimeToFileTime(st, ft));
    return platform::FileTimeRecord(ft);
}
} // namespace

TEST(DateWord, EncodesAndPrintsInEveryOrder) {
    struct Case {
        int year, month, day;
        uint16_t word;
        const char *order0, *order1, *order2;
    };
    // For 2024-05-17: (54 << 9) | (5 << 5) | 17 = 0x6C00 + 0xA0 + 0x11 = 0x6CB1. For 2098, 128
    // years wrap to 0.
    const Case cases[] = {
        {2024, 5, 17, 0x6CB1, "17/05/2024", "2024/05/17", "05/17/2024"},
        {1970, 1, 1, 0x0021, "01/01/1970", "1970/01/01", "01/01/1970"},
        {2097, 12, 31, 0xFF9F, "31/12/2097", "2097/12/31", "12/31/2097"},
        {2098, 1, 1, 0x0021, "01/01/1970", "1970/01/01", "01/01/1970"}, // the year wraps modulo 128
        {2024, 0, 9, 0x6C09, "09/00/2024", "2024/00/09",
         "00/09/2024"}, // no check: month 0 prints 00
    };
    for (const Case &c : cases) {
        const uint16_t w = EncodeDateWord(c.year, c.month, c.day);
        EXPECT_EQ(w, c.word) << c.order1;
        uint16_t stored = 0;
        StoreDateWord(stored, c.year, c.month, c.day);
        EXPECT_EQ(stored, c.word);
        EXPECT_EQ(DateWordToStr(w, 0), c.order0);
        EXPECT_EQ(DateWordToStr(&w, 1), c.order1);
        EXPECT_EQ(DateWordToStr(w, 2), c.order2);
        // Orders outside 0 to 2, negative ones included, give an empty string.
        EXPECT_EQ(DateWordToStr(w, 3), QString());
        EXPECT_EQ(DateWordToStr(w, -1), QString());
    }
}

TEST(DateWord, DifferenceInDaysIsSignedAndKnowsLeapYears) {
    struct Case {
        uint16_t a, b;
        int days;
    };
    // 2024 is a leap year, so 28 Feb to 1 Mar spans two days, against one in 2023; the sign
    // follows a minus b.
    const Case cases[] = {
        {EncodeDateWord(2024, 3, 1), EncodeDateWord(2024, 2, 28), 2},
        {EncodeDateWord(2024, 2, 28), EncodeDateWord(2024, 3, 1), -2},
        {EncodeDateWord(2023, 3, 1), EncodeDateWord(2023, 2, 28), 1},
        {EncodeDateWord(2025, 1, 1), EncodeDateWord(2024, 1, 1), 366},
        {EncodeDateWord(2097, 12, 31), EncodeDateWord(1970, 1, 1), 46751},
        {EncodeDateWord(2024, 5, 17), EncodeDateWord(2024, 5, 17), 0},
        // A word without a valid date gives 0 rather than a made-up count.
        {EncodeDateWord(2024, 0, 1), EncodeDateWord(2024, 1, 1), 0},
        {EncodeDateWord(2023, 2, 29), EncodeDateWord(2023, 1, 1), 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DateWordDiffDays(&c.a, &c.b), c.days) << DateWordToStr(c.a, 1).toStdString();
}

TEST(DateWord, SecondsSince1970AsTexts) {
    // 0xFFFFFFFF seconds is 2106-02-07 06:28:15, the last time these counts reach; 3725 s is 1 h 2
    // min 5 s.
    const uint32_t zero = 0, t3725 = 3725, last = 0xFFFFFFFFu, may = 1715904000u; // 2024-05-17
    EXPECT_EQ(UnixTimeToStr(&zero, 0, true), "01/01/1970 00:00:00");
    EXPECT_EQ(UnixTimeToStr(&zero, 1, false), "1970/01/01");
    EXPECT_EQ(UnixTimeToStr(&may, 2, false), "05/17/2024");
    EXPECT_EQ(UnixTimeToStr(&t3725, 7, true), " 01:02:05"); // unknown order: time only
    EXPECT_EQ(UnixTimeToStr(&t3725, 7, false), "");
    EXPECT_EQ(UnixTimeToStr(&last, 1, true), "2106/02/07 06:28:15");
    EXPECT_EQ(UnixTimeToTimeStr(&t3725, ":"), "01:02:05");
    // The separator is inserted as given, spaces included.
    EXPECT_EQ(UnixTimeToTimeStr(&t3725, " h "), "01 h 02 h 05");
}

TEST(DateWord, FileTimesAndRecordsToSeconds) {
    struct Case {
        FILETIME ft;
        uint32_t seconds;
    };
    // Times before 1970 give 0 instead of a negative count, and one second past 0xFFFFFFFF wraps
    // to 0.
    const Case cases[] = {
        {FileTimeOf(1969, 12, 31, 23, 59, 59), 0},
        {FileTimeOf(1970, 1, 1, 0, 0, 0), 0},
        {FileTimeOf(1970, 1, 1, 0, 0, 1), 1},
        {FileTimeOf(2024, 5, 17, 0, 0, 0), 1715904000u},
        {FileTimeOf(2106, 2, 7, 6, 28, 15), 0xFFFFFFFFu},
        {FileTimeOf(2106, 2, 7, 6, 28, 16), 0}, // low 32 bits kept
        {FileTimeOf(1601, 1, 1, 0, 0, 0), 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(FileTimeToUnixTime(&c.ft), c.seconds);
        // s starts at 12345 to show the halves variant writes its result even when that result is
        // 0.
        uint32_t s = 12345;
        FileTimeHalvesToUnixTime(s, c.ft.dwLowDateTime, c.ft.dwHighDateTime);
        EXPECT_EQ(s, c.seconds);
    }
    SYSTEMTIME st;
    st.wYear = 2024, st.wMonth = 5, st.wDay = 17, st.wHour = 1, st.wMinute = 2, st.wSecond = 5;
    st.wMilliseconds = 999;
    // 1 h 2 min 5 s adds 3725 to midnight; the 999 ms are dropped, not rounded up.
    EXPECT_EQ(SystemTimeToUnixTime(st), 1715904000u + 3725);
    st.wMonth = 13;
    // An invalid month makes the conversion fail, which gives 0.
    EXPECT_EQ(SystemTimeToUnixTime(st), 0u);
}
