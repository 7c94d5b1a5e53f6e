/*
 * Keeps one program-wide keep-awake clock, shared through the function-local static of
 * ProgramKeepAwake, and tracks busy time from the first of overlapping scans to the last one
 * ending.
 */
#include "scan/ScanBusy.h"

bool TKeepAwake::Tick(uint32_t nowMs, bool enabled, bool force) {
    if (!enabled && !force) return false;
    bool expected = false;
    if (set_.compare_exchange_strong(expected, true)) {
        last_.store(nowMs);
        return false;
    }
    // The difference is unsigned, so it stays right across a wrap of the 32-bit millisecond clock.
    uint32_t last = last_.load();
    // One winner among threads that see the same due time.
    while (uint32_t(nowMs - last) > 20000u)
        if (last_.compare_exchange_weak(last, nowMs)) return true;
    return false;
}

TKeepAwake &ProgramKeepAwake() {
    static TKeepAwake keepAwake;
    return keepAwake;
}

TBusySpan::TEnd TBusySpan::Ended(uint64_t nowMs, int32_t busyScans, bool shown, int32_t status,
                                 int32_t thresholdMinutes) {
    TEnd end;
    if (busyScans != 0) {
        if (shown) end.Taskbar = 100;
        return end;
    }
    end.LastBusy = true;
    end.Taskbar = 100;
    // Negative minutes act as 0; 30 minutes gives 1800000 ms.
    const uint64_t threshold = uint64_t(thresholdMinutes > 0 ? thresholdMinutes : 0) * 60000u;
    end.OfferSleep = threshold != 0 && BusyStart != 0 && nowMs - BusyStart > threshold &&
                     status == 7;
    BusyStart = 0;
    return end;
}
