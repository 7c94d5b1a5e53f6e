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
#include <QProcess>

namespace unattendedtest {

using namespace jobtest;

TCommandLineOptions Parse(const QStringList &argv) {
    TCommandLineOptions o;
    ParseCommandLine(o, BuildCommandLine(argv));
    return o;
}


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
    // Each trashed file has its .trashinfo naming where it was (the Trash is shared by the
    // tests of this program: only this tree's entries count).
    const QString info = platform::HomeTrashFolder() + "/info/";
    const QByteArray from = "Path=" + platform::TrashInfoPathText(platform::NameToBytes(w));
    int mine = 0;
    for (const QString &name : QDir(info).entryList({"*.trashinfo"}, QDir::Files))
        mine += Content(info + name).contains(from);
    EXPECT_EQ(mine, 5);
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

} // namespace unattendedtest

namespace unattendedtest {

// The whole unattended road through the developer tool: scan, export every group, mark all but
// the first of each group, send them to the Trash, close; exit code 0.
TEST(UnattendedFileSteps, TheAutomationOfAScanSendsEveryCopyButTheFirstToTheTrash) {
    const QString qbtool = qbtest::BuiltProgram("qbtool");
    if (!QFile::exists(qbtool)) GTEST_SKIP() << "qbtool not built";
    qbtest::Sandbox box;
    const QString w = box.work();
    for (int i = 0; i < 4; ++i) {
        const QByteArray data = QByteArray(3000 + i, char('a' + i));
        for (int k = 0; k <= i % 3 + 1; ++k) Put(w + QString("/t/d%1/f%2").arg(k).arg(i), data);
    }
    Put(w + "/t/unique", "only one");
    QProcess tool;
    tool.setWorkingDirectory(w);
    tool.start(qbtool, {"scan", w + "/t", "--automation",
                        "Profile=\"My scans\" AutoStart=yes Export0=\"all.json\" SelectCol=all-1 "
                        "RecycleBin=yes DeleteSel=yes AutoClose=yes"});
    ASSERT_TRUE(tool.waitForFinished(120000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().constData();
    EXPECT_TRUE(Exists(w + "/all.json"));
    EXPECT_TRUE(Exists(w + "/t/unique"));
    for (int i = 0; i < 4; ++i) {
        int left = 0;
        for (int k = 0; k <= 3; ++k) left += Exists(w + QString("/t/d%1/f%2").arg(k).arg(i));
        EXPECT_EQ(left, 1) << "group " << i;
    }
    const QString info = platform::HomeTrashFolder() + "/info/";
    const QByteArray from = "Path=" + platform::TrashInfoPathText(platform::NameToBytes(w));
    int mine = 0;
    for (const QString &name : QDir(info).entryList({"*.trashinfo"}, QDir::Files))
        mine += Content(info + name).contains(from);
    EXPECT_EQ(mine, 1 + 2 + 3 + 1); // groups of 2, 3, 4 and 2 files keep one each
}

// The developer command's automation text takes the words as a shell user types them after the
// program's name; a text that would do nothing, or that it cannot read, fails before the scan
// instead of reporting success for what was never done.
TEST(UnattendedFileSteps, TheToolsAutomationTakesTheShellFormsAndRefusesWhatItCannotRun) {
    const QString qbtool = qbtest::BuiltProgram("qbtool");
    if (!QFile::exists(qbtool)) GTEST_SKIP() << "qbtool not built";
    qbtest::Sandbox box;
    const QString w = box.work();
    for (int k = 0; k < 3; ++k) Put(w + QString("/t/f%1").arg(k), QByteArray(3000, 'a'));
    const struct {
        const char *automation;
        int code;
    } cases[] = {
        {R"(Profile=My\ scans Export0="out.json")", 0},
        {R"('Profile=My scans' Export0='out.json')", 0},
        {R"(Profile="My scans" Export0="out.json")", 0},
        {R"(Profile=x Export0=out.json)", 0},
        {R"(Export0="out.json")", 2},
        {R"(Profile="My scans" Export0="out.json" DeleteSelected=yes)", 2},
        {R"(Profile="My scans Export0="out.json")", 2},
        // Every file marked: each is the last copy, the deletion acts on none.
        {R"(Profile=x SelectCol=all DeleteSel=yes)", 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.automation);
        QFile::remove(w + "/out.json");
        QProcess tool;
        tool.setWorkingDirectory(w);
        tool.start(qbtool, {"scan", w + "/t", "--automation", c.automation});
        ASSERT_TRUE(tool.waitForFinished(120000));
        EXPECT_EQ(tool.exitCode(), c.code) << tool.readAllStandardError().constData();
        EXPECT_EQ(Exists(w + "/out.json"), c.code == 0);
    }
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(Exists(w + QString("/t/f%1").arg(k)));
}

// A job that could not act on a file it was asked to fails and says why: every file of the group
// marked, so each is the last copy; a copy or a move into a folder that does not exist.
TEST(UnattendedFileSteps, TheToolsJobFailsWhenItLeftAMarkedFileInPlace) {
    const QString qbtool = qbtest::BuiltProgram("qbtool");
    if (!QFile::exists(qbtool)) GTEST_SKIP() << "qbtool not built";
    qbtest::Sandbox box;
    const QString w = box.work();
    for (int k = 0; k < 3; ++k) Put(w + QString("/t/f%1").arg(k), QByteArray(3000, 'a'));
    Put(w + "/t/unique", "alone");
    const struct {
        const char *select, *job;
        int code;
        const char *says; // in standard error
    } cases[] = {
        {"all", "delete", 2, "It is the last copy of its group."},
        {"all", "trash", 2, "It is the last copy of its group."},
        {"all-1", "copy=missing/folder", 2, "job message: Incorrect path"},
        {"all-1", "move=missing/folder", 2, "job message: Incorrect path"},
        {"all-1", "copy=copies", 0, ""},
    };
    QDir().mkpath(w + "/copies");
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.select) + " " + c.job);
        QProcess tool;
        tool.setWorkingDirectory(w);
        tool.start(qbtool, {"scan", w + "/t", "--select", c.select, "--job", c.job});
        ASSERT_TRUE(tool.waitForFinished(120000));
        const QString err = QString::fromUtf8(tool.readAllStandardError());
        EXPECT_EQ(tool.exitCode(), c.code) << err.toStdString();
        EXPECT_TRUE(err.contains(QLatin1String(c.says))) << err.toStdString();
        // The folder that is missing is named.
        if (QByteArray(c.job).contains("missing")) {
            EXPECT_TRUE(err.contains(w + "/missing/folder")) << err.toStdString();
        }
        for (int k = 0; k < 3; ++k) EXPECT_TRUE(Exists(w + QString("/t/f%1").arg(k)));
    }
    EXPECT_EQ(QDir(w + "/copies").entryList(QDir::Files).size(), 2);
    EXPECT_FALSE(Exists(w + "/missing"));
}

} // namespace unattendedtest
