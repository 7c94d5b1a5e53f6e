/*
 * Converts between file times, date-time values and broken-down date records, and between records
 * and fixed-layout texts. A date-time value counts days from a fixed zero day, with the time of
 * day as its fraction. DecodeDateTimeValue splits such a value into whole days and milliseconds
 * and turns the day number into a calendar date, and EncodeDateTimeValue rebuilds the value from a
 * record. File-time conversions rely on the platform layer for local and UTC shifts and return 0
 * when a step fails. Texts are built field by field in one of three date orders and parsed back
 * from fixed character positions.
 */
#include "core/DateTimeText.h"

#include "core/DateWord.h"
#include "platform/LocalTime.h"

#include <cmath>

using platform::FILETIME;
using platform::SYSTEMTIME;

namespace {
constexpr int64_t kMsPerDay = 86400000;
// Day number of 1899-12-30 (date-time 0) counted from 1970-01-01.
constexpr int64_t kDateTimeZeroDay = -25569;
} // namespace

uint64_t FileTimeToInt64(const FILETIME &ft) {
    return platform::FileTimeValue(ft);
}

void MakeFileTime(FILETIME &ft, uint32_t low, uint32_t high) {
    ft.dwLowDateTime = low;
    ft.dwHighDateTime = high;
}

// local starts as now, and the result of the platform conversion is not checked here.
uint64_t GetNowFileTime(bool utc) {
    const uint64_t now = platform::NowFileTime();
    if (utc) return now;
    uint64_t local = now;
    platform::FileTimeToLocalFileTime(now, local);
    return local;
}

int64_t SecondsToFileTimeUnits(int64_t seconds) {
    return seconds * int64_t(platform::kFileTimePerSecond);
}

// Negative date-times count whole days back from 1899-12-30 while their fraction still runs
// forward through the day: -1.25 is 1899-12-29 06:00.
bool DecodeDateTimeValue(double dateTime, SYSTEMTIME &st) {
    // 1601..30827 lies well inside +-1e7 days.
    if (!std::isfinite(dateTime) || std::fabs(dateTime) > 1e7) return false;
    // The value is rounded to whole milliseconds once, so the split below works on integers.
    // Division truncates toward zero, so days follows the sign while ms comes from the magnitude:
    // 2.5 gives day 2 and 43200000 ms, which is 12:00.
    const int64_t total = std::llround(dateTime * double(kMsPerDay));
    const int64_t days = total / kMsPerDay;
    const int64_t ms = (total < 0 ? -total : total) % kMsPerDay;
    int64_t year = 0;
    unsigned month = 0, day = 0;
    platform::CivilFromDays(days + kDateTimeZeroDay, year, month, day);
    // This is the range a date record can hold.
    if (year < 1601 || year > 30827) return false;
    st.wYear = uint16_t(year);
    st.wMonth = uint16_t(month);
    st.wDay = uint16_t(day);
    // A negative day number keeps its sign under %, so adding 11 before the second modulo keeps
    // the result within 0..6, with 0 as Sunday: day 0 gives 11 % 7 = 4.
    st.wDayOfWeek = uint16_t(((days + kDateTimeZeroDay) % 7 + 11) % 7); // 1970-01-01 was a Thursday
    st.wHour = uint16_t(ms / 3600000);
    st.wMinute = uint16_t(ms / 60000 % 60);
    st.wSecond = uint16_t(ms / 1000 % 60);
    st.wMilliseconds = uint16_t(ms % 1000);
    return true;
}

double EncodeDateTimeValue(const SYSTEMTIME &st) {
    const double date =
        double(platform::DaysFromCivil(st.wYear, st.wMonth, st.wDay) - kDateTimeZeroDay);
    const double time = double(((int64_t(st.wHour) * 60 + st.wMinute) * 60 + st.wSecond) * 1000 +
                               st.wMilliseconds) /
                        double(kMsPerDay);
    // Negative dates subtract the time so the value survives a round trip through
    // DecodeDateTimeValue. Day -2 at 06:00 becomes -2.25, which decodes to day -2 and 21600000 ms.
    return date < 0 ? date - time : date + time;
}

