/*
 * Watches descriptors on a thread of its own and reports each readable or abandoned one, and each
 * timeout, through a function run on the UI thread or a message posted to a window. Slot 0 of the
 * table holds the poll descriptor of control_, the event by which the owner asks for a reload or
 * an end; watched descriptors follow from slot 1 in the order they were added. Execute copies the
 * table under lock_, waits on the copy, applies the after-event choice, reports, and copies again.
 */
#include "core/WaitForObjects.h"

#include "core/Logs.h"
#include "platform/Poll.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>

TWaitForObjects::TWaitForObjects(int32_t timeout, int32_t afterEvent,
                                 TReportFunction reportFunction,
                                 platform::MessageReceiver *reportWindow, bool waitAll)
    : timeout_(timeout), afterEvent_(afterEvent), reportFunction_(std::move(reportFunction)),
      reportWindow_(reportWindow), waitAll_(waitAll) {
    // The thread frees the waiter once it ends, unless CreateOwned turns this off.
    SetFreeOnTerminate(true);
    // FindLocked searches from slot 1, so lookups, removal and the duplicate test never touch the
    // control slot.
    handles_[0] = control_.PollFd();
}

TWaitForObjects::~TWaitForObjects() = default;

TWaitForObjects::TOwned TWaitForObjects::CreateOwned(int32_t timeout, int32_t afterEvent,
                                                     TReportFunction reportFunction,
                                                     platform::MessageReceiver *reportWindow,
                                                     bool waitAll) {
    TOwned waiter(new TWaitForObjects(timeout, afterEvent, std::move(reportFunction),
                                      reportWindow, waitAll));
    waiter->SetFreeOnTerminate(false);
    return waiter;
}

void TWaitForObjects::TStopAndFree::operator()(TWaitForObjects *waiter) const {
    if (!waiter) return;
    // The reload flag is cleared and the control event set under the lock that Execute reads them
    // under, so the woken thread takes slot 0 as a stop. The deleter then waits for the thread to
    // end, since an owned waiter never frees itself.
    if (waiter->Started()) {
        {
            std::lock_guard<platform::CriticalSection> lock(waiter->lock_);
            waiter->reloadAsked_ = false;
            waiter->platform::Thread::Terminate();
            waiter->control_.Set();
        }
        waiter->WaitFor();
    }
    delete waiter;
}

int32_t TWaitForObjects::FindLocked(int handle) const {
    for (int32_t i = 1; i < handleCount_; ++i)
        if (handles_[i] == handle) return i;
    return -1;
}

int32_t TWaitForObjects::AddHandle(int handle, void *userData, bool force) {
    std::lock_guard<platform::CriticalSection> lock(lock_);
    if (handleCount_ == kMaxHandles) return hrFull;
    // While a full wait uses its copy of the table, changes are refused unless forced. A forced
    // change takes effect when Execute next copies the table, for instance after StartWaiting asks
    // for a reload.
    if (active_ == ActiveSet::Full && !force) return hrBusy;
    if (FindLocked(handle) >= 0) return hrPresent;
    handles_[handleCount_] = handle;
    userData_[handleCount_] = userData;
    ++handleCount_;
    return hrDone;
}

int32_t TWaitForObjects::RemoveHandle(int handle, bool force) {
    std::lock_guard<platform::CriticalSection> lock(lock_);
    if (active_ == ActiveSet::Full && !force) return hrBusy;
    const int32_t slot = FindLocked(handle);
    if (slot < 0) return hrNotFound;
    // Later slots move down by one, which keeps the order that decides which of several ready
    // handles is reported; the freed last slot is cleared.
    for (int32_t i = slot; i + 1 < handleCount_; ++i) {
        handles_[i] = handles_[i + 1];
        userData_[i] = userData_[i + 1];
    }
    --handleCount_;
    handles_[handleCount_] = 0;
    userData_[handleCount_] = nullptr;
    return hrDone;
}

