/*
 * Opens, writes and replaces files on POSIX and reports failures as Windows codes. TWriteFile
 * holds one descriptor for a file that is emptied in place. WriteWholeFileAtomic and
 * TAtomicWriteFile write to a new temporary name beside the target, then rename it over the target
 * only after every write, the permission copy and the sync have succeeded; on failure they unlink
 * the temporary file instead. TAtomicWriteFile expects Begin, then Write calls, then Commit or
 * Discard.
 */
#include "platform/WriteFile.h"

#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// A short write moves p and count forward and loops. EINTR retries the same piece, and any other
// errno goes into err and stops the loop.
bool WriteFd(int fd, const char *p, size_t count, int &err) {
    while (count > 0) {
        const ssize_t n = ::write(fd, p, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            return false;
        }
        p += n;
        count -= size_t(n);
    }
    return true;
}

} // namespace

TWriteFile::~TWriteFile() {
    Close();
}

uint32_t TWriteFile::CreateReplace(const QString &path) {
    Close();
    // O_NOFOLLOW makes a final symbolic link fail with ELOOP. O_NONBLOCK makes a FIFO with no
    // reader fail with ENXIO instead of blocking. There is no O_TRUNC, so nothing is emptied
    // before the checks.
    const int fd =
        ::open(NameToBytes(path).constData(),
               O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0666);
    if (fd < 0) return SetLastErrorFromErrno(errno == ELOOP || errno == ENXIO ? EACCES : errno);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED_CODE);
        return ERROR_ACCESS_DENIED_CODE;
    }
    // Emptied only now that it is known to be a regular file of its own.
    if (::ftruncate(fd, 0) != 0 || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        const int err = errno;
        ::close(fd);
        return SetLastErrorFromErrno(err);
    }
    fd_ = fd;
    SetLastError(0);
    return 0;
}

bool TWriteFile::WriteAll(const void *data, size_t count) {
    if (fd_ < 0) return false;
    int err = 0;
    if (!WriteFd(fd_, static_cast<const char *>(data), count, err)) {
        SetLastErrorFromErrno(err);
        return false;
    }
    return true;
}

void TWriteFile::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

uint32_t WriteWholeFileAtomic(const QString &path, const QByteArray &data) {
    const QByteArray target = NameToBytes(path);
    // A new name beside the target, created exclusively with the usual 0666 less the umask.
    static std::atomic<uint32_t> counter{0};
    QByteArray temp;
    int fd = -1;
    // Up to 100 names are tried. Only EEXIST moves on to the next counter value; any other failure
    // stops at once. Example: pid 0x1f40 and counter 7 give "<target>.tmp1f40-7".
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = target + ".tmp" + QByteArray::number(uint32_t(::getpid()), 16) + '-' +
               QByteArray::number(counter.fetch_add(1), 16);
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return SetLastErrorFromErrno(errno);
    int err = 0;
    if (WriteFd(fd, data.constData(), size_t(data.size()), err)) {
        struct stat st;
        // stat succeeds only for an existing target, so a new file keeps the mode it was opened
        // with.
        if (::stat(target.constData(), &st) == 0 && ::fchmod(fd, st.st_mode & 07777) != 0)
            err = errno; // a replaced file keeps its permission bits
        // The data is on disk before the rename makes the target name point to it.
        if (err == 0 && ::fsync(fd) != 0) err = errno;
    }
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && ::rename(temp.constData(), target.constData()) != 0) err = errno;
    if (err != 0) {
        ::unlink(temp.constData());
        return SetLastErrorFromErrno(err);
    }
    SetLastError(0);
    return 0;
}

TAtomicWriteFile::~TAtomicWriteFile() {
    Discard();
}

namespace {
constexpr qsizetype kAtomicBuffer = 256 * 1024;

// The journal needs a name that still holds after the working folder changes.
QByteArray AbsoluteName(const QByteArray &name) {
    if (name.startsWith('/')) return name;
    char cwd[4096];
    // If the working folder cannot be read, the relative name is used as it is.
    if (!::getcwd(cwd, sizeof cwd)) return name;
    return QByteArray(cwd) + '/' + name;
}
} // namespace

