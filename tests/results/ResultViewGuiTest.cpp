// The result view's right side: the overlay's progress track with and without a cancel
// button, its fill in tenths, the cancel click reaching the task's flag, the status bar's two
// panels and the grid taking the stand-in's place.
#include "results/ResultView.h"

#include "ResultTestTexts.h"

#include "results/ResultSummaryPanel.h"
#include "scan/ScanItem.h"
#include "support/FixtureScan.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(ResultViewGui, OverlayStatusBarAndGrid) {
    resultstest::EnglishTexts texts;
    qbtest::TempDir dir;
    auto f = qbtest::FixtureScan::Load(
        dir.path(), R"({"pools":[{"groups":[{"items":[{"id":"a","path":"x/a.txt","state":1}]}]}]})");
    ASSERT_TRUE(f);
    TResultView view(f->Scan());
    view.resize(900, 500);
    view.show();
    TResultOverlay &o = *view.pJobRunning;

    // Without a cancel flag: no button, the track as wide as the right part less 2 px.
    o.ShowMessage(true, "Working", nullptr);
    EXPECT_TRUE(o.isVisible());
    EXPECT_FALSE(o.bJobRunning->isVisibleTo(&o));
    EXPECT_EQ(o.TrackWidth(), o.pJobRunningRight->width() - 2);
    o.SetProgress(0, 10);
    for (int step = 1; step <= 10; ++step) {
        o.StepProgress(1);
        EXPECT_EQ(o.FillWidth(), (o.TrackWidth() - 2) * step / 10) << step;
    }
    // A maximum of 0 fills nothing.
    o.SetProgress(5, 0);
    EXPECT_EQ(o.FillWidth(), 0);

    // With a flag: the button, a shorter track, and its click sets the flag.
    volatile uint8_t cancel = 0;
    o.ShowMessage(true, "Cancellable", &cancel);
    EXPECT_TRUE(o.bJobRunning->isVisibleTo(&o));
    EXPECT_EQ(o.TrackWidth(), o.pJobRunningRight->width() - o.bJobRunning->width() - 4);
    o.bJobRunning->click();
    EXPECT_EQ(cancel, 1);
    o.ShowMessage(false, QString(), nullptr);
    EXPECT_FALSE(o.isVisible());

    view.ShowSelectionStatus(3, 1310720);
    EXPECT_EQ(view.sbStatusPanel0->text(), "1.25 MB (3)");
    view.ShowSelectionStatus(0, 99);
    EXPECT_EQ(view.sbStatusPanel0->text(), "");
    TScanItem *a = f->Item("a");
    a->Link->ResultCode = 5;
    view.ShowItemStatus(a, "Access is denied.");
    EXPECT_EQ(view.sbStatusPanel1->text(), dir.file("x/a.txt") + "  Err=\"Access is denied.\"");

    // The cell hint of a hidden read-only file with two names, near the right edge.
    qbtest::TempDir files;
    auto h = qbtest::FixtureScan::Load(files.path(), R"({"pools":[{"groups":[{"items":[
        {"id":"f","path":".notes.txt","size":2048}]}]}]})");
    ASSERT_TRUE(h);
    ASSERT_EQ(::chmod(files.file(".notes.txt").toUtf8().constData(), 0444), 0);
    ASSERT_EQ(::link(files.file(".notes.txt").toUtf8().constData(),
                     files.file("again.txt").toUtf8().constData()), 0);
    TResultCellHint &hint = *view.pCellHint;
    hint.ShowFor(*h->Item("f"), 2, false, 0, view.pRight->width() - 20, 100, 140,
                 view.pRight->width(), view.pRight->height());
    EXPECT_TRUE(hint.isVisible());
    EXPECT_EQ(hint.imCellHintVisible->property("icon").toInt(), 2);
    EXPECT_EQ(hint.imCellHintReadOnly->property("icon").toInt(), 4);
    EXPECT_EQ(hint.imCellHintLink->property("icon").toInt(), 7);
    EXPECT_FALSE(hint.imCellHintZip->isVisibleTo(&hint));
    EXPECT_EQ(hint.lCellHintFilename->text(), ".notes.txt");
    EXPECT_EQ(hint.lCellHintSize->text(), "2 048 bytes");
    EXPECT_EQ(hint.x(), view.pRight->width() - hint.width() - 25);
    EXPECT_EQ(hint.y(), 148);

    auto *grid = new QWidget;
    view.SetGrid(grid);
    EXPECT_EQ(view.findChild<QWidget *>("dgScan"), grid);
    EXPECT_EQ(grid->parentWidget(), view.pRight);
}

} // namespace
