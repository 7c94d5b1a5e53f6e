// The program's folders in the sandboxed XDG environment, hex sub-folders, and the working
// folders made at start (the cache tree, the emptied temporary folder, a blocked cache folder).
#include "startup/Folders.h"
#include "startup/WorkingFolders.h"

#include "../support/TestEnv.h"
#include "core/LogReader.h"
#include "core/Logs.h"
#include "platform/FileSystem.h"
#include "settings/RegistryRoot.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(Folders, PathsFollowTheUsersXdgFolders) {
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    const QString w = GetWorkingFolder();
    EXPECT_EQ(w, data + "/Quellbrook");
    EXPECT_EQ(GetTempFolder(), w + "/Temp");
    EXPECT_EQ(GetTempFolder("a.tmp"), GetTempFolder() + "/a.tmp");
    EXPECT_EQ(GetCacheFolder(), qEnvironmentVariable("XDG_CACHE_HOME") + "/Quellbrook");
    EXPECT_EQ(GetCacheFolder("THUMB"), GetCacheFolder() + "/THUMB");
    EXPECT_EQ(GetStorageFolder(), w + "/Storage");
    EXPECT_EQ(GetMisc2Folder(), w + "/Exe/13.003/Misc2");
    EXPECT_EQ(GetExtraLibFolder(), w + "/Exe/13.003/Extra/x32/w7+");
    EXPECT_EQ(GetRegistryRoot(), QStringLiteral("Software\\Quellbrook"));
    for (const QString &p :
         {w, GetTempFolder(), GetCacheFolder(), GetVersionFolder(), GetInstallFolder()})
        EXPECT_FALSE(p.endsWith('/')) << p.toStdString();
    // Nothing is made on disk by asking.
    EXPECT_FALSE(QFileInfo::exists(w));
}

TEST(Folders, StartFileIsNeverLookedUpRelativeToTheCurrentFolder) {
    EXPECT_EQ(GetStartFilePath(), QStringLiteral("/etc/qbk.ini"));
    // Not even the test build's hook: a relative folder counts as none.
    SetStartFileFolderForTests(QStringLiteral("relative/dir"));
    EXPECT_EQ(GetStartFilePath(), QStringLiteral("/etc/qbk.ini"));
    SetStartFileFolderForTests(QStringLiteral("/fixture/"));
    EXPECT_EQ(GetStartFilePath(), QStringLiteral("/fixture/qbk.ini"));
    SetStartFileFolderForTests(QString());
    // The program reads no environment variable for it.
    qputenv("QB_TEST_START_FILE_DIR", "/fixture/");
    EXPECT_EQ(GetStartFilePath(), QStringLiteral("/etc/qbk.ini"));
    qunsetenv("QB_TEST_START_FILE_DIR");
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{6}$").match(GetStartFileSectionName()).hasMatch());
}

