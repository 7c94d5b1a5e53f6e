// The left panel over fixture scans: counters of the groups shown, a click on the duplicates
// value switching to all files (only when contents are compared), the charts with fifty bars
// and "Σ" and their clipboard text, the buttons of each mode, the folders page appearing with
// results.
#include "results/ResultSummaryPanel.h"

#include "ResultTestTexts.h"

#include "results/Export.h"
#include "scan/Scan.h"
#include "settings/GlobalSettings.h"
#include "support/FixtureScan.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTabWidget>
#include <QMouseEvent>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// A left click as the window system delivers it (press, then release).
void ClickLabel(QWidget *w) {
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    QCoreApplication::sendEvent(w, &release);
}

// Groups of two files each of 1 MiB, one extension per group (.e00, .e01, ...).
QByteArray SummaryPairs(int groups, const char *criteria) {
    QJsonArray list;
    for (int g = 0; g < groups; ++g) {
        QJsonArray items;
        for (int i = 0; i < 2; ++i)
            items.append(QJsonObject{
                {"path", QStringLiteral("/d/%1-%2.e%3").arg(g).arg(i).arg(g, 2, 10, QChar('0'))},
                {"size", 1048576 + g},
                {"onDisk", false}});
        list.append(QJsonObject{{"items", items}});
    }
    return QJsonDocument(QJsonObject{{"criteria", QJsonArray{QString::fromLatin1(criteria)}},
                                     {"pools", QJsonArray{QJsonObject{{"groups", list}}}}})
        .toJson();
}

TEST(ResultSummaryPanelGui, CountersAndTheirModes) {
    resultstest::EnglishTexts texts;
    qbtest::TempDir dir;
    auto f = qbtest::FixtureScan::Load(dir.path(), SummaryPairs(3, "content=1"));
    ASSERT_TRUE(f);
    TResultSummaryPanel panel(f->Scan());
    int reported = -1;
    panel.OnFilesModeChanged = [&](int32_t mode) { reported = mode; };
    const auto groups = VisibleGroupsOfScan(f->Scan());
    panel.Refresh(groups, 100.0f, 0);
    EXPECT_EQ(panel.lNumFiles2ScanValue->text(), "6");
    EXPECT_EQ(panel.lNumGroupsFilesValue->text(), "3");
    // Groups of two: as many duplicates as groups.
    EXPECT_EQ(panel.lNumFilesDuplValue->text(), "3");
    EXPECT_EQ(panel.lNumFilesDupl->text(), "Duplicated files");
    ClickLabel(panel.lNumFilesDuplValue);
    EXPECT_EQ(reported, 1);
    EXPECT_EQ(GlobalSettings.ModeNFDV.load(), 1);
    {
        // The next view starts in the mode the setting remembers.
        TResultSummaryPanel next(f->Scan());
        EXPECT_EQ(next.FilesMode, 1);
    }
    EXPECT_EQ(panel.lNumFilesDuplValue->text(), "6");
    EXPECT_EQ(panel.lNumFilesDupl->text(), "Files");
    ClickLabel(panel.lVolumeFilesDuplValue);
    EXPECT_EQ(panel.lVolumeFilesDupl->text(), "Volume");
    EXPECT_EQ(panel.lVolumeFilesDuplValue->text(), "6.00 MB");
    GlobalSettings.ModeNFDV = 0;
    GlobalSettings.ModeVFDV = 0;
    // Mode 0 shows the files and folders buttons, not the media ones.
    EXPECT_FALSE(panel.sbFilterFiles->isHidden());
    EXPECT_FALSE(panel.sbFilterFolders->isHidden());
    EXPECT_TRUE(panel.sbFilterFTimage->isHidden());
    // The folders page only with results.
    EXPECT_FALSE(panel.pcStats->isTabVisible(3));
    panel.ShowFoldersSummary(1234567, 2, 4, 1310720, 999);
    EXPECT_TRUE(panel.pcStats->isTabVisible(3));
    EXPECT_EQ(panel.lNumFolders2ScanValue->text(), "1 234 567");
    EXPECT_EQ(panel.lVolumeFoldersDuplValue->text(), "1.25 MB");
    EXPECT_EQ(panel.lDurationFoldersValue->text(), "999 ms");

    // Without content comparison the click changes nothing.
    qbtest::TempDir dir2;
    auto g = qbtest::FixtureScan::Load(dir2.path(), SummaryPairs(3, "name=0"));
    ASSERT_TRUE(g);
    TResultSummaryPanel plain(g->Scan());
    plain.Refresh(VisibleGroupsOfScan(g->Scan()), 100.0f, 0);
    EXPECT_EQ(plain.lNumFilesDuplValue->text(), "6");
    ClickLabel(plain.lNumFilesDuplValue);
    EXPECT_EQ(plain.FilesMode, 0);
    EXPECT_EQ(plain.lNumFilesDupl->text(), "Files");
}

TEST(ResultSummaryPanelGui, ChartsOfSixtyExtensions) {
    resultstest::EnglishTexts texts;
    qbtest::TempDir dir;
    auto f = qbtest::FixtureScan::Load(dir.path(), SummaryPairs(60, "content=1"));
    ASSERT_TRUE(f);
    TResultSummaryPanel panel(f->Scan());
    panel.Refresh(VisibleGroupsOfScan(f->Scan()), 100.0f, 0);
    panel.UpdateCounters(VisibleGroupsOfScan(f->Scan()));
    panel.pcStats->setCurrentIndex(2); // showing the page draws its chart
    ASSERT_EQ(panel.chStatsHisto2->Bars().size(), 51u);
    EXPECT_EQ(panel.chStatsHisto2->Bars().back().ExtCaption, QString::fromUtf8("\u03A3"));
    // Number of files instead of volume, then the clipboard.
    panel.chStatsHisto2->miStatsHistoNumFiles->trigger();
    EXPECT_FALSE(panel.chStatsHisto2->ByVolume());
    EXPECT_EQ(panel.chStatsHisto2->Bars().front().ValueCaption, "2");
    panel.chStatsHisto2->miStatsHistoCopy->trigger();
    const QString copied = QApplication::clipboard()->text();
    EXPECT_EQ(copied.split("\r\n").size(), 60);
    EXPECT_FALSE(copied.endsWith("\r\n"));
    panel.pcStats->setCurrentIndex(1);
    EXPECT_EQ(panel.chStatsHisto->Bars().size(), 51u);
}

} // namespace
