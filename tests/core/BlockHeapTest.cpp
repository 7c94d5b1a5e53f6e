// The block heap's cut: objects follow each other at their size rounded to the heap's
// granularity, so a heap of 8-byte objects wastes nothing on a 16-byte rounding.
#include "core/BlockHeap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

TEST(BlockHeap, ObjectsAreCutAtTheHeapsGranularity) {
    struct Case {
        uint32_t granularity;
        size_t bytes, step;
    } cases[] = {
        {16, 280, 288}, {8, 280, 280}, {8, 276, 280}, {16, 16, 16}, {8, 8, 8}, {32, 40, 64},
    };
    // Heaps live as long as the program in use; here each case's heap is kept too, so that no
    // later heap is made at a freed one's address while this thread still cuts from its piece.
    std::vector<std::unique_ptr<TBlockHeap>> heaps;
    for (const Case &c : cases) {
        TBlockHeap &heap = *heaps.emplace_back(std::make_unique<TBlockHeap>(2, c.granularity));
        std::vector<char *> made;
        for (int i = 0; i < 100; ++i) {
            char *p = static_cast<char *>(heap.Allocate(c.bytes));
            ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % c.granularity, 0u) << c.granularity;
            std::memset(p, i, c.bytes);
            made.push_back(p);
        }
        // One thread cuts from one piece: consecutive objects are one step apart.
        for (size_t i = 1; i < made.size(); ++i)
            EXPECT_EQ(size_t(made[i] - made[i - 1]), c.step) << c.granularity << ' ' << c.bytes;
        for (size_t i = 0; i < made.size(); ++i) {
            EXPECT_EQ(made[i][0], char(i));
            EXPECT_EQ(made[i][c.bytes - 1], char(i));
            TBlockHeap::Free(made[i]);
        }
    }
}

// A thread that makes objects of several heaps in turn (an item, its display record, its group)
// cuts each from its own piece: a piece given up at every change of heap took a new 64 KiB piece
// each time, a new 2 MiB block every few dozen objects.
TEST(BlockHeap, ObjectsOfThreeHeapsMadeInTurnShareTheirPieces) {
    std::vector<std::unique_ptr<TBlockHeap>> heaps;
    for (int h = 0; h < 3; ++h) heaps.push_back(std::make_unique<TBlockHeap>(UINT32_MAX, 8));
    const int32_t before = heaps[0]->BlocksMapped();
    std::vector<void *> made;
    for (int i = 0; i < 2000; ++i)
        for (auto &heap : heaps) made.push_back(heap->Allocate(64));
    // 2000 objects of 64 bytes fill two pieces of one block per heap.
    EXPECT_LE(heaps[0]->BlocksMapped() - before, 3);
    for (void *p : made) TBlockHeap::Free(p);
}

// A block is cut to its end: its last piece, shorter than the others by the block's head, is
// handed out too. Left uncut, it was 64 KiB of every block that a huge page keeps resident (a
// scan's items take their blocks in huge pages) without an object in it.
TEST(BlockHeap, ABlockIsCutToItsEnd) {
    TBlockHeap heap(UINT32_MAX, 8);
    constexpr size_t kObject = 64;
    std::vector<void *> made;
    const int32_t before = heap.BlocksMapped();
    made.push_back(heap.Allocate(kObject)); // the first block
    ASSERT_EQ(heap.BlocksMapped() - before, 1);
    size_t inFirst = 1;
    while (heap.BlocksMapped() - before == 1) {
        made.push_back(heap.Allocate(kObject));
        ++inFirst;
        ASSERT_LT(inFirst, TBlockHeap::kBlockBytes / kObject + 2);
    }
    --inFirst; // the last one opened the second block
    // All of the block but its head (under a piece) holds objects.
    EXPECT_GE(inFirst, (TBlockHeap::kBlockBytes - 64) / kObject) << inFirst;
    for (void *p : made) TBlockHeap::Free(p);
}
