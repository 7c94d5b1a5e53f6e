/*
 * Packs calendar dates into 16-bit date words and turns unsigned 32-bit seconds-since-1970 counts
 * into and out of file times, and builds their date and time texts. Every text is built by
 * appending to one QString through AppendPaddedInt, with AppendDateByOrder choosing the field
 * order. Day differences and seconds conversions go through the platform file-time routines, so
 * invalid calendar records end in 0 rather than an error. No time zone is applied anywhere.
 */
#include "core/DateWord.h"

using platform::FILETIME;
using platform::SYSTEMTIME;

uint16_t EncodeDateWord(int year, int month, int day) {
    // Fields are added, not masked, so a month above 15 or a day above 31 spills into the next
    // field; 2024-03-15 gives (54 << 9) + (3 << 5) + 15 = 27759.
    return uint16_t((unsigned(year - 1970) << 9) + (unsigned(month) << 5) + unsigned(day));
}

void StoreDateWord(uint16_t &word, int year, int month, int day) {
    word = EncodeDateWord(year, month, day);
}

int DateWordDiffDays(const uint16_t *first, const uint16_t *second) {
    uint64_t ft[2] = {0, 0};
    const uint16_t *words[2] = {first, second};
    for (int i = 0; i < 2; ++i) {
        SYSTEMTIME st;
        st.wYear = uint16_t(DateWordYear(*words[i]));
        st.wMonth = uint16_t(DateWordMonth(*words[i]));
        st.wDay = uint16_t(DateWordDay(*words[i]));
        // A word with an impossible date fails the platform conversion, and the whole difference
        // becomes 0.
        if (!platform::SystemTimeToFileTime(st, ft[i])) return 0;
    }
    // Both file times fall at midnight, so the difference is whole days; 2024-03-01 minus
    // 2024-02-28 gives 2, since 2024 is a leap year.
    return int((int64_t(ft[0]) - int64_t(ft[1])) / int64_t(platform::kFileTimePerDay));
}

void AppendPaddedInt(QString &out, int64_t value, int minDigits) {
    char16_t digits[24];
    int n = 0;
    // Negating in unsigned arithmetic also covers the most negative int64 value; 24 slots hold its
    // 19 digits.
    uint64_t magnitude = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
    do {
        digits[n++] = char16_t(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) out += QLatin1Char('-');
    // Padding counts digits only, not the sign: -5 with minDigits 2 becomes "-05".
    for (int i = n; i < minDigits; ++i) out += QLatin1Char('0');
    while (n > 0) out += QChar(digits[--n]);
}

void AppendDateByOrder(QString &out, int day, int month, int year, int order) {
    int fields[3];
    int widths[3] = {2, 2, 2};
    // Year fields get width 4 and the others 2; an unknown order returns before anything,
    // separators included, is appended.
    switch (order) {
    case 0: fields[0] = day, fields[1] = month, fields[2] = year, widths[2] = 4; break;
    case 1: fields[0] = year, fields[1] = month, fields[2] = day, widths[0] = 4; break;
    case 2: fields[0] = month, fields[1] = day, fields[2] = year, widths[2] = 4; break;
    default: return;
    }
    for (int i = 0; i < 3; ++i) {
        if (i > 0) out += QLatin1Char('/');
        AppendPaddedInt(out, fields[i], widths[i]);
    }
}

QString DateWordToStr(uint16_t word, int order) {
    QString out;
    AppendDateByOrder(out, DateWordDay(word), DateWordMonth(word), DateWordYear(word), order);
    return out;
}

QString DateWordToStr(const uint16_t *word, int order) {
    return DateWordToStr(*word, order);
}

namespace {
SYSTEMTIME RecordOfSeconds(uint32_t seconds) {
    SYSTEMTIME st;
    platform::FileTimeToSystemTime(
        uint64_t(seconds) * platform::kFileTimePerSecond + platform::kUnixEpochFileTime, st);
    return st;
}

void AppendTime(QString &out, const SYSTEMTIME &st, const QString &separator) {
    AppendPaddedInt(out, st.wHour, 2);
    out += separator;
    AppendPaddedInt(out, st.wMinute, 2);
    out += separator;
    AppendPaddedInt(out, st.wSecond, 2);
}
} // namespace

QString UnixTimeToStr(const uint32_t *seconds, int order, bool withTime) {
    const SYSTEMTIME st = RecordOfSeconds(*seconds);
    QString out;
    AppendDateByOrder(out, st.wDay, st.wMonth, st.wYear, order);
    if (withTime) {
        out += QLatin1Char(' ');
        AppendTime(out, st, QStringLiteral(":"));
    }
    return out;
}

QString UnixTimeToTimeStr(const uint32_t *seconds, const QString &separator) {
    QString out;
    AppendTime(out, RecordOfSeconds(*seconds), separator);
    return out;
}

namespace {
uint32_t UnixTimeOfFileTime(uint64_t ft) {
    // File times before 1970 give 0; past the 32-bit range the cast keeps the low 32 bits.
    if (ft < platform::kUnixEpochFileTime) return 0;
    return uint32_t((ft - platform::kUnixEpochFileTime) / platform::kFileTimePerSecond);
}
} // namespace

uint32_t SystemTimeToUnixTime(const SYSTEMTIME &st) {
    uint64_t ft = 0;
    if (!platform::SystemTimeToFileTime(st, ft)) return 0;
    return UnixTimeOfFileTime(ft);
}

uint32_t FileTimeToUnixTime(const FILETIME *ft) {
    return UnixTimeOfFileTime(platform::FileTimeValue(*ft));
}

// The high half goes into bits 63..32, the low half into bits 31..0.
void FileTimeHalvesToUnixTime(uint32_t &seconds, uint32_t low, uint32_t high) {
    seconds = UnixTimeOfFileTime(uint64_t(low) | (uint64_t(high) << 32));
}
