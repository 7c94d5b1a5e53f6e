// Whether a file's bytes are in the page cache: a reader of a seeking disk keeps the disk's one
// reading at a time for files that must come from the disk, while files already in memory may be
// read by several threads at once.
#pragma once

#include <QString>

#include <cstdint>

namespace platform {

// Bytes of the open file's range [offset, offset + length) held in the page cache now, counted
// in pages (so at most the range rounded up to whole pages); -1 when the system cannot tell.
int64_t CachedBytes(int fd, uint64_t offset, uint64_t length);

// Whether the first `size` bytes of the open file are all in the page cache (the last, partial
// page counts as whole); false when the system cannot tell.
bool AllInPageCache(int fd, uint64_t size);

// Whether the first `size` bytes of the regular file at path are all in the page cache (the
// last, partial page counts as whole). False when the file cannot be opened as a regular file
// (FIFOs and devices are refused without waiting) or the system cannot tell.
bool InPageCache(const QString &path, uint64_t size);

} // namespace platform
