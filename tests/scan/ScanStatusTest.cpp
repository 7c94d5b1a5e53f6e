// The scan's status machine and its list: what each status does to the result tab, how pools
// run one after another, stop and pause between pools, the end's log lines and timing, the
// progress display, deletion, and the header layout of the scan list.
#include "PoolTestEnv.h"
#include "ScriptedPool.h"

#include "scan/ScanDispatcher.h"
#include "scan/ScanList.h"

#include <QCoreApplication>
#include <QTimer>

#include <map>
#include <thread>

namespace {

using pooltest::ScriptedPool;

std::atomic<uint64_t> gFakeNow{1000};
uint64_t FakeNow() {
    return gFakeNow.load();
}

// The result tab, grid and main window of a scan as plain records.
class RecordingWindow : public IScanWindow {
public:
    bool TabBuilt() const override { return tabBuilt; }
    void SetCursor(int32_t c) override { cursor = c; }
    void SetButtonEnabled(eScanButton b, bool e) override { enabled[int(b)] = e; }
    void SetButtonDown(eScanButton b, bool d) override { down[int(b)] = d; }
    bool ButtonEnabled(eScanButton b) const override { return enabled[int(b)]; }
    bool ButtonDown(eScanButton b) const override { return down[int(b)]; }
    void ShowPausingBar(bool v) override { pausingBar = v; }
    bool PausingBarVisible() const override { return pausingBar; }
    void SetPausingBar(int32_t max, int32_t pos) override {
        if (max >= 0) barMax = max;
        barPos = pos;
    }
    void HeaderHook(eHeaderHook h) override { hooks.push_back(int(h)); }
    QString CaptionText() const override { return QStringLiteral("Scan 1"); }
    void ShowProgress(float p, const QString &label) override {
        progress.push_back(p);
        labels << label;
    }
    void ShowThreadsLabel(const QString &) override {}
    void GridTimer(bool run) override { gridTimer = run; }
    void RefreshSelectionStatus() override { ++refreshes; }
    bool GridBusy() const override { return busy; }
    int64_t GridGroupNumbering() const override { return groups; }
    int64_t GridGroupCount() const override { return groups; }
    int64_t GridFileCount() const override { return 2 * groups; }
    int64_t GridDuplicateVolume() const override { return 0; }
    void AddGroups(TGroupChanges *batch) override {
        batch->Free();
        delete batch;
    }
    bool ShowHints() const override { return hints; }
    void ShowWarning(const QString &text) override { warnings << text; }
    int32_t Confirm(const QString &text) override {
        questions << text;
        return answer;
    }
    void RunAutomation() override { ++automation; }
    int32_t HeaderWidth() const override { return width; }
    int32_t HeaderHeight() const override { return 20; }
    void MoveHeader(int32_t l, int32_t t) override { left = l, top = t; }
    bool ResultVisible() const override { return visible; }
    void ShowResult(bool v) override { visible = v; }

    bool tabBuilt = true, busy = false, hints = false, visible = false;
    bool enabled[3] = {true, true, true}, down[3] = {true, true, true};
    bool pausingBar = false, gridTimer = false;
    int32_t cursor = 99, barMax = -1, barPos = -1, refreshes = 0, automation = 0, answer = 7;
    int32_t width = 100, left = -1, top = -1;
    int64_t groups = 0;
    std::vector<int> hooks;
    std::vector<float> progress;
    QStringList labels, warnings, questions;
};

class ListWindow : public IScanListWindow {
public:
    int32_t ContainerWidth() const override { return width; }
    int32_t ContainerMinHeight() const override { return 24; }
    void SetContainerHeight(int32_t h) override { height = h; }
    void ShowResultPage(bool r) override { page = r ? 1 : 0; }
    int32_t width = 250, height = 0, page = -1;
};

void Pump(const std::function<bool()> &until = {}) {
    for (int i = 0; i < 400; ++i) {
        platform::CheckSynchronize();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (until && until()) return;
        if (!until && i > 3) return;
    }
}

// A listed scan with scripted pools, its window and the log lines it wrote.
struct Fixture {
    explicit Fixture(const QStringList &criteria = {QStringLiteral("content=1")}) {
        gFakeNow = 1000;
        TScanParams params;
        params.SearchId = 7;
        auto owned = std::make_unique<TScan>(&window, &handler, params,
                                             pooltest::Criteria(criteria), QStringList{"/a"}, false,
                                             std::vector<std::vector<TShareDesc>>{});
        scan = owned.get();
        scan->Now = &FakeNow;
        scan->CreationTick = FakeNow();
        scan->LogTap = [this](const QString &d, const QString &detail) {
            log << d + " | " + detail;
        };
        for (int8_t slot = 0; slot < 4; ++slot) {
            auto pool = std::make_unique<ScriptedPool>(scan, slot);
            pools[slot] = pool.get();
            scan->SetPool(slot, std::move(pool));
        }
        list.AddScan(nullptr, std::move(owned));
    }
    ~Fixture() {
        // Scripted pools never end on their own.
        if (list.Contains(scan)) {
            if (!scan->IsEnded(false)) scan->Status = gpsAboarted;
            scan->LogTap = nullptr;
        }
    }
    // Identification is over: the tab is built and the scan starts.
    void Start(bool early = false) {
        scan->TabBuilt();
        scan->Start(early);
        Pump();
    }
    bool Logged(const QString &text) const {
        for (const QString &l : log)
            if (l.contains(text)) return true;
        return false;
    }
    QString Status() const { return GetGroupPoolStatusName(scan->Status); }

