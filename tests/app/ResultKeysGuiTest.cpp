// The keyboard in the real main window after a scan started from its page: the results grid has
// the keys as soon as its tab is shown, without a click into it first; Delete asks about the
// marked files by their names and count. Files go only to the Trash of the test's own home.
#include "MainWindowScan.h"
#include "results/RecordedAnswers.h"

#include "results/ResultSummary.h"
#include "startup/Lang.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using qbtest::MainWindowScan;

namespace {

class ResultKeysGui : public MainWindowScan {
protected:
    void SetUp() override {
        if (qbtest::BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
        for (const char *name : {"a/x.bin", "b/x.bin", "b/y.bin", "c/y.bin"})
            qbtest::WriteFile(tree + '/' + name, QByteArray(name + 2));
    }
    std::vector<QString> All() const {
        return {tree + "/a/x.bin", tree + "/b/x.bin", tree + "/b/y.bin", tree + "/c/y.bin"};
    }
};

// Ctrl+A straight after the scan marks every file.
TEST_F(ResultKeysGui, TheGridHasTheKeysOnceItsScanEnds) {
    TScanDrawGrid *grid = ScanTree();
    ASSERT_TRUE(grid) << refusals.join('\n').toStdString();
    ASSERT_EQ(grid->GroupCount(), 2);
    EXPECT_EQ(QApplication::focusWidget(), grid);
    Key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(MarkedPaths(*grid), All());
}

// A copy in another program's settings folder counts as a system file: the question about it
// names it, and the delete question with the count and size of what goes to the Trash still
// follows. Both answered Yes, the two marked copies go; the copies left and a sentinel stay.
TEST_F(ResultKeysGui, DeleteNamesTheSystemFilesThenCountsWhatGoesToTheTrash) {
    const QString settings = qEnvironmentVariable("XDG_CONFIG_HOME") + "/otherapp-" +
                             QFileInfo(box.path()).fileName();
    qbtest::WriteFile(settings + "/x.bin", "x.bin");
    qbtest::WriteFile(box.file("sentinel"), "x.bin");
    W().Tree()->SetPathCheck(settings, true);
    TScanDrawGrid *grid = ScanTree();
    ASSERT_TRUE(grid) << refusals.join('\n').toStdString();
    qbtest::RecordedAnswers answers;
    GridMenuOf(grid)->Commands().Questions = &answers;

    // The user marks the settings copy and one other with clicks, then presses Delete.
    const QPoint first = CellOfPath(*grid, settings + "/x.bin");
    const QPoint second = CellOfPath(*grid, tree + "/c/y.bin");
    ASSERT_GE(first.x(), 0);
    ASSERT_GE(second.x(), 0);
    qbtest::UserClick(grid->viewport(), first);
    qbtest::UserClick(grid->viewport(), second, Qt::ControlModifier);
    ASSERT_EQ(MarkedPaths(*grid), (std::vector<QString>{settings + "/x.bin", tree + "/c/y.bin"}));
    Key(Qt::Key_Delete, Qt::NoModifier);
    ASSERT_TRUE(qbtest::PumpUntil([&] { return !GridMenuOf(grid)->Commands().JobRunning(); }));

    // (A third may offer to replace a master file that went.)
    ASSERT_GE(answers.asked.size(), 2) << answers.asked.join("\n---\n").toStdString();
    EXPECT_FALSE(answers.asked[0].front().isSpace()) << "the question begins at its first word";
    EXPECT_EQ(answers.asked[0], GetLangString(11298) + "\r\n\r\n" +
                                    GetLangStringArg(11300, "1") + "\r\n" + settings +
                                    "/x.bin\r\n\r\n" + GetLangString(12214));
    EXPECT_EQ(answers.asked[1], GetLangString(11280) + "\r\n\r\n" +
                                    GetLangStringArgs(11302, "2", SummaryVolumeText(10)));
    EXPECT_FALSE(QFileInfo::exists(settings + "/x.bin"));
    EXPECT_FALSE(QFileInfo::exists(tree + "/c/y.bin"));
    for (const char *kept : {"a/x.bin", "b/x.bin", "b/y.bin"})
        EXPECT_TRUE(QFileInfo::exists(tree + '/' + kept)) << kept;
    EXPECT_TRUE(QFileInfo::exists(box.file("sentinel")));
}

} // namespace
