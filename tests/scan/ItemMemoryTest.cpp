// What a scan of many files pays per file for its items: the item record itself and its pooled
// name, measured on 200,000 made-up items of a corpus-like tree (500 folders, 21-character names).
#include "ScanTestEnv.h"

#include "core/BlockHeap.h"
#include "core/StringsBank.h"
#include "scan/ScanItem.h"

#include <malloc.h>

#include <cstdio>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using scantest::TestScan;

// The item's own record: a file of an identical-content scan costs this much before any name,
// group or cache row. Growing it costs every scan of millions of files.
static_assert(sizeof(TScanItem) <= 104, "a scan item grew past 104 bytes");

TEST(ItemMemory, AnItemWithItsNameCostsAtMost270Bytes) {
    if (qbtest::kSanitizerHeap) GTEST_SKIP() << "items and names come from the sanitizer's allocator there";
    constexpr int kItems = 200000;
    std::vector<QString> folders, names;
    for (int f = 0; f < 500; ++f) folders.push_back(QString::asprintf("/data/c2/d%d/d%d", f % 8, f));
    names.reserve(kItems);
    for (int i = 0; i < kItems; ++i)
        names.push_back(QString::asprintf("f%07d_%08x.bin", i, unsigned(i) * 2654435761u));

    TStringsBank bank(true); // a pool of its own: the program-wide one may hold earlier texts
    TStringsBank *saved = gStringsBank;
    gStringsBank = &bank;
    {
        TestScan t;
        const size_t heapBefore = mallinfo2().uordblks;
        const int32_t blocksBefore = TBlockHeap().BlocksMapped();
        for (int i = 0; i < kItems; ++i)
            t.Add(folders[size_t(i % 500)], names[size_t(i)], uint64_t(i % 32768));
        const size_t heap = mallinfo2().uordblks - heapBefore;
        const size_t blocks =
            size_t(TBlockHeap().BlocksMapped() - blocksBefore) * TBlockHeap::kBlockBytes;
        const double perItem = double(heap + blocks) / kItems;
        ASSERT_EQ(t.share.Items.size(), size_t(kItems));
        EXPECT_EQ(t.share.Items[7]->NameText(), names[7]);
        // An item of 288 bytes with a name entry of about 146 came to about 450 here; one of
        // 208 bytes with an entry of about 114, to about 335; one of 160 with an entry of about
        // 86, to about 255; one of 128 with an entry of about 73, to about 199.
        EXPECT_LE(perItem, 270.0);
        std::printf("items: %.1f bytes per item (%.1f in item blocks, %.1f on the heap)\n", perItem,
                    double(blocks) / kItems, double(heap) / kItems);
        t.share.Items.clear();
    }
    gStringsBank = saved;
}

