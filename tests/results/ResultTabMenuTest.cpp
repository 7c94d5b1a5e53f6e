// The header's popup by the scan's status, the grid's task and the other idle scans, and its
// progress strip.
#include "results/ResultTabMenu.h"

#include "scan/pools/ScanGroup.h"

#include <gtest/gtest.h>

namespace {

// Each case sets the scan's status, whether the grid is busy, how many scans are idle and whether
// this scan is one of them, then gives the menu entries it expects.
TEST(ResultTabMenu, ItemsByStatus) {
    struct Case {
        const char *what;
        int32_t status;
        bool busy;
        int32_t idle;
        bool thisIdle;
        bool close, stop, closeAll, pause;
        int32_t caption;
    } cases[] = {
        {"running", gpsRun, false, 0, false, false, true, false, true, 11197},
        {"paused", gpsPause, false, 0, false, false, true, false, true, 11198},
        {"pausing", gpsPausing, false, 0, false, false, false, false, false, 0},
        {"ended, idle, alone", gpsEnded, false, 1, true, true, false, false, false, 0},
        {"ended, idle, another idle too", gpsEnded, false, 2, true, true, false, true, false, 0},
        {"stopped", gpsAboarted, false, 1, true, true, false, false, false, 0},
        {"ended while the grid works", gpsEnded, true, 0, false, false, false, false, false, 0},
        {"running, another scan idle", gpsRun, false, 1, false, false, true, true, true, 11197},
        {"waiting", gpsWaitingRun, false, 0, false, false, false, false, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A busy grid turns every entry off, even for an ended scan.
        const TResultTabMenu m = ResultTabMenuFor(c.status, c.busy, c.idle, c.thisIdle);
        EXPECT_EQ(m.Close, c.close);
        EXPECT_EQ(m.Stop, c.stop);
        EXPECT_EQ(m.CloseAllEnded, c.closeAll);
        EXPECT_EQ(m.PauseRestart, c.pause);
        EXPECT_EQ(m.PauseRestartCaption, c.caption);
    }
    // The result is the width times the percent over 100, capped at the full width, so 150% gives
    // 120.
    EXPECT_EQ(TabProgressWidth(120, 50), 60);
    EXPECT_EQ(TabProgressWidth(120, 0), 0);
    EXPECT_EQ(TabProgressWidth(120, 100), 120);
    EXPECT_EQ(TabProgressWidth(120, 150), 120);
    EXPECT_EQ(TabProgressWidth(0, 50), 0);
    // 121 × 33 / 100 = 39.93, which comes out as 39: the result is cut down, not rounded.
    EXPECT_EQ(TabProgressWidth(121, 33), 39);
}

} // namespace
