#include "core/ThreadPause.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using platform::Event;
using platform::WaitResult;

namespace {

constexpr int64_t kLongWait = 20000; // a bound for a hung test, never reached when it passes

// Items are heap ints. ProcessItem records the value and frees the item through FreeItem; the
// item "gate" value makes it hold until the test opens the gate.
class RecordingStack : public TStackTh {
public:
    static constexpr int kGate = -1;
    explicit RecordingStack(int32_t capacity) : TStackTh(capacity) {}
    ~RecordingStack() override {
        Terminate();
        WaitFor();
    }

    Event inGate{true, false};
    Event gateOpen{true, false};
    std::mutex m;
    std::vector<int> processed;
    std::atomic<int> freed{0};
    std::atomic<int> entered{0};
    std::atomic<int> exited{0};

    static void *Item(int value) { return new int(value); }

protected:
    void FreeItem(void *item) override {
        delete static_cast<int *>(item);
        ++freed;
    }
    void ProcessItem(void *item) override {
        const int value = *static_cast<int *>(item);
        if (value == kGate) {
            inGate.Set();
            gateOpen.Wait(kLongWait);
        }
        {
            std::lock_guard<std::mutex> lock(m);
            processed.push_back(value);
        }
        FreeItem(item);
    }
    void OnEnterRun() override { ++entered; }
    void OnExitRun() override { ++exited; }
};

// Waits until the stack sleeps on its empty queue.
void WaitIdle(const TStackTh &stack) {
    while (stack.PauseState() != TThreadPause::psPaused || stack.Count() != 0)
        std::this_thread::yield();
}

} // namespace

TEST(ThreadPauseThreaded, ItemsPushedAtTheFrontWhileBusyAreServedLastInFirstOut) {
    auto *stack = platform::StartNew<RecordingStack>(10);
    ASSERT_EQ(stack->Push(RecordingStack::Item(RecordingStack::kGate), false, false),
              TStackTh::prAdded);
    ASSERT_EQ(stack->inGate.Wait(kLongWait), WaitResult::Signaled);
    for (int v : {1, 2, 3}) // A, B, C
        ASSERT_EQ(stack->Push(RecordingStack::Item(v), true, false), TStackTh::prAdded);
    ASSERT_EQ(stack->Push(RecordingStack::Item(4), false, false), TStackTh::prAdded); // at the back
    stack->gateOpen.Set();
    while (stack->freed.load() < 5) std::this_thread::yield();
    {
        std::lock_guard<std::mutex> lock(stack->m);
        EXPECT_EQ(stack->processed, (std::vector<int>{RecordingStack::kGate, 3, 2, 1, 4}));
    }
    delete stack;
}

TEST(ThreadPauseThreaded, PushResultsFullDuplicateAndStopping) {
    RecordingStack notStarted(3);
    int caller = 0;
    EXPECT_EQ(notStarted.Push(&caller, false, false), TStackTh::prStopping)
        << "no thread serves it yet";

    auto *stack = platform::StartNew<RecordingStack>(3);
    ASSERT_EQ(stack->Push(RecordingStack::Item(RecordingStack::kGate), false, false),
              TStackTh::prAdded);
    ASSERT_EQ(stack->inGate.Wait(kLongWait), WaitResult::Signaled);
    void *a = RecordingStack::Item(1);
    ASSERT_EQ(stack->Push(a, false, true), TStackTh::prAdded);
    ASSERT_EQ(stack->Push(RecordingStack::Item(2), false, true), TStackTh::prAdded);
    EXPECT_EQ(stack->Push(a, true, true), TStackTh::prDuplicate);
    ASSERT_EQ(stack->Push(RecordingStack::Item(3), false, false), TStackTh::prAdded);
    void *extra = RecordingStack::Item(4);
    EXPECT_EQ(stack->Push(extra, false, false), TStackTh::prFull);
    EXPECT_EQ(stack->Push(a, false, true), TStackTh::prDuplicate)
        << "duplicate is tested before full";
    EXPECT_EQ(stack->Count(), 3);
    // Once the thread took one item there is room again.
    stack->gateOpen.Set();
    while (stack->Count() == 3) std::this_thread::yield();
    EXPECT_EQ(stack->Push(extra, false, false), TStackTh::prAdded);
    stack->Terminate();
    stack->WaitFor();
    void *late = RecordingStack::Item(5);
    EXPECT_EQ(stack->Push(late, false, false), TStackTh::prStopping);
    delete static_cast<int *>(late); // a refused item stays with its caller
    delete stack;
}

