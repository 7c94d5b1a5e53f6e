/*
 * Checks conversions between file times, date-time values, date records and texts. File times
 * count 100-nanosecond units from 1601-01-01 UTC. Date-time values count days from 1899-12-30 with
 * the time of day as the fraction. Records hold the separate fields. Tests that touch local time
 * set TZ first, so results do not depend on the machine, and local conversions are checked across
 * daylight-saving changes and far from UTC.
 */
#include "core/DateTimeText.h"
#include "core/DateWord.h"
#include "platform/LocalTime.h"

#include <QtGlobal>

#include <gtest/gtest.h>

using platform::FILETIME;
using platform::SYSTEMTIME;

namespace {
// The zone is reloaded after TZ changes, and the setting stays for later tests, so each
// zone-dependent test sets its own.
void UseZone(const char *zone) {
    qputenv("TZ", zone);
    platform::ReloadTimeZone();
}

// Converts UTC fields to a file time; a rejected record fails the test and returns 0.
uint64_t Utc(int year, int month, int day, int h, int m, int s, int ms = 0) {
    SYSTEMTIME st;
    st.wYear = uint16_t(year), st.wMonth = uint16_t(month), st.wDay = uint16_t(day);
    st.wHour = uint16_t(h), st.wMinute = uint16_t(m), st.wSecond = uint16_t(s),
    st.wMilliseconds = uint16_t(ms);
    uint64_t ft = 0;
    EXPECT_TRUE(platform::SystemTimeToFileTime(st, ft));
    return ft;
}

// The day of week comes last because most cases leave it 0.
SYSTEMTIME Record(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0, int dow = 0) {
    SYSTEMTIME st;
    st.wYear = uint16_t(y), st.wMonth = uint16_t(mo), st.wDayOfWeek = uint16_t(dow),
    st.wDay = uint16_t(d);
    st.wHour = uint16_t(h), st.wMinute = uint16_t(mi), st.wSecond = uint16_t(s),
    st.wMilliseconds = uint16_t(ms);
    return st;
}

bool SameRecord(const SYSTEMTIME &a, const SYSTEMTIME &b) {
    return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDayOfWeek == b.wDayOfWeek &&
           a.wDay == b.wDay && a.wHour == b.wHour && a.wMinute == b.wMinute &&
           a.wSecond == b.wSecond && a.wMilliseconds == b.wMilliseconds;
}
} // namespace

TEST(DateTimeText, TimeOfDayTextsWithAndWithoutMilliseconds) {
    UseZone("UTC");
    struct Case {
        uint64_t ft;
        const char *withMs, *withoutMs;
    };
    // 70000 units of 100 ns are 7 ms after the epoch. Milliseconds print without padding, so 7
    // shows as ":7" and 40 as ":40".
    const Case cases[] = {
        {70000, "00:00:00:7", "00:00:00"}, // 1601-01-01 00:00:00.007
        {Utc(2024, 3, 5, 9, 5, 3, 7), "09:05:03:7", "09:05:03"},
        {Utc(2024, 3, 5, 23, 59, 59, 999), "23:59:59:999", "23:59:59"},
        {Utc(2024, 3, 5, 10, 10, 10, 40), "10:10:10:40", "10:10:10"},
    };
    for (const Case &c : cases) {
        FILETIME ft;
        // MakeFileTime takes the low and high 32-bit halves, and FileTimeToInt64 must join them
        // back exactly.
        MakeFileTime(ft, uint32_t(c.ft), uint32_t(c.ft >> 32));
        EXPECT_EQ(FileTimeToInt64(ft), c.ft);
        EXPECT_EQ(FileTimeToStr(ft, true, false), c.withMs);
        EXPECT_EQ(FileTimeToStr(ft, false, false), c.withoutMs);
        EXPECT_EQ(FileTimeHalvesToStr(uint32_t(c.ft), uint32_t(c.ft >> 32), true, false), c.withMs);
    }
}

