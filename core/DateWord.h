// The two compact date forms the program stores: the packed 16-bit date word (a day without
// time) and the unsigned 32-bit count of seconds since 1970-01-01 00:00:00, with their date
// texts. No function here applies a time zone: seconds are in whatever clock the caller chose.
#pragma once

#include "platform/SystemTime.h"

#include <QString>

#include <cstdint>

// Date word layout: bits 15..9 years since 1970 (0..127), bits 8..5 month, bits 4..0 day.
// Neither side checks its input; a year outside 1970..2097 wraps modulo 128.
uint16_t EncodeDateWord(int year, int month, int day);
void StoreDateWord(uint16_t &word, int year, int month, int day);
inline int DateWordYear(uint16_t word) {
    return 1970 + (word >> 9);
}
inline int DateWordMonth(uint16_t word) {
    return (word >> 5) & 15;
}
inline int DateWordDay(uint16_t word) {
    return word & 31;
}

// Signed whole days from the second date to the first (first minus second). A word that holds
// no valid date (month 0 or above 12, day 0 or past the month's end) gives 0.
int DateWordDiffDays(const uint16_t *first, const uint16_t *second);

// Date texts by date order: 0 "dd/mm/yyyy", 1 "yyyy/mm/dd", 2 "mm/dd/yyyy", other orders empty.
QString DateWordToStr(uint16_t word, int order);
QString DateWordToStr(const uint16_t *word, int order);
// The date of a seconds count by order, followed by " hh:nn:ss" when withTime is set (also after
// the empty date of an unknown order).
QString UnixTimeToStr(const uint32_t *seconds, int order, bool withTime);
// "hh" sep "nn" sep "ss".
QString UnixTimeToTimeStr(const uint32_t *seconds, const QString &separator);

// Seconds since 1970 of a calendar record or file time: 0 before 1970 (and for a record that
// holds no valid date), the low 32 bits after 2106-02-07 06:28:15.
uint32_t SystemTimeToUnixTime(const platform::SYSTEMTIME &st);
uint32_t FileTimeToUnixTime(const platform::FILETIME *ft);
void FileTimeHalvesToUnixTime(uint32_t &seconds, uint32_t low, uint32_t high);

// Zero-padded decimal with at least minDigits digits, a minus sign in front of negative values
// ("%.2d" of -5 is "-05").
void AppendPaddedInt(QString &out, int64_t value, int minDigits);
// The date part shared by the texts above; nothing for an unknown order.
void AppendDateByOrder(QString &out, int day, int month, int year, int order);
