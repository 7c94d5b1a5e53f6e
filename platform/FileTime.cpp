/*
 * Converts between kernel time stamps (seconds and nanoseconds since 1970) and FILETIME ticks,
 * clamping out-of-range values instead of letting them wrap. ReadFileTimes runs one statx for a
 * path and passes the record to FileTimesFromStatx, which uses the last-write time for any time
 * the kernel did not fill.
 */
#include "platform/FileTime.h"

#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace platform {

namespace {
constexpr int64_t kEpochSeconds = int64_t(kUnixEpochFileTime / kFileTimePerSecond);
}

uint64_t FileTimeFromUnix(int64_t seconds, uint32_t nanoseconds) {
    // The clamp keeps the tick part below one second's worth of ticks; 1,500 ns gives 15 ticks.
    if (nanoseconds >= 1000000000u) nanoseconds = 999999999u;
    if (seconds < -kEpochSeconds) return 0;
    // Guards the signed sum on the next line against overflow; such a time is past the FILETIME
    // range anyway.
    if (seconds > INT64_MAX - kEpochSeconds) return UINT64_MAX;
    const uint64_t since1601 = uint64_t(seconds + kEpochSeconds);
    // Checks before multiplying that the seconds times ticks per second, plus the tick part, still
    // fits in 64 bits.
    if (since1601 > (UINT64_MAX - nanoseconds / 100) / kFileTimePerSecond) return UINT64_MAX;
    return since1601 * kFileTimePerSecond + nanoseconds / 100;
}

void FileTimeToUnix(uint64_t time, int64_t &seconds, uint32_t &nanoseconds) {
    // Unsigned division rounds down, so a time one tick before 1970 gives seconds -1 and
    // nanoseconds 999,999,900, never a negative nanosecond part.
    seconds = int64_t(time / kFileTimePerSecond) - kEpochSeconds;
    nanoseconds = uint32_t(time % kFileTimePerSecond) * 100;
}

int64_t FileTimeToUnixSeconds(uint64_t time) {
    int64_t s = 0;
    uint32_t ns = 0;
    FileTimeToUnix(time, s, ns);
    return s;
}

namespace {
uint64_t FromStamp(const struct statx_timestamp &t) {
    return FileTimeFromUnix(t.tv_sec, t.tv_nsec);
}
} // namespace

FileTimes FileTimesFromStatx(const struct statx &st) {
    FileTimes t;
    t.LastWrite = FromStamp(st.stx_mtime);
    t.LastAccess = (st.stx_mask & STATX_ATIME) ? FromStamp(st.stx_atime) : t.LastWrite;
    t.Change = (st.stx_mask & STATX_CTIME) ? FromStamp(st.stx_ctime) : t.LastWrite;
    // Some file systems (tmpfs on older kernels, network shares) have no birth time.
    t.HasBirthTime = (st.stx_mask & STATX_BTIME) != 0;
    t.Creation = t.HasBirthTime ? FromStamp(st.stx_btime) : t.LastWrite;
    return t;
}

uint32_t ReadFileTimes(const QString &path, FileTimes &times, bool followLinks) {
    times = FileTimes();
    const QByteArray name = NameToBytes(path);
    struct statx st {};
    const int flags = AT_STATX_SYNC_AS_STAT | (followLinks ? 0 : AT_SYMLINK_NOFOLLOW);
    if (::statx(AT_FDCWD, name.constData(), flags, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) {
        const int err = errno;
        // A missing parent folder is "path not found" (3), as the callers compare it.
        const qsizetype slash = name.lastIndexOf('/');
        struct stat parent {};
        // slash > 0 skips names without a folder part and children of the root; any failure to
        // stat the parent (for /a/b/c, when /a/b is missing) gives 3 rather than 2.
        if (err == ENOENT && slash > 0 && ::stat(name.left(slash).constData(), &parent) != 0) {
            SetLastError(ERROR_PATH_NOT_FOUND_CODE);
            return ERROR_PATH_NOT_FOUND_CODE;
        }
        return SetLastErrorFromErrno(err);
    }
    times = FileTimesFromStatx(st);
    return 0;
}

} // namespace platform
