#include "platform/Events.h"
#include "platform/Thread.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

using platform::Event;
using platform::Thread;

namespace {

using qbtest::PumpUntil;

// Waits on its event until terminated; Terminate wakes it.
class IdleThread : public Thread {
public:
    Event wake{false, false};
    Event idle{true, false};
    std::atomic<int> loops{0};
    Event *destroyed = nullptr;
    ~IdleThread() override {
        if (destroyed) destroyed->Set();
    }
    void Terminate() override {
        Thread::Terminate();
        wake.Set();
    }

protected:
    void Execute() override {
        while (!Terminated()) {
            idle.Set();
            wake.Wait();
            ++loops;
        }
        SetReturnValue(42);
    }
};

class FnThread : public Thread {
public:
    explicit FnThread(std::function<void(FnThread *)> body) : body_(std::move(body)) {}
    using Thread::Synchronize;

protected:
    void Execute() override { body_(this); }

private:
    std::function<void(FnThread *)> body_;
};

} // namespace

TEST(ThreadThreaded, TerminateWakesTheThreadAndWaitForGivesItsReturnValue) {
    IdleThread t;
    EXPECT_EQ(t.WaitFor(), 0) << "a thread never started is not waited for";
    t.Start();
    t.Start(); // a second start does nothing
    ASSERT_EQ(t.idle.Wait(20000), platform::WaitResult::Signaled);
    t.Terminate();
    EXPECT_EQ(t.WaitFor(), 42);
    EXPECT_TRUE(t.Finished());
    EXPECT_EQ(t.loops.load(), 1);
}

TEST(ThreadThreaded, FreeOnTerminateDeletesItsOwnObject) {
    Event destroyed(true, false);
    auto *t = new IdleThread;
    t->destroyed = &destroyed;
    t->SetFreeOnTerminate(true);
    t->Start();
    // Once idle is set the thread is past its last look at Terminated before waiting, so it can
    // only end after Terminate's wake, not free itself while Terminate still uses it.
    ASSERT_EQ(t->idle.Wait(20000), platform::WaitResult::Signaled);
    t->Terminate(); // last use of t by its owner
    EXPECT_EQ(destroyed.Wait(20000), platform::WaitResult::Signaled);
}

TEST(ThreadThreaded, ExceptionOfExecuteIsKeptAndOnTerminateRunsOnTheUiThread) {
    std::atomic<bool> onUi{false};
    std::atomic<int> calls{0};
    FnThread t([](FnThread *) { throw std::runtime_error("boom"); });
    t.OnTerminate = [&](Thread *) {
        onUi = platform::IsUiThread();
        ++calls;
    };
    t.Start();
    t.WaitFor(); // on the UI thread: runs the end handler meanwhile instead of deadlocking
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(onUi);
    ASSERT_TRUE(t.FatalException());
    EXPECT_THROW(std::rethrow_exception(t.FatalException()), std::runtime_error);
}

TEST(ThreadThreaded, SynchronizeRunsOnTheUiThreadAndRaisesItsErrorInTheWorker) {
    // Served by the event loop and served by WaitFor on the UI thread.
    for (bool throughEventLoop : {true, false}) {
        std::atomic<bool> ranOnUi{false};
        std::atomic<bool> caught{false};
        std::atomic<bool> done{false};
        FnThread t([&](FnThread *self) {
            self->Synchronize([&] { ranOnUi = QThread::currentThread() == qApp->thread(); });
            try {
                self->Synchronize([] { throw std::logic_error("on the UI thread"); });
            } catch (const std::logic_error &) {
                caught = true;
            }
            done = true;
        });
        t.Start();
        if (throughEventLoop) {
            ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
        }
        t.WaitFor();
        EXPECT_TRUE(ranOnUi) << throughEventLoop;
        EXPECT_TRUE(caught) << throughEventLoop;
    }
}

TEST(ThreadThreaded, SynchronizeOnTheUiThreadRunsAtOnce) {
    int value = 0;
    EXPECT_TRUE(platform::Synchronize([&] { value = 1; }));
    EXPECT_EQ(value, 1);
}

TEST(ThreadThreaded, CallsOfManyWorkersRunOneAtATime) {
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    int total = 0; // touched on the UI thread only
    std::vector<std::unique_ptr<FnThread>> workers;
    for (int i = 0; i < 6; ++i)
        workers.push_back(std::make_unique<FnThread>([&](FnThread *self) {
            for (int j = 0; j < 50; ++j)
                self->Synchronize([&] {
                    if (inside.fetch_add(1) != 0) overlapped = true;
                    QCoreApplication::processEvents(); // a call that pumps must not start the next
                    ++total;
                    inside.fetch_sub(1);
                });
        }));
    for (auto &w : workers) w->Start();
    for (auto &w : workers) w->WaitFor();
    EXPECT_EQ(total, 300);
    EXPECT_FALSE(overlapped);
}

TEST(ThreadThreaded, ShutdownWakesAWorkerWaitingForTheUiThread) {
    std::atomic<int> result{-1};
    bool ran = false;
    FnThread t([&](FnThread *self) { result = self->Synchronize([&] { ran = true; }) ? 1 : 0; });
    t.Start();
    // The UI thread pumps nothing: the call stays queued until the close drops it.
    while (platform::QueuedSynchronizeCalls() == 0) std::this_thread::yield();
    platform::ShutdownSynchronize();
    t.WaitFor();
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(ran);
    EXPECT_TRUE(platform::ProgramClosing());

    FnThread late([&](FnThread *self) { result = self->Synchronize([&] { ran = true; }) ? 1 : 0; });
    late.Start();
    late.WaitFor();
    EXPECT_EQ(result, 0) << "refused at once while closing";

    platform::ResumeSynchronize();
    FnThread again(
        [&](FnThread *self) { result = self->Synchronize([&] { ran = true; }) ? 1 : 0; });
    again.Start();
    again.WaitFor();
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(ran);
}

// The system refuses the thread (as under a tight memory limit): the start fails in its caller,
// the object stays never started, and a wait for it returns at once instead of waiting for an
// end that can never come. With room again, the same object starts and ends as any other.
TEST(ThreadThreaded, AThreadTheSystemCouldNotMakeIsNotWaitedFor) {
    const int result = qbtest::RunInChild([] {
        if (!qbtest::RefuseNewThreads()) return 3;
        IdleThread t;
        bool refused = false;
        try {
            t.Start();
        } catch (const std::system_error &) {
            refused = true;
        }
        qbtest::AllowNewThreads();
        if (!refused) return 3;
        if (t.Started()) return 4;
        if (t.WaitFor() != 0) return 5; // a wait that returns at all
        t.Start();
        if (t.idle.Wait(20000) != platform::WaitResult::Signaled) return 6;
        t.Terminate();
        return t.WaitFor() == 42 ? 0 : 7;
    });
    if (result == 3) GTEST_SKIP() << "this system makes threads whatever their stack size";
    EXPECT_EQ(result, 0) << "-1: the wait for the thread that never ran did not end";
}