uint64_t DateTimeToFileTime(double dateTime, bool fromLocal) {
    SYSTEMTIME st;
    uint64_t ft = 0;
    // 0 stands for every failure here, including a year outside 1601..30827.
    if (!DecodeDateTimeValue(dateTime, st) || !platform::SystemTimeToFileTime(st, ft)) return 0;
    if (fromLocal) {
        uint64_t utc = 0;
        if (!platform::LocalFileTimeToFileTime(ft, utc)) return 0;
        ft = utc;
    }
    return ft;
}

double FileTimeToDateTime(uint32_t low, uint32_t high, bool toLocal) {
    uint64_t ft = uint64_t(low) | (uint64_t(high) << 32);
    // A failed conversion gives 0, which is also the date-time of the zero day at midnight.
    if (toLocal && !platform::FileTimeToLocalFileTime(ft, ft)) return 0;
    SYSTEMTIME st;
    if (!platform::FileTimeToSystemTime(ft, st)) return 0;
    return EncodeDateTimeValue(st);
}

QString FileTimeToStr(const FILETIME &ft, bool withMs, bool toLocal) {
    uint64_t value = platform::FileTimeValue(ft);
    if (toLocal) platform::FileTimeToLocalFileTime(value, value);
    SYSTEMTIME st;
    platform::FileTimeToSystemTime(value, st);
    QString out;
    AppendPaddedInt(out, st.wHour, 2);
    out += QLatin1Char(':');
    AppendPaddedInt(out, st.wMinute, 2);
    out += QLatin1Char(':');
    AppendPaddedInt(out, st.wSecond, 2);
    if (withMs) {
        out += QLatin1Char(':');
        // Milliseconds are passed a width of 1, where the other fields get 2.
        AppendPaddedInt(out, st.wMilliseconds, 1);
    }
    return out;
}

QString FileTimeHalvesToStr(uint32_t low, uint32_t high, bool withMs, bool toLocal) {
    FILETIME ft;
    MakeFileTime(ft, low, high);
    return FileTimeToStr(ft, withMs, toLocal);
}

void FileTimeToDateParts(const FILETIME &ft, QString *text, uint16_t *word, int order) {
    uint64_t value = platform::FileTimeValue(ft);
    // The time is always converted to local time, whereas FileTimeToStr lets the caller choose.
    platform::FileTimeToLocalFileTime(value, value);
    SYSTEMTIME st;
    platform::FileTimeToSystemTime(value, st);
    // The time fields are passed as zero, and left(10) keeps only the date part. Either output
    // pointer may be null.
    if (text) *text = DateTimeToStrByOrder(st.wDay, st.wMonth, st.wYear, 0, 0, 0, order).left(10);
    if (word) StoreDateWord(*word, st.wYear, st.wMonth, st.wDay);
}

QString DateTimeToStrByOrder(int day, int month, int year, int hour, int minute, int second,
                             int order) {
    int first, middle, last;
    switch (order) {
    case 0: first = day, middle = month, last = year; break;
    case 1: first = year, middle = month, last = day; break;
    case 2: first = month, middle = day, last = year; break;
    default: return QString();
    }
    QString out;
    out.reserve(19);
    const int fields[6] = {first, middle, last, hour, minute, second};
    // The first field has no separator; the rest give date/date/date hh:mm:ss, which is 19
    // characters when the year has four digits.
    static const char kSeparators[6] = {0, '/', '/', ' ', ':', ':'};
    for (int i = 0; i < 6; ++i) {
        if (kSeparators[i]) out += QLatin1Char(kSeparators[i]);
        AppendPaddedInt(out, fields[i], 2);
    }
    return out;
}

QString DateRecordToStr(const SYSTEMTIME &st, int order) {
    return DateTimeToStrByOrder(st.wDay, st.wMonth, st.wYear, st.wHour, st.wMinute, st.wSecond,
                                order);
}

