#include "core/TimerEx.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

using qbtest::PumpUntil;

// Pumps for a while; for checks that something does not happen.
void PumpFor(milliseconds span) {
    PumpUntil([] { return false; }, span);
}

// A receiver that notes each message with its arrival time and a program-wide sequence number.
struct Arrival {
    uint32_t msg;
    uintptr_t wParam;
    Clock::time_point at;
    int sequence;
};
int gSequence = 0;

class Recorder : public platform::MessageReceiver {
public:
    std::vector<Arrival> got;
    void Dispatch(uint32_t msg, uintptr_t wParam, intptr_t) override {
        got.push_back({msg, wParam, Clock::now(), ++gSequence});
    }
};

struct Tick {
    int32_t argument;
    int32_t count;
    bool onUi;
    Clock::time_point at;
};
std::vector<Tick> gTicks; // written on the UI thread only

void RecordTick(TTimerEx *, uintptr_t, int32_t argument, int32_t count) {
    gTicks.push_back({argument, count, QThread::currentThread() == qApp->thread(), Clock::now()});
}

} // namespace

TEST(TimerExThreaded, OneShotPostsOnceAfterItsIntervalAndEnds) {
    Recorder r;
    TTimerEx timer(0, 50, false);
    timer.SetPostMessage(&r, 0x423, 9, 0);
    const auto start = Clock::now();
    timer.Start(0);
    ASSERT_TRUE(PumpUntil([&] { return !r.got.empty(); }));
    EXPECT_GE(r.got[0].at - start, milliseconds(50));
    timer.WaitFor(); // the thread ends by itself after its tick
    EXPECT_TRUE(timer.Finished());
    EXPECT_EQ(timer.TickCount(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(r.got.size(), 1u);
    EXPECT_EQ(r.got[0].wParam, 9u);
}

TEST(TimerExThreaded, ModeOneFiresOncePerStartOnTheUiThread) {
    gTicks.clear();
    TTimerEx timer(1, 30, false);
    timer.SetTickCallback(RecordTick, 0);
    timer.Start(7);
    ASSERT_TRUE(PumpUntil([&] { return gTicks.size() == 1; }));
    EXPECT_EQ(timer.WaitTime(), -1) << "stopped after its tick";
    const auto second = Clock::now();
    timer.Start(8);
    ASSERT_TRUE(PumpUntil([&] { return gTicks.size() == 2; }));
    EXPECT_GE(gTicks[1].at - second, milliseconds(30));
    EXPECT_EQ(gTicks[0].argument, 7);
    EXPECT_EQ(gTicks[0].count, 0);
    EXPECT_EQ(gTicks[1].argument, 8);
    EXPECT_EQ(gTicks[1].count, 1);
    EXPECT_TRUE(gTicks[0].onUi && gTicks[1].onUi);
    timer.Terminate();
    timer.WaitFor();
}

TEST(TimerExThreaded, RepeatingTimerStopsRestartsAndKeepsItsRunningPeriod) {
    gTicks.clear();
    TTimerEx timer(2, 600, false);
    timer.SetTickCallback(RecordTick, 0);
    // Start on a running timer with its interval unchanged: the period is not restarted, only
    // the argument changes. A restart would put the first tick at 900 ms or later.
    const auto start = Clock::now();
    timer.Start(1);
    PumpFor(milliseconds(300));
    timer.Start(2);
    ASSERT_TRUE(PumpUntil([&] { return gTicks.size() == 1; }));
    EXPECT_LT(gTicks[0].at - start, milliseconds(880));
    EXPECT_EQ(gTicks[0].argument, 2);

    // Stop, then Stop again (nothing), then Start: a full new period from the second Start.
    timer.Stop();
    timer.Stop();
    EXPECT_EQ(timer.WaitTime(), -1);
    timer.SetInterval(40, false); // for the next Start only
    EXPECT_EQ(timer.WaitTime(), -1);
    const auto restart = Clock::now();
    timer.Start(3);
    // A tick of the first period posted just before the Stop may still arrive (with argument 2);
    // the new period's ticks are told by their argument.
    const auto newTicks = [] {
        std::vector<Tick> ticks;
        for (const Tick &t : gTicks)
            if (t.argument == 3) ticks.push_back(t);
        return ticks;
    };
    ASSERT_TRUE(PumpUntil([&] { return newTicks().size() >= 2; }));
    const std::vector<Tick> again = newTicks();
    EXPECT_LE(gTicks.size() - again.size(), 2u) << "the first tick and at most one on its way";
    EXPECT_GE(again[0].at - restart, milliseconds(40));
    // The count goes on over the stop: the new period's ticks follow the old period's, one of
    // which may have been on its way.
    const auto oldTicks = int32_t(gTicks.size() - again.size());
    EXPECT_EQ(again[0].count, oldTicks);
    EXPECT_EQ(again[1].count, oldTicks + 1);
    timer.Stop();
    const size_t stoppedAt = gTicks.size();
    PumpFor(milliseconds(150));
    EXPECT_LE(gTicks.size(), stoppedAt + 1) << "at most a tick already on its way";
    timer.Terminate();
    timer.WaitFor();
}

TEST(TimerExThreaded, TerminateEndsAStoppedTimerWithoutATick) {
    TTimerEx timer(2, 10, false);
    timer.Terminate();
    timer.WaitFor();
    EXPECT_EQ(timer.TickCount(), -1);
}

TEST(TimerExThreaded, ATickPostsToTheWindowFirstThenToTheControl) {
    Recorder window;
    Recorder control;
    TTimerEx timer(0, 10, false);
    timer.SetPostMessage(&window, 0x427, 1, 0);
    timer.SetPostMessageControl(&control, 0x427, 2, 0);
    timer.Start(0);
    ASSERT_TRUE(PumpUntil([&] { return !window.got.empty() && !control.got.empty(); }));
    EXPECT_LT(window.got[0].sequence, control.got[0].sequence);
    timer.WaitFor();
}

TEST(TimerExThreaded, ATimerWhoseOwnerIsGoneDoesNothingAndEnds) {
    gTicks.clear();
    auto *owner = new QObject;
    Recorder r;
    TTimerEx timer(2, 20, false);
    timer.SetOwner(owner);
    timer.SetTickCallback(RecordTick, 0);
    timer.SetPostMessage(&r, 0x423, 0, 0);
    timer.Start(0);
    ASSERT_TRUE(PumpUntil([&] { return gTicks.size() >= 1; }));
    delete owner;
    timer.WaitFor(); // ends by itself: nobody terminates it
    const size_t ticks = gTicks.size();
    PumpFor(milliseconds(60));
    EXPECT_EQ(gTicks.size(), ticks);
    // Posts of ticks made before the owner went may still be queued (a slow machine lets several
    // ticks pass before the first is seen), but none comes for a tick after it: one post a tick,
    // plus at most one whose tick was on its way when the owner went.
    EXPECT_LE(r.got.size(), ticks + 1) << "a post without a tick before the owner went";
}

TEST(TimerExThreaded, DelayedPostArrivesOnceOrIsDropped) {
    Recorder r;
    EXPECT_TRUE(PostMessageDelayed(&r, 0x428, 1, 0, 0));
    EXPECT_TRUE(PostMessageDelayed(&r, 0x428, 2, 0, 30));
    ASSERT_TRUE(PumpUntil([&] { return r.got.size() == 2; }));
    EXPECT_EQ(r.got[0].wParam, 1u);
    EXPECT_EQ(r.got[1].wParam, 2u);

    std::atomic<int> dropped{0};
    const auto drop = [&](uint32_t, uintptr_t, intptr_t lParam) {
        delete reinterpret_cast<int *>(lParam);
        ++dropped;
    };
    auto *gone = new Recorder;
    delete gone;
    EXPECT_FALSE(
        PostMessageDelayed(gone, 0x428, 0, reinterpret_cast<intptr_t>(new int(1)), 0, drop));
    EXPECT_EQ(dropped.load(), 1);
    auto *leaving = new Recorder;
    EXPECT_TRUE(
        PostMessageDelayed(leaving, 0x428, 0, reinterpret_cast<intptr_t>(new int(2)), 20, drop));
    delete leaving;
    ASSERT_TRUE(PumpUntil([&] { return dropped.load() == 2; }));
}

TEST(TimerExThreaded, DestroyingATimerOnTheUiThreadWhileItsCallbackWaitsDoesNotDeadlock) {
    gTicks.clear();
    auto *timer = new TTimerEx(2, 1, false);
    timer->SetTickCallback(RecordTick, 0);
    timer->Start(0);
    // No events are pumped: the first tick's callback waits for the UI thread, which now waits
    // for the timer's end in its destructor and runs the waiting callback meanwhile.
    while (platform::QueuedSynchronizeCalls() == 0) std::this_thread::yield();
    delete timer;
    EXPECT_GE(gTicks.size(), 1u);
    EXPECT_TRUE(gTicks[0].onUi);
}

TEST(TimerExThreaded, SetIntervalWithWakeRestartsTheRunningPeriodOfTheOldWait) {
    gTicks.clear();
    TTimerEx timer(2, 400, false);
    timer.SetTickCallback(RecordTick, 0);
    timer.Start(0);
    PumpFor(milliseconds(200));
    const auto woken = Clock::now();
    timer.SetInterval(20,
                      true); // a new period of the running 400 ms wait; 20 ms from the next Start
    ASSERT_TRUE(PumpUntil([&] { return !gTicks.empty(); }));
    EXPECT_GE(gTicks[0].at - woken, milliseconds(400));
    EXPECT_EQ(timer.WaitTime(), 400);
    EXPECT_EQ(timer.Interval(), 20);
    timer.Stop();
    timer.Start(1);
    EXPECT_EQ(timer.WaitTime(), 20);
    timer.Terminate();
    timer.WaitFor();
}
