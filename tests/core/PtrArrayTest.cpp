// The pointer array: growth along the capacity table, storage in the general allocator or in a
// private heap, and a failed growth that leaves the array as it was.
#include "core/PtrArray.h"
#include "platform/PrivateHeap.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

TEST(PtrArray, NextCapacityTable) {
    const struct {
        int32_t n, capacity;
    } cases[] = {{1, 3},     {2, 0},   {3, 0},   {4, 4},          {5, 6},
                 {6, 0},     {7, 8},   {8, 0},   {9, 9},          {10, 11},
                 {12, 13},   {14, 19}, {20, 28}, {40966, 81912},  {81913, 98296},
                 {40965, 0}, {0, 0},   {-5, 0},  {INT32_MIN, -1}, {1695944113, 2147483647}};
    for (const auto &c : cases) EXPECT_EQ(TPtrArray::NextCapacity(nullptr, c.n), c.capacity) << c.n;
}

TEST(PtrArray, GrowthKeepsPointersInOrder) {
    static int cells[300];
    platform::TPrivateHeap heap;
    for (platform::TPrivateHeap *h : {static_cast<platform::TPrivateHeap *>(nullptr), &heap}) {
        TPtrArray a;
        std::vector<int32_t> grownAt;
        for (int i = 0; i < 300; ++i) {
            void **before = a.Items;
            ASSERT_TRUE(TPtrArray::Append(&a, h, &cells[i]));
            if (a.Items != before || i == 0) grownAt.push_back(i + 1);
            for (int k = 0; k <= i; ++k) ASSERT_EQ(a.Items[k], &cells[k]) << k;
        }
        EXPECT_EQ(a.Count, 300);
        // Growth happened no later than at the table's points (1, 4, 5, 7, 9, 10, ...).
        for (int32_t n : grownAt) EXPECT_NE(TPtrArray::NextCapacity(&a, n), 0) << n;
        if (!h) TPtrArray::FreeStorage(&a);
    }
    EXPECT_EQ(heap.BlockCount(), 1u); // one storage block, released with the heap
}

TEST(PtrArray, FailedGrowthLeavesTheArrayAsItWas) {
    platform::TPrivateHeap heap;
    int x[5];
    TPtrArray a;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(TPtrArray::Append(&a, &heap, &x[i]));
    void **storage = a.Items;
    heap.SetFailAllocations(true);
    EXPECT_FALSE(TPtrArray::Append(&a, &heap, &x[3])); // the 4th needs room for 4
    EXPECT_EQ(a.Count, 3);
    EXPECT_EQ(a.Items, storage);
    EXPECT_EQ(a.Items[2], &x[2]);
    EXPECT_FALSE(TPtrArray::Reallocate(&a, &heap, 4));
    heap.SetFailAllocations(false);
    EXPECT_TRUE(TPtrArray::Append(&a, &heap, &x[3]));
    EXPECT_EQ(a.Count, 4);
    // An overflowed count is never satisfied.
    TPtrArray full{INT32_MAX, nullptr};
    EXPECT_FALSE(TPtrArray::Append(&full, nullptr, &x[0]));
}
