#include "platform/MappedFile.h"

#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"

#include <cerrno>
#include <csignal>
#include <mutex>
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

uint32_t Fail(int err) {
    return SetLastErrorFromErrno(err);
}

// An exclusive lock held by someone else is the Windows sharing violation.
uint32_t LockExclusive(int fd) {
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        const int err = errno;
        if (err == EWOULDBLOCK) {
            SetLastError(ERROR_SHARING_VIOLATION_CODE);
            return ERROR_SHARING_VIOLATION_CODE;
        }
        return Fail(err);
    }
    return 0;
}

// Gives the bytes [from, to) of the file their blocks now, so a store through a mapping never
// meets a file system that has no block left (that store would kill the process with SIGBUS).
// Returns 0 or the errno; a file it could not reserve for is back at its former size.
int ReserveBlocks(int fd, uint64_t from, uint64_t to) {
    if (to <= from) return 0;
    int err;
    do {
        err = ::posix_fallocate(fd, static_cast<off_t>(from), static_cast<off_t>(to - from));
    } while (err == EINTR);
    if (err != 0) {
        while (::ftruncate(fd, static_cast<off_t>(from)) != 0 && errno == EINTR) {
        }
    }
    return err;
}

} // namespace

MappedFile::~MappedFile() {
    Close();
}

uint32_t MappedFile::CreateReplace(const QString &path, uint64_t size) {
    Close();
    const QByteArray name = NameToBytes(path);
    // A link in the table's place is refused, never followed to a file someone else chose.
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return Fail(errno);
    // Lock before truncating: a file another opener holds is left as it is.
    if (const uint32_t rc = LockExclusive(fd)) {
        ::close(fd);
        return rc;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Fail(EINVAL);
    }
    int err = ::ftruncate(fd, 0) != 0 ? errno : ReserveBlocks(fd, 0, size);
    if (err != 0) {
        // No half file stays behind: the emptied file goes (a full disk gets its space back).
        ::unlink(name.constData());
        ::close(fd);
        return Fail(err);
    }
    fd_ = fd;
    SetLastError(0);
    return 0;
}

uint32_t MappedFile::OpenExisting(const QString &path) {
    Close();
    const QByteArray name = NameToBytes(path);
    const int fd = ::open(name.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return Fail(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Fail(EINVAL);
    }
    if (const uint32_t rc = LockExclusive(fd)) {
        ::close(fd);
        return rc;
    }
    fd_ = fd;
    SetLastError(0);
    return 0;
}

int64_t MappedFile::Size() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
    return st.st_size;
}

uint32_t MappedFile::Resize(uint64_t size) {
    if (fd_ < 0) return Fail(EBADF);
    const int64_t now = Size();
    if (now < 0) return Fail(errno);
    if (size > static_cast<uint64_t>(now)) {
        if (const int err = ReserveBlocks(fd_, static_cast<uint64_t>(now), size)) return Fail(err);
        return 0;
    }
    while (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
        if (errno != EINTR) return Fail(errno);
    }
    return 0;
}

uint32_t MappedFile::Reserve() {
    if (fd_ < 0) return Fail(EBADF);
    const int64_t now = Size();
    if (now < 0) return Fail(errno);
    int err;
    do {
        err = ::posix_fallocate(fd_, 0, static_cast<off_t>(now));
    } while (err == EINTR);
    // A file system that cannot reserve (no fallocate and no way to emulate it) is left as is.
    if (err == EOPNOTSUPP) return 0;
    return err ? Fail(err) : 0;
}

void *MappedFile::Map(uint64_t offset, size_t length) {
    if (fd_ < 0 || length == 0) {
        Fail(fd_ < 0 ? EBADF : EINVAL);
        return nullptr;
    }
    void *p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_,
                     static_cast<off_t>(offset));
    if (p == MAP_FAILED) {
        Fail(errno);
        return nullptr;
    }
    return p;
}

uint32_t MappedFile::Unmap(void *address, size_t length) {
    if (address && ::munmap(address, length) != 0) return Fail(errno);
    return 0;
}

uint32_t MappedFile::DropResidentPages(void *address, size_t length) {
    // For a shared file mapping this unmaps the pages only: dirty ones stay dirty in the page
    // cache and are written back as usual.
    if (address && length && ::madvise(address, length, MADV_DONTNEED) != 0) return Fail(errno);
    return 0;
}

bool MappedFile::PrepareForWrites(void *address, size_t length) {
#ifdef MADV_POPULATE_WRITE
    if (!address || !length) return false;
    if (::madvise(address, length, MADV_POPULATE_WRITE) == 0) return true;
    // Interrupted, or memory short for a moment: the pages fault in as written, and the next
    // call asks again.
    return errno == EINTR || errno == EAGAIN || errno == ENOMEM;
#else
    (void)address;
    (void)length;
    return false;
#endif
}

