// Hand-outs of a pool's items: media ranges bounded by count and bytes, shares chosen by load
// and budget, merged identical-content shares sorted by size, and run lists that skip lone
// items and never split a run.
#include "PoolTestEnv.h"

#include "startup/SysInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using pooltest::AddFake;

struct Fixture {
    explicit Fixture(int kind, std::vector<int32_t> budgets, QStringList criteria = {})
        : scan(pooltest::Criteria(criteria), TScanParams()), pool(&scan, int8_t(kind), 0) {
        std::vector<TShareDesc> shares;
        for (size_t i = 0; i < budgets.size(); ++i)
            shares.push_back({QString::number(i) + "-", budgets[i], true});
        pool.AddShares(shares);
    }
    TGroopPoolDevice &share(size_t i) { return *pool.Shares[i]; }
    TScan scan;
    TGroupPool pool;
};

TEST(WorkRanges, MediaRangeEdges) {
    struct Case {
        const char *what;
        int kind;
        int32_t budget;
        std::vector<uint64_t> sizes;
        std::vector<std::pair<int32_t, int32_t>> ranges; // every range handed out, in order
    };
    std::vector<uint64_t> hundred(100, 1000);
    std::vector<uint64_t> bigFirst{150000000, 10, 10};
    const Case cases[] = {
        {"images, 100 items, budget 2",
         1,
         2,
         hundred,
         {{0, 18},
          {19, 37},
          {38, 56},
          {57, 75},
          {76, 86},
          {87, 91},
          {92, 94},
          {95, 95},
          {96, 96},
          {97, 97},
          {98, 98},
          {99, 99}}},
        {"one video per range", 2, 4, {5, 6, 7}, {{0, 0}, {1, 1}, {2, 2}}},
        {"one item, budget 4", 1, 4, {5}, {{0, 0}}},
        {"a first item above the byte cap goes alone", 1, 1, bigFirst, {{0, 0}, {1, 1}, {2, 2}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f(c.kind, {c.budget});
        for (size_t i = 0; i < c.sizes.size(); ++i)
            AddFake(f.share(0), "f" + QString::number(i), c.sizes[i]);
        TShareRange cursor;
        std::vector<std::pair<int32_t, int32_t>> got;
        for (f.pool.AssignThreadToDevice(&cursor); cursor.Items;
             f.pool.AssignThreadToDevice(&cursor))
            got.emplace_back(cursor.First, cursor.Last);
        EXPECT_EQ(got, c.ranges);
        EXPECT_EQ(f.share(0).State, 2);
        EXPECT_EQ(f.share(0).Assigned, 0) << "the worker left the exhausted share";
        EXPECT_EQ(f.share(0).Done, int32_t(c.sizes.size()));
    }
}

TEST(WorkRanges, SharesChosenByLoadAndBudget) {
    Fixture f(1, {1, 1});
    for (int i = 0; i < 40; ++i) {
        AddFake(f.share(0), "a" + QString::number(i), 10);
        AddFake(f.share(1), "b" + QString::number(i), 10);
    }
    TShareRange first, second, third;
    f.pool.AssignThreadToDevice(&first);
    EXPECT_EQ(first.Share, &f.share(0)) << "equal loads: the earlier share";
    f.pool.AssignThreadToDevice(&second);
    EXPECT_EQ(second.Share, &f.share(1)) << "a full share refuses a newcomer";
    f.pool.AssignThreadToDevice(&third);
    EXPECT_EQ(third.Items, nullptr) << "every budget is taken";
}

TEST(WorkRanges, MergeSharesSortsLargestFirstIntoTheSmallestBudget) {
    Fixture f(0, {4, 2, 2});
    AddFake(f.share(0), "a", 5);
    AddFake(f.share(1), "b", 50);
    AddFake(f.share(2), "c", 7);
    AddFake(f.share(0), "d", 500);
    f.pool.MergeShares();
    EXPECT_TRUE(f.share(0).Items.empty());
    EXPECT_TRUE(f.share(1).Items.empty());
    ASSERT_EQ(f.share(2).Items.size(), 4u);
    std::vector<uint64_t> sizes;
    for (const auto &item : f.share(2).Items) {
        sizes.push_back(item->Size);
        EXPECT_EQ(item->Device, &f.share(2));
    }
    EXPECT_EQ(sizes, (std::vector<uint64_t>{500, 50, 7, 5}));
}

// The order is applied in place: many items over three shares, a few sizes so that ties are
// common, must come out as a stable sort of the shares' lists; also sizes that differ in several
// bytes, and sizes too large to share a word with the list position.
TEST(WorkRanges, MergeSharesKeepsTheListOrderWithinEqualSizes) {
    const struct {
        const char *name;
        uint64_t (*size)(int i);
    } cases[] = {
        {"few small sizes", [](int i) -> uint64_t { return uint64_t((i * 7919) % 13); }},
        {"sizes over several bytes",
         [](int i) -> uint64_t {
             return (uint64_t((i * 7919) % 29) << 33) + uint64_t((i * 104729) % 5) * 300;
         }},
        {"sizes just below and at the bound of one word with a 12-bit position",
         [](int i) -> uint64_t { return (uint64_t(1) << 51) + uint64_t((i * 7919) % 13); }},
        {"sizes from the bound of one word",
         [](int i) -> uint64_t { return (uint64_t(1) << 52) + uint64_t((i * 7919) % 13); }},
        {"sizes near the top of the word",
         [](int i) -> uint64_t {
             return (uint64_t(1) << 63) - 1 - uint64_t((i * 7919) % 7) * 1000000007ull;
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(0, {3, 1, 2});
        std::vector<std::pair<uint64_t, QString>> expected;
        for (int i = 0; i < 3000; ++i) {
            const QString name = "f" + QString::number(i);
            AddFake(f.share(size_t(i % 3)), name, c.size(i));
        }
        // The merged list is share 1 (the smallest budget) first, then shares 0 and 2 in order.
        for (size_t s : {size_t(1), size_t(0), size_t(2)})
            for (const auto &item : f.share(s).Items)
                expected.emplace_back(item->Size, item->NameText());
        std::stable_sort(expected.begin(), expected.end(),
                         [](const auto &x, const auto &y) { return x.first > y.first; });
        f.pool.MergeShares();
        ASSERT_EQ(f.share(1).Items.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            ASSERT_TRUE(f.share(1).Items[i]) << i;
            ASSERT_EQ(f.share(1).Items[i]->Size, expected[i].first) << i;
            ASSERT_EQ(f.share(1).Items[i]->NameText(), expected[i].second) << i;
        }
    }
}

TEST(WorkRanges, RunListsSkipLoneItemsAndNeverSplitARun) {
    {
        Fixture f(0, {1});
        for (uint64_t s : {4, 3, 3, 3, 2, 2, 1}) AddFake(f.share(0), "f" + QString::number(s), s);
        TShareRuns cursor;
        ASSERT_TRUE(f.pool.AssignThreadToDeviceX(&cursor));
        EXPECT_EQ(cursor.Runs, (std::vector<std::pair<int32_t, int32_t>>{{1, 3}, {4, 5}}));
        EXPECT_EQ(f.share(0).State, 2);
        EXPECT_EQ(f.share(0).LoneUnique, 2) << "items 0 and 6 are never handed out";
        EXPECT_EQ(f.share(0).Assigned, 1);
        EXPECT_FALSE(f.pool.AssignThreadToDeviceX(&cursor)) << "the share is exhausted";
        EXPECT_EQ(f.share(0).Assigned, 0);
        EXPECT_EQ(f.share(0).Done, 8) << "the hand-out counts one past the end";
    }
    {
        // Files above 100 MiB: two items end a run list, so each list holds one run.
        Fixture f(0, {1}, {QStringLiteral("content=1")});
        for (uint64_t s : {300000000ull, 300000000ull, 200000000ull, 200000000ull})
            AddFake(f.share(0), "f", s);
        TShareRuns cursor;
        std::vector<std::vector<std::pair<int32_t, int32_t>>> lists;
        while (f.pool.AssignThreadToDeviceX(&cursor)) lists.push_back(cursor.Runs);
        EXPECT_EQ(lists,
                  (std::vector<std::vector<std::pair<int32_t, int32_t>>>{{{0, 1}}, {{2, 3}}}));
    }
    {
        // One run of 400 equal sizes exceeds the limit of 150 and stays whole.
        Fixture f(0, {1});
        for (int i = 0; i < 400; ++i) AddFake(f.share(0), "f", 10);
        TShareRuns cursor;
        ASSERT_TRUE(f.pool.AssignThreadToDeviceX(&cursor));
        EXPECT_EQ(cursor.Runs, (std::vector<std::pair<int32_t, int32_t>>{{0, 399}}));
    }
}

TEST(WorkRanges, RunLimitBySize) {
    const std::pair<uint64_t, int32_t> cases[] = {{0, 150},       {1024, 150},    {1025, 100},
                                                  {1048576, 100}, {10485760, 50}, {104857600, 10},
                                                  {104857601, 2}, {UINT64_MAX, 2}};
    for (auto [size, limit] : cases) EXPECT_EQ(RunLimitBySize(size), limit) << size;
}

// One share per disk in the list's order, a disk without items included; the budget is the
// smaller of the scan's thread limit and the disk's count for the pool, never 0; a limit of 0
// (automatic) is the machine's processor count, as the scan's own.
TEST(GroupPoolStatus, SharesFollowTheDiskList) {
    TDiskList disks;
    auto add = [&](eMediaKind media, uint32_t bus, QStringList volumes, int32_t imageCount) {
        auto d = std::make_unique<TDevice>();
        d->MediaKind = media;
        d->BusType = bus;
        d->Volumes = volumes;
        SetDeviceThreadCounts(d.get());
        if (imageCount >= 0) d->ThreadCount[1] = imageCount;
        disks.Append(std::move(d));
    };
    add(eMediaKind::HardDisk, 11, {"/", "/home"}, 2);
    add(eMediaKind::Ssd, 17, {"/data"}, -1);
    add(eMediaKind::OpticalDisc, 11, {"/media/cd"}, 0);
    const struct {
        int32_t numMaxThread;
        std::vector<int32_t> budgets;
    } cases[] = {{8, {2, 8, 1}},
                 {1, {1, 1, 1}},
                 {4, {2, 4, 1}},
                 // Automatic: the machine's processors, within each disk's own count.
                 {0,
                  {std::min(2, ResolveNumMaxThreads(0)),
                   std::min(GetDiskThreadCount(disks.GetItem(1), 1), ResolveNumMaxThreads(0)), 1}}};
    for (const auto &c : cases) {
        TScan scan(pooltest::Criteria({"mode=1", "image=1"}), TScanParams());
        TGroupPool pool(&scan, 1, 1);
        pool.AddShares(DriveShares(disks, 1, c.numMaxThread));
        ASSERT_EQ(pool.Shares.size(), 3u);
        std::vector<int32_t> budgets;
        for (const auto &share : pool.Shares) budgets.push_back(share->Budget);
        EXPECT_EQ(budgets, c.budgets) << c.numMaxThread;
        EXPECT_EQ(pool.Shares[0]->Name, "0-//home");
        EXPECT_EQ(pool.Shares[1]->Name, "1-/data");
        EXPECT_EQ(pool.Shares[2]->Name, "2-/media/cd");
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_EQ(pool.Shares[size_t(i)]->DiskFlag, GetDiskFastFlag(disks.GetItem(i)) != 0);
    }
}

TEST(GroupPoolStatus, NamesAndProgress) {
    EXPECT_EQ(GetGroupPoolStatusName(0), "WaitingRun");
    EXPECT_EQ(GetGroupPoolStatusName(5), "Aboarted");
    EXPECT_EQ(GetGroupPoolStatusName(7), "Ended");
    EXPECT_EQ(GetGroupPoolStatusName(8), "Unexpected case");
    EXPECT_EQ(GetGroupPoolStatusName(-1), "Unexpected case");

    // Hand-outs that overshoot the end of a list never show more than 100 %.
    Fixture f(0, {1});
    for (uint64_t s : {9, 5, 5, 1}) AddFake(f.share(0), "f", s);
    TShareRuns cursor;
    while (f.pool.AssignThreadToDeviceX(&cursor)) {
    }
    int64_t done = 0, total = 0;
    f.pool.GetProgress(&done, &total);
    EXPECT_EQ(total, 4);
    EXPECT_EQ(done, 4);
    // The count is cached.
    AddFake(f.share(0), "late", 3);
    EXPECT_EQ(f.pool.GetItemCount(), 4);
}

} // namespace