void TWaitForObjects::StartWaiting() {
    {
        std::lock_guard<platform::CriticalSection> lock(lock_);
        // Already started, whether full or idle: the thread is asked to reset the control event
        // and copy the whole table again.
        if (active_ != ActiveSet::None) {
            reloadAsked_ = true;
            active_ = ActiveSet::Full;
            control_.Set();
            return;
        }
        active_ = ActiveSet::Full;
    }
    try {
        Start();
    } catch (...) {
        // No thread: the waiter stays as it was before, never started.
        std::lock_guard<platform::CriticalSection> lock(lock_);
        active_ = ActiveSet::None;
        throw;
    }
}

void TWaitForObjects::StopWaiting() {
    if (!Started()) {
        // Never started: no thread will ever free the object. An owned one is its owner's.
        platform::Thread::Terminate();
        if (FreeOnTerminate()) delete this;
        return;
    }
    // Execute takes the control event with no reload asked as the order to end its thread.
    std::lock_guard<platform::CriticalSection> lock(lock_);
    reloadAsked_ = false;
    control_.Set();
}

int32_t TWaitForObjects::HandleCount() const {
    std::lock_guard<platform::CriticalSection> lock(lock_);
    return handleCount_;
}

int TWaitForObjects::Handle(int32_t slot) const {
    std::lock_guard<platform::CriticalSection> lock(lock_);
    return slot >= 0 && slot < kMaxHandles ? handles_[slot] : -1;
}

void *TWaitForObjects::UserData(int32_t slot) const {
    std::lock_guard<platform::CriticalSection> lock(lock_);
    return slot >= 0 && slot < kMaxHandles ? userData_[slot] : nullptr;
}

TWaitForObjects::WaitOutcome TWaitForObjects::Wait(const std::vector<int> &fds, int32_t timeout,
                                                   bool waitAll) {
    using Clock = std::chrono::steady_clock;
    // One deadline serves every poll of the call. With timeout 1000 and a first poll that returns
    // after 300 ms with nothing to report, the next poll gets about 700 ms. A negative timeout
    // gives every poll -1.
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeout, 0));
    const auto left = [&]() -> int64_t {
        if (timeout < 0) return -1;
        return std::max<int64_t>(
            0,
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    };
    std::vector<uint8_t> flags;
    for (;;) {
        const int n = platform::PollDescriptors(fds, left(), flags);
        if (n < 0) return {WaitOutcome::Failed};
        if (n == 0) return {WaitOutcome::Timeout};
        // The control event first: an owner removes a descriptor, restarts the wait and then
        // closes it, so a closed descriptor beside a set control event is no failure.
        if (flags[0] & platform::kPollReadable) return {WaitOutcome::Ready, 0, false};
        for (uint8_t f : flags) {
            if (!(f & platform::kPollInvalid)) continue;
            // poll looks at the descriptors one after the other: the control event may have
            // been set (and the removed descriptor closed) after it was looked at, so its flag
            // is stale. Only a closed descriptor the owner did not announce is a failure.
            if (control_.IsSet()) return {WaitOutcome::Ready, 0, false};
            return {WaitOutcome::Failed}; // a closed descriptor in the set
        }
        if (!waitAll) {
            // The lowest ready slot, as a wait for any one handle reports it.
            for (size_t i = 0; i < flags.size(); ++i) {
                if (flags[i] & platform::kPollReadable)
                    return {WaitOutcome::Ready, int32_t(i), false};
                // Any other flag on a watched descriptor reports it as abandoned.
                if (flags[i]) return {WaitOutcome::Ready, int32_t(i), true};
            }
            // The flags neither ready nor abandon any slot, so the loop polls again for the time
            // left.
            continue;
        }
        // Every watched descriptor at once. The control event alone still wakes the thread, so
        // the waiter stays controllable; the report names the first watched slot.
        std::vector<int> notReady{fds[0]};
        // slotOf maps each entry of notReady back to its slot in fds, entry 0 being the control
        // event.
        std::vector<int32_t> slotOf{0};
        for (size_t i = 1; i < flags.size(); ++i) {
            if (flags[i] & platform::kPollReadable) continue;
            if (flags[i]) return {WaitOutcome::Ready, int32_t(i), true};
            notReady.push_back(fds[i]);
            slotOf.push_back(int32_t(i));
        }
        if (notReady.size() == 1) return {WaitOutcome::Ready, 1, false};
        // Sleep until one of the others (or the control event) changes, then look at all again.
        const int m = platform::PollDescriptors(notReady, left(), flags);
        if (m < 0) return {WaitOutcome::Failed};
        if (m == 0) return {WaitOutcome::Timeout};
        // Only an abandoned descriptor ends the wait here. A descriptor that became readable, or
        // the control event, restarts the loop, whose full poll checks every slot again with the
        // control event first.
        for (size_t i = 1; i < flags.size(); ++i)
            if (flags[i] && !(flags[i] & platform::kPollReadable))
                return {WaitOutcome::Ready, slotOf[i], true};
    }
}

