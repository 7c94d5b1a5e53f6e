// Files and folders at the system-call level: file facts (statx), fast folder listing
// (getdents64, no per-entry stat where the type is known), folder handles for walks that never
// follow a symbolic link out of the tree (openat/unlinkat with O_NOFOLLOW), renames that never
// replace (renameat2 RENAME_NOREPLACE), copies (copy_file_range) and file times (utimensat).
// Every function returns a Windows error code (0 success) and sets the thread's last error.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace platform {

// File attribute bits in the Windows layout the program compares.
constexpr uint32_t FA_READONLY = 0x1; // the user has no write permission
constexpr uint32_t FA_HIDDEN = 0x2;   // the name begins with '.'
constexpr uint32_t FA_SYSTEM = 0x4;
constexpr uint32_t FA_DIRECTORY = 0x10;
constexpr uint32_t FA_ARCHIVE = 0x20; // every regular file
constexpr uint32_t FA_DEVICE = 0x40;  // devices, sockets, pipes
constexpr uint32_t FA_NORMAL = 0x80;
constexpr uint32_t FA_REPARSE_POINT = 0x400; // a symbolic link

// Facts of one file. Times are FILETIME values (100 ns since 1601, UTC); the creation time is
// the birth time where the file system keeps one, else the last-write time.
struct FileFacts {
    uint32_t attributes = 0;
    uint64_t creationTime = 0;
    uint64_t lastAccessTime = 0;
    uint64_t lastWriteTime = 0;
    uint64_t changeTime = 0; // inode change (ctime): no tool can set it back
    int64_t size = 0;
    uint64_t device = 0; // st_dev
    uint64_t inode = 0;
    uint64_t links = 0;
    uint32_t mode = 0;
    bool isDir = false;
    bool isLink = false;
    bool isRegular = false;
    bool isMountRoot = false; // the root of a mounted file system (bind mounts included)
};

// Facts of a path; followLinks false describes a symbolic link itself. On ENOENT the code is 2,
// or 3 when the parent folder is missing too.
uint32_t GetFileFacts(const QString &path, FileFacts &facts, bool followLinks = true);
bool IsExistingDir(const QString &path); // links followed
bool PathExists(const QString &path);    // links followed
bool PathExistsNoFollow(const QString &path);
// True for the root folder of a mounted file system (statx's mount-root attribute; where the
// kernel lacks it, a device change against the parent folder).
bool IsMountRoot(const QString &path);

// A path of any length as a folder descriptor and the rest of the path relative to it. Paths the
// kernel takes whole (shorter than PATH_MAX) give AT_FDCWD and the path itself; for longer ones
// the leading folders are opened chunk by chunk (links on the way followed, as open() would), so
// a tree deeper than PATH_MAX stays reachable. DirFd is -1, with errno set, when a folder on the
// way cannot be opened.
class PathAt {
public:
    explicit PathAt(const QByteArray &path);
    ~PathAt();
    PathAt(const PathAt &) = delete;
    PathAt &operator=(const PathAt &) = delete;
    int DirFd() const { return dirFd_; }
    const char *Rest() const { return rest_.constData(); }

private:
    int dirFd_;
    QByteArray rest_;
};

enum class EntryType : uint8_t { Unknown, File, Dir, Link, Other };

struct DirEntry {
    QString name;
    EntryType type = EntryType::Unknown;
};

// A folder's entries as one block of names: no allocation per entry, and the names kept as the
// bytes the system gave (each ends in a 0 byte). The type is the folder entry's own; Unknown
// where the file system does not keep one (the caller asks the file itself).
struct DirNames {
    struct Entry {
        uint32_t Offset; // into Bytes
        uint32_t Length; // without the 0 byte
        EntryType Type;
    };
    std::vector<char> Bytes;
    std::vector<Entry> Entries;
    const char *Name(const Entry &e) const { return Bytes.data() + e.Offset; }
};

// An open folder (O_DIRECTORY). Children are reached relative to it and never through a
// symbolic link, so a walk built on it cannot be redirected out of its tree.
class DirHandle {
public:
    DirHandle() = default;
    ~DirHandle();
    DirHandle(DirHandle &&other) noexcept;
    DirHandle &operator=(DirHandle &&other) noexcept;
    DirHandle(const DirHandle &) = delete;
    DirHandle &operator=(const DirHandle &) = delete;

    // Opens a folder by path; with followLink false a symbolic link as the last component is
    // refused (code 1921, ELOOP).
    static DirHandle Open(const QString &path, bool followLink, uint32_t *error);
    // Opens a child folder; a child that is a symbolic link is refused (1921) unless followLink.
    DirHandle OpenChild(const QString &name, uint32_t *error, bool followLink = false) const;

