// qbtool identical end to end: the groups of jdupes -r on a small tree, printed sorted so that two
// runs compare with diff, with 1 and 8 threads; the summary's counts; a second run over the same
// data folder that opens no file; pause, resume and stop from stdin.
#include "PoolTestEnv.h"

#include "support/TestEnv.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using pooltest::Bytes;
using pooltest::WriteRaw;

// Copies in several folders, near copies (last byte, first byte, after the first 4 KiB), one size
// shared by many, files above the size read whole with part 1, a hard link, a name that is not
// UTF-8. No empty file: jdupes -r leaves them out. Returns the number of files.
int MakeTree(const QByteArray &r) {
    for (const char *d : {"/a", "/a/b", "/c"}) ::mkdir((r + d).constData(), 0755);
    int files = 0;
    auto put = [&](const QByteArray &path, const QByteArray &data) {
        WriteRaw(r + path, data);
        ++files;
    };
    for (int i = 0; i < 60; ++i) {
        const int size = 500 + (i % 13) * 700 + (i % 3) * 40000;
        QByteArray data = Bytes(size, char(i % 17));
        const QByteArray n = QByteArray::number(i);
        put("/f" + n, data);
        if (i % 3 == 0) put("/a/copy" + n, data);
        if (i % 4 == 0) put("/a/b/copy" + n, data);
        QByteArray near = data;
        if (i % 5 == 0) {
            near[near.size() - 1] = char(near[near.size() - 1] + 1);
            put("/c/last" + n, near);
        }
        if (i % 7 == 0 && size > 5000) {
            near = data;
            near[4500] = char(near[4500] + 1);
            put("/c/tail" + n, near);
        }
    }
    put("/c/name-\xff\xfe", Bytes(3333, 9));
    put("/a/name-plain", Bytes(3333, 9));
    EXPECT_EQ(::link((r + "/f1").constData(), (r + "/c/f1-link").constData()), 0);
    ++files;
    return files;
}

using Groups = std::vector<std::vector<QByteArray>>;

// Groups as blocks of lines separated by blank lines, up to the summary; each block sorted and the
// blocks sorted by their first line (sort = false keeps the order printed).
Groups ParseGroups(const QByteArray &text, bool sort) {
    Groups groups;
    std::vector<QByteArray> current;
    for (const QByteArray &line : text.split('\n')) {
        if (line.startsWith("files ")) break;
        if (line.isEmpty()) {
            if (!current.empty()) groups.push_back(current);
            current.clear();
        } else {
            current.push_back(line);
        }
    }
    if (!current.empty()) groups.push_back(current);
    if (sort) {
        for (auto &g : groups) std::sort(g.begin(), g.end());
        std::sort(groups.begin(), groups.end());
    }
    return groups;
}

struct ToolRun {
    QByteArray out, err;
    int code = -1;
};

ToolRun RunTool(const QStringList &args) {
    QProcess p;
    p.start(qbtest::BuiltProgram("qbtool"), QStringList{"identical"} + args);
    EXPECT_TRUE(p.waitForFinished(120000));
    return {p.readAllStandardOutput(), p.readAllStandardError(), p.exitCode()};
}

// "files N, groups G, redundant files R, bytes read B, files opened O, seconds S"
struct Summary {
    bool found = false;
    qint64 files = -1, groups = -1, redundant = -1, bytes = -1, opened = -1;
};

Summary ReadSummary(const QByteArray &out) {
    static const QRegularExpression re(
        "^files (\\d+), groups (\\d+), redundant files (\\d+), bytes read (\\d+), files opened "
        "(\\d+), seconds \\d+\\.\\d\\d$",
        QRegularExpression::MultilineOption);
    const auto m = re.match(QString::fromUtf8(out));
    Summary s;
    if (!m.hasMatch()) return s;
    s.found = true;
    s.files = m.captured(1).toLongLong();
    s.groups = m.captured(2).toLongLong();
    s.redundant = m.captured(3).toLongLong();
    s.bytes = m.captured(4).toLongLong();
    s.opened = m.captured(5).toLongLong();
    return s;
}

} // namespace

