/*
 * Implements the file helpers on the platform layer's file facts and directory handles. The facts
 * are repacked into the Windows-shaped records of the header, and 64-bit sizes, times and inode
 * numbers are split into 32-bit halves. Listings and size sums walk folders through opened
 * directory handles, depth first, with one shared test (Enterable) that decides whether a
 * sub-folder is entered. Failures inside a walk skip the entry and are not reported, so a partial
 * listing or sum is returned as if complete. Copying retries once after creating a missing target
 * folder.
 */
#include "core/FileUtils.h"

#include "platform/ErrorCodes.h"
#include "platform/FileSystem.h"

#include <algorithm>

namespace {

// Size is split as unsigned: 0x100000005 gives high 1, low 5.
void FillAttributeData(const platform::FileFacts &f, WIN32_FILE_ATTRIBUTE_DATA &d) {
    d.dwFileAttributes = f.attributes;
    d.ftCreationTime = platform::FileTimeRecord(f.creationTime);
    d.ftLastAccessTime = platform::FileTimeRecord(f.lastAccessTime);
    d.ftLastWriteTime = platform::FileTimeRecord(f.lastWriteTime);
    d.nFileSizeHigh = static_cast<uint32_t>(static_cast<uint64_t>(f.size) >> 32);
    d.nFileSizeLow = static_cast<uint32_t>(f.size);
}

// Joins with one slash only: "/" + "tmp" gives "/tmp", "a" + "b" gives "a/b".
QString Child(const QString &dir, const QString &name) {
    QString path;
    path.reserve(dir.size() + 1 + name.size());
    path += dir;
    if (!dir.endsWith('/')) path += u'/';
    path += name;
    return path;
}

// A sub-folder the walks may enter: reached without a link, and not a kernel file system.
bool Enterable(const platform::DirHandle &parent, const platform::DirHandle &child) {
    // Facts that cannot be read refuse the folder. A child on the parent's device is always
    // entered; a child on another device is entered only when it is not a pseudo file system.
    platform::FileFacts pf, cf;
    if (parent.Facts(pf) != 0 || child.Facts(cf) != 0) return false;
    return pf.device == cf.device || !child.IsPseudoFileSystem();
}

// Pre-order walk: a folder is appended before its contents.
void ListLevel(const platform::DirHandle &handle, const QString &dir, QStringList *files,
               QStringList *folders, int depth, const QString &mask, const QStringList *excluded) {
    handle.ForEach([&](const platform::DirEntry &e) {
        // The mask is tested before the type, so a folder whose name fails it is neither listed
        // nor entered, and nothing below it is found.
        if (!platform::MatchFindMask(e.name, mask)) return true;
        platform::EntryType type = e.type;
        if (type == platform::EntryType::Link) {
            // A link to a file counts as the file; a link to a folder is a reparse point,
            // listed nowhere and never entered.
            platform::FileFacts target;
            // The target's facts come from the joined path, not from the handle; a link whose
            // facts fail or whose target is not a regular file is dropped.
            if (platform::GetFileFacts(Child(dir, e.name), target, true) != 0 || !target.isRegular)
                return true;
            type = platform::EntryType::File;
        }
        if (type == platform::EntryType::File) {
            if (files) files->append(Child(dir, e.name));
        } else if (type == platform::EntryType::Dir) {
            const QString path = Child(dir, e.name);
            if (folders) folders->append(path);
            // Depth 0 lists this level only. A negative depth is passed on unchanged (no limit),
            // and a positive one is lowered by one. With depth 1, the children of dir are listed
            // and entered, but their sub-folders are only listed.
            if (depth != 0 &&
                !(excluded && std::binary_search(excluded->begin(), excluded->end(), path))) {
                platform::DirHandle sub = handle.OpenChild(e.name, nullptr);
                if (sub.IsValid() && Enterable(handle, sub))
                    ListLevel(sub, path, files, folders, depth < 0 ? depth : depth - 1, mask,
                              excluded);
            }
        }
        return true;
    });
}

// Only entries typed File add their size and only Dir entries are descended, so links add nothing.
// A child whose facts fail adds 0.
uint64_t DirSize(const platform::DirHandle &handle, bool recursive) {
    uint64_t total = 0;
    handle.ForEach([&](const platform::DirEntry &e) {
        if (e.type == platform::EntryType::File) {
            platform::FileFacts f;
            if (handle.ChildFacts(e.name, f) == 0) total += static_cast<uint64_t>(f.size);
        } else if (e.type == platform::EntryType::Dir && recursive) {
            platform::DirHandle sub = handle.OpenChild(e.name, nullptr);
            if (sub.IsValid() && Enterable(handle, sub)) total += DirSize(sub, true);
        }
        return true;
    });
    return total;
}

// "/a" gives "/", "a/b" gives "a", "name" gives an empty string.
QString DirectoryPart(const QString &path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0) return QString();
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

} // namespace

