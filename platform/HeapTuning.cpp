/*
 * Wraps glibc's malloc tuning and mmap. One part keeps large blocks inside the heap and trims it
 * at chosen points; the other maps pages of their own (size-aligned blocks or plain zero-filled
 * arrays) and prefaults ranges that are about to be written.
 */
#include "platform/HeapTuning.h"

#include <algorithm>
#include <climits>
#include <new>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace platform {

void KeepLargeBlocksInHeap(size_t bytes) {
    // The clamp keeps four times bytes within the int that mallopt takes: 1 GiB becomes
    // 536,870,911, and the trim threshold becomes 2,147,483,644.
    if (bytes > size_t(INT_MAX / 4)) bytes = size_t(INT_MAX / 4);
    mallopt(M_MMAP_THRESHOLD, int(bytes));
    mallopt(M_TRIM_THRESHOLD, int(bytes * 4));
}

void ReturnFreeHeap() {
    malloc_trim(0);
}

void ReturnFreeHeapAfter(size_t items) {
    // A tree of 50,000 files leaves about 3 MiB free in the heaps after its walk.
    constexpr size_t kFewItems = 50000;
    if (items >= kFewItems) malloc_trim(0);
}

void PrefaultRange(void *p, size_t bytes) {
#ifndef MADV_POPULATE_WRITE
    constexpr int MADV_POPULATE_WRITE = 23; // Linux 5.14; older systems refuse it
#endif
    static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    if (bytes == 0) return;
    // Widens the range to whole pages: with 4 KiB pages, 16 bytes at 0x1010 become 0x1000 to
    // 0x2000, which is one page.
    const uintptr_t from = reinterpret_cast<uintptr_t>(p) & ~(page - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + bytes + page - 1) & ~(page - 1);
    if (to > from) madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE);
}

} // namespace platform

namespace platform {

void *MapAlignedBlock(size_t bytes, bool hugePages) {
    // Twice the size, then the unaligned ends go back.
    void *raw = mmap(nullptr, bytes * 2, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    // The mask rounds up to a multiple of bytes, so bytes must be a power of two. For 2 MiB and a
    // start at 0x100000, aligned is 0x200000, and 1 MiB is unmapped before it and 1 MiB after.
    const uintptr_t aligned = (start + bytes - 1) & ~uintptr_t(bytes - 1);
    if (aligned > start) munmap(raw, aligned - start);
    const uintptr_t end = start + bytes * 2;
    if (end > aligned + bytes) munmap(reinterpret_cast<void *>(aligned + bytes), end - aligned - bytes);
    void *block = reinterpret_cast<void *>(aligned);
#ifdef MADV_HUGEPAGE
    if (hugePages) madvise(block, bytes, MADV_HUGEPAGE);
#else
    (void)hugePages;
#endif
    return block;
}

void UnmapAlignedBlock(void *block, size_t bytes) {
    if (block) munmap(block, bytes);
}

void *MapPages(size_t bytes, bool resident) {
    // A length of 0 becomes one byte because mmap refuses a zero length; UnmapPages rounds the
    // same way.
    void *p = mmap(nullptr, std::max<size_t>(bytes, 1), PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | (resident ? MAP_POPULATE : 0), -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return p;
}

void UnmapPages(void *p, size_t bytes) {
    if (p) munmap(p, std::max<size_t>(bytes, 1));
}

} // namespace platform
