/*
 * Deletes files and folder trees and judges which folders are protected or forbidden, working on
 * open folder handles rather than on path text. Each walk (EmptyTree, DeleteFilesIn,
 * RemoveEmptyIn) reads a folder's whole listing, opens each sub-folder relative to its parent, and
 * compares its device with the one taken at the top, so it never crosses into another file system.
 * DeleteDir runs in order: a test on the resolved parent path, opening the parent, a second test
 * on the path of the held handle, then DeleteChildTree, which empties the tree through EmptyTree
 * and removes the folder. The protected and forbidden tests share one ProtectedFolders record
 * built on first use. Failures are logged through gLogs when it exists.
 */
#include "core/DeleteUtils.h"

#include "core/Logs.h"
#include "platform/ErrorCodes.h"
#include "platform/FileSystem.h"
#include "platform/Trash.h"

#include <chrono>
#include <thread>
#include <vector>

namespace {

// The code given for every refusal: forbidden folders, mount points and crossings into another
// device.
constexpr uint32_t kDenied = platform::ERROR_ACCESS_DENIED_CODE;

void LogFailed(const char *method, const QString &path, uint32_t code) {
    // Without a log object the failure is only returned, never recorded.
    if (gLogs)
        gLogs->Log(QStringLiteral("LibGen"), __LINE__, QString::fromLatin1(method),
                   QStringLiteral("File deletion failed!"), llError, path,
                   static_cast<int32_t>(code));
}

QString Child(const QString &dir, const QString &name) {
    // Avoids a doubled separator when dir ends in '/', so "/" and "a" give "/a".
    return dir.endsWith('/') ? dir + name : dir + '/' + name;
}

QString Trimmed(const QString &path) {
    QString p = path;
    while (p.size() > 1 && p.endsWith('/')) p.chop(1);
    return p;
}

QString EnvFolder(const char *name, const QString &fallback) {
    const QString v = Trimmed(platform::EnvironmentPath(name));
    // Only an absolute value is taken; an empty or relative variable falls back to the default.
    return v.startsWith('/') ? v : fallback;
}

bool InFolder(const QString &folder, const QString &path) {
    // An empty folder holds nothing here, unlike in CompareTextMode, where it would hold every
    // absolute path.
    return !folder.isEmpty() && CompareTextMode(folder, path, 1, true);
}

const char *const kSystemFolders[] = {"/bin",   "/boot",   "/dev",  "/etc",       "/lib",  "/lib32",
                                      "/lib64", "/libx32", "/proc", "/run",       "/sbin", "/sys",
                                      "/usr",   "/opt",    "/var",  "/lost+found"};

// The user's own folders, trimmed and absolute, with the XDG defaults placed under the home;
// system lists the fixed top-level folders.
struct ProtectedFolders {
    QString home, temp, config, data, cache;
    QStringList system;
    ProtectedFolders() {
        home = Trimmed(platform::HomeFolder());
        temp = EnvFolder("TMPDIR", QStringLiteral("/tmp"));
        config = EnvFolder("XDG_CONFIG_HOME", home + QStringLiteral("/.config"));
        data = EnvFolder("XDG_DATA_HOME", home + QStringLiteral("/.local/share"));
        cache = EnvFolder("XDG_CACHE_HOME", home + QStringLiteral("/.cache"));
        for (const char *s : kSystemFolders) system << QString::fromLatin1(s);
    }
    bool InSystem(const QString &p) const {
        // /var/tmp and everything below it is tested first, so the "/var" entry does not catch it.
        if (CompareTextMode(QStringLiteral("/var/tmp"), p, 1, true)) return false;
        for (const QString &s : system)
            if (CompareTextMode(s, p, 1, true)) return true;
        return false;
    }
    bool InTemp(const QString &p) const {
        // The own TMPDIR as well as both standard temporary folders, whatever TMPDIR says.
        return InFolder(temp, p) || InFolder(QStringLiteral("/tmp"), p) ||
               InFolder(QStringLiteral("/var/tmp"), p);
    }
    bool InUsers(const QString &p) const {
        return InFolder(QStringLiteral("/home"), p) || InFolder(QStringLiteral("/root"), p);
    }
};

// Built once, on first use, for the whole process (identification threads may ask at once).
const ProtectedFolders &Folders() {
    // A function-local static is initialised once, thread-safe under C++11; the environment is
    // read at the first call and later changes are not seen.
    static const ProtectedFolders folders;
    return folders;
}

// ---- tree deletion on open folders ----

// Empties the open folder dir (whose path is dirPath). Sub-folders are opened relative to it
// without following links and must stay on the device of the top folder.
uint32_t EmptyTree(const platform::DirHandle &dir, const QString &dirPath, bool toTrash,
                   uint64_t device) {
    std::vector<platform::DirEntry> entries;
    // The whole listing is read before any entry is removed from the folder.
    if (const uint32_t e = dir.ReadAll(entries)) return e;
    for (const platform::DirEntry &e : entries) {
        if (e.type == platform::EntryType::Dir) {
            uint32_t code = 0;
            platform::DirHandle sub = dir.OpenChild(e.name, &code);
            if (!sub.IsValid()) return code;
            platform::FileFacts f;
            if (const uint32_t fc = sub.Facts(f)) return fc;
            // The top folder's device must hold at every level; a mount root on the same device,
            // such as a bind mount, is refused too.
            if (f.device != device || f.isMountRoot) {
                // A file system mounted inside the tree (or a bind mount) is never deleted into.
                platform::SetLastError(kDenied);
                return kDenied;
            }
            if (const uint32_t r = EmptyTree(sub, Child(dirPath, e.name), toTrash, device))
                return r;
            // The emptied sub-folder's handle is dropped before the folder is removed by name from
            // its parent.
            sub = platform::DirHandle();
            // The walk stops at the first failure; whatever was already removed stays removed.
            if (const uint32_t r = dir.RemoveChildDir(e.name)) return r;
        } else if (e.type == platform::EntryType::Link) {
            // The link goes, whatever it points to; its target is never entered.
            if (const uint32_t r = dir.UnlinkChild(e.name)) return r;
        } else if (toTrash) {
            // Trashed through the open folder: the path is only named in the log.
            if (const uint32_t r = platform::MoveToTrashAt(dir, e.name)) {
                LogFailed("ShellDeleteFiles", Child(dirPath, e.name), r);
                return r;
            }
        } else if (const uint32_t r = dir.UnlinkChild(e.name)) {
            return r;
        }
    }
    return 0;
}

// Deletes the child folder name of parent (tree and folder). A child that is a link is unlinked.
uint32_t DeleteChildTree(const platform::DirHandle &parent, const QString &parentPath,
                         const QString &name, bool toTrash) {
    platform::FileFacts f;
    if (const uint32_t e = parent.ChildFacts(name, f)) return e;
    // The facts describe the child entry itself, so a link is seen as a link and only it is
    // removed.
    if (f.isLink) return parent.UnlinkChild(name);
    if (!f.isDir) {
        // A child that exists but is neither a folder nor a link gives 3, as a missing folder
        // does.
        platform::SetLastError(platform::ERROR_PATH_NOT_FOUND_CODE);
        return platform::ERROR_PATH_NOT_FOUND_CODE;
    }
    uint32_t code = 0;
    platform::DirHandle sub = parent.OpenChild(name, &code);
    if (!sub.IsValid()) return code;
    platform::FileFacts pf;
    if (const uint32_t e = parent.Facts(pf)) return e;
    // A child on another device than its parent, or a mount root, is refused before anything is
    // touched; the child's device then becomes the one every level below must keep.
    if (pf.device != f.device || f.isMountRoot) {
        platform::SetLastError(kDenied);
        return kDenied;
    }
    if (const uint32_t r = EmptyTree(sub, Child(parentPath, name), toTrash, f.device)) return r;
    sub = platform::DirHandle();
    return parent.RemoveChildDir(name);
}

// A sub-folder that another file system (or a bind mount) occupies: walks never enter it.
bool IsOtherFileSystem(const platform::DirHandle &sub, uint64_t device) {
    platform::FileFacts f;
    // Facts that cannot be read also count as foreign, so such a folder is skipped rather than
    // entered.
    return sub.Facts(f) != 0 || f.device != device || f.isMountRoot;
}

uint64_t DeviceOf(const platform::DirHandle &dir) {
    platform::FileFacts f;
    // With unreadable facts the all-ones device matches no sub-folder in practice, so the walk
    // enters none.
    return dir.Facts(f) == 0 ? f.device : ~0ull;
}

bool DeleteFilesIn(const platform::DirHandle &dir, const QString &dirPath, int64_t sizeLimit,
                   uint64_t dateLimit, bool smaller, bool older, bool recursive, uint64_t device) {
    bool failed = false;
    std::vector<platform::DirEntry> entries;
    // An unreadable listing is reported as a failure.
    if (dir.ReadAll(entries) != 0) return true;
    for (const platform::DirEntry &e : entries) {
        if (e.type == platform::EntryType::File) {
            platform::FileFacts f;
            // Only regular files qualify; an entry whose facts cannot be read is skipped without
            // counting as a failure.
            if (dir.ChildFacts(e.name, f) != 0 || !f.isRegular) continue;
            const bool bySize = smaller ? f.size < sizeLimit : f.size > sizeLimit;
            // Either test alone deletes: with older and a dateLimit of 0 no time can be below it,
            // so only size decides.
            const bool byDate = older ? f.lastWriteTime < dateLimit : f.lastWriteTime > dateLimit;
            if (bySize || byDate) {
                if (const uint32_t r = dir.UnlinkChild(e.name)) {
                    LogFailed("DeleteFilesFromDir", Child(dirPath, e.name), r);
                    failed = true;
                }
            }
        } else if (e.type == platform::EntryType::Dir && recursive) {
            platform::DirHandle sub = dir.OpenChild(e.name, nullptr);
            // A foreign file system is skipped quietly, while a sub-folder that cannot be opened
            // counts as a failure; other entries are still processed either way.
            if (sub.IsValid() && IsOtherFileSystem(sub, device)) continue;
            if (!sub.IsValid() || DeleteFilesIn(sub, Child(dirPath, e.name), sizeLimit, dateLimit,
                                                smaller, older, true, device))
                failed = true;
        }
    }
    return failed;
}

int32_t RemoveEmptyIn(const platform::DirHandle &dir, const QString &dirPath, bool alsoProtected,
                      uint64_t device) {
    std::vector<platform::DirEntry> entries;
    // Any failure returns -1, dropping the count of folders already removed.
    if (dir.ReadAll(entries) != 0) return -1;
    int32_t count = 0;
    for (const platform::DirEntry &e : entries) {
        if (e.type != platform::EntryType::Dir)
            continue; // links to folders are skipped, never entered
        const QString path = Child(dirPath, e.name);
        // The protected test works on the path text of each sub-folder, before it is opened.
        if (!alsoProtected && IsProtectedSystemPath(path)) continue;
        platform::DirHandle sub = dir.OpenChild(e.name, nullptr);
        if (!sub.IsValid()) return -1;
        if (IsOtherFileSystem(sub, device)) continue; // a mount point is never removed or entered
        // A non-empty folder is walked first and removed only when the walk removed something and
        // left it empty; a folder that still holds files stays, though removals below it still
        // count.
        if (!sub.IsEmpty()) {
            const int32_t below = RemoveEmptyIn(sub, path, alsoProtected, device);
            if (below < 0) return -1;
            count += below;
            if (below == 0 || !sub.IsEmpty()) continue;
        }
        // The handle is dropped before the folder is removed from its parent.
        sub = platform::DirHandle();
        if (dir.RemoveChildDir(e.name) != 0) return -1;
        ++count;
    }
    return count;
}

} // namespace

