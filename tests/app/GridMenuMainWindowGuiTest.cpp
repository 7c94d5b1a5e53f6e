// The results grid's menu inside the real main window: its commands read the window's own
// parameter controls (found by their names from the grid), and the window's change of texts
// reaches the menu's captions.
#include "mainwindow/MainWindowHarness.h"

#include "mainwindow/ScanResultTab.h"
#include "results/GridMenu.h"
#include "results/ResultGrid.h"
#include "results/ResultTabHandlers.h"
#include "results/ScanDrawGrid.h"
#include "scan/Scan.h"
#include "scan/ScanList.h"
#include "scan/pools/ScanGroup.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include <memory>
#include <vector>

using namespace qbtest;

namespace {

TEST(GridMenuMainWindowGui, TheMenuReadsTheWindowsParametersAndFollowsItsTexts) {
    if (BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    MainWindowHarness h;
    TfMain &w = h.W();
    InstallResultGrid();
    InstallResultTabHandlers();
    auto owned = std::make_unique<TScanResultTab>(w.Ctl("pScanResultRight"),
                                                  w.Ctl("pScanResultTabs"), w.ScanList());
    TScanResultTab *tab = owned.get();
    auto scan = std::make_unique<TScan>(tab, w.Receiver(), TScanParams(), TScanCriteria(),
                                        QStringList{h.dir.path()}, false,
                                        std::vector<std::vector<TShareDesc>>{});
    // The scan takes ownership of the tab through its OwnedWindow; tab stays as a raw pointer for
    // the calls below.
    scan->OwnedWindow = std::move(owned);
    // AddScan takes the moved scan, so only the returned pointer s is used from here on.
    TScan *s = w.ScanList()->AddScan(nullptr, std::move(scan));
    // Build runs only once the scan is in the window's list, so the grid and its menu come from a
    // scan the window knows.
    tab->Build(s);
    TScanDrawGrid *grid = ScanDrawGridOf(tab->Grid());
    ASSERT_TRUE(grid);
    TGridMenu *menu = GridMenuOf(grid);
    ASSERT_TRUE(menu);

    auto *limit = w.Ctl<QLineEdit>("leSelectionOpenMaxFiles");
    auto *storage = w.Ctl<QLineEdit>("eTrash");
    auto *autoHide = w.Ctl<QCheckBox>("cbAutoHideEmptyGroups");
    auto *answer = w.Ctl<QComboBox>("cbConfirmRemoveDupl");
    ASSERT_TRUE(limit && storage && autoHide && answer);
    // Each control is given a value different from its default, so the menu can only report it by
    // reading the window's own control.
    limit->setText("7");
    storage->setText(h.dir.file("store"));
    autoHide->setChecked(true);
    answer->setCurrentIndex(1);
    EXPECT_EQ(menu->OpenLimitText(), "7");
    // Settings are read only after MakeView, which is the call expected to copy the window's
    // controls into them.
    menu->Commands().MakeView();
    const TCommandSettings &got = menu->Commands().Settings;
    EXPECT_EQ(got.StorageFolder, h.dir.file("store"));
    EXPECT_TRUE(got.AutoHideEmptyGroups);
    EXPECT_EQ(got.ConfirmRemoveDupl, 1);

    QAction *item = menu->Item("miDeleteSelected");
    ASSERT_TRUE(item);
    const QString caption = item->text();
    // The caption is overwritten first, so matching the saved caption after ApplyTexts shows that
    // the window's text change rewrote this menu item.
    item->setText("stale");
    w.ApplyTexts();
    EXPECT_EQ(item->text(), caption);
}

} // namespace
