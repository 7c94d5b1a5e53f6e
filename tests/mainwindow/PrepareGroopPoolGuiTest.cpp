// The identification window offscreen: hidden for the first second, counters, pause and
// continue, cancel while paused, nothing to scan, and a screenshot.
#include "mainwindow/PrepareGroopPool.h"

#include "scan/ScanList.h"
#include "scan/WindowlessScan.h"
#include "scan/pools/ScanGroup.h"

#include "support/Sandbox.h"
#include "support/TestEnv.h"
#include "platform/Process.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace identify;

namespace preparegrooppoolguitest {

// The scan side: a pool that can hold the identification threads until released.
class FakeScanSide : public IdentificationOwner {
public:
    // Records each file under the lock, then blocks the identification thread while hold is true.
    // Tests set hold before starting so the walk stops inside its first file, and Release lets it
    // go on. Because the wait is on a worker thread, the test thread keeps pumping events instead
    // of blocking.
    void AddFile(int32_t, int32_t, const FoundFile &file) override {
        std::unique_lock<std::mutex> lock(mutex);
        ++added;
        names << file.FullName();
        archiveLengths << file.ArchivePathLength;
        cv.wait(lock, [this] { return !hold; });
    }
    // Keeps the last status. The tests below expect 0 for a run to its end, 1 after Search during
    // a pause, 2 after a cancel and 3 when there is nothing to scan.
    void IdentificationEnded(int32_t s, int32_t) override {
        status = s;
        ++ended;
    }
    // Counted so a test can check that the scan was deleted exactly once, or not at all when it is
    // kept.
    void DeleteScan() override { ++deleted; }
    void AddPauseTime(uint64_t ms) override { pauseMs += ms; }
    // Clears hold under the same mutex the waiters use and wakes them all, so no thread can miss
    // the change between its check and its wait.
    void Release() {
        std::lock_guard<std::mutex> lock(mutex);
        hold = false;
        cv.notify_all();
    }

