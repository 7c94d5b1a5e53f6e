// Date texts from file metadata ("2021:05:03 12:34:56", ISO forms): reading never throws, and a
// record it gives passes through the validity test, the texts and the conversions without harm.
// Input: the text (UTF-8); its first 8 bytes also serve as a file time and as a date-time value.
#include "core/DateTimeText.h"
#include "core/DateWord.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    platform::SYSTEMTIME st;
    try {
        st = StrToDateRecord(text);
    } catch (...) {
        __builtin_trap();
    }
    const bool valid = IsValidDateRecord(st);
    DateRecordToStr(st, int(size % 4));
    SystemTimeToUnixTime(st);
    if (valid) {
        uint64_t ft = 0;
        if (platform::SystemTimeToFileTime(st, ft)) {
            platform::SYSTEMTIME back;
            if (!platform::FileTimeToSystemTime(ft, back) || back.wYear != st.wYear ||
                back.wDay != st.wDay)
                __builtin_trap();
            FileTimeToStr(platform::FileTimeRecord(ft), true, false);
        }
    }
    // The same text read as UTF-16 code units.
    StrToDateRecord(
        QString::fromUtf16(reinterpret_cast<const char16_t *>(data), qsizetype(size / 2)));

    if (size >= 8) {
        uint64_t raw = 0;
        std::memcpy(&raw, data, 8);
        double dt = 0;
        std::memcpy(&dt, data, 8);
        const platform::FILETIME ft = platform::FileTimeRecord(raw);
        FileTimeToStr(ft, true, false);
        QString date;
        uint16_t word = 0;
        FileTimeToDateParts(ft, &date, &word, int(raw % 3));
        FileTimeToDateTime(uint32_t(raw), uint32_t(raw >> 32), false);
        DateTimeToFileTime(dt, false);
        uint32_t seconds = 0;
        FileTimeHalvesToUnixTime(seconds, uint32_t(raw), uint32_t(raw >> 32));
        UnixTimeToStr(&seconds, 1, true);
    }
    return 0;
}