namespace {
// Decimal integer as the platform's integer conversion reads it: leading blanks, an optional
// sign, then digits only.
bool ReadInt(const QString &text, int from, int count, int64_t &value) {
    int i = from;
    const int end = from + count;
    while (i < end && text[i] == QLatin1Char(' ')) ++i;
    bool negative = false;
    if (i < end && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        negative = text[i++] == QLatin1Char('-');
    // A field of only blanks or only a sign fails, and so does any blank after the digits.
    if (i == end) return false;
    int64_t v = 0;
    for (; i < end; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') return false;
        v = v * 10 + (c - u'0');
    }
    value = negative ? -v : v;
    return true;
}
} // namespace

SYSTEMTIME StrToDateRecord(const QString &text) {
    const qsizetype n = text.size();
    // Accepted lengths: 10 for a date, 19 with a time, 20 with one more character that is never
    // read, and 27 with a six-digit fraction at positions 20..25. The separators between fields
    // are not checked.
    if (n != 10 && n != 19 && n != 20 && n != 27) return SYSTEMTIME{};
    struct Field {
        int from, count;
        uint16_t SYSTEMTIME::*member;
    };
    static const Field kFields[] = {
        {0, 4, &SYSTEMTIME::wYear},          {5, 2, &SYSTEMTIME::wMonth},
        {8, 2, &SYSTEMTIME::wDay},           {11, 2, &SYSTEMTIME::wHour},
        {14, 2, &SYSTEMTIME::wMinute},       {17, 2, &SYSTEMTIME::wSecond},
        {20, 6, &SYSTEMTIME::wMilliseconds},
    };
    const int used = n == 10 ? 3 : n == 27 ? 7 : 6;
    SYSTEMTIME st;
    for (int i = 0; i < used; ++i) {
        int64_t v = 0;
        // Any unreadable field makes the whole record zero, which IsValidDateRecord rejects
        // because its year is 0.
        if (!ReadInt(text, kFields[i].from, kFields[i].count, v)) return SYSTEMTIME{};
        // The six-digit fraction is divided by 1000, so 123456 gives 123 milliseconds.
        if (i == 6) v /= 1000;
        st.*kFields[i].member = uint16_t(v);
    }
    return st;
}

bool IsValidDateRecord(const SYSTEMTIME &st) {
    // Only ranges are checked, so day 31 passes in any month.
    return st.wYear >= 1601 && st.wYear <= 30827 && st.wMonth >= 1 && st.wMonth <= 12 &&
           st.wDayOfWeek <= 6 && st.wDay >= 1 && st.wDay <= 31 && st.wHour <= 23 &&
           st.wMinute <= 59 && st.wSecond <= 59 && st.wMilliseconds <= 999;
}

QString DateTimeFormatString(int order, int precision) {
    static const char *const kDates[] = {"dd/mm/yyyy", "yyyy/mm/dd", "mm/dd/yyyy"};
    static const char *const kTimes[] = {"", " hh", " hh:nn", " hh:nn:ss", " hh:nn:ss:zzz"};
    QString out;
    // An order outside 0..2 leaves only the time part, with its leading space. A precision of 0 or
    // one out of range adds no time.
    if (order >= 0 && order <= 2) out = QLatin1String(kDates[order]);
    if (precision >= 1 && precision <= 4) out += QLatin1String(kTimes[precision]);
    return out;
}

QString DateFormatString(int order, int kind) {
    static const char *const kDates[] = {"dd/MM/yyyy", "yyyy/MM/dd", "MM/dd/yyyy"};
    QString out;
    if (order >= 0 && order <= 2) out = QLatin1String(kDates[order]);
    // Kind 1 adds hours, kind 2 adds hours and minutes, and any other kind adds nothing.
    if (kind == 1)
        out += QLatin1String(" HH");
    else if (kind == 2)
        out += QLatin1String(" HH:mm");
    return out;
}
