#include "platform/HeapTuning.h"

#include <climits>

#include <malloc.h>

namespace platform {

void KeepLargeBlocksInHeap(size_t bytes) {
    if (bytes > size_t(INT_MAX / 4)) bytes = size_t(INT_MAX / 4);
    mallopt(M_MMAP_THRESHOLD, int(bytes));
    mallopt(M_TRIM_THRESHOLD, int(bytes * 4));
}

} // namespace platform
