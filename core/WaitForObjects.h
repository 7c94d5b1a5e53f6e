// A thread that waits on up to 63 descriptors (events' eventfds, folder-change watches, pipes)
// plus its own control event in slot 0, and reports each one that becomes ready, each
// descriptor error ("abandoned") and each time-out: by a function called on the UI thread, or
// by message 0x411 to a window. The location tree's folder watching uses one.
//
// The set may change from any thread; the thread takes the current set at each wait and
// reports from that snapshot, and a report is given only while its descriptor is still
// registered with the same user datum, so a report never names another slot's descriptor or a
// datum its owner removed (and may have freed).
#pragma once

#include "platform/CriticalSection.h"
#include "platform/Events.h"
#include "platform/Messages.h"
#include "platform/Thread.h"

#include <cstdint>
#include <functional>
#include <memory>

class TWaitForObjects final : public platform::Thread {
public:
    static constexpr int32_t kMaxHandles = 64;
    static constexpr uint32_t kReportMessage = 0x411;
    // Report kinds (the message's lParam).
    enum : int32_t { rkSignaled = 0, rkTimeout = 1, rkAbandoned = 2 };
    // What the thread does after a report.
    enum : int32_t { aeEnd = 0, aeContinue = 1, aeIdle = 2 };
    // AddHandle / RemoveHandle results.
    enum : int32_t { hrDone = 0, hrFull = 1, hrNotFound = 1, hrBusy = 2, hrPresent = 3 };

    // Called on the UI thread with the descriptor and its datum (-1 and null for a time-out).
    using TReportFunction = std::function<void(int handle, void *userData, int32_t kind)>;

    // Created suspended; the first StartWaiting starts it. The object frees itself when its
    // thread ends; a waiter never started is freed by StopWaiting.
    TWaitForObjects(int32_t timeout, int32_t afterEvent, TReportFunction reportFunction,
                    platform::MessageReceiver *reportWindow, bool waitAll);

    // For an owner that keeps its pointer for the waiter's whole life: such a waiter never frees
    // itself (its thread may still end, on aeEnd or a failed wait, and the object stays valid);
    // releasing the pointer stops the thread, waits for it and frees the object. Release it on
    // the UI thread (or where no report is pending): the wait runs the reports queued meanwhile.
    struct TStopAndFree {
        void operator()(TWaitForObjects *waiter) const;
    };
    using TOwned = std::unique_ptr<TWaitForObjects, TStopAndFree>;
    static TOwned CreateOwned(int32_t timeout, int32_t afterEvent, TReportFunction reportFunction,
                              platform::MessageReceiver *reportWindow, bool waitAll);

    // force: allowed while the thread waits on the full set (takes effect at the next
    // StartWaiting). The waiter never owns the descriptors.
    int32_t AddHandle(int handle, void *userData, bool force);
    int32_t RemoveHandle(int handle, bool force);
    // First call: starts the thread on the full set; later: makes it reload the current set
    // (also from idle).
    void StartWaiting();
    // Ends the waiter; the owner drops its pointer afterwards (an owned waiter: see TOwned).
    void StopWaiting();

    int32_t HandleCount() const;
    // The descriptor and datum of a slot (slot 0: the control event's descriptor).
    int Handle(int32_t slot) const;
    void *UserData(int32_t slot) const;

protected:
    void Execute() override;

private:
    enum class ActiveSet { None, Full, Idle };
    struct WaitOutcome {
        enum { Ready, Timeout, Failed } what;
        int32_t slot = -1;
        bool abandoned = false;
    };

    ~TWaitForObjects() override; // frees itself
    WaitOutcome Wait(const std::vector<int> &fds, int32_t timeout, bool waitAll);
    int32_t FindLocked(int handle) const;
    void ApplyAfterEvent();
    void Report(int handle, void *userData, int32_t kind);

    const int32_t timeout_;
    const int32_t afterEvent_;
    const TReportFunction reportFunction_;
    platform::MessageReceiver *const reportWindow_;
    const bool waitAll_;

    platform::Event control_{true, false};
    // Re-entrant: a report function runs under it and may change the set or restart the wait.
    mutable platform::CriticalSection lock_;
    int handles_[kMaxHandles] = {};
    void *userData_[kMaxHandles] = {};
    int32_t handleCount_ = 1;
    ActiveSet active_ = ActiveSet::None;
    bool reloadAsked_ = false;
};
