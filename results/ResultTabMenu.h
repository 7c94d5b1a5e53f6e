// What a scan's header in the strip of result headers offers and shows, as plain rules: the
// items of its popup menu by the scan's status (and whether its grid is busy), and the width of
// its progress strip. The header widget reads these when its menu opens and when progress comes.
#pragma once

#include <cstdint>

struct TResultTabMenu {
    bool Close = false;         // "Close" (11195)
    bool Stop = false;          // "Stop the search" (11196)
    bool CloseAllEnded = false; // "Close all the completed searches" (11199)
    bool PauseRestart = false;
    // 11197 "Pause the search" while running, 11198 "Restart the search" while paused; 0 keeps
    // the caption (the item is hidden).
    int32_t PauseRestartCaption = 0;
};

// status: the scan's (eGroupPoolSStatus values); gridBusy: its grid runs a task; idleScans: the
// scans of the list that have ended with an idle grid; thisIdle: this scan is one of them.
TResultTabMenu ResultTabMenuFor(int32_t status, bool gridBusy, int32_t idleScans, bool thisIdle);

// The filled part of the 2-px strip: trunc(width * percent / 100), within 0..width.
int32_t TabProgressWidth(int32_t stripWidth, int32_t percent);
