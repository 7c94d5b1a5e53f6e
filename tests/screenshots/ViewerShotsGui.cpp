// Pictures of the metadata side grid in a result view (a marked, exiftool-tagged photo) and of
// the full-screen viewer (a photo, and an audio file without a cover showing its placeholder),
// in both shipped themes.
#include "media/decode/FFmpegLib.h"
#include "results/ItemMetadata.h"
#include "results/ResultGrid.h"
#include "results/ResultView.h"
#include "results/ScanDrawGrid.h"
#include "results/SideGrid.h"
#include "results/SideGridPanel.h"
#include "results/Viewer.h"
#include "scan/Scan.h"
#include "scan/ScanGroupItems.h"
#include "scan/ScanItem.h"
#include "startup/Lang.h"
#include "support/FixtureScan.h"
#include "support/Shots.h"
#include "support/TestEnv.h"
#include "ui/theme/ThemeApplier.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

// Finds the tool on the path. Status starts at -1, so the tool counts as successful only when the
// run reports exit status 0.
bool ViewerShotTool(const QString &program, const QStringList &args) {
    int status = -1;
    qbtest::CaptureOutput(QStandardPaths::findExecutable(program), args, &status);
    return status == 0;
}

// The fixture draws a 2400 x 1600 photo with ImageMagick and tags it with exiftool, and makes a
// half-second tone with sox. It then loads a fixture scan with a pool in slot 1 (two photos) and
// one in slot 3 (two tone files). Each item's file is replaced by one of these. The language table
// and themes folder are swapped in and restored as in the other themed fixtures.
class ViewerShotsGui : public ::testing::Test {
protected:
    void SetUp() override {
        const QString built = QCoreApplication::applicationDirPath() + "/../themes";
        // The test is skipped unless the build's themes folder holds QBK Blue.
        if (!QFileInfo::exists(built + "/QBK Blue/Theme.ini")) GTEST_SKIP() << "themes not built";
        if (!FFmpegLoaded()) LoadRessources(QString());
        lang_ = std::make_unique<TLangResources>(dir_.path(), "<Quellbrook>");
        lang_->SetSource(3);
        // exchange keeps the previous table, which TearDown puts back.
        previous_ = gLangResources.exchange(lang_.get());
        SetThemesFolderOverride(QDir(built).absolutePath());

        const QString photo = dir_.path() + "/photo.jpg";
        ASSERT_TRUE(ViewerShotTool("convert", {"-size", "2400x1600", "-seed", "7", "plasma:",
                                               "-blur", "0x3", photo}));
        ASSERT_TRUE(ViewerShotTool(
            "exiftool", {"-q", "-overwrite_original", "-Model=Field Camera X2",
                         "-SerialNumber=40213", "-ExposureTime=1/250", "-ISO=200",
                         "-FNumber=5.6", "-FocalLength=35", "-DateTimeOriginal=2023:07:04 10:15:00",
                         "-GPSLatitude=46.5586", "-GPSLatitudeRef=N", "-GPSLongitude=7.8425",
                         "-GPSLongitudeRef=E", "-GPSAltitude=2061", "-IFD0:Rating=4",
                         "-Orientation#=1", photo}));
        const QString tone = dir_.path() + "/tone.wav";
        ASSERT_TRUE(ViewerShotTool("sox", {"-n", "-r", "22050", "-c", "1", tone, "synth", "0.5",
                                           "sine", "330"}));
        scan_ = qbtest::FixtureScan::Load(dir_.path(), R"({"status": "Ended", "pools": [
          {"slot": 1, "groups": [
            {"items": [{"id": "a", "path": "Photos/2023/alps/summit.jpg"},
                       {"id": "b", "path": "Backup/phone/IMG_20230704_101500.jpg"}]}]},
          {"slot": 3, "groups": [
            {"items": [{"id": "s", "path": "Music/demo/tone.wav"},
                       {"id": "t", "path": "Music/old/tone (1).wav"}]}]}]})");
        ASSERT_TRUE(scan_);
        for (const char *id : {"a", "b"}) Put(scan_->Item(id), photo, 2400, 1600);
        for (const char *id : {"s", "t"}) Put(scan_->Item(id), tone, 0, 0);
    }
    void TearDown() override {
        SetThemesFolderOverride(QString());
        // When SetUp skipped early, lang_ is empty and the global was never exchanged, so nothing
        // is restored.
        if (lang_) gLangResources = previous_;
    }
    static void Put(TScanItem *item, const QString &file, int w, int h) {
        // Any file already at the item's path is removed first, so that the copy can take its
        // place.
        QFile::remove(item->FullPath());
        ASSERT_TRUE(QFile::copy(file, item->FullPath()));
        // The size comes from the source file. The stored width and height are 16-bit, which holds
        // 2400.
        item->Size = uint64_t(QFileInfo(file).size());
        item->EditMedia().Width = uint16_t(w);
        item->EditMedia().Height = uint16_t(h);
    }
    // Each slot's batch of groups is handed to the grid and then freed and deleted here. Slot 1
    // (photos) goes before slot 3 (audio).
    void Feed(TScanDrawGrid &grid) {
        for (int slot : {1, 3}) {
            TGroupChanges *batch = scan_->Batch(slot);
            grid.AddGroups(*batch);
            batch->Free();
            delete batch;
        }
    }
    void Apply(const char *theme) { ApplyTheme(themes_, QString::fromLatin1(theme), TThemeTargets()); }

    qbtest::TempDir dir_;
    qbtest::FixtureCards cards_;
    std::unique_ptr<TLangResources> lang_;
    TLangResources *previous_ = nullptr;
    TThemes themes_;
    std::unique_ptr<qbtest::FixtureScan> scan_;
};