    RecordingWindow window;
    ListWindow listWindow;
    TScanList list{&listWindow};
    TScanMessageHandler handler{&list};
    TScan *scan = nullptr;
    ScriptedPool *pools[4] = {};
    QStringList log;
};

} // namespace

TEST(ScanStatus, EachStatusSetsTheTabAsItsTableSays) {
    struct Row {
        int32_t status;
        int stopEnabled, stopDown, prEnabled, prDown, dfEnabled; // -1: not touched
        int32_t cursor;
        int pausingBar; // -1: not touched
        int hook;       // -1: none
        bool unexpected;
    };
    const Row rows[] = {
        {gpsWaitingRun, 0, 0, 0, 0, 0, kCursorDefault, -1, -1, false},
        {gpsRun, 1, 0, 1, 0, 0, kCursorDefault, -1, int(eHeaderHook::Run), false},
        {gpsPausing, 1, -1, 0, 1, 0, kCursorHourGlass, 1, -1, false},
        {gpsPause, 1, -1, 1, 1, 0, kCursorDefault, 0, int(eHeaderHook::Stopped), false},
        {gpsAborting, 0, -1, 0, 0, 0, kCursorHourGlass, 0, -1, false},
        {gpsAboarted, 0, -1, 0, 0, 0, kCursorDefault, -1, int(eHeaderHook::Stopped), false},
        // Ended: identical content has a duplicate-folders search to offer.
        {gpsEnded, 0, -1, 0, 0, 1, kCursorDefault, -1, int(eHeaderHook::Ended), false},
        {gpsEnding, 1, 1, 1, 1, 1, 99, -1, -1, true},
        {42, 1, 1, 1, 1, 1, 99, -1, -1, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.status);
        Fixture f;
        f.window.pausingBar = true;
        if (r.pausingBar == 1) f.window.pausingBar = false;
        f.scan->SetScanStatus(r.status);
        auto check = [](int expected, bool actual) {
            if (expected >= 0) {
                EXPECT_EQ(bool(expected), actual);
            }
        };
        check(r.stopEnabled, f.window.enabled[0]);
        check(r.prEnabled, f.window.enabled[1]);
        check(r.dfEnabled, f.window.enabled[2]);
        check(r.stopDown < 0 ? 1 : r.stopDown, f.window.down[0]);
        check(r.prDown, f.window.down[1]);
        EXPECT_EQ(r.cursor, f.window.cursor);
        if (r.pausingBar >= 0) {
            EXPECT_EQ(bool(r.pausingBar), f.window.pausingBar);
        }
        if (r.hook >= 0) {
            EXPECT_EQ(std::vector<int>{r.hook}, f.window.hooks);
        } else {
            EXPECT_TRUE(f.window.hooks.empty());
        }
        EXPECT_EQ(r.unexpected, f.Logged("Unexpected case | eScanSStatus="));
        EXPECT_TRUE(f.Logged("Scan Change Status | Scan Status: WaitingRun=>"));
    }
}

