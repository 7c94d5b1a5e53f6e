// The main window's message table without a window: log records posted from a worker thread
// reach the log through it, all of them and in their order; the string pool is emptied only
// when no scan is left; the network refresh starts a discovery only when no scan exists, the
// period has passed and no run is going on; numbers the table does not list go on unhandled.
#include "mainwindow/MainMessages.h"

#include "core/LogReader.h"
#include "core/Logs.h"
#include "core/StringsBank.h"
#include "scan/ScanList.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

#include <limits>
#include <thread>

namespace {

class MessagesNoStrip : public IScanListWindow {
public:
    int32_t ContainerWidth() const override { return 400; }
    int32_t ContainerMinHeight() const override { return 30; }
    void SetContainerHeight(int32_t) override {}
    void ShowResultPage(bool) override {}
};

class MessagesPhase : public IPendingIdentification {
public:
    void Destroy() override {}
};

} // namespace

TEST(MainMessagesThreaded, TenThousandPostedLogRecordsArriveInOrder) {
    qbtest::TempDir dir;
    gLogs = new TLogs(2, false, dir.path());
    TMainMessages window;
    gLogs->SetWindowHandle(&window);
    constexpr int kRecords = 10000;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < kRecords; ++i)
            gLogs->PostLog("Worker", __LINE__, "Post", QStringLiteral("record %1").arg(i), llInfo,
                           QString(), -1, false, 0);
        done = true;
    });
    // The UI thread writes them as they come, as the main window's queue does.
    ASSERT_TRUE(qbtest::PumpUntil([&] { return done.load(); }));
    worker.join();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    gLogs->SetWindowHandle(nullptr);
    TLogs *log = gLogs;
    gLogs = nullptr;
    delete log;
    QByteArray bytes;
    QString error;
    ASSERT_TRUE(ReadLogBytes(dir.file("Logs.zip"), bytes, error)) << error.toStdString();
    int next = 0;
    for (const TLogRecordText &r : ParseLog(bytes).Records) {
        const qsizetype at = r.Text.indexOf("Desc: record ");
        if (at < 0) continue;
        ASSERT_EQ(r.Text.mid(at + 13).section('\n', 0, 0).trimmed().toInt(), next);
        ++next;
    }
    EXPECT_EQ(next, kRecords);
}

TEST(MainMessagesThreaded, RecordsPostedToAWindowThatIsGoneAreStillWritten) {
    qbtest::TempDir dir;
    gLogs = new TLogs(2, false, dir.path());
    auto window = std::make_unique<TMainMessages>();
    gLogs->SetWindowHandle(window.get());
    std::thread worker([] {
        for (int i = 0; i < 100; ++i)
            gLogs->PostLog("Worker", __LINE__, "Post", QStringLiteral("late %1").arg(i), llInfo,
                           QString(), -1, false, 0);
    });
    worker.join();
    // The window goes with its queue unread: every record is freed, none lost or leaked.
    window.reset();
    QCoreApplication::processEvents();
    TLogs *log = gLogs;
    gLogs = nullptr;
    delete log;
    QByteArray bytes;
    QString error;
    ASSERT_TRUE(ReadLogBytes(dir.file("Logs.zip"), bytes, error));
    int written = 0;
    for (const TLogRecordText &r : ParseLog(bytes).Records) written += r.Text.contains("Desc: late ");
    EXPECT_EQ(written, 100);
}

TEST(MainMessages, ScanDiscardedEmptiesTheStringPoolOnlyWithoutScans) {
    TStringsBank bank(true);
    TStringsBank *saved = gStringsBank;
    gStringsBank = &bank;
    MessagesNoStrip strip;
    TScanList list(&strip);
    TMainMessages window(&list);
    int gone = 0;
    window.OnIdentificationGone = [&] { ++gone; };
    MessagesPhase phase;
    TScanParams params;
    list.AddScan(&phase, std::make_unique<TScan>(nullptr, nullptr, params, TScanCriteria(),
                                                 QStringList{"/a"}, false,
                                                 std::vector<std::vector<TShareDesc>>{}));
    bank.Add("kept");
    // One scan still identifying its files: the pool stays.
    window.Dispatch(WM_ScanDiscarded, 0, 0);
    EXPECT_EQ(bank.Count(), 1);
    list.CancelPending(&phase);
    list.DeleteAllScans(false, true);
    ASSERT_EQ(list.GetCount(true), 0);
    window.Dispatch(WM_ScanDiscarded, 0, 0);
    EXPECT_EQ(bank.Count(), 0);
    EXPECT_EQ(gone, 2);
    gStringsBank = saved;
}

TEST(MainMessages, NetworkRefreshRule) {
    const uint32_t never = std::numeric_limits<uint32_t>::max();
    const struct {
        int scans;
        uint32_t sinceLastRun;
        int periodSeconds;
        bool running;
        bool starts;
    } cases[] = {
        {0, never, 300, false, true},   // no run ever made: the first tick starts one
        {0, 301000, 300, false, true},  // the period has passed
        {0, 300000, 300, false, false}, // exactly the period: not yet
        {0, never, 300, true, false},   // a run is going on
        {1, never, 300, false, false},  // a scan exists
    };
    for (const auto &c : cases) {
        MessagesNoStrip strip;
        TScanList list(&strip);
        MessagesPhase phase;
        if (c.scans)
            list.AddScan(&phase, std::make_unique<TScan>(nullptr, nullptr, TScanParams(),
                                                         TScanCriteria(), QStringList{"/a"}, false,
                                                         std::vector<std::vector<TShareDesc>>{}));
        TMainMessages window(&list);
        int started = 0;
        window.DiscoveryRunDuration = [&] { return c.sinceLastRun; };
        window.DiscoveryPeriodSeconds = [&] { return c.periodSeconds; };
        window.DiscoveryRunning = [&] { return c.running; };
        window.StartDiscovery = [&] { ++started; };
        window.Dispatch(WM_NetServersRefresh, 0, 0);
        EXPECT_EQ(started, c.starts ? 1 : 0) << c.scans << " " << c.sinceLastRun;
        if (c.scans) {
            list.CancelPending(&phase);
            list.DeleteAllScans(false, true);
        }
    }
}

TEST(MainMessages, NumbersOutsideTheTableGoOnAndPostedTicksArrive) {
    TMainMessages window;
    std::vector<uint32_t> other;
    int ticks = 0, found = 0;
    window.OnOther = [&](uint32_t msg, uintptr_t, intptr_t) { other.push_back(msg); };
    window.OnProgressTick = [&] { ++ticks; };
    window.OnNetServersFound = [&] { ++found; };
    for (uint32_t msg : {0x422u, 0x427u, 0x431u, 0x500u}) window.Dispatch(msg, 0, 0);
    EXPECT_EQ(other, (std::vector<uint32_t>{0x422, 0x427, 0x431, 0x500}));
    // Posted from another thread, handled on this one.
    std::thread poster([&] {
        platform::PostMessage(&window, WM_ScanProgressTick, 0, 0);
        platform::PostMessage(&window, WM_NetServersFound, 0, 0);
    });
    poster.join();
    ASSERT_TRUE(qbtest::PumpUntil([&] { return ticks == 1 && found == 1; }));
}
