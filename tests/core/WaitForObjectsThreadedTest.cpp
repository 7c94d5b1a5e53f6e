#include "core/WaitForObjects.h"

#include "platform/Events.h"
#include "platform/Poll.h"
#include "platform/Thread.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

using qbtest::PumpUntil;

struct Report {
    int handle;
    void *data;
    int32_t kind;
};

// Collects reports on the UI thread; the report clears the source, as the folder watching
// re-arms its read.
struct Reports {
    std::vector<Report> got;
    std::function<void(int)> clear;
    TWaitForObjects::TReportFunction Function() {
        return [this](int handle, void *data, int32_t kind) {
            got.push_back({handle, data, kind});
            if (clear && handle >= 0) clear(handle);
        };
    }
};

// Observes the end of a waiter (which frees itself).
void WatchEnd(TWaitForObjects *w, std::atomic<bool> &ended) {
    w->OnTerminate = [&ended](platform::Thread *) { ended = true; };
}

} // namespace

TEST(WaitForObjectsThreaded, SetOfSixtyThreeHandlesAndItsResultCodes) {
    Reports reports;
    auto *w =
        new TWaitForObjects(-1, TWaitForObjects::aeContinue, reports.Function(), nullptr, false);
    std::vector<std::unique_ptr<platform::Event>> events;
    for (int i = 0; i < 63; ++i) {
        events.push_back(std::make_unique<platform::Event>(true, false));
        ASSERT_EQ(w->AddHandle(events.back()->PollFd(), events.back().get(), false),
                  TWaitForObjects::hrDone)
            << i;
    }
    EXPECT_EQ(w->HandleCount(), 64);
    platform::Event extra(true, false);
    EXPECT_EQ(w->AddHandle(extra.PollFd(), nullptr, true), TWaitForObjects::hrFull);
    EXPECT_EQ(w->RemoveHandle(extra.PollFd(), false), TWaitForObjects::hrNotFound);

    // Remove the first of the watched: the others move down with their own data.
    ASSERT_EQ(w->RemoveHandle(events[0]->PollFd(), false), TWaitForObjects::hrDone);
    EXPECT_EQ(w->HandleCount(), 63);
    for (int32_t slot = 1; slot < 63; ++slot) {
        EXPECT_EQ(w->Handle(slot), events[size_t(slot)]->PollFd());
        EXPECT_EQ(w->UserData(slot), events[size_t(slot)].get());
    }
    EXPECT_EQ(w->Handle(63), 0);
    EXPECT_EQ(w->UserData(63), nullptr);
    EXPECT_EQ(w->AddHandle(events[1]->PollFd(), nullptr, false), TWaitForObjects::hrPresent);
    EXPECT_EQ(w->HandleCount(), 63);

    std::atomic<bool> ended{false};
    WatchEnd(w, ended);
    w->StartWaiting();
    // While it waits on the full set, changes need force.
    EXPECT_EQ(w->AddHandle(extra.PollFd(), nullptr, false), TWaitForObjects::hrBusy);
    EXPECT_EQ(w->RemoveHandle(events[1]->PollFd(), false), TWaitForObjects::hrBusy);
    EXPECT_EQ(w->AddHandle(extra.PollFd(), nullptr, true), TWaitForObjects::hrDone);
    w->StopWaiting();
    ASSERT_TRUE(PumpUntil([&] { return ended.load(); }));
    EXPECT_TRUE(reports.got.empty());

    // A waiter never started is freed by StopWaiting (the sanitizer build sees a leak otherwise).
    auto *never = new TWaitForObjects(-1, TWaitForObjects::aeIdle, nullptr, nullptr, false);
    never->AddHandle(extra.PollFd(), nullptr, false);
    never->StopWaiting();
}