bool CompareTextMode(const QString &folder, const QString &path, int mode, bool caseSensitive) {
    const qsizetype fl = folder.size();
    // Compares the first n characters of both strings; folder "/usr" matches "/usr/lib" (the next
    // character is '/') but neither matches "/usrx".
    auto prefixEqual = [&](qsizetype n) {
        if (path.size() < n) return false;
        for (qsizetype i = 0; i < n; ++i) {
            QChar a = folder[i], b = path[i];
            if (!caseSensitive) {
                // Case is folded one QChar at a time.
                a = a.toLower();
                b = b.toLower();
            }
            if (a != b) return false;
        }
        return true;
    };
    const bool equal = path.size() == fl && prefixEqual(fl);
    const bool inside = path.size() > fl && path[fl] == '/' && prefixEqual(fl);
    switch (mode) {
    case 0: return equal;
    case 1: return equal || inside;
    case 2: return inside;
    default: return false;
    }
}

bool IsProtectedSystemPath(const QString &path) {
    const ProtectedFolders &f = Folders();
    const QString p = Trimmed(path);
    // The home is checked first: below it only the config and data folders are protected, and a
    // TMPDIR inside the home is free; "/home/u/docs" is unprotected while "/home/u/.config/x" is
    // protected.
    if (InFolder(f.home, p)) {
        if (InFolder(f.temp, p)) return false;
        return InFolder(f.config, p) || InFolder(f.data, p);
    }
    // Config or data folders placed outside the home stay protected.
    if (InFolder(f.config, p) || InFolder(f.data, p)) return true;
    // Temporary folders are tested before users and system folders, so a TMPDIR under /var remains
    // free.
    if (f.InTemp(p)) return false;
    if (f.InUsers(p)) return true;
    // The root counts only as itself; below it only the system list protects.
    return p == QLatin1String("/") || f.InSystem(p);
}

