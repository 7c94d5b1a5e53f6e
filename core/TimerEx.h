// A timer on a thread of its own: each time its interval elapses it posts a message to a
// window and/or a control and can call a function on the UI thread. Mode 0 fires once and its
// thread ends, mode 1 fires once and stops until the next Start, mode 2 repeats.
//
// A repeating timer's next period begins after the tick's actions. Posting never waits; the
// callback runs on the UI thread while the timer thread waits for it (a UI thread that waits
// for the timer's end runs it meanwhile, so stopping a timer cannot deadlock).
#pragma once

#include "platform/Events.h"
#include "platform/Messages.h"
#include "platform/Thread.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class QObject;
class TTimerEx;

using TTimerTickCallback = void (*)(TTimerEx *timer, uintptr_t data, int32_t startArgument,
                                    int32_t tickCount);

class TTimerEx final : public platform::Thread {
public:
    // Starts the thread at once; the timer waits, stopped, for Start. A free-on-terminate timer
    // frees itself when its thread ends: its owner stops using it once it called Terminate.
    TTimerEx(int32_t mode, int32_t interval, bool freeOnTerminate);
    ~TTimerEx() override;

    void SetPostMessage(platform::MessageReceiver *window, uint32_t msg, uintptr_t wParam,
                        intptr_t lParam);
    // A control's messages go to its receiver (a widget keeps one as a child); when both targets
    // are set a tick posts to the window first, then to the control.
    void SetPostMessageControl(platform::MessageReceiver *control, uint32_t msg, uintptr_t wParam,
                               intptr_t lParam);
    void SetTickCallback(TTimerTickCallback callback, uintptr_t data);
    // Ties the timer to an owner: once the owner is destroyed the timer does nothing more (no
    // callback, no post) and its thread ends. Call on the owner's thread.
    void SetOwner(QObject *owner);
    // Mode 0 with one target only: frees a record carried by the message when it cannot be
    // delivered (the receiver is gone, or the timer ends before its tick).
    void SetPostDrop(platform::MessageDropFn drop);

    // Begins a full new period when stopped or when the interval changed; on a running timer
    // with an unchanged interval only the start argument changes.
    void Start(int32_t argument);
    void Stop();
    // The interval for the next Start; wake restarts the running period (of the unchanged wait).
    void SetInterval(int32_t interval, bool wake);
    void Terminate() override;

    int32_t Mode() const;
    int32_t Interval() const;
    int32_t WaitTime() const;
    int32_t TickCount() const;
    int32_t StartArgument() const;

protected:
    void Execute() override;

private:
    struct Target {
        platform::MessageReceiver *receiver = nullptr;
        uint32_t msg = 0;
        uintptr_t wParam = 0;
        intptr_t lParam = 0;
    };
    void Tick();
    bool OwnerGone() const;

    // Shared with the owner watch, which wakes the thread when the owner goes.
    std::shared_ptr<platform::Event> wake_ = std::make_shared<platform::Event>(true, false);
    mutable std::mutex lock_; // guards every field below that the owner writes
    int32_t mode_;
    int32_t interval_;
    int32_t waitTime_ = -1;
    int32_t startArgument_ = 0;
    int32_t tickCount_ = -1;
    TTimerTickCallback callback_ = nullptr;
    uintptr_t callbackData_ = 0;
    Target window_;
    Target control_;
    platform::MessageDropFn drop_;
    std::shared_ptr<std::atomic<bool>> ownerAlive_; // null: no owner given
};

// The delayed post of the general functions (delay 0 posts at once and returns whether it was
// posted): the platform's, which waits on the UI thread's timers rather than a thread per post
// and frees a carried record when its receiver is gone by then.
using platform::PostMessageDelayed;
