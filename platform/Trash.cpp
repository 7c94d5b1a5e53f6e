#include "platform/Trash.h"

#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "platform/JournalPaths.h"
#include "platform/TempJournal.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr uint32_t kDenied = ERROR_ACCESS_DENIED_CODE;
// Room left for ".trashinfo" and a counter in a 255-byte file name.
constexpr qsizetype kMaxTrashNameBytes = 200;
constexpr int kMaxNameTries = 10000;

// A descriptor closed at the end of its scope.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    Fd(Fd &&o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Fd &operator=(Fd &&o) noexcept {
        if (this != &o) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = o.fd_;
            o.fd_ = -1;
        }
        return *this;
    }
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_;
};

uint32_t Fail(uint32_t code) {
    SetLastError(code);
    return code;
}

QByteArray Trimmed(QByteArray p) {
    while (p.size() > 1 && p.endsWith('/')) p.chop(1);
    return p;
}

QByteArray Join(const QByteArray &dir, const QByteArray &name) {
    return dir.endsWith('/') ? dir + name : dir + '/' + name;
}

// Opens the folder name below dirFd, made with mode 0700 when create and missing. It must be a
// real folder (never a link) of this user that no one else may write to: the Trash holds the
// user's files, and a folder planted by another user would let them read or swap those.
Fd OpenPrivateDir(int dirFd, const char *name, bool create, int &err) {
    if (create && ::mkdirat(dirFd, name, 0700) != 0 && errno != EEXIST) {
        err = errno;
        return Fd();
    }
    Fd fd(::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.ok()) {
        err = errno == ENOTDIR ? ELOOP : errno;
        return Fd();
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) {
        err = errno;
        return Fd();
    }
    if (st.st_uid != ::geteuid() || (st.st_mode & 022) != 0) {
        err = EACCES;
        return Fd();
    }
    return fd;
}

// One Trash: its folder, files/ and info/, and how the .trashinfo names the original place.
struct TrashDir {
    Fd files, info;
    QByteArray path;   // the Trash folder
    QByteArray topDir; // empty: the home Trash (absolute original paths)
    dev_t device = 0;
};

// The kernel's name of an open folder.
QByteArray FdPath(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char buf[8192];
    const ssize_t n = ::readlink(link, buf, sizeof buf);
    if (n <= 0 || n >= ssize_t(sizeof buf) || buf[0] != '/') return QByteArray();
    return QByteArray(buf, n);
}

bool OpenTrashParts(int trashFd, TrashDir &t, int &err) {
    const QByteArray real = FdPath(trashFd);
    if (!real.isEmpty()) t.path = real;
    t.files = OpenPrivateDir(trashFd, "files", true, err);
    if (!t.files.ok()) return false;
    t.info = OpenPrivateDir(trashFd, "info", true, err);
    if (!t.info.ok()) return false;
    struct stat st;
    if (::fstat(t.files.get(), &st) != 0) {
        err = errno;
        return false;
    }
    t.device = st.st_dev;
    return true;
}

bool OpenHomeTrash(TrashDir &t, int &err) {
    const QByteArray parent = NameToBytes(HomeTrashParent());
    if (parent.isEmpty() || !parent.startsWith('/')) {
        err = ENOENT;
        return false;
    }
    if (CreateDirChain(HomeTrashParent()) != 0) {
        err = ENOENT;
        return false;
    }
    Fd parentFd(::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parentFd.ok()) {
        err = errno;
        return false;
    }
    Fd trash = OpenPrivateDir(parentFd.get(), "Trash", true, err);
    if (!trash.ok()) return false;
    t.path = Join(parent, "Trash");
    t.topDir.clear();
    return OpenTrashParts(trash.get(), t, err);
}

