// Positioned reads of a regular file for the content hashers and the mapped-file readers.
// Bytes are copied into the caller's buffer with pread, so a file that another process
// truncates or removes while it is read gives an error result instead of a SIGBUS.
#pragma once

#include <QString>

class QFile;

#include "platform/FileStamp.h"

#include <cstddef>
#include <cstdint>

namespace platform {

class TReadFile {
public:
    TReadFile() = default;
    ~TReadFile();
    TReadFile(const TReadFile &) = delete;
    TReadFile &operator=(const TReadFile &) = delete;

    // Opens an existing regular file, read-only (or read-write), without following the file's
    // access time when the system allows it. Anything but a regular file (folder, FIFO,
    // device) is refused with ERROR_ACCESS_DENIED, so a scan never blocks on a pipe.
    // On failure returns false and sets the thread's last error (platform/ErrorCodes.h).
    // followLink false: a symbolic link as the last component is refused too (the program's own
    // files).
    bool Open(const QString &path, bool writable = false, bool followLink = true);
    bool IsOpen() const { return fd_ >= 0; }
    // Size in bytes at the moment of the call; -1 (and the last error set) on failure.
    int64_t Size() const;
    // Size in bytes when Open checked the file (no system call); -1 when not open.
    int64_t SizeWhenOpened() const { return fd_ >= 0 ? openedSize_ : -1; }
    // Reads up to length bytes at offset, retrying short reads; returns the number of bytes
    // read (smaller than length only at the end of the file), or -1 with the last error set.
    int64_t ReadAt(uint64_t offset, void *buffer, size_t length) const;
    // Tells the kernel the file is read from start to end / that its cached pages of the
    // given range are no longer needed (length 0: to the end). Advice only; no result.
    void AdviseSequential() const;
    void DropCache(uint64_t offset, uint64_t length) const;
    // The physical file that is open (st_dev, st_ino), its size, last-write time (FILETIME)
    // and link count now; false with the last error set on failure.
    bool Identity(uint64_t &device, uint64_t &inode, int64_t &size, uint64_t &lastWrite,
                  uint64_t &links) const;
    // The facts of the open file now (device, inode, size, modification and change time); false
    // with the last error set on failure.
    bool Stamp(TFileStamp &stamp) const;
    // Writes the file's data to the disk (fsync); false with the last error set on failure.
    bool Sync() const;
    void Close();
    // Hands the open descriptor to the caller (in blocking mode), who closes it; -1 when none.
    int Release();
    // The open descriptor (still owned here); -1 when none.
    int Descriptor() const { return fd_; }

private:
    int fd_ = -1;
    int64_t openedSize_ = -1;
};

// A file's head and tail (up to edge bytes each) read into an anonymous mapping of the file's
// size; the bytes between read as zeros and take no memory. For parsers that follow offsets
// anywhere in a large file (TIFF directories, raw files) but find their data near its ends: a
// 2 GB scan costs at most 2 x edge bytes.
class TFileEnds {
public:
    TFileEnds() = default;
    ~TFileEnds();
    TFileEnds(const TFileEnds &) = delete;
    TFileEnds &operator=(const TFileEnds &) = delete;
    // False (last error set) when the file cannot be opened as a regular file or read.
    bool Read(const QString &path, uint64_t edge);
    const uint8_t *Data() const { return static_cast<const uint8_t *>(data_); }
    uint64_t Size() const { return size_; }

private:
    void *data_ = nullptr;
    uint64_t size_ = 0;
    uint64_t mapped_ = 0;
};

// Opens file (its name set to path, so readers still see the extension) over a descriptor that
// TReadFile::Open checked: only a regular file, and never a wait on a FIFO or a device that
// took the file's place. False with the last error set otherwise.
bool OpenRegularFile(QFile &file, const QString &path);

// Writes a folder's entries to the disk (fsync of the folder): a rename or a new name in it
// survives a power loss. False with the last error set on failure.
bool SyncFolder(const QString &folder);

} // namespace platform
