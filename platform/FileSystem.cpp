/*
 * Linux file calls for the platform layer: facts of paths and folder entries in Windows form
 * (attribute bits, FILETIME times), folder listing through raw getdents64 on an open descriptor,
 * wildcard masks, and changes such as rename without replace, exchange, hole-keeping copy, content
 * comparison and new-file writes. Calls that return uint32_t return 0 after Ok clears the last
 * error, or the code that Fail or FailForPath sets as the last error. NameToBytes turns each path
 * into bytes, and an empty result counts as not found. Paths of PATH_MAX bytes or more go through
 * PathAt, and DirHandle owns one folder descriptor that its listing and child calls all use.
 */
#include "platform/FileSystem.h"

#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/FileTime.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <memory>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {
namespace {

// Also the size of every block that DentsBuffer keeps in its pool.
constexpr size_t kDentsBuffer = 64 * 1024; // the "large fetch" of one getdents64 call

timespec FromFileTime(uint64_t ft) {
    int64_t sec = 0;
    uint32_t nsec = 0;
    // FileTimeToUnix splits the FILETIME into seconds and nanoseconds, the form utimensat takes.
    FileTimeToUnix(ft, sec, nsec);
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(sec);
    ts.tv_nsec = static_cast<long>(nsec);
    return ts;
}

uint32_t Fail(int err) {
    // Returns the code that SetLastErrorFromErrno gives, so a caller can pass it straight up.
    return SetLastErrorFromErrno(err);
}
uint32_t Ok() {
    SetLastError(0);
    return 0;
}

// ENOENT is "file not found" (2) when the parent folder exists, else "path not found" (3).
uint32_t FailForPath(int err, const QByteArray &path) {
    if (err == ENOENT) {
        // Example: "/a/b/c" with no folder "/a/b" gives ERROR_PATH_NOT_FOUND_CODE; with "/a/b"
        // present but no "c" it stays the plain ENOENT mapping. A name with no slash, or one
        // directly under "/", is never checked.
        const int slash = path.lastIndexOf('/');
        if (slash > 0) {
            struct stat st;
            const QByteArray parent = path.left(slash);
            // A parent that exists but is not a folder counts as a missing path too.
            if (stat(parent.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
                SetLastError(ERROR_PATH_NOT_FOUND_CODE);
                return ERROR_PATH_NOT_FOUND_CODE;
            }
        }
    }
    return Fail(err);
}

// The effective ids, read once: the program never changes them, and the listing asks for them
// once per file.
uid_t EffectiveUid() {
    // A function-local static is initialised once, and the language makes that first call
    // thread-safe.
    static const uid_t uid = geteuid();
    return uid;
}

bool InGroup(gid_t gid) {
    static const gid_t egid = getegid();
    static const std::vector<gid_t> groups = [] {
        std::vector<gid_t> g;
        // getgroups(0) gives only the count; if the second call returns a different count, the
        // list is dropped and only the effective group matches.
        const int n = getgroups(0, nullptr);
        if (n > 0) {
            g.resize(static_cast<size_t>(n));
            if (getgroups(n, g.data()) != n) g.clear();
        }
        return g;
    }();
    if (gid == egid) return true;
    for (gid_t g : groups)
        if (g == gid) return true;
    return false;
}

// Read-only is a property of the file, as on Windows: the write bit of the class (owner,
// group, other) the user falls in, without root's override.
bool NoWriteBit(uint32_t mode, uid_t uid, gid_t gid) {
    // The owner class is decided first: an owner without S_IWUSR is read-only even when the group
    // or others may write. Root is not given an exception here.
    if (uid == EffectiveUid()) return !(mode & S_IWUSR);
    if (InGroup(gid)) return !(mode & S_IWGRP);
    return !(mode & S_IWOTH);
}

void FillFacts(const struct statx &sx, const char *name, size_t nameLength, FileFacts &f) {
    // Resets every field, so nothing from an earlier file stays behind.
    f = FileFacts();
    const uint32_t mode = sx.stx_mode;
    f.mode = mode;
    f.isDir = S_ISDIR(mode);
    f.isLink = S_ISLNK(mode);
    f.isRegular = S_ISREG(mode);
    // Folders report size 0, as on Windows.
    f.size = f.isDir ? 0 : static_cast<int64_t>(sx.stx_size);
    // Packs major into the high 32 bits and minor into the low ones. This packing is not the
    // st_dev form that TFileStamp keeps, so the two values are not compared with each other.
    f.device = (static_cast<uint64_t>(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
    f.inode = sx.stx_ino;
    f.links = sx.stx_nlink;
#ifdef STATX_ATTR_MOUNT_ROOT
    // Counts as a mount root only when the kernel marks the attribute as known in the mask and
    // also sets it.
    f.isMountRoot = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) &&
                    (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
#endif
    const FileTimes times = FileTimesFromStatx(sx);
    f.lastWriteTime = times.LastWrite;
    f.lastAccessTime = times.LastAccess;
    f.creationTime = times.Creation;
    f.changeTime = times.Change;
    uint32_t a = 0;
    // Example: a regular file gets FA_ARCHIVE, a FIFO or socket FA_DEVICE, and a link only
    // FA_REPARSE_POINT (plus FA_HIDDEN for a dot name).
    if (f.isDir)
        a |= FA_DIRECTORY;
    else if (f.isRegular)
        a |= FA_ARCHIVE;
    else if (!f.isLink)
        a |= FA_DEVICE;
    if (f.isLink) a |= FA_REPARSE_POINT;
    // A link is never marked read-only, since its own mode bits do not govern writes.
    if (!f.isLink && NoWriteBit(mode, sx.stx_uid, sx.stx_gid)) a |= FA_READONLY;
    // Any one-character name counts here, but the next line also needs a leading '.', so only "."
    // and ".." escape FA_HIDDEN; ".profile" is hidden.
    const bool dots = nameLength == 1 || (nameLength == 2 && name[1] == '.');
    if (nameLength > 0 && name[0] == '.' && !dots) a |= FA_HIDDEN;
    f.attributes = a ? a : FA_NORMAL;
}

void FillFacts(const struct statx &sx, const QByteArray &name, FileFacts &f) {
    FillFacts(sx, name.constData(), size_t(name.size()), f);
}

QByteArray LastComponent(const QByteArray &path) {
    // Drops trailing slashes but keeps a lone "/": "a/b/" gives "b", and "/" gives "/".
    QByteArray p = path;
    while (p.size() > 1 && p.endsWith('/')) p.chop(1);
    const int slash = p.lastIndexOf('/');
    return slash < 0 ? p : p.mid(slash + 1);
}

int StatxAt(int dirFd, const char *name, int flags, struct statx &sx) {
    // STATX_BTIME asks for the creation time as well, which FileTimesFromStatx reads.
    return statx(dirFd, name, flags, STATX_BASIC_STATS | STATX_BTIME, &sx);
}

EntryType TypeFromMode(uint32_t mode) {
    if (S_ISREG(mode)) return EntryType::File;
    if (S_ISDIR(mode)) return EntryType::Dir;
    if (S_ISLNK(mode)) return EntryType::Link;
    return EntryType::Other;
}

// After a failed no-follow open (ELOOP, or ENOTDIR with O_DIRECTORY): whether the name is a link.
bool IsLinkAt(int dirFd, const QByteArray &name, int err) {
    // Only these two errors can come from a no-follow open meeting a link, so any other error
    // skips the extra fstatat.
    if (err != ELOOP && err != ENOTDIR) return false;
    struct stat st;
    return fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// getdents64 buffers are kept per thread and reused: walks nest one listing per folder level,
// and a fresh 64 KiB block per folder costs more than the listing itself.
struct DentsBuffer {
    DentsBuffer() {
        // Takes a block from this thread's pool when one is free, so nested listings reuse memory.
        if (!pool().empty()) {
            data = pool().back();
            pool().pop_back();
        } else {
            data = new char[kDentsBuffer];
        }
    }
    ~DentsBuffer() {
        // A thread keeps at most 64 idle blocks (4 MiB); any more are freed.
        if (pool().size() < 64)
            pool().push_back(data);
        else
            delete[] data;
    }
    DentsBuffer(const DentsBuffer &) = delete;
    DentsBuffer &operator=(const DentsBuffer &) = delete;
    static std::vector<char *> &pool() {
        struct Pool {
            std::vector<char *> blocks;
            // Frees the pooled blocks when the thread ends; being thread_local, the pool needs no
            // lock.
            ~Pool() {
                for (char *b : blocks) delete[] b;
            }
        };
        thread_local Pool p;
        return p.blocks;
    }
    char *data = nullptr;
};

// The kernel's linux_dirent64 record: d_reclen is the full record length with padding, which is
// the step to the next record, and d_name ends with a 0 byte.
struct LinuxDirent64 {
    uint64_t d_ino;
    int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

} // namespace

// Example: for a 5000-byte path, the last '/' at or before index 4094 splits it; the head is
// opened with O_PATH relative to the current folder, and the rest becomes the name. This repeats
// until the rest is shorter than PATH_MAX, so every *at call gets a name it accepts.
PathAt::PathAt(const QByteArray &path) : dirFd_(AT_FDCWD), rest_(path) {
    // Each chunk ends at a separator and stays below PATH_MAX; a name is at most NAME_MAX.
    while (rest_.size() >= PATH_MAX) {
        // The search starts at PATH_MAX-2, so the head stays below PATH_MAX with its 0 byte.
        const qsizetype cut = rest_.lastIndexOf('/', PATH_MAX - 2);
        if (cut < 0) {
            errno = ENAMETOOLONG;
            break;
        }
        // A cut at 0 is the root's own slash.
        const QByteArray head = cut == 0 ? QByteArray("/") : rest_.left(cut);
        const int next = openat(dirFd_, head.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        // errno is saved because the close below can overwrite it.
        const int err = errno;
        // AT_FDCWD is negative, so the first round closes nothing; later rounds close the previous
        // chunk's descriptor.
        if (dirFd_ >= 0) close(dirFd_);
        dirFd_ = next;
        if (next < 0) {
            errno = err;
            break;
        }
        rest_ = rest_.mid(cut + 1);
        // A path that ends at the cut leaves an empty rest, and "." names the opened folder
        // itself.
        if (rest_.isEmpty()) rest_ = ".";
    }
    // Reached only after a break: -1 is the failure mark that callers test through DirFd, and
    // errno says why.
    if (rest_.size() >= PATH_MAX && dirFd_ != -1) {
        if (dirFd_ >= 0) close(dirFd_);
        dirFd_ = -1;
        errno = ENAMETOOLONG;
    }
}

PathAt::~PathAt() {
    if (dirFd_ >= 0) close(dirFd_);
}

uint32_t GetFileFacts(const QString &path, FileFacts &facts, bool followLinks) {
    const QByteArray p = NameToBytes(path);
    if (p.isEmpty()) {
        facts = FileFacts();
        SetLastError(ERROR_PATH_NOT_FOUND_CODE);
        return ERROR_PATH_NOT_FOUND_CODE;
    }
    struct statx sx;
    const PathAt at(p);
    // -1 from PathAt is handled the same way as a failed statx, with errno already set.
    if (at.DirFd() == -1 ||
        StatxAt(at.DirFd(), at.Rest(), followLinks ? 0 : AT_SYMLINK_NOFOLLOW, sx) != 0) {
        // errno is taken at once, because the stat that FailForPath may run changes it.
        const int err = errno;
        facts = FileFacts();
        return FailForPath(err, p);
    }
    // The hidden bit comes from the path's last component, not from the chunk that PathAt left.
    FillFacts(sx, LastComponent(p), facts);
    return Ok();
}

bool IsExistingDir(const QString &path) {
    struct stat st;
    const QByteArray p = NameToBytes(path);
    // stat follows links, so a link to a folder counts as a folder.
    return !p.isEmpty() && stat(p.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PathExists(const QString &path) {
    struct stat st;
    const QByteArray p = NameToBytes(path);
    return !p.isEmpty() && stat(p.constData(), &st) == 0;
}

bool PathExistsNoFollow(const QString &path) {
    struct stat st;
    const QByteArray p = NameToBytes(path);
    return !p.isEmpty() && lstat(p.constData(), &st) == 0;
}

bool IsMountRoot(const QString &path) {
    QByteArray p = NameToBytes(path);
    while (p.size() > 1 && p.endsWith('/')) p.chop(1);
    if (p.isEmpty()) return false;
    if (p == "/") return true;
    struct statx sx;
    if (StatxAt(AT_FDCWD, p.constData(), AT_SYMLINK_NOFOLLOW, sx) != 0 || !S_ISDIR(sx.stx_mode))
        return false;
#ifdef STATX_ATTR_MOUNT_ROOT
    // When the kernel knows the attribute, its answer decides; otherwise the device numbers are
    // compared below.
    if (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
        return (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
#endif
    struct statx up;
    // A mount root lies on a different device from its parent; "p/.." is stat'ed while following
    // links.
    const QByteArray parent = p + "/..";
    if (StatxAt(AT_FDCWD, parent.constData(), 0, up) != 0) return false;
    return up.stx_dev_major != sx.stx_dev_major || up.stx_dev_minor != sx.stx_dev_minor;
}

// ---- DirHandle ----

DirHandle::~DirHandle() {
    if (fd_ >= 0) close(fd_);
}

DirHandle::DirHandle(DirHandle &&other) noexcept : fd_(other.fd_) {
    // The moved-from handle gets -1, so only one destructor closes the descriptor.
    other.fd_ = -1;
}

DirHandle &DirHandle::operator=(DirHandle &&other) noexcept {
    if (this != &other) {
        // The descriptor held so far is closed before the other's is taken, so it does not leak.
        if (fd_ >= 0) close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

DirHandle DirHandle::Open(const QString &path, bool followLink, uint32_t *error) {
    const QByteArray p = NameToBytes(path);
    const PathAt at(p);
    // An empty path or a failed PathAt gives -1 without any open call.
    const int fd = p.isEmpty() || at.DirFd() == -1
                       ? -1
                       : openat(at.DirFd(), at.Rest(),
                                O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    uint32_t code = 0;
    // A no-follow open of a link fails with ELOOP, or with ENOTDIR because of O_DIRECTORY;
    // checking the name turns both into ELOOP, so a caller can tell a link from a missing folder
    // or a file.
    if (fd < 0 && !p.isEmpty() && at.DirFd() != -1 && !followLink &&
        IsLinkAt(at.DirFd(), at.Rest(), errno))
        code = Fail(ELOOP);
    else if (fd < 0)
        code = p.isEmpty() ? (SetLastError(ERROR_PATH_NOT_FOUND_CODE), ERROR_PATH_NOT_FOUND_CODE)
                           : FailForPath(errno, p);
    else
        Ok();
    if (error) *error = code;
    // A handle is returned even on failure, holding -1.
    return DirHandle(fd);
}

DirHandle DirHandle::OpenChild(const QString &name, uint32_t *error, bool followLink) const {
    const QByteArray n = NameToBytes(name);
    const int fd = openat(fd_, n.constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    // IsLinkAt answers true only for ELOOP or ENOTDIR on a link; any other failure keeps its own
    // errno.
    const uint32_t code = fd < 0 ? Fail(IsLinkAt(fd_, n, errno) ? ELOOP : errno) : Ok();
    if (error) *error = code;
    return DirHandle(fd);
}

namespace {

// The entry type a folder listing states; DT_UNKNOWN (file systems that do not fill it) stays
// Unknown for the caller to ask.
EntryType TypeOfDent(unsigned char type) {
    switch (type) {
    case DT_REG: return EntryType::File;
    case DT_DIR: return EntryType::Dir;
    case DT_LNK: return EntryType::Link;
    case DT_UNKNOWN: return EntryType::Unknown;
    // FIFOs, sockets and devices all become Other.
    default: return EntryType::Other;
    }
}

// Calls fn(name, type) for every entry of the folder but "." and ".." (from its start, or on
// from where the handle stands), until fn gives a code other than kGoOn, which is then the
// result. batch(bytes) is called before the entries of each batch the system gives, and may
// stop the walk the same way.
constexpr uint32_t kGoOn = UINT32_MAX;
template <class Fn, class Batch>
uint32_t WalkDents(int fd, bool fromStart, Fn &&fn, Batch &&batch) {
    // A handle that failed to open (-1) gives EBADF instead of a system call.
    if (fd < 0) return Fail(EBADF);
    // Rewinding lets a second walk over the same handle see every entry again; with fromStart
    // false it goes on from the descriptor's current offset.
    if (fromStart && lseek(fd, 0, SEEK_SET) < 0) return Fail(errno);
    DentsBuffer buffer;
    char *const buf = buffer.data;
    for (;;) {
        // The raw system call is used instead of readdir, so the buffer and its size are chosen
        // here.
        const long n = syscall(SYS_getdents64, fd, buf, kDentsBuffer);
        if (n < 0) return Fail(errno);
        if (n == 0) break;
        // batch sees a batch's byte count before fn sees any of its entries.
        if (const uint32_t code = batch(size_t(n)); code != kGoOn) return code;
        for (long pos = 0; pos < n;) {
            const auto *d = reinterpret_cast<const LinuxDirent64 *>(buf + pos);
            // pos moves on before the "." check, so the continue below still steps to the next
            // record.
            pos += d->d_reclen;
            const char *name = d->d_name;
            // Compares the first three bytes: "." and ".." are skipped, while ".x" and "..x" pass.
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
            const uint32_t code = fn(name, TypeOfDent(d->d_type));
            if (code != kGoOn) return code;
        }
    }
    // The folder ran out, so the walk succeeded; a stop from fn or batch returned earlier.
    return Ok();
}

} // namespace

uint32_t DirHandle::ForEach(const std::function<bool(const DirEntry &)> &fn) const {
    DirEntry entry;
    // One DirEntry is reused for every call, so fn must copy what it keeps.
    return WalkDents(fd_, true, [&](const char *name, EntryType type) -> uint32_t {
        // On DT_UNKNOWN, statx without following links gives the type; if that fails too, the type
        // stays Unknown.
        if (type == EntryType::Unknown) {
            struct statx sx;
            type = StatxAt(fd_, name, AT_SYMLINK_NOFOLLOW, sx) == 0 ? TypeFromMode(sx.stx_mode)
                                                                     : EntryType::Unknown;
        }
        entry.type = type;
        const qsizetype len = static_cast<qsizetype>(strlen(name));
        bool ascii = true;
        for (qsizetype k = 0; ascii && k < len; ++k)
            ascii = static_cast<unsigned char>(name[k]) < 0x80;
        // Plain ASCII names (most of them) decode the same way without the per-character walk.
        entry.name = ascii ? QString::fromLatin1(name, len) : NameFromBytes(name, len);
        // fn returning false ends the walk with Ok, so stopping early is not an error.
        return fn(entry) ? kGoOn : Ok();
    }, [](size_t) { return kGoOn; });
}

uint32_t DirHandle::ReadNames(DirNames &names, bool fromStart) const {
    names.Bytes.clear();
    names.Entries.clear();
    // Room for a whole batch at once (a record is at least 24 bytes and holds its name and its
    // 0 byte), growing by doubling over many batches.
    const auto room = [](auto &v, size_t more) {
        // Example: Bytes of size 100 and capacity 128 with a 4096-byte batch reserve max(4196,
        // 256) = 4196; the next such batch reserves max(8292, 8392) = 8392.
        if (v.capacity() - v.size() < more) v.reserve(std::max(v.size() + more, v.capacity() * 2));
    };
    return WalkDents(
        fd_, fromStart,
        [&](const char *name, EntryType type) -> uint32_t {
            const size_t len = strlen(name);
            // Offsets and lengths are uint32_t, so name text past 4 GiB is refused with ENOMEM
            // instead of wrapping.
            if (names.Bytes.size() + len + 1 > UINT32_MAX) return Fail(ENOMEM);
            names.Entries.push_back(
                DirNames::Entry{uint32_t(names.Bytes.size()), uint32_t(len), type});
            // The name is stored with its 0 byte, so Bytes plus an entry's offset is a C string.
            names.Bytes.insert(names.Bytes.end(), name, name + len + 1);
            return kGoOn;
        },
        [&](size_t bytes) {
            room(names.Bytes, bytes);
            // Since a record takes at least 24 bytes, bytes/24 is an upper bound on the entries in
            // the batch.
            room(names.Entries, bytes / 24);
            return kGoOn;
        });
}

uint32_t DirHandle::ChildFacts(const char *name, size_t length, FileFacts &facts) const {
    struct statx sx;
    // name must end with a 0 byte for statx; length is used only for the hidden check in
    // FillFacts.
    if (StatxAt(fd_, name, AT_SYMLINK_NOFOLLOW, sx) != 0) return Fail(errno);
    FillFacts(sx, name, length, facts);
    return Ok();
}

uint32_t DirHandle::ReadAll(std::vector<DirEntry> &entries) const {
    entries.clear();
    return ForEach([&](const DirEntry &e) {
        entries.push_back(e);
        return true;
    });
}

uint32_t DirHandle::Facts(FileFacts &facts) const {
    struct statx sx;
    // AT_EMPTY_PATH with "" stats the folder descriptor itself; the empty name sets no hidden bit.
    if (StatxAt(fd_, "", AT_EMPTY_PATH, sx) != 0) return Fail(errno);
    FillFacts(sx, QByteArray(), facts);
    return Ok();
}

uint32_t DirHandle::ChildFacts(const QString &name, FileFacts &facts) const {
    const QByteArray n = NameToBytes(name);
    struct statx sx;
    if (StatxAt(fd_, n.constData(), AT_SYMLINK_NOFOLLOW, sx) != 0) return Fail(errno);
    FillFacts(sx, n, facts);
    return Ok();
}

uint32_t DirHandle::UnlinkChild(const QString &name) const {
    const QByteArray n = NameToBytes(name);
    // Flag 0: a folder is refused, and a link is removed itself, not its target.
    return unlinkat(fd_, n.constData(), 0) == 0 ? Ok() : Fail(errno);
}

uint32_t DirHandle::RemoveChildDir(const QString &name) const {
    const QByteArray n = NameToBytes(name);
    return unlinkat(fd_, n.constData(), AT_REMOVEDIR) == 0 ? Ok() : Fail(errno);
}

bool DirHandle::IsEmpty() const {
    bool empty = true;
    // ForEach rewinds the handle and stops at the first entry other than "." and "..". A listing
    // error also leaves the answer empty.
    ForEach([&](const DirEntry &) {
        empty = false;
        return false;
    });
    return empty;
}

bool DirHandle::IsPseudoFileSystem() const {
    struct statfs sf;
    // The file system type is compared with the kernel's magic numbers of pseudo file systems,
    // whose entries are not user files.
    if (fd_ < 0 || fstatfs(fd_, &sf) != 0) return false;
    switch (static_cast<unsigned long>(sf.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case BPF_FS_MAGIC:
    case PSTOREFS_MAGIC:
    case SELINUX_MAGIC:
    case AUTOFS_SUPER_MAGIC:
    case 0x62656570 /* configfs */:
    case 0x65735543 /* fusectl */:
    case 0x19800202 /* mqueue */:
    case 0x42494e4d /* binfmt_misc */: return true;
    default: return false;
    }
}

// ---- paths and masks ----

void SplitParent(const QString &path, QString &parent, QString &name) {
    // Examples: "/a/b/" gives "/a" and "b", "/a" gives "/" and "a", "a" gives "." and "a", and "/"
    // gives "/" and an empty name.
    QString p = path;
    while (p.size() > 1 && p.endsWith('/')) p.chop(1);
    const qsizetype slash = p.lastIndexOf('/');
    if (slash < 0) {
        parent = QStringLiteral(".");
        name = p;
    } else {
        parent = slash == 0 ? QStringLiteral("/") : p.left(slash);
        name = p.mid(slash + 1);
    }
}

namespace {
bool MatchFrom(const QChar *n, qsizetype nl, const QChar *m, qsizetype ml) {
    // Iterative star matching with one back-track point.
    qsizetype ni = 0, mi = 0, starM = -1, starN = 0;
    while (ni < nl) {
        if (mi < ml && m[mi] == '*') {
            starM = mi++;
            starN = ni;
        } else if (mi < ml && (m[mi] == '?' || m[mi].toCaseFolded() == n[ni].toCaseFolded())) {
            ++mi;
            ++ni;
        } else if (starM >= 0) {
            mi = starM + 1;
            ni = ++starN;
        } else {
            return false;
        }
    }
    while (mi < ml && m[mi] == '*') ++mi;
    return mi == ml;
}
} // namespace

bool MatchFindMask(const QString &name, const QString &mask) {
    // An empty mask, "*" and "*.*" match every name, even one without a dot.
    if (mask.isEmpty() || mask == QLatin1String("*") || mask == QLatin1String("*.*")) return true;
    if (MatchFrom(name.constData(), name.size(), mask.constData(), mask.size())) return true;
    // "name.*" also matches "name" (a name without an extension).
    if (mask.endsWith(QLatin1String(".*")) && !name.contains('.'))
        return MatchFrom(name.constData(), name.size(), mask.constData(), mask.size() - 2);
    return false;
}

// ---- changes ----

uint32_t DeleteFileNoFollow(const QString &path) {
    const QByteArray p = NameToBytes(path);
    if (p.isEmpty()) return Fail(ENOENT);
    // unlink removes a link itself, never its target, and refuses folders.
    return unlink(p.constData()) == 0 ? Ok() : FailForPath(errno, p);
}

uint32_t RemoveEmptyDir(const QString &path) {
    const QByteArray p = NameToBytes(path);
    struct stat st;
    if (p.isEmpty() || lstat(p.constData(), &st) != 0)
        return FailForPath(p.isEmpty() ? ENOENT : errno, p);
    // A link, even one to a folder, is removed as a link; rmdir on it would fail with ENOTDIR.
    if (S_ISLNK(st.st_mode)) return unlink(p.constData()) == 0 ? Ok() : Fail(errno);
    return rmdir(p.constData()) == 0 ? Ok() : Fail(errno);
}

uint32_t CreateDir(const QString &path) {
    const QByteArray p = NameToBytes(path);
    if (p.isEmpty()) return Fail(ENOENT);
    // 0777 is reduced by the process umask.
    return mkdir(p.constData(), 0777) == 0 ? Ok() : FailForPath(errno, p);
}

uint32_t CreateDirChain(const QString &path) {
    QByteArray p = NameToBytes(path);
    while (p.size() > 1 && p.endsWith('/')) p.chop(1);
    if (p.isEmpty()) return Fail(ENOENT);
    struct stat st;
    // An existing folder is success at once; an existing non-folder gives EEXIST.
    if (stat(p.constData(), &st) == 0) return S_ISDIR(st.st_mode) ? Ok() : Fail(EEXIST);
    // Create from the first missing component down.
    for (qsizetype i = 1; i <= p.size(); ++i) {
        if (i < p.size() && p[i] != '/') continue;
        const QByteArray part = p.left(i);
        if (mkdir(part.constData(), 0777) != 0) {
            const int err = errno;
            // EEXIST is accepted only when the component is a folder, including one another
            // process made in between.
            if (err != EEXIST) return Fail(err);
            if (stat(part.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
                return Fail(i < p.size() ? ENOTDIR : EEXIST);
        }
    }
    return Ok();
}

uint32_t RenameNoReplace(const QString &from, const QString &to) {
    const QByteArray f = NameToBytes(from), t = NameToBytes(to);
    if (f.isEmpty() || t.isEmpty()) return Fail(ENOENT);
    // RENAME_NOREPLACE checks and moves in one step, so a file appearing at the target is never
    // overwritten.
    if (renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0)
        return Ok();
    const int err = errno;
    if (err == ENOENT) {
        struct stat st;
        // lstat of the source tells which side is missing, so FailForPath checks the parent of the
        // right path.
        return lstat(f.constData(), &st) != 0 ? FailForPath(err, f) : FailForPath(err, t);
    }
    // EINVAL or ENOSYS means the kernel or the file system lacks the flag; any other error is
    // final.
    if (err != EINVAL && err != ENOSYS) return Fail(err);
    // A file system without RENAME_NOREPLACE: a hard link cannot replace either.
    struct stat st;
    if (lstat(f.constData(), &st) != 0) return FailForPath(errno, f);
    if (S_ISDIR(st.st_mode)) return Fail(ENOTSUP);
    // link fails with EEXIST when the target exists, keeping the no-replace rule; folders cannot
    // be hard-linked, hence ENOTSUP above.
    if (link(f.constData(), t.constData()) != 0) return Fail(errno);
    if (unlink(f.constData()) != 0) {
        const int e = errno;
        // The new name is removed again, so the file is left with only its old name.
        unlink(t.constData());
        return Fail(e);
    }
    return Ok();
}

uint32_t RenameExchange(const QString &a, const QString &b) {
    const QByteArray x = NameToBytes(a), y = NameToBytes(b);
    if (x.isEmpty() || y.isEmpty()) return Fail(ENOENT);
    // RENAME_EXCHANGE swaps two existing names in one step.
    if (renameat2(AT_FDCWD, x.constData(), AT_FDCWD, y.constData(), RENAME_EXCHANGE) == 0)
        return Ok();
    const int err = errno;
    // There is no fallback for an exchange: an unsupported flag becomes ENOTSUP.
    if (err == EINVAL || err == ENOSYS) return Fail(ENOTSUP);
    return Fail(err);
}

namespace {
// Copies len bytes at offset off from in to out at the same offset: copy_file_range first
// (reflinks, server-side copies), positioned reads and writes where it is not supported.
int CopyRange(int in, int out, int64_t off, int64_t len, bool &useRange) {
    int64_t done = 0;
    while (useRange && done < len) {
        // Explicit offsets leave the descriptors' own offsets untouched; each call moves at most 1
        // GiB.
        loff_t inOff = off + done, outOff = off + done;
        const ssize_t n =
            copy_file_range(in, &inOff, out, &outOff,
                            static_cast<size_t>(std::min<int64_t>(len - done, 1 << 30)), 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            // These errors mean copy_file_range cannot serve this pair. useRange is a reference,
            // so later ranges of the same copy go straight to pread and pwrite, which resume from
            // done.
            if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
                errno == EPERM) {
                useRange = false;
                break;
            }
            return errno;
        }
        // Zero bytes means the source ended early; the caller's size check catches a short copy.
        if (n == 0) return 0; // source shorter than its size said
        done += n;
    }
    std::unique_ptr<char[]> buf;
    while (done < len) {
        // The 1 MiB buffer is made only when the fallback runs.
        if (!buf) buf.reset(new char[1 << 20]);
        const ssize_t r = pread(
            in, buf.get(), static_cast<size_t>(std::min<int64_t>(len - done, 1 << 20)), off + done);
        if (r < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (r == 0) return 0;
        // Short writes are retried until the whole read block is written.
        for (ssize_t w = 0; w < r;) {
            const ssize_t n =
                pwrite(out, buf.get() + w, static_cast<size_t>(r - w), off + done + w);
            if (n < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            w += n;
        }
        done += r;
    }
    return 0;
}

// Copies the size bytes of in to out, keeping holes: only the data extents are written and the
// size is set at the end, so a sparse file stays sparse (and takes no longer than its data).
// Bytes a growing source gained past size are copied as well.
int CopyContent(int in, int out, int64_t size) {
    bool useRange = true;
    int64_t pos = 0;
    while (pos < size) {
        // SEEK_DATA finds the first data at or after pos.
        off_t data = lseek(in, pos, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO) break; // nothing but a hole up to the end
            data = pos;                // a file system without hole reports: copy it all
        }
        if (data >= size) break;
        off_t hole = lseek(in, data, SEEK_HOLE);
        // A hole past size is cut at size, and a failed SEEK_HOLE copies to size.
        if (hole < 0 || hole > size) hole = size;
        if (const int err = CopyRange(in, out, data, hole - data, useRange)) return err;
        pos = hole;
    }
    // Setting the length last keeps trailing holes. Example: a 10 MiB file with data only in its
    // first 4 KiB copies one 4096-byte range, then ftruncate makes the rest a hole.
    while (ftruncate(out, size) != 0)
        if (errno != EINTR) return errno;
    // Bytes appended while copying are taken too, until fstat shows the source no longer growing.
    for (int64_t at = size;;) {
        struct stat st;
        if (fstat(in, &st) != 0) return errno;
        if (st.st_size <= at) return 0;
        if (const int err = CopyRange(in, out, at, st.st_size - at, useRange)) return err;
        at = st.st_size;
    }
}
} // namespace

uint32_t CopyRegularFile(const QString &from, const QString &to, bool failIfExists) {
    const QByteArray f = NameToBytes(from), t = NameToBytes(to);
    if (f.isEmpty() || t.isEmpty()) return Fail(ENOENT);
    // O_NONBLOCK: a FIFO in place of the source is refused below instead of waited on.
    const int in = open(f.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (in < 0) return FailForPath(errno, f);
    struct stat st;
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
        close(in);
        return Fail(err);
    }
    // Clears O_NONBLOCK after the type check, so the reads below wait as usual.
    fcntl(in, F_SETFL, fcntl(in, F_GETFL) & ~O_NONBLOCK);
    QByteArray written = t;
    int out;
    if (failIfExists) {
        // O_EXCL fails when the target exists; the source's permission bits are given, reduced by
        // the umask.
        out = open(t.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
    } else {
        // Written beside the target, renamed over it only when complete.
        const int slash = t.lastIndexOf('/');
        // The temporary file sits in the target's folder, so the final rename stays within one
        // file system.
        written = (slash < 0 ? QByteArray() : t.left(slash + 1)) + ".qbcopy-XXXXXX";
        // mkostemp replaces the X's and creates the file exclusively, so the name never clashes
        // with an existing file.
        out = mkostemp(written.data(), O_CLOEXEC);
    }
    if (out < 0) {
        const int err = errno;
        close(in);
        return FailForPath(err, t);
    }
    int err = CopyContent(in, out, st.st_size);
    if (!err) {
        struct stat os;
        if (fstat(out, &os) != 0)
            err = errno;
        else if (os.st_size < st.st_size)
            err = EIO; // the copy is shorter than the source
    }
    if (!err) {
        // The setuid and setgid bits are dropped from the copy.
        fchmod(out, st.st_mode & 07777 & ~static_cast<mode_t>(S_ISUID | S_ISGID));
        // Access and modification times are copied from the source's stat taken at open.
        const timespec times[2] = {st.st_atim, st.st_mtim};
        futimens(out, times);
    }
    // An error reported at close counts as a failed copy.
    if (close(out) != 0 && !err) err = errno;
    close(in);
    // rename replaces the target in one step, so readers see either the old file or the whole
    // copy.
    if (!err && !failIfExists && rename(written.constData(), t.constData()) != 0) err = errno;
    if (err) {
        unlink(written.constData()); // only ever the file this call created
        return Fail(err);
    }
    return Ok();
}

namespace {

// Reads want bytes at at, again after a short read; false for a file that ends early.
bool ReadAllAt(int fd, char *to, size_t want, off_t at) {
    for (size_t done = 0; done < want;) {
        const ssize_t n = pread(fd, to + done, want - done, at + off_t(done));
        if (n < 0 && errno == EINTR) continue;
        // n == 0 is the end of the file before want bytes, which makes the read fail.
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

bool CompareWithCopy(const QString &original, const QString &copy, const uint8_t *originalBytes,
                     uint64_t size) {
    const QByteArray o = NameToBytes(original), c = NameToBytes(copy);
    if (o.isEmpty() || c.isEmpty()) return false;
    // O_NONBLOCK keeps the open from waiting on a FIFO; S_ISREG below refuses one.
    const int a = open(o.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (a < 0) return false;
    // O_NOFOLLOW: a link in place of the copy is refused.
    const int b = open(c.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
    if (b < 0) {
        close(a);
        return false;
    }
    struct stat sa, sb;
    bool same = fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && S_ISREG(sa.st_mode) &&
                S_ISREG(sb.st_mode) && sa.st_size == sb.st_size &&
                !(sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) &&
                (!originalBytes || uint64_t(sa.st_size) == size);
    if (same && sa.st_size > 0) {
        // A small file's buffers stay below the allocator's threshold for a mapping of their
        // own, so nothing is mapped and unmapped for them; a large one is read in fewer calls.
        const off_t chunk = sa.st_size > (off_t(8) << 20) ? off_t(256) << 10 : off_t(64) << 10;
        const size_t length = size_t(std::min<off_t>(chunk, sa.st_size));
        // With originalBytes, no buffer is made for the original; it is still opened for the
        // checks above.
        const std::unique_ptr<char[]> bufferA(originalBytes ? nullptr : new char[length]),
            bufferB(new char[length]);
        // Stops at the first stretch that differs.
        for (off_t at = 0; same && at < sa.st_size;) {
            const size_t want = size_t(std::min<off_t>(off_t(length), sa.st_size - at));
            // A copy that ends before its stat size does not match.
            if (!ReadAllAt(b, bufferB.get(), want, at)) {
                same = false;
            } else if (originalBytes) {
                same = std::memcmp(originalBytes + at, bufferB.get(), want) == 0;
            } else {
                same = ReadAllAt(a, bufferA.get(), want, at) &&
                       std::memcmp(bufferA.get(), bufferB.get(), want) == 0;
            }
            at += off_t(want);
        }
    }
    close(a);
    close(b);
    return same;
}

} // namespace

bool IsSameContentCopy(const QString &original, const QString &copy) {
    return CompareWithCopy(original, copy, nullptr, 0);
}

bool IsSameContentCopy(const QString &original, const QString &copy, const uint8_t *originalBytes,
                       uint64_t size) {
    // Null bytes give false instead of reading the original from disk.
    if (!originalBytes) return false;
    return CompareWithCopy(original, copy, originalBytes, size);
}

uint32_t SetFileTimesNative(const QString &path, const uint64_t *creation, const uint64_t *access,
                            const uint64_t *write) {
    (void)creation;
    const QByteArray p = NameToBytes(path);
    if (p.isEmpty()) return Fail(ENOENT);
    timespec ts[2];
    // UTIME_OMIT leaves that time unchanged, and tv_sec is then ignored.
    ts[0] = access ? FromFileTime(*access) : timespec{0, UTIME_OMIT};
    ts[1] = write ? FromFileTime(*write) : timespec{0, UTIME_OMIT};
    // Flag 0 follows links, so a link's target gets the times.
    return utimensat(AT_FDCWD, p.constData(), ts, 0) == 0 ? Ok() : FailForPath(errno, p);
}

uint32_t CreateSymLink(const QString &target, const QString &link) {
    const QByteArray t = NameToBytes(target), l = NameToBytes(link);
    if (t.isEmpty() || l.isEmpty()) return Fail(ENOENT);
    // The target text is stored as given and need not exist; a failure is reported against the
    // link's path.
    return symlink(t.constData(), l.constData()) == 0 ? Ok() : FailForPath(errno, l);
}

uint32_t CreateHardLink(const QString &existing, const QString &link) {
    const QByteArray e = NameToBytes(existing), l = NameToBytes(link);
    if (e.isEmpty() || l.isEmpty()) return Fail(ENOENT);
    return ::link(e.constData(), l.constData()) == 0 ? Ok() : FailForPath(errno, l);
}

bool WriteAllToFd(int fd, const char *data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        // A zero-byte write counts as failure, so the loop cannot run forever.
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

uint32_t WriteNewFile(const QString &path, const QByteArray &data, bool durable) {
    const QByteArray p = NameToBytes(path);
    if (p.isEmpty()) return Fail(ENOENT);
    // O_EXCL never overwrites an existing file; 0666 is reduced by the umask.
    const int fd = open(p.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return FailForPath(errno, p);
    int err = 0;
    for (qsizetype done = 0; done < data.size();) {
        const ssize_t n =
            write(fd, data.constData() + done, static_cast<size_t>(data.size() - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        done += n;
    }
    // fsync before close, so the data is on disk before the folder entry is synced below.
    if (!err && durable && fsync(fd) != 0) err = errno;
    if (close(fd) != 0 && !err) err = errno;
    if (err) {
        // On any failure, the partly written file is removed.
        unlink(p.constData());
        return Fail(err);
    }
    if (durable) {
        const int slash = p.lastIndexOf('/');
        // The folder's fsync makes the new name itself survive a power loss; its result does not
        // change the outcome.
        const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : p.left(slash);
        const int dfd = open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            fsync(dfd);
            close(dfd);
        }
    }
    return Ok();
}

QString ExecutablePath() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
    // A result that fills the whole buffer may be cut short, so it gives an empty path.
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof buf)) return QString();
    // readlink adds no 0 byte, so the length is passed.
    return NameFromBytes(buf, n);
}

QString HomeFolder() {
    const char *home = getenv("HOME");
    // Only an absolute HOME is accepted.
    if (home && home[0] == '/') return NameFromBytes(home, static_cast<qsizetype>(strlen(home)));
    // No usable HOME (a service, `env -i`): the user's entry in the password database.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf can return -1 when there is no fixed size, so 1024 bytes is the least tried.
    if (size < 1024) size = 1024;
    std::vector<char> buffer(static_cast<size_t>(size));
    passwd entry{};
    passwd *found = nullptr;
    // ERANGE means the buffer is too small; it doubles, up to 1 MiB.
    while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    // No entry, or a home field that is not absolute, gives an empty path.
    if (!found || !found->pw_dir || found->pw_dir[0] != '/') return QString();
    return NameFromBytes(found->pw_dir, static_cast<qsizetype>(strlen(found->pw_dir)));
}

QString EnvironmentPath(const char *name) {
    const char *value = getenv(name);
    // An unset variable gives a null QString.
    return value ? NameFromBytes(value, static_cast<qsizetype>(strlen(value))) : QString();
}

uint32_t ResolvePath(const QString &path, QString &real) {
    real.clear();
    const QByteArray p = NameToBytes(path);
    if (p.isEmpty()) {
        SetLastError(ERROR_PATH_NOT_FOUND_CODE);
        return ERROR_PATH_NOT_FOUND_CODE;
    }
    // With a null buffer, realpath allocates the result with malloc, freed below; every link, "."
    // and ".." is resolved.
    char *resolved = realpath(p.constData(), nullptr);
    if (!resolved) return FailForPath(errno, p);
    real = NameFromBytes(resolved, static_cast<qsizetype>(strlen(resolved)));
    free(resolved);
    return Ok();
}

QString HandlePath(const DirHandle &dir) {
    if (!dir.IsValid()) return QString();
    char link[64];
    // /proc/self/fd/N is a link naming the open folder's current path.
    snprintf(link, sizeof link, "/proc/self/fd/%d", dir.NativeHandle());
    std::vector<char> buf(4096);
    for (;;) {
        const ssize_t n = readlink(link, buf.data(), buf.size());
        if (n < 0) return QString();
        // A result that fills the buffer may be cut short; the buffer doubles, up to 1 MiB.
        if (static_cast<size_t>(n) < buf.size()) {
            // A folder removed while open reads "/x (deleted)": not a place any more.
            if (n == 0 || buf[0] != '/') return QString();
            struct stat named, open;
            if (fstat(dir.NativeHandle(), &open) != 0) return QString();
            const QByteArray path(buf.data(), n);
            // The name may now lead to another folder after a rename; matching device and inode
            // confirm it still reaches the open one.
            if (stat(path.constData(), &named) != 0 || named.st_dev != open.st_dev ||
                named.st_ino != open.st_ino)
                return QString();
            return NameFromBytes(path);
        }
        if (buf.size() >= (1u << 20)) return QString();
        buf.resize(buf.size() * 2);
    }
}

uint32_t UserId() {
    // The real user id, not the effective one that EffectiveUid keeps.
    return getuid();
}

} // namespace platform
