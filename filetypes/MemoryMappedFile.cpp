/*
 * Implements a file reader with one current view. Open fixes the usable size and the default view
 * length. Map then serves each window from the held view, or reads a new granule-aligned view into
 * a reused buffer. Fail clears the view state and closes the file before throwing, so a failed
 * Open or Map leaves the object closed. Map returns data only after a successful Open.
 */
#include "filetypes/MemoryMappedFile.h"

#include "core/ExceptionEx.h"
#include "core/Logs.h"
#include "platform/ErrorCodes.h"

#include <algorithm>
#include <new>

namespace {
const QString kUnit = QStringLiteral("MemoryMappedFile");
// Windows' answer to a mapping object of size 0.
constexpr int32_t kErrorFileInvalid = 1006;
} // namespace

TMemoryMappedFile::TMemoryMappedFile() = default;

TMemoryMappedFile::~TMemoryMappedFile() {
    Close();
}

void TMemoryMappedFile::Fail(int32_t line, const QString &method, const QString &description,
                             const QString &dump, int32_t code) {
    // Cleared before the throw because the exception leaves the method; a caller that catches it
    // finds IsOpen false and no view held.
    FViewAddress = nullptr;
    FViewLength = 0;
    FFile.Close();
    FOpen = false;
    throw ExceptionEx(kUnit, line, method, description, llError, dump, code);
}

void TMemoryMappedFile::Open(const QString &path, uint32_t desiredAccess, uint32_t, uint32_t,
                             uint32_t, uint32_t viewAccess, uint64_t sizeLimit,
                             int32_t viewGranules) {
    FViewAccess = viewAccess;
    FPath = path;
    // Resetting the view first means a reopened object never serves bytes of the previous file
    // from a kept view.
    FOpen = false;
    FViewAddress = nullptr;
    FViewLength = 0;
    FViewOffset = 0;
    if (!FFile.Open(path, (desiredAccess & kGenericWrite) != 0))
        Fail(__LINE__, QStringLiteral("Open"), QStringLiteral("CreateFile failed!"), path,
             int32_t(platform::GetLastError()));
    // The size Open's check read: the mapping is made right after.
    const int64_t size = FFile.SizeWhenOpened();
    // A negative size counts as 0, and the empty check below then reports the system's error code
    // instead of kErrorFileInvalid.
    FFileSize = size < 0 ? 0 : size;
    FUsableSize = uint64_t(FFileSize);
    if (sizeLimit != 0 && sizeLimit < FUsableSize) FUsableSize = sizeLimit;
    FOpenedUsableSize = FUsableSize;
    // With 65536-byte granules, viewGranules 16 gives 1048576-byte views and 1 is raised to 2
    // granules. With 0, the usable size is rounded up: 100000 bytes gives 131072.
    if (viewGranules != 0)
        FDefaultViewLength = uint64_t(std::max<int64_t>(2, viewGranules)) * FGranularity;
    else
        FDefaultViewLength = (FUsableSize + FGranularity - 1) / FGranularity * FGranularity;
    if (FUsableSize == 0) {
        // A mapping of nothing is refused, as the mapping object of an empty file is.
        const int32_t code = size < 0 ? int32_t(platform::GetLastError()) : kErrorFileInvalid;
        Fail(__LINE__, QStringLiteral("Open"), QStringLiteral("CreateFileMapping error"), path,
             code);
    }
    // Read-ahead advice is given only when the whole file is walked in more than one view.
    if (FUsableSize == uint64_t(FFileSize) && FDefaultViewLength < FUsableSize)
        FFile.AdviseSequential();
    FOpen = true;
}

TMapWindow TMemoryMappedFile::Map(uint64_t offset, uint64_t length) {
    TMapWindow w;
    // An offset at or past the usable size gives a null window, which is how a walk ends.
    if (!FOpen || offset >= FUsableSize) return w;
    if (length == 0) length = FDefaultViewLength;
    const uint64_t requested = length > FUsableSize - offset ? FUsableSize - offset : length;
    // Served from the held view only when it spans the whole clipped request; nothing is read
    // again.
    if (FViewAddress && requested != 0 && offset >= FViewOffset &&
        FViewOffset + FViewLength >= offset + requested) {
        w.Data = FViewAddress + (offset - FViewOffset);
        w.Length = requested;
        w.NewView = false;
        return w;
    }
    FViewAddress = nullptr;
    // A new view starts at the granule below offset: offset 70000 gives a view at 65536, and the
    // window begins 4464 bytes into the buffer.
    FViewOffset = offset - offset % FGranularity;
    FViewLength = std::min(FDefaultViewLength, FUsableSize - FViewOffset);
    // The buffer only grows, so a shorter later view reuses the larger allocation.
    if (FViewLength > FBufferCapacity) {
        FBuffer.reset();
        FBufferCapacity = 0;
        uint8_t *fresh = new (std::nothrow) uint8_t[FViewLength];
        if (!fresh)
            Fail(__LINE__, QStringLiteral("Map"), QStringLiteral("MapViewOfFile failed!!"), FPath,
                 int32_t(platform::ERROR_NOT_ENOUGH_MEMORY_CODE));
        FBuffer.reset(fresh);
        FBufferCapacity = FViewLength;
    }
    const int64_t got = FFile.ReadAt(FViewOffset, FBuffer.get(), FViewLength);
    if (got < 0)
        Fail(__LINE__, QStringLiteral("Map"), QStringLiteral("MapViewOfFile failed!!"), FPath,
             int32_t(platform::GetLastError()));
    if (uint64_t(got) < FViewLength) // the file shrank since Open
        Fail(__LINE__, QStringLiteral("Map"), QStringLiteral("MapViewOfFile failed!!"), FPath,
             int32_t(platform::ERROR_HANDLE_EOF_CODE));
    FViewAddress = FBuffer.get();
    w.Data = FViewAddress + (offset - FViewOffset);
    // The view may end before offset + requested. Offset 70000 with a 1048576-byte default view
    // gives a view from 65536 to 1114112, so the window holds 1044112 bytes.
    w.Length = std::min(requested, FViewOffset + FViewLength - offset);
    w.NewView = true;
    return w;
}

uint64_t TMemoryMappedFile::RemainingSizeAligned() const {
    // For example, usable 300000 and default view 131072 give 168928 / 65536 = 2 granules, plus 1
    // because 300000 is not a granule multiple. That makes 196608, the first granule offset whose
    // view reaches 300000.
    if (FDefaultViewLength >= FUsableSize) return 0;
    return ((FUsableSize - FDefaultViewLength) / FGranularity +
            (FUsableSize % FGranularity != 0 ? 1 : 0)) *
           FGranularity;
}

void TMemoryMappedFile::Close() {
    // FBuffer is kept, so a later Open on this object can reuse its allocation.
    FViewAddress = nullptr;
    FViewLength = 0;
    FFile.Close();
    FOpen = false;
}
