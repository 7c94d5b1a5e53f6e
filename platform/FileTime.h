// File times between statx and the program: FILETIME values (unsigned 64-bit counts of 100 ns
// since 1601-01-01 UTC, SystemTime.h) from the kernel's seconds and nanoseconds. The creation time
// is the birth time where the file system records one, else the last-write time.
#pragma once

#include "platform/SystemTime.h"

#include <QString>

#include <cstdint>

struct statx;

namespace platform {

// Seconds and nanoseconds since 1970 to a FILETIME; times before 1601 give 0, times past the
// FILETIME range give its largest value.
uint64_t FileTimeFromUnix(int64_t seconds, uint32_t nanoseconds = 0);
// A FILETIME to seconds and nanoseconds since 1970 (seconds negative before 1970, rounded down).
void FileTimeToUnix(uint64_t time, int64_t &seconds, uint32_t &nanoseconds);
int64_t FileTimeToUnixSeconds(uint64_t time);

struct FileTimes {
    uint64_t Creation = 0;
    uint64_t LastAccess = 0;
    uint64_t LastWrite = 0;
    uint64_t Change = 0; // inode change (no Windows twin)
    bool HasBirthTime = false;
};

// Times of a statx record (asked with at least STATX_BASIC_STATS | STATX_BTIME).
FileTimes FileTimesFromStatx(const struct statx &st);
// Reads the times of a path; links are not followed unless followLinks. 0 or a Windows code.
uint32_t ReadFileTimes(const QString &path, FileTimes &times, bool followLinks = false);

} // namespace platform