// Order 0 is day/month/year, 1 year/month/day and 2 month/day/year; any other order gives an empty
// text. The year is not padded, so 24 prints as "24".
TEST(DateTimeText, DateTextsByOrder) {
    EXPECT_EQ(DateTimeToStrByOrder(5, 3, 2024, 14, 7, 9, 0), "05/03/2024 14:07:09");
    EXPECT_EQ(DateTimeToStrByOrder(5, 3, 2024, 14, 7, 9, 1), "2024/03/05 14:07:09");
    EXPECT_EQ(DateTimeToStrByOrder(5, 3, 2024, 14, 7, 9, 2), "03/05/2024 14:07:09");
    EXPECT_EQ(DateTimeToStrByOrder(5, 3, 2024, 14, 7, 9, 3), "");
    EXPECT_EQ(DateTimeToStrByOrder(5, 3, 24, 0, 0, 0, 1), "24/03/05 00:00:00");
    EXPECT_EQ(DateRecordToStr(Record(2021, 12, 31, 23, 59, 58), 0), "31/12/2021 23:59:58");

    // The second argument counts time parts after the date: 0 none, 1 hours, 2 minutes, 3 seconds,
    // 4 milliseconds, while 5 falls back to the date alone. An unknown order keeps the time with
    // its leading space, and DateFormatString gives the same layouts with MM, HH and mm.
    EXPECT_EQ(DateTimeFormatString(0, 0), "dd/mm/yyyy");
    EXPECT_EQ(DateTimeFormatString(1, 4), "yyyy/mm/dd hh:nn:ss:zzz");
    EXPECT_EQ(DateTimeFormatString(2, 3), "mm/dd/yyyy hh:nn:ss");
    EXPECT_EQ(DateTimeFormatString(7, 2), " hh:nn");
    EXPECT_EQ(DateTimeFormatString(0, 1), "dd/mm/yyyy hh");
    EXPECT_EQ(DateTimeFormatString(0, 5), "dd/mm/yyyy");
    EXPECT_EQ(DateFormatString(1, 0), "yyyy/MM/dd");
    EXPECT_EQ(DateFormatString(0, 1), "dd/MM/yyyy HH");
    EXPECT_EQ(DateFormatString(2, 2), "MM/dd/yyyy HH:mm");
    EXPECT_EQ(DateFormatString(3, 2), " HH:mm");
}

// Far from UTC: 2024-03-04 12:00 UTC is already 2024-03-05 in New Zealand (UTC+13 in March).
TEST(DateTimeText, DatePartsAreTheLocalDayFarFromUtc) {
    UseZone("Pacific/Auckland");
    const uint64_t t = Utc(2024, 3, 4, 12, 0, 0);
    // 12:00 UTC plus 13 hours is 01:00 the next day, so both the text and the date word give
    // 2024-03-05.
    const FILETIME ft = platform::FileTimeRecord(t);
    QString text;
    uint16_t word = 0;
    // Either output may be null; the last argument is the order, as in DateTimeToStrByOrder.
    FileTimeToDateParts(ft, &text, &word, 1);
    EXPECT_EQ(text, "2024/03/05");
    EXPECT_EQ(word, EncodeDateWord(2024, 3, 5));
    FileTimeToDateParts(ft, &text, nullptr, 0);
    EXPECT_EQ(text, "05/03/2024");
    FileTimeToDateParts(ft, nullptr, &word, 2);
    EXPECT_EQ(word, EncodeDateWord(2024, 3, 5));
    // The third argument selects local time: true gives 01:00, false keeps 12:00 UTC.
    EXPECT_EQ(FileTimeToStr(ft, false, true), "01:00:00");
    EXPECT_EQ(FileTimeToStr(ft, false, false), "12:00:00");
    // July is winter there: UTC+12.
    EXPECT_EQ(FileTimeToStr(platform::FileTimeRecord(Utc(2024, 7, 4, 12, 0, 0)), false, true),
              "00:00:00");

    // The two readings differ by the zone offset. Either 12 or 13 hours is accepted within a
    // minute (hour / 60), since the run may fall in either season and the two calls are not
    // simultaneous.
    const int64_t offset = int64_t(GetNowFileTime(false)) - int64_t(GetNowFileTime(true));
    // 3600 s times 10,000,000 units per second.
    const int64_t hour = 36000000000;
    EXPECT_TRUE(std::llabs(offset - 12 * hour) < hour / 60 ||
                std::llabs(offset - 13 * hour) < hour / 60)
        << offset;
}

