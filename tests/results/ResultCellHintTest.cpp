// The cell hint's facts read from real files (a hidden read-only file, a file with two hard
// links, a symbolic link, a file deleted since the scan, a failed operation's code) and the
// box's place near the grid's right and bottom edges.
#include "results/ResultCellHint.h"

#include "ResultTestTexts.h"

#include "platform/FileSystem.h"
#include "scan/ScanItem.h"
#include "support/FixtureScan.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

TEST(ResultCellHint, StateIconsFromTheFileSystem) {
    resultstest::EnglishTexts texts;
    qbtest::TempDir dir;
    auto f = qbtest::FixtureScan::Load(dir.path(), R"({"pools":[{"groups":[{"items":[
        {"id":"hidden","path":".secret.txt","size":1234567},
        {"id":"linked","path":"twice.txt"},
        {"id":"link","path":"link.txt","onDisk":false},
        {"id":"gone","path":"gone.txt","state":1}]}]}]})");
    ASSERT_TRUE(f);
    ASSERT_EQ(::chmod(dir.file(".secret.txt").toUtf8().constData(), 0444), 0);
    ASSERT_EQ(platform::CreateHardLink(dir.file("twice.txt"), dir.file("twice-2.txt")), 0u);
    ASSERT_EQ(platform::CreateSymLink(dir.file("twice.txt"), dir.file("link.txt")), 0u);
    ASSERT_EQ(platform::DeleteFileNoFollow(dir.file("gone.txt")), 0u);
    f->Item("gone")->Link->ResultCode = 0x5;

    const TCellHintFacts hidden = CellHintFacts(*f->Item("hidden"), 2, false, 0);
    EXPECT_TRUE(hidden.Readable);
    EXPECT_EQ(hidden.VisibleIcon, 2);
    EXPECT_EQ(hidden.ReadOnlyIcon, 4);
    EXPECT_EQ(hidden.LinkIcon, 6);
    EXPECT_EQ(hidden.Size, "1 234 567 bytes");
    EXPECT_EQ(hidden.Anomaly, "");
    EXPECT_FALSE(hidden.Time.isEmpty());

    const TCellHintFacts linked = CellHintFacts(*f->Item("linked"), 2, false, 0);
    EXPECT_EQ(linked.VisibleIcon, 1);
    EXPECT_EQ(linked.ReadOnlyIcon, 3);
    EXPECT_EQ(linked.LinkIcon, 7);
    EXPECT_EQ(CellHintFacts(*f->Item("link"), 2, false, 0).LinkIcon, 5);

    // Deleted since the scan: no time and no icons, but the scan's name, folder and size.
    const TCellHintFacts gone = CellHintFacts(*f->Item("gone"), 2, false, 0);
    EXPECT_FALSE(gone.Readable);
    EXPECT_EQ(gone.Time, "");
    EXPECT_EQ(gone.VisibleIcon + gone.ReadOnlyIcon + gone.LinkIcon, 0);
    EXPECT_EQ(gone.Name, "gone.txt");
    EXPECT_EQ(gone.Folder, dir.path());
    EXPECT_EQ(gone.Anomaly, "Anomaly code: 0x5");
    EXPECT_EQ(gone.ArchiveIcon, 0);
}

TEST(ResultCellHint, PlaceBesideTheCell) {
    struct Case {
        int x, width, height, right, bottom, upper, lower;
        TCellHintPlace place;
    } cases[] = {
        {100, 200, 80, 1000, 800, 40, 90, {65, 98}},    // room everywhere
        {900, 200, 80, 1000, 800, 40, 90, {775, 98}},   // near the right edge: 25 px before it
        {100, 200, 80, 1000, 150, 40, 90, {65, -45}},   // near the bottom: above the cell
        {20, 400, 80, 300, 800, 40, 90, {0, 98}},       // wider than the grid: never left of 0
        {835, 200, 80, 1000, 800, 40, 90, {800, 98}},   // exactly fits
    };
    for (const Case &c : cases) {
        const TCellHintPlace p =
            CellHintPlace(c.x, c.width, c.height, c.right, c.bottom, c.upper, c.lower);
        EXPECT_EQ(p.Left, c.place.Left) << c.x;
        EXPECT_EQ(p.Top, c.place.Top) << c.x;
    }
}

} // namespace
