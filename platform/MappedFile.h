// A file read and written through shared memory mappings, for the signature database's table
// files. While open the file carries an exclusive flock, so a second opener (another process,
// or another descriptor in this one) is refused with code 32 ("in use") and nobody truncates a
// file that is mapped. Failures are Windows codes (ErrorCodes.h), also left as the last error.
#pragma once

#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace platform {

class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;

    // Creates the file (mode 0600) or empties an existing one, locked, with size bytes of zeros.
    // When the blocks cannot be had the file is removed.
    uint32_t CreateReplace(const QString &path, uint64_t size);
    // Opens an existing file for reading and writing, locked.
    uint32_t OpenExisting(const QString &path);
    bool IsOpen() const { return fd_ >= 0; }
    // Current size of the file, or -1 when it cannot be read.
    int64_t Size() const;
    // Sets the file's size; new bytes read as zero and have their blocks. A file that cannot
    // grow keeps its size.
    uint32_t Resize(uint64_t size);
    // Gives every byte of the file its block (holes left by an earlier grower or a sparse copy).
    uint32_t Reserve();
    // Maps length bytes from offset (a multiple of the page size) read-write and shared.
    // Returns nullptr on failure (the last error says why).
    void *Map(uint64_t offset, size_t length);
    static uint32_t Unmap(void *address, size_t length);
    // Takes the pages of a mapping out of the process's resident memory; what was written to
    // them stays in the file (the system's page cache keeps it, and a later access reads it
    // back). address: as Map returned it.
    static uint32_t DropResidentPages(void *address, size_t length);
    // Makes the pages of [address, address + length) of a mapping resident and writable in one
    // call, where the system can: writes into them then take no page fault each. The file's
    // contents do not change. Returns false where the system cannot at all (the pages then
    // fault in as they are written); true also when it could not this time. address:
    // page-aligned.
    static bool PrepareForWrites(void *address, size_t length);
    // Copies up to length bytes of the file from offset into to, without a mapping (the page
    // cache's view, which includes what was written through a mapping). Returns the bytes
    // copied (fewer at the end of the file), -1 on failure.
    int64_t ReadAt(uint64_t offset, void *to, size_t length) const;
    // Releases the lock and the descriptor (mappings stay valid until unmapped).
    uint32_t Close();

private:
    int fd_ = -1;
};

// A shared mapping of a file that another process may cut while it is mapped (truncate from
// outside ignores the lock): an access to a page the file no longer backs would kill the process
// with SIGBUS. Guarded, that page and the rest of the mapping after it are replaced by private
// zero pages instead (nothing written there reaches the file), *cut is set to 1, and the access
// goes on. The owner then treats what it read from the mapping as lost. Any other SIGBUS keeps
// its former handling. Returns the guard's slot, or -1 when every slot is taken (the mapping is
// then not guarded). address: as Map returned it.
int GuardMapping(void *address, size_t length, std::atomic<uint32_t> *cut);
// Withdraws the guard of a slot (before its mapping goes); -1 does nothing.
void UnguardMapping(int slot);

// Removes a file (never a folder, never through a link to one); 0 or a Windows code.
uint32_t DeleteMappedFile(const QString &path);
// True when path names a regular file (links followed); size receives its size or -1.
bool RegularFileSize(const QString &path, int64_t &size);

} // namespace platform