// $topdir/.Trash/$uid when $topdir/.Trash is a sticky folder (not a link), else
// $topdir/.Trash-$uid.
bool OpenTopTrash(const QByteArray &topDir, TrashDir &t, int &err) {
    Fd top(::open(topDir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!top.ok()) {
        err = errno;
        return false;
    }
    const QByteArray uid = QByteArray::number(uint(::geteuid()));
    struct stat st;
    if (::fstatat(top.get(), ".Trash", &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
        (st.st_mode & S_ISVTX)) {
        Fd shared(::openat(top.get(), ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        int sharedErr = 0;
        Fd own =
            shared.ok() ? OpenPrivateDir(shared.get(), uid.constData(), true, sharedErr) : Fd();
        if (own.ok()) {
            t.path = Join(Join(topDir, ".Trash"), uid);
            t.topDir = topDir;
            if (OpenTrashParts(own.get(), t, err)) return true;
        }
    }
    const QByteArray name = ".Trash-" + uid;
    Fd own = OpenPrivateDir(top.get(), name.constData(), true, err);
    if (!own.ok()) return false;
    t.path = Join(topDir, name);
    t.topDir = topDir;
    return OpenTrashParts(own.get(), t, err);
}

// The top folder of the file system that holds the folder realParent: the highest folder above
// it on the same device that is not itself a mount point's root.
QByteArray TopDirOf(const QByteArray &realParent, dev_t device) {
    QByteArray cur = realParent;
    for (int guard = 0; guard < 4096 && cur != "/"; ++guard) {
        struct statx sx;
        if (::statx(AT_FDCWD, cur.constData(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &sx) != 0)
            break;
#ifdef STATX_ATTR_MOUNT_ROOT
        if ((sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) &&
            (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT))
            break;
#endif
        const int slash = cur.lastIndexOf('/');
        const QByteArray up = slash <= 0 ? QByteArray("/") : cur.left(slash);
        struct stat st;
        if (::stat(up.constData(), &st) != 0 || st.st_dev != device) break;
        cur = up;
    }
    return cur;
}

QByteArray DeletionDate() {
    const time_t now = ::time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return QByteArray(text);
}

// MoveInto's results beside the errno values: not the compared file, put back where it was;
// not the compared file, and it stays in the Trash (its place was taken meanwhile).
constexpr int kNotCompared = -1;
constexpr int kNotComparedInTrash = -2;

// Renames fromName of fromDir to toName of toDir, never over anything: 0, or an errno.
int RenameNoReplaceAt(int fromDir, const QByteArray &fromName, int toDir, const QByteArray &toName,
                      bool isDir) {
    if (::renameat2(fromDir, fromName.constData(), toDir, toName.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    int err = errno;
    if ((err == EINVAL || err == ENOSYS) && !isDir) {
        // A file system without RENAME_NOREPLACE: a hard link cannot replace either.
        err = ::linkat(fromDir, fromName.constData(), toDir, toName.constData(), 0) == 0 ? 0 : errno;
        if (err == 0 && ::unlinkat(fromDir, fromName.constData(), 0) != 0) {
            err = errno;
            ::unlinkat(toDir, toName.constData(), 0);
        }
    }
    return err;
}

// Moves name of parentFd into the Trash t; original is the entry's real path. 0, an errno, or
// kNotCompared / kNotComparedInTrash when check is given and the file is not the one it names.
int MoveInto(TrashDir &t, int parentFd, const QByteArray &name, const QByteArray &original,
             bool isDir, QByteArray &trashedName, const TTrashCheck *check) {
    QByteArray base = name.left(kMaxTrashNameBytes);
    QByteArray infoText = "[Trash Info]\nPath=";
    if (t.topDir.isEmpty()) {
        infoText += TrashInfoPathText(original);
    } else {
        const QByteArray prefix = t.topDir == "/" ? QByteArray("/") : t.topDir + '/';
        infoText +=
            TrashInfoPathText(original.startsWith(prefix) ? original.mid(prefix.size()) : original);
    }
    infoText += "\nDeletionDate=" + DeletionDate() + '\n';

    // Reserve a name: the .trashinfo is created exclusively, and files/ must not hold it either.
    QByteArray infoName;
    TJournalEntry journal;
    for (int n = 1;; ++n) {
        if (n > kMaxNameTries) return EEXIST;
        trashedName = n == 1 ? base : base + '.' + QByteArray::number(n);
        infoName = trashedName + ".trashinfo";
        // Listed before it exists: a run killed before the file moves in leaves an entry that
        // restores nothing, which the next start removes.
        // A compared file's entry also names its place and identity: a run killed before the
        // check below leaves what the next start needs to put back a file that is not it.
        journal = TJournalEntry(
            eJournalKind::TrashInfo, t.path + "/info/" + infoName, t.path + "/files/" + trashedName,
            check ? QList<QByteArray>{original, check->Compared.IdentityText()}
                  : QList<QByteArray>{});
        const int fd = ::openat(t.info.get(), infoName.constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            const int openErr = errno;
            journal.Done();
            if (openErr == EEXIST) continue;
            return openErr;
        }
        struct stat st;
        if (::fstatat(t.files.get(), trashedName.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            ::close(fd);
            ::unlinkat(t.info.get(), infoName.constData(), 0); // files/ has it: an orphan
            continue;
        }
        const bool written = WriteAllToFd(fd, infoText) && ::fsync(fd) == 0;
        const int err = errno;
        if (::close(fd) != 0 || !written) {
            ::unlinkat(t.info.get(), infoName.constData(), 0);
            return written ? EIO : (err ? err : EIO);
        }
        break;
    }

    if (check) {
        // Writing the .trashinfo took a moment: the name must still hold the compared file, not
        // one put in its place nor one written into with its time put back.
        TFileStamp now;
        if (!StampAt(parentFd, name, now) || !now.Unchanged(check->Compared)) {
            ::unlinkat(t.info.get(), infoName.constData(), 0);
            return kNotCompared;
        }
        StepMoment(eStepMoment::BeforeStep, original);
    }
    const int err = RenameNoReplaceAt(parentFd, name, t.files.get(), trashedName, isDir);
    if (err != 0) {
        ::unlinkat(t.info.get(), infoName.constData(), 0);
        return err;
    }
    if (check) {
        StepMoment(eStepMoment::AfterStep, original);
        // What arrived is the compared file (not one put in its place during the rename), and
        // the copy it was compared with is still the one read.
        TFileStamp moved;
        if (!StampAt(t.files.get(), trashedName, moved) || !moved.SameFile(check->Compared) ||
            (check->KeptUnchanged && !check->KeptUnchanged())) {
            if (RenameNoReplaceAt(t.files.get(), trashedName, parentFd, name, isDir) == 0) {
                ::unlinkat(t.info.get(), infoName.constData(), 0);
                return kNotCompared;
            }
            // Its place is taken: a whole Trash entry the user can restore, and the next start
            // tries again.
            journal.Keep();
            return kNotComparedInTrash;
        }
    }
    return 0;
}

uint32_t TrashEntry(int parentFd, const QByteArray &realParent, const QByteArray &name,
                    QString *trashedPath, const TTrashCheck *check) {
    if (trashedPath) trashedPath->clear();
    if (name.isEmpty() || name == "." || name == ".." || name.contains('/')) return Fail(kDenied);
    struct stat st, parentSt;
    if (::fstatat(parentFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return SetLastErrorFromErrno(errno);
    if (::fstat(parentFd, &parentSt) != 0) return SetLastErrorFromErrno(errno);
    // A file system mounted here is not a file of its parent: it cannot move anywhere.
    if (st.st_dev != parentSt.st_dev) return Fail(kDenied);
    if (realParent.isEmpty() || !realParent.startsWith('/')) return Fail(kDenied);
    const QByteArray original = Join(realParent, name);

    int err = ENOENT;
    TrashDir home;
    const bool homeOpen = OpenHomeTrash(home, err);
    // The file system of the user's data folder keeps its files in the home Trash only.
    struct stat dataSt;
    const QByteArray dataFolder = NameToBytes(HomeTrashParent());
    const bool onHomeFileSystem =
        homeOpen ? home.device == st.st_dev
                 : ::stat(dataFolder.constData(), &dataSt) == 0 && dataSt.st_dev == st.st_dev;
    auto inside = [](const QByteArray &folder, const QByteArray &path) {
        return path == folder || path.startsWith(folder.endsWith('/') ? folder : folder + '/');
    };
    if (homeOpen) {
        // Neither the Trash nor a folder holding it goes into the Trash.
        if (inside(original, home.path) || inside(home.path, original)) return Fail(kDenied);
    }
    for (int pass = 0; pass < 2; ++pass) {
        TrashDir top;
        TrashDir *t = nullptr;
        if (pass == 0) {
            if (!homeOpen || !onHomeFileSystem) continue;
            t = &home;
        } else {
            // The file system's own Trash: for other file systems, and for a bind mount of the
            // home one (whose files cannot be renamed into the home Trash).
            if (onHomeFileSystem && err != EXDEV) break;
            const QByteArray topDir = TopDirOf(realParent, st.st_dev);
            if (!OpenTopTrash(topDir, top, err)) continue;
            if (top.device != st.st_dev) {
                err = EXDEV;
                continue;
            }
            if (inside(original, top.path) || inside(top.path, original)) return Fail(kDenied);
            t = &top;
        }
        QByteArray trashedName;
        err = MoveInto(*t, parentFd, name, original, S_ISDIR(st.st_mode), trashedName, check);
        if (err == 0 || err == kNotComparedInTrash) {
            if (trashedPath)
                *trashedPath = NameFromBytes(Join(Join(t->path, "files"), trashedName));
            if (err != 0) return Fail(kChangedSinceCompared);
            SetLastError(0);
            return 0;
        }
        if (err == kNotCompared) return Fail(kChangedSinceCompared);
        if (err != EXDEV) break; // a bind mount of the home file system: try its own Trash
    }
    // No Trash took it: the file stays where it was, and that is what the caller learns.
    if (err == ENOENT || err == EXDEV || err == EACCES || err == EPERM || err == ELOOP ||
        err == EROFS)
        return Fail(kDenied);
    return SetLastErrorFromErrno(err);
}

} // namespace

QByteArray TrashInfoPathText(const QByteArray &pathBytes) {
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(pathBytes.size() * 3);
    for (const char ch : pathBytes) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

uint32_t MoveToTrash(const QString &path, QString *trashedPath, const TTrashCheck *check) {
    if (trashedPath) trashedPath->clear();
    const QByteArray p = Trimmed(NameToBytes(path));
    if (p.isEmpty()) return Fail(ERROR_PATH_NOT_FOUND_CODE);
    if (p == "/") return Fail(kDenied);
    const int slash = p.lastIndexOf('/');
    const QByteArray parent = slash < 0    ? QByteArray(".")
                              : slash == 0 ? QByteArray("/")
                                           : p.left(slash);
    const QByteArray name = slash < 0 ? p : p.mid(slash + 1);
    uint32_t code = 0;
    const DirHandle dir = DirHandle::Open(NameFromBytes(parent), true, &code);
    if (!dir.IsValid())
        return Fail(code == ERROR_FILE_NOT_FOUND_CODE ? ERROR_PATH_NOT_FOUND_CODE : code);
    return MoveToTrashAt(dir, NameFromBytes(name), trashedPath, check);
}

uint32_t MoveToTrashAt(const DirHandle &dir, const QString &name, QString *trashedPath,
                       const TTrashCheck *check) {
    if (!dir.IsValid()) return Fail(ERROR_INVALID_HANDLE_CODE);
    // The folder's real place, from the open folder itself: what the .trashinfo names is where
    // the file was, whatever links the caller's path went through.
    const QByteArray realParent = NameToBytes(HandlePath(dir));
    return TrashEntry(dir.NativeHandle(), realParent, NameToBytes(name), trashedPath, check);
}

namespace {

QByteArray RealPath(const QByteArray &path) {
    QString real;
    return ResolvePath(NameFromBytes(path), real) == 0 ? NameToBytes(real) : QByteArray();
}

} // namespace

bool IsUserTrashFolder(const QByteArray &folder) {
    if (!folder.startsWith('/')) return false;
    const QByteArray real = RealPath(folder);
    struct stat st;
    if (real.isEmpty() || ::lstat(real.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    const QByteArray home = RealPath(NameToBytes(HomeTrashFolder()));
    if (!home.isEmpty() && real == home) return true;
    const QByteArray uid = QByteArray::number(uint(::geteuid()));
    const QByteArray name = real.mid(real.lastIndexOf('/') + 1), parent = journalpaths::ParentOf(real);
    QByteArray top;
    if (name == ".Trash-" + uid) {
        top = parent;
    } else if (name == uid && parent.endsWith("/.Trash")) {
        // The shared one: a sticky folder, never a link (realpath went through none there).
        struct stat shared;
        if (::lstat(parent.constData(), &shared) != 0 || !S_ISDIR(shared.st_mode) ||
            !(shared.st_mode & S_ISVTX))
            return false;
        top = journalpaths::ParentOf(parent);
    } else {
        return false;
    }
    // At the top folder of the file system that holds it.
    struct stat topSt;
    if (::stat(top.constData(), &topSt) != 0 || topSt.st_dev != st.st_dev) return false;
    return TopDirOf(top, topSt.st_dev) == top;
}

QString HomeTrashParent() {
    QString data = EnvironmentPath("XDG_DATA_HOME");
    if (!data.startsWith('/')) data = HomeFolder() + QStringLiteral("/.local/share");
    while (data.size() > 1 && data.endsWith('/')) data.chop(1);
    return data;
}

QString HomeTrashFolder() {
    return HomeTrashParent() + QStringLiteral("/Trash");
}

bool IsTopTrashName(const QString &name) {
    if (name == QLatin1String(".Trash")) return true;
    if (!name.startsWith(QLatin1String(".Trash-")) || name.size() == 7) return false;
    for (qsizetype i = 7; i < name.size(); ++i)
        if (!name[i].isDigit() || name[i].unicode() > 127) return false;
    return true;
}

} // namespace platform
