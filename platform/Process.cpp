/*
 * Starts helper programs with posix_spawn after resolving them on PATH, and maps each start
 * failure to a status and a Windows error code. RunProcess makes close-on-exec pipes, spawns the
 * child as leader of its own process group, then runs one poll loop that feeds standard input,
 * reads both output pipes and watches a pidfd until the child is reaped and its pipes drain, or
 * the time limit passes and the whole group is killed. StartProcessDetached spawns with output
 * discarded and reaps the child on a detached thread.
 */
#include "platform/Process.h"

#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// After the child has ended, output still held open by its own children is read for at most
// this long without news before the pipes are given up.
constexpr int kDrainIdleMs = 200;

// Exited here only means the path is a regular file the caller may execute; err receives the errno
// behind any other outcome.
ProcessStatus CheckCandidate(const QByteArray &path, int *err) {
    struct stat st;
    if (stat(path.constData(), &st) != 0) {
        *err = errno;
        // A missing file or a non-folder along the path is not found; any other stat failure
        // counts as not executable.
        return (errno == ENOENT || errno == ENOTDIR) ? ProcessStatus::NotFound
                                                     : ProcessStatus::NotExecutable;
    }
    if (!S_ISREG(st.st_mode)) {
        *err = EACCES;
        return ProcessStatus::NotExecutable;
    }
    // A file passes only when access grants execution and at least one execute bit is set.
    if (access(path.constData(), X_OK) != 0 || !(st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH))) {
        *err = EACCES;
        return ProcessStatus::NotExecutable;
    }
    *err = 0;
    return ProcessStatus::Exited;
}

ProcessStatus Resolve(const QString &program, QByteArray *resolved, int *err) {
    const QByteArray p = NameToBytes(program);
    *err = ENOENT;
    // An empty name resolves to nothing, reported with ENOENT.
    if (p.isEmpty()) return ProcessStatus::NotFound;
    // A name holding '/' is used as given, with no PATH search.
    if (p.contains('/')) {
        *resolved = p;
        return CheckCandidate(p, err);
    }
    const char *pathEnv = getenv("PATH");
    const QByteArray pathList =
        pathEnv ? QByteArray(pathEnv) : QByteArray("/usr/local/bin:/usr/bin:/bin");
    bool sawNonExecutable = false;
    for (const QByteArray &dir : pathList.split(':')) {
        // An empty PATH element means the current folder: "/usr/bin::/bin" with "7zz" tries
        // "/usr/bin/7zz", "./7zz", then "/bin/7zz".
        const QByteArray candidate = (dir.isEmpty() ? QByteArray(".") : dir) + '/' + p;
        int e = 0;
        const ProcessStatus s = CheckCandidate(candidate, &e);
        if (s == ProcessStatus::Exited) {
            *resolved = candidate;
            *err = 0;
            return s;
        }
        // A denied or non-regular candidate is remembered but the search goes on, so a later
        // executable match still wins; only when none exists is the result NotExecutable, carrying
        // the last such errno.
        if (s == ProcessStatus::NotExecutable && e != ENOTDIR && e != ENOENT) {
            sawNonExecutable = true;
            *err = e;
        }
    }
    return sawNonExecutable ? ProcessStatus::NotExecutable : ProcessStatus::NotFound;
}

// Missing programs, programs that exist but cannot run, and every other spawn error map to the
// three start-failure statuses.
ProcessStatus StatusFromSpawnError(int err) {
    switch (err) {
    case ENOENT:
    case ENOTDIR: return ProcessStatus::NotFound;
    case EACCES:
    case ENOEXEC:
    case EISDIR:
    case ETXTBSY:
    case ELIBBAD:
    case EPERM: return ProcessStatus::NotExecutable;
    default: return ProcessStatus::StartFailed;
    }
}

// Closes whichever pipe ends are still open when RunProcess returns; ends closed early are set to
// -1 so they are not closed twice.
struct Fds {
    int fd[2] = {-1, -1};
    ~Fds() {
        for (int &f : fd)
            if (f >= 0) close(f);
    }
};

