// The grid's reading threads: a request is queued once, the stack refuses the 41st waiting
// request without touching the item, a file is tried at most twice, a throwing decoder marks
// its file failed and the next file still gets its thumbnail, the worker reports each entry and
// "done" when nothing waits, and stopping while the worker is busy is clean.
#include "results/GridWorkers.h"

#include "scan/ScanItem.h"
#include "support/FixtureScan.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;
using qbtest::FixtureScan;

QByteArray Items(int n) {
    QByteArray json = R"({"pools": [{"slot": 1, "groups": [{"items": [)";
    for (int i = 0; i < n; ++i)
        json += QStringLiteral(R"(%1{"id": "i%2", "path": "p/%2.jpg"})").arg(i ? "," : "").arg(i).toUtf8();
    return json + "]}]}]}";
}

// A gate the fake extractor waits at, so the test decides when entries are served.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    int entered = 0;
    void Wait(const std::atomic<bool> &stop) {
        std::unique_lock<std::mutex> g(m);
        ++entered;
        cv.notify_all();
        cv.wait(g, [&] { return open || stop.load(); });
    }
    void Open() {
        std::lock_guard<std::mutex> g(m);
        open = true;
        cv.notify_all();
    }
    void WaitEntered(int n) {
        std::unique_lock<std::mutex> g(m);
        cv.wait_for(g, 5s, [&] { return entered >= n; });
    }
};

struct Posts {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::pair<int, TScanItem *>> list;
    void operator()(int msg, TScanItem *item) {
        std::lock_guard<std::mutex> g(m);
        list.emplace_back(msg, item);
        cv.notify_all();
    }
    bool WaitFor(int msg, size_t count) {
        std::unique_lock<std::mutex> g(m);
        return cv.wait_for(g, 10s, [&] {
            return size_t(std::count_if(list.begin(), list.end(),
                                        [&](auto &p) { return p.first == msg; })) >= count;
        });
    }
};

class GridWorkersThreaded : public ::testing::Test {
protected:
    void SetUp() override {
        f_ = FixtureScan::Load(dir_.path(), Items(45));
        ASSERT_TRUE(f_);
    }
    TScanItem *Item(int i) { return f_->Item(QStringLiteral("i%1").arg(i)); }
    qbtest::TempDir dir_;
    qbtest::FixtureCards cards_;
    std::unique_ptr<FixtureScan> f_;
};

TEST_F(GridWorkersThreaded, QueuesOnceRefusesTheFortyFirstAndTriesAFileTwiceAtMost) {
    Gate gate;
    Posts posts;
    TThumbnailWorker worker([&](int m, TScanItem *i) { posts(m, i); },
                            [&](TScanItem *item, uint8_t, const std::atomic<bool> &stop) {
                                gate.Wait(stop);
                                ThumbStateOf(item).store(tsPending);
                            });
    // The first entry is taken by the thread and held at the gate; 40 more wait.
    ASSERT_EQ(worker.Request(Item(0), true), 0);
    gate.WaitEntered(1);
    EXPECT_EQ(worker.Request(Item(0), true), 1) << "an item being served is queued";
    for (int i = 1; i <= 40; ++i) ASSERT_EQ(worker.Request(Item(i), i % 2 == 0), 0) << i;
    EXPECT_EQ(worker.Pending(), 40u);
    EXPECT_EQ(worker.Request(Item(1), true), 1) << "queued twice";
    // The 41st waiting request: refused, the item as it was.
    TScanItem *late = Item(41);
    EXPECT_EQ(worker.Request(late, true), 1);
    EXPECT_EQ(ThumbStateOf(late).load(), tsNone);
    EXPECT_EQ(late->Link->ThumbAttempts, 0);
    gate.Open();
    ASSERT_TRUE(posts.WaitFor(gridmsg::kThumbnailReady, 41));
    ASSERT_TRUE(posts.WaitFor(gridmsg::kThumbnailsDone, 1));
    {
        // One report per entry, "done" only once nothing waited.
        std::lock_guard<std::mutex> g(posts.m);
        EXPECT_EQ(posts.list.back().first, gridmsg::kThumbnailsDone);
        int done = 0;
        for (auto &p : posts.list) done += p.first == gridmsg::kThumbnailsDone;
        EXPECT_LE(done, 2);
    }
    // Second attempt allowed, third marks the file failed.
    TScanItem *once = Item(0);
    EXPECT_EQ(ThumbStateOf(once).load(), tsPending);
    EXPECT_EQ(worker.Request(once, true), 0);
    ASSERT_TRUE(posts.WaitFor(gridmsg::kThumbnailReady, 42));
    EXPECT_EQ(worker.Request(once, true), 1);
    EXPECT_EQ(ThumbStateOf(once).load(), tsFailed);
    EXPECT_EQ(worker.Request(once, true), 1);
}

