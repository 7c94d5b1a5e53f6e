// The identification window offscreen: hidden for the first second, counters, pause and
// continue, cancel while paused, nothing to scan, and a screenshot.
#include "mainwindow/PrepareGroopPool.h"

#include "support/Sandbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace identify;

namespace {

// The scan side: a pool that can hold the identification threads until released.
class FakeScanSide : public IdentificationOwner {
public:
    void AddFile(int32_t, int32_t, const FoundFile &) override {
        std::unique_lock<std::mutex> lock(mutex);
        ++added;
        cv.wait(lock, [this] { return !hold; });
    }
    void IdentificationEnded(int32_t s, int32_t) override {
        status = s;
        ++ended;
    }
    void DeleteScan() override { ++deleted; }
    void AddPauseTime(uint64_t ms) override { pauseMs += ms; }
    void Release() {
        std::lock_guard<std::mutex> lock(mutex);
        hold = false;
        cv.notify_all();
    }

    std::mutex mutex;
    std::condition_variable cv;
    bool hold = false;
    std::atomic<int> added{0};
    int status = -1, ended = 0, deleted = 0;
    uint64_t pauseMs = 0;
};

void WaitUntil(const std::function<bool()> &done, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

void Pump(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

class PrepareGroopPoolGui : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 5; ++i) {
            QFile f(box.file(QString("f%1.txt").arg(i)));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("data");
        }
    }
    std::unique_ptr<TfPrepareGroopPool> Make(const std::vector<ScanPath> &paths) {
        return std::make_unique<TfPrepareGroopPool>(nullptr, &side, IdentifyParams(), paths,
                                                    QStringList(), 2, nullptr, 7);
    }
    qbtest::Sandbox box;
    FakeScanSide side;
};

} // namespace

TEST_F(PrepareGroopPoolGui, HiddenForASecondThenShownAndRunsToItsEnd) {
    side.hold = true;
    auto dialog = Make({ScanPath{box.work(), true}});
    EXPECT_EQ(dialog->windowTitle(), "Identification of files to analyze…  [7]");
    ASSERT_FALSE(dialog->StartIdentification());
    EXPECT_EQ(dialog->RunningThreads(), 1);
    Pump(600);
    EXPECT_FALSE(dialog->isVisible());
    WaitUntil([&] { return dialog->isVisible(); }, 2000);
    EXPECT_TRUE(dialog->isVisible());
    side.Release();
    WaitUntil([&] { return side.ended > 0; });
    EXPECT_EQ(side.ended, 1);
    EXPECT_EQ(side.status, 0);
    EXPECT_EQ(dialog->lNumFilesValue->text(), "5");
    EXPECT_EQ(dialog->lNumItemsValue->text(), "5");
    dialog.reset();
    EXPECT_EQ(side.deleted, 0);
}

TEST_F(PrepareGroopPoolGui, CountersAndPathLine) {
    auto dialog = Make({});
    dialog->UpdateCounters(1234567, 3, 1234, "/home/user/photos/2020/trip", "picture.jpg");
    EXPECT_EQ(dialog->lNumFilesValue->text(), "1 234 567");
    EXPECT_EQ(dialog->lNumItemsValue->text(), "1 234");
    EXPECT_GT(dialog->MaxPathChars(), 20);
    EXPECT_EQ(dialog->lFileInProgress->text(), "/home/user/photos/2020/trip/picture.jpg");
    const QString longFolder = "/home/user/" + QString(200, u'd');
    dialog->UpdateCounters(0, 0, 0, longFolder, "end.jpg");
    EXPECT_EQ(dialog->lFileInProgress->text(), "/home/user/…/end.jpg");
    EXPECT_EQ(dialog->lNumFilesValue->text(), "1 234 567");
}

TEST_F(PrepareGroopPoolGui, PauseContinueAndCancelWhilePaused) {
    side.hold = true;
    auto dialog = Make({ScanPath{box.work(), true}});
    ASSERT_FALSE(dialog->StartIdentification());
    WaitUntil([&] { return side.added > 0; });
    dialog->bPause->click();
    EXPECT_EQ(dialog->bPause->text(), "Continue");
    Pump(60);
    dialog->bPause->click();
    EXPECT_EQ(dialog->bPause->text(), "Pause");
    EXPECT_GE(side.pauseMs, 50u);

    dialog->bPause->click(); // paused again, then cancelled
    dialog->bCancel->click();
    EXPECT_FALSE(dialog->bCancel->isEnabled());
    EXPECT_FALSE(dialog->bScan->isEnabled());
    side.Release();
    WaitUntil([&] { return side.ended > 0; });
    EXPECT_EQ(side.status, 2);
    EXPECT_LT(side.added, 5); // the walk stopped early
    dialog.reset();
    EXPECT_EQ(side.deleted, 1); // once, by the dialog
}

TEST_F(PrepareGroopPoolGui, NothingToScanGivesStatusThree) {
    auto dialog = Make({});
    EXPECT_TRUE(dialog->StartIdentification());
    WaitUntil([&] { return side.ended > 0; });
    EXPECT_EQ(side.status, 3);
    dialog.reset();
    EXPECT_EQ(side.deleted, 1);
}

TEST_F(PrepareGroopPoolGui, Screenshot) {
    auto dialog = Make({});
    dialog->UpdateCounters(1234567, 12, 98765, "/home/user/photos/2020/trip", "picture.jpg");
    dialog->show();
    QCoreApplication::processEvents();
    const QString folder = QCoreApplication::applicationDirPath() + "/../screenshots";
    QDir().mkpath(folder);
    const QImage shot = dialog->grab().toImage();
    ASSERT_TRUE(shot.save(folder + "/identification.png"));
    EXPECT_EQ(shot.width(), 546);
}

TEST_F(PrepareGroopPoolGui, SearchWhilePausedCountsThePauseOnce) {
    side.hold = true;
    auto dialog = Make({ScanPath{box.work(), true}});
    ASSERT_FALSE(dialog->StartIdentification());
    WaitUntil([&] { return side.added > 0; });
    dialog->bPause->click();
    Pump(40);
    dialog->bScan->click();
    side.Release();
    WaitUntil([&] { return side.ended > 0; });
    EXPECT_EQ(side.status, 1);
    EXPECT_GE(side.pauseMs, 30u);
    const uint64_t counted = side.pauseMs;
    Pump(30);
    dialog.reset();
    EXPECT_EQ(side.pauseMs, counted); // the open interval was closed at the end, once
    EXPECT_EQ(side.deleted, 0);       // an early start keeps its scan
}