namespace {

// The test of IsDeletionForbidden on a path whose parent part is already its real place.
bool IsForbiddenRealPath(const QString &p) {
    const ProtectedFolders &f = Folders();
    // System folders and everything below them.
    if (f.InSystem(p)) return true;
    QString realHome;
    // Both the home as written and its resolved form are tried; an empty result is skipped in the
    // loop.
    platform::ResolvePath(f.home, realHome);
    for (const QString &home : {f.home, realHome}) {
        if (home.isEmpty()) continue;
        // The arguments are reversed, so this holds when p is the home or an ancestor of it: p
        // "/home" with home "/home/u" is forbidden.
        if (CompareTextMode(p, home, 1, true)) // the home itself or one of its parents
            return true;
    }
    // Inside the users roots only the own home's contents may go: "/home/v/x" is forbidden,
    // "/home/u/x" is not.
    if (f.InUsers(p) && !InFolder(f.home, p) && !InFolder(realHome, p))
        return true; // another user's home, /root or /home
    // Only the base folders themselves, written or resolved, are forbidden; their contents are
    // not.
    for (const QString &base : {f.config, f.data, f.cache, f.temp}) {
        QString realBase;
        platform::ResolvePath(base, realBase);
        if (p == base || p == realBase) return true;
    }
    return platform::IsMountRoot(p);
}

QString JoinReal(const QString &realParent, const QString &name) {
    // Avoids "//name" when the real parent is the root.
    return realParent == QLatin1String("/") ? '/' + name : realParent + '/' + name;
}

} // namespace