TEST(ScanStatus, PoolsRunOneAfterAnotherAndTheEndIsTimedAndLogged) {
    Fixture f;
    f.pools[0]->Fill(3);
    f.pools[1]->Fill(2); // identical-content mode: the media pools are never started
    gFakeNow = 1500;     // identification took 500 ms
    f.Start();
    ASSERT_EQ(1, f.pools[0]->starts);
    EXPECT_EQ(0, f.pools[1]->starts);
    EXPECT_EQ(std::this_thread::get_id(), f.pools[0]->startThread);
    EXPECT_EQ(5, f.scan->FilesToScan);
    EXPECT_EQ("Run", f.Status());
    EXPECT_TRUE(f.window.gridTimer);

    gFakeNow = 2250;
    f.window.groups = 1;
    // The last worker reports on its own thread.
    std::thread([&] { f.pools[0]->End(); }).join();
    Pump([&] { return f.scan->Status == gpsEnded; });
    EXPECT_EQ("Ended", f.Status());
    EXPECT_TRUE(f.Logged("GroupPool change status | ScanId=7 ScanSStatus=Run "
                         "GroupPoolSStatus=Ended Search4DuplicateFolders=Off"));
    EXPECT_TRUE(f.Logged("Ending Scan. | Scan 1 Files search duration: 500 + 750 = 1250 ms\r\n"
                         "Number of files to scan: 5\r\nNumber of groups: 1\r\n"
                         "Number of groups: 1\r\nVolume:"));
    EXPECT_EQ(1, f.window.automation);
    EXPECT_EQ(QStringLiteral("100%"), f.window.labels.last());
    EXPECT_TRUE(f.window.enabled[int(eScanButton::DuplicateFolders)]);
}

TEST(ScanStatus, TheDuplicateFoldersButtonNeedsASearch) {
    struct Case {
        QStringList criteria;
        bool early, compareFiles, enabled;
    };
    const Case cases[] = {
        {{"content=1"}, false, false, true},
        {{"content=1"}, true, false, false},          // started before identification ended
        {{"content=1"}, false, true, false},          // compare-files mode
        {{"mode=1", "image=1"}, false, false, false}, // no search outside identical content
    };
    for (const Case &c : cases) {
        Fixture f(c.criteria);
        f.scan->Params.CompareFilesMode = c.compareFiles;
        f.Start(c.early);
        Pump([&] { return f.scan->Status == gpsEnded; });
        EXPECT_EQ("Ended", f.Status());
        EXPECT_EQ(c.enabled, f.window.enabled[int(eScanButton::DuplicateFolders)])
            << c.criteria.join(' ').toStdString() << c.early << c.compareFiles;
    }
}

TEST(ScanStatus, NothingToRunEndsAtOnce) {
    // Identical content with an empty pool 0; media mode with only videos enabled and none found.
    for (const QStringList &criteria :
         {QStringList{"content=1"}, QStringList{"mode=1", "image=0", "audio=0", "video=1"}}) {
        SCOPED_TRACE(criteria.join(' ').toStdString());
        Fixture f(criteria);
        f.pools[1]->Fill(2);
        f.pools[3]->Fill(2);
        f.Start();
        Pump([&] { return f.scan->Status == gpsEnded; });
        EXPECT_EQ("Ended", f.Status());
        for (ScriptedPool *p : f.pools) EXPECT_EQ(0, p->starts);
    }
}

TEST(ScanStatus, StopOrPauseWhileAPoolStartIsQueuedIsHonoured) {
    {
        Fixture f;
        f.pools[0]->Fill(2);
        f.scan->TabBuilt();
        f.scan->Start(false); // the start message is queued, not yet run
        f.scan->OnStopClick();
        Pump([&] { return f.scan->Status == gpsAboarted; });
        EXPECT_EQ("Aboarted", f.Status());
        EXPECT_EQ(0, f.pools[0]->starts);
        EXPECT_TRUE(f.Logged("Aborting Scan. | Scan 1 Duration: "));
    }
    {
        Fixture f;
        f.pools[0]->Fill(2);
        f.scan->TabBuilt();
        f.scan->Start(false);
        f.scan->OnPauseResumeClick();
        Pump([&] { return f.scan->Status == gpsPause; });
        EXPECT_EQ("Pause", f.Status());
        EXPECT_EQ(0, f.pools[0]->starts);
        EXPECT_TRUE(f.window.enabled[int(eScanButton::PauseResume)]);
        // Resume starts the pool that was waiting.
        f.scan->OnPauseResumeClick();
        Pump([&] { return f.pools[0]->starts == 1; });
        EXPECT_EQ(1, f.pools[0]->starts);
        f.pools[0]->End();
        Pump([&] { return f.scan->Status == gpsEnded; });
        EXPECT_EQ("Ended", f.Status());
    }
}

