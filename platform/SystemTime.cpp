/*
 * Converts between calendar records and file times through a day count that DaysFromCivil and
 * CivilFromDays keep relative to 1970-01-01. The two record converters shift that count by the day
 * number of 1601-01-01 and scale it by kFileTimePerDay. SystemTimeToFileTime checks every field
 * first, using DaysInMonth for the day's upper bound.
 */
#include "platform/SystemTime.h"

namespace platform {

// Civil-date arithmetic on 400-year eras (proleptic Gregorian calendar).
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day) {
    // The year is counted from March, so January and February belong to the year before and a leap
    // day falls at the end of its year.
    year -= month <= 2 ? 1 : 0;
    // Floor division: a year of -1 lands in era -1, not era 0.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yoe = year - era * 400;
    const int64_t mp = (int64_t(month) + 9) % 12;
    // Day within the March-based year; for February, mp is 11 and (153*11+2)/5 gives 337.
    const int64_t doy = (153 * mp + 2) / 5 + int64_t(day) - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // The final offset puts 1970-01-01 at 0: year 1969, era 4, yoe 369 and doy 306 give 719468.
    return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t days, int64_t &year, unsigned &month, unsigned &day) {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    day = unsigned(doy - (153 * mp + 2) / 5 + 1);
    month = unsigned(mp < 10 ? mp + 3 : mp - 9);
    year = yoe + era * 400 + (month <= 2 ? 1 : 0);
}

unsigned DaysInMonth(int64_t year, unsigned month) {
    static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    if (month == 2) {
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        return leap ? 29 : 28;
    }
    return kDays[month - 1];
}

namespace {
// Day number of 1601-01-01 counted from 1970-01-01.
constexpr int64_t kDays1601 = -134774;
} // namespace

bool SystemTimeToFileTime(const SYSTEMTIME &st, uint64_t &ft) {
    if (st.wYear < 1601 || st.wYear > 30827 || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 ||
        st.wDay > DaysInMonth(st.wYear, st.wMonth) || st.wHour > 23 || st.wMinute > 59 ||
        st.wSecond > 59 || st.wMilliseconds > 999)
        return false;
    // Day 0 is 1601-01-01, which the year check keeps non-negative before the unsigned scaling
    // below.
    const int64_t days = DaysFromCivil(st.wYear, st.wMonth, st.wDay) - kDays1601;
    const uint64_t ms =
        ((uint64_t(st.wHour) * 60 + st.wMinute) * 60 + st.wSecond) * 1000 + st.wMilliseconds;
    // For example, 1601-01-01 12:00 gives days 0 and ms 43200000, so ft is 432000000000.
    ft = uint64_t(days) * kFileTimePerDay + ms * 10000;
    return true;
}

bool FileTimeToSystemTime(uint64_t ft, SYSTEMTIME &st) {
    // With the top bit clear, ft fits in int64_t, so the day count below stays non-negative.
    if (ft >> 63) return false;
    const int64_t days = int64_t(ft / kFileTimePerDay);
    const uint64_t rest = ft % kFileTimePerDay;
    int64_t year = 0;
    unsigned month = 0, day = 0;
    CivilFromDays(days + kDays1601, year, month, day);
    st.wYear = uint16_t(year);
    st.wMonth = uint16_t(month);
    st.wDay = uint16_t(day);
    // 1601-01-01 was a Monday.
    st.wDayOfWeek = uint16_t((days + 1) % 7);
    const uint64_t ms = rest / 10000;
    st.wHour = uint16_t(ms / 3600000);
    st.wMinute = uint16_t(ms / 60000 % 60);
    st.wSecond = uint16_t(ms / 1000 % 60);
    st.wMilliseconds = uint16_t(ms % 1000);
    return true;
}

} // namespace platform
