// Termination requests from outside (SIGTERM at session end or from kill, SIGINT, SIGHUP) turned
// into an ordinary call on the UI thread, so the program closes its main window and goes through
// its normal shut-down (settings saved, log archived) instead of dying mid-write.
#pragma once

#include <functional>

namespace platform {

// From now on each of the three signals calls onRequest once on the thread that runs the
// application's event loop (the signal handler only writes to a pipe). Installing again replaces
// the call. Needs a QCoreApplication.
void QuitOnTerminationSignals(std::function<void()> onRequest);

// True once one of the three signals arrived (set by the signal itself, before onRequest runs):
// what the start-up would still show or begin is left out.
bool TerminationRequested();
// The first of those signals that arrived; 0 before.
int TerminationSignal();

} // namespace platform