TEST(ScanStatus, PauseAsThePoolEndsThenResumeStartsTheNextPool) {
    Fixture f({"mode=1", "image=1", "video=1", "audio=0"});
    f.pools[1]->Fill(2);
    f.pools[2]->Fill(2);
    f.Start();
    ASSERT_EQ(1, f.pools[1]->starts);
    gFakeNow = 5000;
    f.scan->OnPauseResumeClick(); // Pausing; the pool's last worker ends before pausing
    f.pools[1]->End();
    Pump([&] { return f.scan->Status == gpsPause; });
    EXPECT_EQ("Pause", f.Status());
    EXPECT_EQ(0, f.pools[2]->starts);
    gFakeNow = 5400;
    f.scan->OnPauseResumeClick();
    Pump([&] { return f.pools[2]->starts == 1; });
    EXPECT_EQ(1, f.pools[2]->starts);
    EXPECT_EQ(400u, f.scan->TimePaused);
    // A pause that the pool reports the ordinary way.
    f.scan->OnPauseResumeClick();
    f.pools[2]->AllPaused();
    Pump([&] { return f.scan->Status == gpsPause; });
    EXPECT_EQ("Pause", f.Status());
    f.scan->OnStopClick();
    f.pools[2]->End();
    Pump([&] { return f.scan->Status == gpsAboarted; });
    EXPECT_EQ("Aboarted", f.Status());
}

