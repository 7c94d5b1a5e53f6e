/*
 * Gives each test process a private temporary root and the file, process and thread helpers that
 * tests share. SetUpSandbox creates the root and points HOME, the XDG folders and TMPDIR into it,
 * and TempDir takes numbered folders below it. RemoveTree deletes by raw bytes for both TempDir
 * and TearDownSandbox. RunInChild and CaptureOutput run code or programs in other processes, and
 * the stack-size pair changes the default for new threads.
 */
#include "TestEnv.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <pthread.h>
#include <fcntl.h>
#include <memory>
#include <vector>
#include <sys/stat.h>
#include <sys/wait.h>
#include <spawn.h>
#include <unistd.h>

extern char **environ;

namespace qbtest {
namespace {
// Holds the root from SetUpSandbox until TearDownSandbox; SandboxRoot is empty while it is null.
std::unique_ptr<QTemporaryDir> gSandbox;
int gCounter = 0;

// Empties the folder open as dirFd, by the bytes of each name (tests make names that are not
// UTF-8, which a QString cannot carry back to the file system). Links are removed, never
// followed; a folder a test made read-only or unreadable is opened up first.
bool EmptyFolderAt(int dirFd) {
    // On success the DIR owns dirFd and closedir closes it; on failure it must be closed here.
    DIR *d = ::fdopendir(dirFd);
    if (!d) {
        ::close(dirFd);
        return false;
    }
    bool ok = true;
    while (const dirent *e = ::readdir(d)) {
        const char *name = e->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        // Files and links go in one call; unlinkat fails on a folder, which falls through to the
        // folder case below.
        if (::unlinkat(::dirfd(d), name, 0) == 0) continue;
        struct stat st {};
        if (::fstatat(::dirfd(d), name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) {
            ok = false;
            continue;
        }
        ::fchmodat(::dirfd(d), name, 0700, 0);
        // O_NOFOLLOW refuses to enter the name if it has become a link; the new descriptor is
        // handed to the recursive call, which closes it.
        const int sub = ::openat(::dirfd(d), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // The recursive call is placed before the old ok, so an earlier failure does not skip
        // emptying this folder.
        ok = sub >= 0 && EmptyFolderAt(sub) && ok;
        if (::unlinkat(::dirfd(d), name, AT_REMOVEDIR) != 0) ok = false;
    }
    ::closedir(d);
    return ok;
}
} // namespace

bool RemoveTree(const QString &path) {
    const QByteArray p = QFile::encodeName(path);
    struct stat st {};
    // A missing path already counts as removed; any other lstat error is a failure.
    if (::lstat(p.constData(), &st) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return ::unlink(p.constData()) == 0;
    ::chmod(p.constData(), 0700);
    const int fd = ::open(p.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const bool emptied = fd >= 0 && EmptyFolderAt(fd);
    // rmdir runs even when emptying failed, and both must succeed for true.
    return ::rmdir(p.constData()) == 0 && emptied;
}

void SetUpSandbox() {
    // Read before the loop below replaces TMPDIR with a folder inside the root.
    const QByteArray base = qEnvironmentVariable("TMPDIR", "/tmp").toUtf8();
    gSandbox = std::make_unique<QTemporaryDir>(QString::fromUtf8(base) + "/qbtest-XXXXXX");
    if (!gSandbox->isValid()) {
        std::fprintf(stderr, "cannot create the test sandbox\n");
        std::exit(2);
    }
    const QString root = gSandbox->path();
    struct Var {
        const char *name;
        const char *sub;
    };
    const Var vars[] = {{"HOME", "home"},
                        {"XDG_CONFIG_HOME", "home/.config"},
                        {"XDG_DATA_HOME", "home/.local/share"},
                        {"XDG_CACHE_HOME", "home/.cache"},
                        {"XDG_RUNTIME_DIR", "run"},
                        {"TMPDIR", "tmp"}};
    for (const Var &v : vars) {
        const QString dir = root + '/' + v.sub;
        QDir().mkpath(dir);
        // Owner-only access (0700), which the XDG base directory rules require for the runtime
        // folder.
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(v.name, dir.toUtf8());
    }
    // Offscreen unless a run asks for a display (QB_TEST_QPA=xcb under Xvfb for screenshots).
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("QB_TEST_QPA")
                                   ? QByteArray("offscreen")
                                   : qgetenv("QB_TEST_QPA"));
    // Network probes of a test reach loopback only (platform/NetProbe.h aborts otherwise).
    qputenv("QB_NET_LOOPBACK_ONLY", "1");
    // A fixed locale with every override removed, and no session bus address, so tests do not
    // depend on the desktop that launched them.
    qputenv("LANG", "C.UTF-8");
    qunsetenv("LANGUAGE");
    qunsetenv("LC_ALL");
    qunsetenv("LC_MESSAGES");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
}

void TearDownSandbox() {
    if (!gSandbox) return;
    // QTemporaryDir removes through QString names and leaves names that are not UTF-8 behind.
    gSandbox->setAutoRemove(false);
    RemoveTree(gSandbox->path());
    gSandbox.reset();
}

QString SandboxRoot() {
    return gSandbox ? gSandbox->path() : QString();
}

int RunInChild(const std::function<int()> &body, int seconds) {
    // Flushed so output buffered before the fork is not written a second time if the child flushes
    // its copy.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid < 0) return -3;
    if (pid == 0) ::_exit(body());
    int status = 0;
    // Polls every 50 ms, 20 polls per second: with 20 seconds, 400 polls come before the kill.
    for (int waited = 0; waited < seconds * 20; ++waited) {
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
        ::usleep(50000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}

namespace {
size_t gSystemStackSize = 0;

bool SetDefaultStackSize(size_t bytes) {
    pthread_attr_t attr;
    if (pthread_getattr_default_np(&attr) != 0) return false;
    size_t now = 0;
    pthread_attr_getstacksize(&attr, &now);
    // Only the first call records the size, so AllowNewThreads restores the original default even
    // after several refusals.
    if (gSystemStackSize == 0) gSystemStackSize = now;
    const bool set =
        pthread_attr_setstacksize(&attr, bytes) == 0 && pthread_setattr_default_np(&attr) == 0;
    pthread_attr_destroy(&attr);
    return set;
}
} // namespace

bool RefuseNewThreads() {
    // 2^47 bytes, 128 TiB per stack.
    return SetDefaultStackSize(size_t(1) << 47);
}

void AllowNewThreads() {
    if (gSystemStackSize != 0) SetDefaultStackSize(gSystemStackSize);
}

TempDir::TempDir() {
    path_ = SandboxRoot() + QStringLiteral("/t%1").arg(++gCounter);
    // Clears anything left under the same name before the folder is made.
    RemoveTree(path_);
    QDir().mkpath(path_);
}

TempDir::~TempDir() {
    RemoveTree(path_);
}

void WriteFile(const QString &path, const QByteArray &data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // ASSERT in a helper returns only from this function; the failure still marks the running
    // test.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(data), data.size());
}

QByteArray ReadFile(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

long MappingRssKiB(const QString &path) {
    const QByteArray name = QFile::encodeName(path);
    long kib = -1;
    bool inside = false;
    if (FILE *f = std::fopen("/proc/self/smaps", "re")) {
        char line[4096];
        while (std::fgets(line, sizeof line, f)) {
            const size_t n = std::strlen(line);
            if (n && line[n - 1] == '\n') line[n - 1] = 0;
            // A mapping's first line, "start-end perms offset dev inode   path", starts with a
            // lower-case hex digit; its fields' lines ("Rss:   12 kB") with a capital.
            if ((line[0] >= '0' && line[0] <= '9') || (line[0] >= 'a' && line[0] <= 'f')) {
                const char *at = std::strstr(line, " /");
                // The path is taken from the first " /" on the mapping line, so "start-end r--p
                // offset dev inode   /a/b" gives "/a/b". The Rss lines that follow count only
                // while it matches.
                inside = at && name == QByteArray(at + 1);
                continue;
            }
            if (inside && std::strncmp(line, "Rss:", 4) == 0)
                kib = std::max(kib, 0L) + std::strtol(line + 4, nullptr, 10);
        }
        std::fclose(f);
    }
    return kib;
}

int CountFolders(const QString &root) {
    // The root counts as one: a root holding a/ and a/b/ gives 3.
    int n = 1;
    QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

QString BuiltProgram(const QString &name) {
    return QCoreApplication::applicationDirPath() + '/' + name;
}

QByteArray CaptureOutput(const QString &program, const QStringList &args, int *status) {
    std::vector<QByteArray> storage;
    storage.push_back(QFile::encodeName(program));
    for (const QString &a : args) storage.push_back(QFile::encodeName(a));
    std::vector<char *> argv;
    // argv points into storage's byte arrays, which must stay alive until the spawn returns.
    for (QByteArray &s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    int fds[2];
    // Close-on-exec keeps both ends out of the child; the dup2 onto standard output gives the
    // child a copy without that flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    QByteArray out;
    if (rc == 0) {
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(fds[0], buf, sizeof buf);
            if (n > 0) out.append(buf, n);
            else if (n == 0 || errno != EINTR) break;
        }
    }
    ::close(fds[0]);
    int st = -1;
    if (rc == 0) while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {}
    if (status) *status = st;
    return out;
}

} // namespace qbtest
