// F11 on the results grid of a scan's tab in the real main window: the four layouts of the
// full-screen cycle (maximized; ribbon, group column and summary panel collapsed; full screen
// without a frame; back to normal), each press reading where the window stands.
#include "results/FullScreen.h"
#include "results/GridMenu.h"
#include "results/ResultGrid.h"
#include "results/ResultTabHandlers.h"
#include "results/ScanDrawGrid.h"

#include "mainwindow/FormParts.h"
#include "mainwindow/Main.h"
#include "mainwindow/MainWindowHarness.h"
#include "mainwindow/ScanResultTab.h"
#include "scan/Scan.h"
#include "startup/Lang.h"
#include "support/FixtureScan.h"
#include "support/TestEnv.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QScreen>
#include <QSize>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace fullscreentest {

// An ended scan whose slot-1 pool holds two groups of two small files each, so the grid has rows
// beside its group column and the tab has a summary panel to collapse.
const char kFixture[] = R"({"status": "Ended", "criteria": ["mode=1", "image=1"], "pools": [
  {"slot": 1, "groups": [
    {"items": [{"path": "i/1.jpg", "size": 40}, {"path": "j/1.jpg", "size": 40}]},
    {"items": [{"path": "i/2.jpg", "size": 30}, {"path": "j/2.jpg", "size": 30}]}]}]})";

// The main window with one scan's result tab on its result page.
struct TabInWindow {
    // If the fixture fails to load, tab and grid stay null; every test checks grid before going
    // on. The window is sized and shown normal before the tab is built, so the first F11 always
    // starts from a framed 1000x700 window.
    TabInWindow() {
        fixture = qbtest::FixtureScan::Load(dir.path(), kFixture);
        if (!fixture) return;
        TfMain &w = h.W();
        w.resize(1000, 700);
        w.showNormal();
        // The grid and the tab handlers are installed before the tab is built and wired.
        InstallResultGrid();
        InstallResultTabHandlers();
        tab = std::make_unique<TScanResultTab>(w.Ctl("pScanResultRight"), w.Ctl("pScanResultTabs"));
        fixture->Scan().Window = tab.get();
        tab->Build(&fixture->Scan());
        WireResultTab(*tab, &fixture->Scan());
        tab->AddGroups(fixture->Batch(1));
        // The result page is made current so the grid and the ribbon are really shown; Observe
        // reads the ribbon's visibility.
        w.PageControl("pcMain")->setCurrentWidget(w.Ctl("tsScanResult"));
        tab->ShowResult(true);
        grid = ScanDrawGridOf(tab->Grid());
    }
    // The tab is destroyed first, then the scan's pointer to it is cleared, before the fixture
    // itself goes.
    ~TabInWindow() {
        tab.reset();
        if (fixture) fixture->Scan().Window = nullptr;
    }
    // Press and release go straight to the grid, not through focus. Processing events afterwards
    // lets the layout change land before the next Observe.
    void F11() {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_F11, Qt::NoModifier);
        QApplication::sendEvent(grid, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_F11, Qt::NoModifier);
        QApplication::sendEvent(grid, &release);
        QApplication::processEvents();
    }
    QWidget *Ribbon() { return h.W().Ctl("pRibbon"); }

    // Declared first, so the harness and its window are destroyed after all the other members.
    qbtest::MainWindowHarness h;
    qbtest::TempDir dir;
    std::unique_ptr<qbtest::FixtureScan> fixture;
    std::unique_ptr<TScanResultTab> tab;
    TScanDrawGrid *grid = nullptr;
};

// What a layout is made of.
struct Layout {
    Qt::WindowState state;
    bool frameless, ribbon, collapsed;
};

std::string Describe(const Layout &l) {
    return "state " + std::to_string(int(l.state)) + (l.frameless ? " frameless" : " framed") +
           (l.ribbon ? " ribbon" : " no-ribbon") + (l.collapsed ? " collapsed" : " open");
}

// Several window-state flags are reduced to one, in the order full screen, minimized, maximized,
// none; for example maximized together with full screen reads as full screen.
Layout Observe(TabInWindow &t) {
    TfMain &w = t.h.W();
    const Qt::WindowStates s = w.windowState();
    const Qt::WindowState state = s.testFlag(Qt::WindowFullScreen)  ? Qt::WindowFullScreen
                                  : s.testFlag(Qt::WindowMinimized) ? Qt::WindowMinimized
                                  : s.testFlag(Qt::WindowMaximized) ? Qt::WindowMaximized
                                                                    : Qt::WindowNoState;
    // A part counts as collapsed only at exactly kCollapsedWidth.
    const bool column = t.grid->ColWidth(0) == kCollapsedWidth;
    const bool panel = t.tab->pLeft->width() == kCollapsedWidth;
    // The column and the panel go together in every layout of the cycle.
    EXPECT_EQ(column, panel);
    return {state, w.windowFlags().testFlag(Qt::FramelessWindowHint), t.Ribbon()->isVisible(),
            column && panel};
}

