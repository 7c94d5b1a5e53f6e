// Pictures of a result view whose grid reads the sizes of its photos for the dimension
// highlight (a media search that read no media facts): the "Collecting data" overlay over the
// grid, caught midway, in both shipped themes.
#include "BuiltThemeShots.h"
#include "support/FixtureScan.h"
#include "support/Shots.h"
#include "support/TestEnv.h"

#include "media/pools/SimilarScan.h"
#include "results/Export.h"
#include "results/GridCommands.h"
#include "results/ResultSummaryPanel.h"
#include "results/GridMenu.h"
#include "results/GridWorkers.h"
#include "results/ResultGrid.h"
#include "results/ResultView.h"
#include "results/ScanDrawGrid.h"
#include "results/ThumbnailLoader.h"
#include "scan/Scan.h"
#include "scan/ScanGroupItems.h"
#include "scan/ScanHooks.h"
#include "scan/ScanItem.h"
#include "startup/Lang.h"
#include "ui/ImageData.h"
#include "ui/theme/ThemeApplier.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <memory>

namespace {

// Returns true only when the program is found on the PATH and CaptureOutput reports a status of 0;
// when it is not found, status keeps its -1 and the result is false, so a missing ImageMagick
// fails the test rather than skipping it.
bool Tool(const char *name, const QStringList &args) {
    const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
    int status = -1;
    if (!path.isEmpty()) qbtest::CaptureOutput(path, args, &status);
    return status == 0;
}

// Keeps copies of the two globals gScanMediaHooks and gMediaPoolFactory, so a test can install the
// media pools and TearDown can put the hooks back.
class GridLoadAllShotsGui : public BuiltThemeShotsWithLang {
protected:
    void SetUp() override {
        BuiltThemeShotsWithLang::SetUp();
        if (IsSkipped()) return;
        // The copies are taken before InstallMediaPools runs, so they hold the state that existed
        // before this test.
        savedHooks_ = gScanMediaHooks;
        savedFactory_ = gMediaPoolFactory;
        nsScan::InstallMediaPools();
        // Whatever InstallMediaPools did to gMediaPoolFactory is undone at once, so
        // gScanMediaHooks is the only one of the two globals left changed, and TearDown restores
        // it.
        gMediaPoolFactory = savedFactory_;
    }
    void TearDown() override {
        gScanMediaHooks = savedHooks_;
        BuiltThemeShotsWithLang::TearDown();
    }
    qbtest::TempDir dir_;
    qbtest::FixtureCards cards_;
    TScanMediaHooks savedHooks_;
    TMediaPoolFactory savedFactory_ = nullptr;
};

TEST_F(GridLoadAllShotsGui, CollectingDataOverlayMidway) {
    const QByteArray json = R"({"status": "Ended", "criteria": ["mode=2", "image=1"], "pools": [
      {"slot": 1, "groups": [
        {"items": [{"id": "a1", "path": "Photos/2023/harbour at dusk.jpg"},
                   {"id": "a2", "path": "Backup/phone/IMG_20230704_191500.jpg"},
                   {"id": "a3", "path": "Downloads/harbour at dusk (1).jpg"}]},
        {"items": [{"id": "b1", "path": "Photos/family/garden party.jpg"},
                   {"id": "b2", "path": "Desktop/scan0042.jpg"}]},
        {"items": [{"id": "c1", "path": "Photos/trips/mountain lake.jpg"},
                   {"id": "c2", "path": "Photos/trips/copies/mountain lake.jpg"},
                   {"id": "c3", "path": "Old disk/DCIM/DSC_0193.jpg"}]}
      ]}]})";
    QString error;
    auto f = qbtest::FixtureScan::Load(dir_.path(), json, &error);
    ASSERT_TRUE(f) << error.toStdString();
    // Sizes and seeds for the generated photos. Within a group the seed is shared, and a1 and a3
    // also share size 640x480, which is why the checks at the end expect them in one sub-group.
    const struct {
        const char *id, *size;
        int seed;
    } photos[] = {{"a1", "640x480", 3}, {"a2", "320x240", 3}, {"a3", "640x480", 3},
                  {"b1", "480x640", 8}, {"b2", "480x640", 8}, {"c1", "800x450", 5},
                  {"c2", "400x225", 5}, {"c3", "400x225", 5}};
    // Nothing here ever sets this flag, so each extraction runs to its end.
    std::atomic<bool> stop{false};
    for (const auto &p : photos) {
        TScanItem *item = f->Item(QString::fromLatin1(p.id));
        ASSERT_TRUE(item);
        const QString path = item->FullPath();
        ASSERT_TRUE(Tool("convert", {"-size", p.size, "-seed", QString::number(p.seed),
                                     "plasma:", path}));
        // The size of the real generated file, so the group volumes summed below match what is on
        // disk.
        item->Size = uint64_t(QFileInfo(path).size());
        ExtractThumbnail(item, tsNone, stop);
        // Each photo must now have its thumbnail in its own cache before any grid draws it.
        EXPECT_EQ(ThumbStateOf(item).load(), tsInOwnCache) << p.id;
    }
    for (nsScan::TGroupItems *g : f->Groups()) {
        g->Volume = 0;
        for (const TScanItem *item : *g) g->Volume += item->Size;
    }
    for (const ShotTheme &t : kShotThemes) {
        ApplyTheme(themes_, QString::fromLatin1(t.folder), TThemeTargets{}, Theme);
        // Every round reads the files anew.
        for (TScanItem *item : f->Items()) {
            // Clearing the stored info and the width and height leaves the dimension highlight no
            // facts to reuse, so the check that a1 has width 640 proves the file was read.
            item->Row.InfoStored = 0;
            item->EditMedia().Width = item->EditMedia().Height = 0;
        }
        // Every group's sub-groups are assigned anew before the view is built, so the sub-group
        // checks at the end of a round don't rest on the previous theme's round.
        for (nsScan::TGroupItems *g : f->Groups()) g->AssignSubGroups(0, 0, nullptr);
        TResultView view(f->Scan());
        view.resize(1100, 560);
        TScanDrawGrid *grid = PutGridInView(view, &f->Scan());
        TGroupChanges *batch = f->Batch(1);
        grid->AddGroups(*batch);
        // The batch belongs to the test, which frees it and deletes it once the grid has taken its
        // groups.
        batch->Free();
        delete batch;
        view.pLeft->Refresh(VisibleGroupsOfScan(f->Scan()), 100.0f, 0);
        view.show();
        QCoreApplication::processEvents();
        grid->viewport()->repaint();
        // Waits until the thumbnail loader is idle, so the overlay picture shows finished
        // thumbnails under it.
        ASSERT_TRUE(qbtest::PumpUntil([&] { return grid->ThumbnailLoader()->Idle(); }));
        TGridMenu *menu = GridMenuOf(grid);
        ASSERT_TRUE(menu);
        TGridCommands &c = menu->Commands();
        // The command's own progress handler is kept, so the wrapper below forwards every position
        // before it looks at it.
        auto step = c.OverlayProgress;
        bool shot = false;
        // Only at position 3, and only the first time, does the wrapper check that the overlay is
        // visible, that it reads "Collecting data" and that it has a fill, and then save the
        // picture while the job is still midway.
        c.OverlayProgress = [&](int position) {
            step(position);
            if (position != 3 || shot) return;
            shot = true;
            EXPECT_TRUE(view.pJobRunning->isVisible());
            EXPECT_EQ(view.pJobRunning->lJobRunning->text(), "Collecting data");
            EXPECT_GT(view.pJobRunning->FillWidth(), 0);
            EXPECT_FALSE(
                qbtest::SaveShot(&view, "grid-collecting-data", QString::fromLatin1(t.shot))
                    .isNull());
        };
        menu->Item("miHighlightSameDimensions")->trigger();
        // The checks that follow trigger() expect the whole command, overlay included, to have run
        // before trigger() returns.
        EXPECT_TRUE(shot);
        EXPECT_FALSE(view.pJobRunning->isVisible());
        EXPECT_EQ(f->Item("a1")->Media().Width, 640);
        // a1 must have been given a sub-group other than INT32_MAX, and must share it with a3, the
        // photo with the same size and seed.
        EXPECT_NE(f->Item("a1")->Link->SubGroup, INT32_MAX);
        EXPECT_EQ(f->Item("a1")->Link->SubGroup, f->Item("a3")->Link->SubGroup);
    }
}

} // namespace