TEST(IdenticalToolThreaded, SameGroupsAsJdupesSortedAndNoFileOpenedOnTheSecondRun) {
    const QString jdupes = QStandardPaths::findExecutable("jdupes");
    if (jdupes.isEmpty()) GTEST_SKIP() << "jdupes missing";
    qbtest::TempDir dir, work;
    const QByteArray r = QFile::encodeName(dir.file("t"));
    ::mkdir(r.constData(), 0755);
    // The folder's own clean-up cannot name a file whose name is not UTF-8.
    struct Unlink {
        QByteArray path;
        ~Unlink() { ::unlink(path.constData()); }
    } unlinkLater{r + "/c/name-\xff\xfe"};
    const int files = MakeTree(r);

    QProcess finder;
    finder.start(jdupes, {"-r", "-q", QFile::decodeName(r)});
    ASSERT_TRUE(finder.waitForFinished(60000));
    // jdupes prints raw bytes; qbtool escapes as ls does (the tree's only name that is not
    // printable ASCII is the one that is not UTF-8, so every byte above 0x7F is escaped).
    QByteArray raw = finder.readAllStandardOutput(), escaped;
    for (const char c : raw) {
        if (uint8_t(c) >= 0x80)
            escaped += "\\x" + QByteArray::number(uint8_t(c), 16).rightJustified(2, '0');
        else
            escaped += c;
    }
    const Groups reference = ParseGroups(escaped, true);
    ASSERT_GE(reference.size(), 20u);
    int64_t redundant = 0;
    for (const auto &g : reference) redundant += int64_t(g.size()) - 1;

    const ToolRun one = RunTool({QFile::decodeName(r), "--threads", "1"});
    const ToolRun first = RunTool({QFile::decodeName(r), "--threads", "8", "--db", work.path()});
    const ToolRun again = RunTool({QFile::decodeName(r), "--threads", "8", "--db", work.path()});
    for (const ToolRun *run : {&one, &first, &again}) {
        EXPECT_EQ(run->code, 0) << run->err.constData();
        // Printed already sorted: the output is the reference as it stands.
        EXPECT_EQ(ParseGroups(run->out, false), reference) << run->out.constData();
        const Summary s = ReadSummary(run->out);
        ASSERT_TRUE(s.found) << run->out.constData();
        EXPECT_EQ(s.files, files);
        EXPECT_EQ(s.groups, int64_t(reference.size()));
        EXPECT_EQ(s.redundant, redundant);
        EXPECT_TRUE(run->out.contains("\nstatus Ended, grouped ")) << run->out.constData();
        EXPECT_FALSE(run->out.contains("books off"));
    }
    // The group lines of two runs compare byte for byte.
    const auto groupText = [](const QByteArray &out) { return out.left(out.indexOf("\nfiles ")); };
    EXPECT_EQ(groupText(one.out), groupText(first.out));
    EXPECT_EQ(groupText(first.out), groupText(again.out));
    const Summary s1 = ReadSummary(first.out), s2 = ReadSummary(again.out);
    EXPECT_GT(s1.opened, 0);
    EXPECT_GT(s1.bytes, 0);
    EXPECT_EQ(s2.opened, 0) << "the second run reads the stored parts";
    EXPECT_EQ(s2.bytes, 0);

    // A location given as a symbolic link to the tree is searched (it found nothing before);
    // the links inside the tree are still not followed.
    const QByteArray linked = QFile::encodeName(dir.file("linked"));
    ASSERT_EQ(::symlink(r.constData(), linked.constData()), 0);
    const ToolRun viaLink = RunTool({QFile::decodeName(linked), "--threads", "8"});
    EXPECT_EQ(viaLink.code, 0) << viaLink.err.constData();
    const Summary sl = ReadSummary(viaLink.out);
    ASSERT_TRUE(sl.found) << viaLink.out.constData();
    EXPECT_EQ(sl.files, files);
    EXPECT_EQ(sl.groups, int64_t(reference.size()));
    EXPECT_EQ(sl.redundant, redundant);
}

namespace {

// Files of one size, distinct after their first 4 KiB, and 30 copies: work enough to pause in.
void MakeBusyTree(const QByteArray &r, int files) {
    for (int i = 0; i < files; ++i) {
        QByteArray data = Bytes(300000, 1);
        const int variant = i % (files - 30);
        std::memcpy(data.data() + 8192, &variant, sizeof variant);
        WriteRaw(r + "/busy" + QByteArray::number(i), data);
    }
}

// Waits until the process's stderr holds the text (what was read is kept in err).
bool WaitForErr(QProcess &p, QByteArray &err, const QByteArray &text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!err.contains(text)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (p.state() == QProcess::NotRunning) {
            err += p.readAllStandardError();
            return err.contains(text);
        }
        p.waitForReadyRead(50);
        err += p.readAllStandardError();
    }
    return true;
}

} // namespace

TEST(IdenticalToolThreaded, PauseResumeAndStopFromStdin) {
    qbtest::TempDir dir;
    const QByteArray r = QFile::encodeName(dir.path());
    MakeBusyTree(r, 600);
    for (const char *last : {"resume", "stop"}) {
        SCOPED_TRACE(last);
        QProcess p;
        p.setProcessChannelMode(QProcess::SeparateChannels);
        p.start(qbtest::BuiltProgram("qbtool"),
                {"identical", dir.path(), "--threads", "3", "--control"});
        ASSERT_TRUE(p.waitForStarted());
        // The command waits until the workers run; they hold at their next pause point.
        p.write("pause\n");
        QByteArray err;
        ASSERT_TRUE(WaitForErr(p, err, "paused\n")) << err.constData();
        EXPECT_TRUE(err.contains("pausing\n")) << err.constData();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(p.state(), QProcess::Running) << "a paused search does not end";
        p.write(QByteArray(last) + "\n");
        p.closeWriteChannel();
        ASSERT_TRUE(p.waitForFinished(120000));
        err += p.readAllStandardError();
        const QByteArray out = p.readAllStandardOutput();
        EXPECT_EQ(p.exitCode(), 0) << err.constData() << out.constData();
        EXPECT_FALSE(out.contains("books off")) << out.constData();
        if (std::strcmp(last, "resume") == 0) {
            EXPECT_TRUE(err.contains("resumed\n")) << err.constData();
            EXPECT_TRUE(out.contains("\nstatus Ended, grouped 60, unique 540, failed 0, skipped 0"))
                << out.constData();
            EXPECT_EQ(ParseGroups(out, false).size(), 30u);
        } else {
            EXPECT_TRUE(out.contains("\nstatus Aboarted, ")) << out.constData();
        }
    }
}

