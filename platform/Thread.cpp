#include "platform/Thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <pthread.h>
#include <sys/resource.h>

namespace platform {

bool SetThreadStackSize(size_t bytes) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    (void)bytes;
    return false;
#else
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
    (void)bytes;
    return false;
#endif
#endif
    pthread_attr_t attr;
    if (pthread_getattr_default_np(&attr) != 0) return false;
    const bool set = pthread_attr_setstacksize(&attr, bytes) == 0 &&
                     pthread_setattr_default_np(&attr) == 0;
    pthread_attr_destroy(&attr);
    return set;
#endif
}

namespace {

struct SyncCall {
    const std::function<void()> *fn = nullptr;
    std::exception_ptr error;
    bool done = false;
    bool dropped = false;
};

// One lock and one condition for the call queue and for thread ends, so that WaitFor on the UI
// thread wakes both for a queued call and for the end it waits for.
struct SyncState {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<SyncCall *> queue;
    bool closing = false;
    QCoreApplication *hookedApp = nullptr;
    // Serialises the calls when there is no UI thread.
    std::mutex noUiMutex;
};

// Never destroyed: threads that outlive static destruction may still reach it.
SyncState &State() {
    static SyncState *state = new SyncState;
    return *state;
}

// The UI thread's depth of queued calls being run; a call that pumps events does not start the
// next call inside itself (calls never interleave), except from WaitFor.
thread_local int tRunDepth = 0;

int RunQueuedCalls(bool fromWait) {
    if (!IsUiThread() || (tRunDepth > 0 && !fromWait)) return 0;
    SyncState &st = State();
    int count = 0;
    for (;;) {
        SyncCall *call = nullptr;
        {
            std::lock_guard<std::mutex> lock(st.mutex);
            if (st.queue.empty()) break;
            call = st.queue.front();
            st.queue.pop_front();
        }
        ++tRunDepth;
        std::exception_ptr error;
        try {
            (*call->fn)();
        } catch (...) {
            error = std::current_exception();
        }
        --tRunDepth;
        {
            std::lock_guard<std::mutex> lock(st.mutex);
            call->error = error;
            call->done = true;
        }
        st.cv.notify_all();
        ++count;
    }
    return count;
}

} // namespace

bool IsUiThread() {
    QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

bool Synchronize(const std::function<void()> &fn) {
    if (IsUiThread()) {
        fn();
        return true;
    }
    SyncState &st = State();
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        std::lock_guard<std::mutex> serial(st.noUiMutex);
        fn();
        return true;
    }
    SyncCall call;
    call.fn = &fn;
    bool hook = false;
    {
        std::lock_guard<std::mutex> lock(st.mutex);
        if (st.closing) return false;
        st.queue.push_back(&call);
        if (st.hookedApp != app) {
            st.hookedApp = app;
            hook = true;
        }
    }
    st.cv.notify_all(); // a UI thread inside WaitFor runs the call
    if (hook)
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { ShutdownSynchronize(); });
    QMetaObject::invokeMethod(
        app, [] { RunQueuedCalls(false); }, Qt::QueuedConnection);
    {
        std::unique_lock<std::mutex> lock(st.mutex);
        st.cv.wait(lock, [&call] { return call.done || call.dropped; });
        if (call.dropped) return false;
    }
    if (call.error) std::rethrow_exception(call.error);
    return true;
}

int CheckSynchronize() {
    return RunQueuedCalls(false);
}

void ShutdownSynchronize() {
    SyncState &st = State();
    {
        std::lock_guard<std::mutex> lock(st.mutex);
        st.closing = true;
        for (SyncCall *call : st.queue) call->dropped = true;
        st.queue.clear();
    }
    st.cv.notify_all();
}

void ResumeSynchronize() {
    SyncState &st = State();
    std::lock_guard<std::mutex> lock(st.mutex);
    st.closing = false;
}

bool ProgramClosing() {
    SyncState &st = State();
    std::lock_guard<std::mutex> lock(st.mutex);
    return st.closing;
}

int QueuedSynchronizeCalls() {
    SyncState &st = State();
    std::lock_guard<std::mutex> lock(st.mutex);
    return int(st.queue.size());
}

Thread::Thread() = default;

Thread::~Thread() {
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id()) {
        // Free-on-terminate: the object dies on its own thread, which then simply returns.
        thread_.detach();
        return;
    }
    // Owners stop their threads before destroying them; this is the safety net for the base.
    Thread::Terminate();
    WaitFor();
    thread_.join();
}

void Thread::Start() {
    // Run waits for this lock, so thread_ is assigned before the thread can free its object.
    std::lock_guard<std::mutex> lock(stateMutex_);
    if (started_.load(std::memory_order_acquire)) return;
    // A system out of threads or memory throws here: the object then stays never started, so
    // nobody waits for an end that cannot come.
    thread_ = std::thread([this] { Run(); });
    started_.store(true, std::memory_order_release);
}

void Thread::Terminate() {
    terminated_.store(true, std::memory_order_release);
}

void Thread::SetName(const char *name) {
    std::lock_guard<std::mutex> lock(stateMutex_);
    std::strncpy(name_, name, sizeof name_ - 1);
    name_[sizeof name_ - 1] = 0;
}

std::thread::id Thread::ThreadId() const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    return thread_.get_id();
}

std::exception_ptr Thread::FatalException() const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    return fatal_;
}

void Thread::Run() {
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (name_[0]) pthread_setname_np(pthread_self(), name_);
    }
    try {
        Execute();
    } catch (...) {
        std::lock_guard<std::mutex> lock(stateMutex_);
        fatal_ = std::current_exception();
    }
    if (OnTerminate) {
        try {
            platform::Synchronize([this] { OnTerminate(this); });
        } catch (...) {
            // An end handler's failure must not keep the thread from ending.
        }
    }
    const bool freeSelf = FreeOnTerminate();
    SyncState &st = State();
    {
        std::lock_guard<std::mutex> lock(st.mutex);
        finished_.store(true, std::memory_order_release);
    }
    st.cv.notify_all();
    // From here on the owner may destroy the object; only a free-on-terminate thread touches it.
    if (freeSelf) delete this;
}

int Thread::WaitFor() {
    // Never started (or its start failed), already ended, or the thread itself: nothing to wait
    // for.
    if (!Started() || Finished()) return ReturnValue();
    const std::thread::id id = ThreadId();
    if (id == std::thread::id() || id == std::this_thread::get_id()) return ReturnValue();
    SyncState &st = State();
    const bool ui = IsUiThread();
    std::unique_lock<std::mutex> lock(st.mutex);
    while (!Finished()) {
        if (ui && !st.queue.empty()) {
            lock.unlock();
            RunQueuedCalls(true);
            lock.lock();
            continue;
        }
        st.cv.wait(lock);
    }
    return ReturnValue();
}

uint64_t CallingThreadWaits() {
    rusage usage{};
    if (getrusage(RUSAGE_THREAD, &usage) != 0) return 0;
    return uint64_t(usage.ru_nvcsw);
}

} // namespace platform