int64_t MappedFile::ReadAt(uint64_t offset, void *to, size_t length) const {
    if (fd_ < 0) return -1;
    auto *at = static_cast<uint8_t *>(to);
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd_, at + done, length - done, off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += size_t(n);
    }
    return int64_t(done);
}

uint32_t MappedFile::Close() {
    if (fd_ < 0) return 0;
    const int fd = fd_;
    fd_ = -1;
    ::flock(fd, LOCK_UN);
    if (::close(fd) != 0) return Fail(errno);
    return 0;
}

bool RegularFileSize(const QString &path, int64_t &size) {
    struct stat st {};
    size = -1;
    if (::stat(NameToBytes(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    size = st.st_size;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Mappings guarded against a file cut from outside

namespace {

struct GuardSlot {
    std::atomic<uintptr_t> Begin{0}, End{0}; // [Begin, End), whole pages; 0: not in use
    std::atomic<std::atomic<uint32_t> *> Cut{nullptr};
    std::atomic<uint32_t> Readers{0}; // handlers looking at the slot now
    std::atomic<bool> Taken{false};
};

constexpr int kGuardSlots = 256;
GuardSlot gGuards[kGuardSlots];
uintptr_t gPageSize = 4096;
struct sigaction gFormerBusAction {};
std::once_flag gBusHandlerOnce;

// Runs on the thread whose access faulted, so it uses only atomics and system calls.
void OnBusError(int sig, siginfo_t *info, void *context) {
    const int savedErrno = errno;
    // BUS_ADRERR: a page of a file mapping beyond the file's end. A signal sent by a process
    // (si_code <= 0) or another kind of fault is not ours.
    if (info && info->si_code == BUS_ADRERR) {
        const auto at = reinterpret_cast<uintptr_t>(info->si_addr);
        for (GuardSlot &slot : gGuards) {
            // Counted before the range is read: a withdrawal waits until the count falls, so a
            // range read here is still mapped while it is replaced.
            slot.Readers.fetch_add(1);
            const uintptr_t begin = slot.Begin.load(), end = slot.End.load();
            if (begin == 0 || at < begin || at >= end) {
                slot.Readers.fetch_sub(1);
                continue;
            }
            const uintptr_t page = at & ~(gPageSize - 1);
            if (std::atomic<uint32_t> *cut = slot.Cut.load()) cut->store(1);
            void *zeros = ::mmap(reinterpret_cast<void *>(page), end - page, PROT_READ | PROT_WRITE,
                                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
            slot.Readers.fetch_sub(1);
            if (zeros != MAP_FAILED) {
                errno = savedErrno;
                return; // the access is made again, on the zero page
            }
            break;
        }
    }
    errno = savedErrno;
    // Handled as before this handler came.
    if ((gFormerBusAction.sa_flags & SA_SIGINFO) && gFormerBusAction.sa_sigaction) {
        gFormerBusAction.sa_sigaction(sig, info, context);
        return;
    }
    if (gFormerBusAction.sa_handler != SIG_DFL && gFormerBusAction.sa_handler != SIG_IGN &&
        gFormerBusAction.sa_handler) {
        gFormerBusAction.sa_handler(sig);
        return;
    }
    // The default action: the faulting access is made again and ends the process as it would
    // have without this handler.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(SIGBUS, &fallback, nullptr);
    if (!info || info->si_code <= 0) ::raise(SIGBUS);
}

void InstallBusHandler() {
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page > 0) gPageSize = uintptr_t(page);
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &gFormerBusAction);
}

} // namespace

int GuardMapping(void *address, size_t length, std::atomic<uint32_t> *cut) {
    if (!address || length == 0) return -1;
    std::call_once(gBusHandlerOnce, InstallBusHandler);
    const auto begin = reinterpret_cast<uintptr_t>(address);
    const uintptr_t end = (begin + length + gPageSize - 1) & ~(gPageSize - 1);
    for (int i = 0; i < kGuardSlots; ++i) {
        GuardSlot &slot = gGuards[i];
        bool expected = false;
        if (!slot.Taken.compare_exchange_strong(expected, true)) continue;
        slot.Cut.store(cut);
        slot.End.store(end);
        slot.Begin.store(begin);
        return i;
    }
    return -1;
}

void UnguardMapping(int index) {
    if (index < 0 || index >= kGuardSlots) return;
    GuardSlot &slot = gGuards[index];
    slot.Begin.store(0);
    slot.End.store(0);
    // A handler that read the range before it was withdrawn finishes first.
    while (slot.Readers.load() != 0) sched_yield();
    slot.Cut.store(nullptr);
    slot.Taken.store(false);
}

} // namespace platform

namespace platform {

uint32_t DeleteMappedFile(const QString &path) {
    if (::unlink(NameToBytes(path).constData()) != 0) return SetLastErrorFromErrno(errno);
    return 0;
}

} // namespace platform
