// The thread base every worker of the program derives from (Execute, Terminate, WaitFor,
// FreeOnTerminate, OnTerminate), and Synchronize: a blocking call run on the UI thread.
//
// Synchronize never deadlocks on its own account: called on the UI thread it runs at once;
// WaitFor called on the UI thread runs the calls that workers queue meanwhile; and once the
// program closes (ShutdownSynchronize) queued calls are dropped and their threads woken.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace platform {

// True on the thread that runs the Qt application object (the UI thread). Without an
// application object there is no UI thread and this is false.
bool IsUiThread();

// Runs fn on the UI thread while the calling thread waits, and raises fn's exception again in
// the caller. Calls from different threads run one after the other. Returns false (fn not run)
// when the program is closing. Without an application object the call runs on the caller's
// thread, still one at a time.
bool Synchronize(const std::function<void()> &fn);

// Runs the calls that wait for the UI thread; called by the UI thread's event handling and by
// WaitFor on the UI thread. Returns the number of calls run.
int CheckSynchronize();

// The program is closing: drop the queued calls, wake their threads and refuse new ones.
// Also done when the application's event loop quits.
void ShutdownSynchronize();
// Undoes ShutdownSynchronize (a close that was cancelled, or the next test).
void ResumeSynchronize();
bool ProgramClosing();
// Calls waiting for the UI thread now.
int QueuedSynchronizeCalls();
// How many times the calling thread gave up the processor to wait (for a disk read, a lock),
// as opposed to being preempted; 0 where the system does not count it.
uint64_t CallingThreadWaits();

// Threads made from now on without a stack size of their own (std::thread, Thread) get stacks of
// bytes instead of the system's default (the stack limit, usually 8 MiB). The C library keeps
// the stacks of ended threads for the next ones only up to 40 MiB in all: beyond, each ended
// thread's stack is unmapped, which makes every processor the process ran on drop its address
// translations. Smaller stacks are all kept. Sanitizer builds, whose frames are several times
// larger, keep the default. Returns whether the size was set.
bool SetThreadStackSize(size_t bytes);

class Thread {
public:
    // The system thread runs once Start() is called. Execute is virtual, so no base constructor
    // can start it: whoever completes the object (the owner, or StartNew) calls Start().
    Thread();
    virtual ~Thread();
    Thread(const Thread &) = delete;
    Thread &operator=(const Thread &) = delete;

    // Starts the system thread (once; later calls do nothing). When the system cannot make the
    // thread, the exception goes to the caller and the object stays never started.
    void Start();
    bool Started() const { return started_.load(std::memory_order_acquire); }

    // Asks the thread to end; Execute looks at Terminated(). Subclasses also wake their waits.
    virtual void Terminate();
    bool Terminated() const { return terminated_.load(std::memory_order_acquire); }

    // Waits for Execute (and OnTerminate) to end and returns ReturnValue. On the UI thread it
    // runs the thread's Synchronize calls meanwhile. A thread never started (also one whose
    // start failed), one that has ended, or the thread itself returns at once.
    int WaitFor();
    bool Finished() const { return finished_.load(std::memory_order_acquire); }

    // Free-on-terminate: the thread deletes its own object after Execute ends. Its owner must not
    // use the object after the thread may have ended.
    void SetFreeOnTerminate(bool value) {
        freeOnTerminate_.store(value, std::memory_order_release);
    }
    bool FreeOnTerminate() const { return freeOnTerminate_.load(std::memory_order_acquire); }

    int ReturnValue() const { return returnValue_.load(std::memory_order_acquire); }
    void SetReturnValue(int value) { returnValue_.store(value, std::memory_order_release); }

    // The exception that escaped Execute, if any (read after the thread finished).
    std::exception_ptr FatalException() const;

    // Called on the UI thread (through Synchronize) after Execute ends. Set before Start.
    std::function<void(Thread *)> OnTerminate;

    // Names the system thread (up to 15 bytes show in ps/top/debuggers). Set before Start.
    void SetName(const char *name);

    std::thread::id ThreadId() const;

protected:
    virtual void Execute() = 0;
    // Synchronize on behalf of this thread.
    bool Synchronize(const std::function<void()> &fn) { return platform::Synchronize(fn); }

private:
    void Run();

    std::thread thread_;
    mutable std::mutex stateMutex_;
    std::exception_ptr fatal_;
    char name_[16] = {};
    std::atomic<bool> started_{false};
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> freeOnTerminate_{false};
    std::atomic<int> returnValue_{0};
};

// Creates a thread object and starts it once it is fully constructed.
template <class T, class... Args>
T *StartNew(Args &&...args) {
    T *thread = new T(std::forward<Args>(args)...);
    thread->Start();
    return thread;
}

} // namespace platform
