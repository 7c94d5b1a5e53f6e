// The symbolic-link job chosen from the result grid's menu in the real main window, while another
// program removes the kept file of the group the job has just linked: each copy the job replaced
// shows a size in the grid, the bytes its link stands for or, when its kept file is gone, the
// link's own bytes; never none.
#include "MainWindowScan.h"
#include "results/RecordedAnswers.h"

#include "platform/FileNames.h"
#include "platform/FileStamp.h"
#include "results/ResultCellHint.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <map>
#include <sys/stat.h>
#include <unistd.h>

using qbtest::MainWindowScan;

namespace linkjobfigures {

// The other program: at the comparison of the job's second copy, it removes the kept file of
// the first copy's group.
std::map<QByteArray, QByteArray> gMasterOf;
QByteArray gFirstCopy, gRemoved;

void RemoveFirstMaster(platform::eStepMoment moment, const QByteArray &path) {
    if (moment != platform::eStepMoment::Compared) return;
    if (gFirstCopy.isEmpty()) {
        gFirstCopy = path;
    } else if (gRemoved.isEmpty() && path != gFirstCopy) {
        gRemoved = gMasterOf[gFirstCopy];
        ::unlink(gRemoved.constData());
    }
}

class LinkJobFiguresGui : public MainWindowScan {
protected:
    void SetUp() override {
        if (qbtest::BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
        for (const char *name : {"g1/a.bin", "g1/b.bin"})
            qbtest::WriteFile(tree + '/' + name, QByteArray(3000, '1'));
        for (const char *name : {"g2/a.bin", "g2/b.bin"})
            qbtest::WriteFile(tree + '/' + name, QByteArray(5000, '2'));
    }
    void TearDown() override { platform::SetStepHookForTests(nullptr); }
};

TEST_F(LinkJobFiguresGui, ALinkedCopyShowsTheBytesItStandsForOrItsOwn) {
    TScanDrawGrid *grid = ScanTree();
    ASSERT_TRUE(grid) << refusals.join('\n').toStdString();
    ASSERT_EQ(grid->GroupCount(), 2);
    qbtest::RecordedAnswers answers;
    GridMenuOf(grid)->Commands().Questions = &answers;
    std::map<QByteArray, TScanItem *> copies;
    for (int r = 0; r < grid->RowCount(); ++r) {
        TScanItem *master = grid->GetItemAt(1, r), *copy = grid->GetItemAt(2, r);
        if (!master || !copy) continue;
        gMasterOf[platform::NameToBytes(copy->FullPath())] =
            platform::NameToBytes(master->FullPath());
        copies[platform::NameToBytes(copy->FullPath())] = copy;
    }
    ASSERT_EQ(copies.size(), 2u);
    // Every copy but the first of each group, as the user marks them (Ctrl+W), then the menu.
    Key(Qt::Key_W, Qt::ControlModifier);
    ASSERT_EQ(grid->MarkedItems().size(), 2u);
    platform::SetStepHookForTests(RemoveFirstMaster);
    ChooseInMenu(*grid, copies.begin()->second->FullPath(), "miReplaceBySymbolicLinks");
    ASSERT_TRUE(qbtest::PumpUntil([&] { return !GridMenuOf(grid)->Commands().JobRunning(); }));
    platform::SetStepHookForTests(nullptr);
    ASSERT_FALSE(gRemoved.isEmpty()) << "the other program removed nothing";
    for (const auto &[path, item] : copies) {
        SCOPED_TRACE(path.constData());
        struct stat own, target;
        ASSERT_EQ(::lstat(path.constData(), &own), 0);
        ASSERT_TRUE(S_ISLNK(own.st_mode));
        if (path == gFirstCopy) {
            // Its kept file is gone: the link's own bytes, as a walk would find them.
            ASSERT_NE(::stat(path.constData(), &target), 0);
            EXPECT_EQ(ShownSize(*item), uint64_t(own.st_size));
        } else {
            ASSERT_EQ(::stat(path.constData(), &target), 0);
            EXPECT_EQ(ShownSize(*item), uint64_t(target.st_size));
        }
    }
}

} // namespace linkjobfigures
