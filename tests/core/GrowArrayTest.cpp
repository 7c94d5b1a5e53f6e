#include "core/GrowArray.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

TEST(GrowArray, StorageGrowsExactlyAtTheGrowthPoints) {
    const std::vector<int32_t> points = {1, 4, 5, 7, 9, 10, 12, 14, 20, 29, 43, 64, 95, 142};
    // The array itself: its storage moves to a new block exactly when the count reaches a growth
    // point, and that block holds the table's capacity.
    TGrowArray *a = TGrowArray::Create();
    void **storage = nullptr;
    for (int32_t n = 1; n <= 142; ++n) {
        const bool isPoint = std::find(points.begin(), points.end(), n) != points.end();
        EXPECT_EQ(TGrowArray::NextCapacity(n) != 0, isPoint) << n;
        ASSERT_TRUE(TGrowArray::Add(a, &storage));
        EXPECT_EQ(a->items != storage, isPoint) << n;
        if (isPoint) {
            EXPECT_GE(malloc_usable_size(a->items),
                      size_t(TGrowArray::NextCapacity(n)) * sizeof(void *))
                << n;
        }
        storage = a->items;
    }
    TGrowArray::Free(a);
    struct Case {
        int32_t count;
        int32_t capacity;
    };
    const Case cases[] = {{1, 3},         {4, 4},         {5, 6},
                          {40966, 81912}, {81913, 98296}, {1695944113, 2147483647}};
    for (const Case &c : cases) EXPECT_EQ(TGrowArray::NextCapacity(c.count), c.capacity) << c.count;
    EXPECT_EQ(TGrowArray::NextCapacity(0), 0);
    EXPECT_EQ(TGrowArray::NextCapacity(-1), 0);
}

TEST(GrowArray, KeepsAppendOrderAndNullItems) {
    TGrowArray *a = TGrowArray::Create();
    std::vector<int> values(100);
    int32_t reallocations = 0;
    void **last = nullptr;
    for (int i = 0; i < 100; ++i) {
        // Every fifth item is a null pointer: appended like any other, and reported as success.
        void *p = i % 5 == 0 ? nullptr : &values[size_t(i)];
        ASSERT_TRUE(TGrowArray::Add(a, p)) << i;
        if (a->items != last) ++reallocations;
        last = a->items;
    }
    EXPECT_EQ(TGrowArray::Count(a), 100);
    EXPECT_EQ(TGrowArray::Capacity(TGrowArray::Count(a)), 141);
    EXPECT_GE(reallocations, 1);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(TGrowArray::Item(a, i), i % 5 == 0 ? nullptr : &values[size_t(i)]) << i;
    TGrowArray::Free(a);
    TGrowArray::Free(nullptr);
}

TEST(GrowArray, RefusedGrowthLeavesTheArrayUnchanged) {
    // At 1003517225 entries the next block (1304572394 entries) is above the allocation limit.
    TGrowArray a;
    void *storage[1] = {nullptr};
    a.items = storage;
    a.count = 1003517225;
    int marker = 0;
    EXPECT_FALSE(TGrowArray::Add(&a, &marker));
    EXPECT_EQ(a.count, 1003517225);
    EXPECT_EQ(a.items, storage);
}
