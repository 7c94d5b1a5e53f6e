#include "core/ThreadPause.h"

#include "core/ExceptionEx.h"
#include "core/Logs.h"

#include <algorithm>
#include <exception>
#include <vector>

namespace {

void LogInfo(const char *method, const char *text) {
    if (gLogs) gLogs->Log("ThreadPause", __LINE__, method, text, llInfo);
}

} // namespace

TThreadPause::TThreadPause(bool withEvent) : pauseEvent_(true, withEvent) {}

TThreadPause::~TThreadPause() = default;

void TThreadPause::Pause() {
    SetPauseState(psPauseAsked);
    pauseEvent_.Reset();
}

void TThreadPause::Resume() {
    resumes_.fetch_add(1, std::memory_order_acq_rel);
    pauseEvent_.Set();
}

void TThreadPause::Terminate() {
    platform::Thread::Terminate();
    pauseEvent_.Set();
}

void TThreadPause::PauseManual() {
    if (Verbose()) LogInfo("PauseManual", "Thread pausing");
    const uint64_t resumes = haveWaitFrom_ ? waitFrom_ : resumes_.load(std::memory_order_acquire);
    haveWaitFrom_ = false;
    // A resume followed at once by a new pause may reset the event before this thread saw it
    // set: the resume count tells it was resumed all the same.
    while (pauseEvent_.Wait(50) != platform::WaitResult::Signaled &&
           resumes_.load(std::memory_order_acquire) == resumes && !Terminated()) {
    }
    if (Verbose()) LogInfo("PauseManual", "Thread resuming");
    // A pause asked meanwhile stays asked: the next checkpoint holds again.
    int32_t paused = psPaused;
    pauseState_.compare_exchange_strong(paused, psRunning, std::memory_order_acq_rel);
}

bool TThreadPause::PauseCheckpoint(const std::function<void()> &onPaused) {
    int32_t expected = psPauseAsked;
    if (!pauseState_.compare_exchange_strong(expected, psPaused, std::memory_order_acq_rel))
        return false;
    MarkPausing();
    if (onPaused) onPaused();
    PauseManual();
    return true;
}

TStackTh::TStackTh(int32_t capacity) : TThreadPause(true), capacity_(capacity) {}

TStackTh::~TStackTh() {
    // The serving thread frees what is left when it ends; a stack destroyed while its thread
    // still runs is a fault of its owner, which must terminate and wait first.
    Terminate();
    WaitFor();
}

int32_t TStackTh::Push(void *item, bool atFront, bool unique) {
    if (Stopping() || !Started()) return prStopping;
    {
        std::lock_guard<std::mutex> lock(queueLock_);
        // Checked again under the lock: the serving end closes the queue under it.
        if (Stopping()) return prStopping;
        if (unique && std::find(queue_.begin(), queue_.end(), item) != queue_.end())
            return prDuplicate;
        if (int32_t(queue_.size()) >= capacity_) return prFull;
        if (atFront)
            queue_.push_front(item);
        else
            queue_.push_back(item);
    }
    PauseEvent().Set();
    return prAdded;
}

int32_t TStackTh::Count() const {
    std::lock_guard<std::mutex> lock(queueLock_);
    return int32_t(queue_.size());
}

bool TStackTh::TakeFront(void *&item) {
    std::lock_guard<std::mutex> lock(queueLock_);
    if (queue_.empty()) return false;
    item = queue_.front();
    queue_.pop_front();
    return true;
}

void TStackTh::ServeLoop() {
    OnEnterRun();
    while (!Terminated()) {
        void *item = nullptr;
        bool have = TakeFront(item);
        if (!have) {
            bool sleep = false;
            {
                // Reset under the queue lock: a push that lands after the empty test sets the
                // event again, so the thread cannot sleep on a queued item.
                std::lock_guard<std::mutex> lock(queueLock_);
                if (queue_.empty() && !Terminated()) {
                    SetPauseState(psPauseAsked);
                    PauseEvent().Reset();
                    // Terminate sets its flag before it sets the event: a request that came
                    // between the test above and the reset is seen here, not slept through.
                    if (Terminated()) {
                        SetPauseState(psRunning);
                    } else {
                        SetPauseState(psPaused);
                        sleep = true;
                    }
                }
            }
            if (sleep) PauseManual();
            have = TakeFront(item);
        }
        if (!have) continue;
        if (Terminated())
            FreeItem(item); // taken after the end was asked: released, not lost
        else
            ProcessItem(item);
    }
    OnExitRun();
}

void TStackTh::Execute() {
    LogInfo("Execute", "Exif extraction thread starting");
    SetVerbose(false);
    try {
        ServeLoop();
    } catch (const ExceptionEx &e) {
        if (gLogs) gLogs->LogExceptionEx(e);
        TThreadPause::Terminate();
    } catch (const std::exception &e) {
        if (gLogs)
            gLogs->Log("ThreadPause", __LINE__, "Execute", QString::fromUtf8(e.what()), llError);
        TThreadPause::Terminate();
    } catch (...) {
        if (gLogs)
            gLogs->Log("ThreadPause", __LINE__, "Execute", "Generic exception ...!", llError);
        TThreadPause::Terminate();
    }
    // Close the queue and release what is left, front to back; later pushes are refused and
    // their items stay with their callers.
    std::vector<void *> left;
    {
        std::lock_guard<std::mutex> lock(queueLock_);
        stopping_.store(true, std::memory_order_release);
        left.assign(queue_.begin(), queue_.end());
        queue_.clear();
    }
    for (void *item : left) FreeItem(item);
}
