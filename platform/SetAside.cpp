#include "platform/SetAside.h"

#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "platform/JournalPaths.h"
#include "platform/Trash.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

using namespace journalpaths;

constexpr char kAsideSuffix[] = ".qbaside";
constexpr qsizetype kMaxNameBytes = 255;
constexpr qsizetype kMaxTrashInfoBytes = 64 << 10;

// The "Path=" value of a .trashinfo (bounded), empty when it has none.
QByteArray TrashInfoPath(const QByteArray &info) {
    const int fd = ::open(info.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return QByteArray();
    QByteArray data;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxTrashInfoBytes) {
        data.resize(qsizetype(st.st_size));
        const ssize_t n = ::read(fd, data.data(), size_t(data.size()));
        data.resize(n > 0 ? qsizetype(n) : 0);
    }
    ::close(fd);
    for (const QByteArray &line : data.split('\n'))
        if (line.startsWith("Path=")) return line.mid(5).trimmed();
    return QByteArray();
}

} // namespace

QByteArray AsideName(const QByteArray &name, int attempt) {
    const QByteArray suffix =
        (attempt > 0 ? '.' + QByteArray::number(attempt) : QByteArray()) + kAsideSuffix;
    // A long name is cut so that the private name is still one name of the file system.
    return '.' + name.left(kMaxNameBytes - 1 - suffix.size()) + suffix;
}

bool IsAsideName(const QByteArray &name) {
    return name.startsWith('.') && name.endsWith(kAsideSuffix) &&
           name.size() > qsizetype(sizeof kAsideSuffix);
}

TSetAside::~TSetAside() {
    if (aside_) PutBack();
}

uint32_t TSetAside::Take(const QString &path, const TFileStamp &compared,
                         const std::function<bool()> &keptUnchanged) {
    if (aside_) return ERROR_INVALID_PARAMETER_CODE;
    const QByteArray p = NameToBytes(path);
    const qsizetype slash = p.lastIndexOf('/');
    const QByteArray name = p.mid(slash + 1);
    if (slash < 0 || name.isEmpty() || name == "." || name == "..")
        return ERROR_INVALID_PARAMETER_CODE;
    // Still the file the comparison read: a file put in its place, or one written into with its
    // time put back, is not.
    TFileStamp now;
    if (!StampOfPath(p, now)) return SetLastErrorFromErrno(errno);
    if (!now.Unchanged(compared)) return kChangedSinceCompared;
    StepMoment(eStepMoment::BeforeStep, p);
    uint32_t rc = ERROR_ALREADY_EXISTS_CODE;
    QByteArray aside;
    for (int attempt = 0; rc == ERROR_ALREADY_EXISTS_CODE && attempt < 8; ++attempt) {
        aside = p.left(slash + 1) + AsideName(name, attempt);
        // Listed before it is made: a run killed after the rename leaves an entry that puts the
        // file back.
        journal_ = TJournalEntry(eJournalKind::SetAside, aside, p, {compared.IdentityText()});
        rc = RenameNoReplace(path, NameFromBytes(aside));
        if (rc != 0) journal_.Done();
    }
    if (rc != 0) return rc;
    path_ = path;
    asidePath_ = NameFromBytes(aside);
    aside_ = true;
    StepMoment(eStepMoment::AfterStep, p);
    // What the rename took is the compared file: not one put in its place during the rename.
    TFileStamp moved;
    if (StampOfPath(aside, moved) && moved.SameFile(compared) &&
        (!keptUnchanged || keptUnchanged()))
        return 0;
    PutBack();
    return kChangedSinceCompared;
}

uint32_t TSetAside::Remove() {
    if (!aside_) return ERROR_INVALID_PARAMETER_CODE;
    const uint32_t rc = DeleteFileNoFollow(asidePath_);
    if (rc != 0) return rc;
    aside_ = false;
    journal_.Done();
    return 0;
}

uint32_t TSetAside::PutBack() {
    if (!aside_) return 0;
    aside_ = false;
    const uint32_t rc = RenameNoReplace(asidePath_, path_);
    if (rc == 0)
        journal_.Done();
    else
        journal_.Keep(); // its name is taken, or out of reach: the next start tries again
    return rc;
}

bool SettleSetAside(const QByteArray &aside, const QByteArray &name) {
    // Only a private name of the program's beside the name it stands for.
    if (!IsCleanPath(aside) || !IsCleanPath(name) || ParentOf(aside) != ParentOf(name) ||
        !IsAsideName(BaseName(aside)))
        return true;
    if (!IsRealFolder(ParentOf(aside))) {
        struct stat st;
        return ::lstat(ParentOf(aside).constData(), &st) == 0; // a folder out of reach: later
    }
    struct stat st;
    if (::lstat(aside.constData(), &st) != 0) return true; // nothing aside: the step had ended
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return true;
    // Whatever the job renamed aside stood under this name; a file put there since stays, and
    // the one aside takes the next free name beside it ("NAME (2).ext"), in sight again rather
    // than under a hidden name of the program's.
    if (::renameat2(AT_FDCWD, aside.constData(), AT_FDCWD, name.constData(), RENAME_NOREPLACE) ==
            0 ||
        errno != EEXIST)
        return true;
    const QByteArray base = BaseName(name);
    const qsizetype dot = base.lastIndexOf('.');
    const QByteArray stem = dot > 0 ? base.left(dot) : base;
    const QByteArray ext = dot > 0 ? base.mid(dot) : QByteArray();
    for (int n = 2; n < 100; ++n) {
        const QByteArray mark = " (" + QByteArray::number(n) + ')';
        const QByteArray free = ParentOf(name) + '/' +
                                stem.left(kMaxNameBytes - mark.size() - ext.size()) + mark + ext;
        if (::renameat2(AT_FDCWD, aside.constData(), AT_FDCWD, free.constData(),
                        RENAME_NOREPLACE) == 0 ||
            errno != EEXIST)
            break;
    }
    return true;
}

bool SettleTrashedFile(const QByteArray &info, const QByteArray &file,
                       const QList<QByteArray> &more, int32_t &removed) {
    if (more.size() < 2) return true;
    const QByteArray &original = more[0], &identity = more[1];
    if (!IsCleanPath(original) || !IsIdentityText(identity)) return true;
    TFileStamp now;
    if (!StampOfPath(file, now)) return true;
    // The compared file: the Trash keeps it, as the job meant.
    if (now.IdentityText() == identity) return true;
    // Only to the place the entry itself names (a top-level Trash names it from its disk's top
    // folder).
    const QByteArray named = TrashInfoPath(info);
    const QByteArray recorded = TrashInfoPathText(original);
    if (named.isEmpty() || (named != recorded && !recorded.endsWith('/' + named))) return true;
    if (!IsRealFolder(ParentOf(original))) return true;
    if (::renameat2(AT_FDCWD, file.constData(), AT_FDCWD, original.constData(), RENAME_NOREPLACE) !=
        0)
        return true;
    if (::unlink(info.constData()) == 0) ++removed;
    return true;
}

} // namespace platform
