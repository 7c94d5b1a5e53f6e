// The temporary folders of the tests themselves: whatever a test leaves in one (names that are not
// UTF-8, read-only and unreadable folders, links out of it) goes with it, and nothing outside
// it does.
#include "support/TestEnv.h"

#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool Exists(const QByteArray &path) {
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0;
}

void Put(const QByteArray &path) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path.constData();
    ASSERT_EQ(::write(fd, "x", 1), 1);
    ::close(fd);
}

} // namespace

TEST(TestFolders, EverythingATestLeavesIsRemovedAndNothingOutside) {
    qbtest::TempDir outside;
    const QByteArray kept = QFile::encodeName(outside.file("kept"));
    Put(kept);
    QByteArray root;
    {
        qbtest::TempDir dir;
        root = QFile::encodeName(dir.path());
        Put(root + "/a\xff.bin");
        ASSERT_EQ(::mkdir((root + "/sub\xfe").constData(), 0755), 0);
        Put(root + "/sub\xfe/b\xfd");
        ASSERT_EQ(::mkdir((root + "/sub\xfe/deep").constData(), 0755), 0);
        Put(root + "/sub\xfe/deep/c");
        ASSERT_EQ(::chmod((root + "/sub\xfe/deep").constData(), 0500), 0); // read-only
        ASSERT_EQ(::mkdir((root + "/closed").constData(), 0755), 0);
        Put(root + "/closed/d");
        ASSERT_EQ(::chmod((root + "/closed").constData(), 0), 0); // no access at all
        ASSERT_EQ(::symlink(kept.constData(), (root + "/link\xff").constData()), 0);
        ASSERT_EQ(::symlink(QFile::encodeName(outside.path()).constData(),
                            (root + "/folder link").constData()),
                  0);
        ASSERT_EQ(::chmod(root.constData(), 0500), 0);
    }
    EXPECT_FALSE(Exists(root));
    EXPECT_TRUE(Exists(kept));
    // Also a single file, and a path that is not there.
    EXPECT_TRUE(qbtest::RemoveTree(outside.file("kept")));
    EXPECT_FALSE(Exists(kept));
    EXPECT_TRUE(qbtest::RemoveTree(outside.file("none")));
}
