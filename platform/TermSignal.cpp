#include "platform/TermSignal.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace platform {
namespace {

int gPipe[2] = {-1, -1};
// The watchdog's wake-up: the handler writes, the watchdog reads.
int gWatchPipe[2] = {-1, -1};
std::atomic<bool> gRequested{false};
std::atomic<int> gSignal{0};
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);
std::function<void()> gOnRequest;
QSocketNotifier *gNotifier = nullptr;
std::atomic<int> gHolds{0};
std::atomic<bool> gEnding{false};

// Never destroyed: the watchdog may run while the process's statics go.
struct TForcedEnd {
    std::mutex Lock;
    std::function<void(int, int)> Report;
};
TForcedEnd &ForcedEnd() {
    static TForcedEnd *state = new TForcedEnd;
    return *state;
}

extern "C" void OnTerminationSignal(int sig) {
    const int saved = errno;
    int none = 0;
    gSignal.compare_exchange_strong(none, sig);
    gRequested.store(true);
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(gPipe[0], &byte, 1);
    if (gWatchPipe[1] >= 0) n = ::write(gWatchPipe[1], &byte, 1);
    errno = saved;
}

void WriteError(const char *text) {
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, text, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        left -= size_t(n);
    }
}

// The report function, given up to two seconds on a thread of its own: a UI thread stuck while
// it holds the log must not keep the process alive.
void RunReport(int sig, int waitedSeconds) {
    std::function<void(int, int)> report;
    {
        std::lock_guard<std::mutex> lock(ForcedEnd().Lock);
        report = ForcedEnd().Report;
    }
    if (!report) return;
    struct TDone {
        std::mutex Lock;
        std::condition_variable Cv;
        bool Done = false;
    };
    auto done = std::make_shared<TDone>();
    try {
        std::thread([done, report, sig, waitedSeconds] {
            report(sig, waitedSeconds);
            std::lock_guard<std::mutex> lock(done->Lock);
            done->Done = true;
            done->Cv.notify_all();
        }).detach();
    } catch (...) {
        return; // no thread to be had: the standard error line stands alone
    }
    std::unique_lock<std::mutex> lock(done->Lock);
    done->Cv.wait_for(lock, std::chrono::seconds(2), [&] { return done->Done; });
}

void Watchdog() {
    char byte = 0;
    for (;;) {
        const ssize_t n = ::read(gWatchPipe[0], &byte, 1);
        if (n == 1) break;
        if (n < 0 && errno == EINTR) continue;
        return; // the pipe is gone: no watchdog
    }
    // The program closes by itself in the normal case; the process is gone before this ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(kTerminationGraceMs));
    // From here no held step starts; one in hand finishes first, for a bounded time.
    gEnding.store(true);
    using Clock = std::chrono::steady_clock;
    const auto limit = Clock::now() + std::chrono::milliseconds(kHeldStepGraceMs);
    while (gHolds.load() > 0 && Clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const int sig = gSignal.load() > 0 ? gSignal.load() : SIGTERM;
    char line[160];
    std::snprintf(line, sizeof line,
                  "quellbrook: ended by signal %d: it did not close by itself within %d seconds "
                  "of it\n",
                  sig, kTerminationGraceMs / 1000);
    WriteError(line);
    RunReport(sig, kTerminationGraceMs / 1000);
    ::_exit(128 + sig);
}

void StartWatchdog() {
    if (::pipe2(gWatchPipe, O_CLOEXEC) != 0) {
        gWatchPipe[0] = gWatchPipe[1] = -1;
        return;
    }
    // The handler never blocks on a full pipe; one byte is enough to wake the watchdog.
    ::fcntl(gWatchPipe[1], F_SETFL, ::fcntl(gWatchPipe[1], F_GETFL) | O_NONBLOCK);
    try {
        std::thread(Watchdog).detach();
    } catch (...) {
        // No thread to be had: termination requests still reach the UI thread.
        ::close(gWatchPipe[0]);
        ::close(gWatchPipe[1]);
        gWatchPipe[0] = gWatchPipe[1] = -1;
    }
}

} // namespace

void QuitOnTerminationSignals(std::function<void()> onRequest) {
    gOnRequest = std::move(onRequest);
    if (gNotifier) return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gPipe) != 0) return;
    gNotifier = new QSocketNotifier(gPipe[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(gNotifier, &QSocketNotifier::activated, [] {
        char buffer[64];
        while (::read(gPipe[1], buffer, sizeof buffer) > 0) {
        }
        if (gOnRequest) gOnRequest();
    });
    StartWatchdog();
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &action, nullptr);
}

bool TerminationRequested() {
    return gRequested.load();
}

int TerminationSignal() {
    return gSignal.load();
}

void OnForcedEnd(std::function<void(int signal, int waitedSeconds)> report) {
    std::lock_guard<std::mutex> lock(ForcedEnd().Lock);
    ForcedEnd().Report = std::move(report);
}

bool HoldTermination() {
    gHolds.fetch_add(1);
    if (gEnding.load()) {
        gHolds.fetch_sub(1);
        return false;
    }
    return true;
}

void ReleaseTermination() {
    gHolds.fetch_sub(1);
}

} // namespace platform
