/*
 * Measures how much of a file's range sits in the page cache. It prefers the cachestat system call
 * and falls back to mincore on a temporary mapping when the kernel lacks or refuses it.
 * AllInPageCache and InPageCache compare that page-counted result with the file size.
 */
#include "platform/PageCache.h"

#include "platform/FileRead.h"

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace platform {

namespace {

// The page cache query of Linux 6.5 and later; its number is the same on every architecture.
constexpr long kSysCachestat = 451;
struct TCachestatRange {
    uint64_t Off, Len;
};
struct TCachestat {
    uint64_t NrCache, NrDirty, NrWriteback, NrEvicted, NrRecentlyEvicted;
};

uint64_t PageSize() {
    static const uint64_t size = [] {
        const long s = ::sysconf(_SC_PAGESIZE);
        return s > 0 ? uint64_t(s) : 4096u;
    }();
    return size;
}

// Older systems: the pages of a mapping that is never touched (no fault, no read).
int64_t ByMincore(int fd, uint64_t offset, uint64_t length) {
    const uint64_t page = PageSize();
    // mmap needs a page-aligned offset. With 4096-byte pages, offset 5000 and length 100 map from
    // 4096 with a span of 1004, which is one page.
    const uint64_t start = offset - offset % page;
    const uint64_t span = offset + length - start;
    void *map = ::mmap(nullptr, span, PROT_READ, MAP_SHARED, fd, off_t(start));
    if (map == MAP_FAILED) return -1;
    std::vector<unsigned char> pages((span + page - 1) / page);
    int64_t cached = -1;
    if (::mincore(map, span, pages.data()) == 0) {
        cached = 0;
        for (unsigned char p : pages)
            if (p & 1) cached += int64_t(page);
    }
    ::munmap(map, span);
    return cached;
}

} // namespace

int64_t CachedBytes(int fd, uint64_t offset, uint64_t length) {
    if (fd < 0) return -1;
    if (length == 0) return 0;
    static bool noCachestat = false;
    if (!__atomic_load_n(&noCachestat, __ATOMIC_RELAXED)) {
        TCachestatRange range{offset, length};
        TCachestat stat{};
        if (::syscall(kSysCachestat, fd, &range, &stat, 0) == 0)
            return int64_t(stat.NrCache * PageSize());
        // Only ENOSYS and EPERM switch to mincore, and they do so for the rest of the process.
        // Other errors return -1 with no fallback.
        if (errno != ENOSYS && errno != EPERM) return -1;
        __atomic_store_n(&noCachestat, true, __ATOMIC_RELAXED);
    }
    return ByMincore(fd, offset, length);
}

bool AllInPageCache(int fd, uint64_t size) {
    if (size == 0) return fd >= 0;
    const int64_t cached = CachedBytes(fd, 0, size);
    const uint64_t page = PageSize();
    // Needs the size rounded up to whole pages, to match the page-counted result: 5000 bytes with
    // 4096-byte pages needs 8192 cached.
    return cached >= 0 && uint64_t(cached) >= (size + page - 1) / page * page;
}

bool InPageCache(const QString &path, uint64_t size) {
    TReadFile file;
    if (!file.Open(path)) return false;
    return AllInPageCache(file.Descriptor(), size);
}

} // namespace platform