TEST(WaitForObjectsThreaded, ReportsEventPipeAndFolderChangeByTheRightHandleWhileTheSetChanges) {
    qbtest::TempDir dir;
    platform::Event event(true, false);
    int pipeRead = -1, pipeWrite = -1;
    ASSERT_TRUE(platform::MakePipe(pipeRead, pipeWrite));
    const int watch = platform::OpenFolderChangeWatch(dir.path());
    ASSERT_GE(watch, 0);
    int tags[3] = {0, 1, 2}; // user data

    Reports reports;
    reports.clear = [&](int handle) {
        if (handle == event.PollFd())
            event.Reset();
        else
            platform::DrainDescriptor(handle);
    };
    auto *w =
        new TWaitForObjects(-1, TWaitForObjects::aeContinue, reports.Function(), nullptr, false);
    std::atomic<bool> ended{false};
    WatchEnd(w, ended);
    ASSERT_EQ(w->AddHandle(event.PollFd(), &tags[0], false), TWaitForObjects::hrDone);
    ASSERT_EQ(w->AddHandle(pipeRead, &tags[1], false), TWaitForObjects::hrDone);
    ASSERT_EQ(w->AddHandle(watch, &tags[2], false), TWaitForObjects::hrDone);
    w->StartWaiting();

    // Another thread keeps adding and removing never-signalled handles in front of and behind
    // the watched ones, so their slots keep moving.
    std::atomic<bool> stop{false};
    std::thread churn([&] {
        std::vector<std::unique_ptr<platform::Event>> idle;
        for (int i = 0; i < 8; ++i) idle.push_back(std::make_unique<platform::Event>(true, false));
        int round = 0;
        while (!stop.load()) {
            platform::Event &e = *idle[size_t(round++ % 8)];
            w->AddHandle(e.PollFd(), &e, true);
            w->StartWaiting();
            if (round % 3 == 0) { // take a watched one out and put it back at the end
                w->RemoveHandle(pipeRead, true);
                w->AddHandle(pipeRead, &tags[1], true);
            }
            w->RemoveHandle(e.PollFd(), true);
            w->StartWaiting();
            std::this_thread::yield();
        }
    });

    for (int round = 0; round < 3; ++round) {
        const size_t before = reports.got.size();
        event.Set();
        ASSERT_TRUE(PumpUntil([&] { return reports.got.size() > before && !event.IsSet(); }));
        const char byte = 'x';
        ASSERT_EQ(platform::WriteDescriptor(pipeWrite, &byte, 1), 1);
        ASSERT_TRUE(PumpUntil([&] { return reports.got.size() > before + 1; }));
        qbtest::WriteFile(dir.file(QString("new%1.txt").arg(round)), "data");
        ASSERT_TRUE(PumpUntil([&] { return reports.got.size() > before + 2; }));
    }
    stop = true;
    churn.join();
    w->StopWaiting();
    ASSERT_TRUE(PumpUntil([&] { return ended.load(); }));

    // Every report names a watched handle with its own datum; each source was seen each round.
    int seen[3] = {0, 0, 0};
    for (const Report &r : reports.got) {
        ASSERT_EQ(r.kind, TWaitForObjects::rkSignaled);
        const int index = int(static_cast<int *>(r.data) - tags);
        ASSERT_TRUE(index >= 0 && index < 3);
        const int expected[3] = {event.PollFd(), pipeRead, watch};
        EXPECT_EQ(r.handle, expected[index]);
        ++seen[index];
    }
    EXPECT_GE(seen[0], 3);
    EXPECT_GE(seen[1], 3);
    EXPECT_GE(seen[2], 3);
    platform::CloseDescriptor(pipeRead);
    platform::CloseDescriptor(pipeWrite);
    platform::CloseDescriptor(watch);
}

