#include "platform/RwLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

using platform::RwLock;
using namespace std::chrono_literals;

namespace {
// Spins (yielding) until the condition holds; the test's own time limit catches a hang.
template <class F>
void WaitUntil(F cond) {
    while (!cond()) std::this_thread::yield();
}
} // namespace

TEST(RwLockThreaded, WaitingWriterKeepsNewReadersOut) {
    RwLock lock;
    lock.lock_shared(); // reader 1 inside
    std::atomic<bool> writerIn{false};
    std::thread writer([&] {
        lock.lock();
        writerIn = true;
        lock.unlock();
    });
    WaitUntil([&] { return lock.WritersWaiting() == 1; });
    // A second reader must not overtake the waiting writer, however long reader 1 stays.
    EXPECT_FALSE(lock.try_lock_shared());
    EXPECT_FALSE(lock.try_lock_shared_for(5ms));
    std::atomic<bool> lateReaderIn{false};
    std::thread lateReader([&] {
        lock.lock_shared();
        lateReaderIn = true;
        EXPECT_TRUE(writerIn.load()); // the writer went first
        lock.unlock_shared();
    });
    EXPECT_FALSE(writerIn.load());
    lock.unlock_shared();
    writer.join();
    lateReader.join();
    EXPECT_TRUE(writerIn && lateReaderIn);
}

TEST(RwLockThreaded, WriterIsNotStarvedByContinuousReaders) {
    // Readers overlap each other without pause, so the shared count would never drop to 0 on
    // its own; the writer still gets the lock every time it asks.
    RwLock lock;
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> reads{0};
    int64_t value = 0; // written under the exclusive lock only
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i)
        readers.emplace_back([&] {
            while (!stop) {
                std::shared_lock<RwLock> guard(lock);
                const int64_t seen = value;
                for (int k = 0; k < 50; ++k)
                    ASSERT_EQ(value, seen); // no writer inside while we read
                ++reads;
            }
        });
    WaitUntil([&] { return reads.load() > 1000; });
    for (int round = 0; round < 200; ++round) {
        std::unique_lock<RwLock> guard(lock);
        EXPECT_EQ(lock.Readers(), 0u);
        ++value;
    }
    stop = true;
    for (auto &t : readers) t.join();
    EXPECT_EQ(value, 200);
}

TEST(RwLockThreaded, TimedVariantsGiveUpAndReadmitReaders) {
    RwLock lock;
    lock.lock_shared();
    std::thread other([&] {
        // A writer that gives up must not leave readers locked out.
        EXPECT_FALSE(lock.try_lock());
        EXPECT_FALSE(lock.try_lock_for(10ms));
        EXPECT_EQ(lock.WritersWaiting(), 0u);
        EXPECT_TRUE(lock.try_lock_shared());
        lock.unlock_shared();
    });
    other.join();
    lock.unlock_shared();
    ASSERT_TRUE(lock.try_lock_for(10ms));
    std::thread reader([&] {
        EXPECT_FALSE(lock.try_lock_shared());
        EXPECT_FALSE(lock.try_lock_shared_for(5ms));
    });
    reader.join();
    lock.unlock();
    EXPECT_TRUE(lock.try_lock_shared());
    lock.unlock_shared();
}
