// Calendar records (SYSTEMTIME) and file-time records split into halves (FILETIME), in the
// Windows layouts the date helpers keep, with the zone-free conversions between a calendar
// record and a file time (100 ns units since 1601-01-01). Local-time shifts are in LocalTime.h.
#pragma once

#include <cstdint>

namespace platform {

// A file time split into halves, as records and stored rows keep it.
struct FILETIME {
    uint32_t dwLowDateTime = 0;
    uint32_t dwHighDateTime = 0;
};

// Calendar record; day of week 0 is Sunday.
struct SYSTEMTIME {
    uint16_t wYear = 0;
    uint16_t wMonth = 0;
    uint16_t wDayOfWeek = 0;
    uint16_t wDay = 0;
    uint16_t wHour = 0;
    uint16_t wMinute = 0;
    uint16_t wSecond = 0;
    uint16_t wMilliseconds = 0;
};

// File time of 1970-01-01 00:00:00 and the units of one second and one day.
constexpr uint64_t kUnixEpochFileTime = 116444736000000000ull;
constexpr uint64_t kFileTimePerSecond = 10000000ull;
constexpr uint64_t kFileTimePerDay = 864000000000ull;

inline uint64_t FileTimeValue(const FILETIME &ft) {
    return uint64_t(ft.dwLowDateTime) | (uint64_t(ft.dwHighDateTime) << 32);
}
inline FILETIME FileTimeRecord(uint64_t value) {
    return FILETIME{uint32_t(value), uint32_t(value >> 32)};
}

// Days from 1970-01-01 to the given proleptic Gregorian date (negative before 1970); month and
// day outside their ranges are not checked.
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day);
// Inverse of DaysFromCivil.
void CivilFromDays(int64_t days, int64_t &year, unsigned &month, unsigned &day);
// Days in a month of a year (0 for a month outside 1..12).
unsigned DaysInMonth(int64_t year, unsigned month);

// Calendar record to file time, no zone shift. Fails (false) for a year outside 1601..30827, a
// month outside 1..12, a day past the month's end, or a time field out of range; the day of week
// is not looked at.
bool SystemTimeToFileTime(const SYSTEMTIME &st, uint64_t &ft);
// File time to calendar record, no zone shift; the day of week is filled. Fails for values with
// the top bit set.
bool FileTimeToSystemTime(uint64_t ft, SYSTEMTIME &st);

} // namespace platform