TEST_F(GridWorkersThreaded, AThrowingDecoderDoesNotStopTheNextFile) {
    Posts posts;
    TThumbnailWorker worker([&](int m, TScanItem *i) { posts(m, i); },
                            [&](TScanItem *item, uint8_t, const std::atomic<bool> &) {
                                if (item == Item(0)) throw std::runtime_error("bad file");
                                if (item == Item(1)) throw 7; // not even an exception class
                                ThumbStateOf(item).store(tsInOwnCache);
                            });
    for (int i = 0; i < 3; ++i) ASSERT_EQ(worker.Request(Item(i), false), 0);
    ASSERT_TRUE(posts.WaitFor(gridmsg::kThumbnailReady, 3));
    EXPECT_EQ(ThumbStateOf(Item(0)).load(), tsFailed);
    EXPECT_EQ(ThumbStateOf(Item(1)).load(), tsFailed);
    EXPECT_EQ(ThumbStateOf(Item(2)).load(), tsInOwnCache);
    // A method with nothing to give leaves no item "queued" for good.
    TThumbnailWorker idle([&](int m, TScanItem *i) { posts(m, i); },
                          [](TScanItem *, uint8_t, const std::atomic<bool> &) {});
    ASSERT_EQ(idle.Request(Item(3), false), 0);
    ASSERT_TRUE(posts.WaitFor(gridmsg::kThumbnailReady, 4));
    EXPECT_EQ(ThumbStateOf(Item(3)).load(), tsFailed);
}

TEST_F(GridWorkersThreaded, TheRealExtractionWritesTheOwnCacheAndRefusesWhatIsNotAFile) {
    // A real picture in place of the fixture's bytes.
    TScanItem *picture = Item(0);
    QImage image(800, 600, QImage::Format_RGB32);
    image.fill(QColor(30, 120, 200));
    ASSERT_TRUE(image.save(picture->FullPath(), "JPEG"));
    picture->Size = uint64_t(QFileInfo(picture->FullPath()).size());
    std::atomic<bool> stop{false};
    ExtractThumbnail(picture, tsNone, stop);
    EXPECT_EQ(ThumbStateOf(picture).load(), tsInOwnCache);
    const QImage cached(picture->GetThumbnailCachePath());
    ASSERT_FALSE(cached.isNull());
    EXPECT_EQ(cached.width(), 512);
    EXPECT_EQ(cached.height(), 384);
    // A FIFO under a scanned name: refused at once, never opened.
    TScanItem *fifo = Item(1);
    QFile::remove(fifo->FullPath());
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo->FullPath()).constData(), 0600), 0);
    ExtractThumbnail(fifo, tsNone, stop);
    EXPECT_EQ(ThumbStateOf(fifo).load(), tsFailed);
}

TEST_F(GridWorkersThreaded, StoppingWhileBusyEndsCleanly) {
    for (int round = 0; round < 5; ++round) {
        Posts posts;
        auto slow = [](TScanItem *item, uint8_t, const std::atomic<bool> &stop) {
            for (int i = 0; i < 50 && !stop; ++i) std::this_thread::sleep_for(1ms);
            ThumbStateOf(item).store(tsFailed);
        };
        auto thumbs = std::make_unique<TThumbnailWorker>(
            [&](int m, TScanItem *i) { posts(m, i); }, slow);
        auto info = std::make_unique<TInfoWorker>(
            [&](int m, TScanItem *i) { posts(m, i); },
            [](TScanItem *, const std::atomic<bool> &stop) {
                for (int i = 0; i < 50 && !stop; ++i) std::this_thread::sleep_for(1ms);
            });
        for (int i = 0; i < 40; ++i) {
            thumbs->Request(Item(i), i % 2 == 0);
            info->Request(Item(i));
        }
        EXPECT_TRUE(Item(0)->Link->GridFlags & 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(round * 3));
        const auto start = std::chrono::steady_clock::now();
        thumbs.reset();
        info.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
        for (int i = 0; i < 40; ++i) {
            Item(i)->Link->ThumbState = 0;
            Item(i)->Link->ThumbAttempts = 0;
            Item(i)->Link->GridFlags = 0;
        }
    }
}

} // namespace
