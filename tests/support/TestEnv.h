// Test environment shared by every test program: each process runs with HOME, the XDG folders
// and TMPDIR inside a fresh temporary folder, so no test reaches the real home or /tmp.
#pragma once

#include <QCoreApplication>
#include <QString>

#include <chrono>
#include <functional>

#include <QStringList>

// A build under AddressSanitizer or ThreadSanitizer: their allocators keep their own books, so a
// test that measures the process's heap has nothing to measure there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QB_TEST_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QB_TEST_SANITIZER_HEAP 1
#endif
#endif
#ifndef QB_TEST_SANITIZER_HEAP
#define QB_TEST_SANITIZER_HEAP 0
#endif

namespace qbtest {

inline constexpr bool kSanitizerHeap = QB_TEST_SANITIZER_HEAP;

// The per-process sandbox root (HOME lives in it). Set up by the test main before any test runs.
QString SandboxRoot();

// A fresh, empty folder below the sandbox root for one test; removed by its destructor.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const QString &path() const { return path_; }
    QString file(const QString &name) const { return path_ + '/' + name; }

private:
    QString path_;
};

// Removes a file or a folder with everything in it, names taken as bytes, links not followed;
// true when nothing is left (also when there was nothing).
bool RemoveTree(const QString &path);

// Writes bytes to a file, creating missing parent folders; fails the test on error.
void WriteFile(const QString &path, const QByteArray &data);
QByteArray ReadFile(const QString &path);

// Path of a program built beside the tests (build/bin), e.g. "qbtool".
QString BuiltProgram(const QString &name);

// Runs the event loop until cond() holds or the limit passes; false on time-out.
template <class Cond>
bool PumpUntil(Cond cond, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Runs body in a forked child process that the test waits for at most seconds; the child's exit
// code is body's result. A child that hangs (a FIFO opened for ever) is killed and gives -1, one
// that dies gives -2, so a hang fails the test instead of stalling it.
int RunInChild(const std::function<int()> &body, int seconds = 20);

// From now on this process can make no new thread: each would need a stack larger than the
// address space, as under a tight memory limit. Meant for a child of RunInChild. False when the
// system does not let it be set; AllowNewThreads puts the system's size back.
bool RefuseNewThreads();
void AllowNewThreads();

// Runs a program to its end and returns what it wrote to its standard output (exit status in
// *status when given). Spawned without QProcess: the thread checker loses track of the calling
// thread's locks after Qt's own fork.
QByteArray CaptureOutput(const QString &program, const QStringList &args, int *status = nullptr);

// Number of folders in a tree, the root included.
int CountFolders(const QString &root);

// The resident part of this process's mappings of a file, in KiB (-1 when it is not mapped).
long MappingRssKiB(const QString &path);

// Sets up the sandbox; called once by the test main (and by helper programs started by tests).
void SetUpSandbox();
void TearDownSandbox();

} // namespace qbtest