uint32_t TAtomicWriteFile::Begin(const QString &path) {
    Discard();
    error_ = 0;
    target_ = NameToBytes(path);
    struct stat st;
    // lstat makes a link at the target's name count as itself, so it is refused. A missing target
    // passes, and Commit later creates it.
    if (::lstat(target_.constData(), &st) == 0 &&
        (!S_ISREG(st.st_mode) || ::access(target_.constData(), W_OK) != 0)) {
        error_ = ERROR_ACCESS_DENIED_CODE;
        SetLastError(error_);
        return error_;
    }
    static std::atomic<uint32_t> counter{0};
    // A short hidden name in the target's folder: a target whose name is near the length limit
    // still gets one.
    const qsizetype slash = target_.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray() : target_.left(slash + 1);
    // The journal entry is set to each name before the open, so the file is listed from the moment
    // it can exist.
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        temp_ = folder + ".~qb" + QByteArray::number(uint32_t(::getpid()), 16) + '-' +
                QByteArray::number(counter.fetch_add(1), 16) + ".tmp";
        journal_ = TJournalEntry(eJournalKind::TempFile, AbsoluteName(temp_));
        fd_ = ::open(temp_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) {
        const int err = errno;
        journal_.Done();
        temp_.clear();
        error_ = SetLastErrorFromErrno(err);
        return error_;
    }
    buffer_.reserve(kAtomicBuffer);
    SetLastError(0);
    return 0;
}

bool TAtomicWriteFile::Flush() {
    if (error_ != 0 || fd_ < 0) return false;
    int err = 0;
    if (!WriteFd(fd_, buffer_.constData(), size_t(buffer_.size()), err)) {
        error_ = SetLastErrorFromErrno(err);
        return false;
    }
    buffer_.resize(0);
    return true;
}

bool TAtomicWriteFile::Write(const void *data, size_t count) {
    if (error_ != 0 || fd_ < 0) return false;
    // The buffer is flushed before a piece that would overflow it, which keeps the bytes in order.
    // A piece of 256 KiB or more then goes straight to the file, and a smaller one is buffered.
    // Example: with 200 KiB buffered, a 100 KiB piece writes out the 200 KiB and then buffers the
    // 100 KiB.
    if (buffer_.size() + qsizetype(count) > kAtomicBuffer && !Flush()) return false;
    if (qsizetype(count) >= kAtomicBuffer) {
        int err = 0;
        if (!WriteFd(fd_, static_cast<const char *>(data), count, err)) {
            error_ = SetLastErrorFromErrno(err);
            return false;
        }
        return true;
    }
    buffer_.append(static_cast<const char *>(data), qsizetype(count));
    return true;
}

uint32_t TAtomicWriteFile::Commit(bool syncToDisk) {
    // fd_ is negative after a failed Begin, a Commit or a Discard.
    if (fd_ < 0) return error_ != 0 ? error_ : uint32_t(ERROR_INVALID_HANDLE_CODE);
    int err = 0;
    // Flush returns false once a write has failed, so the chmod and the sync are skipped and
    // error_ stays the first failure.
    if (Flush()) {
        struct stat st;
        if (::stat(target_.constData(), &st) == 0 && ::fchmod(fd_, st.st_mode & 07777) != 0)
            err = errno;
        if (err == 0 && syncToDisk && ::fsync(fd_) != 0) err = errno;
    }
    if (::close(fd_) != 0 && err == 0 && error_ == 0) err = errno;
    fd_ = -1;
    if (error_ == 0 && err == 0 && ::rename(temp_.constData(), target_.constData()) != 0)
        err = errno;
    if (error_ == 0 && err != 0) error_ = SetLastErrorFromErrno(err);
    if (error_ != 0) {
        ::unlink(temp_.constData());
    }
    journal_.Done();
    // With temp_ cleared, a later Discard or the destructor leaves the renamed file alone.
    temp_.clear();
    buffer_.clear();
    if (error_ == 0) SetLastError(0);
    return error_;
}

void TAtomicWriteFile::Discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.isEmpty()) ::unlink(temp_.constData());
    journal_.Done();
    temp_.clear();
    buffer_.clear();
}

} // namespace platform
