// qbtool dupfolders end to end: the groups as sorted path lines with a blank line between groups,
// the summary, the same output for a second run over the same data folder without reading a
// file, a link loop under --follow that ends, and commands on stdin.
#include "DuplicateFoldersEnv.h"

#include <QProcess>

#include <unistd.h>

namespace {

using namespace dftest;

struct ToolRun {
    QByteArray out;
    int code = -1;
};

ToolRun RunTool(const QStringList &args, const QByteArray &input = QByteArray()) {
    QProcess p;
    p.start(qbtest::BuiltProgram("qbtool"), QStringList{"dupfolders"} + args);
    EXPECT_TRUE(p.waitForStarted());
    if (!input.isEmpty()) p.write(input);
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.readAllStandardOutput(), p.exitCode()};
}

void MakeCopies(const QString &root) {
    const QByteArray a = Bytes(6000, 1), b = Bytes(300, 2), c = Bytes(5000, 3);
    MakeTree(root, {{"X1/Y1/a", a},
                    {"X1/Y1/b", b},
                    {"X1/c", c},
                    {"X2/Y2/a", a},
                    {"X2/Y2/b", b},
                    {"X2/c", c},
                    {"Y3/a", a},
                    {"Y3/b", b}});
}

TEST(DupFoldersTool, PrintsSortedGroupsAndASummary) {
    qbtest::TempDir dir, work;
    const QString root = dir.file("t");
    MakeCopies(root);
    const QByteArray r = QFile::encodeName(root);
    const QByteArray groups =
        r + "/X1\n" + r + "/X2\n\n" + r + "/X1/Y1\n" + r + "/X2/Y2\n" + r + "/Y3\n\n";
    const ToolRun first = RunTool({root, "--db", work.path(), "--threads", "2"});
    ASSERT_EQ(first.code, 0) << first.out.constData();
    ASSERT_TRUE(first.out.startsWith(groups)) << first.out.constData();
    const QByteArray summary = first.out.mid(groups.size());
    EXPECT_TRUE(summary.startsWith("folders 6, groups 2, duplicate folders 3, duplicate bytes "
                                   "23900, unreadable files 0, "))
        << summary.constData();
    EXPECT_TRUE(summary.contains("status Ended, handed yes")) << summary.constData();
    EXPECT_TRUE(summary.contains("books balance"));
    EXPECT_FALSE(summary.contains("files opened 0,"));
    // Again over the same data folder, paused and resumed from stdin: the same groups, and the
    // parts come from the signature cache.
    const ToolRun second = RunTool({root, "--db", work.path(), "--control"}, "pause\nresume\n");
    EXPECT_EQ(second.code, 0);
    EXPECT_TRUE(second.out.startsWith(groups)) << second.out.constData();
    EXPECT_TRUE(second.out.contains("bytes read 0, files opened 0,")) << second.out.constData();
}

TEST(DupFoldersTool, ALinkLoopEndsUnderFollow) {
    qbtest::TempDir dir;
    const QString root = dir.file("t");
    MakeCopies(root);
    ASSERT_EQ(::symlink(QFile::encodeName(root).constData(),
                        QFile::encodeName(root + "/X1/Y1/back").constData()),
              0);
    ASSERT_EQ(::symlink(QFile::encodeName(root + "/X2").constData(),
                        QFile::encodeName(root + "/X2link").constData()),
              0);
    const ToolRun run = RunTool({root, "--follow"});
    ASSERT_EQ(run.code, 0);
    // X2 is walked once, under one of its two paths, and never grouped with itself.
    for (const QByteArray &line : run.out.split('\n'))
        EXPECT_FALSE(line.contains("back")) << line.constData();
    // X1/Y1 holds a loop back to the top, a tree its twin X2/Y2 does not hold: neither it nor
    // X1 above it is a copy of anything. Y3 and X2's Y2 still are.
    EXPECT_TRUE(run.out.contains("folders 6, groups 1, duplicate folders 1,"))
        << run.out.constData();
    EXPECT_FALSE(run.out.contains(QFile::encodeName(root + "/X1\n"))) << run.out.constData();
    EXPECT_FALSE(run.out.contains(QFile::encodeName(root + "/X1/Y1\n"))) << run.out.constData();
}

} // namespace
