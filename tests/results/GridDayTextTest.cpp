// The date line of a grid cell: the item's day count (as the scan computes it from a file time)
// shown as a calendar date in each of the three orders.
#include "results/ScanDrawGrid.h"

#include "platform/SystemTime.h"

#include <QDate>
#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

TEST(GridDayText, TheScansDayCountReadsAsItsCalendarDate) {
    // Days since 1601-01-01 the way the scan derives them from a FILETIME.
    auto dayOf = [](int y, int m, int d) {
        const qint64 unix = QDateTime(QDate(y, m, d), QTime(12, 0), Qt::UTC).toSecsSinceEpoch();
        const uint64_t fileTime = uint64_t(unix) * platform::kFileTimePerSecond + platform::kUnixEpochFileTime;
        return int32_t(fileTime / platform::kFileTimePerDay);
    };
    const struct {
        int y, m, d, order;
        const char *text;
    } cases[] = {
        {2026, 12, 12, 0, "12/12/2026"}, {2017, 1, 21, 0, "21/01/2017"},
        {2024, 2, 29, 1, "2024/02/29"},  {1999, 12, 31, 2, "12/31/1999"},
        {2101, 7, 4, 0, "04/07/2101"},   {1601, 1, 1, 1, "1601/01/01"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TScanDrawGrid::DayText(dayOf(c.y, c.m, c.d), c.order), QString::fromLatin1(c.text))
            << c.y << '-' << c.m << '-' << c.d;
}

} // namespace
