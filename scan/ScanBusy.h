// What the main window does while scans run, as plain rules: the keep-awake poke (at most one
// every 20 s for the whole program, also asked for by the identification threads) and the span
// of busy time from the first of several overlapping scans to the end of the last, which decides
// when the controls a scan disables come back and whether the power action is offered.
#pragma once

#include <atomic>
#include <cstdint>

class TKeepAwake {
public:
    // True when the system should be poked now: enabled (the user's choice) or force is on, and
    // more than 20000 ms passed since the last poke (the first call only starts the count).
    // Safe from any thread.
    bool Tick(uint32_t nowMs, bool enabled, bool force);

private:
    std::atomic<uint32_t> last_{0};
    std::atomic<bool> set_{false};
};
// The program's one keep-awake count.
TKeepAwake &ProgramKeepAwake();

struct TBusySpan {
    uint64_t BusyStart = 0; // 0 while no scan runs

    void Started(uint64_t nowMs) {
        if (BusyStart == 0) BusyStart = nowMs;
    }
    struct TEnd {
        bool LastBusy = false;   // no scan busy any more: controls back, timer stopped
        bool OfferSleep = false; // the count-down to the power action
        int32_t Taskbar = -1;    // progress to show on the taskbar button (-1 leave it)
    };
    // A scan ended (status 5 aborted, 7 ended); busyScans counts those still busy; shown: the
    // ended scan is the one whose tab is shown; thresholdMinutes 0: never offer the power action.
    TEnd Ended(uint64_t nowMs, int32_t busyScans, bool shown, int32_t status,
               int32_t thresholdMinutes);
};
