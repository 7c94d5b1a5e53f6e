// The cell hint of the results grid, driven by pointer moves as the window system delivers them:
// it waits while the pointer rests on a file's text, shows beside the cell, hides after its
// time and stays hidden until the pointer leaves the text or the cell; another cell, the
// picture area, scrolling, leaving the grid and the user's option each stop it. The names it
// shows are plain text with hidden formatting characters made visible.
#include "results/GridHover.h"
#include "results/GridWorkers.h"
#include "results/ResultGrid.h"
#include "results/ResultView.h"
#include "results/ScanDrawGrid.h"

#include "scan/Scan.h"
#include "scan/ScanGroupItems.h"
#include "scan/ScanItem.h"
#include "support/FixtureScan.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <memory>

namespace {

namespace hovertest {
void MoveTo(QWidget *viewport, QPoint pos) {
    QMouseEvent e(QEvent::MouseMove, QPointF(pos), viewport->mapToGlobal(QPointF(pos)),
                  Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &e);
}
void Leave(QWidget *viewport) {
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(viewport, &e);
}
} // namespace hovertest

QByteArray HoverGroups(const QString &oddName) {
    QByteArray json = R"({"status": "Ended", "pools": [{"slot": 1, "groups": [)";
    for (int g = 0; g < 12; ++g)
        json += QStringLiteral(R"(%1{"items": [{"id": "a%2", "path": "a/%3", "size": %4, "width": 640, "height": 480},)"
                               R"({"id": "b%2", "path": "b/copy%2.jpg", "size": %4, "width": 640, "height": 480}]})")
                    .arg(g ? "," : "")
                    .arg(g)
                    .arg(g == 0 ? oddName : QStringLiteral("p%1.jpg").arg(g))
                    .arg(4000 + g)
                    .toUtf8();
    return json + "]}]}";
}

class GridHoverGui : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        // A name that reads "photoexe.jpg" when its right-to-left override is obeyed.
        f_ = qbtest::FixtureScan::Load(dir_.path(), HoverGroups(QStringLiteral("photo\u202Egpj.exe")),
                                       &error);
        ASSERT_TRUE(f_) << error.toStdString();
        view_ = std::make_unique<TResultView>(f_->Scan());
        view_->resize(1000, 700);
        grid_ = PutGridInView(*view_, &f_->Scan());
        grid_->ReplaceWorkers(std::make_unique<TThumbnailWorker>(
                                  [](int, TScanItem *) {},
                                  [](TScanItem *item, uint8_t, const std::atomic<bool> &) {
                                      ThumbStateOf(item).store(tsFailed);
                                  }),
                              nullptr);
        grid_->SetZoomLevel(2);
        TGroupChanges *batch = f_->Batch(1);
        grid_->AddGroups(*batch);
        batch->Free();
        delete batch;
        grid_->OnItemStatus = [this](TScanItem *item) {
            status_.push_back(item);
            view_->ShowItemStatus(item, QString());
        };
        view_->show();
        QCoreApplication::processEvents();
    }
    TGridHover &Hover() { return *grid_->Hover(); }
    QPoint InText(int col, int row) { return grid_->HintZone(col, row).center(); }
    bool HintShown() { return view_->pCellHint->isVisible(); }

    qbtest::TempDir dir_;
    std::unique_ptr<qbtest::FixtureScan> f_;
    std::unique_ptr<TResultView> view_;
    TScanDrawGrid *grid_ = nullptr;
    std::vector<TScanItem *> status_;
};

