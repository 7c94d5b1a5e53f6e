// The results grid over real fixture scans: groups arriving in batches, the empty grid's texts,
// the cell layout at every zoom level, marking by clicks (also under a random click sequence),
// reordering by drag, locating a file, and thumbnails: a miss is queued once and no more than
// the allowed number of pictures stays in memory while many rows scroll by.
#include "results/GridWorkers.h"
#include "results/ResultTabHandlers.h"
#include "results/ScanDrawGrid.h"

#include "scan/Scan.h"
#include "scan/ScanGroupItems.h"
#include "scan/ScanItem.h"
#include "scan/pools/ScanGroup.h"
#include "startup/Lang.h"
#include "support/FixtureScan.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include <random>

namespace {

using nsScan::TGroupItems;
using qbtest::FixtureScan;

// Builds the JSON for one pool in slot 1 with `groups` groups of `items` images each. Item i of
// group g gets id "g<g>i<i>", path "f<g>/p<i>.jpg" and size 1000*(i+1)+g. For example, g=2, i=1
// gives "g2i1", "f2/p1.jpg" and 2002 bytes, so sizes are distinct across groups and rise within a
// group.
QByteArray ImageGroups(int groups, int items, const char *status = "Ended") {
    QByteArray json = QByteArray(R"({"status": ")") + status + R"(", "pools": [{"slot": 1, "groups": [)";
    for (int g = 0; g < groups; ++g) {
        // A comma goes before every group but the first, so the array stays valid JSON for any
        // count, zero included.
        json += g ? "," : "";
        json += R"({"items": [)";
        for (int i = 0; i < items; ++i)
            json += QStringLiteral(R"(%1{"id": "g%2i%3", "path": "f%2/p%3.jpg", "size": %4, "width": 640, "height": 480})")
                        .arg(i ? "," : "")
                        .arg(g)
                        .arg(i)
                        .arg(1000 * (i + 1) + g)
                        .toUtf8();
        // Closes this group's items array and its object.
        json += "]}";
    }
    // Closes, in order, the groups array, the pool object, the pools array and the top-level
    // object.
    return json + "]}]}";
}

// Input as the window system delivers it.
namespace input {
// Builds one mouse event the way a real one arrives. The held-buttons set is empty on a release
// and on a move without a button; otherwise it is the given button. A move's own button is always
// NoButton.
void Send(QWidget *w, QEvent::Type type, Qt::MouseButton button, Qt::KeyboardModifiers mods,
          QPoint pos) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton
                                  : type == QEvent::MouseMove && button == Qt::NoButton
                                      ? Qt::NoButton
                                      : Qt::MouseButtons(button);
    // The global position comes from mapToGlobal, and sendEvent delivers it synchronously, so the
    // grid's reaction is done when the helper returns.
    QMouseEvent e(type, QPointF(pos), w->mapToGlobal(QPointF(pos)),
                  type == QEvent::MouseMove ? Qt::NoButton : button, held, mods);
    QApplication::sendEvent(w, &e);
}
void mousePress(QWidget *w, Qt::MouseButton b, Qt::KeyboardModifiers m, QPoint p) {
    Send(w, QEvent::MouseButtonPress, b, m, p);
}
void mouseRelease(QWidget *w, Qt::MouseButton b, Qt::KeyboardModifiers m, QPoint p) {
    Send(w, QEvent::MouseButtonRelease, b, m, p);
}
void mouseMove(QWidget *w, QPoint p) {
    // Every move reports the left button as held, so moves after mousePress act as drag steps.
    Send(w, QEvent::MouseMove, Qt::LeftButton, {}, p);
}
void mouseClick(QWidget *w, Qt::MouseButton b, Qt::KeyboardModifiers m, QPoint p) {
    mousePress(w, b, m, p);
    mouseRelease(w, b, m, p);
}
// Press and release go straight to the widget with no modifiers, so the widget need not have
// keyboard focus.
void keyClick(QWidget *w, Qt::Key key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}
// Runs the event loop every 2 ms until the deadline, so events posted from worker threads are
// delivered within the wait.
void wait(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}
// Shows the widget, lets pending show events run, and reports whether it became visible; the tests
// require this before sending input.
bool exposed(QWidget *w) {
    w->show();
    QCoreApplication::processEvents();
    return w->isVisible();
}
} // namespace input

// A grid that never starts real extractions (the tests say what the worker does).
std::unique_ptr<TScanDrawGrid> MakeGrid(TScan *scan, int width = 900, int height = 600) {
    auto grid = std::make_unique<TScanDrawGrid>(scan);
    grid->resize(width, height);
    grid->show();
    // Lets queued show and resize events run so row heights and cell rectangles are final before
    // the first query.
    QCoreApplication::processEvents();
    return grid;
}

// Hands the slot's batch to the grid. The test owns the batch, so it frees the contents and
// deletes it only after AddGroups has taken what it needs.
void Feed(TScanDrawGrid &grid, FixtureScan &f, int slot) {
    TGroupChanges *batch = f.Batch(slot);
    grid.AddGroups(*batch);
    batch->Free();
    delete batch;
}

// The image is prefilled with magenta, so any pixel the grid's offscreen paint leaves untouched
// stays magenta and can be detected.
QImage Render(TScanDrawGrid &grid) {
    QImage image(grid.viewport()->size(), QImage::Format_RGB32);
    image.fill(Qt::magenta);
    QPainter p(&image);
    grid.PaintOffscreen(p, image.rect());
    return image;
}

// Checks the marks three ways. Each listed item is flagged Checked with a State below 2, and their
// sizes add up to MarkedSize. The number of Checked flags across all fixture items equals the list
// length, so no flag exists without an entry. Sorting and adjacent_find show that no item is
// listed twice.
void CheckMarkInvariants(const TScanDrawGrid &grid, const FixtureScan &f) {
    uint64_t size = 0;
    for (const TScanItem *item : grid.MarkedItems()) {
        ASSERT_TRUE(item->Link->Checked);
        ASSERT_LT(item->Link->State, 2);
        size += item->Size;
    }
    // ASSERT inside a helper only leaves the helper, so callers check HasFatalFailure themselves.
    ASSERT_EQ(size, grid.MarkedSize());
    size_t flagged = 0;
    for (const TScanItem *item : f.Items()) flagged += item->Link && item->Link->Checked;
    ASSERT_EQ(flagged, grid.MarkedItems().size());
    std::vector<const TScanItem *> sorted(grid.MarkedItems().begin(), grid.MarkedItems().end());
    std::sort(sorted.begin(), sorted.end());
    ASSERT_TRUE(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end());
}

class ScanDrawGridGui : public ::testing::Test {
protected:
    // On a parse failure the error text is printed and null is returned; each test follows with
    // ASSERT_TRUE.
    std::unique_ptr<FixtureScan> Load(const QByteArray &json) {
        QString error;
        auto f = FixtureScan::Load(dir_.path(), json, &error);
        EXPECT_TRUE(f) << error.toStdString();
        return f;
    }
    // A negative column or row means a point 3 px inside the viewport's bottom-right corner, which
    // the tests use as a click outside every cell. Otherwise the click lands on the cell's centre.
    void Click(TScanDrawGrid &grid, int col, int row, Qt::KeyboardModifiers mods = {},
               Qt::MouseButton button = Qt::LeftButton) {
        const QRect r = col < 0 || row < 0 ? QRect(grid.viewport()->width() - 3,
                                                   grid.viewport()->height() - 3, 1, 1)
                                           : grid.CalcCellRect(col, row);
        input::mouseClick(grid.viewport(), button, mods, r.center());
    }
    // The fixture files live here for the whole test.
    qbtest::TempDir dir_;
    qbtest::FixtureCards cards_;
};

TEST_F(ScanDrawGridGui, BatchesNumberGroupsAndGrowTheGridWithoutShrinkingIt) {
    auto f = Load(R"({"status": "Run", "pools": [
      {"slot": 1, "groups": [
        {"items": [{"id": "a", "path": "a/1.jpg", "size": 100}, {"path": "a/2.jpg", "size": 40}]},
        {"items": [{"path": "b/1.jpg", "size": 7}, {"path": "b/2.jpg", "size": 7}, {"path": "b/3.jpg", "size": 7}]}]},
      {"slot": 2, "displayFlags": 1, "groups": [
        {"items": [{"id": "v", "path": "v/1.mp4", "size": 500}, {"path": "v/2.mp4", "size": 500}]}]}
    ]})");
    ASSERT_TRUE(f);
    // Before any batch, an empty grid already has two rows.
    auto grid = MakeGrid(&f->Scan());
    EXPECT_EQ(grid->RowCount(), 2);
    // Slot 2 carries displayFlags 1, so its group is held back.
    Feed(*grid, *f, 2);
    // Filtered out by its pool's buttons: held back, no number yet, but counted.
    EXPECT_TRUE(grid->VisibleGroups.empty());
    ASSERT_EQ(grid->HiddenGroups.size(), 1u);
    EXPECT_EQ(grid->HiddenGroups[0]->Number, -1);
    // The held-back group adds no row, but it does count toward the group count and the total
    // size.
    EXPECT_EQ(grid->RowCount(), 2);
    EXPECT_EQ(grid->GroupCount(), 1);
    EXPECT_EQ(grid->TotalSize(), 1000u);
    Feed(*grid, *f, 1);
    ASSERT_EQ(grid->VisibleGroups.size(), 2u);
    EXPECT_EQ(grid->VisibleGroups[0]->Number, 0);
    EXPECT_EQ(grid->VisibleGroups[1]->Number, 1);
    // The header row plus one row per visible group makes 3. ColCount 4 is the group column plus
    // the widest group, with 3 files.
    EXPECT_EQ(grid->RowCount(), 3);
    EXPECT_EQ(grid->ColCount(), 4);
    EXPECT_EQ(grid->GroupCount(), 3);
    EXPECT_EQ(grid->FileCount(), 7);
    // 1000 (video) + 100+40 + 7*3 = 1161. The hidden group counts here too.
    EXPECT_EQ(grid->TotalSize(), 1000u + 140u + 21u);
    // The first item of each group is its master: 500 + 100 + 7 = 607.
    EXPECT_EQ(grid->MastersVolume(), 500u + 100u + 7u);
    EXPECT_EQ(grid->NextGroupNumber(), 2);
    // Column 1, row 1 is the first file of the first visible group. Column 3 lies past that
    // group's two files, so it is empty.
    EXPECT_EQ(grid->GetItemAt(1, 1), f->Item("a"));
    EXPECT_EQ(grid->GetItemAt(3, 1), nullptr);
    EXPECT_EQ(grid->GetItemCell(f->Item("a")), std::make_pair(1, 1));
    // "v" belongs to the held-back group, so it has no cell.
    EXPECT_EQ(grid->GetItemCell(f->Item("v")), std::make_pair(-1, -1));
    // Every row at least the zoom level's height; cells tile without overlap.
    for (int r = 1; r < grid->RowCount(); ++r)
        EXPECT_GE(grid->RowHeight(r), TScanDrawGrid::Zoom(grid->ZoomLevel()).height[1]);
    // QRect::right() is the last pixel inside, so "+2" leaves a one-pixel line between
    // neighbouring cells, across and down.
    EXPECT_EQ(grid->CalcCellRect(2, 1).left(), grid->CalcCellRect(1, 1).right() + 2);
    EXPECT_EQ(grid->CalcCellRect(1, 2).top(), grid->CalcCellRect(1, 1).bottom() + 2);
    // InsertGroups puts the last of the list on top.
    std::vector<TGroupItems *> both{grid->VisibleGroups[0], grid->VisibleGroups[1]};
    grid->VisibleGroups.clear();
    // The list goes in reversed, with its last entry on top; the row count stays 3.
    grid->InsertGroups(both);
    EXPECT_EQ(grid->VisibleGroups[0], both[1]);
    EXPECT_EQ(grid->RowCount(), 3);
}

