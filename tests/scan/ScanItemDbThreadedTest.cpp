// The wait for a row that another thread holds: the item's look-up gives up after five sleeps
// (1.5 s in all) and stops waiting as soon as the holder lets go.
#include "ScanTestEnv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace {

using scantest::TestDb;
using scantest::TestScan;
using Clock = std::chrono::steady_clock;

// Another thread inserts the item's row locked and holds it until release is set.
class RowHolder {
public:
    RowHolder(TestScan &scan, std::shared_future<void> release) {
        std::promise<void> locked;
        auto lockedFuture = locked.get_future();
        thread_ = std::thread([&scan, release, p = std::move(locked)]() mutable {
            DbLite->RegisterThread();
            TScanItem *item = scan.Add("/held", "file.jpg", 10);
            EXPECT_TRUE(item->CreateDbRow(true, false));
            rowId_ = item->RowId;
            p.set_value();
            release.wait();
            DbLite->pTF->UnlockRow(item->RowId, false);
            DbLite->UnregisterThread();
        });
        lockedFuture.wait();
    }
    ~RowHolder() { thread_.join(); }
    static inline uint64_t rowId_ = 0;

private:
    std::thread thread_;
};

TEST(ScanItemDbThreaded, FindDbRowGivesUpAfterFiveSleeps) {
    TestDb db;
    TestScan holderScan, scan;
    std::promise<void> release;
    {
        RowHolder holder(holderScan, release.get_future().share());
        const auto start = Clock::now();
        TScanItem *item = scan.Add("/held", "file.jpg", 10); // construction looks the row up
        const auto waited = Clock::now() - start;
        release.set_value();
        EXPECT_GE(waited, std::chrono::milliseconds(1500));
        EXPECT_LT(waited, std::chrono::milliseconds(3000));
        // The record after giving up: the row's id, and the facts the reset check read.
        EXPECT_EQ(item->RowId, RowHolder::rowId_);
        EXPECT_TRUE(item->RowIsOfFile());
        EXPECT_EQ(item->TableRow().FileSize, 10);
        EXPECT_NE(item->Row.FileId, 0);
        // Without waiting there is a single attempt.
        const auto once = Clock::now();
        item->FindDbRow(false);
        EXPECT_LT(Clock::now() - once, std::chrono::milliseconds(100));
    }
}

// Timed: a loaded machine can miss the one-second bound.
TEST(ScanItemDbThreadedTiming, FindDbRowReadsTheRowOnceItIsReleased) {
    TestDb db;
    TestScan holderScan, scan;
    std::promise<void> release;
    auto shared = release.get_future().share();
    RowHolder holder(holderScan, shared);
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        release.set_value();
    });
    const auto start = Clock::now();
    TScanItem *item = scan.Add("/held", "file.jpg", 10);
    const auto waited = Clock::now() - start;
    releaser.join();
    // Released during the second sleep: read on the third attempt (after 100 + 200 ms).
    EXPECT_GE(waited, std::chrono::milliseconds(250));
    EXPECT_LT(waited, std::chrono::milliseconds(1000));
    EXPECT_EQ(item->RowId, RowHolder::rowId_);
}

} // namespace