void TWaitForObjects::ApplyAfterEvent() {
    // Applied before Report, so the new state already holds when the report is seen. After aeIdle
    // the table is no longer in full use and takes changes without force; after aeEnd the thread
    // ends once this report is done.
    if (afterEvent_ == aeEnd) {
        platform::Thread::Terminate();
    } else if (afterEvent_ == aeIdle) {
        std::lock_guard<platform::CriticalSection> lock(lock_);
        // The next copy holds slot 0 only, so the thread watches just the control event and the
        // timeout until StartWaiting or StopWaiting sets the event.
        active_ = ActiveSet::Idle;
    }
}

void TWaitForObjects::Report(int handle, void *userData, int32_t kind) {
    // Whether the slot the wait saw still holds the same descriptor and datum.
    const auto stillRegistered = [this, handle, userData, kind] {
        if (kind == rkTimeout) return true;
        const int32_t slot = FindLocked(handle);
        // The datum is compared too, so a descriptor removed and added again with other data
        // between the wait and the report is not reported.
        return slot >= 0 && userData_[slot] == userData;
    };
    if (reportFunction_) {
        // The check and the call run together on the UI thread under lock_, so no table change can
        // come between them.
        platform::Synchronize([&] {
            std::lock_guard<platform::CriticalSection> lock(lock_);
            if (stillRegistered()) reportFunction_(handle, userData, kind);
        });
    } else if (reportWindow_) {
        std::lock_guard<platform::CriticalSection> lock(lock_);
        if (stillRegistered())
            platform::PostMessage(reportWindow_, kReportMessage,
                                  kind == rkTimeout ? 0 : uintptr_t(handle), kind);
    }
}

void TWaitForObjects::Execute() {
    std::vector<int> fds;
    std::vector<void *> data;
    while (!Terminated()) {
        {
            std::lock_guard<platform::CriticalSection> lock(lock_);
            const int32_t count = active_ == ActiveSet::Idle ? 1 : handleCount_;
            fds.assign(handles_, handles_ + count);
            data.assign(userData_, userData_ + count);
        }
        // waitAll applies only with a watched descriptor. With the control event alone, Wait's
        // all-ready path would report slot 1, which the copy does not have.
        const WaitOutcome outcome = Wait(fds, timeout_, waitAll_ && fds.size() > 1);
        switch (outcome.what) {
        case WaitOutcome::Timeout:
            ApplyAfterEvent();
            Report(-1, nullptr, rkTimeout);
            break;
        case WaitOutcome::Ready:
            // Slot 0 is the control event. A reload resets it and loops to copy the table again;
            // without one, the event came from StopWaiting or the deleter, and the thread ends.
            if (outcome.slot == 0) {
                std::lock_guard<platform::CriticalSection> lock(lock_);
                if (reloadAsked_) {
                    control_.Reset();
                    reloadAsked_ = false;
                } else {
                    platform::Thread::Terminate();
                }
                break;
            }
            ApplyAfterEvent();
            Report(fds[size_t(outcome.slot)], data[size_t(outcome.slot)],
                   outcome.abandoned ? rkAbandoned : rkSignaled);
            break;
        case WaitOutcome::Failed:
            if (gLogs)
                gLogs->Log("WaitForObjects", __LINE__, "Execute", "WaitForMultipleObjects error",
                           llError);
            platform::Thread::Terminate();
            break;
        }
    }
}
