#include "platform/LocalTime.h"

#include "platform/SystemTime.h"

#include <atomic>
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
// Bumped when the zone is re-read: every thread's remembered offsets are then stale.
std::atomic<uint64_t> gZoneGeneration{1};

// The zone offset of an instant, remembered per thread for whole hours. localtime_r takes the C
// library's one zone lock for every call, and a scan converts the date of each of its files on
// several threads at once, mostly dates of the same few hours. An hour is remembered only when
// its first and its last second have the same offset, so an hour holding a change of offset is
// always converted second by second. (An hour whose offset changed and changed back within it
// would be remembered wrongly; no zone's rules have one.)
class ZoneOffsets {
public:
    bool Offset(int64_t seconds, int64_t &offset) {
        const uint64_t generation = gZoneGeneration.load(std::memory_order_acquire);
        if (generation != generation_) {
            for (Entry &e : entries_) e.Hour = kNone;
            generation_ = generation;
        }
        const int64_t hour = seconds >= 0 ? seconds / 3600 : (seconds - 3599) / 3600;
        Entry &e = entries_[size_t(uint64_t(hour) % kEntries)];
        if (e.Hour == hour) {
            offset = e.Offset;
            return true;
        }
        int64_t first = 0, last = 0;
        if (!OffsetOf(hour * 3600, first) || !OffsetOf(hour * 3600 + 3599, last) ||
            first != last)
            return OffsetOf(seconds, offset);
        e.Hour = hour;
        e.Offset = first;
        offset = first;
        return true;
    }

private:
    static bool OffsetOf(int64_t seconds, int64_t &offset) {
        const time_t t = time_t(seconds);
        tm fields{};
        if (!::localtime_r(&t, &fields)) return false;
        offset = int64_t(fields.tm_gmtoff);
        return true;
    }
    static constexpr int64_t kNone = INT64_MIN;
    static constexpr size_t kEntries = 256;
    struct Entry {
        int64_t Hour = kNone;
        int64_t Offset = 0;
    };
    Entry entries_[kEntries];
    uint64_t generation_ = 0;
};
thread_local ZoneOffsets tZoneOffsets;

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
    int64_t offset = 0;
    if (!tZoneOffsets.Offset(seconds, offset)) return false;
    const int64_t shifted = int64_t(utc) + offset * kPerSecond;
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
    gZoneGeneration.fetch_add(1, std::memory_order_acq_rel);
}

} // namespace platform
