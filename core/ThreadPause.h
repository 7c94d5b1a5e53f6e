// Thread bases for the program's workers. TThreadPause adds a pause event and a pause state to
// the platform thread: the owner asks for a pause, resumes and terminates; the thread holds at
// checkpoints of its own. TStackTh serves a bounded queue of work items with its one thread,
// always from the front (items pushed at the front are served last-in first-out).
//
// Threads run once started: construct with platform::StartNew, or call Start() after
// construction (Execute and the item handlers are virtual, so no constructor can start them).
#pragma once

#include "platform/Events.h"
#include "platform/Thread.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

class TThreadPause : public platform::Thread {
public:
    // PauseState values.
    enum : int32_t { psRunning = 0, psPauseAsked = 1, psPaused = 2 };

    // withEvent: the pause event starts signalled (the thread runs through PauseManual);
    // otherwise it starts not signalled, as if paused before the first start.
    explicit TThreadPause(bool withEvent = true);
    ~TThreadPause() override;

    // Owner side, any thread.
    void Pause();
    void Resume();
    void Terminate() override;

    int32_t PauseState() const { return pauseState_.load(std::memory_order_acquire); }
    bool Verbose() const { return verbose_.load(std::memory_order_relaxed); }
    void SetVerbose(bool value) { verbose_.store(value, std::memory_order_relaxed); }

protected:
    // Thread side: holds on the pause event until Resume or Terminate, then sets PauseState 0.
    void PauseManual();
    // The checkpoint protocol: when a pause was asked, PauseState becomes 2, onPaused tells the
    // owner, and the thread holds in PauseManual. Returns true when it held.
    bool PauseCheckpoint(const std::function<void()> &onPaused = nullptr);

    void SetPauseState(int32_t value) { pauseState_.store(value, std::memory_order_release); }
    // Thread side, once the pause state is 2 and before the owner is told: the resumes counted
    // from here on end the next PauseManual even when a new pause resets the event first.
    void MarkPausing() {
        waitFrom_ = resumes_.load(std::memory_order_acquire);
        haveWaitFrom_ = true;
    }
    platform::Event &PauseEvent() { return pauseEvent_; }

private:
    platform::Event pauseEvent_;
    std::atomic<int32_t> pauseState_{psRunning};
    // Counts the resumes, so that a pause asked right after a resume cannot swallow the wake-up
    // of a thread that has not yet left its wait.
    std::atomic<uint64_t> resumes_{0};
    uint64_t waitFrom_ = 0; // thread side only
    bool haveWaitFrom_ = false;
    std::atomic<bool> verbose_{true};
};

class TStackTh : public TThreadPause {
public:
    // Push results.
    enum : int32_t { prAdded = 0, prFull = 1, prDuplicate = 2, prStopping = 3 };

    explicit TStackTh(int32_t capacity);
    ~TStackTh() override;

    // Queues item at the front or the back. A pushed item (result 0) belongs to the queue; a
    // refused one stays with the caller: 1 the queue is full, 2 unique and already queued,
    // 3 the queue no longer serves (its thread is not started, or its serving has ended).
    int32_t Push(void *item, bool atFront, bool unique);
    int32_t Count() const;
    int32_t Capacity() const { return capacity_; }
    bool Stopping() const { return stopping_.load(std::memory_order_acquire); }

protected:
    // Releases one item. Called on the queue's thread: for an item ProcessItem hands back, for
    // an item taken when the thread was already told to end, and for every item still queued
    // when the serving ends.
    virtual void FreeItem(void *item) = 0;
    // Does the work for one item; from this call on the item belongs to ProcessItem.
    virtual void ProcessItem(void *item) = 0;
    virtual void OnEnterRun() {}
    virtual void OnExitRun() {}

    void Execute() override;

private:
    void ServeLoop();
    bool TakeFront(void *&item);

    const int32_t capacity_;
    mutable std::mutex queueLock_;
    std::deque<void *> queue_;
    std::atomic<bool> stopping_{false};
};