TEST(WaitForObjectsThreaded, IdleAfterAReportUntilStartWaiting) {
    platform::Event a(true, false), b(true, false);
    int tagA = 0, tagB = 0;
    Reports reports; // reports do not reset the events: only the idle state keeps them quiet
    auto *w = new TWaitForObjects(-1, TWaitForObjects::aeIdle, reports.Function(), nullptr, false);
    std::atomic<bool> ended{false};
    WatchEnd(w, ended);
    w->AddHandle(a.PollFd(), &tagA, false);
    w->AddHandle(b.PollFd(), &tagB, false);
    w->StartWaiting();
    a.Set();
    ASSERT_TRUE(PumpUntil([&] { return reports.got.size() == 1; }));
    EXPECT_EQ(reports.got[0].data, &tagA);
    b.Set();
    PumpUntil([] { return false; }, milliseconds(100));
    EXPECT_EQ(reports.got.size(), 1u) << "idle: nothing reported until StartWaiting";
    a.Reset();
    w->StartWaiting();
    ASSERT_TRUE(PumpUntil([&] { return reports.got.size() == 2; }));
    EXPECT_EQ(reports.got[1].data, &tagB);
    // StopWaiting on an idle waiter ends it at once.
    w->StopWaiting();
    ASSERT_TRUE(PumpUntil([&] { return ended.load(); }));
}

namespace {

struct MessageLog : platform::MessageReceiver {
    std::vector<std::tuple<uint32_t, uintptr_t, intptr_t>> got;
    void Dispatch(uint32_t msg, uintptr_t wParam, intptr_t lParam) override {
        got.emplace_back(msg, wParam, lParam);
    }
};

} // namespace

TEST(WaitForObjectsThreaded, TimeoutAndAbandonedReportsByMessage) {
    // A time-out posts 0x411 with (0, 1); with afterEvent 0 the waiter then ends.
    MessageLog window;
    auto *w = new TWaitForObjects(20, TWaitForObjects::aeEnd, nullptr, &window, false);
    std::atomic<bool> ended{false};
    WatchEnd(w, ended);
    w->StartWaiting();
    ASSERT_TRUE(PumpUntil([&] { return ended.load() && window.got.size() == 1; }));
    EXPECT_EQ(window.got[0], std::make_tuple(0x411u, uintptr_t(0), intptr_t(1)));

    // A pipe whose writer is gone is an abandoned handle: reported with its handle and kind 2.
    int r1 = -1, w1 = -1, r2 = -1, w2 = -1;
    ASSERT_TRUE(platform::MakePipe(r1, w1));
    ASSERT_TRUE(platform::MakePipe(r2, w2));
    auto *w2aiter = new TWaitForObjects(-1, TWaitForObjects::aeEnd, nullptr, &window, false);
    std::atomic<bool> ended2{false};
    WatchEnd(w2aiter, ended2);
    w2aiter->AddHandle(r1, nullptr, false);
    w2aiter->AddHandle(r2, nullptr, false);
    platform::CloseDescriptor(w2); // slot 2
    w2aiter->StartWaiting();
    ASSERT_TRUE(PumpUntil([&] { return ended2.load() && window.got.size() == 2; }));
    EXPECT_EQ(window.got[1], std::make_tuple(0x411u, uintptr_t(r2), intptr_t(2)));
    platform::CloseDescriptor(r1);
    platform::CloseDescriptor(w1);
    platform::CloseDescriptor(r2);
}

TEST(WaitForObjectsThreaded, AClosedDescriptorInTheSetEndsTheWaiter) {
    int r = -1, wr = -1;
    ASSERT_TRUE(platform::MakePipe(r, wr));
    Reports reports;
    auto *w =
        new TWaitForObjects(-1, TWaitForObjects::aeContinue, reports.Function(), nullptr, false);
    std::atomic<bool> ended{false};
    WatchEnd(w, ended);
    w->AddHandle(r, nullptr, false);
    platform::CloseDescriptor(r);
    platform::CloseDescriptor(wr);
    w->StartWaiting();
    ASSERT_TRUE(PumpUntil([&] { return ended.load(); }));
    EXPECT_TRUE(reports.got.empty());
}

