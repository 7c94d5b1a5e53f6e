// The summary panel of a result tab counts what the tab's file jobs freed: a scan started from
// the real main window, every copy but the first of each group marked and sent to the Trash
// from the grid's keys, and the panel's "Recovered Volume" row reads the bytes that went. The
// Trash is the one of the test's own home; a copy outside the scanned folder stays.
#include "mainwindow/MainWindowHarness.h"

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
    uint32_t now = 10000;
    ScanStartEnv() = TScanStartEnv();
    ScanStartEnv().Tick = [&now] { return now; };
    ScanStartEnv().Keys = [](bool *, bool *, bool *esc) {
        *esc = false;
        return true;
    };
    ScanStartEnv().DatabaseState = [] { return 0; };
    QStringList refusals;
    ScanStartEnv().ShowRefusal = [&refusals](const QString &text) { refusals << text; };
    // The result tab's grid and summary panel, as the program installs them.
    MainWindowHarness h(QStringLiteral("QBK Blue"), [](MainWindowHarness &) {
        InstallScanConfigHooks();
        InstallResultGrid();
        InstallResultTabHandlers();
    });
    TfMain &w = h.W();
    constexpr qint64 kSize = 40960;
    const QByteArray same(kSize, 'q');
    for (const char *name : {"tree/a.bin", "tree/sub/b.bin", "tree/c.bin", "outside/a.bin"})
        WriteFile(h.dir.file(name), same);
    WriteFile(h.dir.file("tree/d.bin"), QByteArray(kSize, 'd'));
    w.show();
    w.SetScanMode(0);
    w.Tree()->SetPathCheck(h.dir.file("tree"), true);
    w.Ctl<QAbstractButton>("bStart")->click();
    ASSERT_TRUE(refusals.isEmpty()) << refusals.join('\n').toStdString();
    ASSERT_EQ(w.ScanList()->GetCount(true), 1);
    TScan *scan = w.ScanList()->GetScan(0);
    ASSERT_TRUE(PumpUntil([&] { return scan->IsEnded(true); }));
    auto *tab = dynamic_cast<TScanResultTab *>(scan->Window);
    ASSERT_NE(tab, nullptr);
    TScanDrawGrid *grid = ScanDrawGridOf(tab->Grid());
    ASSERT_NE(grid, nullptr);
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
        left += QFile::exists(h.dir.file(name)) ? 1 : 0;
    EXPECT_EQ(left, 1);
    EXPECT_TRUE(QFile::exists(h.dir.file("tree/d.bin")));
    EXPECT_TRUE(QFile::exists(h.dir.file("outside/a.bin")));
    EXPECT_EQ(scan->HandledVolume, uint64_t(2 * kSize));
    EXPECT_EQ(recovered->text(), SummaryVolumeText(2 * kSize));
    ScanStartEnv() = TScanStartEnv();
}

} // namespace