TEST_F(GridHoverGui, TheHintWaitsShowsBesideTheCellExpiresAndStartsOverOnlyAfterLeavingTheText) {
    Hover().SetIntervals(150, 400);
    QWidget *vp = grid_->viewport();
    TScanItem *item = grid_->GetItemAt(2, 2);
    ASSERT_TRUE(item);
    EXPECT_EQ(Hover().State(), TGridHover::Idle);
    QElapsedTimer clock;
    clock.start();
    hovertest::MoveTo(vp, InText(2, 2));
    EXPECT_EQ(Hover().State(), TGridHover::Waiting);
    EXPECT_EQ(Hover().Item(), item);
    ASSERT_FALSE(status_.empty());
    EXPECT_EQ(status_.back(), item);
    EXPECT_FALSE(HintShown());
    ASSERT_TRUE(qbtest::PumpUntil([&] { return HintShown(); }));
    EXPECT_GE(clock.elapsed(), 140); // a coarse timer may fire 5 % early
    EXPECT_EQ(Hover().State(), TGridHover::Shown);
    EXPECT_EQ(view_->pCellHint->lCellHintFilename->text(), item->NameText());
    // Below the hovered text, inside the grid's area.
    const QRect box = view_->pCellHint->geometry();
    const QRect zone(vp->mapTo(view_->pRight, grid_->HintZone(2, 2).topLeft()),
                     grid_->HintZone(2, 2).size());
    EXPECT_GE(box.top(), zone.bottom());
    EXPECT_LE(box.right(), grid_->mapTo(view_->pRight, QPoint(grid_->width(), 0)).x());
    ASSERT_TRUE(qbtest::PumpUntil([&] { return !HintShown(); }));
    EXPECT_EQ(Hover().State(), TGridHover::Expired);
    // Moving on within the text does not bring it back...
    hovertest::MoveTo(vp, InText(2, 2) + QPoint(3, 0));
    EXPECT_EQ(Hover().State(), TGridHover::Expired);
    // ...leaving the text for the picture and coming back does.
    hovertest::MoveTo(vp, grid_->CalcCellRect(2, 2).center() - QPoint(0, 30));
    EXPECT_EQ(Hover().State(), TGridHover::Tracking);
    hovertest::MoveTo(vp, InText(2, 2));
    EXPECT_EQ(Hover().State(), TGridHover::Waiting);
    ASSERT_TRUE(qbtest::PumpUntil([&] { return HintShown(); }));
    // Another cell hides it at once; an empty cell keeps it hidden; leaving the grid resets.
    hovertest::MoveTo(vp, InText(1, 3));
    EXPECT_FALSE(HintShown());
    EXPECT_EQ(Hover().State(), TGridHover::Waiting);
    EXPECT_EQ(status_.back(), grid_->GetItemAt(1, 3));
    hovertest::MoveTo(vp, QPoint(vp->width() - 5, grid_->CalcCellRect(1, 3).center().y()));
    EXPECT_EQ(Hover().State(), TGridHover::Tracking);
    EXPECT_EQ(status_.back(), nullptr);
    hovertest::MoveTo(vp, InText(1, 3));
    hovertest::Leave(vp);
    EXPECT_EQ(Hover().State(), TGridHover::Idle);
    EXPECT_EQ(Hover().Col(), -1);
    EXPECT_FALSE(Hover().Timer().isActive());
}

TEST_F(GridHoverGui, ScrollingTheOptionAndAZeroIntervalKeepTheHintAway) {
    QWidget *vp = grid_->viewport();
    // Scrolling puts another cell under the pointer: the waiting hint is dropped.
    Hover().SetIntervals(100000, 100000);
    hovertest::MoveTo(vp, InText(1, 1));
    EXPECT_EQ(Hover().State(), TGridHover::Waiting);
    grid_->SetTopRow(3);
    EXPECT_EQ(Hover().State(), TGridHover::Idle);
    EXPECT_FALSE(Hover().Timer().isActive());
    // The user switched the hint off: the status line still follows, no timer starts.
    bool on = false;
    grid_->CellHintEnabled = [&] { return on; };
    hovertest::MoveTo(vp, InText(1, 3));
    EXPECT_EQ(Hover().State(), TGridHover::Tracking);
    EXPECT_FALSE(Hover().Timer().isActive());
    EXPECT_EQ(status_.back(), grid_->GetItemAt(1, 3));
    // An interval of 0 never fires: the hint waits for good.
    on = true;
    Hover().SetIntervals(0, 0);
    hovertest::MoveTo(vp, InText(2, 3));
    EXPECT_EQ(Hover().State(), TGridHover::Waiting);
    EXPECT_FALSE(Hover().Timer().isActive());
    EXPECT_FALSE(HintShown());
}

TEST_F(GridHoverGui, NamesInTheHintAndTheStatusLineShowTheirHiddenCharacters) {
    Hover().SetIntervals(1, 100000);
    grid_->SetTopRow(1);
    TScanItem *odd = f_->Item("a0");
    const auto [col, row] = grid_->GetItemCell(odd);
    ASSERT_GT(row, 0);
    hovertest::MoveTo(grid_->viewport(), InText(col, row));
    ASSERT_TRUE(qbtest::PumpUntil([&] { return HintShown(); }));
    const QString shown = view_->pCellHint->lCellHintFilename->text();
    EXPECT_FALSE(shown.contains(QChar(0x202E)));
    EXPECT_TRUE(shown.contains(QStringLiteral("\\u202E"))) << shown.toStdString();
    EXPECT_EQ(view_->pCellHint->lCellHintFilename->textFormat(), Qt::PlainText);
    EXPECT_FALSE(view_->sbStatusPanel1->text().contains(QChar(0x202E)));
    EXPECT_TRUE(view_->sbStatusPanel1->text().contains(QStringLiteral("\\u202E")));
}

} // namespace