// A group held back by its kind's button before it was ever shown gets its number when the
// button lets it through (the next free one; it never sorts as -1 ahead of the numbered ones),
// and a group shown before keeps its number when it comes back.
TEST_F(ScanDrawGridGui, AGroupHiddenBeforeItWasNumberedIsNumberedWhenShown) {
    auto f = Load(R"({"status": "Run", "pools": [
      {"slot": 1, "groups": [
        {"items": [{"id": "a", "path": "a/1.jpg", "size": 100}, {"path": "a/2.jpg", "size": 100}]}]},
      {"slot": 2, "displayFlags": 1, "groups": [
        {"items": [{"id": "v", "path": "v/1.mp4", "size": 500}, {"path": "v/2.mp4", "size": 500}]}]}
    ]})");
    ASSERT_TRUE(f);
    auto grid = MakeGrid(&f->Scan());
    Feed(*grid, *f, 2);
    Feed(*grid, *f, 1);
    // The group is reached through the item's Link. Before the filter call, the video group is
    // unnumbered (-1) and the image group is 0.
    TGroupItems *video = f->Item("v")->Link->Group;
    TGroupItems *image = f->Item("a")->Link->Group;
    ASSERT_EQ(video->Number, -1);
    ASSERT_EQ(image->Number, 0);
    // As called here, the third argument picks the kind and false lets it through. The video group
    // takes the next free number, 1, instead of sorting as -1.
    FilterGroupsByMediaKind(*grid, f->Scan(), 2, false, false);
    ASSERT_EQ(grid->VisibleGroups.size(), 2u);
    EXPECT_EQ(video->Number, 1);
    EXPECT_EQ(grid->NextGroupNumber(), 2);
    // Hidden and shown again: the numbers stay.
    FilterGroupsByMediaKind(*grid, f->Scan(), 1, true, false);
    FilterGroupsByMediaKind(*grid, f->Scan(), 1, false, false);
    EXPECT_EQ(image->Number, 0);
    EXPECT_EQ(video->Number, 1);
    EXPECT_EQ(grid->NextGroupNumber(), 2);
}

