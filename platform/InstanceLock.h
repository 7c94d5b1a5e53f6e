// The single-instance marker of the program: an advisory lock (flock) on a file in the user's
// run-time folder, or in a private folder of the user's own where there is none (never in a
// shared folder, where another user could plant the file). While a process holds it, another start of the program sees it taken. The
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

    // Opens or creates the lock file (mode 0600; its folder made with mode 0700 when missing) and
    // takes the lock without waiting. 0: this process holds it now; 183 (ERROR_ALREADY_EXISTS):
    // another process holds it; 5: the file is not a regular file of this user in a folder only
    // this user may change (a link, a FIFO, a file or folder of someone else); another code: the
    // file could not be made. The file is closed again unless the lock was taken.
    uint32_t Acquire(const QString &path);
    // Gives the lock up; the file stays open until the object ends.
    void Release();
    bool IsHeld() const { return held_; }

    // $XDG_RUNTIME_DIR/<name>.lock when that is a folder of this user closed to others, else
    // privateFolder/<name>.lock.
    static QString PathForName(const QString &name, const QString &privateFolder);

private:
    int fd_ = -1;
    bool held_ = false;
};

} // namespace platform
