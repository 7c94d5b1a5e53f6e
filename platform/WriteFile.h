// Writing files for the log and the byte buffers: a file created (or emptied) for writing whose
// records each go out in one write call, and whole-file replacement through a temporary file.
// Paths go through NameToBytes; failures are Windows codes (ErrorCodes.h), also left as the
// thread's last error.
#pragma once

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

// Writes data as the whole content of path: a temporary file in the same folder, flushed to disk,
// then renamed over the target, so a failure never leaves a half-written target. A replaced
// file keeps its permission bits.
uint32_t WriteWholeFileAtomic(const QString &path, const QByteArray &data);

} // namespace platform
