// The single-instance marker of the program: an advisory lock (flock) on a file in the user's
// run-time folder. While a process holds it, another start of the program sees it taken. The
// kernel drops the lock when the holder ends in any way, so a crashed instance never blocks the
// next start.
#pragma once

#include <QString>

#include <cstdint>

namespace platform {

class InstanceLock {
public:
    InstanceLock() = default;
    // Closes the file (which also drops the lock).
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    // Opens or creates the lock file (mode 0600, never through a symbolic link) and takes the lock
    // without waiting. 0: this process holds it now; 183 (ERROR_ALREADY_EXISTS): another process
    // holds it; 5: the file may not be opened (it belongs to someone else); another code: the file
    // could not be made. The file is closed again unless the lock was taken.
    uint32_t Acquire(const QString &path);
    // Gives the lock up; the file stays open until the object ends.
    void Release();
    bool IsHeld() const { return held_; }

    // $XDG_RUNTIME_DIR/<name>.lock; without a usable run-time folder, $TMPDIR (default /tmp)
    // /<name>-<uid>.lock.
    static QString PathForName(const QString &name);

private:
    int fd_ = -1;
    bool held_ = false;
};

} // namespace platform
