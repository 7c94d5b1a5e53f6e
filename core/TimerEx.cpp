/*
 * Runs a timer on its own thread. Execute waits on the shared wake event for WaitTime
 * milliseconds, or without end while WaitTime is -1, and calls Tick at each timeout. Start, Stop,
 * SetInterval and Terminate change fields under lock_, and they set the wake event when the wait
 * must change. Execute then resets the event and waits again with the current WaitTime. Tick
 * copies what it needs under the lock, then calls and posts outside it.
 */
#include "core/TimerEx.h"

#include <QObject>

#include <utility>

// WaitTime starts at -1, so the new thread waits without a timeout until Start or Terminate sets
// the wake event.
TTimerEx::TTimerEx(int32_t mode, int32_t interval, bool freeOnTerminate)
    : mode_(mode), interval_(interval) {
    SetFreeOnTerminate(freeOnTerminate);
    platform::Thread::Start(); // final class: fully constructed here
}

TTimerEx::~TTimerEx() {
    if (ThreadId() != std::this_thread::get_id()) {
        Terminate();
        WaitFor();
    }
    // A one-shot timer that ends before its tick still frees its record.
    if (drop_) {
        // The window's message is the one that would carry the record in Tick, so its values go to
        // the drop function when a window is set.
        const Target &t = window_.receiver ? window_ : control_;
        drop_(t.msg, t.wParam, t.lParam);
    }
}

void TTimerEx::SetPostMessage(platform::MessageReceiver *window, uint32_t msg, uintptr_t wParam,
                              intptr_t lParam) {
    std::lock_guard<std::mutex> lock(lock_);
    window_ = {window, msg, wParam, lParam};
}

void TTimerEx::SetPostMessageControl(platform::MessageReceiver *control, uint32_t msg,
                                     uintptr_t wParam, intptr_t lParam) {
    std::lock_guard<std::mutex> lock(lock_);
    control_ = {control, msg, wParam, lParam};
}

void TTimerEx::SetTickCallback(TTimerTickCallback callback, uintptr_t data) {
    std::lock_guard<std::mutex> lock(lock_);
    callback_ = callback;
    callbackData_ = data;
}

void TTimerEx::SetPostDrop(platform::MessageDropFn drop) {
    std::lock_guard<std::mutex> lock(lock_);
    drop_ = std::move(drop);
}

void TTimerEx::SetOwner(QObject *owner) {
    auto alive = std::make_shared<std::atomic<bool>>(owner != nullptr);
    if (owner) {
        std::shared_ptr<platform::Event> wake = wake_;
        // The watch holds the wake event, not the timer. It sets the event so that Execute sees
        // the owner gone at once rather than after its wait.
        QObject::connect(owner, &QObject::destroyed, [alive, wake] {
            alive->store(false);
            wake->Set();
        });
    }
    std::lock_guard<std::mutex> lock(lock_);
    ownerAlive_ = alive;
}

bool TTimerEx::OwnerGone() const {
    std::lock_guard<std::mutex> lock(lock_);
    return ownerAlive_ && !ownerAlive_->load();
}

void TTimerEx::Start(int32_t argument) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(lock_);
        startArgument_ = argument;
        // Example: on a stopped timer (WaitTime -1), interval 500 sets WaitTime to 500 and wakes
        // the thread into a fresh 500 ms wait. Start at 500 on a running timer leaves its period
        // running.
        if (interval_ != waitTime_) {
            waitTime_ = interval_;
            wake = true;
        }
    }
    if (wake) wake_->Set();
}

void TTimerEx::Stop() {
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (waitTime_ != -1) {
            waitTime_ = -1;
            wake = true;
        }
    }
    if (wake) wake_->Set();
}

void TTimerEx::SetInterval(int32_t interval, bool wake) {
    bool running = false;
    {
        std::lock_guard<std::mutex> lock(lock_);
        // WaitTime keeps its value, so the new interval takes effect when the next Start sees the
        // two differ.
        interval_ = interval;
        running = waitTime_ != -1;
    }
    // Execute resets the event and begins a new wait of the unchanged WaitTime from now.
    if (wake && running) wake_->Set();
}

void TTimerEx::Terminate() {
    platform::Thread::Terminate();
    // The flag comes before the event, so the woken loop sees Terminated and leaves even an
    // endless wait.
    wake_->Set();
}

int32_t TTimerEx::Mode() const {
    std::lock_guard<std::mutex> lock(lock_);
    return mode_;
}

int32_t TTimerEx::Interval() const {
    std::lock_guard<std::mutex> lock(lock_);
    return interval_;
}

int32_t TTimerEx::WaitTime() const {
    std::lock_guard<std::mutex> lock(lock_);
    return waitTime_;
}

int32_t TTimerEx::TickCount() const {
    std::lock_guard<std::mutex> lock(lock_);
    return tickCount_;
}

int32_t TTimerEx::StartArgument() const {
    std::lock_guard<std::mutex> lock(lock_);
    return startArgument_;
}

void TTimerEx::Execute() {
    while (!Terminated()) {
        if (OwnerGone()) {
            platform::Thread::Terminate();
            break;
        }
        int32_t waitTime;
        {
            std::lock_guard<std::mutex> lock(lock_);
            waitTime = waitTime_;
        }
        switch (wake_->Wait(waitTime < 0 ? platform::kInfinite : waitTime)) {
        case platform::WaitResult::Signaled:
            wake_->Reset(); // the next wait takes the current WaitTime
            break;
        case platform::WaitResult::Timeout: Tick(); break;
        default: platform::Thread::Terminate(); break;
        }
    }
}

void TTimerEx::Tick() {
    TTimerTickCallback callback;
    uintptr_t data;
    int32_t argument;
    int32_t tick;
    Target window;
    Target control;
    platform::MessageDropFn drop;
    {
        std::lock_guard<std::mutex> lock(lock_);
        // Mode 1 stops until the next Start, and mode 0 ends its thread after this tick. In mode 2
        // the next wait begins only when this Tick returns.
        if (mode_ == 1)
            waitTime_ = -1;
        else if (mode_ == 0)
            platform::Thread::Terminate();
        tick = ++tickCount_;
        callback = callback_;
        data = callbackData_;
        argument = startArgument_;
        window = window_;
        control = control_;
        // A one-shot timer's record goes with its only post.
        if (mode_ == 0) {
            drop = std::move(drop_);
            drop_ = nullptr;
        }
    }
    // With the owner gone nothing is called or posted, and a one-shot timer's record is freed here
    // because no post will carry it.
    if (OwnerGone()) {
        platform::Thread::Terminate();
        if (drop) {
            const Target &t = window.receiver ? window : control;
            drop(t.msg, t.wParam, t.lParam);
        }
        return;
    }
    if (callback) {
        std::shared_ptr<std::atomic<bool>> alive;
        {
            std::lock_guard<std::mutex> lock(lock_);
            alive = ownerAlive_;
        }
        // Checked again on the UI thread, where the owner is destroyed: exact there.
        platform::Synchronize([&] {
            if (!alive || alive->load()) callback(this, data, argument, tick);
        });
    }
    // std::exchange gives the drop function to the first post only (the window's when both are
    // set), so no record goes with two messages.
    if (window.receiver)
        platform::PostMessage(window.receiver, window.msg, window.wParam, window.lParam,
                              std::exchange(drop, nullptr));
    if (control.receiver)
        platform::PostMessage(control.receiver, control.msg, control.wParam, control.lParam,
                              std::exchange(drop, nullptr));
}