TEST(Folders, HexSubfoldersGoOnPastOneThatCannotBeMade) {
    qbtest::TempDir dir;
    EXPECT_FALSE(CreateHexSubfolders(dir.file("one"), 1));
    EXPECT_EQ(QDir(dir.file("one")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).join(','),
              QStringLiteral("0,1,2,3,4,5,6,7,8,9,A,B,C,D,E,F"));
    qbtest::WriteFile(dir.file("two/7F"), "a file in the way");
    EXPECT_TRUE(CreateHexSubfolders(dir.file("two"), 2));
    EXPECT_TRUE(QFileInfo(dir.file("two/80")).isDir());
    EXPECT_TRUE(QFileInfo(dir.file("two/FF")).isDir());
    EXPECT_EQ(QDir(dir.file("two")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 255);
}

TEST(Folders, WorkingFolderMatchIsExact) {
    EXPECT_TRUE(IsWorkingOrRecycleFolder(GetWorkingFolder()));
    EXPECT_FALSE(IsWorkingOrRecycleFolder(GetWorkingFolder().toUpper()));
    EXPECT_TRUE(IsWorkingOrRecycleFolder(qEnvironmentVariable("XDG_DATA_HOME") + "/Trash"));
    EXPECT_TRUE(ListThumbCacheFiles().isEmpty());
}

TEST(WorkingFolders, FirstStartMakesTheCacheTreeAndEmptiesTemp) {
    ASSERT_EQ(PrepareWorkingDirectoryStep1(), 0);
    EXPECT_TRUE(QFileInfo(GetWorkingFolder()).isDir());
    qbtest::WriteFile(GetTempFolder("left/over.tmp"), "old");
    ASSERT_EQ(PrepareWorkingDirectoryStep2(), 0);
    EXPECT_EQ(qbtest::CountFolders(GetCacheFolder()), 776);
    EXPECT_TRUE(QFileInfo(GetMisc2Folder()).isDir());
    EXPECT_TRUE(QFileInfo(GetTempFolder()).isDir());
    EXPECT_FALSE(QFileInfo::exists(GetTempFolder("left")));
    EXPECT_EQ(QFileInfo(GetTempFolder()).permissions() &
                  (QFile::ReadOther | QFile::ReadGroup | QFile::WriteOther),
              0);
}

TEST(WorkingFolders, TempFolderOfSomeoneElseIsRefused) {
    // A link planted in place of the temporary folder is removed, never followed.
    qbtest::TempDir outside;
    qbtest::WriteFile(outside.file("keep.txt"), "keep");
    // The place is free at the start, whatever an earlier case of this process left there.
    QDir(GetTempFolder()).removeRecursively();
    QDir().mkpath(GetWorkingFolder());
    ASSERT_TRUE(QFile::link(outside.path(), GetTempFolder()));
    ASSERT_EQ(PrepareWorkingDirectoryStep2(), 0);
    EXPECT_TRUE(QFileInfo::exists(outside.file("keep.txt")));
    EXPECT_FALSE(QFileInfo(GetTempFolder()).isSymLink());
}

TEST(WorkingFolders, BlockedCacheFolderIsLoggedAndStopsTheRest) {
    qbtest::TempDir logDir;
    gLogs = new TLogs(3, false, logDir.path());
    // A cache tree an earlier case of this process made would already hold "Player".
    QDir(GetCacheFolder()).removeRecursively();
    qbtest::WriteFile(GetCacheFolder("Player"), "a file named Player");
    EXPECT_EQ(CreateAllCacheDirectories(), 1);
    EXPECT_TRUE(QFileInfo(GetCacheFolder("ZIP")).isDir());
    EXPECT_TRUE(QFileInfo(GetCacheFolder("THUMB/Audio/FF")).isDir());
    delete static_cast<TLogs *>(gLogs);
    QByteArray bytes;
    QString error;
    ASSERT_TRUE(ReadLogBytes(logDir.file("Logs.zip"), bytes, error)) << error.toStdString();
    const TLogContent log = ParseLog(bytes);
    int warnings = 0;
    for (const TLogRecordText &r : log.Records)
        if (r.Text.contains("Cannot create cache folder")) {
            ++warnings;
            EXPECT_EQ(r.Level, QStringLiteral("Warning"));
            EXPECT_TRUE(r.Text.contains(GetCacheFolder("Player")));
        }
    EXPECT_EQ(warnings, 1);
}

} // namespace

namespace {

// The cached folder texts are built on first use from whichever thread comes first.
TEST(FoldersThreaded, FirstUseFromManyThreadsGivesOneText) {
    ResetFolderCachesForTests();
    std::vector<std::thread> threads;
    std::vector<QString> seen(8);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&seen, i] {
            seen[i] = GetStorageFolder() + '|' + GetTempFolder() + '|' + GetWorkingFolder();
        });
    for (std::thread &t : threads) t.join();
    for (const QString &s : seen) EXPECT_EQ(s, seen.front());
    EXPECT_EQ(seen.front(), GetStorageFolder() + '|' + GetTempFolder() + '|' + GetWorkingFolder());
}

} // namespace
