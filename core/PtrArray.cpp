/*
 * Implements the pointer array's growth: Append asks NextCapacity whether the count it is about to
 * reach needs more room, and if so Reallocate moves the pointers into storage of that size, taken
 * from the private heap or from the general allocator.
 */
#include "core/PtrArray.h"

#include "core/GrowArray.h"
#include "platform/PrivateHeap.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>

int32_t TPtrArray::NextCapacity(const TPtrArray *, int32_t n) {
    // A count that wrapped past INT32_MAX gives -1, which Reallocate refuses because a capacity
    // must be positive.
    if (n == INT32_MIN) return -1;
    return TGrowArray::NextCapacity(n);
}

bool TPtrArray::Reallocate(TPtrArray *array, platform::TPrivateHeap *heap, int32_t capacity) {
    if (capacity <= 0 || capacity < array->Count) return false;
    // Capacities whose size in bytes would not fit in size_t are refused.
    if (uint64_t(capacity) > std::numeric_limits<size_t>::max() / sizeof(void *)) return false;
    const size_t bytes = size_t(capacity) * sizeof(void *);
    if (heap) {
        void *grown = heap->ReAlloc(array->Items, bytes);
        if (!grown) return false;
        array->Items = static_cast<void **>(grown);
        return true;
    }
    // Without a heap the move is done by hand: new block, copy of the Count used pointers, old
    // block freed; when malloc fails the old block stays.
    auto **grown = static_cast<void **>(std::malloc(bytes));
    if (!grown) return false;
    if (array->Count > 0) std::memcpy(grown, array->Items, size_t(array->Count) * sizeof(void *));
    std::free(array->Items);
    array->Items = grown;
    return true;
}

bool TPtrArray::Append(TPtrArray *array, platform::TPrivateHeap *heap, void *p) {
    if (array->Count == INT32_MAX) return false; // the next count would overflow
    const int32_t capacity = NextCapacity(array, array->Count + 1);
    // 0 means the current storage has room; -1 makes Reallocate fail, so Append returns false.
    if (capacity != 0 && !Reallocate(array, heap, capacity)) return false;
    array->Items[array->Count] = p;
    ++array->Count;
    return true;
}

void TPtrArray::FreeStorage(TPtrArray *array) {
    std::free(array->Items);
    array->Items = nullptr;
    array->Count = 0;
}
