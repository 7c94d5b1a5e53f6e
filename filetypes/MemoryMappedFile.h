// A file read through one current view of whole allocation granules that Map moves on demand.
// Used by the content hashers (window walks), and by readers that parse a whole file or the
// head and tail of a file. Views are filled with pread into a buffer the object reuses, so the
// bytes of a window are a private copy: a file truncated or removed by another process while
// it is read makes Map raise ExceptionEx instead of killing the process.
#pragma once

#include "platform/FileRead.h"

#include <QString>

#include <cstdint>
#include <memory>

// One answer of TMemoryMappedFile::Map.
struct TMapWindow {
    uint8_t *Data = nullptr; // first requested byte; null when nothing lies at the offset
    uint64_t Length = 0;     // bytes available from Data, cut at the view end and the usable size
    bool NewView = false;    // true when this call filled a new view
};

class TMemoryMappedFile {
public:
    // The open modes of the callers keep their Windows values, so call sites read as before.
    static constexpr uint32_t kGenericRead = 0x80000000u;
    static constexpr uint32_t kGenericWrite = 0x40000000u;
    static constexpr uint32_t kFileShareRead = 1;
    static constexpr uint32_t kOpenExisting = 3;
    static constexpr uint32_t kPageReadOnly = 2;
    static constexpr uint32_t kPageReadWrite = 4;
    static constexpr uint32_t kFileMapRead = 4;
    static constexpr uint32_t kFileMapAllAccess = 0xF001F;
    // The view layout unit. A constant (not the page size) so that window lists and with them
    // the sampled hash values are the same on every machine.
    static constexpr uint64_t kAllocationGranularity = 65536;

    TMemoryMappedFile();
    ~TMemoryMappedFile();
    TMemoryMappedFile(const TMemoryMappedFile &) = delete;
    TMemoryMappedFile &operator=(const TMemoryMappedFile &) = delete;

    // Opens an existing file. sizeLimit 0: no limit; viewGranules 0: one view for the whole
    // usable size, n > 0: views of max(2, n) granules. Raises ExceptionEx "CreateFile failed!"
    // (file cannot be opened) or "CreateFileMapping error" (empty file, size unreadable).
    // The share mode and the creation disposition are accepted for the callers' sake: the file
    // must exist, and other processes are never locked out. Views are copies: bytes written
    // into a window are not written back to the file.
    void Open(const QString &path, uint32_t desiredAccess, uint32_t shareMode,
              uint32_t creationDisposition, uint32_t pageProtection, uint32_t viewAccess,
              uint64_t sizeLimit, int32_t viewGranules);
    // The window at offset of length bytes (0: the default view length). Raises ExceptionEx
    // "MapViewOfFile failed!!" when the view cannot be read in full (the file shrank, an I/O
    // error, no memory); the object is closed afterwards.
    TMapWindow Map(uint64_t offset, uint64_t length);
    // File offset of the last view: the smallest granule multiple from which one default view
    // reaches the end of the usable size; 0 when one view from 0 covers it.
    uint64_t RemainingSizeAligned() const;
    void Close();

    bool IsOpen() const { return FOpen; }
    const QString &Path() const { return FPath; }
    int64_t FileSize() const { return FFileSize; }
    uint64_t UsableSize() const { return FUsableSize; }
    // Narrows (or widens back, up to the file size and the opening's limit) the span the
    // windows may cover, keeping the view already read: two walks over one reading.
    void SetUsableSize(uint64_t size) {
        FUsableSize = size < FOpenedUsableSize ? size : FOpenedUsableSize;
    }
    uint64_t DefaultViewLength() const { return FDefaultViewLength; }
    // The open file's descriptor (owned here), for questions to the system; -1 when closed.
    int Descriptor() const { return FFile.Descriptor(); }
    uint64_t ViewOffset() const { return FViewOffset; }
    uint64_t ViewLength() const { return FViewLength; }

protected:
    platform::TReadFile FFile;
    uint64_t FViewOffset = 0;
    uint64_t FViewLength = 0;
    uint8_t *FViewAddress = nullptr; // null when no view is held
    uint32_t FViewAccess = 0;
    uint64_t FDefaultViewLength = 0;
    uint64_t FGranularity = kAllocationGranularity;
    QString FPath;
    bool FOpen = false;
    int64_t FFileSize = 0;
    uint64_t FUsableSize = 0;
    uint64_t FOpenedUsableSize = 0; // as set by Open

private:
    void Fail(int32_t line, const QString &method, const QString &description, const QString &dump,
              int32_t code);
    std::unique_ptr<uint8_t[]> FBuffer; // reused for every view
    uint64_t FBufferCapacity = 0;
};
