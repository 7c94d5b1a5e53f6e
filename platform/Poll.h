// Waiting on several file descriptors at once (poll(2)), and the descriptors such waits watch
// besides events: folder-change notifications (inotify) and pipes. Used by the handle waiter.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace platform {

// What poll saw on one descriptor.
enum PollFlag : uint8_t {
    kPollReadable = 1,
    kPollHangUp = 2, // the other end is gone (pipe writer closed)
    kPollError = 4,
    kPollInvalid = 8, // not an open descriptor
};

// Waits until one of fds is readable or reports a condition, or timeoutMs passes (-1: no
// time-out); restarts after signals with the time left. flags receives one PollFlag set per
// descriptor. Returns the number of descriptors with flags, 0 on time-out, -1 on failure (errno).
int PollDescriptors(const std::vector<int> &fds, int64_t timeoutMs, std::vector<uint8_t> &flags);

// A non-blocking inotify descriptor that becomes readable when an entry of folder is created,
// deleted, renamed, written or changes attributes, or the folder itself goes. -1 on failure.
int OpenFolderChangeWatch(const QString &folder);
// Reads and discards what is pending on a non-blocking descriptor; returns the bytes read.
int64_t DrainDescriptor(int fd);
// A non-blocking, close-on-exec pipe.
bool MakePipe(int &readFd, int &writeFd);
// Writes bytes; returns the count written or -1.
int64_t WriteDescriptor(int fd, const void *data, size_t size);
void CloseDescriptor(int fd);

} // namespace platform