// The size and the optional outputs are filled from one facts call; the handle facts are filled
// after them.
int64_t GetFileInfo(const QString &path, WIN32_FILE_ATTRIBUTE_DATA *facts,
                    BY_HANDLE_FILE_INFORMATION *handleFacts, platform::FILETIME *creation,
                    platform::FILETIME *lastWrite, platform::FILETIME *lastAccess,
                    uint32_t *error) {
    platform::FileFacts f;
    int64_t size;
    const uint32_t code = platform::GetFileFacts(path, f, true);
    if (code == 0) {
        size = f.size;
        if (facts) FillAttributeData(f, *facts);
        if (creation) *creation = platform::FileTimeRecord(f.creationTime);
        if (lastWrite) *lastWrite = platform::FileTimeRecord(f.lastWriteTime);
        if (lastAccess) *lastAccess = platform::FileTimeRecord(f.lastAccessTime);
        if (error) *error = 0;
    } else {
        size = -1;
        if (error) *error = code;
    }
    if (handleFacts) {
        // Short-circuit: f.isDir is read only when the facts call succeeded. Asking handle facts
        // of a folder returns -1 even though the size and the other outputs were already filled.
        if (code != 0 || f.isDir) {
            // Opening a folder as a file fails, as it does on Windows.
            const uint32_t e = code != 0 ? code : platform::ERROR_ACCESS_DENIED_CODE;
            // The last error is set as well, so a caller reading it sees the same code as *error.
            platform::SetLastError(e);
            if (error) *error = e;
            return -1;
        }
        BY_HANDLE_FILE_INFORMATION &h = *handleFacts;
        h.dwFileAttributes = f.attributes;
        h.ftCreationTime = platform::FileTimeRecord(f.creationTime);
        h.ftLastAccessTime = platform::FileTimeRecord(f.lastAccessTime);
        h.ftLastWriteTime = platform::FileTimeRecord(f.lastWriteTime);
        // The 64-bit device number is folded to 32 bits by XOR of its halves; different devices
        // can share a serial.
        h.dwVolumeSerialNumber = static_cast<uint32_t>(f.device ^ (f.device >> 32));
        h.nFileSizeHigh = static_cast<uint32_t>(static_cast<uint64_t>(f.size) >> 32);
        h.nFileSizeLow = static_cast<uint32_t>(f.size);
        h.nNumberOfLinks = static_cast<uint32_t>(f.links);
        h.nFileIndexHigh = static_cast<uint32_t>(f.inode >> 32);
        h.nFileIndexLow = static_cast<uint32_t>(f.inode);
    }
    return size;
}

void ListDirContent(const QString &dir, QStringList *files, QStringList *folders, int depth,
                    const QString &mask, const QStringList *excluded) {
    // A folder that cannot be opened lists nothing and reports no error.
    platform::DirHandle handle = platform::DirHandle::Open(dir, true, nullptr);
    if (handle.IsValid()) ListLevel(handle, dir, files, folders, depth, mask, excluded);
}

uint64_t GetDirSize(const QString &dir, bool recursive) {
    platform::DirHandle handle = platform::DirHandle::Open(dir, true, nullptr);
    // 0 both for an unopenable folder and for one with no files.
    return handle.IsValid() ? DirSize(handle, recursive) : 0;
}

// Climbs toward the root until a folder exists. For "/a/b/c" with only "/a" existing, it returns
// "/a". The loop stops when DirectoryPart no longer shortens the path, as at "/" or at an empty
// string, and then returns an empty string.
QString ExistingParentDir(const QString &path) {
    QString p = path;
    while (!platform::IsExistingDir(p)) {
        const QString up = DirectoryPart(p);
        if (up.size() >= p.size()) return QString();
        p = up;
    }
    return p;
}

// Cuts at the last slash count times. "/a/b/c" with 2 gives "/a"; "/a" with 1 gives an empty
// string (unlike DirectoryPart); a count of 0 or less returns the path unchanged.
QString ExtractParentDir(const QString &path, int count) {
    QString p = path;
    for (int i = 0; i < count; ++i) {
        const qsizetype slash = p.lastIndexOf('/');
        if (slash < 0) return QString();
        p = p.left(slash);
    }
    return p;
}