// A zone with a daylight-saving change: Berlin moves from UTC+1 to UTC+2 at 01:00 UTC on
// 2024-03-31 and back at 01:00 UTC on 2024-10-27.
TEST(DateTimeText, LocalConversionsFollowDaylightSaving) {
    UseZone("Europe/Berlin");
    struct Case {
        uint64_t utc;
        const char *local;
    };
    // In March, 00:30 UTC is still 01:30 and 01:30 UTC is already 03:30, so no 02:xx appears. In
    // October, 00:30 and 01:30 UTC both print 02:30, on either side of the change back.
    const Case cases[] = {
        {Utc(2024, 3, 31, 0, 30, 0), "01:30:00"},  {Utc(2024, 3, 31, 1, 30, 0), "03:30:00"},
        {Utc(2024, 10, 27, 0, 30, 0), "02:30:00"}, {Utc(2024, 10, 27, 1, 30, 0), "02:30:00"},
        {Utc(1601, 1, 2, 0, 0, 0), "00:53:28"}, // local mean time of the zone's rules
    };
    for (const Case &c : cases)
        EXPECT_EQ(FileTimeHalvesToStr(uint32_t(c.utc), uint32_t(c.utc >> 32), false, true),
                  c.local);

    // Date-time round trips through local time away from the changes.
    const uint64_t summer = Utc(2024, 7, 1, 10, 0, 0, 250);
    // 10:00:00.250 UTC is 12:00:00.250 in Berlin summer, on a Monday (day of week 1).
    const double local = FileTimeToDateTime(uint32_t(summer), uint32_t(summer >> 32), true);
    SYSTEMTIME st;
    ASSERT_TRUE(DecodeDateTimeValue(local, st));
    EXPECT_TRUE(SameRecord(st, Record(2024, 7, 1, 12, 0, 0, 250, 1)));
    // Read as local, the value converts back to the original UTC time; read as UTC it lands two
    // hours later, the summer offset.
    EXPECT_EQ(DateTimeToFileTime(local, true), summer);
    EXPECT_EQ(DateTimeToFileTime(local, false), summer + 2 * 36000000000ull);
}

TEST(DateTimeText, DateTimeValuesAndFileTimesWithoutZone) {
    struct Case {
        double dateTime;
        SYSTEMTIME record;
    };
    // Day 0 is 1899-12-30, a Saturday (6), and 45356.5 is noon of 2024-03-05. For -1.25 the whole
    // part picks the day before while the fraction still counts forward, giving 06:00. The last
    // case puts 1/86400000 of a day, one millisecond, into wMilliseconds.
    const Case cases[] = {
        {0.0, Record(1899, 12, 30, 0, 0, 0, 0, 6)},
        {45356.5, Record(2024, 3, 5, 12, 0, 0, 0, 2)},
        {-1.25, Record(1899, 12, 29, 6, 0, 0, 0, 5)},
        {2.0 + 1.0 / 86400000.0, Record(1900, 1, 1, 0, 0, 0, 1, 1)},
    };
    for (const Case &c : cases) {
        SYSTEMTIME st;
        ASSERT_TRUE(DecodeDateTimeValue(c.dateTime, st)) << c.dateTime;
        EXPECT_TRUE(SameRecord(st, c.record))
            << c.dateTime << ' ' << st.wYear << '-' << st.wMonth << '-' << st.wDay;
        EXPECT_NEAR(EncodeDateTimeValue(st), c.dateTime, 1e-9);
        const uint64_t ft = DateTimeToFileTime(c.dateTime, false);
        EXPECT_NEAR(FileTimeToDateTime(uint32_t(ft), uint32_t(ft >> 32), false), c.dateTime, 1e-9);
    }
    // Outside the file-time range, or not a number: 0.
    EXPECT_EQ(DateTimeToFileTime(-200000.0, false), 0u);
    EXPECT_EQ(DateTimeToFileTime(std::numeric_limits<double>::quiet_NaN(), false), 0u);
    EXPECT_EQ(FileTimeToDateTime(0, 0x80000000u, false), 0.0);
    // 3 s times 10,000,000 units per second.
    EXPECT_EQ(SecondsToFileTimeUnits(3), 30000000);
}