bool IsDeletionForbidden(const QString &path) {
    QString parent, name;
    platform::SplitParent(Trimmed(path), parent, name);
    // An empty name, ".", ".." or a bare "/" would name a different folder than the text suggests,
    // so each is refused.
    if (name.isEmpty() || name == QLatin1String("/") || name == QLatin1String(".") ||
        name == QLatin1String(".."))
        return true;
    // The real place of the folder, on the exact bytes: a link in the parent path could lead
    // anywhere. A parent that cannot be resolved is refused.
    QString realParent;
    // Only the parent is resolved; the last name is judged where it stands, so a link named
    // directly is later unlinked, not followed.
    if (platform::ResolvePath(parent, realParent) != 0) return true;
    return IsForbiddenRealPath(JoinReal(realParent, name));
}

bool IsUncPath(const QString &path) {
    // True for text beginning with two backslashes.
    return path.size() >= 2 && path.startsWith(QLatin1String("\\\\"));
}

uint32_t DeleteFileLong(const QString &path) {
    return platform::DeleteFileNoFollow(path);
}

uint32_t RemoveDirLong(const QString &path) {
    return platform::RemoveEmptyDir(path);
}

// The pause is the same every time: retryCount 3 with pauseMs 100 gives up to three retries, 300
// ms apart; a success ends the loop.
uint32_t DeleteFileRetry(const QString &path, int retryCount, int pauseMs) {
    uint32_t code = platform::DeleteFileNoFollow(path);
    for (int i = 0; code != 0 && i < retryCount; ++i) {
        std::this_thread::sleep_for(
            std::chrono::milliseconds(static_cast<int64_t>(retryCount) * pauseMs));
        code = platform::DeleteFileNoFollow(path);
    }
    return code;
}

uint32_t ShellDeleteFiles(const QStringList &paths, bool toTrash, int flags,
                          QStringList *notDeleted) {
    (void)flags; // nothing here asks the user anything
    uint32_t first = 0;
    for (const QString &p : paths) {
        uint32_t code;
        if (toTrash) {
            code = platform::MoveToTrash(p);
        } else {
            platform::FileFacts f;
            code = platform::GetFileFacts(p, f, false);
            // Folders go through DeleteDir with all of its checks; anything else is removed with
            // DeleteFileNoFollow.
            if (code == 0) code = f.isDir ? DeleteDir(p, false) : platform::DeleteFileNoFollow(p);
        }
        if (code != 0) {
            LogFailed("ShellDeleteFiles", p, code);
            if (notDeleted) notDeleted->append(p);
            // Only the first failure's code is returned; later failures are only logged and
            // listed.
            if (first == 0) first = code;
        }
    }
    // The last error is set even on success, to 0.
    platform::SetLastError(first);
    return first;
}

