/*
 * Opens and reads regular files by descriptor, with errors reported through the per-thread Windows
 * last error. TReadFile::Open refuses anything that is not a regular file. The other TReadFile
 * methods act on the descriptor it stores and report an invalid handle when there is none.
 * TFileEnds reads a file's head and tail into memory. OpenRegularFile passes a checked descriptor
 * to QFile by way of Release.
 */
#include "platform/FileRead.h"

#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "platform/FileTime.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/mman.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>

namespace platform {

TFileEnds::~TFileEnds() {
    if (data_) ::munmap(data_, mapped_);
}

bool TFileEnds::Read(const QString &path, uint64_t edge) {
    TReadFile file;
    if (!file.Open(path)) return false;
    const int64_t size = file.Size();
    if (size < 0) return false;
    if (data_) ::munmap(data_, mapped_);
    data_ = nullptr;
    size_ = mapped_ = 0;
    if (size == 0) return true;
    mapped_ = uint64_t(size);
    // The private anonymous mapping starts as zeros, and with MAP_NORESERVE the untouched middle
    // of a large file costs no memory.
    void *area = ::mmap(nullptr, mapped_, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (area == MAP_FAILED) {
        SetLastErrorFromErrno(errno);
        mapped_ = 0;
        return false;
    }
    data_ = area;
    auto *bytes = static_cast<uint8_t *>(area);
    const uint64_t total = uint64_t(size);
    const uint64_t head = std::min(total, edge);
    // With edge 4096, a 10000-byte file gives a head of 0..4095 and a tail of 5904..9999. A
    // 6000-byte file gives 0..4095 and then 4096..5999, which is the whole file. A 3000-byte file
    // gives a head only, because tailStart equals total.
    const uint64_t tailStart = std::max(head, total > edge ? total - edge : 0);
    // A file that shrank meanwhile keeps zeros where its end was.
    if (file.ReadAt(0, bytes, size_t(head)) < 0 ||
        (tailStart < total && file.ReadAt(tailStart, bytes + tailStart, size_t(total - tailStart)) < 0))
        return false;
    size_ = total;
    return true;
}

int TReadFile::Release() {
    const int fd = fd_;
    fd_ = -1;
    // The descriptor was opened non-blocking. Blocking mode is restored because the new owner
    // reads it normally, and fd_ is cleared so Close will not close it.
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool OpenRegularFile(QFile &file, const QString &path) {
    TReadFile checked;
    if (!checked.Open(path)) return false;
    file.setFileName(path);
    const int fd = checked.Release();
    // QFile takes ownership through AutoCloseHandle. Only when open fails does this function still
    // own the descriptor and close it.
    if (file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) return true;
    ::close(fd);
    SetLastError(ERROR_ACCESS_DENIED_CODE);
    return false;
}

TReadFile::~TReadFile() {
    Close();
}

bool TReadFile::Open(const QString &path, bool writable, bool followLink) {
    Close();
    const QByteArray name = NameToBytes(path);
    // O_NONBLOCK keeps open() from waiting on a FIFO; it has no effect on regular files.
    const int base = (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK | O_NOCTTY |
                     (followLink ? 0 : O_NOFOLLOW);
    // Paths beyond PATH_MAX (deep trees) are opened relative to a folder on the way.
    const PathAt at(name);
    int fd = at.DirFd() == -1 ? -1 : ::openat(at.DirFd(), at.Rest(), base | O_NOATIME);
    if (fd < 0 && errno == EPERM)
        fd = ::openat(at.DirFd(), at.Rest(), base); // O_NOATIME needs ownership of the file
    if (fd < 0) {
        // With O_NOFOLLOW, ELOOP means the last name is a symbolic link, and that is reported as
        // access denied.
        const int err = errno == ELOOP && !followLink ? EACCES : errno;
        SetLastErrorFromErrno(err);
        // As on Windows: a missing folder on the way is "path not found", not "file not found".
        const qsizetype slash = name.lastIndexOf('/');
        struct stat parent;
        // For example, "/a/b/c" where "/a/b" is missing gives code 3. If "/a/b" exists and only
        // "c" is missing, the code stays 2. A path with no slash, or whose only slash is the first
        // character, keeps 2.
        if (err == ENOENT && slash > 0 && ::stat(name.left(slash).constData(), &parent) != 0)
            SetLastError(ERROR_PATH_NOT_FOUND_CODE);
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        SetLastErrorFromErrno(err);
        return false;
    }
    // Folders, FIFOs and devices are refused here, after opening, so the check applies to the
    // object actually opened.
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED_CODE);
        return false;
    }
    fd_ = fd;
    // This records the size at open time; Size() asks the descriptor again on each call.
    openedSize_ = st.st_size;
    return true;
}

bool TReadFile::Identity(uint64_t &device, uint64_t &inode, int64_t &size, uint64_t &lastWrite,
                         uint64_t &links) const {
    struct stat st;
    if (fd_ < 0) {
        SetLastError(ERROR_INVALID_HANDLE_CODE);
        return false;
    }
    if (::fstat(fd_, &st) != 0) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    // The device number as FileFacts gives it (major in the high half), so the two compare.
    device = (uint64_t(major(st.st_dev)) << 32) | uint64_t(minor(st.st_dev));
    inode = uint64_t(st.st_ino);
    size = st.st_size;
    lastWrite = FileTimeFromUnix(st.st_mtim.tv_sec, uint32_t(st.st_mtim.tv_nsec));
    links = uint64_t(st.st_nlink);
    return true;
}

bool TReadFile::Stamp(TFileStamp &stamp) const {
    if (fd_ < 0) {
        SetLastError(ERROR_INVALID_HANDLE_CODE);
        return false;
    }
    if (!StampOfDescriptor(fd_, stamp)) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    return true;
}

bool TReadFile::Sync() const {
    if (fd_ < 0) {
        SetLastError(ERROR_INVALID_HANDLE_CODE);
        return false;
    }
    if (::fsync(fd_) != 0) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    return true;
}

int64_t TReadFile::Size() const {
    struct stat st;
    if (fd_ < 0) {
        SetLastError(ERROR_INVALID_HANDLE_CODE);
        return -1;
    }
    if (::fstat(fd_, &st) != 0) {
        SetLastErrorFromErrno(errno);
        return -1;
    }
    return st.st_size;
}

int64_t TReadFile::ReadAt(uint64_t offset, void *buffer, size_t length) const {
    if (fd_ < 0) {
        SetLastError(ERROR_INVALID_HANDLE_CODE);
        return -1;
    }
    auto *out = static_cast<char *>(buffer);
    size_t done = 0;
    while (done < length) {
        // pread may return fewer bytes than asked, so the loop continues from where it stopped.
        const ssize_t n = ::pread(fd_, out + done, length - done, off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            SetLastErrorFromErrno(errno);
            return -1;
        }
        // A 0 return means the end of the file, so a result below length tells the caller the file
        // ended early.
        if (n == 0) break;
        done += size_t(n);
    }
    return int64_t(done);
}

void TReadFile::AdviseSequential() const {
    if (fd_ >= 0) ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

void TReadFile::DropCache(uint64_t offset, uint64_t length) const {
    if (fd_ >= 0) ::posix_fadvise(fd_, off_t(offset), off_t(length), POSIX_FADV_DONTNEED);
}

void TReadFile::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool SyncFolder(const QString &folder) {
    const QByteArray name = NameToBytes(folder);
    // An empty name has no folder to open, so it is reported as ENOENT, which gives code 2.
    const int fd = name.isEmpty() ? -1 : ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        SetLastErrorFromErrno(name.isEmpty() ? ENOENT : errno);
        return false;
    }
    const bool synced = ::fsync(fd) == 0;
    // errno is saved before close, which could overwrite it.
    const int err = errno;
    ::close(fd);
    if (!synced) SetLastErrorFromErrno(err);
    return synced;
}

} // namespace platform
