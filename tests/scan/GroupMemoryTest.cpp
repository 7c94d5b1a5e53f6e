// What a scan pays per grouped file for its groups and display records: a corpus with 43 % of its
// files in groups of two and three makes one display record per grouped file and one group per
// 2.5 of them.
#include "ScanTestEnv.h"

#include "scan/ScanGroupItems.h"
#include "scan/ScanItem.h"
#include "scan/pools/ScanGroup.h"

#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include <gtest/gtest.h>

namespace {

using scantest::TestScan;

// Display records and groups are cut from block heaps without a heap header each, and so are
// the member arrays the identical workers reserve for groups of three or more: these sizes are
// their whole cost.
static_assert(sizeof(TScanItemLink) <= 32, "a display record grew past 32 bytes");
static_assert(sizeof(nsScan::TGroupItems) <= 64, "a group grew past 64 bytes");

TEST(GroupMemory, GroupsOfTwoAndThreeTakeAtMost8BytesOfHeapPerGroupedItem) {
    if (qbtest::kSanitizerHeap) GTEST_SKIP() << "records and groups come from the sanitizer's allocator there";
    constexpr int kItems = 30000;
    TestScan t;
    std::vector<TScanItem *> items;
    items.reserve(kItems);
    for (int i = 0; i < kItems; ++i)
        items.push_back(t.Add("/data/c2", QString::asprintf("f%07d.bin", i), 4096));
    const size_t before = mallinfo2().uordblks;
    // As the identical workers make them: the first two members, room for all, the rest.
    int grouped = 0;
    for (int i = 0; i + 3 <= kItems; i += 5) {
        t.pool.AddGroup(items[size_t(i)], items[size_t(i) + 1], 0);
        nsScan::TGroupItems *three = t.pool.AddGroup(items[size_t(i) + 2], items[size_t(i) + 3], 0);
        three->Reserve(3);
        three->AddItem(items[size_t(i) + 4]);
        grouped += 5;
    }
    const double perItem = double(mallinfo2().uordblks - before) / grouped;
    ASSERT_EQ(t.pool.GroupCount(), size_t(kItems / 5 * 2));
    EXPECT_EQ(items[4]->Link->Group->Count(), 3);
    // A heap record per display state and per group, with growing member lists, came to about
    // 110 bytes here, and the arrays of threes on the heap to 11; what is left is the pool's list
    // of groups.
    EXPECT_LE(perItem, 8.0);
    std::printf("groups: %.1f bytes of heap per grouped item\n", perItem);
}

} // namespace
