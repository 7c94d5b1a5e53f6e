/*
 * Derives a scan header's menu items from its status, grid activity and idle counts, and its
 * progress strip's filled width.
 */
#include "results/ResultTabMenu.h"

#include "scan/pools/ScanGroup.h"

#include <algorithm>

TResultTabMenu ResultTabMenuFor(int32_t status, bool gridBusy, int32_t idleScans, bool thisIdle) {
    TResultTabMenu m;
    const bool ended = status == gpsAboarted || status == gpsEnded;
    m.Close = ended && !gridBusy;
    m.Stop = status == gpsRun || status == gpsPause;
    // Offered only when an idle ended scan other than this one exists: two or more idle scans, or
    // one that isn't this.
    m.CloseAllEnded = idleScans > 1 || (idleScans == 1 && !thisIdle);
    m.PauseRestart = m.Stop;
    m.PauseRestartCaption = status == gpsRun ? 11197 : status == gpsPause ? 11198 : 0;
    return m;
}

int32_t TabProgressWidth(int32_t stripWidth, int32_t percent) {
    if (stripWidth <= 0) return 0;
    return int32_t(int64_t(stripWidth) * std::clamp(percent, 0, 100) / 100);
}