TEST_F(ScanDrawGridGui, AnEmptyGridSearchesWhileRunningAndSaysNoDuplicatesOnceEnded) {
    auto f = Load(R"({"status": "Run", "pools": []})");
    ASSERT_TRUE(f);
    auto grid = MakeGrid(&f->Scan());
    // The same empty grid is painted twice, once while the scan is running and once after it has
    // ended; the two images must differ.
    const QImage running = Render(*grid);
    f->Scan().Status = gpsEnded;
    const QImage ended = Render(*grid);
    EXPECT_NE(running, ended);
    // Text is drawn in the message colour inside the first cell's area, nothing magenta is left.
    const QRect cell(grid->ColWidth(0) + 1, grid->RowHeight(0) + 1, 240, 120);
    // The background colour is sampled near the bottom-right corner, away from the text.
    const QRgb back = ended.pixel(grid->width() - 40, grid->height() - 40);
    int ink = 0;
    for (int y = cell.top(); y < cell.bottom(); ++y)
        for (int x = cell.left(); x < cell.right(); ++x) {
            // No magenta means every pixel was painted; at least 50 pixels different from the
            // background means text is there.
            ASSERT_NE(ended.pixel(x, y), QColor(Qt::magenta).rgb());
            ink += ended.pixel(x, y) != back;
        }
    EXPECT_GT(ink, 50);
}

