/*
 * Sets up, reads and closes the inotify descriptors behind folder watches, and turns errno
 * failures into Windows codes. OpenDirWatch makes a non-blocking descriptor holding one watch.
 * DrainDirWatch empties its queue and folds the events into three flags. CloseDirWatch releases
 * it.
 */
#include "platform/DirWatch.h"

#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"

#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

namespace platform {

int OpenDirWatch(const QString &path, uint32_t *error) {
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        if (error) *error = WinErrorFromErrno(errno);
        return -1;
    }
    const QByteArray bytes = NameToBytes(path);
    const uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                          IN_MOVE_SELF | IN_ONLYDIR;
    // If adding the watch fails, the descriptor just made is closed, so the caller gets only -1
    // and the error code.
    if (inotify_add_watch(fd, bytes.constData(), mask) < 0) {
        if (error) *error = WinErrorFromErrno(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

DirWatchEvents DrainDirWatch(int fd) {
    DirWatchEvents seen;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // The descriptor is non-blocking, so once the queue is empty read fails instead of
        // waiting, and that ends the loop.
        if (n <= 0) break;
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
            const auto *e = reinterpret_cast<const inotify_event *>(buffer + at);
            // IN_IGNORED arrives when the watch itself is gone, so it counts as the folder's own
            // removal.
            if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED))
                seen.self = true;
            else if (e->mask & IN_Q_OVERFLOW)
                seen.folders = seen.files = true;
            else if (e->mask & IN_ISDIR)
                seen.folders = true;
            else
                seen.files = true;
            // Each record is the fixed header plus len bytes of name, so the next record starts
            // after both.
            at += ssize_t(sizeof(inotify_event)) + e->len;
        }
    }
    return seen;
}

void CloseDirWatch(int fd) {
    if (fd >= 0) ::close(fd);
}

} // namespace platform
