// qbtool scan walks while its cache is still opening: the files found before the cache is open
// look their rows up once it is. A repeat scan over a cache that takes long to open must still
// take every file's parts from it (no file read again) and give the same groups; a cache that
// cannot open ends the scan as before (a message, exit code 1, no groups).
#include "database/DBLiteDatabase.h"
#include "scan/ScanItem.h"

#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <sys/file.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace cacheopening {

struct ToolRun {
    QByteArray out, err;
    int code = -1;
};

ToolRun Scan(const QString &tree, const QString &work, const QString &errFile) {
    int status = -1;
    ToolRun r;
    r.out = qbtest::CaptureOutput(
        "/bin/sh",
        {"-c", "e=$1; shift; exec \"$@\" 2>\"$e\"", "sh", errFile, qbtest::BuiltProgram("qbtool"),
         "scan", tree, "--threads", "4", "--data", work},
        &status);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = qbtest::ReadFile(errFile);
    return r;
}

// The groups part of the output (the summary with its times left out).
QByteArray Groups(const QByteArray &out) {
    const qsizetype end = out.indexOf("files found ");
    return end < 0 ? out : out.left(end);
}

// The files the comparison opened, from the "content read" line; -1 without it.
long FilesRead(const QByteArray &err) {
    static const QRegularExpression line("content read: files (\\d+), bytes (\\d+)");
    const auto m = line.match(QString::fromUtf8(err));
    return m.hasMatch() ? m.captured(1).toLong() : -1;
}

// Groups of equal files of equal sizes (every file needs its hashes) and unique ones.
void MakeTree(const QString &root) {
    for (int i = 0; i < 60; ++i) {
        const int content = i < 30 ? i / 3 : 100 + i;
        QByteArray data(4000, char(content));
        data += QByteArray::number(content);
        qbtest::WriteFile(root + QStringLiteral("/d%1/f%2").arg(i % 4).arg(i), data);
    }
}

// Rows of files that are not in the tree, for a cache that takes its time to open (its check
// and its index load go over every row while the walk runs).
void AddStrangerRows(const QString &work, int count) {
    TDBLiteDatabase db(work + "/DB");
    ASSERT_EQ(db.Open(0, false), 0);
    ASSERT_EQ(db.WaitOpened(), 0);
    db.RegisterThread();
    TDBLiteTable &tf = *db.pTF;
    tf.BeginWrite();
    for (int i = 0; i < count; ++i) {
        TTFRow row;
        row.KeyLo = 0x5157000000000000ull + uint64_t(i);
        row.KeyHi = 0xA5A5A5A5A5A5A5A5ull ^ uint64_t(i) * 0x9E3779B97F4A7C15ull;
        row.FileSize = 4000 + i % 7;
        row.Hash1 = i;
        row.Hash1Stored = 1;
        if (!tf.InsertRow(&row, sizeof row, false)) {
            ADD_FAILURE() << "row " << i << " not inserted";
            break;
        }
    }
    tf.EndWrite();
    db.UnregisterThread();
}

} // namespace cacheopening

using namespace cacheopening;

TEST(QbtoolCacheOpening, ARepeatScanOverACacheStillOpeningTakesEveryFilesPartsFromIt) {
    qbtest::TempDir dir;
    const QString tree = dir.file("tree"), work = dir.file("data");
    MakeTree(tree);
    const ToolRun first = Scan(tree, work, dir.file("err"));
    ASSERT_EQ(first.code, 0) << first.err.constData();
    ASSERT_GT(FilesRead(first.err), 0) << first.err.constData();
    ASSERT_TRUE(first.out.contains("groups 10,")) << first.out.constData();

    // Opening this cache takes far longer than walking the tree.
    AddStrangerRows(work, 300000);
    for (int repeat = 0; repeat < 2; ++repeat) {
        SCOPED_TRACE(repeat);
        const ToolRun again = Scan(tree, work, dir.file("err"));
        ASSERT_EQ(again.code, 0) << again.err.constData();
        EXPECT_EQ(FilesRead(again.err), 0) << again.err.constData();
        EXPECT_EQ(Groups(again.out), Groups(first.out));
        EXPECT_TRUE(again.out.contains("files found 60, items 60, groups 10,"))
            << again.out.constData();
    }

    // A file edited with its size and time put back, and one replaced by another of the same
    // size: the repeat reads both again and groups them by what they hold now.
    const QString edited = tree + "/d0/f0", replaced = tree + "/d1/f1";
    const QByteArray other = QByteArray(4000, char(77)) + "0";
    struct stat before{};
    ASSERT_EQ(::stat(QFile::encodeName(edited).constData(), &before), 0);
    qbtest::WriteFile(edited, other);
    timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(edited).constData(), times, 0), 0);
    ASSERT_TRUE(QFile::remove(replaced));
    qbtest::WriteFile(replaced, other);
    const ToolRun changed = Scan(tree, work, dir.file("err"));
    ASSERT_EQ(changed.code, 0) << changed.err.constData();
    EXPECT_EQ(FilesRead(changed.err), 2) << changed.err.constData(); // the two alone
    const QByteArray groups = Groups(changed.out);
    EXPECT_TRUE(groups.contains(QFile::encodeName(edited) + "\n" + QFile::encodeName(replaced)))
        << groups.constData();
}

// The cache's file table is held by another process: the opening fails in the background, and
// the scan ends as it always did when its cache does not open.
TEST(QbtoolCacheOpening, ACacheThatCannotOpenEndsTheScanWithTheReason) {
    qbtest::TempDir dir;
    const QString tree = dir.file("tree"), work = dir.file("data");
    MakeTree(tree);
    ASSERT_EQ(Scan(tree, work, dir.file("err")).code, 0);
    const int fd = ::open(QFile::encodeName(work + "/DB/TF.dbl").constData(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    const ToolRun held = Scan(tree, work, dir.file("err"));
    ::close(fd);
    EXPECT_EQ(held.code, 1);
    EXPECT_TRUE(held.err.contains("qbtool scan: the database in " + QFile::encodeName(work) +
                                  " did not open\n"))
        << held.err.constData();
    EXPECT_FALSE(held.out.contains("groups")) << held.out.constData();
    EXPECT_FALSE(held.err.contains("status ToolRun=>Ended")) << held.err.constData();
    // Released, the cache opens again with every row.
    const ToolRun after = Scan(tree, work, dir.file("err"));
    EXPECT_EQ(after.code, 0) << after.err.constData();
    EXPECT_EQ(FilesRead(after.err), 0) << after.err.constData();
}
