// How far a running identical-content scan is, as the result tab's summary panel tells it: a
// scan of a folder large enough for several progress ticks, started from the main window's
// page, watched at every tick of the window's own progress timer.
// Its pace depends on the machine (the scan must outlast two ticks), so it is a timing suite.
#include "MainWindowScan.h"

#include "results/ResultSummary.h"
#include "results/ResultSummaryPanel.h"
#include "scan/pools/ScanGroup.h"

#include <QFile>
#include <QLabel>

#include <gtest/gtest.h>

#include <vector>

using qbtest::MainWindowScan;

namespace {

struct TSeen {
    float Progress;      // what the scan reports
    QString Caption;     // the panel's percentage over its track
    int Fill;            // the filled part of the track
    QString FilesValue;  // the "files to analyse" row
    int64_t Done, Total; // the counts behind the percentage
};

class ScanProgressTimingGui : public MainWindowScan {};

TEST_F(ScanProgressTimingGui, ThePanelFollowsTheFilesDoneWhileTheScanRuns) {
    if (qbtest::BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    // Small pairs of equal files, each pair of its own size, and a few large pairs of sparse
    // files (no disk space, but read and hashed in full): enough work for the comparison to
    // outlast several ticks of 800 ms.
    constexpr int kPairs = 100, kLargePairs = 8;
    for (const char *dir : {"a", "b"}) QDir().mkpath(tree + '/' + dir);
    for (int i = 0; i < kPairs; ++i) {
        const QByteArray data(64 + i, char('a' + i % 26));
        for (const char *dir : {"a", "b"})
            ASSERT_EQ(
                platform::WriteNewFile(tree + '/' + dir + '/' + QString::number(i) + ".bin", data),
                0u);
    }
    for (int i = 0; i < kLargePairs; ++i)
        for (const char *dir : {"a", "b"}) {
            const QString name = tree + '/' + dir + "/large" + QString::number(i) + ".bin";
            ASSERT_EQ(platform::WriteNewFile(name, QByteArray(1, 'z')), 0u);
            ASSERT_TRUE(QFile::resize(name, (qint64(256) << 20) + i));
        }
    std::vector<TSeen> seen;
    auto tick = MainHooks().OnProgressTick;
    ASSERT_TRUE(tick);
    MainHooks().OnProgressTick = [&](TfMain &w) {
        tick(w);
        TScan *scan =
            w.ScanList() && w.ScanList()->GetCount(true) ? w.ScanList()->GetScan(0) : nullptr;
        auto *tab = scan ? dynamic_cast<TScanResultTab *>(scan->Window) : nullptr;
        if (!tab || !tab->TabBuilt() || scan->Status != gpsRun) return;
        auto *panel = qobject_cast<TResultSummaryPanel *>(tab->pLeft);
        if (!panel) return;
        seen.push_back({scan->LastProgress, panel->lProgress->text(), panel->sProgress->width(),
                        panel->lNumFiles2ScanValue->text(), scan->LastDone, scan->LastTotal});
    };
    W().Tree()->SetPathCheck(tree, true);
    W().SetScanMode(0);
    W().Ctl<QAbstractButton>("bStart")->click();
    ASSERT_TRUE(refusals.isEmpty()) << refusals.join('\n').toStdString();
    ASSERT_EQ(W().ScanList()->GetCount(true), 1);
    TScan *scan = W().ScanList()->GetScan(0);
    ASSERT_TRUE(qbtest::PumpUntil([&] { return scan->IsEnded(false); }, std::chrono::seconds(120)));
    MainHooks().OnProgressTick = tick;
    // A quiet, fast machine can hash even this in less than two ticks: nothing to watch then.
    if (seen.size() < 2u) GTEST_SKIP() << "the scan ended before the panel could be watched";
    // The large files are read first, each pair a run of its own: the panel moves as each run
    // is finished, not only when a worker's whole hand-out is.
    const int64_t total = 2 * (kPairs + kLargePairs);
    bool moved = false;
    for (const TSeen &s : seen) {
        SCOPED_TRACE(s.Caption.toStdString());
        EXPECT_EQ(s.Total, total);
        // The caption says how many of the files to analyse are done.
        EXPECT_TRUE(s.Caption.endsWith(QStringLiteral(" / ") + SummaryCountText(total)));
        EXPECT_TRUE(s.Caption.contains(QStringLiteral("  ") + SummaryCountText(s.Done) +
                                       QStringLiteral(" / ")));
        EXPECT_EQ(s.FilesValue, SummaryCountText(total));
        EXPECT_LT(s.Progress, 100.0f);
        moved = moved || (s.Progress >= 1.0f && s.Fill > 0 && !s.Caption.startsWith(u'0'));
    }
    EXPECT_TRUE(moved) << "the percentage stayed at 0 while the scan ran";
}

} // namespace