// The cycle runs once with the ribbon wanted and once without. The ribbon comes back only in the
// two layouts that are not collapsed, and then only if it is wanted.
TEST(FullScreenGui, F11GoesThroughTheFourLayoutsAndBackToNormal) {
    TabInWindow t;
    ASSERT_TRUE(t.grid);
    ASSERT_TRUE(t.Ribbon());
    auto *ribbonBox = t.h.W().Ctl<QCheckBox>("cbRibbonVisible");
    ASSERT_TRUE(ribbonBox);
    for (const bool ribbonWanted : {true, false}) {
        SCOPED_TRACE(ribbonWanted ? "ribbon wanted" : "ribbon not wanted");
        // Both the checkbox and the ribbon itself are set, so the starting layout already matches
        // the wish.
        ribbonBox->setChecked(ribbonWanted);
        t.Ribbon()->setVisible(ribbonWanted);
        const int normalColumn = t.grid->ColWidth(0);
        ASSERT_GT(normalColumn, kCollapsedWidth);
        // With ribbonWanted false, the first press expects a maximized, framed window without a
        // ribbon and with the column and panel open.
        const Layout steps[] = {
            {Qt::WindowMaximized, false, ribbonWanted, false},
            {Qt::WindowMaximized, false, false, true},
            {Qt::WindowFullScreen, true, false, true},
            {Qt::WindowNoState, false, ribbonWanted, false},
        };
        // The menu item offers the opposite of the current state: "Enlarge" while the column is
        // collapsed, "Reduce" while it is open.
        const char *captions[] = {"Reduce the panel", "Enlarge the panel", "Enlarge the panel",
                                  "Reduce the panel"};
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE("press " + std::to_string(i + 1));
            t.F11();
            const Layout got = Observe(t);
            EXPECT_EQ(Describe(got), Describe(steps[i]));
            EXPECT_EQ(GridMenuOf(t.grid)->Item("miPanelSize")->text(), captions[i]);
            EXPECT_TRUE(t.h.W().isVisible()) << "a change of frame hides the window until shown";
        }
        // Back at the widths the layout had before.
        EXPECT_EQ(t.grid->ColWidth(0), normalColumn);
        EXPECT_EQ(t.tab->pLeft->width(), 202);
    }
}

// Full screen covers the whole screen, the maximized window lies within it, and the window
// comes back at the size it had before the first press.
TEST(FullScreenGui, FullScreenCoversTheScreenAndNormalComesBackAtItsSize) {
    TabInWindow t;
    ASSERT_TRUE(t.grid);
    TfMain &w = t.h.W();
    // Taken before any press, so the last press must restore the pre-cycle size.
    const QSize before = w.size();
    t.F11();
    EXPECT_TRUE(w.screen()->geometry().contains(w.geometry()));
    // Two more presses: collapsed, then frameless full screen.
    t.F11();
    t.F11();
    ASSERT_TRUE(w.windowState().testFlag(Qt::WindowFullScreen));
    // Polled rather than checked once, because the geometry can settle after the state flag is
    // already set.
    EXPECT_TRUE(qbtest::PumpUntil([&] { return w.geometry() == w.screen()->geometry(); }))
        << w.geometry().width() << "x" << w.geometry().height();
    t.F11();
    EXPECT_TRUE(qbtest::PumpUntil([&] { return w.size() == before; }))
        << w.width() << "x" << w.height();
}

// No state of its own: each press starts from what the window shows, whoever changed it.
TEST(FullScreenGui, EachPressStartsFromTheWindowAsItIs) {
    // A case changes the window or grid by other means, then expects the layout that one F11 press
    // produces.
    struct Case {
        const char *what;
        std::function<void(TabInWindow &)> before;
        Layout after;
    };
    const Case cases[] = {
        {"minimized: restored with everything back",
         [](TabInWindow &t) {
             // Only the column is collapsed before minimizing, yet the press restores a normal
             // window with the ribbon and an open column.
             t.grid->SetGroupColumnCollapsed(true);
             t.h.W().showMinimized();
         },
         {Qt::WindowNoState, false, true, false}},
        {"maximized by the user with the column reduced by hand: both collapse",
         [](TabInWindow &t) {
             // The panel-size menu item collapses the column by hand before the user maximizes.
             GridMenuOf(t.grid)->Item("miPanelSize")->trigger();
             t.h.W().showMaximized();
         },
         {Qt::WindowMaximized, false, false, true}},
        {"collapsed, then restored by the user: maximized, nothing else changes",
         [](TabInWindow &t) {
             // Two presses reach the collapsed layout; restoring by hand then leaves the collapse
             // in place.
             t.F11();
             t.F11();
             t.h.W().showNormal();
         },
         {Qt::WindowMaximized, false, false, true}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh window for each case, so nothing carries over from the case before.
        TabInWindow t;
        ASSERT_TRUE(t.grid);
        t.h.W().Ctl<QCheckBox>("cbRibbonVisible")->setChecked(true);
        c.before(t);
        // Lets the setup's window changes take effect before the press reads them.
        QApplication::processEvents();
        t.F11();
        EXPECT_EQ(Describe(Observe(t)), Describe(c.after));
    }
}

} // namespace fullscreentest