// An item keeps its criteria date only where it is not its last-write time (a scan by creation
// or access time), in a table beside the items that several walk threads fill at once and from
// which items take their dates out as they go, in any order.
TEST(ItemMemory, OwnCriteriaDatesStayRightWhileItemsComeAndGoOnManyThreads) {
    TScanParams params;
    params.ItemDateType = 0; // creation time
    TestScan t({}, 0, true, params);
    constexpr int kThreads = 8;
    constexpr int kPerThread = 6000;
    constexpr uint64_t kWrite = 133000000000000000ull;
    // Every fifth file was created when it was last written: it needs no date of its own.
    auto created = [](int thread, int i) {
        return i % 5 == 0 ? kWrite : kWrite - 1 - uint64_t(thread * kPerThread + i) * 10000;
    };
    std::vector<std::vector<std::unique_ptr<TScanItem>>> made(kThreads);
    auto onThreads = [&](auto body) {
        std::vector<std::thread> threads;
        for (int k = 0; k < kThreads; ++k) threads.emplace_back(body, k);
        for (std::thread &th : threads) th.join();
    };
    onThreads([&](int k) {
        for (int i = 0; i < kPerThread; ++i) {
            TFindData fd;
            fd.Name = QString::asprintf("f%d_%d.bin", k, i);
            fd.Size = 100;
            fd.LastWriteTime = fd.LastAccessTime = kWrite;
            fd.CreationTime = created(k, i);
            TFoundFile found;
            found.Folder = QStringLiteral("/d");
            found.FindData = &fd;
            made[size_t(k)].push_back(std::make_unique<TScanItem>(&t.share, found));
        }
    });
    // Two thirds go, on every thread at once; the dates of the rest are read meanwhile.
    onThreads([&](int k) {
        for (int i = 0; i < kPerThread; ++i) {
            if (i % 3 != 0) made[size_t(k)][size_t(i)].reset();
            const int back = i / 2 * 3 % kPerThread; // a kept one
            EXPECT_EQ(made[size_t(k)][size_t(back)]->CriteriaDate(), created(k, back));
        }
    });
    for (int k = 0; k < kThreads; ++k)
        for (int i = 0; i < kPerThread; i += 3) {
            const TScanItem &item = *made[size_t(k)][size_t(i)];
            ASSERT_EQ(item.CriteriaDate(), created(k, i)) << k << " " << i;
            ASSERT_EQ(item.LastWrite, kWrite);
        }
    // New items where old ones were: none inherits a date of an item that went.
    made.clear();
    TScanItem *fresh = t.Add(QStringLiteral("/d"), QStringLiteral("new.bin"), 1, kWrite);
    EXPECT_EQ(fresh->CriteriaDate(), kWrite);
    fresh->SetCriteriaDate(kWrite - 5);
    EXPECT_EQ(fresh->CriteriaDate(), kWrite - 5);
    fresh->SetCriteriaDate(kWrite);
    EXPECT_EQ(fresh->CriteriaDate(), kWrite);
}

// A grouped file's display record and the side record few items have share one word: making
// the side record keeps the display record, whichever thread makes either first, and both go
// with the item (the sanitizer builds see a record lost or freed twice).
TEST(ItemMemory, DisplayRecordAndSideRecordShareTheirWord) {
    TestScan t;
    TScanItem *item = t.Add(QStringLiteral("/d"), QStringLiteral("a.jpg"), 10);
    EXPECT_FALSE(item->Link);
    EXPECT_EQ(item->Texts(), nullptr);
    TScanItemLink *link = TScanItemLink::Create(item, false);
    link->State = 3;
    item->SetTexts(std::make_unique<TScanItemTexts>());
    ASSERT_NE(item->Texts(), nullptr);
    EXPECT_EQ(item->Link.get(), link);
    EXPECT_EQ(item->Link->State, 3);
    // Replaced and dropped while the side record stays.
    TScanItemLink *second = TScanItemLink::Create(item, false);
    EXPECT_EQ(item->Link->State, 0);
    EXPECT_EQ(item->Link.get(), second);
    item->Link.reset();
    EXPECT_FALSE(item->Link);
    EXPECT_NE(item->Texts(), nullptr);
    TScanItemLink::Create(item, false);
    EXPECT_TRUE(item->Link);

    // The grouping gives display records while media workers make side records.
    constexpr int kItems = 4000;
    std::vector<TScanItem *> items;
    for (int i = 0; i < kItems; ++i)
        items.push_back(t.Add(QStringLiteral("/d"), QString::asprintf("f%d.jpg", i), 10));
    for (int round = 0; round < 3; ++round) {
        std::vector<TScanItemLink *> given(kItems);
        std::thread grouping([&] {
            for (int i = 0; i < kItems; ++i)
                given[size_t(i)] = TScanItemLink::Create(items[size_t(i)], false);
        });
        std::thread worker([&] {
            for (int i = kItems - 1; i >= 0; --i)
                items[size_t(i)]->EditMedia().Width = uint16_t(round + 1);
        });
        grouping.join();
        worker.join();
        for (int i = 0; i < kItems; ++i) {
            ASSERT_EQ(items[size_t(i)]->Link.get(), given[size_t(i)]) << i;
            ASSERT_EQ(items[size_t(i)]->Media().Width, round + 1) << i;
        }
    }
}

} // namespace
