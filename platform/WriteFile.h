// Writing files for the log and the byte buffers: a file created (or emptied) for writing whose
// records each go out in one write call, and whole-file replacement through a temporary file.
// Paths go through NameToBytes; failures are Windows codes (ErrorCodes.h), also left as the
// thread's last error.
#pragma once

#include "platform/TempJournal.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace platform {

class TWriteFile {
public:
    TWriteFile() = default;
    ~TWriteFile();
    TWriteFile(const TWriteFile &) = delete;
    TWriteFile &operator=(const TWriteFile &) = delete;

    // Creates the file, or empties an existing regular file, write-only (mode 0666 less the
    // umask). Never through a symbolic link and never waiting on a FIFO: anything but a regular
    // file in its place is refused (5), and stays as it was.
    uint32_t CreateReplace(const QString &path);
    bool IsOpen() const { return fd_ >= 0; }
    // Appends all bytes: one write call unless the kernel takes fewer bytes (then the rest follows).
    bool WriteAll(const void *data, size_t count);
    void Close();

private:
    int fd_ = -1;
};

// A file written piece by piece under a temporary name beside its target and put in the
// target's place only by Commit: a failed write, a full disk or a destruction without Commit
// leaves the previous target as it was and no temporary file behind. Pieces are gathered in a
// buffer of a few hundred KiB, so many small pieces cost few system calls; every write, the
// flush to disk and the rename are checked, and the first failure is kept (later calls do
// nothing and return it).
class TAtomicWriteFile {
public:
    TAtomicWriteFile() = default;
    ~TAtomicWriteFile(); // discards what was not committed
    TAtomicWriteFile(const TAtomicWriteFile &) = delete;
    TAtomicWriteFile &operator=(const TAtomicWriteFile &) = delete;

    // Creates the temporary file. An existing target that is not a regular file (a folder, a
    // link, a FIFO) or that the process may not write is refused (5) and stays as it was.
    uint32_t Begin(const QString &path);
    bool Write(const void *data, size_t count);
    bool Write(const QByteArray &data) { return Write(data.constData(), size_t(data.size())); }
    // Writes the rest of the buffer, flushes to disk and renames over the target (a replaced
    // file keeps its permission bits). 0 or the first failure's code. syncToDisk false leaves
    // out the flush to disk, for files whose loss in a power cut costs nothing (the rename still
    // shows other processes either the old file or the whole new one).
    uint32_t Commit(bool syncToDisk = true);
    // Removes the temporary file (nothing when committed).
    void Discard();
    uint32_t Error() const { return error_; }

private:
    bool Flush();
    int fd_ = -1;
    uint32_t error_ = 0;
    QByteArray target_, temp_, buffer_;
    // The temporary file is listed while it exists, so a killed run's is removed at the next start.
    TJournalEntry journal_;
};

// Writes data as the whole content of path: a temporary file in the same folder, flushed to disk,
// then renamed over the target, so a failure never leaves a half-written target. A replaced
// file keeps its permission bits.
uint32_t WriteWholeFileAtomic(const QString &path, const QByteArray &data);

} // namespace platform
