// Another process cuts the signature cache's file table (DB/TF.dbl) while qbtool scan has it
// mapped, ten times in one scan: to nothing, to half its size. The scan still prints exactly the
// groups the tree holds and ends with 0, over an empty cache and over a full one alike; the table
// it lost is made anew, and the next scan is right again. Each cut lands while the tool is held
// in the middle of its work (the kernel holds its opening of a file) with the table mapped, seen
// in its memory map.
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
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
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
    int cuts = 0;           // cuts made while the table was mapped
    int cutsInOpening = 0;  // of them, cuts while the cache was still opening
};

bool TableMapped(pid_t pid, const QByteArray &table) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(table);
}

// Whether the cache is still opening: its openers run on threads of that name.
bool CacheOpening(pid_t pid) {
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (qbtest::ReadFile(tasks + '/' + task + "/comm").startsWith("DbLiteOpen")) return true;
    return false;
}

// qbtool scan of tree with the data folder work. With cuts > 0, the tool's openings of the
// tree's files (and of the cache's copies) are held by the kernel (fanotify) until the test
// lets them go; every few of them, while the tool has the table mapped (and, with openedOnly,
// its cache is no longer opening), the table's file is cut, up to cuts times. The scan cannot
// have ended then: one of its threads waits for its file.
CutScan Scan(const QString &tree, const QString &work, int fan, int cuts, bool openedOnly = true) {
    CutScan r;
    const QString outFile = work + ".out", errFile = work + ".err";
    const QByteArray table = QFile::encodeName(work + "/DB/TF.dbl");
    QDir().mkpath(work + "/DB_BCK");
    std::vector<QByteArray> marked;
    if (cuts > 0) {
        for (int f = 0; f < kFolders; ++f)
            marked.push_back(QFile::encodeName(QFileInfo(FilePath(tree, f)).path()));
        marked.push_back(QFile::encodeName(work + "/DB_BCK"));
    }
    for (const QByteArray &folder : marked)
        EXPECT_EQ(::fanotify_mark(fan, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD,
                                  AT_FDCWD, folder.constData()),
                  0);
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
    int64_t tableSize = -1;
    int opened = 0, next = 5;
    while (rc == 0) {
        int st = 0;
        if (::waitpid(pid, &st, WNOHANG) == pid) {
            r.status = st;
            break;
        }
        pollfd p{fan, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        alignas(fanotify_event_metadata) char buf[8192];
        const ssize_t n = ::read(fan, buf, sizeof buf);
        ssize_t left = n;
        for (auto *m = reinterpret_cast<fanotify_event_metadata *>(buf);
             left > 0 && FAN_EVENT_OK(m, left); m = FAN_EVENT_NEXT(m, left)) {
            if (m->fd < 0) continue;
            if (m->pid == pid && ++opened >= next && r.cuts < cuts) {
                next = opened + 5;
                struct stat tst;
                const bool opening = CacheOpening(pid);
                if (TableMapped(pid, table) && !(openedOnly && opening) &&
                    ::stat(table.constData(), &tst) == 0) {
                    tableSize = std::max<int64_t>(tableSize, tst.st_size);
                    if (::truncate(table.constData(), r.cuts % 2 == 0 ? 0 : tableSize / 2) == 0) {
                        ++r.cuts;
                        r.cutsInOpening += opening;
                    }
                }
            }
            const fanotify_response answer{m->fd, FAN_ALLOW};
            (void)!::write(fan, &answer, sizeof answer);
            ::close(m->fd);
        }
    }
    for (const QByteArray &folder : marked)
        ::fanotify_mark(fan, FAN_MARK_REMOVE, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD,
                        folder.constData());
    r.out = qbtest::ReadFile(outFile);
    r.err = qbtest::ReadFile(errFile);
    return r;
}

} // namespace cachecut

TEST(QbtoolCacheCut, ATableFileCutTenTimesDuringTheScanLeavesItsGroupsRight) {
    const int fan = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
    if (fan < 0) GTEST_SKIP() << "no fanotify permission events here (root needed)";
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
    const cachecut::CutScan first = cachecut::Scan(tree, work, fan, 10);
    EXPECT_EQ(first.cuts, 10);
    expectRight(first, "cut under the first scan");
    EXPECT_TRUE(first.err.contains("was cut by another process")) << first.err.constData();
    expectRight(cachecut::Scan(tree, work, fan, 0), "the scan after it");
    EXPECT_TRUE(QFile::exists(work + "/DB/TF.dbl"));

    // Over a full cache, where most rows are read and a third of the files are read again (their
    // times changed).
    for (int i = 0; i < cachecut::kFiles; i += 3) {
        const QByteArray path = QFile::encodeName(cachecut::FilePath(tree, i));
        const timespec times[2] = {{0, UTIME_OMIT}, {1700000000 + i, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
    }
    const cachecut::CutScan again = cachecut::Scan(tree, work, fan, 10);
    EXPECT_EQ(again.cuts, 10);
    expectRight(again, "cut under a repeat scan");
    expectRight(cachecut::Scan(tree, work, fan, 0), "the scan after that");

    // Cut once as soon as the table is mapped, while the cache may still be opening (the
    // opening's check then refuses it, and it is restored from its copy).
    const cachecut::CutScan early = cachecut::Scan(tree, work, fan, 1, false);
    EXPECT_EQ(early.cuts, 1);
    std::printf("the early cut fell %s the cache's opening\n",
                early.cutsInOpening ? "into" : "after");
    expectRight(early, "cut once, early");
    expectRight(cachecut::Scan(tree, work, fan, 0), "the scan after the early cut");
    ::close(fan);
}