// Matching is on "NAME=", so "PATH=x" replaces "PATH=..." but not "PATHEXT=..."; every inherited
// entry of that name is replaced, a new name is appended, and an entry without '=' or with an
// empty name is skipped.
std::vector<QByteArray> BuildEnvironment(const QStringList &extra) {
    std::vector<QByteArray> env;
    for (char **e = environ; e && *e; ++e) env.emplace_back(*e);
    for (const QString &entry : extra) {
        const QByteArray b = NameToBytes(entry);
        const int eq = b.indexOf('=');
        if (eq <= 0) continue;
        const QByteArray key = b.left(eq + 1);
        bool replaced = false;
        for (QByteArray &v : env)
            if (v.startsWith(key)) {
                v = b;
                replaced = true;
            }
        if (!replaced) env.push_back(b);
    }
    return env;
}

struct Spawned {
    pid_t pid = -1;
    ProcessResult failure;
};

// Spawns the child as the leader of its own process group, so a time limit can end its whole
// family; stdin is /dev/null.
Spawned Spawn(const ProcessOptions &o, int inFd, int outFd, int errFd, bool discard) {
    Spawned s;
    QByteArray path;
    int err = 0;
    // Resolving first gives a missing or non-executable program its own status instead of a
    // generic spawn error.
    const ProcessStatus found = Resolve(o.program, &path, &err);
    if (found != ProcessStatus::Exited) {
        s.failure.status = found;
        s.failure.error = WinErrorFromErrno(err ? err : ENOENT);
        return s;
    }
    std::vector<QByteArray> argBytes;
    // argv[0] is the program text as given; only posix_spawn gets the resolved path.
    argBytes.push_back(NameToBytes(o.program));
    for (const QString &a : o.args) argBytes.push_back(NameToBytes(a));
    std::vector<char *> argv;
    // These pointers point into argBytes and envBytes, which must stay alive and unchanged until
    // posix_spawn below has run.
    for (QByteArray &a : argBytes) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> envBytes = BuildEnvironment(o.environment);
    std::vector<char *> envp;
    for (QByteArray &e : envBytes) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (inFd >= 0)
        posix_spawn_file_actions_adddup2(&fa, inFd, 0);
    else
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    // Discard points 1 and 2 at /dev/null; Inherit touches neither, so the child writes to the
    // caller's own output.
    if (discard) {
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    }
    // The pipe ends are close-on-exec, so the child keeps only these duplicates on 1 and 2.
    if (outFd >= 0) posix_spawn_file_actions_adddup2(&fa, outFd, 1);
    if (errFd >= 0) posix_spawn_file_actions_adddup2(&fa, errFd, 2);
    const QByteArray wd = NameToBytes(o.workingDir);
    if (!wd.isEmpty()) posix_spawn_file_actions_addchdir_np(&fa, wd.constData());

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // The child starts with no blocked signals and every signal at its default action, so this
    // process's blocked or ignored signals do not carry over.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    // Group 0 makes the child lead a new group whose id is its pid, which kill with the negated
    // pid relies on.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                        POSIX_SPAWN_SETPGROUP);

    pid_t pid = -1;
    const int rc = posix_spawn(&pid, path.constData(), &fa, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        // A working folder that cannot be entered also fails here, with its own errno.
        s.failure.status = (!wd.isEmpty() && access(wd.constData(), X_OK) != 0)
                               ? ProcessStatus::StartFailed
                               : StatusFromSpawnError(rc);
        s.failure.error = WinErrorFromErrno(rc);
        return s;
    }
    s.pid = pid;
    return s;
}

// Non-blocking mode returns 0 while the child still runs, and the child's pid once it has been
// reaped.
int WaitStatus(pid_t pid, int *status, bool block) {
    for (;;) {
        const pid_t r = waitpid(pid, status, block ? 0 : WNOHANG);
        if (r < 0 && errno == EINTR) continue;
        return r;
    }
}

// A status that is neither a normal exit nor a signal leaves r as it was.
void FillExit(ProcessResult &r, int status) {
    if (WIFEXITED(status)) {
        r.status = ProcessStatus::Exited;
        r.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        r.status = ProcessStatus::Signalled;
        r.signal = WTERMSIG(status);
    }
}

