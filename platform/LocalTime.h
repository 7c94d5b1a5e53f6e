// Local time through the C library's time-zone rules (TZ, /etc/localtime): the shifts between
// UTC and local file times and the current time. The only place that calls localtime_r and
// mktime.
#pragma once

#include <cstdint>

namespace platform {

// The current time as a UTC file time.
uint64_t NowFileTime();
// UTC file time to the local file time of the same instant, with the zone offset in force at
// that instant (daylight saving included). False when the result leaves the file-time range.
bool FileTimeToLocalFileTime(uint64_t utc, uint64_t &local);
// Local file time to UTC. A local time inside a daylight-saving gap or overlap is resolved as
// mktime resolves it. False when the conversion fails or leaves the range.
bool LocalFileTimeToFileTime(uint64_t local, uint64_t &utc);
// Re-reads TZ after it was changed in the environment.
void ReloadTimeZone();

} // namespace platform
