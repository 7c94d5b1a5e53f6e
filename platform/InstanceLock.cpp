/*
 * Takes the program's single-instance lock. Acquire makes the lock file's folder when it is
 * missing, checks that the folder and the opened file belong to this user and are closed to
 * others, then takes a non-blocking exclusive flock; it keeps the descriptor only on success.
 * Release drops the lock but keeps the descriptor, which the destructor or the next Acquire
 * closes.
 */
#include "platform/InstanceLock.h"

#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);
}

uint32_t InstanceLock::Acquire(const QString &path) {
    // A repeated call first closes the earlier descriptor, which also drops any lock it held.
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
        held_ = false;
    }
    const QByteArray bytes = NameToBytes(path);
    const qsizetype slash = bytes.lastIndexOf('/');
    // With no slash the folder is the current one; a slash at index 0, as in "/x.lock", gives the
    // root.
    const QByteArray folder = slash > 0 ? bytes.left(slash) : QByteArray(slash == 0 ? "/" : ".");
    struct stat st;
    if (::stat(folder.constData(), &st) != 0 && errno == ENOENT) {
        // Each prefix ending at a slash, then the whole folder, is made in turn. Failures are
        // ignored because the stat below decides.
        for (qsizetype i = 1; i <= folder.size(); ++i)
            if (i == folder.size() || folder[i] == '/') ::mkdir(folder.left(i).constData(), 0700);
    }
    // The folder must be this user's and closed to others, or someone else could hold the name.
    if (::stat(folder.constData(), &st) != 0) return SetLastErrorFromErrno(errno);
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 022) != 0)
        return SetLastErrorFromErrno(EACCES);
    const int fd = ::open(bytes.constData(),
                          O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int err = errno;
        // A link in place of the file, or a file of someone else, is a refusal.
        if (err == ELOOP || err == EACCES || err == EPERM || err == ENXIO)
            return SetLastErrorFromErrno(EACCES);
        return SetLastErrorFromErrno(err);
    }
    // fstat checks the file actually opened, not whatever the path names by now.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return SetLastErrorFromErrno(EACCES);
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) {
            SetLastError(183);
            return 183;
        }
        return SetLastErrorFromErrno(err);
    }
    fd_ = fd;
    held_ = true;
    SetLastError(0);
    return 0;
}

void InstanceLock::Release() {
    if (fd_ >= 0 && held_) ::flock(fd_, LOCK_UN);
    held_ = false;
}

QString InstanceLock::PathForName(const QString &name, const QString &privateFolder) {
    QString runtime = EnvironmentPath("XDG_RUNTIME_DIR");
    while (runtime.size() > 1 && runtime.endsWith(u'/')) runtime.chop(1);
    if (runtime.startsWith(u'/')) {
        struct stat st {};
        if (::stat(NameToBytes(runtime).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
            st.st_uid == ::geteuid() && (st.st_mode & 077) == 0)
            return (runtime == QStringLiteral("/") ? QString() : runtime) + QLatin1Char('/') +
                   name + QStringLiteral(".lock");
    }
    // This fallback is not checked here; Acquire checks its folder.
    QString folder = privateFolder;
    while (folder.size() > 1 && folder.endsWith(u'/')) folder.chop(1);
    return folder + QLatin1Char('/') + name + QStringLiteral(".lock");
}

} // namespace platform