// A write to a pipe whose reader has gone gives EPIPE here instead of killing the process.
ssize_t WriteNoSigpipe(int fd, const char *data, size_t size) {
    sigset_t pipeSet, old;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    // SIGPIPE is blocked only on this thread, and only around this one write.
    pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
    const ssize_t w = write(fd, data, size);
    const int err = errno;
    if (w < 0 && err == EPIPE) {
        const timespec zero{0, 0};
        // The SIGPIPE raised by the failed write stays pending while blocked; taking it with a
        // zero wait keeps it from being delivered when the old mask returns.
        sigtimedwait(&pipeSet, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = err;
    return w;
}

} // namespace

ProcessStatus ResolveProgram(const QString &program, QString *path) {
    QByteArray resolved;
    int err = 0;
    const ProcessStatus s = Resolve(program, &resolved, &err);
    // path is left empty whenever the program was not found or cannot run.
    if (path) *path = s == ProcessStatus::Exited ? NameFromBytes(resolved) : QString();
    return s;
}

ProcessResult RunProcess(const ProcessOptions &o) {
    ProcessResult r;
    // Only Capture and Stream get pipes; Discard and Inherit leave output redirection to Spawn.
    const bool piped = o.output == OutputMode::Capture || o.output == OutputMode::Stream;
    Fds out, errp, in;
    const bool feed = !o.input.isEmpty();
    // A pipe failure reports StartFailed with its errno; Fds closes any pipe already made.
    if ((piped && (pipe2(out.fd, O_CLOEXEC) != 0 || pipe2(errp.fd, O_CLOEXEC) != 0)) ||
        (feed && pipe2(in.fd, O_CLOEXEC) != 0)) {
        r.status = ProcessStatus::StartFailed;
        r.error = WinErrorFromErrno(errno);
        return r;
    }
    Spawned s = Spawn(o, feed ? in.fd[0] : -1, piped ? out.fd[1] : -1, piped ? errp.fd[1] : -1,
                      o.output == OutputMode::Discard);
    if (s.pid < 0) return s.failure;
    qsizetype inputDone = 0;
    if (feed) {
        close(in.fd[0]);
        in.fd[0] = -1;
        // Non-blocking, so a large input goes out in pieces between polls instead of stalling the
        // loop.
        fcntl(in.fd[1], F_SETFL, O_NONBLOCK);
    }
    // Closing the parent's write ends lets the read ends report end of file once the child and its
    // descendants are done with them.
    if (piped) {
        close(out.fd[1]);
        out.fd[1] = -1;
        close(errp.fd[1]);
        errp.fd[1] = -1;
    }

    // A pidfd tells of the child's end through poll, beside the pipes.
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, s.pid, 0));
    const auto start = Clock::now();
    auto remainingMs = [&]() -> int {
        if (o.timeoutMs < 0) return -1;
        const auto spent =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        // Example: timeoutMs 5000 with 4200 ms spent gives an 800 ms wait; -1 means no limit, 0
        // that the limit is reached.
        return spent >= o.timeoutMs ? 0 : static_cast<int>(o.timeoutMs - spent);
    };

    int status = 0;
    bool exited = false, timedOut = false;
    bool outOpen = piped, errOpen = piped;
    auto lastNews = Clock::now();
    char buf[65536];
    // Runs until the child is reaped and both output pipes have closed, unless the limit, the idle
    // drain or a poll failure ends it first.
    while (!exited || outOpen || errOpen) {
        int wait = remainingMs();
        // Checked on every turn, the drain after exit included; if the limit passes after the
        // child was reaped, its exit status is still reported below.
        if (wait == 0) {
            timedOut = true;
            break;
        }
        if (exited) {
            // Only the pipes are left: held open by the child's own children at most this long.
            const auto idle =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastNews)
                    .count();
            // Example: 150 ms since the last chunk leaves a wait of at most 50 ms; at 200 ms the
            // loop ends even if a descendant still holds a pipe.
            if (idle >= kDrainIdleMs) break;
            const int left = static_cast<int>(kDrainIdleMs - idle);
            wait = wait < 0 ? left : std::min(wait, left);
        } else if (pidfd < 0) {
            // No pidfd (old kernel): look at the child every 10 ms.
            wait = wait < 0 ? 10 : std::min(wait, 10);
        }
        // At most input, standard output, standard error and the pidfd; each index stays -1 for a
        // descriptor not polled this turn.
        pollfd fds[4];
        int n = 0;
        int outIdx = -1, errIdx = -1, pidIdx = -1, inIdx = -1;
        if (in.fd[1] >= 0) {
            inIdx = n;
            fds[n++] = {in.fd[1], POLLOUT, 0};
        }
        if (outOpen) {
            outIdx = n;
            fds[n++] = {out.fd[0], POLLIN, 0};
        }
        if (errOpen) {
            errIdx = n;
            fds[n++] = {errp.fd[0], POLLIN, 0};
        }
        if (!exited && pidfd >= 0) {
            pidIdx = n;
            fds[n++] = {pidfd, POLLIN, 0};
        }
        const int pr = poll(fds, static_cast<nfds_t>(n), wait);
        // On a real poll failure the loop ends and the child is collected below with a blocking
        // wait.
        if (pr < 0 && errno != EINTR) break;
        auto readPipe = [&](int idx, int fd, bool isError, bool &open) {
            // POLLHUP and POLLERR also lead to a read, which then returns 0 or an error and closes
            // the pipe.
            if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) return;
            const ssize_t got = read(fd, buf, sizeof buf);
            if (got > 0) {
                lastNews = Clock::now();
                const QByteArray chunk(buf, static_cast<qsizetype>(got));
                if (o.output == OutputMode::Stream) {
                    if (o.onOutput) o.onOutput(chunk, isError);
                } else {
                    (isError ? r.stdErr : r.stdOut).append(chunk);
                }
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                // EAGAIN and EINTR keep the pipe open for the next turn; end of file or any other
                // error closes it.
                open = false;
            }
        };
        if (pr > 0 && inIdx >= 0 && fds[inIdx].revents) {
            const ssize_t w = (fds[inIdx].revents & POLLOUT)
                                  ? WriteNoSigpipe(in.fd[1], o.input.constData() + inputDone,
                                                   static_cast<size_t>(o.input.size() - inputDone))
                                  : -1;
            if (w > 0) inputDone += w;
            // Partial writes advance inputDone; example: input of 100000 bytes written 65536 then
            // 34464 closes the pipe after the second write.
            if ((w < 0 && errno != EAGAIN && errno != EINTR) || inputDone >= o.input.size()) {
                close(in.fd[1]); // all given (or the program stopped reading): end of input
                in.fd[1] = -1;
            }
        }
        if (pr > 0) {
            readPipe(outIdx, out.fd[0], false, outOpen);
            readPipe(errIdx, errp.fd[0], true, errOpen);
        }
        // Without a pidfd the child is checked with WNOHANG on every turn; with one, only when it
        // reports readiness.
        if (!exited && (pidfd < 0 || (pidIdx >= 0 && (fds[pidIdx].revents & POLLIN)))) {
            if (WaitStatus(s.pid, &status, false) == s.pid) {
                exited = true;
                // The idle drain period counts from the child's end.
                lastNews = Clock::now();
            }
        }
    }
    if (timedOut && !exited) {
        // The negated pid reaches the whole process group; the second kill reaches the child
        // itself, and the blocking wait then reaps it.
        kill(-s.pid, SIGKILL);
        kill(s.pid, SIGKILL);
        WaitStatus(s.pid, &status, true);
        r.status = ProcessStatus::TimedOut;
        r.signal = SIGKILL;
        r.error = ERROR_TIMEOUT_CODE;
    } else {
        // Reached after a poll failure or the idle drain; a child not yet reaped is waited for
        // without limit.
        if (!exited) WaitStatus(s.pid, &status, true);
        FillExit(r, status);
    }
    if (pidfd >= 0) close(pidfd);
    return r;
}

ProcessResult StartProcessDetached(const ProcessOptions &options) {
    Spawned s = Spawn(options, -1, -1, -1, true);
    if (s.pid < 0) return s.failure;
    const pid_t pid = s.pid;
    // The detached thread waits on the child, so it is reaped whenever it ends and never lingers
    // as a zombie.
    std::thread([pid] {
        int status = 0;
        WaitStatus(pid, &status, true);
    }).detach();
    ProcessResult r;
    // Exited with 0 reports only a successful start; the child's own exit code is never seen.
    r.status = ProcessStatus::Exited;
    r.exitCode = 0;
    return r;
}

QString ProcessStatusName(ProcessStatus status) {
    switch (status) {
    case ProcessStatus::Exited: return QStringLiteral("exited");
    case ProcessStatus::Signalled: return QStringLiteral("signalled");
    case ProcessStatus::TimedOut: return QStringLiteral("timed out");
    case ProcessStatus::NotFound: return QStringLiteral("not found");
    case ProcessStatus::NotExecutable: return QStringLiteral("not executable");
    case ProcessStatus::StartFailed: return QStringLiteral("start failed");
    }
    // Reached only for a value outside the enumerators.
    return QString();
}

} // namespace platform