TEST(ThreadPauseThreaded, TerminateWakesAnIdleStackAndExitRunsOnce) {
    auto *stack = platform::StartNew<RecordingStack>(4);
    WaitIdle(*stack);
    stack->Terminate();
    stack->WaitFor();
    EXPECT_TRUE(stack->Finished());
    EXPECT_EQ(stack->entered.load(), 1);
    EXPECT_EQ(stack->exited.load(), 1);
    EXPECT_TRUE(stack->processed.empty());
    delete stack;
}

TEST(ThreadPauseThreaded, LeftoverItemsAreFreedOnceEach) {
    auto *stack = platform::StartNew<RecordingStack>(10);
    ASSERT_EQ(stack->Push(RecordingStack::Item(RecordingStack::kGate), false, false),
              TStackTh::prAdded);
    ASSERT_EQ(stack->inGate.Wait(kLongWait), WaitResult::Signaled);
    for (int v = 1; v <= 3; ++v)
        ASSERT_EQ(stack->Push(RecordingStack::Item(v), false, false), TStackTh::prAdded);
    stack->Terminate();
    stack->gateOpen.Set();
    stack->WaitFor();
    {
        std::lock_guard<std::mutex> lock(stack->m);
        EXPECT_EQ(stack->processed, std::vector<int>{RecordingStack::kGate})
            << "nothing is served after Terminate";
    }
    EXPECT_EQ(stack->freed.load(), 4); // the processed item and the three left in the queue
    EXPECT_EQ(stack->exited.load(), 1);
    delete stack;
}

namespace {

// Runs to one checkpoint when told, then ends.
class CheckpointThread : public TThreadPause {
public:
    Event reach{true, false};
    Event paused{true, false};
    std::atomic<bool> held{false};
    std::atomic<int32_t> stateAfter{-1};

protected:
    void Execute() override {
        reach.Wait(kLongWait);
        held = PauseCheckpoint([this] { paused.Set(); });
        stateAfter = PauseState();
    }
};

} // namespace

TEST(ThreadPauseThreaded, PauseThenResumeBeforeTheCheckpointDoesNotHold) {
    CheckpointThread t;
    t.Start();
    t.Pause();
    EXPECT_EQ(t.PauseState(), TThreadPause::psPauseAsked);
    t.Resume();
    t.reach.Set();
    t.WaitFor(); // would hang if the thread held
    EXPECT_TRUE(t.held.load()) << "it passes through the checkpoint";
    EXPECT_EQ(t.stateAfter.load(), TThreadPause::psRunning);
}

TEST(ThreadPauseThreaded, APausedThreadHoldsUntilResumeOrTerminate) {
    for (bool byTerminate : {false, true}) {
        CheckpointThread t;
        t.Start();
        t.Pause();
        t.reach.Set();
        ASSERT_EQ(t.paused.Wait(kLongWait), WaitResult::Signaled);
        EXPECT_EQ(t.PauseState(), TThreadPause::psPaused);
        EXPECT_FALSE(t.Finished());
        if (byTerminate)
            t.Terminate();
        else
            t.Resume();
        t.WaitFor();
        EXPECT_EQ(t.stateAfter.load(), TThreadPause::psRunning) << byTerminate;
        EXPECT_EQ(t.Terminated(), byTerminate);
    }
}

// A pause asked right after a resume resets the event before the waking thread may have seen it
// set: the thread must still leave its wait, and the new pause stays asked for its next
// checkpoint.
TEST(ThreadPauseThreaded, APauseRightAfterAResumeDoesNotStrandTheThread) {
    for (int round = 0; round < 20; ++round) {
        CheckpointThread t;
        t.Start();
        t.Pause();
        t.reach.Set();
        ASSERT_EQ(t.paused.Wait(kLongWait), WaitResult::Signaled);
        t.Resume();
        t.Pause();
        t.WaitFor(); // held for ever before the resume count
        EXPECT_TRUE(t.held.load());
        // Whether the thread left before or after the second pause, that pause is not lost.
        EXPECT_EQ(t.PauseState(), TThreadPause::psPauseAsked) << round;
    }
}