TEST(DateTimeText, DateRecordsFromTextNeverThrow) {
    struct Case {
        const char *text;
        SYSTEMTIME record;
    };
    // Fields need four, two and two digits, with '-' or ':' between them and an optional 'T'
    // before the time. Seconds are required, and fractions are cut to milliseconds, so .999999
    // gives 999, not a rounded 1000.
    const Case cases[] = {
        {"2021-05-03", Record(2021, 5, 3)},
        {"2021:05:03 12:34:56", Record(2021, 5, 3, 12, 34, 56)},
        {"2021-05-03T12:34:56Z", Record(2021, 5, 3, 12, 34, 56)},
        {"2021-05-03T12:34:56.123456Z", Record(2021, 5, 3, 12, 34, 56, 123)},
        {"2021-05-03T12:34:56.999999Z", Record(2021, 5, 3, 12, 34, 56, 999)},
        {"2021-5-3", Record(0, 0, 0)},
        {"", Record(0, 0, 0)},
        {"2021-05-03 12:34", Record(0, 0, 0)},
        // Not a number in a field: the all-zero record, not an exception (metadata from files).
        {"abcd-05-03", Record(0, 0, 0)},
        {"2021-05-03 12:xx:56", Record(0, 0, 0)},
        {"2021-05-03T12:34:56.12345xZ", Record(0, 0, 0)},
        {"    -05-03", Record(0, 0, 0)},
        {"0000:00:00 00:00:00", Record(0, 0, 0)},
    };
    for (const Case &c : cases) {
        SYSTEMTIME st;
        EXPECT_NO_THROW(st = StrToDateRecord(QString::fromLatin1(c.text)));
        EXPECT_TRUE(SameRecord(st, c.record)) << c.text;
    }
    // The all-zero record from a failed parse has year 0 and so is invalid.
    EXPECT_FALSE(IsValidDateRecord(StrToDateRecord("2021-05-03 12:xx:56")));
}

TEST(DateTimeText, ValidRecordsByFieldRanges) {
    struct Case {
        SYSTEMTIME record;
        bool valid;
    };
    // Accepted ranges: year 1601 to 30827, month 1 to 12, day 1 to 31 whatever the month, hour
    // below 24, minute and second below 60, milliseconds below 1000, day of week below 7.
    const Case cases[] = {
        {Record(0, 0, 0), false},
        {Record(2024, 2, 31), true}, // the day is not held against the month
        {Record(1601, 1, 1), true},
        {Record(1600, 12, 31), false},
        {Record(30827, 12, 31, 23, 59, 59, 999, 6), true},
        {Record(30828, 1, 1), false},
        {Record(2024, 13, 1), false},
        {Record(2024, 1, 32), false},
        {Record(2024, 1, 1, 24), false},
        {Record(2024, 1, 1, 0, 60), false},
        {Record(2024, 1, 1, 0, 0, 60), false},
        {Record(2024, 1, 1, 0, 0, 0, 1000), false},
        {Record(2024, 1, 1, 0, 0, 0, 0, 7), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsValidDateRecord(c.record), c.valid) << c.record.wYear << '-' << c.record.wMonth;
}