    std::mutex mutex;
    std::condition_variable cv;
    bool hold = false;
    // Atomic because the test thread polls it while AddFile increments it on identification
    // threads.
    std::atomic<int> added{0};
    int status = -1, ended = 0, deleted = 0;
    uint64_t pauseMs = 0;
    // Appended together in AddFile, so index i of names matches index i of archiveLengths.
    QStringList names;
    QList<int> archiveLengths;
};

// Polls done while processing events for up to ms (5 s by default). It returns quietly on timeout,
// so callers check the outcome with their own expectations; the 2 ms sleep keeps it from spinning.
void WaitUntil(const std::function<bool()> &done, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

// Runs the event loop for a fixed time, e.g. so that a pause lasts long enough to be measured.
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
    // Five files f0..f4 holding "data" are written into the sandbox, which is why a full walk
    // below counts 5 files and 5 items.
    void SetUp() override {
        for (int i = 0; i < 5; ++i) {
            QFile f(box.file(QString("f%1.txt").arg(i)));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("data");
        }
    }
    // A dialog with no parent, the fake side as owner and default parameters. Its last argument,
    // 7, appears in the window title as "[7]".
    std::unique_ptr<TfPrepareGroopPool> Make(const std::vector<ScanPath> &paths) {
        return std::make_unique<TfPrepareGroopPool>(nullptr, &side, IdentifyParams(), paths,
                                                    QStringList(), 2, nullptr, 7);
    }
    qbtest::Sandbox box;
    FakeScanSide side;
};

TEST_F(PrepareGroopPoolGui, HiddenForASecondThenShownAndRunsToItsEnd) {
    // Holding the first file keeps the walk running until the one-second timer shows the dialog.
    side.hold = true;
    // From the dialog's making, when its one-second timer starts (a coarse timer may fire a
    // few per cent early).
    QElapsedTimer clock;
    clock.start();
    auto dialog = Make({ScanPath{box.work(), true}});
    EXPECT_EQ(dialog->windowTitle(), "Identification of files to analyze…  [7]");
    // False here means the identification runs; only the nothing-to-scan test gets true.
    ASSERT_FALSE(dialog->StartIdentification());
    EXPECT_EQ(dialog->RunningThreads(), 1);
    // Only the lower bound is the dialog's: a loaded machine may show it later than a second.
    WaitUntil([&] { return dialog->isVisible(); }, 10000);
    EXPECT_TRUE(dialog->isVisible());
    // 900 ms rather than 1000 allows for a coarse timer firing a little early.
    EXPECT_GE(clock.elapsed(), 900) << "shown before a second had passed";
    side.Release();
    WaitUntil([&] { return side.ended > 0; });
    EXPECT_EQ(side.ended, 1);
    EXPECT_EQ(side.status, 0);
    EXPECT_EQ(dialog->lNumFilesValue->text(), "5");
    EXPECT_EQ(dialog->lNumItemsValue->text(), "5");
    dialog.reset();
    // After a normal end the dialog leaves the scan alone: destroying it does not call DeleteScan.
    EXPECT_EQ(side.deleted, 0);
}

TEST_F(PrepareGroopPoolGui, CountersAndPathLine) {
    auto dialog = Make({});
    // Counts are grouped by spaces per thousand, e.g. 1234567 becomes "1 234 567". The folder and
    // the name are joined with a slash while they fit in MaxPathChars.
    dialog->UpdateCounters(1234567, 3, 1234, "/home/user/photos/2020/trip", "picture.jpg");
    EXPECT_EQ(dialog->lNumFilesValue->text(), "1 234 567");
    EXPECT_EQ(dialog->lNumItemsValue->text(), "1 234");
    EXPECT_GT(dialog->MaxPathChars(), 20);
    EXPECT_EQ(dialog->lFileInProgress->text(), "/home/user/photos/2020/trip/picture.jpg");
    // A folder of 211 characters is too long, so its middle gives way to "…" and only
    // "/home/user/" and the file name stay.
    const QString longFolder = "/home/user/" + QString(200, u'd');
    dialog->UpdateCounters(0, 0, 0, longFolder, "end.jpg");
    EXPECT_EQ(dialog->lFileInProgress->text(), "/home/user/…/end.jpg");
    // The call with zero counts left the files label as it was.
    EXPECT_EQ(dialog->lNumFilesValue->text(), "1 234 567");
}

TEST_F(PrepareGroopPoolGui, PauseContinueAndCancelWhilePaused) {
    side.hold = true;
    auto dialog = Make({ScanPath{box.work(), true}});
    ASSERT_FALSE(dialog->StartIdentification());
    // Waits for the first file so that the pause hits a walk held inside AddFile.
    WaitUntil([&] { return side.added > 0; });
    dialog->bPause->click();
    EXPECT_EQ(dialog->bPause->text(), "Continue");
    Pump(60);
    dialog->bPause->click();
    EXPECT_EQ(dialog->bPause->text(), "Pause");
    // 60 ms were pumped while paused; checking 50 leaves slack for timer granularity.
    EXPECT_GE(side.pauseMs, 50u);

    dialog->bPause->click(); // paused again, then cancelled
    // A cancel during a pause disables Cancel and Search at once, before the held thread is
    // released.
    dialog->bCancel->click();
    EXPECT_FALSE(dialog->bCancel->isEnabled());
    EXPECT_FALSE(dialog->bScan->isEnabled());
    // Only once released can the blocked thread see the cancel; it ends with status 2 before
    // reaching all five files.
    side.Release();
    WaitUntil([&] { return side.ended > 0; });
    EXPECT_EQ(side.status, 2);
    EXPECT_LT(side.added, 5); // the walk stopped early
    dialog.reset();
    EXPECT_EQ(side.deleted, 1); // once, by the dialog
}

TEST_F(PrepareGroopPoolGui, NothingToScanGivesStatusThree) {
    auto dialog = Make({});
    // With no paths StartIdentification returns true and ends with status 3; destroying the dialog
    // then deletes the scan.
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
    // Checks the grabbed width of 546 pixels, so a layout change shows up here as well as in the
    // saved picture.
    EXPECT_EQ(shot.width(), 546);
}

// Needs 7zz on the path; if RunProcess does not succeed the test fails at that step.
TEST_F(PrepareGroopPoolGui, MembersOfAnArchiveMadeBy7zzAreFiles) {
    // An archive built by the real 7zz from a small tree with a sub-folder.
    const QString tree = box.work() + "/tree";
    QDir().mkpath(tree + "/inner");
    for (const char *name : {"top.txt", "inner/deep.txt"}) {
        QFile f(tree + '/' + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("member ") + name);
    }
    const QString scanned = box.work() + "/scanned";
    QDir().mkpath(scanned);
    platform::ProcessOptions o;
    o.program = QStringLiteral("7zz");
    // "--" ends the options, and the members are named relative to workingDir, so the archive
    // holds top.txt and inner/deep.txt.
    o.args = QStringList{"a", "-bd", "--", scanned + "/pack.zip", "top.txt", "inner"};
    o.workingDir = tree;
    ASSERT_TRUE(platform::RunProcess(o).Succeeded());

    struct Case {
        bool likeFolder;
        QStringList expected;
    };
    const QString zip = scanned + "/pack.zip";
    // Without ArchivesLikeFolder the archive is reported as a file as well as its members; with
    // it, only the members are.
    for (const Case &c : {Case{false, {zip, zip + "/inner/deep.txt", zip + "/top.txt"}},
                          Case{true, {zip + "/inner/deep.txt", zip + "/top.txt"}}}) {
        SCOPED_TRACE(c.likeFolder);
        FakeScanSide scanSide;
        IdentifyParams p;
        p.ScanArchives = true;
        p.ArchivesLikeFolder = c.likeFolder;
        // All size limits at their maximum, so no size filter drops the archive or its members.
        p.ArchivesSizeMax = p.ArchivesFileSizeMax = UINT64_MAX;
        p.FilterFileSizeMax = UINT64_MAX;
        auto dialog = std::make_unique<TfPrepareGroopPool>(
            nullptr, &scanSide, p, std::vector<ScanPath>{ScanPath{scanned, true}}, QStringList(), 1,
            nullptr, 7);
        ASSERT_FALSE(dialog->StartIdentification());
        WaitUntil([&] { return scanSide.ended > 0; });
        EXPECT_EQ(scanSide.status, 0);
        QStringList names = scanSide.names;
        names.sort();
        EXPECT_EQ(names, c.expected);
        // The archive itself carries 0; each member carries zip.size(), the length of the archive
        // path at the start of its full name, e.g. ".../pack.zip/top.txt".
        for (qsizetype i = 0; i < scanSide.names.size(); ++i)
            EXPECT_EQ(scanSide.archiveLengths[i], scanSide.names[i] == zip ? 0 : int(zip.size()))
                << scanSide.names[i].toStdString();
    }
}

TEST_F(PrepareGroopPoolGui, SearchWhilePausedCountsThePauseOnce) {
    side.hold = true;
    auto dialog = Make({ScanPath{box.work(), true}});
    ASSERT_FALSE(dialog->StartIdentification());
    WaitUntil([&] { return side.added > 0; });
    dialog->bPause->click();
    Pump(40);
    // Search is clicked while paused; the run then ends with status 1.
    dialog->bScan->click();
    side.Release();
    WaitUntil([&] { return side.ended > 0; });
    EXPECT_EQ(side.status, 1);
    EXPECT_GE(side.pauseMs, 30u);
    const uint64_t counted = side.pauseMs;
    Pump(30);
    dialog.reset();
    // The pause still open at the end was counted when the run ended, and later pumping or
    // destruction added nothing.
    EXPECT_EQ(side.pauseMs, counted); // the open interval was closed at the end, once
    EXPECT_EQ(side.deleted, 0);       // an early start keeps its scan
}

// The main window's side: the scan list and its message handler, recording what arrives.
struct MainSide {
    // Counts the handler's callbacks so tests can check which of them the list sent.
    MainSide() {
        handler.OnBuildTab = [this](TScan *) { ++tabs; };
        handler.OnNothingToScan = [this] { ++nothing; };
        handler.OnIdentificationGone = [this] { ++gone; };
    }
    // A dialog bound to a scan of the list. The disk callback returns disk for every path, walkers
    // goes to WalkThreads, and the criteria get CalculateConstants before use.
    TfPrepareGroopPool *Make(const std::vector<ScanPath> &paths, int32_t disk = 0,
                             int32_t walkers = 1) {
        TScanCriteria criteria;
        criteria.bSameContent = true;
        criteria.CalculateConstants();
        IdentifyParams ip;
        ip.FilterFileSizeMax = UINT64_MAX;
        ip.WalkThreads = walkers;
        ip.SearchId = 9;
        ip.NumMaxThread = 2;
        return TfPrepareGroopPool::CreateForScan(
            nullptr, &list, &handler, &window, criteria, ip, paths, {}, 1,
            [disk](const QString &) { return disk; }, {}, false);
    }
    // Declaration order matters: list is built before handler, which takes its address.
    TWindowlessScan window;
    TScanList list{nullptr};
    TScanMessageHandler handler{&list};
    int tabs = 0, nothing = 0, gone = 0;
};

TEST_F(PrepareGroopPoolGui, ForAScanOfTheListItRunsTheScanToItsGroups) {
    // A sixth file with the same "data" content, so all six files form one group.
    QFile copy(box.file("copy.txt"));
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write("data");
    copy.close();
    MainSide main;
    QPointer<TfPrepareGroopPool> dialog = main.Make({ScanPath{box.work(), true}});
    // The count with true includes the scan as soon as it is made; the count with false includes
    // it only once it has ended.
    ASSERT_EQ(1, main.list.GetCount(true));
    EXPECT_EQ(0, main.list.GetCount(false)); // still identifying
    TScan *scan = main.list.GetScan(0);
    ASSERT_FALSE(dialog->StartIdentification());
    WaitUntil([&] { return scan->IsEnded(false); });
    EXPECT_EQ("Ended", GetGroupPoolStatusName(scan->Status).toStdString());
    EXPECT_EQ(1, main.tabs);
    EXPECT_EQ(6, scan->FilesToScan);
    EXPECT_EQ(1, main.window.GridGroupCount()); // the six files of "data"
    EXPECT_EQ(1, main.list.GetCount(false));
    // The dialog frees itself after closing; the QPointer turns null instead of dangling.
    WaitUntil([&] { return dialog.isNull(); });
    EXPECT_TRUE(dialog.isNull()); // freed when it closed
    EXPECT_EQ(0, main.gone);
}

// Several threads walking the disk together give the scan the files one thread gives.
TEST_F(PrepareGroopPoolGui, ForAScanOfTheListSeveralWalkersFindWhatOneFinds) {
    // 24 folders with 4 files each make 96 files. The contents are one byte f%2 followed by 100
    // copies of one of five letters, so there are 2 x 5 = 10 distinct contents.
    for (int d = 0; d < 24; ++d)
        for (int f = 0; f < 4; ++f)
            qbtest::WriteFile(box.file(QString("tree/d%1/s%2/f%3").arg(d).arg(d % 3).arg(f)),
                              QByteArray::number(f % 2) + QByteArray(100, char('a' + d % 5)));
    int64_t files[2] = {0, 0};
    int32_t groups[2] = {0, 0};
    for (int run = 0; run < 2; ++run) {
        MainSide main;
        QPointer<TfPrepareGroopPool> dialog =
            main.Make({ScanPath{box.file("tree"), true}}, 0, run == 0 ? 1 : 0);
        TScan *scan = main.list.GetScan(0);
        ASSERT_FALSE(dialog->StartIdentification());
        WaitUntil([&] { return scan->IsEnded(false); }, 20000);
        ASSERT_EQ("Ended", GetGroupPoolStatusName(scan->Status).toStdString());
        files[run] = scan->FilesToScan;
        groups[run] = main.window.GridGroupCount();
        WaitUntil([&] { return dialog.isNull(); });
    }
    EXPECT_EQ(files[0], 96);
    EXPECT_EQ(files[1], files[0]);
    EXPECT_EQ(groups[0], 10); // two first bytes x five fillers
    EXPECT_EQ(groups[1], groups[0]);
}

TEST_F(PrepareGroopPoolGui, ForAScanOfTheListCancelAndNothingToScanDeleteTheScanOnce) {
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel);
        MainSide main;
        QPointer<TfPrepareGroopPool> dialog =
            main.Make({ScanPath{box.work(), true}}, cancel ? 0 : -1);
        if (cancel) {
            ASSERT_FALSE(dialog->StartIdentification());
            dialog->bPause->click();
            dialog->bCancel->click();
        } else {
            // Started from the event loop, as the main window does.
            bool started = false;
            // The zero-delay timer runs StartIdentification inside WaitUntil's event processing,
            // with the dialog as context.
            QTimer::singleShot(0, dialog, [&] { started = dialog->StartIdentification(); });
            WaitUntil([&] { return started; });
            EXPECT_TRUE(started);
        }
        // Waits for both the gone callback and the dialog's own deletion, because either one may
        // come first.
        WaitUntil([&] { return main.gone > 0 && dialog.isNull(); });
        EXPECT_TRUE(dialog.isNull());
        EXPECT_EQ(0, main.list.GetCount(true));
        EXPECT_EQ(1, main.gone);
        EXPECT_EQ(cancel ? 0 : 1, main.nothing);
        EXPECT_EQ(0, main.tabs);
    }
}

TEST_F(PrepareGroopPoolGui, AListClosedWhileIdentifyingFreesTheDialogAndItsScan) {
    side.hold = true;
    QPointer<TfPrepareGroopPool> dialog;
    {
        MainSide main;
        dialog = main.Make({ScanPath{box.work(), true}});
        // The held file keeps identification running when main goes out of scope at the closing
        // brace.
        ASSERT_FALSE(dialog->StartIdentification());
    } // the list cancels the pending identification
    EXPECT_TRUE(dialog.isNull());
}

} // namespace preparegrooppoolguitest
