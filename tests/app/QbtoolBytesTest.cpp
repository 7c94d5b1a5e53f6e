// qbtool takes its arguments as their exact bytes: a name that is not UTF-8 reaches the file it
// names and never its twin whose name decodes alike; printed names stay readable as bytes; and
// hashing something that is not a regular file is an error, not a hash of nothing.
#include "platform/FileNames.h"
#include "platform/Process.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs the built qbtool with these arguments, waiting up to a minute, and returns its exit code
// and captured stdout and stderr.
platform::ProcessResult Qbtool(const QStringList &args) {
    platform::ProcessOptions o;
    o.program = qbtest::BuiltProgram("qbtool");
    o.args = args;
    o.timeoutMs = 60000;
    return platform::RunProcess(o);
}

// Uses lstat on the raw bytes, so no name decoding is involved, and a symlink counts as present
// even when it dangles.
bool Exists(const QByteArray &path) {
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

// Creates the file through open() with the exact bytes of its name, which a QString path might not
// keep; a failed ASSERT here ends only this helper, not the calling test.
void Write(const QByteArray &path, const QByteArray &data) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, data.constData(), size_t(data.size())), data.size());
    ::close(fd);
}

TEST(QbtoolBytes, TrashAndDeltreeReachTheNamedBytesOnly) {
    qbtest::TempDir dir;
    const QByteArray base = platform::NameToBytes(dir.path());
    // The two names differ only in their final bytes, so a tool that decoded the argument lossily
    // would reach the twin as well, or instead of the right file.
    const QByteArray own = base + "/a\xff", twin = base + "/a\xef\xbf\xbd";
    Write(own, "own");
    Write(twin, "twin");
    platform::ProcessResult r = Qbtool({"trash", platform::NameFromBytes(own)});
    EXPECT_EQ(r.exitCode, 0) << r.stdErr.toStdString();
    EXPECT_FALSE(Exists(own));
    EXPECT_TRUE(Exists(twin));

    const QByteArray tree = base + "/tree\xfe", treeTwin = base + "/tree\xef\xbf\xbd";
    // Each tree holds a child whose name is not UTF-8, so deltree has to handle bytes all the way
    // down.
    for (const QByteArray &t : {tree, treeTwin}) {
        ASSERT_EQ(::mkdir(t.constData(), 0755), 0);
        Write(t + "/f\xff", "x");
    }
    r = Qbtool({"deltree", platform::NameFromBytes(tree)});
    EXPECT_EQ(r.exitCode, 0) << r.stdErr.toStdString();
    EXPECT_FALSE(Exists(tree));
    // The twin tree's child is still there, so the delete stayed on the named tree.
    EXPECT_TRUE(Exists(treeTwin + "/f\xff"));
    r = Qbtool({"deltree", "--trash", platform::NameFromBytes(treeTwin)});
    EXPECT_EQ(r.exitCode, 0) << r.stdErr.toStdString();
    EXPECT_FALSE(Exists(treeTwin));
}

TEST(QbtoolBytes, ListingShowsEachNameOnOneLineAsItsBytes) {
    qbtest::TempDir dir;
    const QByteArray base = platform::NameToBytes(dir.path());
    Write(base + "/a\xff", "1");
    Write(base + "/two\nlines", "22");
    const platform::ProcessResult r = Qbtool({"ls", dir.path()});
    ASSERT_EQ(r.exitCode, 0) << r.stdErr.toStdString();
    // The 0xff byte and the newline come out as the escapes \xff and \n, followed by a tab and the
    // file size, so each entry stays on one line.
    EXPECT_TRUE(r.stdOut.contains((dir.path() + "/a\\xff\t1\n").toUtf8()))
        << r.stdOut.toStdString();
    EXPECT_TRUE(r.stdOut.contains((dir.path() + "/two\\nlines\t2\n").toUtf8()))
        << r.stdOut.toStdString();
}

TEST(QbtoolBytes, HashRefusesWhatIsNotARegularFile) {
    qbtest::TempDir dir;
    const QByteArray fifo = platform::NameToBytes(dir.file("fifo"));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    // A fifo, a character device and a directory each have to exit with 1, print nothing on stdout
    // and report the refusal on stderr.
    for (const QString &path : {dir.file("fifo"), QStringLiteral("/dev/null"), dir.path()}) {
        SCOPED_TRACE(path.toStdString());
        const platform::ProcessResult r = Qbtool({"hash", "--part", "1", path});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.stdOut.isEmpty()) << r.stdOut.toStdString();
        EXPECT_TRUE(r.stdErr.contains("not a regular file")) << r.stdErr.toStdString();
    }
    // A regular file with the same --part option hashes fine, so the refusals above come from the
    // file type and not from the option.
    qbtest::WriteFile(dir.file("plain"), "content");
    EXPECT_EQ(Qbtool({"hash", "--part", "1", dir.file("plain")}).exitCode, 0);
}

} // namespace
