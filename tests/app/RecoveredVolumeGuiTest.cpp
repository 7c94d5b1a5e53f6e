// The summary panel of a result tab counts what the tab's file jobs freed: a scan started from
// the real main window, every copy but the first of each group marked and sent to the Trash
// from the grid's keys, and the panel's "Recovered Volume" row reads the bytes that went. The
// Trash is the one of the test's own home; a copy outside the scanned folder stays.
#include "support/ScannedTab.h"

#include "mainwindow/ScanConfig.h"
#include "mainwindow/ScanResultTab.h"
#include "results/FileCommands.h"
#include "results/GridCommands.h"
#include "results/GridMenu.h"
#include "results/ResultGrid.h"
#include "results/ResultSummary.h"
#include "results/ResultTabHandlers.h"
#include "results/ScanDrawGrid.h"
#include "scan/Scan.h"
#include "scan/ScanList.h"
#include "scan/pools/ScanGroup.h"
#include "ui/widgets/TreeEx.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>

using namespace qbtest;

namespace {

class YesToEveryQuestion : public IQuestionSeam {
public:
    int Ask(const TQuestion &q) override {
        asked << q.Text;
        return kAnswerYes;
    }
    QStringList asked;
};

void Key(QWidget *target, int key, Qt::KeyboardModifiers mods = {}) {
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods);
    QApplication::sendEvent(target, &release);
}

TEST(RecoveredVolumeGui, ATrashJobFromTheGridShowsWhatItFreed) {
    if (BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    ScannedTab t;
    constexpr qint64 kSize = 40960;
    const QByteArray same(kSize, 'q');
    for (const char *name : {"tree/a.bin", "tree/sub/b.bin", "tree/c.bin", "outside/a.bin"})
        WriteFile(t.box.file(name), same);
    WriteFile(t.box.file("tree/d.bin"), QByteArray(kSize, 'd'));
    ASSERT_TRUE(t.Scan(0)) << t.refusals.join('\n').toStdString();
    ASSERT_EQ(t.W().ScanList()->GetCount(true), 1);
    TScan *scan = t.scan;
    TScanResultTab *tab = t.tab;
    TScanDrawGrid *grid = t.grid;
    TGridMenu *menu = GridMenuOf(grid);
    ASSERT_NE(menu, nullptr);
    auto *recovered = tab->pLeft->findChild<QLabel *>(QStringLiteral("lVolumeRecovValue"));
    ASSERT_NE(recovered, nullptr);
    EXPECT_EQ(recovered->text(), SummaryVolumeText(0));

    YesToEveryQuestion answers;
    menu->Commands().Questions = &answers;
    Key(grid, Qt::Key_W, Qt::ControlModifier); // every copy but the first
    ASSERT_EQ(grid->MarkedItems().size(), 2u);
    Key(grid, Qt::Key_Delete);
    ASSERT_FALSE(answers.asked.isEmpty());
    ASSERT_TRUE(PumpUntil([&] { return !menu->Commands().JobRunning(); }));
    int left = 0;
    for (const char *name : {"tree/a.bin", "tree/sub/b.bin", "tree/c.bin"})
        left += QFile::exists(t.box.file(name)) ? 1 : 0;
    EXPECT_EQ(left, 1);
    EXPECT_TRUE(QFile::exists(t.box.file("tree/d.bin")));
    EXPECT_TRUE(QFile::exists(t.box.file("outside/a.bin")));
    EXPECT_EQ(scan->HandledVolume, uint64_t(2 * kSize));
    EXPECT_EQ(recovered->text(), SummaryVolumeText(2 * kSize));
}

} // namespace