TEST_F(ScanDrawGridGui, EveryZoomLevelLaysOutCellsThatHoldTheirTextAndPicture) {
    auto f = Load(ImageGroups(3, 3));
    ASSERT_TRUE(f);
    auto grid = MakeGrid(&f->Scan(), 1400, 900);
    Feed(*grid, *f, 1);
    // Marks the file in cell (2, 1).
    f->Item("g0i1")->Link->Checked = 1;
    int lastHeight = 0;
    for (int z = 0; z <= 4; ++z) {
        SCOPED_TRACE(z);
        grid->SetZoomLevel(z);
        const TScanDrawGrid::ZoomRow &zoom = TScanDrawGrid::Zoom(z);
        // Column 1's width matches the zoom table exactly, and row height never decreases from one
        // level to the next.
        EXPECT_EQ(grid->ColWidth(1), zoom.width[1]);
        EXPECT_GE(grid->RowHeight(1), lastHeight);
        lastHeight = grid->RowHeight(1);
        const QImage image = Render(*grid);
        // The marked cell (2, 1) shows the marked colour in its picture area; its unmarked
        // neighbour does not.
        const QRect marked = grid->CalcCellRect(2, 1), plain = grid->CalcCellRect(1, 1);
        const QPoint probe(marked.left() + zoom.margin + 2, marked.top() + zoom.margin + 2);
        const QPoint probe2(plain.left() + zoom.margin + 2, plain.top() + zoom.margin + 2);
        // The comparison runs only if the marked cell fits inside the rendered image.
        if (marked.right() < image.width()) {
            EXPECT_NE(image.pixel(probe), image.pixel(probe2));
        }
        // Rows grow enough for the 48-pixel icon and the text lines.
        const int lines = TScanDrawGrid::TextLines(z, 1);
        // The minimum row height is the margin on both sides, the 48-pixel icon, and 8 pixels for
        // each text line at this level.
        EXPECT_GE(grid->RowHeight(1), 2 * zoom.margin + 48 + lines * 8);
    }
    // Setting the same level again changes nothing.
    const int h = grid->RowHeight(1);
    // Level 4 is already current after the loop, so setting it again must leave the layout as it
    // was.
    grid->SetZoomLevel(4);
    EXPECT_EQ(grid->RowHeight(1), h);
}