    bool IsValid() const { return fd_ >= 0; }
    // The folder's descriptor, for the platform layer's own *at() calls; stays owned here.
    int NativeHandle() const { return fd_; }
    // Calls fn for each entry except "." and ".."; fn returns false to stop. The type comes
    // from the folder entry; an unknown one is resolved without following links. Reads in
    // large batches.
    uint32_t ForEach(const std::function<bool(const DirEntry &)> &fn) const;
    uint32_t ReadAll(std::vector<DirEntry> &entries) const;
    uint32_t Facts(FileFacts &facts) const;
    uint32_t ChildFacts(const QString &name, FileFacts &facts) const; // never follows
    // Every entry but "." and ".." at once, names as bytes, types unresolved. fromStart false:
    // the folder was just opened and not read yet (no call to go back to its start).
    uint32_t ReadNames(DirNames &names, bool fromStart = true) const;
    // The facts of a child named by its bytes (0-terminated, length without the 0); never follows.
    uint32_t ChildFacts(const char *name, size_t length, FileFacts &facts) const;
    uint32_t UnlinkChild(const QString &name) const;                  // a file or a link
    uint32_t RemoveChildDir(const QString &name) const;               // an empty folder
    bool IsEmpty() const;
    // A kernel or run-time file system (proc, sysfs, devpts, cgroup, debugfs, ...): walks do
    // not enter it.
    bool IsPseudoFileSystem() const;

private:
    explicit DirHandle(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// The parent part and the last component of a path ("/a/b" -> "/a", "b"; "b" -> ".", "b").
void SplitParent(const QString &path, QString &parent, QString &name);

// FindFirstFile-style name matching: '*' any run, '?' one character, no case; "*" and "*.*"
// match every name, and a mask ending in ".*" also matches the name without that dot part.
bool MatchFindMask(const QString &name, const QString &mask);

uint32_t DeleteFileNoFollow(const QString &path); // unlink; a folder gives 5
uint32_t RemoveEmptyDir(const QString &path);     // rmdir; a link to a folder is unlinked
uint32_t CreateDir(const QString &path);          // one level, mode 0777 & umask
uint32_t CreateDirChain(const QString &path);     // every missing parent too
// Renames without ever replacing an existing target (183 when it exists); across file
// systems the code is 17.
uint32_t RenameNoReplace(const QString &from, const QString &to);
// Exchanges two names atomically (renameat2 RENAME_EXCHANGE): a's file takes b's name and b's
// file a's, with no moment at which either name is missing. 50 where the file system or the
// kernel cannot exchange; across file systems 17.
uint32_t RenameExchange(const QString &a, const QString &b);
// Copies content and times of a regular file. failIfExists: the target is created exclusively
// (183 when it exists). Otherwise an existing target is replaced only after the whole copy is
// written beside it, so a failed copy leaves the old target intact.
uint32_t CopyRegularFile(const QString &from, const QString &to, bool failIfExists);
// Whether copy (not followed when it is a link) is a regular file of its own, neither the file
// of original nor a link to it, with the same bytes as original. False on any doubt: a file that
// cannot be read, a size that differs.
bool IsSameContentCopy(const QString &original, const QString &copy);
// The same with original's bytes already at hand (its whole file, size bytes, mapped by its
// owner): only copy is read, and compared with them.
bool IsSameContentCopy(const QString &original, const QString &copy, const uint8_t *originalBytes,
                       uint64_t size);
// Sets any of the three times (null: unchanged). The creation time cannot be set on Linux
// and is ignored.
uint32_t SetFileTimesNative(const QString &path, const uint64_t *creation, const uint64_t *access,
                            const uint64_t *write);
uint32_t CreateSymLink(const QString &target, const QString &link);
uint32_t CreateHardLink(const QString &existing, const QString &link);
// Creates a new file exclusively and writes data; never replaces (183 when it exists). With
// durable, the data and the folder entry reach the disk before it returns.
uint32_t WriteNewFile(const QString &path, const QByteArray &data, bool durable = false);
// Writes all of data to an open descriptor, again after a signal and a short write; false on
// an error or a write that gives nothing.
bool WriteAllToFd(int fd, const char *data, size_t size);
inline bool WriteAllToFd(int fd, const QByteArray &data) {
    return WriteAllToFd(fd, data.constData(), size_t(data.size()));
}
// The real place of a path: every link and "." or ".." resolved, on the exact bytes (realpath).
// 0, or the code of the failure (2/3 when a part is missing); real is empty on failure.
uint32_t ResolvePath(const QString &path, QString &real);
// The real place of an open folder (the kernel's name of its descriptor); empty when unknown.
QString HandlePath(const DirHandle &dir);
// An environment variable that holds a path, decoded losslessly as a file name (empty when unset).
QString EnvironmentPath(const char *name);
// The program's executable as /proc/self/exe names it.
QString ExecutablePath();
// The user's home folder: $HOME when it is an absolute path, else the password database's entry
// of the user (never an empty text or "/"-relative guess while either knows one).
QString HomeFolder();
uint32_t UserId();

} // namespace platform
