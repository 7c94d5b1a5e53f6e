// Another process cuts the signature cache's file table (DB/TF.dbl) while qbtool scan has it
// mapped, ten times in one scan: to nothing, to half its size. The scan still prints exactly the
// groups the tree holds and ends with 0, over an empty cache and over a full one alike; the table
// it lost is made anew, and the next scan is right again. Each cut lands while the tool is held
// (SIGSTOP) with the table mapped, seen in its memory map, at a moment the scan reads files or
// the table.
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

extern char **environ;

namespace cachecut {

using Groups = std::set<std::set<QByteArray>>;

constexpr int kFolders = 30;
constexpr int kFiles = 3000;

QString FilePath(const QString &tree, int i) {
    return tree + QStringLiteral("/d%1/f%2").arg(i % kFolders, 2, 10, QChar('0')).arg(i, 4, 10,
                                                                                      QChar('0'));
}

// Files of one size (every one is read to be compared): groups of three, then unique ones.
Groups MakeTree(const QString &tree) {
    std::map<int, std::set<QByteArray>> byContent;
    for (int i = 0; i < kFiles; ++i) {
        const int content = i < 1800 ? i / 3 : 100000 + i;
        QByteArray data = QByteArray::number(content).rightJustified(8, '0');
        data += QByteArray(3000 - data.size(), char('a' + content % 26));
        qbtest::WriteFile(FilePath(tree, i), data);
        byContent[content].insert(QFile::encodeName(FilePath(tree, i)));
    }
    Groups groups;
    for (const auto &[content, paths] : byContent)
        if (paths.size() > 1) groups.insert(paths);
    return groups;
}

// The groups qbtool scan printed: paths a line each, a blank line between groups, up to the
// summary line.
Groups ParseGroups(const QByteArray &out) {
    Groups groups;
    std::set<QByteArray> group;
    for (const QByteArray &line : out.split('\n')) {
        if (line.startsWith("files found ")) break;
        if (line.isEmpty()) {
            if (!group.empty()) groups.insert(group);
            group.clear();
        } else {
            group.insert(line);
        }
    }
    if (!group.empty()) groups.insert(group);
    return groups;
}

struct CutScan {
    int status = -1;
    QByteArray out, err;
    int cuts = 0; // cuts made while the table was mapped
};

bool TableMapped(pid_t pid, const QByteArray &table) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(table);
}

// qbtool scan of tree with the data folder work. With cuts > 0, every few files or table reads
// the tool is held, and while it has the table mapped the table's file is cut, up to cuts times.
CutScan Scan(const QString &tree, const QString &work, int cuts) {
    CutScan r;
    const QString outFile = work + ".out", errFile = work + ".err";
    QDir().mkpath(work + "/DB");
    const QByteArray table = QFile::encodeName(work + "/DB/TF.dbl");
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch < 0) return r;
    if (cuts > 0) {
        for (int f = 0; f < kFolders; ++f)
            ::inotify_add_watch(watch,
                                QFile::encodeName(QFileInfo(FilePath(tree, f)).path()).constData(),
                                IN_OPEN);
        ::inotify_add_watch(watch, QFile::encodeName(work + "/DB").constData(),
                            IN_OPEN | IN_ACCESS);
    }
    std::vector<QByteArray> words = {QFile::encodeName(qbtest::BuiltProgram("qbtool")),
                                     "scan",
                                     QFile::encodeName(tree),
                                     "--threads",
                                     "4",
                                     "--data",
                                     QFile::encodeName(work)};
    std::vector<char *> argv;
    for (QByteArray &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, QFile::encodeName(outFile).constData(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, QFile::encodeName(errFile).constData(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        ::close(watch);
        return r;
    }
    int64_t tableSize = -1;
    int events = 0, next = 5;
    for (;;) {
        int st = 0;
        const pid_t done = ::waitpid(pid, &st, WNOHANG);
        if (done == pid) {
            r.status = st;
            break;
        }
        pollfd p{watch, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        alignas(inotify_event) char buf[16384];
        for (ssize_t n; (n = ::read(watch, buf, sizeof buf)) > 0;)
            for (char *at = buf; at < buf + n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(at);
                if (!(e->mask & IN_ISDIR)) ++events;
                at += sizeof(inotify_event) + e->len;
            }
        if (r.cuts >= cuts || events < next) continue;
        // Held while the table is cut: the cut lands between two of its steps, not after its end.
        ::kill(pid, SIGSTOP);
        if (::waitpid(pid, &st, WUNTRACED) != pid) break;
        if (!WIFSTOPPED(st)) {
            r.status = st;
            break;
        }
        struct stat tst;
        if (TableMapped(pid, table) && ::stat(table.constData(), &tst) == 0) {
            tableSize = std::max<int64_t>(tableSize, tst.st_size);
            if (::truncate(table.constData(), r.cuts % 2 == 0 ? 0 : tableSize / 2) == 0) ++r.cuts;
        }
        ::kill(pid, SIGCONT);
        next = events + 5;
    }
    ::close(watch);
    r.out = qbtest::ReadFile(outFile);
    r.err = qbtest::ReadFile(errFile);
    return r;
}

} // namespace cachecut

TEST(QbtoolCacheCut, ATableFileCutTenTimesDuringTheScanLeavesItsGroupsRight) {
    qbtest::TempDir dir;
    const QString tree = dir.file("tree"), work = dir.file("data");
    const cachecut::Groups truth = cachecut::MakeTree(tree);
    ASSERT_EQ(truth.size(), 600u);
    auto expectRight = [&](const cachecut::CutScan &run, const char *what) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(WIFEXITED(run.status))
            << (WIFSIGNALED(run.status) ? WTERMSIG(run.status) : -1) << run.err.constData();
        EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.err.constData();
        EXPECT_TRUE(cachecut::ParseGroups(run.out) == truth)
            << cachecut::ParseGroups(run.out).size() << " groups\n" << run.out.left(2000).constData();
    };

    // Over an empty cache, where the scan writes a row per file.
    const cachecut::CutScan first = cachecut::Scan(tree, work, 10);
    EXPECT_EQ(first.cuts, 10);
    expectRight(first, "cut under the first scan");
    EXPECT_TRUE(first.err.contains("was cut by another process")) << first.err.constData();
    expectRight(cachecut::Scan(tree, work, 0), "the scan after it");
    EXPECT_TRUE(QFile::exists(work + "/DB/TF.dbl"));

    // Over a full cache, where most rows are read and a third of the files are read again (their
    // times changed).
    for (int i = 0; i < cachecut::kFiles; i += 3) {
        const QByteArray path = QFile::encodeName(cachecut::FilePath(tree, i));
        const timespec times[2] = {{0, UTIME_OMIT}, {1700000000 + i, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
    }
    const cachecut::CutScan again = cachecut::Scan(tree, work, 10);
    EXPECT_EQ(again.cuts, 10);
    expectRight(again, "cut under a repeat scan");
    expectRight(cachecut::Scan(tree, work, 0), "the scan after that");
}