TEST_F(ScanDrawGridGui, ClicksMarkCellsRowsColumnsAndRanges) {
    auto f = Load(ImageGroups(3, 3));
    ASSERT_TRUE(f);
    // With State 3 this file in cell (3, 2) never receives a mark.
    f->Item("g1i2")->Link->State = 3; // deleted: never marked
    auto grid = MakeGrid(&f->Scan(), 1200, 900);
    grid->SetZoomLevel(1);
    Feed(*grid, *f, 1);
    grid->show();
    ASSERT_TRUE(input::exposed(grid.get()));
    // A plain click replaces the marks with that cell; clicking the only marked cell again removes
    // its mark.
    Click(*grid, 1, 1);
    EXPECT_EQ(grid->MarkedItems(), std::vector<TScanItem *>{f->Item("g0i0")});
    Click(*grid, 2, 1);
    EXPECT_EQ(grid->MarkedItems(), std::vector<TScanItem *>{f->Item("g0i1")});
    Click(*grid, 2, 1); // the only mark: unmarked
    EXPECT_TRUE(grid->MarkedItems().empty());
    Click(*grid, 1, 1);
    // Ctrl adds a mark. The deleted file at (3, 2) is skipped and (2, 2), which is g1i1, is added.
    Click(*grid, 3, 2, Qt::ControlModifier);
    EXPECT_EQ(grid->MarkedItems().size(), 1u) << "a deleted file is not marked";
    Click(*grid, 2, 2, Qt::ControlModifier);
    EXPECT_EQ(grid->MarkedItems().size(), 2u);
    Click(*grid, -1, -1, Qt::ControlModifier); // outside with Ctrl: marks stay
    EXPECT_EQ(grid->MarkedItems().size(), 2u);
    Click(*grid, -1, -1); // outside: all marks go
    EXPECT_TRUE(grid->MarkedItems().empty());
    // Range from the anchor (the last press) to a Shift-click.
    Click(*grid, 1, 1, {}, Qt::RightButton);
    Click(*grid, 2, 3, Qt::ShiftModifier);
    EXPECT_EQ(grid->MarkedItems().size(), 6u);
    // Header: marks that column in every row; again: none left.
    Click(*grid, -1, -1);
    // Column 3 holds g0i2, g1i2 and g2i2; the deleted g1i2 is skipped, which leaves 2.
    Click(*grid, 3, 0);
    EXPECT_EQ(grid->MarkedItems().size(), 2u);
    Click(*grid, 3, 0);
    EXPECT_TRUE(grid->MarkedItems().empty());
    // Group cell: the group alone; again: nothing.
    Click(*grid, 0, 2);
    EXPECT_EQ(grid->MarkedItems().size(), 2u);
    Click(*grid, 0, 2);
    EXPECT_TRUE(grid->MarkedItems().empty());
    EXPECT_EQ(grid->MarkedSize(), 0u);
    // Corner: everything markable, then nothing.
    Click(*grid, 0, 0);
    EXPECT_EQ(grid->MarkedItems().size(), 8u);
    Click(*grid, 0, 0);
    EXPECT_TRUE(grid->MarkedItems().empty());
    // One mark moves with the arrows; not past the end of its group.
    Click(*grid, 3, 1);
    // g0i2 is the last file of group 0, so Right leaves the mark where it is.
    input::keyClick(grid.get(), Qt::Key_Right);
    EXPECT_EQ(grid->MarkedItems(), std::vector<TScanItem *>{f->Item("g0i2")});
    // Onto a deleted file: the mark leaves and lands nowhere.
    input::keyClick(grid.get(), Qt::Key_Down);
    EXPECT_TRUE(grid->MarkedItems().empty());
    Click(*grid, 2, 1);
    input::keyClick(grid.get(), Qt::Key_Down);
    EXPECT_EQ(grid->MarkedItems(), std::vector<TScanItem *>{f->Item("g1i1")});
    input::keyClick(grid.get(), Qt::Key_Left);
    EXPECT_EQ(grid->MarkedItems(), std::vector<TScanItem *>{f->Item("g1i0")});
    CheckMarkInvariants(*grid, *f);
}

