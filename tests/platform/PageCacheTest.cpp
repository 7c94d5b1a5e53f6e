// The page cache question a seeking disk's reader asks before a long reading: a file just read
// is in memory, a file whose pages were dropped is not, only whole files count, and a pipe or a
// missing file answers "not in memory" at once.
#include "platform/PageCache.h"

#include "support/TestEnv.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace {

QString MakeFile(const qbtest::TempDir &dir, const char *name, int size) {
    const QString path = dir.file(QString::fromLatin1(name));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    EXPECT_EQ(f.write(QByteArray(size, 'q')), size);
    f.close();
    return path;
}

void Read(const QString &path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    while (!f.read(1 << 16).isEmpty()) {
    }
}

// Writes the pages back and asks the system to drop them (advice; a clean page goes at once).
bool Drop(const QString &path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0) return false;
    ::fdatasync(fd);
    const bool ok = ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    ::close(fd);
    return ok;
}

} // namespace

TEST(PageCache, AFileReadIsInMemoryAndADroppedOneIsNot) {
    qbtest::TempDir dir;
    const int size = 3 * 65536 + 100;
    const QString path = MakeFile(dir, "data", size);
    Read(path);
    EXPECT_TRUE(platform::InPageCache(path, uint64_t(size)));
    EXPECT_TRUE(platform::InPageCache(path, 4096));
    // A size beyond the end of the file is never all in memory.
    EXPECT_FALSE(platform::InPageCache(path, uint64_t(size) + 8192));
    ASSERT_TRUE(Drop(path));
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const int64_t cached = platform::CachedBytes(fd, 0, uint64_t(size));
    ::close(fd);
    if (cached > 0) GTEST_SKIP() << "the file system kept the pages (a memory-backed one)";
    EXPECT_EQ(cached, 0);
    EXPECT_FALSE(platform::InPageCache(path, uint64_t(size)));
    Read(path);
    EXPECT_TRUE(platform::InPageCache(path, uint64_t(size)));
}

TEST(PageCache, APipeAMissingFileAndNothingToRead) {
    qbtest::TempDir dir;
    const QString fifo = dir.file(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    // No writer ever comes: an open that waited would hang the test.
    EXPECT_FALSE(platform::InPageCache(fifo, 100));
    EXPECT_FALSE(platform::InPageCache(dir.file(QStringLiteral("missing")), 100));
    EXPECT_FALSE(platform::InPageCache(dir.path(), 100)); // a folder
    EXPECT_TRUE(platform::InPageCache(MakeFile(dir, "empty", 0), 0));
    EXPECT_EQ(platform::CachedBytes(-1, 0, 100), -1);
}
