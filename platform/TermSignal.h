// Termination requests from outside (SIGTERM at session end or from kill, SIGINT, SIGHUP) turned
// into an ordinary call on the UI thread, so the program closes its main window and goes through
// its normal shut-down (settings saved, log archived) instead of dying mid-write.
//
// A program whose UI thread is stuck (a wait that never ends) would never see that call: a
// watchdog thread, made when the signals are first caught, ends the process by itself a few
// seconds after the first request unless the process has ended by then. It lets a step that
// must not be cut in half (a file job's file in hand) finish first, for a bounded time, reports
// on the standard error and through the report function, and ends with 128 + the signal.
#pragma once

#include <functional>

namespace platform {

// From now on each of the three signals calls onRequest once on the thread that runs the
// application's event loop (the signal handler only writes to a pipe). Installing again replaces
// the call. Needs a QCoreApplication. The first call also starts the watchdog.
void QuitOnTerminationSignals(std::function<void()> onRequest);

// True once one of the three signals arrived (set by the signal itself, before onRequest runs):
// what the start-up would still show or begin is left out.
bool TerminationRequested();
// The first of those signals that arrived; 0 before.
int TerminationSignal();

// How long the process has to end by itself after the first request before the watchdog ends
// it, and how much longer a held step may still take.
constexpr int kTerminationGraceMs = 5000;
constexpr int kHeldStepGraceMs = 25000;

// The watchdog's report before it ends the process (the signal and the seconds it gave the
// program), called on the watchdog's own thread; it is given a moment, not waited for without
// end. Set once before any signal can matter; null: the standard error line alone.
void OnForcedEnd(std::function<void(int signal, int waitedSeconds)> report);

// A step that must not be cut in half: while one is held, the watchdog waits (up to its
// bound) before it ends the process. False when the watchdog has begun to end the process: the
// step must not start. Any thread.
bool HoldTermination();
void ReleaseTermination();

class TTerminationHold {
public:
    TTerminationHold() : held_(HoldTermination()) {}
    ~TTerminationHold() {
        if (held_) ReleaseTermination();
    }
    TTerminationHold(const TTerminationHold &) = delete;
    TTerminationHold &operator=(const TTerminationHold &) = delete;
    explicit operator bool() const { return held_; }

private:
    bool held_;
};

} // namespace platform
