// An append-only array of untyped pointers whose storage grows along a fixed table of
// capacities. The results grid collects the items of an operation in one and reads them back
// by count and index; the array never owns what the pointers point to.
#pragma once

#include <cstdint>

struct TGrowArray {
    int32_t count = 0;
    void **items = nullptr; // null while empty; the capacity follows from count (see NextCapacity)

    static TGrowArray *Create();
    // Frees the storage and the array; null is ignored.
    static void Free(TGrowArray *array);
    // Appends pointer (null is a valid value). Returns false, with the array unchanged, when the
    // storage cannot grow; a success is never confused with an appended null.
    static bool Add(TGrowArray *array, void *pointer);
    static int32_t Count(const TGrowArray *array) { return array->count; }
    // The pointer at index (0 <= index < count; not checked).
    static void *Item(const TGrowArray *array, int32_t index) { return array->items[index]; }
    // The table's capacity when newCount is a growth point (1, 4, 5, 7, 9, 10, 12, 14, 20, ...),
    // 0 for any other count.
    static int32_t NextCapacity(int32_t newCount);
    // The capacity of the storage that holds count entries (0 for an empty array).
    static int32_t Capacity(int32_t count);
};