TEST_F(ScanDrawGridGui, MarkInvariantsHoldUnderARandomClickSequence) {
    auto f = Load(ImageGroups(6, 4));
    ASSERT_TRUE(f);
    // States 3 and 4 can never be marked, while State 1 is below 2 and stays markable, so the
    // invariant's State bound is exercised on both sides.
    f->Item("g2i1")->Link->State = 3;
    f->Item("g4i3")->Link->State = 4;
    f->Item("g3i0")->Link->State = 1;
    auto grid = MakeGrid(&f->Scan(), 1200, 900);
    grid->SetZoomLevel(0);
    Feed(*grid, *f, 1);
    grid->show();
    ASSERT_TRUE(input::exposed(grid.get()));
    // The fixed seed makes the 400 steps the same on every run.
    std::mt19937 rng(4040);
    const Qt::KeyboardModifiers mods[] = {{}, Qt::ControlModifier, Qt::ShiftModifier,
                                          Qt::ControlModifier | Qt::ShiftModifier};
    // LeftButton appears twice, so it is picked half the time.
    const Qt::MouseButton buttons[] = {Qt::LeftButton, Qt::LeftButton, Qt::RightButton,
                                       Qt::MiddleButton};
    for (int step = 0; step < 400; ++step) {
        // Columns -1 to 5 and rows -1 to 7. -1 means an outside click, and the range also reaches
        // past the last column (4) and the last row (6) of this 6x4 grid.
        const int col = int(rng() % 7) - 1, row = int(rng() % 9) - 1;
        Click(*grid, col, row, mods[rng() % 4], buttons[rng() % 4]);
        if (rng() % 10 == 0)
            input::keyClick(grid.get(), Qt::Key(Qt::Key_Left + int(rng() % 4)));
        SCOPED_TRACE(step);
        CheckMarkInvariants(*grid, *f);
        // Stops after the first failed invariant, since ASSERT only left the helper.
        if (HasFatalFailure()) return;
    }
}

