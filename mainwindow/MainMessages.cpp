#include "mainwindow/MainMessages.h"

#include "core/Logs.h"
#include "core/StringsBank.h"

#include <limits>

int32_t TMainMessages::ScanCount() const {
    return List ? List->GetCount(true) : 0;
}

bool TMainMessages::NetworkRefreshDue() const {
    if (ScanCount() != 0) return false;
    const uint32_t since =
        DiscoveryRunDuration ? DiscoveryRunDuration() : std::numeric_limits<uint32_t>::max();
    const int64_t period = int64_t(DiscoveryPeriodSeconds ? DiscoveryPeriodSeconds() : 0) * 1000;
    if (int64_t(since) <= period) return false;
    return !(DiscoveryRunning && DiscoveryRunning());
}

void TMainMessages::Dispatch(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    switch (msg) {
    case WM_ScanProgressTick:
        if (OnProgressTick) OnProgressTick();
        return;
    case WM_ScanDiscarded:
        // The strings of the scans stay while any scan, even one still identifying, may use
        // them.
        if (ScanCount() == 0 && gStringsBank) gStringsBank->Clear();
        TScanMessageHandler::Dispatch(msg, wParam, lParam);
        return;
    case WM_LogRecord:
        // From the post on, the record is ours: the log writes it and frees it (or, when the
        // log is gone, the stand-in gLogs hands over frees it).
        gLogs->OnLogMessage(wParam);
        return;
    case WM_NetServersFound:
        if (OnNetServersFound) OnNetServersFound();
        return;
    case WM_NetServersRefresh:
        if (NetworkRefreshDue() && StartDiscovery) StartDiscovery();
        return;
    case WM_ScanChangeStatus:
    case WM_ScanDelete:
    case WM_IdentificationEnded:
    case WM_ShowTip:
        if (List || msg == WM_ShowTip) TScanMessageHandler::Dispatch(msg, wParam, lParam);
        return;
    default:
        if (OnOther) OnOther(msg, wParam, lParam);
        return;
    }
}
