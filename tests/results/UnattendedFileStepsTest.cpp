// The unattended end of a scan: the command line's file keys as a shell user types them, the
// "all but the first" selection, then copy, move and delete inline with no question; every group
// keeps one file, files without a duplicate stay, trashed files have their .trashinfo, and a copy
// that changed since the scan is kept and reported.
#include "JobTestEnv.h"

#include "results/AutoSelect.h"
#include "results/UnattendedFileSteps.h"
#include "platform/Trash.h"
#include "startup/CommandLine.h"

#include <QDir>

namespace unattendedtest {

using namespace jobtest;

TCommandLineOptions Parse(const QStringList &argv) {
    TCommandLineOptions o;
    ParseCommandLine(o, BuildCommandLine(argv));
    return o;
}

} // namespace unattendedtest

using namespace unattendedtest;

TEST(UnattendedFileSteps, TheFileKeysAsAShellUserTypesThem) {
    for (const QStringList &argv :
         {QStringList{"Profile=My scans", "AutoStart=yes", "Export0=all.json", "SelectCol=all-1",
                      "RecycleBin=yes", "DeleteSel=yes", "AutoClose=yes"},
          QStringList{"Profile=\"My scans\"", "AutoStart=yes", "Export0=\"all.json\"",
                      "SelectCol=all-1", "RecycleBin=yes", "DeleteSel=yes", "AutoClose=yes"}}) {
        const TCommandLineOptions o = Parse(argv);
        EXPECT_EQ(o.Profile, "My scans");
        EXPECT_EQ(o.SelectCol, -1);
        const TUnattendedFileSteps s = FileStepsFromOptions(o);
        EXPECT_TRUE(s.Delete);
        EXPECT_TRUE(s.ToRecycleBin);
        EXPECT_TRUE(s.CopyTo.isEmpty());
        EXPECT_TRUE(s.MoveTo.isEmpty());
    }
    const TCommandLineOptions o =
        Parse({"CopySel=/backup/two words", "MoveSel=\"/store\"", "Export1=MoveSel=/no"});
    EXPECT_EQ(o.CopyTo, "/backup/two words");
    EXPECT_EQ(o.MoveTo, "/store");
    EXPECT_FALSE(o.DeleteMarked);
    EXPECT_FALSE(Parse({"Profile=DeleteSel=yes"}).DeleteMarked); // a value never sets a key
}

TEST(UnattendedFileSteps, AllButTheFirstGoToTheTrashAndEachGroupKeepsOneFile) {
    qbtest::Sandbox box;
    const QString w = box.work();
    Groups g(true);
    QByteArray big(50000, 'x');
    for (int i = 0; i < 3; ++i) {
        const QByteArray data = big + QByteArray::number(i);
        QStringList paths;
        for (int k = 0; k < 3; ++k) paths << Put(w + QString("/g%1/c%2").arg(i).arg(k), data);
        g.Group({paths[0], paths[1], paths[2]});
    }
    Put(w + "/unique.txt", "alone");
    // After the scan, one copy changes with its size and time kept.
    platform::FileFacts f;
    ASSERT_EQ(platform::GetFileFacts(w + "/g1/c2", f), 0u);
    const uint64_t t = f.lastWriteTime;
    platform::DeleteFileNoFollow(w + "/g1/c2");
    Put(w + "/g1/c2", big + "Z");
    ASSERT_EQ(platform::SetFileTimesNative(w + "/g1/c2", nullptr, nullptr, &t), 0u);

    TMarkList marks;
    const TCommandLineOptions o = Parse({"SelectCol=all-1", "RecycleBin=yes", "DeleteSel=yes"});
    EXPECT_EQ(ApplySelectColumn(o.SelectCol, g.Rows(), marks), 6);
    TCommandView view;
    view.Scan = &g.Scan().scan;
    view.VisibleGroups = g.Rows();
    view.MarkedItems = marks.Items();
    TUnattendedAnswers answers;
    view.Questions = &answers;
    const TUnattendedReport r = RunUnattendedFileSteps(FileStepsFromOptions(o), view);
    EXPECT_TRUE(answers.Told.isEmpty());
    EXPECT_EQ(r.Deleted, 5);
    ASSERT_EQ(r.LeftAlone.size(), 1);
    EXPECT_TRUE(r.LeftAlone[0].startsWith(w + "/g1/c2\t"));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(Exists(w + QString("/g%1/c0").arg(i)));
    EXPECT_EQ(Content(w + "/g1/c2"), big + "Z");
    EXPECT_TRUE(Exists(w + "/unique.txt"));
    const QString info = platform::HomeTrashFolder() + "/info";
    const QStringList infos = QDir(info).entryList({"c*.trashinfo"}, QDir::Files);
    EXPECT_EQ(infos.size(), 5) << infos.join(' ').toStdString();
}

TEST(UnattendedFileSteps, CopyThenMoveThenDelete) {
    qbtest::Sandbox box;
    const QString w = box.work();
    Groups g(true);
    Put(w + "/a/m", "same");
    Put(w + "/a/c", "same");
    g.Group({w + "/a/m", w + "/a/c"});
    QDir().mkpath(w + "/copies");
    QDir().mkpath(w + "/moved");
    TMarkList marks;
    ApplySelectColumn(-1, g.Rows(), marks);
    TCommandView view;
    view.VisibleGroups = g.Rows();
    view.MarkedItems = marks.Items();
    TUnattendedAnswers answers;
    view.Questions = &answers;
    TUnattendedFileSteps steps;
    steps.CopyTo = w + "/copies";
    steps.MoveTo = w + "/moved";
    steps.Delete = true;
    const TUnattendedReport r = RunUnattendedFileSteps(steps, view);
    EXPECT_EQ(r.Copied, 1);
    EXPECT_EQ(r.Moved, 1);
    EXPECT_EQ(r.Deleted, 0); // moved files are no longer where the scan found them
    EXPECT_EQ(Content(w + "/copies/c"), QByteArray("same"));
    EXPECT_EQ(Content(w + "/moved/c"), QByteArray("same"));
    EXPECT_EQ(Content(w + "/a/m"), QByteArray("same"));
}