TEST(ScanStatus, AStopWithNoPoolRunningEndsTheScanOnce) {
    struct Case {
        const char *name;
        QStringList criteria;
        // Brings the scan to the moment of the Stop.
        std::function<void(Fixture &)> before;
        const char *end; // the status the scan ends in
    };
    const QStringList media{"mode=1", "image=1", "video=1", "audio=0"};
    const Case cases[] = {
        {"paused before its first pool started",
         {"content=1"},
         [](Fixture &f) {
             f.scan->TabBuilt();
             f.scan->Start(false); // the pool's start is still queued
             f.scan->OnPauseResumeClick();
             Pump([&] { return f.scan->Status == gpsPause; });
         },
         "Aboarted"},
        {"paused as a pool ended, the next one waiting", media,
         [](Fixture &f) {
             f.Start();
             f.scan->OnPauseResumeClick();
             f.pools[1]->End();
             Pump([&] { return f.scan->Status == gpsPause; });
         },
         "Aboarted"},
        {"pausing while a pool start is queued",
         {"content=1"},
         [](Fixture &f) {
             f.scan->TabBuilt();
             f.scan->Start(false);
             f.scan->OnPauseResumeClick();
         },
         "Aboarted"},
        {"running while a pool start is queued",
         {"content=1"},
         [](Fixture &f) {
             f.scan->TabBuilt();
             f.scan->Start(false);
         },
         "Aboarted"},
        // The pool's end and the Stop both report: the end that came first holds.
        {"running as the last worker ended",
         {"content=1"},
         [](Fixture &f) {
             f.Start();
             f.pools[0]->End();
         },
         "Ended"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(c.criteria);
        for (ScriptedPool *p : f.pools) p->Fill(2);
        int stopped = 0;
        f.handler.OnScanStopped = [&](TScan *, int32_t) { ++stopped; };
        c.before(f);
        const QString paused = f.Status();
        f.scan->OnStopClick();
        Pump([&] { return f.scan->IsEnded(false); });
        EXPECT_EQ(c.end, f.Status()) << "stopped while " << paused.toStdString();
        Pump(); // whatever else was queued
        EXPECT_EQ(c.end, f.Status());
        EXPECT_EQ(1, stopped);
        EXPECT_EQ(int(c.end == QLatin1String("Aboarted")),
                  f.log.filter(QStringLiteral("Aborting Scan.")).size());
        // No pool started after the Stop.
        for (ScriptedPool *p : f.pools) EXPECT_NE(int32_t(gpsRun), p->Status.load());
    }
}

TEST(ScanStatus, AClosingListStopsEveryScanAndEndsItWithoutItsEndOfScanWork) {
    struct Case {
        const char *name;
        std::function<void(Fixture &)> before; // the scan as the list starts to close
    };
    const Case cases[] = {
        {"running", [](Fixture &f) { f.Start(); }},
        {"pausing",
         [](Fixture &f) {
             f.Start();
             f.scan->OnPauseResumeClick();
         }},
        {"paused",
         [](Fixture &f) {
             f.Start();
             f.scan->OnPauseResumeClick();
             f.pools[0]->AllPaused();
             Pump([&] { return f.scan->Status == gpsPause; });
         }},
        {"paused before its first pool started",
         [](Fixture &f) {
             f.scan->TabBuilt();
             f.scan->Start(false);
             f.scan->OnPauseResumeClick();
             Pump([&] { return f.scan->Status == gpsPause; });
         }},
        // Its end is still queued: the close does not run the end-of-scan work for it.
        {"ended as the close began",
         [](Fixture &f) {
             f.Start();
             f.pools[0]->End();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.window.hints = true;
        f.pools[0]->Fill(2);
        c.before(f);
        // The pool's last worker ends once it is told to.
        ScriptedPool *pool = f.pools[0];
        QTimer workers;
        QObject::connect(&workers, &QTimer::timeout, [pool] {
            if (pool->Status == gpsAborting) pool->End();
        });
        workers.start(5);
        // A list that would wait for ever fails the test instead of stalling the run.
        TScan *scan = f.scan;
        TScanList &list = f.list;
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, [scan, &list] {
            ADD_FAILURE() << "the closing list still waits for its scan";
            if (list.Contains(scan)) scan->Status = gpsAboarted;
        });
        deadline.start(10000);
        // As the window does before its list goes.
        f.handler.ListClosing = true;
        f.list.DeleteAllScans(false, true);
        EXPECT_EQ(0, f.list.GetCount(true));
        EXPECT_EQ(0, f.window.automation);
        EXPECT_TRUE(f.Logged("Aborting Scan."));
        EXPECT_FALSE(f.Logged("Ending Scan."));
    }
}

// An identification phase that counts the times it is freed.
class CountedPhase : public IPendingIdentification {
public:
    explicit CountedPhase(int *frees) : frees_(frees) {}
    void Destroy() override { ++*frees_; }

private:
    int *frees_;
};

TEST(ScanStatus, APhaseThatFreedItselfIsNotFreedAgainWhenTheListGoes) {
    int frees = 0;
    auto list = std::make_unique<TScanList>(nullptr);
    auto scan = [] {
        return std::make_unique<TScan>(nullptr, nullptr, TScanParams(), TScanCriteria(),
                                       QStringList{"/a"}, false,
                                       std::vector<std::vector<TShareDesc>>{});
    };
    // Its own storage, so that a call through it after its end reaches the base class (a pure
    // call ends the program) instead of freed memory.
    alignas(CountedPhase) unsigned char storage[sizeof(CountedPhase)];
    auto *ended = new (storage) CountedPhase(&frees);
    CountedPhase running(&frees);
    list->AddScan(ended, scan());
    list->AddScan(&running, scan());
    // The first phase came to its end and freed itself; the program closes before the list has
    // handled that end.
    ended->~CountedPhase();
    list.reset();
    EXPECT_EQ(1, frees); // the running one
}

TEST(ScanStatus, ProgressStaysBelowAHundredUntilTheEnd) {
    Fixture f;
    f.pools[0]->Fill(4);
    f.Start();
    TGroopPoolDevice &share = *f.pools[0]->Shares[0];
    for (int done : {0, 1, 3, 4}) {
        share.Done = done;
        f.scan->UpdateThreadsDisplay(false);
        EXPECT_LE(f.window.progress.back(), 99.9f);
    }
    EXPECT_EQ(QStringLiteral("99.9%"), f.window.labels.last());
    EXPECT_EQ(QStringLiteral("25.0%"), f.window.labels[1]);
    f.pools[0]->End();
    Pump([&] { return f.scan->Status == gpsEnded; });
    EXPECT_EQ(100.0f, f.window.progress.back());
    EXPECT_EQ(QStringLiteral("100%"), f.window.labels.last());
}

TEST(ScanStatus, DeleteRequestsAndTheirAnswers) {
    {
        // Two delete requests queued for one ended scan: the second finds it gone.
        Fixture f;
        f.Start();
        Pump([&] { return f.scan->Status == gpsEnded; });
        f.scan->RequestDelete();
        f.scan->RequestDelete();
        Pump([&] { return f.list.GetCount(true) == 0; });
        Pump();
        EXPECT_EQ(0, f.list.GetCount(true));
    }
    {
        // A close request on a running scan answered Yes: stopped, deleted at Aboarted, no tips
        // and no automation.
        Fixture f;
        f.window.hints = true;
        f.window.answer = 6;
        f.pools[0]->Fill(2);
        f.Start();
        ASSERT_EQ(1, f.pools[0]->starts);
        f.scan->RequestDelete();
        EXPECT_EQ(1, f.window.questions.size());
        EXPECT_EQ(1, f.pools[0]->aborts);
        RecordingWindow &w = f.window;
        f.pools[0]->End();
        Pump([&] { return f.list.GetCount(true) == 0; });
        EXPECT_EQ(0, f.list.GetCount(true));
        EXPECT_EQ(0, w.automation);
    }
    {
        // A busy grid blocks the deletion with a warning; No keeps a running scan.
        Fixture f;
        f.pools[0]->Fill(2);
        f.Start();
        f.scan->RequestDelete(); // answered No
        EXPECT_EQ("Run", f.Status());
        f.window.busy = true;
        f.scan->RequestDelete();
        EXPECT_EQ(1, f.window.warnings.size());
        f.window.busy = false;
        f.scan->Stop(false);
        f.pools[0]->End();
        Pump([&] { return f.scan->Status == gpsAboarted; });
    }
}

TEST(ScanStatus, DispatcherMessages) {
    Fixture f;
    struct Case {
        uintptr_t threads;
        intptr_t paused;
        bool visibleBefore, visibleAfter;
        int32_t max, pos;
    };
    const Case cases[] = {{1, 1, false, false, -1, -1},
                          {4, 1, false, true, 4, 1},
                          {4, 3, true, true, 4, 3},
                          {4, 4, true, false, -1, -1}};
    for (const Case &c : cases) {
        f.window.pausingBar = c.visibleBefore;
        f.window.barMax = f.window.barPos = -1;
        // Posted from a pool's thread.
        std::thread([&] {
            f.scan->PostToDispatcher(scanmsg::kPoolThreads, c.threads, c.paused);
        }).join();
        Pump();
        EXPECT_EQ(c.visibleAfter, f.window.pausingBar) << c.threads << ' ' << c.paused;
        EXPECT_EQ(c.max, f.window.barMax);
        EXPECT_EQ(c.pos, f.window.barPos);
    }
    // A start posted from another thread runs on the UI thread; a second start of the same
    // pool is ignored.
    f.pools[0]->Fill(1);
    f.scan->Status = gpsRun;
    std::thread([&] { f.scan->OnGroupPoolChangeStatus(gpsWaitingRun); }).join();
    f.scan->PostToDispatcher(scanmsg::kStartPool, uintptr_t(f.pools[0]), 0);
    Pump([&] { return f.pools[0]->starts > 0; });
    Pump();
    EXPECT_EQ(1, f.pools[0]->starts);
    EXPECT_EQ(std::this_thread::get_id(), f.pools[0]->startThread);
}

TEST(ScanStatus, PoolSetFollowsTheCriteria) {
    RecordingWindow w;
    TScan identical(&w, nullptr, TScanParams(), pooltest::Criteria({"content=1"}), {}, false, {});
    ASSERT_EQ(4u, identical.Pools.size());
    EXPECT_NE(nullptr, dynamic_cast<TScanFileX *>(identical.Pools[0].get()));
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(nullptr, dynamic_cast<TScanFileX *>(identical.Pools[size_t(i)].get()));
        EXPECT_EQ(i, identical.Pools[size_t(i)]->PoolIndex);
    }
    TScanCriteria c = pooltest::Criteria({"mode=2"});
    c.bModeMediaInModeFileX = true;
    TScan fileX(&w, nullptr, TScanParams(), c, {}, false, {});
    for (auto &p : fileX.Pools) EXPECT_NE(nullptr, dynamic_cast<TScanFileX *>(p.get()));
    EXPECT_FALSE(fileX.HasDuplicateFolders);
}

TEST(ScanList, HeadersAreLaidOutInRows) {
    ListWindow lw;
    lw.width = 250;
    RecordingWindow w[4]; // outlive the list, which reads them when it closes
    TScanList list(&lw);
    const int32_t widths[] = {100, 100, 100, 300};
    for (int i = 0; i < 4; ++i) {
        w[i].width = widths[i];
        list.AddScan(nullptr, std::make_unique<TScan>(
                                  &w[i], nullptr, TScanParams(), pooltest::Criteria({"content=1"}),
                                  QStringList(), false, std::vector<std::vector<TShareDesc>>{}));
    }
    // 100 + 3 + 100 fits 250; the third starts row 2; the fourth is wider than the container
    // and starts row 3 on its own.
    EXPECT_EQ(0, w[0].left);
    EXPECT_EQ(1, w[0].top);
    EXPECT_EQ(103, w[1].left);
    EXPECT_EQ(1, w[1].top);
    EXPECT_EQ(0, w[2].left);
    EXPECT_EQ(23, w[2].top);
    EXPECT_EQ(0, w[3].left);
    EXPECT_EQ(45, w[3].top);
    EXPECT_EQ(24 + 2 * 22, lw.height);
}

TEST(ScanList, DeletingShowsANeighbourOrTheConfigurationPage) {
    struct Case {
        int deleted;  // index among three finished scans
        int expected; // index (before the deletion) of the scan shown after it
    };
    for (const Case c : {Case{0, 1}, Case{1, 0}, Case{2, 1}}) {
        ListWindow lw;
        RecordingWindow w[3];
        TScanList list(&lw);
        TScan *scans[3];
        for (int i = 0; i < 3; ++i) {
            scans[i] = list.AddScan(
                nullptr, std::make_unique<TScan>(&w[i], nullptr, TScanParams(),
                                                 pooltest::Criteria({"content=1"}), QStringList(),
                                                 false, std::vector<std::vector<TShareDesc>>{}));
            scans[i]->Status = gpsEnded;
        }
        list.ShowScan(scans[c.deleted]);
        EXPECT_TRUE(list.DeleteScan(scans[c.deleted], true));
        EXPECT_FALSE(list.DeleteScan(scans[c.deleted], true)); // gone: nothing happens
        EXPECT_TRUE(w[c.expected].visible) << c.deleted;
        EXPECT_EQ(1, lw.page);
    }
    // The only finished scan while another is still identifying: the configuration page.
    class Phase : public IPendingIdentification {
    public:
        void Destroy() override { ++destroyed; }
        int destroyed = 0;
    } phase;
    ListWindow lw;
    {
        RecordingWindow w[2];
        TScanList list(&lw);
        TScan *done = list.AddScan(
            nullptr, std::make_unique<TScan>(&w[0], nullptr, TScanParams(),
                                             pooltest::Criteria({"content=1"}), QStringList(),
                                             false, std::vector<std::vector<TShareDesc>>{}));
        list.AddScan(&phase, std::make_unique<TScan>(
                                 &w[1], nullptr, TScanParams(), pooltest::Criteria({"content=1"}),
                                 QStringList(), false, std::vector<std::vector<TShareDesc>>{}));
        EXPECT_EQ(1, list.GetCount(false));
        done->Status = gpsEnded;
        list.DeleteScan(done, true);
        EXPECT_EQ(0, lw.page);
        EXPECT_EQ(0, list.GetCount(false)); // the only scan left is still identifying
        EXPECT_EQ(1, list.GetCount(true));
    } // the list cancels the pending phase and deletes its scan
    EXPECT_EQ(1, phase.destroyed);
}

TEST(ScanList, DeleteAllWithoutWaitingKeepsRunningScans) {
    ListWindow lw;
    RecordingWindow w[2];
    TScanList list(&lw);
    TScan *scans[2];
    for (int i = 0; i < 2; ++i)
        scans[i] = list.AddScan(
            nullptr, std::make_unique<TScan>(&w[i], nullptr, TScanParams(),
                                             pooltest::Criteria({"content=1"}), QStringList(),
                                             false, std::vector<std::vector<TShareDesc>>{}));
    scans[0]->Status = gpsRun;
    scans[1]->Status = gpsEnded;
    list.ShowScan(scans[1]);
    list.DeleteAllScans(true, false);
    EXPECT_EQ(1, list.GetCount(true));
    EXPECT_EQ(scans[0], list.GetScan(0));
    EXPECT_TRUE(w[0].visible);
    EXPECT_EQ(1, list.CountBusyScans());
    scans[0]->Status = gpsAboarted;
    EXPECT_EQ(1, list.CountIdleScans());
}

// Closing the list waits for running scans: one that is pausing gets its Stop once the pause is
// reached (it would otherwise wait for ever), and a scan deleted by a message handled meanwhile
// takes no other scan with it.
TEST(ScanList, DeleteAllWaitsForAPausingScanAndKeepsTheListStraight) {
    Fixture f; // its scan, first in the list, is deleted by a request handled during the wait
    TScan *first = f.scan;
    RecordingWindow w2;
    auto owned =
        std::make_unique<TScan>(&w2, &f.handler, TScanParams(), pooltest::Criteria({"content=1"}),
                                QStringList{"/b"}, false, std::vector<std::vector<TShareDesc>>{});
    TScan *waited = owned.get();
    std::vector<ScriptedPool *> pools;
    for (int8_t slot = 0; slot < 4; ++slot) {
        auto pool = std::make_unique<ScriptedPool>(waited, slot);
        pools.push_back(pool.get());
        waited->SetPool(slot, std::move(pool));
    }
    pools[0]->Fill(2);
    f.list.AddScan(nullptr, std::move(owned));
    waited->TabBuilt();
    waited->Start(false);
    Pump();
    ScriptedPool *pool = pools[0];
    ASSERT_EQ(gpsRun, pool->Status.load());
    waited->OnPauseResumeClick();
    ASSERT_EQ(gpsPausing, pool->Status.load());
    int polls = 0, aborts = 0;
    // Runs inside the list's wait: the pool reaches its pause, the first scan asks to go, and the
    // pool ends once it was told to abort (or after a bound, so that a fault fails the test
    // instead of hanging it).
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++polls;
        if (pool->Status == gpsPausing) {
            pool->AllPaused();
            first->Status = gpsEnded;
            platform::PostMessage(&f.handler, scanmsg::kDeleteScan, uintptr_t(first), 0);
        } else if (pool->Status == gpsAborting || polls > 100) {
            aborts = pool->aborts; // the pool goes with its scan once it has ended
            timer.stop();
            pool->End();
        }
    });
    timer.start(10);
    f.list.DeleteAllScans(false, true);
    EXPECT_GE(aborts, 1); // the Stop reached the paused pool
    EXPECT_LE(polls, 100);
    EXPECT_EQ(0, f.list.GetCount(true));
}

// An ended scan whose grid runs a job is busy (the window may not close) but no longer running:
// the end of the last running scan must not wait for that job.
TEST(ScanList, AnEndedScanWithABusyGridIsNotRunning) {
    ListWindow lw;
    RecordingWindow w[2];
    TScanList list(&lw);
    TScan *scans[2];
    for (int i = 0; i < 2; ++i)
        scans[i] = list.AddScan(
            nullptr, std::make_unique<TScan>(&w[i], nullptr, TScanParams(),
                                             pooltest::Criteria({"content=1"}), QStringList(),
                                             false, std::vector<std::vector<TShareDesc>>{}));
    scans[0]->Status = gpsEnded;
    w[0].busy = true; // a file job in the first scan's grid
    scans[1]->Status = gpsRun;
    EXPECT_EQ(2, list.CountBusyScans());
    EXPECT_EQ(1, list.CountRunningScans());
    scans[1]->Status = gpsEnded;
    EXPECT_EQ(1, list.CountBusyScans());
    EXPECT_EQ(0, list.CountRunningScans());
    w[0].busy = false; // the list's end waits for the job
}
