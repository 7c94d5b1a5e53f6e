// A writer-preferring reader-writer lock: many threads may hold it shared, one thread exclusive.
// A thread that waits for the exclusive lock keeps new readers out, so a steady stream of readers
// can never starve a writer (glibc's default rwlock prefers readers). Used by the database tables
// (shared for look-ups, exclusive for writes), whose row-lock waiters poll under the shared lock.
// Not recursive, no owner check: a thread must not take it twice. Meets the standard
// SharedTimedMutex requirements, so std::shared_lock / std::unique_lock work with it.
#pragma once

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
        ++writersWaiting_;
        writerGate_.wait(guard, [this] { return !writer_ && readers_ == 0; });
        --writersWaiting_;
        writer_ = true;
    }
    bool try_lock() {
        std::lock_guard<std::mutex> guard(m_);
        if (writer_ || readers_ != 0) return false;
        writer_ = true;
        return true;
    }
    template <class Rep, class Period>
    bool try_lock_for(const std::chrono::duration<Rep, Period> &timeout) {
        return try_lock_until(std::chrono::steady_clock::now() + timeout);
    }
    template <class Clock, class Duration>
    bool try_lock_until(const std::chrono::time_point<Clock, Duration> &deadline) {
        std::unique_lock<std::mutex> guard(m_);
        ++writersWaiting_;
        const bool got =
            writerGate_.wait_until(guard, deadline, [this] { return !writer_ && readers_ == 0; });
        --writersWaiting_;
        if (got) {
            writer_ = true;
            return true;
        }
        // This writer gave up: readers it held back may enter now.
        if (writersWaiting_ == 0 && !writer_) readerGate_.notify_all();
        return false;
    }
    void unlock() {
        {
            std::lock_guard<std::mutex> guard(m_);
            writer_ = false;
        }
        // Waiting writers go first; readers are woken only when none waits.
        writerGate_.notify_one();
        readerGate_.notify_all();
    }

    // Shared side.
    void lock_shared() {
        std::unique_lock<std::mutex> guard(m_);
        readerGate_.wait(guard, [this] { return !writer_ && writersWaiting_ == 0; });
        ++readers_;
    }
    bool try_lock_shared() {
        std::lock_guard<std::mutex> guard(m_);
        if (writer_ || writersWaiting_ != 0) return false;
        ++readers_;
        return true;
    }
    template <class Rep, class Period>
    bool try_lock_shared_for(const std::chrono::duration<Rep, Period> &timeout) {
        return try_lock_shared_until(std::chrono::steady_clock::now() + timeout);
    }
    template <class Clock, class Duration>
    bool try_lock_shared_until(const std::chrono::time_point<Clock, Duration> &deadline) {
        std::unique_lock<std::mutex> guard(m_);
        if (!readerGate_.wait_until(guard, deadline,
                                    [this] { return !writer_ && writersWaiting_ == 0; }))
            return false;
        ++readers_;
        return true;
    }
    void unlock_shared() {
        bool last;
        {
            std::lock_guard<std::mutex> guard(m_);
            last = --readers_ == 0;
        }
        if (last) writerGate_.notify_one();
    }

    // State for diagnostics and tests; a snapshot that may be stale at once.
    uint32_t WritersWaiting() const {
        std::lock_guard<std::mutex> guard(m_);
        return writersWaiting_;
    }
    uint32_t Readers() const {
        std::lock_guard<std::mutex> guard(m_);
        return readers_;
    }

private:
    mutable std::mutex m_;
    std::condition_variable writerGate_;
    std::condition_variable readerGate_;
    uint32_t readers_ = 0;
    uint32_t writersWaiting_ = 0;
    bool writer_ = false;
};

} // namespace platform
