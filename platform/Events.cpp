/*
 * Implements Windows-style events on a mutex and condition variable, with an optional eventfd kept
 * in step with the set state. Set, Reset, an auto-reset Wait and the first PollFd call each update
 * the eventfd while holding the mutex.
 */
#include "platform/Events.h"

#include <cerrno>
#include <chrono>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform {

Event::Event(bool manualReset, bool initialState) : manual_(manualReset), signaled_(initialState) {}

Event::~Event() {
    if (fd_ >= 0) ::close(fd_);
}

void Event::SignalFdLocked() {
    if (fd_ < 0) return;
    const uint64_t one = 1;
    // Set writes only when the event was unset, so the eventfd counter stays at 0 or 1, and one
    // read clears it.
    while (::write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void Event::DrainFdLocked() {
    if (fd_ < 0) return;
    uint64_t value = 0;
    // The read is non-blocking, so an already-empty counter fails at once instead of hanging.
    while (::read(fd_, &value, sizeof value) < 0 && errno == EINTR) {
    }
}

void Event::Set() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (signaled_) return;
    signaled_ = true;
    SignalFdLocked();
    // An auto-reset event is consumed by one waiter, so waking more would only send the others
    // back to sleep.
    if (manual_)
        cv_.notify_all();
    else
        cv_.notify_one();
}

void Event::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!signaled_) return;
    signaled_ = false;
    DrainFdLocked();
}

bool Event::IsSet() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return signaled_;
}

WaitResult Event::Wait(int64_t timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto ready = [this] { return signaled_; };
    if (timeoutMs < 0) {
        cv_.wait(lock, ready);
    } else if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) {
        return WaitResult::Timeout;
    }
    if (!manual_) {
        signaled_ = false;
        DrainFdLocked();
    }
    return WaitResult::Signaled;
}

int Event::PollFd() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ < 0) {
        fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        // A descriptor created while the event is already set must start readable, to match the
        // event.
        if (fd_ >= 0 && signaled_) SignalFdLocked();
    }
    return fd_;
}

} // namespace platform