uint32_t DeleteDir(const QString &dir, bool toTrash) {
    const QString d = Trimmed(dir);
    // Trimming never empties a non-empty path, so this catches only empty input.
    if (d.isEmpty()) {
        platform::SetLastError(platform::ERROR_PATH_NOT_FOUND_CODE);
        return platform::ERROR_PATH_NOT_FOUND_CODE;
    }
    QString parentPath, name;
    platform::SplitParent(d, parentPath, name);
    if (IsDeletionForbidden(d)) {
        // A parent that does not exist holds nothing to delete; anything else is refused.
        platform::FileFacts pf;
        // The parent's existence is checked with links followed, to tell a missing path (3) from a
        // refusal (5).
        const uint32_t pc = platform::GetFileFacts(parentPath, pf, true);
        const uint32_t r =
            pc == platform::ERROR_FILE_NOT_FOUND_CODE || pc == platform::ERROR_PATH_NOT_FOUND_CODE
                ? platform::ERROR_PATH_NOT_FOUND_CODE
                : kDenied;
        platform::SetLastError(r);
        return r;
    }
    uint32_t code = 0;
    platform::DirHandle parent = platform::DirHandle::Open(parentPath, true, &code);
    // A missing parent is reported as 3, matching the missing-folder result.
    if (!parent.IsValid())
        return code == platform::ERROR_FILE_NOT_FOUND_CODE ? platform::ERROR_PATH_NOT_FOUND_CODE
                                                           : code;
    // Judged again on the folder now held open, so a link swapped in since the test above
    // cannot lead the deletion elsewhere.
    const QString realParent = platform::HandlePath(parent);
    if (realParent.isEmpty() || IsForbiddenRealPath(JoinReal(realParent, name))) {
        platform::SetLastError(kDenied);
        return kDenied;
    }
    platform::FileFacts f;
    // A child that is missing from the parent now held open gives 3.
    if (parent.ChildFacts(name, f) != 0) {
        platform::SetLastError(platform::ERROR_PATH_NOT_FOUND_CODE);
        return platform::ERROR_PATH_NOT_FOUND_CODE;
    }
    // parentPath as given is used only to name files in the log.
    return DeleteChildTree(parent, parentPath, name, toTrash);
}

// The top folder of a content deletion must not be a link either: its target would be emptied.
bool DeleteDirContent(const QString &dir, bool subFolders, bool deleteFiles) {
    platform::DirHandle handle = platform::DirHandle::Open(Trimmed(dir), false, nullptr);
    // An unopenable top folder is reported as a failure.
    if (!handle.IsValid()) return true;
    std::vector<platform::DirEntry> entries;
    if (handle.ReadAll(entries) != 0) return true;
    bool failed = false;
    for (const platform::DirEntry &e : entries) {
        const QString path = Child(dir, e.name);
        bool isFolder = e.type == platform::EntryType::Dir;
        if (e.type == platform::EntryType::Link) {
            // A link to a folder counts as a folder (only the link is removed).
            platform::FileFacts target;
            // Link targets are followed only for this test; a dangling link counts as a file and
            // is removed only with deleteFiles.
            isFolder = platform::GetFileFacts(path, target, true) == 0 && target.isDir;
        }
        if (isFolder) {
            if (!subFolders) continue;
            // DeleteChildTree removes only the link when the child is a link to a folder.
            if (const uint32_t r = DeleteChildTree(handle, Trimmed(dir), e.name, false)) {
                LogFailed("DeleteDirContent", path, r);
                failed = true;
            }
        } else if (deleteFiles) {
            if (const uint32_t r = handle.UnlinkChild(e.name)) {
                LogFailed("DeleteDirContent", path, r);
                failed = true;
            }
        }
    }
    return failed;
}

bool DeleteFilesFromDir(const QString &dir, int64_t sizeLimit, uint64_t dateLimit, bool smaller,
                        bool older, bool recursive) {
    platform::DirHandle handle = platform::DirHandle::Open(Trimmed(dir), false, nullptr);
    if (!handle.IsValid()) return true;
    // The device of the top folder is taken once and bounds the whole walk.
    return DeleteFilesIn(handle, Trimmed(dir), sizeLimit, dateLimit, smaller, older, recursive,
                         DeviceOf(handle));
}

int32_t RemoveEmptyDirs(const QString &dir, bool alsoProtected) {
    platform::DirHandle handle = platform::DirHandle::Open(Trimmed(dir), false, nullptr);
    // An unopenable folder gives -1, the same as any failure during the walk.
    if (!handle.IsValid()) return -1;
    return RemoveEmptyIn(handle, Trimmed(dir), alsoProtected, DeviceOf(handle));
}
