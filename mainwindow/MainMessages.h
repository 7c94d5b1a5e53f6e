// The main window's message table: every event another thread, a timer or a deferred action
// sends the main window arrives here as a posted message (platform/Messages.h) and is handled
// on the UI thread, one at a time. The scan messages go on to the scan list's handler; the rest
// are handled here or handed to the window's functions below. No widget is touched here, so the
// table runs (and is tested) without a window.
#pragma once

#include "scan/ScanList.h"

#include <cstdint>
#include <functional>

// The numbers are fixed for every poster (WM_USER = 0x400).
enum : uint32_t {
    WM_ScanChangeStatus = 0x421,    // wParam the TScan, lParam its new status (2, 4, 6)
    WM_ScanProgressTick = 0x423,    // 0, 0: the 800 ms progress timer
    WM_ScanDelete = 0x424,          // wParam the TScan to delete
    WM_ScanDiscarded = 0x425,       // 0, 0: identification deleted its scan before it ran
    WM_IdentificationEnded = 0x426, // wParam the identification dialog, lParam its status
    WM_ShowTip = 0x428,             // wParam the tip number
    WM_LogRecord = 0x430,           // wParam a log record; the handler frees it
    WM_NetServersFound = 0x449,     // 0, 0: a discovery run ended
    WM_NetServersRefresh = 0x450,   // 0, 0: the network refresh timer
};

class TMainMessages : public TScanMessageHandler {
public:
    explicit TMainMessages(TScanList *list = nullptr) : TScanMessageHandler(list) {}
    void Dispatch(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;

    // The progress tick while a scan runs (keep-awake, progress of the scan and the task bar).
    std::function<void()> OnProgressTick;
    // The network: servers found; the refresh test's facts and the discovery start.
    std::function<void()> OnNetServersFound;
    std::function<uint32_t()> DiscoveryRunDuration; // ms since the last run began; max: none
    std::function<bool()> DiscoveryRunning;
    std::function<int32_t()> DiscoveryPeriodSeconds; // PeriodDiscov
    std::function<void()> StartDiscovery;
    // A number the table does not list (the window's own handling, if any).
    std::function<void(uint32_t msg, uintptr_t wParam, intptr_t lParam)> OnOther;

    // How many scans exist, identifying ones included (0 without a list).
    int32_t ScanCount() const;
    // The refresh rule: no scan at all, the period since the last run's start passed, and no
    // run going on. Public so that the rule is testable on its own.
    bool NetworkRefreshDue() const;
};
