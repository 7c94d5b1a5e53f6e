// A writer-preferring reader-writer lock: many threads may hold it shared, one thread exclusive.
// A thread that waits for the exclusive lock keeps new readers out, so a steady stream of readers
// can never starve a writer (glibc's default rwlock prefers readers). Used by the database tables
// (shared for look-ups, exclusive for writes), whose row-lock waiters poll under the shared lock.
// Not recursive, no owner check: a thread must not take it twice. Meets the standard
// SharedTimedMutex requirements, so std::shared_lock / std::unique_lock work with it.
//
// Readers cost one atomic step on the state word while no writer holds or waits; the mutex and
// the condition variables are touched only when a writer is involved (a writer waits, holds or
// is the one the last reader out must wake), so look-ups from many threads run side by side.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

class RwLock {
public:
    RwLock() = default;
    RwLock(const RwLock &) = delete;
    RwLock &operator=(const RwLock &) = delete;

    // Exclusive side.
    void lock() {
        std::unique_lock<std::mutex> guard(m_);
        AnnounceWriter();
        writerGate_.wait(guard, [this] { return TryTakeExclusive(); });
    }
    bool try_lock() {
        std::lock_guard<std::mutex> guard(m_);
        uint32_t s = state_.load(std::memory_order_relaxed);
        if ((s & (kWriter | kReaderMask)) != 0) return false;
        return state_.compare_exchange_strong(s, s | kWriter, std::memory_order_acquire,
                                              std::memory_order_relaxed);
    }
    template <class Rep, class Period>
    bool try_lock_for(const std::chrono::duration<Rep, Period> &timeout) {
        return try_lock_until(std::chrono::steady_clock::now() + timeout);
    }
    template <class Clock, class Duration>
    bool try_lock_until(const std::chrono::time_point<Clock, Duration> &deadline) {
        std::unique_lock<std::mutex> guard(m_);
        AnnounceWriter();
        if (writerGate_.wait_until(guard, deadline, [this] { return TryTakeExclusive(); }))
            return true;
        // This writer gave up: readers it held back may enter now.
        if (--writersWaiting_ == 0) {
            state_.fetch_and(~kWriterWaiting, std::memory_order_relaxed);
            readerGate_.notify_all();
        }
        return false;
    }
    void unlock() {
        {
            std::lock_guard<std::mutex> guard(m_);
            state_.fetch_and(~kWriter, std::memory_order_release);
        }
        // Waiting writers go first; readers are woken only when none waits.
        writerGate_.notify_one();
        readerGate_.notify_all();
    }

    // Shared side.
    void lock_shared() {
        if (TryEnterShared()) return;
        std::unique_lock<std::mutex> guard(m_);
        readerGate_.wait(guard, [this] { return TryEnterShared(); });
    }
    bool try_lock_shared() { return TryEnterShared(); }
    template <class Rep, class Period>
    bool try_lock_shared_for(const std::chrono::duration<Rep, Period> &timeout) {
        return try_lock_shared_until(std::chrono::steady_clock::now() + timeout);
    }
    template <class Clock, class Duration>
    bool try_lock_shared_until(const std::chrono::time_point<Clock, Duration> &deadline) {
        if (TryEnterShared()) return true;
        std::unique_lock<std::mutex> guard(m_);
        return readerGate_.wait_until(guard, deadline, [this] { return TryEnterShared(); });
    }
    void unlock_shared() {
        const uint32_t before = state_.fetch_sub(1, std::memory_order_release);
        // The last reader out wakes a writer that waits for the readers to leave. Taking the
        // mutex orders the wake-up after the writer's check of the count (no lost wake-up).
        if ((before & kReaderMask) == 1 && (before & kWriterWaiting) != 0) {
            { std::lock_guard<std::mutex> guard(m_); }
            writerGate_.notify_one();
        }
    }

    // State for diagnostics and tests; a snapshot that may be stale at once.
    uint32_t WritersWaiting() const {
        std::lock_guard<std::mutex> guard(m_);
        return writersWaiting_;
    }
    uint32_t Readers() const { return state_.load(std::memory_order_relaxed) & kReaderMask; }

private:
    static constexpr uint32_t kWriter = 1u << 31;        // a writer holds the lock
    static constexpr uint32_t kWriterWaiting = 1u << 30; // at least one writer waits
    static constexpr uint32_t kReaderMask = kWriterWaiting - 1;

    // One step while no writer holds or waits; refused (no change) otherwise.
    bool TryEnterShared() {
        uint32_t s = state_.load(std::memory_order_relaxed);
        while ((s & (kWriter | kWriterWaiting)) == 0) {
            if (state_.compare_exchange_weak(s, s + 1, std::memory_order_acquire,
                                             std::memory_order_relaxed))
                return true;
        }
        return false;
    }
    // Under m_: counts the writer and closes the door to new readers.
    void AnnounceWriter() {
        if (writersWaiting_++ == 0) state_.fetch_or(kWriterWaiting, std::memory_order_relaxed);
    }
    // Under m_, for an announced writer: takes the lock once no reader and no writer is inside.
    bool TryTakeExclusive() {
        uint32_t s = state_.load(std::memory_order_relaxed);
        while ((s & (kWriter | kReaderMask)) == 0) {
            const uint32_t next = kWriter | (writersWaiting_ > 1 ? kWriterWaiting : 0u);
            if (state_.compare_exchange_weak(s, next, std::memory_order_acquire,
                                             std::memory_order_relaxed)) {
                --writersWaiting_;
                return true;
            }
        }
        return false;
    }

    mutable std::mutex m_;
    std::condition_variable writerGate_;
    std::condition_variable readerGate_;
    // Writer bits and the count of readers inside; readers change it without the mutex.
    std::atomic<uint32_t> state_{0};
    uint32_t writersWaiting_ = 0; // under m_
};

} // namespace platform
