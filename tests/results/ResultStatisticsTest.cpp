// The extension charts: fifty bars plus "Σ" for the rest, no "Σ" when the rest is 0 or absent,
// captions and hints of keys and values, bar heights on a common base line, the palette walk,
// the clipboard text, and the counting over a scan's visible groups.
#include "results/ResultStatistics.h"

#include "ResultTestTexts.h"

#include "results/Export.h"
#include "scan/ScanItem.h"
#include "support/FixtureScan.h"

#include <gtest/gtest.h>

namespace {

// n extensions ".E00" .. with values n, n-1, ... 1 (times unit), the smallest `zeros` of them 0.
TResultStatisticsData ChartExtensions(int n, int zeros = 0, int64_t unit = 1) {
    TResultStatisticsData d;
    for (int i = 0; i < n; ++i)
        d.AddValue(QStringLiteral(".E%1").arg(i, 2, 10, QLatin1Char('0')),
                   i >= n - zeros ? 0 : (n - i) * unit);
    d.SortEntries();
    return d;
}

TEST(ResultStatistics, FiftyBarsAndTheSumOfTheRest) {
    resultstest::EnglishTexts texts;
    TStatisticsGeometry g;
    g.BarTop = 10;
    g.BarHeight = 120;
    struct Case {
        int n, zeros;
        size_t rows;
        int64_t others; // the "Σ" bar's value, 0: none
    } cases[] = {{60, 0, 51, 10 + 9 + 8 + 7 + 6 + 5 + 4 + 3 + 2 + 1},
                 {60, 10, 50, 0},
                 {50, 0, 50, 0},
                 {3, 0, 3, 0},
                 {0, 0, 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.n);
        const TResultStatisticsData d = ChartExtensions(c.n, c.zeros);
        const auto bars = StatisticsBars(d, 50, true, false, g);
        ASSERT_EQ(bars.size(), c.rows);
        if (c.others) {
            EXPECT_EQ(bars.back().Key, QString::fromUtf8(".\u03A3"));
            EXPECT_EQ(bars.back().ExtCaption, QString::fromUtf8("\u03A3"));
            EXPECT_EQ(bars.back().Value, c.others);
        } else if (!bars.empty()) {
            EXPECT_NE(bars.back().Key, QString::fromUtf8(".\u03A3"));
        }
        if (bars.empty()) continue;
        // The greatest bar is exactly as tall as the template; all stand on one base line.
        EXPECT_EQ(bars.front().Height, 120);
        for (const auto &b : bars) EXPECT_EQ(b.Top + b.Height, 130);
    }
    // Without the others row: fifty bars even when more entries exist.
    EXPECT_EQ(StatisticsBars(ChartExtensions(60), 50, false, false, g).size(), 50u);
    // A value under 1/H of the greatest gets height 0.
    TResultStatisticsData small;
    small.AddValue(".BIG", 1000);
    small.AddValue(".TINY", 7);
    small.SortEntries();
    EXPECT_EQ(StatisticsBars(small, 50, true, false, g)[1].Height, 0);
    // Steps of 38 px at scale 1, 76 at scale 2, from the scrolled origin.
    g.ScrollPosition = 20;
    g.ScaleFactor = 2.0;
    const auto scrolled = StatisticsBars(ChartExtensions(3), 50, true, false, g);
    EXPECT_EQ(scrolled[0].Left, -20);
    EXPECT_EQ(scrolled[2].Left, 2 * 76 - 20);
}

TEST(ResultStatistics, CaptionsHintsAndPalette) {
    resultstest::EnglishTexts texts;
    TResultStatisticsData d;
    d.AddValue(".MPEG4", int64_t(1342177280)); // 1.25 GiB
    d.AddValue(".JPEG", 123456);
    d.AddValue("", 10);
    d.SortEntries();
    const auto bars = StatisticsBars(d, 50, true, true, TStatisticsGeometry());
    ASSERT_EQ(bars.size(), 3u);
    EXPECT_EQ(bars[0].ExtCaption, "MPEG");
    EXPECT_EQ(bars[0].ExtHint, "\r\nMPEG4\r\n");
    EXPECT_EQ(bars[0].ValueCaption, "1GB");
    EXPECT_TRUE(bars[0].BarHint.startsWith("\r\n1.25GB\r\n("));
    EXPECT_TRUE(bars[0].BarHint.endsWith("%)\r\n"));
    EXPECT_EQ(bars[1].ExtCaption, "JPEG");
    EXPECT_EQ(bars[1].ExtHint, "");
    EXPECT_EQ(bars[2].ExtCaption, "");
    // By number: a six-digit count is drawn smaller.
    TResultStatisticsData counts;
    counts.AddValue(".A", 123456);
    counts.AddValue(".B", 12345);
    counts.SortEntries();
    const auto byCount = StatisticsBars(counts, 50, true, false, TStatisticsGeometry());
    EXPECT_EQ(byCount[0].ValueCaption, "123456");
    EXPECT_TRUE(byCount[0].SmallValueFont);
    EXPECT_FALSE(byCount[1].SmallValueFont);
    EXPECT_EQ(byCount[0].BarHint, "\r\n(90.91%)\r\n");

    const int walk[] = {0, 1, 2, 3, 4, 5, 4, 3, 2, 1, 0, 1, 2};
    for (int i = 0; i < 13; ++i) EXPECT_EQ(StatisticsPaletteIndex(i), walk[i]) << i;
}

TEST(ResultStatistics, ClipboardTextAndCountingAScan) {
    const TResultStatisticsData sixty = ChartExtensions(60);
    const QString text = sixty.GetText();
    EXPECT_EQ(text.split("\r\n").size(), 60);
    EXPECT_FALSE(text.endsWith("\r\n"));
    EXPECT_TRUE(text.startsWith(".E00\t60\r\n.E01\t59"));
    EXPECT_EQ(TResultStatisticsData().GetText(), "");

    qbtest::TempDir dir;
    auto f = qbtest::FixtureScan::Load(dir.path(), R"({"pools":[{"groups":[
        {"items":[{"path":"a.jpg","size":100},{"path":"b.JPG","size":100,"hidden":true},
                  {"path":"noext","size":5}]},
        {"hidden":true,"items":[{"path":"h.png","size":7}]},
        {"items":[{"path":"c.Png","size":30},{"path":"d.png","size":30}]}]}]})");
    ASSERT_TRUE(f);
    TResultStatisticsData byCount, byVolume;
    byCount.CountGroups(VisibleGroupsOfScan(f->Scan()), false);
    byCount.SortEntries();
    EXPECT_EQ(byCount.GetText(), ".JPG\t2\r\n.PNG\t2\r\n\t1");
    byVolume.CountGroups(VisibleGroupsOfScan(f->Scan()), true);
    byVolume.SortEntries();
    EXPECT_EQ(byVolume.GetText(), ".JPG\t200\r\n.PNG\t60\r\n\t5");
    EXPECT_EQ(byVolume.Total(), 265);
}

} // namespace