const std::pair<const char *, const char *> kViewerThemes[] = {{"QBK Blue", "blue"},
                                                               {"QBK Dark", "dark"}};

TEST_F(ViewerShotsGui, SideGridOfAMarkedPhoto) {
    for (const auto &[theme, tag] : kViewerThemes) {
        SCOPED_TRACE(theme);
        // A theme that fails to apply throws here, unlike the try/catch in ThemedShots.
        Apply(theme);
        TResultView view(scan_->Scan());
        view.resize(1100, 680);
        TScanDrawGrid *grid = PutGridInView(view, &scan_->Scan());
        Feed(*grid);
        TSideGridLink *link = SideGridLinkOf(grid);
        ASSERT_TRUE(link);
        TScanItem *a = scan_->Item("a");
        a->Link->Checked = 0; // the marks of the previous theme's grid
        // Marks photo a alone, and the refresh updates the selection state from that mark.
        grid->MarkOnly(a, false);
        grid->RefreshSelectionStatus();
        view.show();
        // The picture is taken only after the side grid has been shown, with one more round of
        // events for its contents.
        ASSERT_TRUE(qbtest::PumpUntil([&] { return !link->SideGrid()->isHidden(); }));
        QCoreApplication::processEvents();
        ASSERT_FALSE(qbtest::SaveShot(&view, "sidegrid", tag).isNull());
    }
}

TEST_F(ViewerShotsGui, ViewerWithAPhotoAndWithAPlaceholder) {
    for (const auto &[theme, tag] : kViewerThemes) {
        SCOPED_TRACE(theme);
        Apply(theme);
        TScanDrawGrid grid(&scan_->Scan());
        Feed(grid);
        {
            TfViewer viewer(1, 1, &grid);
            viewer.resize(1280, 800);
            ASSERT_FALSE(qbtest::SaveShot(&viewer, "viewer", tag).isNull());
            // The photo viewer reports -1 from ShownPlaceholder.
            EXPECT_EQ(viewer.ShownPlaceholder(), -1);
        }
        {
            TfViewer viewer(1, 2, &grid);
            viewer.resize(1280, 800);
            ASSERT_FALSE(qbtest::SaveShot(&viewer, "viewer-audio", tag).isNull());
            // The audio file has no cover, so its viewer reports placeholder 2.
            EXPECT_EQ(viewer.ShownPlaceholder(), 2);
        }
    }
}

} // namespace
