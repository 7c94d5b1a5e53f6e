// The metadata side grid: its GPS row and map link, the menu, the copied text, its height and
// the fitted columns; and linked to a real results grid: one marked file shows its rows once
// the background reader delivered them (an exiftool-tagged JPEG), two marks hide the grid.
#include "results/SideGrid.h"

#include "media/metadata/MediaInfo.h"
#include "results/ItemMetadata.h"
#include "results/ScanDrawGrid.h"
#include "results/SideGridPanel.h"
#include "scan/ScanItem.h"
#include "scan/ScanGroupItems.h"
#include "support/FixtureScan.h"
#include "support/TestEnv.h"
#include "ResultTestTexts.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QStandardPaths>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Swaps the class-wide map-link opener for a recorder, so a triggered link only appends its URL to
// opened. TearDown puts the saved opener back so later tests see the real one.
class SideGridGui : public ::testing::Test {
protected:
    void SetUp() override {
        savedOpener = TExifStringGrid::MapLinkOpener();
        TExifStringGrid::MapLinkOpener() = [this](const QUrl &url) { opened << url.toString(); };
    }
    void TearDown() override { TExifStringGrid::MapLinkOpener() = savedOpener; }
    resultstest::EnglishTexts texts;
    QStringList opened;
    std::function<void(const QUrl &)> savedOpener;
};

TEST_F(SideGridGui, AGpsRowShowsShortTextsAndTheLinkKeepsTheWholeOnes) {
    TExifStringGrid grid;
    QStringList names{"Model"}, values{"EOS"};
    // The row shows each coordinate with a decimal point and cut to 8 characters: "48,8584123"
    // becomes "48.85841" and "-2,294512" becomes "-2.29451". The link keeps every digit.
    const QString lat = "48,8584123", lon = "-2,294512"; // decimal commas, 10 and 9 characters
    grid.ShowMetadata(names, values, &lat, &lon);
    // A header row, the Model row and the added GPS row.
    ASSERT_EQ(grid.rowCount(), 3);
    EXPECT_EQ(grid.item(2, 0)->text(), "GPS");
    EXPECT_EQ(grid.item(2, 1)->text(), "48.85841, -2.29451");
    EXPECT_TRUE(grid.MapLink().endsWith("q=48.8584123,-2.294512")) << grid.MapLink().toStdString();
    EXPECT_TRUE(grid.isVisibleTo(nullptr) || !grid.isHidden());
    grid.PopupMenuPopup();
    EXPECT_TRUE(grid.miCopyToClipboard->isVisible());
    EXPECT_TRUE(grid.miShowInMap->isVisible());
    grid.miShowInMap->trigger();
    // The map entry hands the link, as a URL, to the recording opener.
    EXPECT_EQ(opened, QStringList{QUrl(grid.MapLink()).toString()});

    // The next file without a position empties the link: the menu offers only the copy, and
    // the map entry opens nothing.
    QStringList n2{"ISO", "Model", "Title"}, v2{"100", "EOS", "x"};
    grid.ShowMetadata(n2, v2, nullptr, nullptr);
    EXPECT_TRUE(grid.MapLink().isEmpty());
    grid.PopupMenuPopup();
    EXPECT_FALSE(grid.miShowInMap->isVisible());
    grid.OpenGpsLink();
    // With an empty link the opener is not called, so the count stays at 1.
    EXPECT_EQ(opened.size(), 1);
    // Three rows: four rows high, 19 pixels each and one more.
    EXPECT_EQ(grid.rowCount(), 4);
    // 4 rows at 19 pixels make 76, plus one pixel.
    EXPECT_EQ(grid.height(), 77);
    EXPECT_EQ(grid.miShowInMap->text(), "Show on a map");
}

TEST_F(SideGridGui, CopyGivesTheHeaderUnderlinedAndOneLinePerRow) {
    TExifStringGrid grid;
    // The leading space and tab and the trailing control character are stripped from the copied
    // value, leaving "padded".
    QStringList names{"ISO", "Title"}, values{"200", " \tpadded\x01"};
    grid.ShowMetadata(names, values, nullptr, nullptr);
    grid.CopyAllToClipboard();
    // "Metadata\tValue" is 14 characters long, so the underline is 14 equals signs.
    const QString expected = "Metadata\tValue\r\n" + QString(14, u'=') +
                             "\r\nISO\t200\r\nTitle\tpadded\r\n";
    EXPECT_EQ(QApplication::clipboard()->text(), expected);
}

TEST_F(SideGridGui, FittedColumnsKeepTheirTotalWhenTheFirstIsDragged) {
    TExifStringGrid grid;
    grid.resize(196, 70);
    // Before the first fit the widths change freely.
    grid.setColumnWidth(0, 100);
    EXPECT_EQ(grid.columnWidth(1), TExifStringGrid::kDefaultColWidth);
    grid.setColumnWidth(0, TExifStringGrid::kDefaultColWidth);
    grid.FitColumns();
    const int total = grid.FittedWidth();
    EXPECT_EQ(total, 195);
    const int second = grid.columnWidth(1);
    // Dragging column 0 wider by 20 takes the same 20 pixels from column 1, so the fitted total
    // stays at 195.
    grid.horizontalHeader()->resizeSection(0, grid.columnWidth(0) + 20);
    EXPECT_EQ(grid.columnWidth(1), second - 20);
    EXPECT_EQ(grid.columnWidth(0) + grid.columnWidth(1), total);
}

