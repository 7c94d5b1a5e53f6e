// Runs of one size through the identical-content pool: copies against near copies that differ in
// the first byte, the last byte or only after the first 4 KiB, runs of large files (handed to
// several threads by their bytes), empty files, and files that change, vanish or turn into a
// pipe between the listing and the hashing. Every case with one and eight threads, on a share of
// one worker (as on a seeking disk) and one of eight: always the groups of the contents, books
// that balance, and a file that can no longer be read counted as failed while the run goes on.
#include "PoolTestEnv.h"
#include "ScanTestEnv.h"

#include "scan/pools/ContentHash.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using pooltest::Bytes;
using pooltest::ExpectSecondRunReadsNothing;
using pooltest::Groups;
using pooltest::RunOptions;
using pooltest::RunPool;
using pooltest::WriteRaw;
using scantest::TestDb;

QByteArray Changed(QByteArray data, int at) {
    data[at] = char(data[at] + 1);
    return data;
}

void Append(const QByteArray &path, const QByteArray &more) {
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0) << path.constData();
    ASSERT_EQ(::write(fd, more.constData(), size_t(more.size())), ssize_t(more.size()));
    ::close(fd);
}

// Writes the file's pages back and asks the system to drop them from memory.
void DropPages(const QByteArray &path) {
    const int fd = ::open(path.constData(), O_RDONLY);
    ASSERT_GE(fd, 0) << path.constData();
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

Groups Sorted(Groups g) {
    for (auto &one : g) std::sort(one.begin(), one.end());
    std::sort(g.begin(), g.end());
    return g;
}

struct Case {
    const char *name;
    // Writes the files under the root (as bytes) and returns the groups expected.
    std::function<Groups(const QByteArray &)> make;
    // Runs after the listing, before the hashing.
    std::function<void(const QByteArray &)> change;
    int64_t files, failed;
};

// A near copy of base under every kind of difference; the copies group, the near copies do not.
Groups NearCopies(const QByteArray &r, const QByteArray &prefix, int size, char seed, int copies) {
    const QByteArray base = Bytes(size, seed);
    std::vector<QByteArray> group;
    for (int i = 0; i < copies; ++i) {
        group.push_back(r + "/" + prefix + "copy" + QByteArray::number(i));
        WriteRaw(group.back(), base);
    }
    WriteRaw(r + "/" + prefix + "first", Changed(base, 0));
    WriteRaw(r + "/" + prefix + "last", Changed(base, size - 1));
    if (size > 4097) {
        WriteRaw(r + "/" + prefix + "after4k", Changed(base, 4096));
        WriteRaw(r + "/" + prefix + "middle", Changed(base, size / 2));
    }
    return {group};
}

const Case kCases[] = {
    {"small files read whole, differing at either end",
     [](const QByteArray &r) { return NearCopies(r, "s", 10000, 1, 3); }, nullptr, 7, 0},
    {"part 1 alone decides a run of small files",
     [](const QByteArray &r) { return NearCopies(r, "p", 4096, 2, 2); }, nullptr, 4, 0},
    {"large files differing only after the first 4 KiB",
     [](const QByteArray &r) {
         // Eight files of 1 MiB and more in each run: the run's bytes, not its length, call
         // the helpers.
         Groups g = NearCopies(r, "l", (1 << 20) + 123, 3, 4);
         const Groups more = NearCopies(r, "m", 3 << 20, 4, 4);
         g.insert(g.end(), more.begin(), more.end());
         return g;
     },
     nullptr, 16, 0},
    {"large files that must come from the disk",
     [](const QByteArray &r) { return NearCopies(r, "d", (2 << 20) + 5, 9, 5); },
     [](const QByteArray &r) {
         // Their pages dropped: on a share of one worker they are read one at a time.
         for (const char *n : {"dcopy0", "dcopy1", "dcopy2", "dcopy3", "dcopy4", "dfirst",
                               "dlast", "dafter4k", "dmiddle"})
             DropPages(r + "/" + n);
     },
     9, 0},
    {"empty files",
     [](const QByteArray &r) {
         for (const char *n : {"/e1", "/e2", "/e3"}) WriteRaw(r + n, {});
         return Groups{{r + "/e1", r + "/e2", r + "/e3"}};
     },
     nullptr, 3, 0},
    {"files that grow or shrink after the listing",
     [](const QByteArray &r) {
         const QByteArray base = Bytes(200000, 5);
         for (const char *n : {"/c1", "/c2", "/grows", "/shrinks"}) WriteRaw(r + n, base);
         return Groups{{r + "/c1", r + "/c2"}};
     },
     [](const QByteArray &r) {
         Append(r + "/grows", "more");
         ASSERT_EQ(::truncate((r + "/shrinks").constData(), 150000), 0);
     },
     // Both are hashed as they are now: copies no longer, but readable.
     4, 0},
    {"a copy changed in place after the listing",
     [](const QByteArray &r) {
         const QByteArray base = Bytes(70000, 6);
         for (const char *n : {"/c1", "/c2", "/edited"}) WriteRaw(r + n, base);
         return Groups{{r + "/c1", r + "/c2"}};
     },
     [](const QByteArray &r) { WriteRaw(r + "/edited", Changed(Bytes(70000, 6), 69999)); }, 3, 0},
    {"files gone or turned into a pipe after the listing",
     [](const QByteArray &r) {
         const QByteArray base = Bytes(50000, 7);
         for (const char *n : {"/c1", "/c2", "/gone", "/pipe"}) WriteRaw(r + n, base);
         return Groups{{r + "/c1", r + "/c2"}};
     },
     [](const QByteArray &r) {
         ASSERT_EQ(::unlink((r + "/gone").constData()), 0);
         ASSERT_EQ(::unlink((r + "/pipe").constData()), 0);
         // Opening a pipe for reading blocks until a writer comes: the hashing must refuse it.
         ASSERT_EQ(::mkfifo((r + "/pipe").constData(), 0644), 0);
     },
     4, 2},
};

} // namespace

TEST(IdenticalRunsThreaded, RunsOfOneSizeGroupByContentWhateverTheThreads) {
    for (const Case &c : kCases)
        for (int32_t threads : {1, 8})
            for (int32_t budget : {1, 8}) {
                SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads) +
                             ", budget " + std::to_string(budget));
                qbtest::TempDir dir;
                const QByteArray r = QFile::encodeName(dir.path());
                const Groups expected = Sorted(c.make(r));
                TestDb db; // a new signature cache: every part is read from the files
                RunOptions o;
                o.Threads = threads;
                o.Budgets = {budget};
                if (c.change)
                    o.BeforeStart = [&](TScanFileX &) { c.change(r); };
                const auto found = RunPool({dir.path()}, o);
                EXPECT_EQ(found.Found, expected);
                EXPECT_EQ(found.Received, c.files);
                EXPECT_EQ(found.Failed, c.failed);
                EXPECT_EQ(found.Skipped, 0);
                EXPECT_TRUE(found.BooksBalance);
            }
}

// What the first run stored answers the second: the same groups with no file opened, also for
// runs whose large files were hashed by several threads.
TEST(IdenticalRunsThreaded, LargeRunsStoredByHelpersServeTheNextRun) {
    qbtest::TempDir dir;
    const QByteArray r = QFile::encodeName(dir.path());
    const Groups expected = Sorted(NearCopies(r, "l", 1 << 20, 8, 6));
    TestDb db;
    RunOptions o;
    o.Threads = 8;
    o.Budgets = {1};
    ExpectSecondRunReadsNothing(dir.path(), o, expected);
}
