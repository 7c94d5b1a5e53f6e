// The results grid inside a scan's result tab: the tab makes it through the installed factory,
// the pools' batches reach it and the tab's counters come from it, and when the scan is freed
// while the grid's thumbnail worker is busy the grid lets go of the items first.
#include "results/GridCommands.h"
#include "results/GridMenu.h"
#include "results/GridWorkers.h"
#include "results/ResultGrid.h"
#include "results/ResultView.h"
#include "results/ScanDrawGrid.h"

#include "mainwindow/ScanResultTab.h"
#include "scan/Scan.h"
#include "scan/ScanGroupItems.h"
#include "startup/Lang.h"
#include "support/FixtureScan.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// Twenty groups of two files keep the worker busy long enough to still be working when the scan is
// freed.
TEST(ResultTabGridGui, TheTabShowsTheGridAndReleasesItBeforeTheScanGoes) {
    qbtest::TempDir dir;
    qbtest::FixtureCards cards;
    QByteArray json = R"({"status": "Run", "pools": [{"slot": 1, "groups": [)";
    // Each group has two 100-byte files; the comma goes before every group but the first (g is 0
    // there), so the array stays valid JSON.
    for (int g = 0; g < 20; ++g)
        json += QStringLiteral(R"(%1{"items": [{"path": "a%2/1.jpg", "size": 100}, {"path": "b%2/1.jpg", "size": 100}]})")
                    .arg(g ? "," : "")
                    .arg(g)
                    .toUtf8();
    json += "]}]}";
    auto f = qbtest::FixtureScan::Load(dir.path(), json);
    ASSERT_TRUE(f);
    // A panel with a strip widget stands in for the window area the tab builds into, sized so the
    // grid has room to lay out.
    QWidget right;
    auto *layout = new QVBoxLayout(&right);
    auto *strip = new QWidget(&right);
    layout->addWidget(strip);
    right.resize(1200, 800);
    right.show();
    // Installed before Build, since the tab gets its grid from the installed factory when it
    // builds.
    InstallResultGrid();
    TScanResultTab tab(&right, strip);
    f->Scan().Window = &tab;
    tab.Build(&f->Scan());
    ASSERT_TRUE(tab.Grid());
    TScanDrawGrid *grid = ScanDrawGridOf(tab.Grid());
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->objectName(), QStringLiteral("dgScan"));
    EXPECT_EQ(grid->parentWidget(), tab.pScanResult.data());
    {
        // The grid's long tasks show their overlay over the grid, with a cancel button that
        // sets the commands' flag.
        TGridCommands &c = GridMenuOf(grid)->Commands();
        auto *box = grid->findChild<TResultOverlay *>(QStringLiteral("pJobRunning"));
        ASSERT_TRUE(box);
        EXPECT_TRUE(box->isHidden());
        ASSERT_TRUE(c.ShowOverlay && c.OverlayProgress && c.HideOverlay);
        // Cleared first so that the 1 seen after the click can only come from the cancel button.
        c.CancelFlag = 0;
        c.ShowOverlay(10);
        EXPECT_FALSE(box->isHidden());
        EXPECT_EQ(box->lJobRunning->text(), GetLangString(11314));
        // Progress of 5 out of the 10 given to ShowOverlay, so the fill is some of the track but
        // not all of it.
        c.OverlayProgress(5);
        EXPECT_GT(box->FillWidth(), 0);
        EXPECT_LT(box->FillWidth(), box->TrackWidth());
        box->bJobRunning->click();
        EXPECT_EQ(c.CancelFlag, 1);
        c.HideOverlay();
        EXPECT_TRUE(box->isHidden());
        // Reset so that work later in the test does not start out cancelled.
        c.CancelFlag = 0;
    }
    // Every request keeps the worker busy for a while.
    std::atomic<int> started{0};
    // The first callback sends the worker's results back to the grid. The second stands in for the
    // real work: it counts how many requests started, sleeps up to 200 ms in 1 ms steps, and marks
    // the item failed.
    grid->ReplaceWorkers(std::make_unique<TThumbnailWorker>(
                             [grid](int m, TScanItem *i) { grid->PostFromWorker(m, i); },
                             [&](TScanItem *item, uint8_t, const std::atomic<bool> &stop) {
                                 ++started;
                                 // The stop flag is checked every millisecond, so a request can
                                 // end early instead of sleeping out the full 200 ms.
                                 for (int i = 0; i < 200 && !stop; ++i)
                                     std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                 ThumbStateOf(item).store(tsFailed);
                             }),
                         nullptr);
    tab.AddGroups(f->Batch(1));
    EXPECT_EQ(grid->VisibleGroups.size(), 20u);
    EXPECT_EQ(tab.GridGroupCount(), 20);
    EXPECT_EQ(tab.GridFileCount(), 40);
    EXPECT_EQ(tab.GridGroupNumbering(), 20);
    // One extra 100-byte copy in each of the 20 groups: 20 × 100 = 2000.
    EXPECT_EQ(tab.GridDuplicateVolume(), 20 * 100);
    // Showing and repainting the grid makes it hand items to the worker. The loop below runs
    // events for up to about 400 ms (200 × 2 ms) until a request starts.
    tab.pScanResult->show();
    grid->repaint();
    for (int i = 0; i < 200 && started == 0; ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_GT(started.load(), 0);
    // QPointer goes null once the grid is deleted, so the check after the reset shows the grid
    // went with the fixture.
    QPointer<TScanDrawGrid> watch(grid);
    const auto start = std::chrono::steady_clock::now();
    f.reset(); // the scan goes with its items; the grid first
    EXPECT_TRUE(watch.isNull());
    // Had each of the 40 items run its full 200 ms, the reset would take about 8 s; staying under
    // 2 s shows the running request was stopped.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // Runs any events still queued from the worker, now that the grid is gone.
    QCoreApplication::processEvents();
}

} // namespace

namespace {

TEST(ResultTabGridGui, TheResultViewTakesTheGridAndShowsItsMarks) {
    qbtest::TempDir dir;
    qbtest::FixtureCards cards;
    auto f = qbtest::FixtureScan::Load(dir.path(), R"({"pools": [{"slot": 1, "groups": [
      {"items": [{"id": "a", "path": "x/a.jpg", "size": 1310720}, {"path": "y/a.jpg", "size": 1310720}]}]}]})");
    ASSERT_TRUE(f);
    TResultView view(f->Scan());
    view.resize(1000, 600);
    view.show();
    // Puts the grid into the view and records it as the view's dgScan.
    TScanDrawGrid *grid = PutGridInView(view, &f->Scan());
    EXPECT_EQ(view.dgScan, grid);
    EXPECT_EQ(grid->objectName(), QStringLiteral("dgScan"));
    TGroupChanges *batch = f->Batch(1);
    grid->AddGroups(*batch);
    // The test owns the batch: it frees and deletes it once the grid has taken its groups.
    batch->Free();
    delete batch;
    grid->MarkItem(f->Item("a"));
    grid->RefreshSelectionStatus();
    // The count in brackets is the number of marked files: one, after item "a" was marked.
    EXPECT_FALSE(view.sbStatusPanel0->text().isEmpty());
    EXPECT_TRUE(view.sbStatusPanel0->text().contains(QStringLiteral("(1)")));
}

} // namespace
