// The thumbnail loader's bookkeeping between its threads and the grid: a picture that was read
// but not yet taken by the grid still counts as waiting, so a paint in that moment does not read
// the same file again, and forgetting the queue keeps a finished read for the grid.
#include "results/ThumbnailLoader.h"

#include "scan/ScanItem.h"
#include "support/FixtureScan.h"
#include "support/TestEnv.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Counts the loader's "pictures ready" calls, which come from its threads.
struct Ready {
    std::mutex m;
    std::condition_variable cv;
    int calls = 0;
    void operator()() {
        std::lock_guard<std::mutex> g(m);
        ++calls;
        cv.notify_all();
    }
    bool WaitFor(int n) {
        std::unique_lock<std::mutex> g(m);
        return cv.wait_for(g, 20s, [&] { return calls >= n; });
    }
};

class ThumbnailLoaderThreaded : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        f_ = qbtest::FixtureScan::Load(
            dir_.path(),
            R"({"pools": [{"slot": 1, "groups": [{"items": [{"id": "a", "path": "p/a.jpg"},)"
            R"({"id": "b", "path": "p/b.jpg"}]}]}]})",
            &error);
        ASSERT_TRUE(f_) << error.toStdString();
        picture_ = dir_.path() + "/picture.png";
        QImage image(200, 100, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        ASSERT_TRUE(image.save(picture_, "PNG"));
    }
    qbtest::TempDir dir_;
    std::unique_ptr<qbtest::FixtureScan> f_;
    QString picture_;
};

TEST_F(ThumbnailLoaderThreaded, AReadPictureWaitsUntilTheGridTakesItAndIsNotReadTwice) {
    Ready ready;
    TThumbnailLoader loader([&ready] { ready(); }, 1);
    TScanItem *a = f_->Item("a");
    ASSERT_TRUE(loader.Request(a, picture_, QSize(64, 64), false));
    ASSERT_TRUE(ready.WaitFor(1));
    // Read, not taken: the grid shows nothing for it yet, and a paint now must not queue it again.
    EXPECT_TRUE(loader.Waiting(a));
    EXPECT_FALSE(loader.Request(a, picture_, QSize(64, 64), true));
    EXPECT_FALSE(loader.Idle());
    std::vector<TThumbnailLoader::Loaded> got = loader.TakeLoaded();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Item, a);
    EXPECT_EQ(got[0].Image.size(), QSize(64, 32));
    EXPECT_EQ(got[0].For, QSize(64, 64));
    EXPECT_FALSE(loader.Waiting(a));
    EXPECT_TRUE(loader.Idle());
    // Taken: a larger cell may ask for it again.
    EXPECT_TRUE(loader.Request(a, picture_, QSize(128, 128), true));
    ASSERT_TRUE(ready.WaitFor(2));
    got = loader.TakeLoaded();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Image.size(), QSize(128, 64));
}

TEST_F(ThumbnailLoaderThreaded, ClearForgetsTheQueueButKeepsAFinishedReadForTheGrid) {
    Ready ready;
    TThumbnailLoader loader([&ready] { ready(); }, 1);
    TScanItem *a = f_->Item("a");
    TScanItem *b = f_->Item("b");
    ASSERT_TRUE(loader.Request(a, picture_, QSize(64, 64), true));
    ASSERT_TRUE(ready.WaitFor(1));
    loader.Clear();
    EXPECT_TRUE(loader.Waiting(a));
    const std::vector<TThumbnailLoader::Loaded> got = loader.TakeLoaded();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_FALSE(got[0].Image.isNull());
    EXPECT_TRUE(loader.Idle());
    // A missing file is handed back as a null picture, and its item is free again.
    ASSERT_TRUE(loader.Request(b, dir_.path() + "/none.png", QSize(64, 64), true));
    ASSERT_TRUE(ready.WaitFor(2));
    const std::vector<TThumbnailLoader::Loaded> none = loader.TakeLoaded();
    ASSERT_EQ(none.size(), 1u);
    EXPECT_TRUE(none[0].Image.isNull());
    EXPECT_FALSE(loader.Waiting(b));
}

} // namespace
