// The program's folders belong to the user alone: a working folder that leads into someone
// else's folder is refused with a message, the temporary folder lives inside the working folder,
// a start that cannot go on says why, and the single-instance lock sits in a private folder where
// no other user can plant a file that would pass for another instance.
#include "platform/FileNames.h"
#include "platform/Registry.h"
#include "startup/Folders.h"
#include "startup/InitExe.h"
#include "startup/Quellbrook.h"
#include "startup/StartupMessages.h"
#include "startup/WorkingFolders.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t kOtherUser = 1001;

QByteArray B(const QString &path) {
    return platform::NameToBytes(path);
}

struct Messages {
    QStringList shown;
    Messages() {
        SetStartupMessageHandler(
            [this](eStartupMessageKind, const QString &text) { shown << text; });
    }
    ~Messages() { SetStartupMessageHandler(nullptr); }
};

// Clears what an earlier case of this process left at path (a file, a link or a folder); only
// inside this process's sandbox.
void ClearPlace(const QString &path) {
    ASSERT_TRUE(path.startsWith(qbtest::SandboxRoot() + '/')) << path.toStdString();
    const QFileInfo place(path);
    if (place.isDir() && !place.isSymLink()) {
        ASSERT_TRUE(QDir(path).removeRecursively()) << path.toStdString();
    } else if (place.exists() || place.isSymLink()) {
        ASSERT_TRUE(QFile::remove(path)) << path.toStdString();
    }
}

TEST(PrivateFolders, WorkingFolderLeadingIntoAnotherUsersFolderIsRefused) {
    qbtest::TempDir other;
    const QString theirs = other.file("theirs");
    ASSERT_EQ(::mkdir(B(theirs).constData(), 0777), 0);
    ASSERT_EQ(::chmod(B(theirs).constData(), 0777), 0);
    if (::chown(B(theirs).constData(), kOtherUser, kOtherUser) != 0)
        GTEST_SKIP() << "cannot give a folder to another user here";
    qbtest::WriteFile(theirs + "/Logs.dat", "their log");
    const QString w = GetWorkingFolder();
    ClearPlace(w);
    QDir().mkpath(QFileInfo(w).path());
    ASSERT_TRUE(QFile::link(theirs, w));
    {
        Messages m;
        EXPECT_EQ(PrepareWorkingDirectoryStep1(), 1);
        ASSERT_EQ(m.shown.size(), 1);
        EXPECT_TRUE(m.shown[0].contains("cannot be created.\r\nError=5"))
            << m.shown[0].toStdString();
    }
    EXPECT_EQ(qbtest::ReadFile(theirs + "/Logs.dat"), QByteArray("their log"));
    EXPECT_EQ(QDir(theirs).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList{"Logs.dat"});
    ASSERT_TRUE(QFile::remove(w));

    // The user's own folder open to everyone is closed to others' writes, and used.
    ASSERT_TRUE(QDir().mkpath(w));
    ASSERT_EQ(::chmod(B(w).constData(), 0777), 0);
    Messages m;
    EXPECT_EQ(PrepareWorkingDirectoryStep1(), 0);
    EXPECT_TRUE(m.shown.isEmpty());
    struct stat st;
    ASSERT_EQ(::stat(B(w).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 022, 0u);
}

TEST(PrivateFolders, TemporaryFolderIsInsideTheWorkingFolderAndAFailureIsShown) {
    EXPECT_EQ(GetTempFolder(), GetWorkingFolder() + "/Temp");
    ClearPlace(GetWorkingFolder());
    ASSERT_EQ(PrepareWorkingDirectoryStep1(), 0);
    // A file in the way (it is not deleted: only a folder of that name is).
    qbtest::WriteFile(GetTempFolder(), "a file named Temp");
    Messages m;
    EXPECT_EQ(PrepareWorkingDirectoryStep2(), 1);
    ASSERT_EQ(m.shown.size(), 1);
    EXPECT_TRUE(m.shown[0].contains(GetTempFolder())) << m.shown[0].toStdString();
    // A folder of another user in its place is replaced by the user's own.
    ASSERT_TRUE(QFile::remove(GetTempFolder()));
    ASSERT_TRUE(QDir().mkpath(GetTempFolder()));
    ASSERT_EQ(::chmod(B(GetTempFolder()).constData(), 0777), 0);
    if (::chown(B(GetTempFolder()).constData(), kOtherUser, kOtherUser) == 0) {
        Messages again;
        EXPECT_EQ(PrepareWorkingDirectoryStep2(), 0);
        EXPECT_TRUE(again.shown.isEmpty());
        struct stat st;
        ASSERT_EQ(::lstat(B(GetTempFolder()).constData(), &st), 0);
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(st.st_mode & 077, 0u);
    }
}

TEST(PrivateFolders, LockWithoutARunTimeFolderIsPrivateAndAPlantedOneIsNoInstance) {
    qunsetenv("XDG_RUNTIME_DIR");
    const QString settings = platform::TRegistryStore::DefaultFilePath();
    const QString lock = SingleInstanceLockPath();
    EXPECT_EQ(QFileInfo(lock).path(), QFileInfo(settings).path());
    EXPECT_FALSE(lock.startsWith(qEnvironmentVariable("TMPDIR")));

    // A lock file of another user in its place: the start goes on, without the marker.
    QDir().mkpath(QFileInfo(lock).path());
    ::chmod(B(QFileInfo(lock).path()).constData(), 0700);
    qbtest::WriteFile(lock, "");
    if (::chown(B(lock).constData(), kOtherUser, kOtherUser) != 0)
        GTEST_SKIP() << "cannot give a file to another user here";
    TStartupState state;
    Messages m;
    EXPECT_FALSE(CheckSingleInstance(state));
    EXPECT_TRUE(m.shown.isEmpty());
    EXPECT_FALSE(state.Mutex);
}

} // namespace