TEST_F(ScanDrawGridGui, DraggingTheMasterOntoTheRightEdgeOfColumnThreeMakesANewMaster) {
    auto f = Load(ImageGroups(1, 4));
    ASSERT_TRUE(f);
    auto grid = MakeGrid(&f->Scan(), 1400, 700);
    grid->SetZoomLevel(1);
    Feed(*grid, *f, 1);
    int counters = 0;
    grid->OnCountersChanged = [&] { ++counters; };
    grid->show();
    ASSERT_TRUE(input::exposed(grid.get()));
    const uint64_t before = grid->MastersVolume();
    const QRect from = grid->CalcCellRect(1, 1), to = grid->CalcCellRect(3, 1);
    QWidget *vp = grid->viewport();
    // Ctrl-press on the master, a 30 px move to start the drag, then release 5 px inside the right
    // edge of column 3.
    input::mousePress(vp, Qt::LeftButton, Qt::ControlModifier, from.center());
    input::mouseMove(vp, from.center() + QPoint(30, 0));
    input::mouseMove(vp, QPoint(to.right() - 5, to.center().y()));
    input::mouseRelease(vp, Qt::LeftButton, Qt::ControlModifier,
                        QPoint(to.right() - 5, to.center().y()));
    TGroupItems *g = grid->VisibleGroups[0];
    EXPECT_EQ(g->At(0), f->Item("g0i1"));
    EXPECT_EQ(g->At(2), f->Item("g0i0"));
    // g0i1 (2000 bytes) replaces g0i0 (1000 bytes) as master, so the volume rises by 1000.
    EXPECT_EQ(grid->MastersVolume(), before + f->Item("g0i1")->Size - f->Item("g0i0")->Size);
    EXPECT_GE(counters, 1);
    // The left 20 pixels of the right neighbour refuse the drop.
    const QRect next = grid->CalcCellRect(2, 1);
    // The second drag releases 5 px into cell (2, 1), inside the band that refuses a drop, so the
    // order stays as it was.
    input::mousePress(vp, Qt::LeftButton, Qt::ControlModifier, grid->CalcCellRect(1, 1).center());
    input::mouseMove(vp, grid->CalcCellRect(1, 1).center() + QPoint(30, 0));
    input::mouseMove(vp, QPoint(next.left() + 5, next.center().y()));
    input::mouseRelease(vp, Qt::LeftButton, Qt::ControlModifier,
                        QPoint(next.left() + 5, next.center().y()));
    EXPECT_EQ(g->At(0), f->Item("g0i1"));
}

TEST_F(ScanDrawGridGui, LocateFindsAPathWithATrailingSeparatorOrOtherCaseButNoHiddenFile) {
    auto f = Load(ImageGroups(30, 2));
    ASSERT_TRUE(f);
    auto grid = MakeGrid(&f->Scan(), 900, 500);
    Feed(*grid, *f, 1);
    QStringList messages;
    // Both hooks record their input instead of showing dialogs. The path hook keeps the offered
    // path, substitutes `answer` and reports acceptance.
    grid->ShowMessage = [&](const QString &m) { messages << m; };
    QString answer, offered;
    grid->AskLocatePath = [&](QString &path) {
        offered = path;
        path = answer;
        return true;
    };
    // Group 25 sits in row 26, far below the first screen of a 500 px tall grid.
    TScanItem *far = f->Item("g25i1");
    // A trailing separator must still match, without any message.
    answer = far->FullPath() + QStringLiteral("/");
    grid->LocateItem();
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(grid->GoToCursor(), far);
    // The cursor row 26 must lie inside the visible window after the scroll.
    EXPECT_LE(grid->TopRow(), 26);
    EXPECT_GT(grid->TopRow() + grid->VisibleRowCount(), 26);
    EXPECT_EQ(grid->FindItemByPath(far->FullPath().toUpper()), far);
    // The exact spelling wins over a case-folded match.
    f->Item("g3i0")->SetName(QStringLiteral("P1.JPG"));
    f->Item("g3i1")->SetName(QStringLiteral("p1.jpg"));
    EXPECT_EQ(grid->FindItemByPath(f->Item("g3i1")->FullPath()), f->Item("g3i1"));
    EXPECT_EQ(grid->FindItemByPath(f->Item("g3i0")->FullPath()), f->Item("g3i0"));
    // A hidden file is not found.
    TScanItem *hidden = f->Item("g4i1");
    // The hidden file's path produces exactly one message, the language string 19953.
    hidden->Link->Hidden = 1;
    answer = hidden->FullPath();
    grid->LocateItem();
    EXPECT_EQ(messages, QStringList{GetLangString(19953)});
    // The dialog starts with the clicked file's path.
    grid->show();
    ASSERT_TRUE(input::exposed(grid.get()));
    // With row 1 on top, cell (1, 1) is g0i0. Right-clicking it makes that the path the dialog
    // starts with.
    grid->SetTopRow(1);
    Click(*grid, 1, 1, {}, Qt::RightButton);
    grid->LocateItem();
    EXPECT_EQ(offered, f->Item("g0i0")->FullPath());
}