void FilesReport(QStringList &lines, const QString &separator) {
    for (QString &line : lines) {
        platform::FileFacts f;
        const uint32_t code = platform::GetFileFacts(line, f, true);
        if (code == 0)
            line += separator + QString::number(f.size);
        else
            line +=
                separator + QStringLiteral("Error=") + QString::number(static_cast<int32_t>(code));
    }
}

// Copies the times, attributes and size halves. The name is cut to kMaxFindName units, and the
// reserved fields and the alternate name are cleared.
void InitFindData(WIN32_FIND_DATAW &out, const WIN32_FILE_ATTRIBUTE_DATA &facts,
                  const QString &name) {
    out.dwFileAttributes = facts.dwFileAttributes;
    out.ftCreationTime = facts.ftCreationTime;
    out.ftLastAccessTime = facts.ftLastAccessTime;
    out.ftLastWriteTime = facts.ftLastWriteTime;
    out.nFileSizeHigh = facts.nFileSizeHigh;
    out.nFileSizeLow = facts.nFileSizeLow;
    out.dwReserved0 = 0;
    out.dwReserved1 = 0;
    out.cAlternateFileName.clear();
    out.cFileName = name.left(kMaxFindName);
}

uint32_t SetFileTimes(const QString &path, const platform::FILETIME *creation,
                      const platform::FILETIME *lastAccess, const platform::FILETIME *lastWrite) {
    // Each given time is converted to its 64-bit value. A null pointer stays null in the native
    // call, so only the given times are passed to be changed.
    uint64_t c = 0, a = 0, w = 0;
    if (creation) c = platform::FileTimeValue(*creation);
    if (lastAccess) a = platform::FileTimeValue(*lastAccess);
    if (lastWrite) w = platform::FileTimeValue(*lastWrite);
    return platform::SetFileTimesNative(path, creation ? &c : nullptr, lastAccess ? &a : nullptr,
                                        lastWrite ? &w : nullptr);
}

bool IsDirEmptyOrMissing(const QString &dir) {
    if (!platform::IsExistingDir(dir)) return true;
    platform::DirHandle handle = platform::DirHandle::Open(dir, true, nullptr);
    // An existing folder that cannot be opened counts as not empty.
    return handle.IsValid() && handle.IsEmpty();
}

QString UniqueFileName(const QString &path, bool fullPath) {
    const qsizetype slash = path.lastIndexOf('/');
    // A dot counts as an extension only after the last slash, so in "d.v2/file" the whole path is
    // the base.
    const qsizetype dot = path.lastIndexOf('.');
    const bool hasExt = dot > slash;
    const QString base = hasExt ? path.left(dot) : path;
    const QString ext = hasExt ? path.mid(dot) : QString();
    QString candidate;
    // A dangling link also takes its name: something created there would follow it.
    for (int n = 2;; ++n) {
        // The given name itself is never tested; numbering starts at 2. "/t/a.txt" tries "/t/a
        // (2).txt", then "/t/a (3).txt", and so on, with no upper bound.
        candidate = base + QStringLiteral(" (") + QString::number(n) + ')' + ext;
        if (!platform::PathExistsNoFollow(candidate)) break;
    }
    return fullPath ? candidate : candidate.mid(candidate.lastIndexOf('/') + 1);
}

uint32_t ForceDirectoriesErr(const QString &dir) {
    return platform::CreateDirChain(dir);
}

uint32_t CopyFileForce(const QString &source, const QString &target, bool failIfExists) {
    // The first attempt runs as asked. Only ERROR_PATH_NOT_FOUND with a source that still exists
    // leads to creating the folder and one retry.
    uint32_t code = platform::CopyRegularFile(source, target, failIfExists);
    // Only a missing target folder is mended, never a missing source.
    if (code == platform::ERROR_PATH_NOT_FOUND_CODE && platform::PathExists(source)) {
        const QString folder = DirectoryPart(target);
        // A target with no slash has no folder to create, so the first error is kept.
        if (folder.isEmpty()) return code;
        code = ForceDirectoriesErr(folder);
        // If creating the folder fails, its code is returned instead of the copy's.
        if (code == 0) code = platform::CopyRegularFile(source, target, failIfExists);
    }
    return code;
}
