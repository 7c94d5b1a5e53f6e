// The keyboard in the real main window after a scan started from its page: the results grid has
// the keys as soon as its tab is shown, without a click into it first.
#include "MainWindowScan.h"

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

} // namespace
