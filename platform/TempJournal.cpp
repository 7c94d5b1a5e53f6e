#include "platform/TempJournal.h"

#include "platform/FileNames.h"
#include "platform/FileSystem.h"

#include <QList>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace platform {

namespace {

constexpr char kMagic[] = "QBJ1";
constexpr char kSuffix[] = ".journal";

QByteArray ReadSmallFile(const QByteArray &path, qsizetype limit) {
    QByteArray data;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return data;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            data.append(buf, n);
            if (data.size() > limit) break;
        }
    }
    ::close(fd);
    return data;
}

QByteArray BootId() {
    static const QByteArray id = ReadSmallFile("/proc/sys/kernel/random/boot_id", 256).trimmed();
    return id;
}

// The start of a process in clock ticks after boot (field 22 of its stat line); empty when it
// does not run.
QByteArray StartTicks(pid_t pid) {
    const QByteArray stat = ReadSmallFile("/proc/" + QByteArray::number(pid) + "/stat", 4096);
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0) return QByteArray();
    // Fields after the command: state (3), ppid (4) ... starttime (22).
    const QList<QByteArray> rest = stat.mid(close + 2).split(' ');
    return rest.size() > 19 ? rest[19] : QByteArray();
}

QByteArray BaseName(const QByteArray &path) {
    return path.mid(path.lastIndexOf('/') + 1);
}

QByteArray ParentOf(const QByteArray &path) {
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

bool IsFolder(const QByteArray &path) {
    struct stat st;
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Missing(const QByteArray &path) {
    struct stat st;
    return ::lstat(path.constData(), &st) != 0 && errno == ENOENT;
}

// The names the program gives its own temporary files.
bool IsOwnTempName(const QByteArray &name) {
    if (name.startsWith(".~qb") && name.endsWith(".tmp") && name.size() > 8) return true;
    return name.startsWith('.') && (name.endsWith(".qbmove") || name.endsWith(".qbcopy")) &&
           name.size() > 8;
}

struct TJournal {
    std::mutex lock;
    QByteArray folder, path;
    int fd = -1;
    qsizetype headerSize = 0;
    uint64_t nextId = 0;
    int64_t open = 0;
};

TJournal &Journal() {
    static TJournal j;
    return j;
}

QByteArray OwnName() {
    const pid_t pid = ::getpid();
    return QByteArray::number(pid) + '-' + StartTicks(pid) + kSuffix;
}

// Called with the lock held.
bool EnsureOpen(TJournal &j) {
    if (j.fd >= 0) return true;
    if (j.folder.isEmpty()) return false;
    j.fd = ::open(j.path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (j.fd < 0) return false;
    const QByteArray header = QByteArray(kMagic) + ' ' + BootId() + '\n';
    if (::ftruncate(j.fd, 0) != 0 || !WriteAllToFd(j.fd, header)) {
        ::close(j.fd);
        j.fd = -1;
        return false;
    }
    j.headerSize = header.size();
    return true;
}

struct TEntry {
    char kind = 0;
    QByteArray path, extra;
};

struct TParsed {
    QByteArray bootId;
    std::map<uint64_t, TEntry> open; // in the order they were made
};

TParsed ParseJournal(const QByteArray &data) {
    TParsed p;
    const QList<QByteArray> lines = data.split('\n');
    // The last piece has no newline: a line cut by the kill, left out.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        if (i == 0) {
            if (line.startsWith(kMagic)) p.bootId = line.mid(qsizetype(sizeof kMagic));
            continue;
        }
        const QList<QByteArray> f = line.split(' ');
        bool ok = false;
        if (line.startsWith('+') && f.size() >= 3 && f[1].size() == 1) {
            const uint64_t id = f[0].mid(1).toULongLong(&ok);
            if (!ok) continue;
            TEntry e;
            e.kind = f[1][0];
            e.path = QByteArray::fromHex(f[2]);
            if (f.size() >= 4) e.extra = QByteArray::fromHex(f[3]);
            if (!e.path.startsWith('/')) continue;
            p.open[id] = e;
        } else if (line.startsWith('-')) {
            const uint64_t id = line.mid(1).toULongLong(&ok);
            if (ok) p.open.erase(id);
        }
    }
    return p;
}

QByteArray EntryLine(uint64_t id, const TEntry &e) {
    QByteArray line = '+' + QByteArray::number(id) + ' ' + e.kind + ' ' + e.path.toHex();
    if (!e.extra.isEmpty()) line += ' ' + e.extra.toHex();
    return line + '\n';
}

} // namespace

void OpenTempJournal(const QString &folder) {
    TJournal &j = Journal();
    std::lock_guard<std::mutex> guard(j.lock);
    // Without the process table nobody could tell later whether this run is gone.
    if (StartTicks(::getpid()).isEmpty()) return;
    j.folder = NameToBytes(folder);
    while (j.folder.size() > 1 && j.folder.endsWith('/')) j.folder.chop(1);
    ::mkdir(j.folder.constData(), 0700);
    j.path = j.folder + '/' + OwnName();
}

void CloseTempJournal() {
    TJournal &j = Journal();
    std::lock_guard<std::mutex> guard(j.lock);
    if (j.fd >= 0) {
        ::close(j.fd);
        j.fd = -1;
    }
    if (j.open == 0 && !j.path.isEmpty()) ::unlink(j.path.constData());
    j.folder.clear();
    j.path.clear();
}

