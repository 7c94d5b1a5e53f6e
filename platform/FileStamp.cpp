/*
 * Fills TFileStamp records from one stat call on a descriptor, a path, a link's target or a folder
 * entry, then compares them, prints them and checks their text form. Each StampOf or StampAt
 * function copies the result through FromStat and returns false without touching the stamp when
 * the name is empty or the call fails. IsIdentityText accepts the text IdentityText writes. A
 * process-wide atomic hook, stored by SetStepHookForTests, is called by StepMoment at each moment
 * a job reports.
 */
#include "platform/FileStamp.h"

#include <QList>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>

namespace platform {

namespace {

// Nanoseconds are kept beside the seconds, so two writes within the same second still give
// different stamps.
void FromStat(const struct stat &st, TFileStamp &s) {
    s.Device = uint64_t(st.st_dev);
    s.Inode = uint64_t(st.st_ino);
    s.Size = int64_t(st.st_size);
    s.MTimeSec = int64_t(st.st_mtim.tv_sec);
    s.MTimeNsec = int64_t(st.st_mtim.tv_nsec);
    s.CTimeSec = int64_t(st.st_ctim.tv_sec);
    s.CTimeNsec = int64_t(st.st_ctim.tv_nsec);
}

// Null means no hook is set, and StepMoment then does nothing.
std::atomic<TStepHook> gStepHook{nullptr};

bool AllDigits(const QByteArray &text) {
    // 20 digits is the length of the largest uint64_t, so longer text cannot be a field
    // IdentityText writes; an empty part fails as well.
    if (text.isEmpty() || text.size() > 20) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

} // namespace

bool TFileStamp::SameFile(const TFileStamp &o) const {
    // Both stamps must be Known: two unread stamps (Size -1, every other field 0) never count as
    // the same file.
    return Known() && o.Known() && Device == o.Device && Inode == o.Inode && Size == o.Size &&
           MTimeSec == o.MTimeSec && MTimeNsec == o.MTimeNsec;
}

bool TFileStamp::Unchanged(const TFileStamp &o) const {
    return SameFile(o) && CTimeSec == o.CTimeSec && CTimeNsec == o.CTimeNsec;
}

QByteArray TFileStamp::IdentityText() const {
    // An unread stamp gives empty text.
    if (!Known()) return QByteArray();
    return QByteArray::number(qulonglong(Device)) + ':' + QByteArray::number(qulonglong(Inode)) +
           ':' + QByteArray::number(qlonglong(Size)) + ':' +
           QByteArray::number(qlonglong(MTimeSec)) + '.' + QByteArray::number(qlonglong(MTimeNsec));
}

bool StampOfDescriptor(int fd, TFileStamp &stamp) {
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) return false;
    FromStat(st, stamp);
    return true;
}

bool StampOfPath(const QByteArray &path, TFileStamp &stamp) {
    struct stat st;
    // An empty path is refused before lstat, and the stamp keeps what it held.
    if (path.isEmpty() || ::lstat(path.constData(), &st) != 0) return false;
    FromStat(st, stamp);
    return true;
}

bool StampOfTarget(const QByteArray &path, TFileStamp &stamp) {
    struct stat st;
    if (path.isEmpty() || ::stat(path.constData(), &st) != 0) return false;
    FromStat(st, stamp);
    return true;
}

bool StampAt(int dirFd, const QByteArray &name, TFileStamp &stamp) {
    struct stat st;
    // AT_SYMLINK_NOFOLLOW: an entry that is a link gives the facts of the link itself.
    if (name.isEmpty() || ::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    FromStat(st, stamp);
    return true;
}

bool IsIdentityText(const QByteArray &text) {
    // Example: "64:77:10:-3.5" splits into "64", "77", "10" and "-3.5"; the last splits into "-3"
    // and "5", and "-3" without its sign is "3", so every check passes.
    const QList<QByteArray> parts = text.split(':');
    if (parts.size() != 4) return false;
    const QList<QByteArray> time = parts[3].split('.');
    // Only the seconds may carry a sign; a '-' in any other part fails AllDigits.
    const bool negative = parts[3].startsWith('-'); // a time before 1970
    if (time.size() != 2) return false;
    return AllDigits(parts[0]) && AllDigits(parts[1]) && AllDigits(parts[2]) &&
           AllDigits(negative ? time[0].mid(1) : time[0]) && AllDigits(time[1]);
}

void SetStepHookForTests(TStepHook hook) {
    gStepHook.store(hook);
}

void StepMoment(eStepMoment moment, const QByteArray &path) {
    if (const TStepHook hook = gStepHook.load(std::memory_order_relaxed)) hook(moment, path);
}

} // namespace platform
