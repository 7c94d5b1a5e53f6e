#include "platform/HeapTuning.h"

#include <climits>

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>

namespace platform {

void KeepLargeBlocksInHeap(size_t bytes) {
    if (bytes > size_t(INT_MAX / 4)) bytes = size_t(INT_MAX / 4);
    mallopt(M_MMAP_THRESHOLD, int(bytes));
    mallopt(M_TRIM_THRESHOLD, int(bytes * 4));
}

void ReturnFreeHeap() {
    malloc_trim(0);
}

} // namespace platform

namespace platform {

void *MapAlignedBlock(size_t bytes, bool hugePages) {
    // Twice the size, then the unaligned ends go back.
    void *raw = mmap(nullptr, bytes * 2, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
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

} // namespace platform
