// The side grid's background reader: a file is read once while its request is pending, a
// reader that throws fails that file only (its empty record still answers), every report
// names a record that can be taken, and stopping with requests queued ends promptly.
#include "results/ItemMetadata.h"

#include "media/metadata/MediaInfo.h"
#include "scan/ScanItem.h"
#include "support/FixtureScan.h"
#include "support/TestEnv.h"

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct MetadataReports {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<TScanItem *> ready;
    void Add(int msg, TScanItem *item) {
        if (msg != gridmsg::kMetadataReady) return;
        std::lock_guard<std::mutex> g(lock);
        ready.push_back(item);
        changed.notify_all();
    }
    bool WaitFor(size_t n) {
        std::unique_lock<std::mutex> g(lock);
        return changed.wait_for(g, std::chrono::seconds(30), [&] { return ready.size() >= n; });
    }
};

TEST(MetadataWorkerThreaded, EachFileIsReadOnceAndAThrowingReaderFailsOnlyItsFile) {
    qbtest::TempDir dir;
    qbtest::FixtureCards cards;
    QByteArray json = R"({"pools": [{"slot": 1, "groups": [{"items": [)";
    for (int i = 0; i < 8; ++i)
        json += QStringLiteral(R"(%1{"id": "i%2", "path": "p%2.jpg", "onDisk": false})")
                    .arg(i ? "," : "")
                    .arg(i)
                    .toUtf8();
    auto scan = qbtest::FixtureScan::Load(dir.path(), json + "]}]}]}");
    ASSERT_TRUE(scan);
    const std::vector<TScanItem *> &items = scan->Items();

    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    std::atomic<int> reads{0};
    MetadataReports reports;
    TScanItem *bad = items[3];
    TMetadataWorker worker(
        [&](int msg, TScanItem *item) { reports.Add(msg, item); },
        [&, open](TScanItem *item, const std::atomic<bool> &) {
            open.wait();
            ++reads;
            if (item == bad) throw std::runtime_error("damaged file");
            auto info = std::make_unique<TMediaInfo>();
            info->Present = miIso;
            info->Iso = uint16_t(100 + (item == items[0] ? 1 : 2));
            return info;
        });
    // Requests while the reader is held: a second request of a pending file is refused.
    for (TScanItem *item : items) EXPECT_EQ(worker.Request(item), 0);
    for (TScanItem *item : items) EXPECT_EQ(worker.Request(item), 1);
    gate.set_value();
    ASSERT_TRUE(reports.WaitFor(items.size()));
    EXPECT_EQ(reads.load(), int(items.size()));
    std::set<TScanItem *> seen(reports.ready.begin(), reports.ready.end());
    EXPECT_EQ(seen.size(), items.size());
    for (TScanItem *item : items) {
        std::unique_ptr<TMediaInfo> info = worker.Take(item);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->Present, item == bad ? 0u : uint32_t(miIso));
        EXPECT_FALSE(worker.Take(item)); // taken once
    }
    // Once taken, a file may be asked for again.
    EXPECT_EQ(worker.Request(items[0]), 0);
    ASSERT_TRUE(reports.WaitFor(items.size() + 1));
    EXPECT_EQ(worker.Take(items[0])->Iso, 101);
}

TEST(MetadataWorkerThreaded, StoppingWithQueuedRequestsEndsAndPostsNothingMore) {
    qbtest::TempDir dir;
    qbtest::FixtureCards cards;
    auto scan = qbtest::FixtureScan::Load(
        dir.path(), R"({"pools": [{"slot": 1, "groups": [{"items": [
            {"id": "a", "path": "a.jpg", "onDisk": false},
            {"id": "b", "path": "b.jpg", "onDisk": false}]}]}]})");
    ASSERT_TRUE(scan);
    std::promise<void> entered;
    std::atomic<bool> once{false};
    MetadataReports reports;
    auto worker = std::make_unique<TMetadataWorker>(
        [&](int msg, TScanItem *item) { reports.Add(msg, item); },
        [&](TScanItem *, const std::atomic<bool> &stop) {
            if (!once.exchange(true)) entered.set_value();
            // A slow file that watches the stop flag.
            while (!stop) std::this_thread::yield();
            return std::make_unique<TMediaInfo>();
        });
    worker->Request(scan->Item("a"));
    worker->Request(scan->Item("b"));
    entered.get_future().wait();
    worker->Stop();
    worker.reset();
    std::lock_guard<std::mutex> g(reports.lock);
    EXPECT_TRUE(reports.ready.empty());
}

} // namespace
