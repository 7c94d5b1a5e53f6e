// The summary panel's and status bar's texts: counts, volumes, durations in both theme forms,
// the counters by display mode, the elapsed time, the remaining-time estimate (waiting text,
// weighting, ageing, huge values) and the overlay's fill.
#include "results/ResultSummary.h"

#include "ResultTestTexts.h"

#include "scan/ScanItem.h"
#include "scan/pools/ScanGroup.h"
#include "support/FixtureScan.h"

#include <gtest/gtest.h>

namespace {

TEST(ResultSummary, CountsVolumesAndDurations) {
    resultstest::EnglishTexts texts;
    EXPECT_EQ(SummaryCountText(1234567), "1 234 567");
    EXPECT_EQ(SummaryCountText(999), "999");
    EXPECT_EQ(SummaryCountText(0), "0");
    EXPECT_EQ(SummaryVolumeText(1310720), "1.25 MB");
    EXPECT_EQ(SummaryVolumeText(512), "512 B");
    EXPECT_EQ(SummaryVolumeText(UINT64_MAX), SummaryVolumeText(uint64_t(INT64_MAX)));

    struct Case {
        int64_t ms;
        const char *compact, *longForm;
    } cases[] = {
        {850, "850 ms", "850 ms"},
        {999, "999 ms", "999 ms"},
        {1000, "0:01", "0 min  01 s"},
        {1499, "0:01", "0 min  01 s"},
        {1500, "0:02", "0 min  02 s"},
        {125000, "2:05", "2 min  05 s"},
        {75 * 60000, "75:00", "75 min  00 s"},
        {5999999, "100:00", "100 min  00 s"},
        {6000000, "1:40:00", "1h 40m 00s"},
        {125 * 60000, "2:05:00", "2h 05m 00s"},
        // Past 24 days (32-bit milliseconds) and past 49.7 days: no wrap.
        {int64_t(30) * 86400000, "720:00:00", "720h 00m 00s"},
        {-5, "0 ms", "0 ms"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ms);
        EXPECT_EQ(FormatDuration(c.ms, true), QString::fromUtf8(c.compact));
        EXPECT_EQ(FormatDuration(c.ms, false), QString::fromUtf8(c.longForm));
    }
    EXPECT_EQ(FormatCountText(123456, 6), " 123456");
    EXPECT_EQ(FormatCountText(1234567, 6), "1234567");
    EXPECT_EQ(FormatCountText(7, 5), " 7");
}

TEST(ResultSummary, CountersByModeAndCriteria) {
    resultstest::EnglishTexts texts;
    struct Case {
        const char *what;
        TSummaryCounters in;
        const char *groups, *files, *volume;
        int32_t filesCaption, volumeCaption;
    } cases[] = {
        // Groups of two: duplicates = groups, duplicated volume = total - first items.
        {"content, duplicates", {1000, 2000, 3145728, 1048576, true, 0, 0}, "1 000", "1 000",
         "2.00 MB", 11169, 11160},
        {"content, all", {1000, 2000, 3145728, 1048576, true, 1, 1}, "1 000", "2 000", "3.00 MB",
         11164, 11176},
        {"content, mixed", {3, 9, 2048, 1024, true, 1, 0}, "3", "9", "1.00 KB", 11164, 11160},
        {"no content compare ignores the modes", {3, 9, 2048, 1024, false, 0, 0}, "3", "9",
         "2.00 KB", 11164, 11176},
        {"nothing", {0, 0, 0, 0, true, 0, 0}, "0", "0", "0 KB", 11169, 11160},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const TSummaryCounterTexts t = SummaryCounterTexts(c.in);
        EXPECT_EQ(t.Groups, c.groups);
        EXPECT_EQ(t.Files, c.files);
        EXPECT_EQ(t.Volume, c.volume);
        EXPECT_EQ(t.FilesCaption, c.filesCaption);
        EXPECT_EQ(t.VolumeCaption, c.volumeCaption);
    }
    EXPECT_EQ(ToggledCounterMode(true, 0), 1);
    EXPECT_EQ(ToggledCounterMode(true, 1), 0);
    EXPECT_EQ(ToggledCounterMode(false, 0), 0);
    EXPECT_EQ(ToggledCounterMode(false, 1), 1);
}

TEST(ResultSummary, ElapsedTimeIn64Bits) {
    const uint64_t day50 = uint64_t(50) * 86400000; // past a 32-bit tick's wrap
    // Identification 4 s, comparison from day 50 for 10 s, 3 s paused.
    EXPECT_EQ(ScanElapsedMs(4000, day50, day50 + 10000, 3000, day50 + 99999), 11000);
    // Still running: up to now.
    EXPECT_EQ(ScanElapsedMs(4000, day50, 0, 0, day50 + 2500), 6500);
    // Before the comparison: the identification alone; pauses never make it negative.
    EXPECT_EQ(ScanElapsedMs(4000, 0, 0, 0, 123), 4000);
    EXPECT_EQ(ScanElapsedMs(100, 0, 0, 5000, 123), 0);
}

TEST(ResultSummary, RemainingTimeWaitsForFiveEstimatesAndAgesThem) {
    resultstest::EnglishTexts texts;
    TEstimateRing ring;
    uint64_t now = 1000000;
    // Progress 0 shows the waiting text, as do the first four estimates.
    EXPECT_EQ(UpdateDurationRow(0.0f, 1, 0, ring, now, true).Text, DurationWaitingText());
    EXPECT_EQ(DurationWaitingText(), QString::fromUtf8("       \u23F3"));
    for (int i = 1; i <= 4; ++i) {
        now += 1000;
        const TDurationRow row = UpdateDurationRow(10.0f * i, 1, 10000 * i, ring, now, true);
        EXPECT_EQ(row.Text, DurationWaitingText()) << i;
        EXPECT_EQ(row.Caption, 11170);
    }
    // Each estimate at its making: 10 s elapsed at 10 % leaves 90 s, and so on; aged by a
    // second per step. The fifth gives a value: "-" and the weighted mean.
    now += 1000;
    const TDurationRow fifth = UpdateDurationRow(50.0f, 1, 50000, ring, now, true);
    // Stored after ageing: 90-4, 80-3, 70-2, 60-1, 50 (s); weights 1..5 from the oldest.
    const int64_t mean = (86000 * 1 + 77000 * 2 + 68000 * 3 + 59000 * 4 + 50000 * 5) / 15;
    EXPECT_EQ(ring.Mean(), mean);
    EXPECT_EQ(fifth.Text, "-" + FormatDuration(mean, true));
    // 99.9 keeps the mode; exactly 100 returns to the elapsed time and its caption.
    EXPECT_EQ(UpdateDurationRow(99.9f, 1, 60000, ring, now + 10, true).Mode, 1);
    const TDurationRow done = UpdateDurationRow(100.0f, 1, 61000, ring, now + 20, true);
    EXPECT_EQ(done.Mode, 0);
    EXPECT_EQ(done.Caption, 11156);
    EXPECT_EQ(done.Text, "1:01");

    // An estimate older than what it predicted counts as 0, never negative.
    TEstimateRing old;
    for (int i = 0; i < 5; ++i) old.Add(1000, 50.0, 1000 + i);
    EXPECT_GT(old.Mean(), 0);
    old.Add(1000, 50.0, 10000000);
    EXPECT_EQ(old.Mean(), 1000 * 6 / 21); // only the newest is left, weight 6 of 21

    // Estimates of days (a 32-bit sum of weighted milliseconds would overflow) and a tiny
    // progress stay exact or saturate, never wrap.
    TEstimateRing longScan;
    for (int i = 0; i < 10; ++i) longScan.Add(int64_t(86400000) * 2, 1.0, 5000);
    EXPECT_EQ(longScan.Mean(), int64_t(86400000) * 2 * 99);
    TEstimateRing tiny;
    for (int i = 0; i < 5; ++i) tiny.Add(int64_t(1) << 40, 1e-30, 5000);
    EXPECT_GT(tiny.Mean(), 0);
}

TEST(ResultSummary, StatusLinesAndOverlay) {
    resultstest::EnglishTexts texts;
    EXPECT_EQ(SelectionStatusText(3, 1310720), "1.25 MB (3)");
    EXPECT_EQ(SelectionStatusText(0, 1310720), "");

    qbtest::TempDir dir;
    auto f = qbtest::FixtureScan::Load(
        dir.path(), R"({"pools":[{"groups":[{"items":[{"id":"a","path":"x/a.txt"},
                                                         {"id":"b","path":"x/b.txt"}]}]}]})");
    ASSERT_TRUE(f);
    TScanItem *a = f->Item("a");
    EXPECT_EQ(ItemStatusText(nullptr, "x"), "");
    EXPECT_EQ(ItemStatusText(a, "Access is denied."), dir.file("x/a.txt"));
    a->Link->State = 1;
    a->Link->ResultCode = 5;
    EXPECT_EQ(ItemStatusText(a, "Access is denied."),
              dir.file("x/a.txt") + "  Err=\"Access is denied.\"");
    a->Link->ResultCode = 0;
    EXPECT_EQ(ItemStatusText(a, "x"), dir.file("x/a.txt"));

    // Steps of one over a maximum of 10 fill the track in tenths; a maximum of 0 fills nothing.
    for (int step = 0; step <= 10; ++step)
        EXPECT_EQ(OverlayFillWidth(step, 10, 102), step * 10) << step;
    EXPECT_EQ(OverlayFillWidth(5, 0, 102), 0);
    EXPECT_EQ(OverlayFillWidth(5, -3, 102), 0);
    EXPECT_EQ(OverlayFillWidth(50, 10, 102), 100);
    EXPECT_EQ(OverlayFillWidth(INT64_MAX / 2, INT64_MAX, 102), 50);

    EXPECT_FALSE(DurationModeClickable(gpsEnded, false));
    EXPECT_FALSE(DurationModeClickable(gpsAboarted, false));
    EXPECT_TRUE(DurationModeClickable(gpsEnded, true));
    EXPECT_TRUE(DurationModeClickable(gpsRun, false));
}

} // namespace
