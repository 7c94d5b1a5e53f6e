#include "platform/InstanceLock.h"

#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"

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
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
        held_ = false;
    }
    const QByteArray bytes = NameToBytes(path);
    const int fd = ::open(bytes.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int err = errno;
        // A link in place of the file, or a file of someone else, is a refusal, as a named
        // object that may not be opened.
        if (err == ELOOP || err == EACCES || err == EPERM) return SetLastErrorFromErrno(EACCES);
        return SetLastErrorFromErrno(err);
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

QString InstanceLock::PathForName(const QString &name) {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.startsWith(u'/')) {
        struct stat st {};
        if (::stat(NameToBytes(runtime).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
            st.st_uid == ::getuid())
            return runtime + QLatin1Char('/') + name + QStringLiteral(".lock");
    }
    QString tmp = qEnvironmentVariable("TMPDIR");
    if (!tmp.startsWith(u'/')) tmp = QStringLiteral("/tmp");
    while (tmp.size() > 1 && tmp.endsWith(u'/')) tmp.chop(1);
    if (tmp == QStringLiteral("/")) tmp.clear();
    return tmp + QLatin1Char('/') + name + QStringLiteral("-%1.lock").arg(::getuid());
}

} // namespace platform