TEST_F(ScanDrawGridGui, AMissIsQueuedOnceAndScrollingHoldsFewThumbnails) {
    // 200 groups of 3 give 600 files, far more rows than one screen.
    auto f = Load(ImageGroups(200, 3));
    ASSERT_TRUE(f);
    // Cached thumbnails for every file except the first group's.
    QImage picture(512, 384, QImage::Format_RGB32);
    picture.fill(QColor(20, 160, 60));
    for (TScanItem *item : f->Items()) {
        // The three files in folder f0 get no cached thumbnail, so they are the only misses.
        if (item->FolderText().endsWith(QStringLiteral("/f0"))) continue;
        const QString path = item->GetThumbnailCachePath();
        QDir().mkpath(QFileInfo(path).path());
        ASSERT_TRUE(picture.save(path, "JPEG"));
    }
    std::atomic<int> extracted{0};
    auto grid = MakeGrid(&f->Scan(), 1000, 700);
    // The worker posts back through the grid. Its extraction only counts calls, marks the item
    // pending and pushes the retry 60 s ahead, so no retry can fall inside the test.
    grid->ReplaceWorkers(
        std::make_unique<TThumbnailWorker>(
            [g = grid.get()](int m, TScanItem *i) { g->PostFromWorker(m, i); },
            [&](TScanItem *item, uint8_t, const std::atomic<bool> &) {
                ++extracted;
                ThumbStateOf(item).store(tsPending);
                item->Link->SetRetryTick(GridTickMs() + 60000);
            }),
        nullptr);
    grid->SetZoomLevel(2);
    Feed(*grid, *f, 1);
    TScanItem *miss = f->Item("g0i0");
    // Two paints in a row must queue the miss only once.
    Render(*grid);
    Render(*grid);
    EXPECT_EQ(miss->Link->ThumbAttempts, 1);
    const QImage first = Render(*grid);
    // A cached file's thumbnail is drawn: its green shows in cell (1, 2).
    const QRect cell = grid->CalcCellRect(1, 2);
    int green = 0;
    for (int y = cell.top(); y < cell.bottom(); ++y)
        for (int x = cell.left(); x < cell.right(); ++x)
            green += qGreen(first.pixel(x, y)) > 140 && qRed(first.pixel(x, y)) < 60;
    EXPECT_GT(green, 64 * 64);
    // Scrolls through top rows 1, 3, …, 199 and paints each; the count of held pictures must never
    // exceed the limit.
    for (int top = 1; top <= 200; top += 2) {
        grid->SetTopRow(top);
        Render(*grid);
        ASSERT_LE(grid->HeldThumbnails(), TScanDrawGrid::kHeldThumbnailsMax) << top;
    }
    EXPECT_GT(grid->HeldThumbnails(), 0);
    // Delivers posts from the worker thread before the final checks. Still one attempt for the
    // miss, and at most the three f0 files extracted.
    input::wait(50);
    EXPECT_EQ(miss->Link->ThumbAttempts, 1) << "queued once";
    EXPECT_LE(extracted.load(), 3);
}

} // namespace
