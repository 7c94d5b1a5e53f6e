// Conversions between file times, calendar records and the floating-point date-time (days since
// 1899-12-30, the fraction being the time of day), and the date and time texts that follow the
// user's date-order setting (0 day first, 1 year first, 2 month first). Local time comes from
// the C library's zone rules through platform/LocalTime.h.
#pragma once

#include "platform/SystemTime.h"

#include <QString>

#include <cstdint>

uint64_t FileTimeToInt64(const platform::FILETIME &ft);
void MakeFileTime(platform::FILETIME &ft, uint32_t low, uint32_t high);
// The current time as a file time: UTC, or the local wall-clock time written in file-time form.
uint64_t GetNowFileTime(bool utc);
int64_t SecondsToFileTimeUnits(int64_t seconds);

// Date-time to file time; with fromLocal the date-time is local wall-clock time and the result
// is UTC. A date-time outside 1601..30827 (or not a number) gives 0.
uint64_t DateTimeToFileTime(double dateTime, bool fromLocal);
// File time to date-time, shifted to local time first with toLocal. 0 for a file time that has
// no calendar date.
double FileTimeToDateTime(uint32_t low, uint32_t high, bool toLocal);
// "hh:nn:ss", with withMs ":" and the milliseconds without leading zeros ("09:05:03:7").
QString FileTimeToStr(const platform::FILETIME &ft, bool withMs, bool toLocal);
QString FileTimeHalvesToStr(uint32_t low, uint32_t high, bool withMs, bool toLocal);
// The local date of a UTC file time, as the 10-character date text of the order and/or as a
// packed date word; either output may be null.
void FileTimeToDateParts(const platform::FILETIME &ft, QString *text, uint16_t *word, int order);

// "dd/mm/yyyy hh:nn:ss" in the field order of the date order (each field at least two digits);
// empty for an unknown order.
QString DateTimeToStrByOrder(int day, int month, int year, int hour, int minute, int second,
                             int order);
QString DateRecordToStr(const platform::SYSTEMTIME &st, int order);

// Reads "yyyy-mm-dd" (length 10), "yyyy-mm-dd hh:nn:ss" (19), the same with a closing character
// such as "Z" (20), or "yyyy-mm-ddThh:nn:ss.uuuuuuZ" (27, microseconds kept as milliseconds). The
// separator characters are not looked at. Any other length, or a field that is not a decimal
// integer, gives the all-zero record (never an exception: the texts come from files).
platform::SYSTEMTIME StrToDateRecord(const QString &text);
// Field ranges only: year 1601..30827, month 1..12, day of week <= 6, day 1..31, hour <= 23,
// minute and second <= 59, milliseconds <= 999 (31 February passes).
bool IsValidDateRecord(const platform::SYSTEMTIME &st);

// Patterns for the date-time formatting function ("nn" minutes, "zzz" milliseconds), precision
// 0..4 adding hours, minutes, seconds and milliseconds.
QString DateTimeFormatString(int order, int precision);
// Patterns of the date-time picker controls ("MM" month, "HH" 24-hour, "mm" minutes), kind 1
// adding hours and kind 2 hours and minutes.
QString DateFormatString(int order, int kind);

// Date-time helpers shared with the conversions above.
double EncodeDateTimeValue(const platform::SYSTEMTIME &st);
bool DecodeDateTimeValue(double dateTime, platform::SYSTEMTIME &st);
