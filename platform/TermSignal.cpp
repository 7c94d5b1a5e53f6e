#include "platform/TermSignal.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {
namespace {

int gPipe[2] = {-1, -1};
std::atomic<bool> gRequested{false};
std::atomic<int> gSignal{0};
static_assert(std::atomic<bool>::is_always_lock_free);
std::function<void()> gOnRequest;
QSocketNotifier *gNotifier = nullptr;

extern "C" void OnTerminationSignal(int sig) {
    const int saved = errno;
    int none = 0;
    gSignal.compare_exchange_strong(none, sig);
    gRequested.store(true);
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(gPipe[0], &byte, 1);
    errno = saved;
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

} // namespace platform