// ---- Linked to the results grid ----

TEST_F(SideGridGui, OneMarkedTaggedJpegShowsItsRowsAndTwoMarksHideThem) {
    // Makes a real 64x48 JPEG with ImageMagick's convert and writes GPS, altitude and rating tags
    // with exiftool. Both tools must be found on the PATH, and each exit status is asserted.
    qbtest::TempDir dir;
    qbtest::FixtureCards cards;
    const QString made = dir.path() + "/made.jpg";
    int status = -1;
    qbtest::CaptureOutput(QStandardPaths::findExecutable("convert"), {"-size", "64x48", "xc:#c08030", made}, &status);
    ASSERT_EQ(status, 0);
    qbtest::CaptureOutput(QStandardPaths::findExecutable("exiftool"),
                          {"-q", "-overwrite_original", "-GPSLatitude=47.3769",
                           "-GPSLatitudeRef=N", "-GPSLongitude=8.5417", "-GPSLongitudeRef=E",
                           "-GPSAltitude=408", "-IFD0:Rating=2", made},
                          &status);
    ASSERT_EQ(status, 0);
    // One group of two items in slot 1. Item a's file is then replaced with the tagged JPEG, and
    // its recorded size is set to the new file's size.
    auto scan = qbtest::FixtureScan::Load(
        dir.path(), R"({"pools": [{"slot": 1, "groups": [{"items": [
            {"id": "a", "path": "a.jpg"}, {"id": "b", "path": "b.jpg"}]}]}]})");
    ASSERT_TRUE(scan);
    TScanItem *a = scan->Item("a"), *b = scan->Item("b");
    QFile::remove(a->FullPath());
    ASSERT_TRUE(QFile::copy(made, a->FullPath()));
    a->Size = uint64_t(QFileInfo(made).size());

    QWidget panel;
    TScanDrawGrid grid(&scan->Scan(), &panel);
    // The caller owns the batch: after the grid has taken the groups, it is freed and deleted
    // here.
    TGroupChanges *batch = scan->Batch(1);
    grid.AddGroups(*batch);
    batch->Free();
    delete batch;
    TSideGridLink *link = AttachSideGrid(&grid, &panel);
    ASSERT_TRUE(link);
    TExifStringGrid *side = link->SideGrid();
    EXPECT_EQ(side->objectName(), "sgExif");
    // The side grid starts hidden until exactly one file is marked.
    EXPECT_TRUE(side->isHidden());

    grid.MarkOnly(a, false);
    grid.RefreshSelectionStatus();
    // Metadata arrives from a background reader, so events are pumped until item a has its record.
    ASSERT_TRUE(qbtest::PumpUntil([&] { return ItemMetadataOf(a) != nullptr; }));
    ASSERT_FALSE(side->isHidden());
    QStringList shown;
    for (int r = 1; r < side->rowCount(); ++r)
        shown << side->item(r, 0)->text() + u'=' + side->item(r, 1)->text();
    // A rating of 2 shows as two black stars followed by three white ones, five in all.
    const QString star = QString(QChar(0x2605)), white = QString(QChar(0x2606));
    EXPECT_TRUE(shown.contains("Rating=" + star.repeated(2) + white.repeated(3)))
        << shown.join('|').toStdString();
    const TMediaInfo *info = ItemMetadataOf(a);
    EXPECT_NEAR(info->Latitude, 47.3769, 1e-4);
    EXPECT_NEAR(info->Longitude, 8.5417, 1e-4);
    // The GPS row uses the locale number text cut to 8 characters per coordinate, while the map
    // link carries the whole texts.
    const QString lat = LocaleGeneralNumber(info->Latitude), lon = LocaleGeneralNumber(info->Longitude);
    EXPECT_TRUE(shown.contains("GPS=" + lat.left(8) + ", " + lon.left(8)))
        << shown.join('|').toStdString();
    EXPECT_TRUE(side->MapLink().endsWith("q=" + lat + "," + lon)) << side->MapLink().toStdString();

    grid.MarkItem(b);
    grid.RefreshSelectionStatus();
    EXPECT_TRUE(side->isHidden());

    // A moved or deleted file shows nothing.
    grid.ClearMarks();
    a->Link->State = 3;
    grid.MarkOnly(a, false);
    link->ShowItemMetadata(a);
    EXPECT_TRUE(side->isHidden());

    // The main window's "show metadata" box off: the side grid is left alone.
    a->Link->State = 0;
    // This box has no parent and is never passed to the link; only its object name "cbShowExif"
    // ties it to the check.
    QCheckBox showExif;
    showExif.setObjectName("cbShowExif");
    showExif.setChecked(false);
    link->ShowItemMetadata(a);
    EXPECT_TRUE(side->isHidden());
    showExif.setChecked(true);
    link->ShowItemMetadata(a);
    EXPECT_FALSE(side->isHidden());
}

} // namespace
