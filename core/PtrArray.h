// A growable array of pointers kept at two words: its count and its storage. The capacity is not
// stored; it is the value of a fixed table reached by the count, so the array knows from its
// count alone when to grow. The storage can live in a private heap that is released as a whole.
// The array never owns what its pointers point to. Users start from {0, nullptr}.
#pragma once

#include <cstdint>

namespace platform {
class TPrivateHeap;
}

struct TPtrArray {
    int32_t Count = 0;
    void **Items = nullptr; // null until the first growth

    // The capacity to grow to before the n-th pointer is added (n = Count + 1): the table's
    // first capacity for n = 1, the capacity after c for n = c + 1, -1 once the count has
    // overflowed (n = INT32_MIN), 0 when the storage still has room.
    static int32_t NextCapacity(const TPtrArray *array, int32_t n);
    // Makes the storage hold capacity pointers, the first Count of them kept. With a heap the
    // storage comes from it (the caller holds the heap's owner's lock); without one from the
    // general allocator. False when the room cannot be had: the array keeps its old storage.
    static bool Reallocate(TPtrArray *array, platform::TPrivateHeap *heap, int32_t capacity);
    // Appends p, growing first when the table says so; false (p not appended, the array as it
    // was) when the storage cannot grow.
    static bool Append(TPtrArray *array, platform::TPrivateHeap *heap, void *p);
    // Frees storage of the general allocator (arrays in a private heap go with the heap).
    static void FreeStorage(TPtrArray *array);
};