namespace {

void SetTimes(const QByteArray &path, const struct timespec &when) {
    const struct timespec times[2] = {when, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
}

} // namespace

// The cache is a help, never a verdict: a copy edited with its time put back and two files of one
// size and time swapped by renaming are grouped by what they hold now, as a run without the data
// folder groups them.
TEST(IdenticalToolThreaded, ARepeatRunOverTheCacheSeesEditsWithTheirTimePutBackAndSwappedFiles) {
    qbtest::TempDir dir, work;
    const QByteArray r = QFile::encodeName(dir.path());
    const struct timespec card = {1714557600, 0}; // one time for every file, as off a camera card
    WriteRaw(r + "/A.bin", Bytes(10000, 1));
    WriteRaw(r + "/B.bin", Bytes(10000, 1));
    WriteRaw(r + "/IMG_0001.raw", Bytes(65536, 2));
    WriteRaw(r + "/IMG_0002.raw", Bytes(65536, 2));
    WriteRaw(r + "/IMG_0003.raw", Bytes(65536, 3));
    for (const char *n : {"/A.bin", "/B.bin", "/IMG_0001.raw", "/IMG_0002.raw", "/IMG_0003.raw"})
        SetTimes(r + n, card);
    const auto groupsOf = [&](bool cached) {
        QStringList args{dir.path(), "--threads", "4"};
        if (cached) args << "--db" << work.path();
        const ToolRun run = RunTool(args);
        EXPECT_EQ(run.code, 0) << run.err.constData();
        return ParseGroups(run.out, true);
    };
    const Groups before = groupsOf(true);
    ASSERT_EQ(before.size(), 2u);
    EXPECT_EQ(before[0][1], r + "/B.bin");
    EXPECT_EQ(before[1][1], r + "/IMG_0002.raw");
    // The change time moves on a coarse clock tick.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    {
        const int fd = ::open((r + "/B.bin").constData(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "DIFFERENT", 9, 5000), 9);
        ::close(fd);
        SetTimes(r + "/B.bin", card);
    }
    ASSERT_EQ(::rename((r + "/IMG_0002.raw").constData(), (r + "/t").constData()), 0);
    ASSERT_EQ(::rename((r + "/IMG_0003.raw").constData(), (r + "/IMG_0002.raw").constData()), 0);
    ASSERT_EQ(::rename((r + "/t").constData(), (r + "/IMG_0003.raw").constData()), 0);
    const Groups fresh = groupsOf(false);
    ASSERT_EQ(fresh, (Groups{{r + "/IMG_0001.raw", r + "/IMG_0003.raw"}}));
    EXPECT_EQ(groupsOf(true), fresh);
}

// Names with a newline, a backslash or a leading dash stay one line each, escaped as ls prints
// them, in the listings of both search commands.
TEST(IdenticalToolThreaded, GroupListingsPrintEachNameOnOneLineEscaped) {
    qbtest::TempDir dir;
    const QByteArray r = QFile::encodeName(dir.path());
    const QByteArray names[] = {"/a\nb", "/\n", "/-rf", "/x\\y", "/plain", "/bad-\xff"};
    for (const QByteArray &n : names) WriteRaw(r + n, Bytes(5000, 4));
    struct Unlink {
        QByteArray path;
        ~Unlink() { ::unlink(path.constData()); }
    } unlinkLater{r + "/bad-\xff"};
    const std::vector<QByteArray> expected = {r + "/-rf", r + "/\\n", r + "/a\\nb",
                                              r + "/bad-\\xff", r + "/plain", r + "/x\\\\y"};
    for (const char *command : {"identical", "scan"}) {
        SCOPED_TRACE(command);
        QProcess p;
        QStringList args{command, dir.path()};
        if (std::strcmp(command, "scan") == 0) args << "--mode" << "identical";
        p.start(qbtest::BuiltProgram("qbtool"), args);
        ASSERT_TRUE(p.waitForFinished(120000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
        const QByteArray out = p.readAllStandardOutput();
        EXPECT_EQ(ParseGroups(out, true), Groups{expected}) << out.constData();
    }
}
