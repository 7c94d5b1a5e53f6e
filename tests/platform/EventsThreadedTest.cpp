/*
 * Exercises platform::Event across threads and through its pollable descriptor, then
 * platform::CriticalSection. An Event is built from a manual-reset flag and an initial state. A
 * manual event stays set until Reset and releases every waiter, while an auto-reset event releases
 * one waiter per Set and clears on the wait that consumes it. The descriptor from PollFd follows
 * the state, so it can be watched with poll.
 */
#include "platform/CriticalSection.h"
#include "platform/Events.h"

#include <gtest/gtest.h>

#include <atomic>
#include <poll.h>
#include <thread>
#include <vector>

using platform::Event;
using platform::WaitResult;

namespace {

// A zero timeout makes poll return at once, so this reads the current state without blocking.
bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

} // namespace

TEST(EventsThreaded, ManualResetReleasesEveryWaiterAndStaysSet) {
    Event ev(true, false);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            if (ev.Wait() == WaitResult::Signaled) ++released;
        });
    ev.Set();
    for (auto &t : waiters) t.join();
    EXPECT_EQ(released, 4);
    EXPECT_TRUE(ev.IsSet());
    EXPECT_EQ(ev.Wait(0), WaitResult::Signaled);
    ev.Reset();
    EXPECT_EQ(ev.Wait(0), WaitResult::Timeout);
}

TEST(EventsThreaded, AutoResetReleasesOneWaiterPerSet) {
    Event ev(false, false);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            ev.Wait();
            ++released;
        });
    // Each Set is matched by one more released waiter before the next, so no Set lands while the
    // event is still set and gets lost.
    for (int i = 1; i <= 3; ++i) {
        ev.Set();
        // The released waiter resets the event; wait until that happened before the next Set.
        while (released.load() < i) std::this_thread::yield();
        EXPECT_FALSE(ev.IsSet());
    }
    for (auto &t : waiters) t.join();
    EXPECT_EQ(released, 3);
}

TEST(EventsThreaded, TimeoutsAndInitialState) {
    struct Case {
        bool manual;
        bool initial;
        WaitResult first;
        WaitResult second;
    };
    const Case cases[] = {
        {true, false, WaitResult::Timeout, WaitResult::Timeout},
        {true, true, WaitResult::Signaled, WaitResult::Signaled},
        {false, false, WaitResult::Timeout, WaitResult::Timeout},
        {false, true, WaitResult::Signaled, WaitResult::Timeout}, // the first wait consumed it
    };
    for (const Case &c : cases) {
        Event ev(c.manual, c.initial);
        EXPECT_EQ(ev.Wait(0), c.first) << c.manual << c.initial;
        // The second wait uses a short non-zero timeout, so it blocks briefly instead of only
        // testing the state.
        EXPECT_EQ(ev.Wait(5), c.second) << c.manual << c.initial;
    }
}

TEST(EventsThreaded, PollDescriptorFollowsTheState) {
    for (bool manual : {true, false}) {
        Event ev(manual, true);
        const int fd = ev.PollFd();
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(Readable(fd)) << "created while set";
        ev.Reset();
        EXPECT_FALSE(Readable(fd));
        ev.Set();
        ev.Set(); // a second set must not need a second reset
        EXPECT_TRUE(Readable(fd));
        // For an auto-reset event this wait clears both the state and the descriptor's
        // readability.
        EXPECT_EQ(ev.Wait(0), WaitResult::Signaled);
        EXPECT_EQ(Readable(fd), manual) << "an auto-reset wait consumes the descriptor too";
        ev.Reset();
        EXPECT_FALSE(Readable(fd));
    }
}

TEST(EventsThreaded, PollWakesOnSetFromAnotherThread) {
    Event ev(false, false);
    // The setter may run before poll starts; the descriptor stays readable until consumed, so poll
    // returns 1 in either order within its 10000 ms limit.
    std::thread setter([&] { ev.Set(); });
    pollfd p{ev.PollFd(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 10000), 1);
    EXPECT_EQ(ev.Wait(0), WaitResult::Signaled);
    EXPECT_FALSE(Readable(p.fd));
    setter.join();
}

TEST(CriticalSectionThreaded, ReentrantAndExclusive) {
    platform::CriticalSection cs;
    // The holder may enter again; other threads wait until every Enter is matched by Leave.
    cs.Enter();
    cs.Enter();
    std::atomic<bool> otherGot{false};
    std::thread other([&] {
        // TryEnter from another thread fails while the main thread holds two entries.
        otherGot = cs.TryEnter();
        if (otherGot) cs.Leave();
    });
    other.join();
    EXPECT_FALSE(otherGot);
    cs.Leave();
    cs.Leave();

    int64_t counter = 0; // plain on purpose: guarded by cs only
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            for (int j = 0; j < 10000; ++j) {
                // std::lock_guard works because CriticalSection provides lock and unlock; the
                // nested guard relies on reentrancy, and the total of 40000 shows no increment was
                // lost.
                std::lock_guard<platform::CriticalSection> outer(cs);
                std::lock_guard<platform::CriticalSection> inner(cs);
                ++counter;
            }
        });
    for (auto &t : threads) t.join();
    EXPECT_EQ(counter, 40000);
}
