// Pictures of a result view's left panel over fixture scans in both shipped themes: the files
// counters of an identical-content scan, the "Duplicate types" chart, and the panel of a
// similar-media scan with its media filter buttons.
#include "results/Export.h"
#include "results/ResultSummaryPanel.h"
#include "results/ResultView.h"
#include "results/SettingsSummary.h"
#include "scan/Scan.h"
#include "startup/Lang.h"
#include "support/FixtureScan.h"
#include "ThemedShots.h"
#include "support/Shots.h"
#include "support/TestEnv.h"
#include "ui/theme/ThemeApplier.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTabWidget>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Groups of files of a dozen extensions, in sizes from kilobytes to gigabytes.
QByteArray ShotGroups(const char *criteria) {
    // Twelve extensions, one per group in turn (g % 12), so all twelve occur among the 40 groups.
    const char *exts[] = {"jpg", "png", "mp4", "mkv", "mp3", "flac", "pdf", "docx", "zip",
                          "txt", "heic", "mpeg4"};
    QJsonArray groups;
    for (int g = 0; g < 40; ++g) {
        QJsonArray items;
        const QString ext = QString::fromLatin1(exts[g % 12]);
        // The factor cycles with g % 3: g = 0 gives 4096 × 1 × 100000 = 409,600,000 bytes, g = 1
        // gives 4096 × 2 × 300 = 2,457,600, g = 2 gives 4096 × 3 × 2 = 24,576, and g = 6 reaches
        // 4096 × 7 × 100000, about 2.9 GB.
        const double size = 4096.0 * (1 + g % 7) * (g % 3 == 0 ? 100000 : g % 3 == 1 ? 300 : 2);
        // The bound is inclusive, so a group holds 2, 3 or 4 copies (g % 3 = 0, 1, 2).
        for (int i = 0; i <= 1 + g % 3; ++i)
            items.append(QJsonObject{{"path", QStringLiteral("/data/set %1/copy %2.%3").arg(g).arg(i).arg(ext)},
                                     {"size", size},
                                     {"onDisk", false}});
        groups.append(QJsonObject{{"items", items}});
    }
    // The criteria string is split on single spaces, so "mode=1 image=1 video=1" becomes three
    // entries; all 40 groups go into one pool.
    return QJsonDocument(QJsonObject{{"searchId", 1},
                                     {"criteria", QJsonArray::fromStringList(
                                                      QString::fromLatin1(criteria).split(' '))},
                                     {"pools", QJsonArray{QJsonObject{{"groups", groups}}}}})
        .toJson();
}

class ResultSummaryShotsGui : public ThemedShots {
protected:
    // Its address is handed to the overlay's ShowMessage; as a fixture member it outlives every
    // view built in the test.
    volatile uint8_t cancel_ = 0;
};

TEST_F(ResultSummaryShotsGui, LeftPanelInBothThemes) {
    // Each theme name is paired with the tag that goes into the picture file names.
    for (const auto &[theme, tag] : {std::pair{"QBK Blue", "blue"}, std::pair{"QBK Dark", "dark"}}) {
        SCOPED_TRACE(theme);
        ASSERT_TRUE(Apply(theme)) << "theme " << theme << " missing in the build's themes folder";
        qbtest::TempDir root;
        QString error;
        auto f = qbtest::FixtureScan::Load(root.path(), ShotGroups("content=1"), &error);
        ASSERT_TRUE(f) << error.toStdString();
        TScan &scan = f->Scan();
        // Fixed durations and ticks keep the panel's text the same on every run: the pools phase
        // lasts 125000 ticks.
        scan.IdentificationDuration = 4200;
        scan.PoolsStartTick = 1000;
        scan.EndTick = 1000 + 125000;
        scan.HandledVolume = 1310720;
        scan.LocationPaths = {"/data"};
        // The same groups feed the files panel, the chart and the whole view below.
        const auto groups = VisibleGroupsOfScan(scan);

        TResultSummaryPanel panel(scan);
        panel.resize(202, 405);
        panel.Refresh(groups, 100.0f, 200000);
        panel.SetSettingsSummary(BuildSettingsSummary(scan.Criteria, {}, scan.LocationPaths, 0));
        // One group per fixture group, 40 in all.
        EXPECT_EQ(panel.lNumGroupsFilesValue->text(), "40");
        EXPECT_FALSE(qbtest::SaveShot(&panel, "result-summary-files", tag).isNull());

        // Page 2 of the stats control holds the chart that RefreshCharts fills; without switching
        // to it the picture would show the counters again.
        panel.pcStats->setCurrentIndex(2);
        panel.RefreshCharts(groups);
        // One bar per extension, since all twelve appear in the groups.
        EXPECT_EQ(panel.chStatsHisto2->Bars().size(), 12u);
        EXPECT_FALSE(qbtest::SaveShot(&panel, "result-summary-chart", tag).isNull());

        // A similar-media scan, still running at 42 %, with its folders page.
        qbtest::TempDir root2;
        auto m = qbtest::FixtureScan::Load(root2.path(), ShotGroups("mode=1 image=1 video=1"), &error);
        ASSERT_TRUE(m) << error.toStdString();
        // Status 1 with 42 % passed to Refresh gives the still-running look.
        m->Scan().Status = 1;
        m->Scan().IdentificationDuration = 900;
        TResultSummaryPanel media(m->Scan());
        media.resize(202, 405);
        media.Refresh(VisibleGroupsOfScan(m->Scan()), 42.0f, 5000);
        media.ShowFoldersSummary(1234567, 12, 30, 5368709120ull, 7000000);
        // In a media scan the files filter button is hidden while the image filter button shows.
        EXPECT_FALSE(media.sbFilterFiles->isVisibleTo(&media));
        EXPECT_TRUE(media.sbFilterFTimage->isVisibleTo(&media));
        EXPECT_FALSE(qbtest::SaveShot(&media, "result-summary-media", tag).isNull());

        // The whole view while a grid task runs behind its overlay.
        TResultView view(scan);
        view.resize(760, 420);
        view.pLeft->Refresh(groups, 100.0f, 200000);
        view.show();
        // Passing true shows the overlay; progress 4 of 10 is drawn on it.
        view.pJobRunning->ShowMessage(true, "Sorting the groups\u2026", &cancel_);
        view.pJobRunning->SetProgress(4, 10);
        view.ShowSelectionStatus(3, 1310720);
        view.ShowItemStatus(f->Items().front(), QString());
        EXPECT_FALSE(qbtest::SaveShot(&view, "result-view-overlay", tag).isNull());

        // The cell hint of a real file beside a cell.
        view.pJobRunning->ShowMessage(false, QString(), nullptr);
        qbtest::TempDir files;
        // A single-item fixture, so Items().front() is that file.
        auto h = qbtest::FixtureScan::Load(files.path(), R"({"pools":[{"groups":[{"items":[
            {"path":"Holiday photos/IMG_2041 (edited).jpg","size":3145728}]}]}]})", &error);
        ASSERT_TRUE(h) << error.toStdString();
        view.pCellHint->ShowFor(*h->Items().front(), 2, false, 0, 300, 120, 160,
                                view.pRight->width(), view.pRight->height());
        EXPECT_FALSE(qbtest::SaveShot(&view, "result-view-cellhint", tag).isNull());
    }
}

} // namespace
