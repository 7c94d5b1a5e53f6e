// A file the last job left in place carries a "!" in its cell; the pointer resting on the "!"
// brings up why, in the words the status line uses. The real main window after a scan started
// from its page, the pointer moved as the window system moves it; files go only to the Trash of
// the test's own home.
#include "results/RecordedAnswers.h"
#include "support/ScannedTab.h"

#include "results/GridMenu.h"
#include "scan/ScanItem.h"

#include <QCursor>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QToolTip>

#include <gtest/gtest.h>

using namespace qbtest;

namespace leftinplace {

// The middle of the "!" painted in a cell of the grid, or (-1, -1).
QPoint BadgeIn(TScanDrawGrid *grid, const QRect &cell) {
    const QImage shown = grid->viewport()->grab().toImage();
    const qreal ratio = shown.devicePixelRatio();
    int64_t sx = 0, sy = 0, n = 0;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x) {
            const int px = int(x * ratio), py = int(y * ratio);
            if (px >= 0 && py >= 0 && px < shown.width() && py < shown.height() &&
                shown.pixelColor(px, py) == QColor(0xD9, 0x3B, 0x1C)) {
                sx += x;
                sy += y;
                ++n;
            }
        }
    return n < 20 ? QPoint(-1, -1) : QPoint(int(sx / n), int(sy / n));
}

TEST(LeftInPlaceGui, TheMarkOfAFileLeftInPlaceSaysWhyUnderThePointer) {
    ScannedTab t;
    ASSERT_TRUE(t.Write("a/one.bin", QByteArray(4096, 'k')) &&
                t.Write("b/two.bin", QByteArray(4096, 'k')));
    // A copy outside the scan that no job may touch.
    const QString sentinel = t.box.file("outside/one.bin");
    WriteFile(sentinel, QByteArray(4096, 'k'));
    ASSERT_TRUE(t.Scan(0)) << t.refusals.join('\n').toStdString();
    ASSERT_EQ(t.grid->VisibleGroups.size(), 1u);
    RecordedAnswers answers;
    GridMenuOf(t.grid)->Commands().Questions = &answers;
    UserKey(t.grid, Qt::Key_W, Qt::ControlModifier);
    ASSERT_EQ(t.grid->MarkedItems().size(), 1u);
    TScanItem *marked = t.grid->MarkedItems()[0];
    // Changed since the scan, its size kept: the job must leave it where it is.
    {
        QFile f(marked->FullPath());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_EQ(f.write("changed"), 7);
    }
    UserKey(t.grid, Qt::Key_Delete);
    ASSERT_TRUE(PumpUntil([&] { return !GridMenuOf(t.grid)->Commands().JobRunning(); }));
    ASSERT_TRUE(QFileInfo::exists(marked->FullPath()));
    EXPECT_EQ(ReadFile(sentinel), QByteArray(4096, 'k'));
    const std::pair<int, int> cell = t.grid->GetItemCell(marked);
    ASSERT_GT(cell.first, 0);
    const QRect rect = t.grid->CalcCellRect(cell.first, cell.second);
    const QPoint badge = BadgeIn(t.grid, rect);
    ASSERT_GE(badge.x(), 0) << "no \"!\" in the cell";

    // The status line's reason, for the words the mark must use.
    UserMove(t.grid->viewport(), rect.center());
    auto *status = t.W().findChild<QLabel *>(QStringLiteral("sbStatusPanel1"));
    ASSERT_TRUE(status);
    const QString line = status->text();
    const qsizetype at = line.indexOf("Err=\"");
    ASSERT_GE(at, 0) << line.toStdString();
    const QString reason = line.mid(at + 5).chopped(1);
    ASSERT_FALSE(reason.isEmpty());

    QToolTip::hideText();
    QCursor::setPos(t.grid->viewport()->mapToGlobal(badge));
    ASSERT_TRUE(PumpUntil([] { return QToolTip::isVisible(); }, std::chrono::seconds(5)))
        << "nothing came up on the \"!\"";
    EXPECT_TRUE(QToolTip::text().contains(reason)) << QToolTip::text().toStdString();
    // Elsewhere in the cell the mark's words go away.
    QCursor::setPos(t.grid->viewport()->mapToGlobal(QPoint(rect.right() - 4, rect.center().y())));
    EXPECT_TRUE(PumpUntil([] { return !QToolTip::isVisible(); }, std::chrono::seconds(5)));
}

} // namespace leftinplace
