#include "platform/LocalTime.h"

#include "platform/SystemTime.h"

#include <chrono>
#include <ctime>
#include <time.h>

namespace platform {

namespace {
constexpr int64_t kEpoch = int64_t(kUnixEpochFileTime);
constexpr int64_t kPerSecond = int64_t(kFileTimePerSecond);

// Whole Unix seconds of a file time (rounded down) and the 100 ns remainder.
void SplitFileTime(uint64_t ft, int64_t &seconds, int64_t &rest) {
    const int64_t rel = int64_t(ft) - kEpoch;
    seconds = rel / kPerSecond;
    rest = rel % kPerSecond;
    if (rest < 0) {
        rest += kPerSecond;
        --seconds;
    }
}
} // namespace

uint64_t NowFileTime() {
    const auto since1970 = std::chrono::system_clock::now().time_since_epoch();
    return uint64_t(int64_t(kUnixEpochFileTime) +
                    std::chrono::duration_cast<std::chrono::nanoseconds>(since1970).count() / 100);
}

bool FileTimeToLocalFileTime(uint64_t utc, uint64_t &local) {
    if (utc >> 63) return false;
    int64_t seconds = 0, rest = 0;
    SplitFileTime(utc, seconds, rest);
    const time_t t = time_t(seconds);
    tm fields{};
    if (!::localtime_r(&t, &fields)) return false;
    const int64_t shifted = int64_t(utc) + int64_t(fields.tm_gmtoff) * kPerSecond;
    if (shifted < 0) return false;
    local = uint64_t(shifted);
    return true;
}

bool LocalFileTimeToFileTime(uint64_t local, uint64_t &utc) {
    SYSTEMTIME st;
    if (!FileTimeToSystemTime(local, st)) return false;
    tm fields{};
    fields.tm_year = st.wYear - 1900;
    fields.tm_mon = st.wMonth - 1;
    fields.tm_mday = st.wDay;
    fields.tm_hour = st.wHour;
    fields.tm_min = st.wMinute;
    fields.tm_sec = st.wSecond;
    fields.tm_isdst = -1;
    // mktime leaves tm_wday alone when it fails; -1 is also a valid result one second before 1970.
    fields.tm_wday = -1;
    const time_t t = ::mktime(&fields);
    if (t == time_t(-1) && fields.tm_wday == -1) return false;
    int64_t seconds = 0, rest = 0;
    SplitFileTime(local, seconds, rest);
    const int64_t result = kEpoch + int64_t(t) * kPerSecond + rest;
    if (result < 0) return false;
    utc = uint64_t(result);
    return true;
}

void ReloadTimeZone() {
    ::tzset();
}

} // namespace platform