TJournalEntry::TJournalEntry(eJournalKind kind, const QByteArray &path, const QByteArray &extra) {
    TJournal &j = Journal();
    std::lock_guard<std::mutex> guard(j.lock);
    if (!EnsureOpen(j)) return;
    TEntry e;
    e.kind = char(kind);
    e.path = path;
    e.extra = extra;
    const uint64_t id = ++j.nextId;
    if (!WriteAllToFd(j.fd, EntryLine(id, e))) return;
    id_ = id;
    ++j.open;
}

TJournalEntry &TJournalEntry::operator=(TJournalEntry &&other) noexcept {
    if (this != &other) {
        Done();
        id_ = other.id_;
        other.id_ = 0;
    }
    return *this;
}

void TJournalEntry::Done() {
    if (id_ == 0) return;
    TJournal &j = Journal();
    std::lock_guard<std::mutex> guard(j.lock);
    const uint64_t id = id_;
    id_ = 0;
    if (j.open > 0) --j.open;
    if (j.fd < 0) return;
    if (j.open == 0) {
        // Nothing open: the journal shrinks back to its first line.
        if (::ftruncate(j.fd, j.headerSize) == 0) return;
    }
    WriteAllToFd(j.fd, '-' + QByteArray::number(id) + '\n');
}

TJournalCleanup CleanUpDeadRuns(const QString &folderName,
                                const std::function<void(const QString &)> &recoverRenames) {
    TJournalCleanup result;
    if (StartTicks(::getpid()).isEmpty()) return result; // no process table: nothing is known
    QByteArray folder = NameToBytes(folderName);
    while (folder.size() > 1 && folder.endsWith('/')) folder.chop(1);
    DIR *dir = ::opendir(folder.constData());
    if (!dir) return result;
    std::vector<QByteArray> names;
    while (dirent *d = ::readdir(dir)) {
        const QByteArray name(d->d_name);
        if (name.endsWith(kSuffix)) names.push_back(name);
    }
    ::closedir(dir);

    // Which journals belong to running processes; their open places are not touched.
    std::set<QByteArray> ownedByLiving;
    std::vector<std::pair<QByteArray, TParsed>> dead;
    for (const QByteArray &name : names) {
        const QByteArray stem = name.left(name.size() - qsizetype(sizeof kSuffix) + 1);
        const qsizetype dash = stem.indexOf('-');
        bool ok = false;
        const pid_t pid = dash > 0 ? pid_t(stem.left(dash).toInt(&ok)) : 0;
        if (!ok || pid <= 0) continue;
        const QByteArray path = folder + '/' + name;
        TParsed parsed = ParseJournal(ReadSmallFile(path, 64 << 20));
        const bool sameBoot = parsed.bootId.isEmpty() || parsed.bootId == BootId();
        const QByteArray ticks = StartTicks(pid);
        const bool living = sameBoot && !ticks.isEmpty() && ticks == stem.mid(dash + 1);
        if (living) {
            for (const auto &[id, e] : parsed.open) ownedByLiving.insert(e.path);
        } else {
            dead.emplace_back(path, std::move(parsed));
        }
    }

    for (auto &[path, parsed] : dead) {
        ++result.DeadRuns;
        std::map<uint64_t, TEntry> kept;
        for (const auto &[id, e] : parsed.open) {
            if (ownedByLiving.count(e.path)) continue; // another run's now
            const QByteArray parent = ParentOf(e.path);
            switch (e.kind) {
            case char(eJournalKind::TempFile): {
                if (!IsFolder(parent)) {
                    kept[id] = e;
                    break;
                }
                struct stat st;
                if (IsOwnTempName(BaseName(e.path)) && ::lstat(e.path.constData(), &st) == 0 &&
                    S_ISREG(st.st_mode) && ::unlink(e.path.constData()) == 0)
                    ++result.Removed;
                break;
            }
            case char(eJournalKind::TrashInfo): {
                if (!IsFolder(parent) || !IsFolder(ParentOf(e.extra))) {
                    kept[id] = e;
                    break;
                }
                // The entry was written but its file never moved in: an entry that restores
                // nothing. The file itself is still where it was.
                struct stat st;
                if (e.path.endsWith(".trashinfo") && !e.extra.isEmpty() &&
                    ::lstat(e.path.constData(), &st) == 0 && S_ISREG(st.st_mode) &&
                    Missing(e.extra) && ::unlink(e.path.constData()) == 0)
                    ++result.Removed;
                break;
            }
            case char(eJournalKind::RenameCycle):
                if (!IsFolder(e.path)) {
                    kept[id] = e;
                    break;
                }
                if (recoverRenames) recoverRenames(NameFromBytes(e.path));
                ++result.RenameFolders;
                break;
            default: break;
            }
        }
        result.Kept += int32_t(kept.size());
        if (kept.empty()) {
            ::unlink(path.constData());
            continue;
        }
        // What is out of reach now is tried again at a later start.
        QByteArray text = QByteArray(kMagic) + ' ' + parsed.bootId + '\n';
        for (const auto &[id, e] : kept) text += EntryLine(id, e);
        const QByteArray temp = path + ".new";
        const int fd =
            ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) continue;
        const bool written = WriteAllToFd(fd, text) && ::fsync(fd) == 0;
        ::close(fd);
        if (!written || ::rename(temp.constData(), path.constData()) != 0)
            ::unlink(temp.constData());
    }
    return result;
}

} // namespace platform
