/*
 * Wraps poll, inotify, pipes, read and write so that each call retries after signal interruptions
 * and returns the counts and flags the header describes. The watch and pipe descriptors made here
 * are non-blocking, so DrainDescriptor and WriteDescriptor return at once instead of stalling the
 * thread that polls them.
 */
#include "platform/Poll.h"

#include "platform/FileNames.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace platform {

int PollDescriptors(const std::vector<int> &fds, int64_t timeoutMs, std::vector<uint8_t> &flags) {
    std::vector<pollfd> set(fds.size());
    for (size_t i = 0; i < fds.size(); ++i) set[i] = {fds[i], POLLIN, 0};
    flags.assign(fds.size(), 0);
    using Clock = std::chrono::steady_clock;
    // The deadline is fixed once before the loop, so a poll restarted after EINTR waits only for
    // the time left; with a negative timeout it is unused.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        int wait = -1;
        if (timeoutMs >= 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count();
            // A deadline already passed gives 0, one non-blocking check; a very long timeout is
            // capped at INT32_MAX instead of wrapping negative in the int.
            wait = int(std::clamp<int64_t>(left, 0, INT32_MAX));
        }
        const int n = ::poll(set.data(), nfds_t(set.size()), wait);
        if (n < 0 && errno == EINTR) continue;
        // 0 is the time-out; a negative result is a failure with poll's errno still set.
        if (n <= 0) return n;
        int marked = 0;
        for (size_t i = 0; i < set.size(); ++i) {
            const short r = set[i].revents;
            uint8_t f = 0;
            if (r & POLLIN) f |= kPollReadable;
            if (r & POLLHUP) f |= kPollHangUp;
            if (r & POLLERR) f |= kPollError;
            if (r & POLLNVAL) f |= kPollInvalid;
            flags[i] = f;
            // Counted here, so the result equals the number of nonzero entries in flags.
            if (f) ++marked;
        }
        return marked;
    }
}

int OpenFolderChangeWatch(const QString &folder) {
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return -1;
    const QByteArray path = NameToBytes(folder);
    const uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                          IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    if (::inotify_add_watch(fd, path.constData(), mask) < 0) {
        // Saved because close may change errno; the caller still sees the cause of the
        // inotify_add_watch failure.
        const int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

int64_t DrainDescriptor(int fd) {
    char buffer[4096];
    int64_t total = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            total += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // Stops at end of file, at EAGAIN once nothing is pending, or at any other error, all
        // treated alike.
        return total;
    }
}

bool MakePipe(int &readFd, int &writeFd) {
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return false;
    readFd = fds[0];
    writeFd = fds[1];
    return true;
}

int64_t WriteDescriptor(int fd, const void *data, size_t size) {
    for (;;) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

void CloseDescriptor(int fd) {
    if (fd >= 0) ::close(fd);
}

} // namespace platform
