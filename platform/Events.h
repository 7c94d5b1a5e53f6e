// Events in the Windows manner: manual-reset (stays set until reset, releases every waiter) and
// auto-reset (released by one wait, which resets it). Built on a mutex and a condition variable;
// an event can also hand out a file descriptor (eventfd) that is readable while the event is set,
// so a poll(2) loop can wait on events beside other descriptors.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

// Time-out value meaning "wait without a time-out".
constexpr int64_t kInfinite = -1;

enum class WaitResult {
    Signaled,
    Timeout,
    Abandoned, // an owner went away without releasing (descriptor errors in handle waits)
    Failed,
};

class Event {
public:
    explicit Event(bool manualReset = true, bool initialState = false);
    ~Event();
    Event(const Event &) = delete;
    Event &operator=(const Event &) = delete;

    void Set();
    void Reset();
    bool IsSet() const;
    bool ManualReset() const { return manual_; }

    // Waits until the event is set or timeoutMs passed (kInfinite: no time-out; 0: just test).
    // An auto-reset event is reset by the wait that it releases.
    WaitResult Wait(int64_t timeoutMs = kInfinite);

    // A non-blocking eventfd that is readable exactly while the event is set; created on first
    // use and owned by the event (-1 when the system refuses one). A poll loop that sees it
    // readable claims the event with Wait(0): for an auto-reset event another waiter may have
    // taken it first.
    int PollFd();

private:
    void SignalFdLocked();
    void DrainFdLocked();

    const bool manual_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool signaled_;
    int fd_ = -1;
};

} // namespace platform