TEST(WaitForObjectsThreaded, WaitAllReportsOnlyWhenEveryHandleIsReady) {
    platform::Event a(true, false), b(true, false);
    int tagA = 0, tagB = 0;
    Reports reports;
    auto *w = new TWaitForObjects(-1, TWaitForObjects::aeEnd, reports.Function(), nullptr, true);
    std::atomic<bool> ended{false};
    WatchEnd(w, ended);
    w->AddHandle(a.PollFd(), &tagA, false);
    w->AddHandle(b.PollFd(), &tagB, false);
    w->StartWaiting();
    a.Set();
    PumpUntil([] { return false; }, milliseconds(100));
    EXPECT_TRUE(reports.got.empty()) << "one of two is not all";
    b.Set();
    ASSERT_TRUE(PumpUntil([&] { return ended.load(); }));
    ASSERT_EQ(reports.got.size(), 1u);
    EXPECT_EQ(reports.got[0].handle, a.PollFd());
    EXPECT_EQ(reports.got[0].data, &tagA);
}

// An owner that keeps its pointer (the folder watchers) must be able to use the waiter after its
// thread ended on its own, and releasing it must not hang on a report the UI thread never ran.
TEST(WaitForObjectsThreaded, AnOwnedWaiterOutlivesItsThreadAndStopsWithReportsPending) {
    int r = -1, wr = -1;
    ASSERT_TRUE(platform::MakePipe(r, wr));
    Reports reports;
    auto failed =
        TWaitForObjects::CreateOwned(-1, TWaitForObjects::aeContinue, reports.Function(), nullptr,
                                     false);
    ASSERT_EQ(failed->AddHandle(r, nullptr, false), TWaitForObjects::hrDone);
    platform::CloseDescriptor(r); // closed behind the waiter's back: its wait fails
    platform::CloseDescriptor(wr);
    failed->StartWaiting();
    ASSERT_TRUE(PumpUntil([&] { return failed->Finished(); }));
    // Still the owner's object: no use after free here under the sanitizers.
    EXPECT_EQ(failed->HandleCount(), 2);
    EXPECT_EQ(failed->RemoveHandle(r, true), TWaitForObjects::hrDone);
    failed->StartWaiting();
    failed.reset();

    // A waiter blocked in a report the UI thread has not run yet: the release runs it and ends.
    platform::Event event(true, false);
    int tag = 0;
    reports.clear = [&](int) { event.Reset(); };
    auto busy = TWaitForObjects::CreateOwned(-1, TWaitForObjects::aeContinue, reports.Function(),
                                             nullptr, false);
    ASSERT_EQ(busy->AddHandle(event.PollFd(), &tag, false), TWaitForObjects::hrDone);
    busy->StartWaiting();
    event.Set();
    const auto until = Clock::now() + std::chrono::seconds(20);
    while (platform::QueuedSynchronizeCalls() == 0 && Clock::now() < until)
        std::this_thread::yield();
    ASSERT_GE(platform::QueuedSynchronizeCalls(), 1);
    busy.reset();
    ASSERT_EQ(reports.got.size(), 1u);
    EXPECT_EQ(reports.got[0].data, &tag);
}

// The folder watcher's waiter whose thread the system would not make (as under a tight memory
// limit, while the main window is being made): its start fails in the caller, and the owner
// that lets it go, unwinding from that failure, frees it at once instead of waiting for the end
// of a thread that never ran.
TEST(WaitForObjectsThreaded, AnOwnedWaiterWhoseThreadCouldNotStartIsFreedWithoutWaiting) {
    const int result = qbtest::RunInChild([] {
        platform::Event event(true, false);
        TWaitForObjects::TOwned waiter = TWaitForObjects::CreateOwned(
            -1, TWaitForObjects::aeIdle, [](int, void *, int32_t) {}, nullptr, false);
        if (waiter->AddHandle(event.PollFd(), &event, true) != TWaitForObjects::hrDone) return 4;
        if (!qbtest::RefuseNewThreads()) return 3;
        bool refused = false;
        try {
            waiter->StartWaiting();
        } catch (const std::system_error &) {
            refused = true;
        }
        qbtest::AllowNewThreads();
        if (!refused) return 3;
        if (waiter->Started()) return 5;
        waiter.reset(); // stops and frees: returns at once
        return 0;
    });
    if (result == 3) GTEST_SKIP() << "this system makes threads whatever their stack size";
    EXPECT_EQ(result, 0) << "-1: the owner waited for the thread that never ran";
}
