// The rules of running scans as the main window applies them: the keep-awake poke at most once
// every 20 s, and the busy span of overlapping scans with the power action's threshold.
#include "scan/ScanBusy.h"

#include <gtest/gtest.h>

TEST(ScanBusy, KeepAwakePokesAtMostOnceEveryTwentySeconds) {
    TKeepAwake k;
    EXPECT_FALSE(k.Tick(1000, false, false)); // unchecked and not forced: nothing, not even the start
    EXPECT_FALSE(k.Tick(1000, true, false));  // the first call starts the count
    int pokes = 0;
    // The progress timer every 800 ms for two minutes.
    for (uint32_t t = 1800; t <= 121000; t += 800) pokes += k.Tick(t, true, false);
    EXPECT_EQ(5, pokes); // 21 s, 42 s, 63 s, 84 s, 105 s after the start
    // The identification threads force it whatever the box says.
    EXPECT_TRUE(k.Tick(200000, false, true));
    EXPECT_FALSE(k.Tick(200800, false, true));
    // The tick count wraps.
    TKeepAwake w;
    w.Tick(0xFFFFF000u, true, false);
    EXPECT_FALSE(w.Tick(0x100, true, false));
    EXPECT_TRUE(w.Tick(0x5000, true, false));
}

TEST(ScanBusy, OverlappingScansKeepTheirSpanAndOnlyALongEndedOneOffersSleep) {
    TBusySpan span;
    span.Started(1000);
    span.Started(5000); // a second scan keeps the start of the first
    EXPECT_EQ(1000u, span.BusyStart);
    // The first to end leaves everything as it is.
    TBusySpan::TEnd first = span.Ended(31 * 60000 + 2000, 1, false, 7, 30);
    EXPECT_FALSE(first.LastBusy);
    EXPECT_FALSE(first.OfferSleep);
    EXPECT_EQ(-1, first.Taskbar);
    EXPECT_EQ(100, span.Ended(31 * 60000 + 2000, 1, true, 7, 30).Taskbar);
    EXPECT_EQ(1000u, span.BusyStart);
    // The last: 31 minutes measured from the first start.
    TBusySpan::TEnd last = span.Ended(31 * 60000 + 2000, 0, true, 7, 30);
    EXPECT_TRUE(last.LastBusy);
    EXPECT_TRUE(last.OfferSleep);
    EXPECT_EQ(100, last.Taskbar);
    EXPECT_EQ(0u, span.BusyStart);

    const struct {
        uint64_t ran;
        int32_t status, threshold;
        bool offer;
    } cases[] = {
        {31 * 60000, 7, 30, true},  {31 * 60000, 5, 30, false}, // aborted: never
        {30 * 60000, 7, 30, false},                             // strictly longer
        {31 * 60000, 7, 0, false},                              // threshold 0: never
    };
    for (const auto &c : cases) {
        TBusySpan s;
        s.Started(500);
        EXPECT_EQ(c.offer, s.Ended(500 + c.ran, 0, true, c.status, c.threshold).OfferSleep)
            << c.ran << " " << c.status << " " << c.threshold;
    }
}
