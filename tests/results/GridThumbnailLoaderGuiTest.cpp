// The grid's window paints never read a thumbnail cache file themselves: a cell whose picture is
// not in memory stays empty at that paint, the loader reads the file on its thread and the grid
// repaints with the picture; the rows ahead of the scroll are read before they are shown; a cache
// file smaller than its cell is read once, and a FIFO in a cache file's place is refused at once.
#include "results/GridWorkers.h"
#include "results/ScanDrawGrid.h"
#include "results/ThumbnailLoader.h"

#include "scan/ScanGroupItems.h"
#include "scan/ScanItem.h"
#include "support/FixtureScan.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>

namespace {

QByteArray LoaderGroups(int groups) {
    QByteArray json = R"({"status": "Ended", "pools": [{"slot": 1, "groups": [)";
    for (int g = 0; g < groups; ++g)
        json += QStringLiteral(R"(%1{"items": [{"id": "a%2", "path": "a/p%2.jpg", "size": %3, "width": 640, "height": 480},)"
                               R"({"id": "b%2", "path": "b/p%2.jpg", "size": %3, "width": 640, "height": 480}]})")
                    .arg(g ? "," : "")
                    .arg(g)
                    .arg(5000 + g)
                    .toUtf8();
    return json + "]}]}";
}

void CacheThumbnail(TScanItem *item, const QImage &picture) {
    const QString path = item->GetThumbnailCachePath();
    QDir().mkpath(QFileInfo(path).path());
    ASSERT_TRUE(picture.save(path, "JPEG", 90));
}

// Green pixels in a cell of what the window shows.
int GreenIn(TScanDrawGrid &grid, int col, int row) {
    const QImage shown = grid.viewport()->grab().toImage();
    const QRect cell = grid.CalcCellRect(col, row);
    int green = 0;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x) {
            const QRgb p = shown.pixel(x, y);
            green += qGreen(p) > 140 && qRed(p) < 60 && qBlue(p) < 90;
        }
    return green;
}

class GridThumbnailLoaderGui : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        f_ = qbtest::FixtureScan::Load(dir_.path(), LoaderGroups(40), &error);
        ASSERT_TRUE(f_) << error.toStdString();
        grid_ = std::make_unique<TScanDrawGrid>(&f_->Scan());
        // Extractions would replace the pictures the test made.
        grid_->ReplaceWorkers(std::make_unique<TThumbnailWorker>(
                                  [](int, TScanItem *) {},
                                  [](TScanItem *item, uint8_t, const std::atomic<bool> &) {
                                      ThumbStateOf(item).store(tsFailed);
                                  }),
                              nullptr);
        grid_->SetZoomLevel(2);
        grid_->resize(700, 600);
        TGroupChanges *batch = f_->Batch(1);
        grid_->AddGroups(*batch);
        batch->Free();
        delete batch;
    }
    qbtest::TempDir dir_;
    std::unique_ptr<qbtest::FixtureScan> f_;
    std::unique_ptr<TScanDrawGrid> grid_;
};

TEST_F(GridThumbnailLoaderGui, APaintWaitsForNoFileAndTheRowsAheadAreReadBeforeTheyShow) {
    QImage picture(512, 384, QImage::Format_RGB32);
    picture.fill(QColor(20, 170, 40));
    for (TScanItem *item : f_->Items()) CacheThumbnail(item, picture);
    grid_->show();
    TScanItem *first = grid_->GetItemAt(1, 1);
    ASSERT_TRUE(first);
    // The paint itself only asks; the picture arrives with a later paint.
    grid_->viewport()->repaint();
    EXPECT_EQ(first->Link->Thumbnail(), nullptr);
    EXPECT_EQ(GreenIn(*grid_, 1, 1), 0);
    // Two threads read the cells of the first row, each handing back its own picture: the second
    // cell's may come with a later batch.
    ASSERT_TRUE(qbtest::PumpUntil(
        [&] { return GreenIn(*grid_, 1, 1) > 64 * 64 && GreenIn(*grid_, 2, 1) > 64 * 64; }));
    // The rows just below the window were read too.
    const int below = grid_->TopRow() + grid_->VisibleRowCount() + 1;
    ASSERT_TRUE(qbtest::PumpUntil([&] {
        TScanItem *ahead = grid_->GetItemAt(1, below);
        return ahead && ahead->Link->Thumbnail() != nullptr;
    }));
    // Scrolling there shows the pictures at the first paint.
    grid_->SetTopRow(below);
    grid_->viewport()->repaint();
    EXPECT_FALSE(grid_->ThumbnailLoader()->Waiting(grid_->GetItemAt(1, below)));
    EXPECT_GT(GreenIn(*grid_, 1, below), 64 * 64);
    EXPECT_LE(grid_->HeldThumbnails(), TScanDrawGrid::kHeldThumbnailsMax);
}

TEST_F(GridThumbnailLoaderGui, ASmallCacheFileIsReadOnceAndAFifoIsRefusedAtOnce) {
    QImage small(40, 30, QImage::Format_RGB32);
    small.fill(QColor(20, 170, 40));
    TScanItem *tiny = f_->Item("a0");
    CacheThumbnail(tiny, small);
    // A FIFO where the other file's cache picture belongs: nobody writes into it.
    TScanItem *piped = f_->Item("b0");
    const QString fifo = piped->GetThumbnailCachePath();
    QDir().mkpath(QFileInfo(fifo).path());
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(ReadThumbnailFile(fifo, QSize(128, 128)).isNull());
    EXPECT_LT(t.elapsed(), 5000);
    grid_->show();
    ASSERT_TRUE(qbtest::PumpUntil([&] { return tiny->Link->Thumbnail() != nullptr; }));
    // Further paints find the picture as read for this size: nothing is asked again.
    for (int i = 0; i < 5; ++i) {
        grid_->viewport()->repaint();
        QCoreApplication::processEvents();
        EXPECT_FALSE(grid_->ThumbnailLoader()->Waiting(tiny));
    }
    EXPECT_EQ(tiny->Link->Thumbnail()->size(), QSize(40, 30));
    // The FIFO gave no picture and its item went on to the extraction (which failed it here).
    ASSERT_TRUE(qbtest::PumpUntil([&] { return ThumbStateOf(piped).load() == tsFailed; }));
    EXPECT_FALSE(piped->Link->Thumbnail());
}

} // namespace
