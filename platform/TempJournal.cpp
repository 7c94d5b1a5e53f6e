#include "platform/TempJournal.h"

#include "platform/FileNames.h"
#include "platform/FileStamp.h"
#include "platform/FileSystem.h"
#include "platform/JournalPaths.h"
#include "platform/SetAside.h"
#include "platform/Trash.h"

#include <QList>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace platform {

namespace {

using namespace journalpaths;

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

// "<T>/info/<N>.trashinfo" and "<T>/files/<N>" of one Trash T: the pair a Trash entry is.
bool IsTrashPair(const QByteArray &info, const QByteArray &file) {
    if (!IsCleanPath(info) || !IsCleanPath(file)) return false;
    const QByteArray infoDir = ParentOf(info), filesDir = ParentOf(file);
    const QByteArray trash = ParentOf(infoDir);
    const QByteArray name = BaseName(file);
    return BaseName(infoDir) == "info" && BaseName(filesDir) == "files" &&
           ParentOf(filesDir) == trash && IsUserTrashFolder(trash) && !name.isEmpty() &&
           BaseName(info) == name + ".trashinfo";
}

constexpr char kLinkSuffix[] = ".TMP_LINK_QBK";
constexpr char kAsideSuffix[] = "-aside";
// The live journal is rewritten with only its open entries when it grows past this.
constexpr int64_t kCompactBytes = 256 << 10;
// Fields of an entry line read at most: id, kind, path, extra and the details.
constexpr qsizetype kMaxFields = 12;

struct TJournal {
    std::mutex lock;
    QByteArray folder, path;
    int fd = -1;
    qsizetype headerSize = 0;
    uint64_t nextId = 0;
    int64_t open = 0;
    int64_t written = 0;                   // bytes after the header
    std::map<uint64_t, QByteArray> lines;  // the open entries' lines
    int64_t openBytes = 0;
};

TJournal &Journal() {
    static TJournal j;
    return j;
}

QByteArray OwnName() {
    const pid_t pid = ::getpid();
    return QByteArray::number(pid) + '-' + StartTicks(pid) + kSuffix;
}

QByteArray Header() {
    return QByteArray(kMagic) + ' ' + BootId() + '\n';
}

// Called with the lock held.
bool EnsureOpen(TJournal &j) {
    if (j.fd >= 0) return true;
    if (j.folder.isEmpty()) return false;
    j.fd = ::open(j.path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (j.fd < 0) return false;
    const QByteArray header = Header();
    if (::ftruncate(j.fd, 0) != 0 || !WriteAllToFd(j.fd, header)) {
        ::close(j.fd);
        j.fd = -1;
        return false;
    }
    j.headerSize = header.size();
    j.written = 0;
    return true;
}

// Writes the open entries alone to a new file and puts it in the journal's place (a kill at any
// moment leaves the old journal or the new one whole). Called with the lock held.
void Compact(TJournal &j) {
    QByteArray text = Header();
    const qsizetype header = text.size();
    for (const auto &[id, line] : j.lines) text += line;
    const QByteArray temp = j.path + ".new";
    const int fd = ::open(temp.constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    if (!WriteAllToFd(fd, text) || ::rename(temp.constData(), j.path.constData()) != 0) {
        ::close(fd);
        ::unlink(temp.constData());
        return;
    }
    ::close(j.fd);
    j.fd = fd;
    j.headerSize = header;
    j.written = text.size() - header;
}

} // namespace

QByteArray FileIdentityText(const QByteArray &path) {
    TFileStamp stamp;
    return StampOfPath(path, stamp) ? stamp.IdentityText() : QByteArray();
}

bool HasFileIdentity(const QByteArray &path, const QByteArray &identity) {
    return !identity.isEmpty() && FileIdentityText(path) == identity;
}

bool ParseTempJournal(const QByteArray &data, QByteArray &bootId,
                      std::vector<std::pair<uint64_t, TJournalRecord>> &open) {
    bootId.clear();
    open.clear();
    std::map<uint64_t, TJournalRecord> entries; // in the order they were made
    const bool isJournal = data.startsWith(kMagic);
    qsizetype pos = 0;
    for (bool first = true; pos < data.size(); first = false) {
        const qsizetype eol = data.indexOf('\n', pos);
        // The last piece has no newline: a line cut by the kill, left out.
        if (eol < 0) break;
        const QByteArray line = data.mid(pos, eol - pos);
        pos = eol + 1;
        if (first) {
            if (isJournal) bootId = line.mid(qsizetype(sizeof kMagic));
            continue;
        }
        bool ok = false;
        if (line.startsWith('+')) {
            const QList<QByteArray> f = line.split(' ');
            if (f.size() < 3 || f.size() > kMaxFields || f[1].size() != 1) continue;
            const uint64_t id = f[0].mid(1).toULongLong(&ok);
            if (!ok) continue;
            TJournalRecord e;
            e.Kind = f[1][0];
            e.Path = QByteArray::fromHex(f[2]);
            if (f.size() >= 4) e.Extra = QByteArray::fromHex(f[3]);
            for (qsizetype k = 4; k < f.size(); ++k) e.More << QByteArray::fromHex(f[k]);
            if (!e.Path.startsWith('/')) continue;
            entries[id] = std::move(e);
        } else if (line.startsWith('-')) {
            const uint64_t id = line.mid(1).toULongLong(&ok);
            if (ok) entries.erase(id);
        }
    }
    for (auto &[id, e] : entries) open.emplace_back(id, std::move(e));
    return isJournal;
}

QByteArray TempJournalLine(uint64_t id, const TJournalRecord &e) {
    QByteArray line = '+' + QByteArray::number(id) + ' ' + e.Kind + ' ' + e.Path.toHex();
    if (!e.Extra.isEmpty() || !e.More.isEmpty()) line += ' ' + e.Extra.toHex();
    for (const QByteArray &m : e.More) line += ' ' + m.toHex();
    return line + '\n';
}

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

TJournalEntry::TJournalEntry(eJournalKind kind, const QByteArray &path, const QByteArray &extra,
                             const QList<QByteArray> &more) {
    TJournal &j = Journal();
    std::lock_guard<std::mutex> guard(j.lock);
    if (!EnsureOpen(j)) return;
    TJournalRecord e;
    e.Kind = char(kind);
    e.Path = path;
    e.Extra = extra;
    e.More = more;
    const uint64_t id = ++j.nextId;
    const QByteArray line = TempJournalLine(id, e);
    if (!WriteAllToFd(j.fd, line)) return;
    id_ = id;
    ++j.open;
    j.written += line.size();
    j.lines[id] = line;
    j.openBytes += line.size();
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
    if (const auto it = j.lines.find(id); it != j.lines.end()) {
        j.openBytes -= it->second.size();
        j.lines.erase(it);
    }
    if (j.fd < 0) return;
    if (j.open == 0) {
        // Nothing open: the journal shrinks back to its first line.
        if (::ftruncate(j.fd, j.headerSize) == 0) {
            j.written = 0;
            return;
        }
    }
    const QByteArray line = '-' + QByteArray::number(id) + '\n';
    if (WriteAllToFd(j.fd, line)) j.written += line.size();
    // Threads that take turns keep an entry open at every moment: the file would grow with
    // every step of a long job.
    if (j.written > kCompactBytes && j.written > 4 * j.openBytes) Compact(j);
}

namespace {

// What the clean-up acts on for one entry of a dead run: true when it is settled.
bool Settle(const TJournalRecord &e, const TJournalRecovery &recovery, TJournalCleanup &result) {
    const QByteArray parent = ParentOf(e.Path);
    switch (e.Kind) {
    case char(eJournalKind::TempFile): {
        // Only the form the program records: a path that climbs with ".." is not one of them.
        if (!IsCleanPath(e.Path)) return true;
        if (!IsFolder(parent)) return false;
        struct stat st;
        if (IsOwnTempName(BaseName(e.Path)) && ::lstat(e.Path.constData(), &st) == 0 &&
            S_ISREG(st.st_mode) && ::unlink(e.Path.constData()) == 0)
            ++result.Removed;
        return true;
    }
    case char(eJournalKind::TrashInfo): {
        // Only a pair that one Trash holds: "<T>/info/<N>.trashinfo" beside "<T>/files/<N>".
        if (!IsTrashPair(e.Path, e.Extra)) return true;
        if (!IsFolder(parent) || !IsFolder(ParentOf(e.Extra))) return false;
        if (!IsRealFolder(parent) || !IsRealFolder(ParentOf(e.Extra))) return true;
        // The file of a compared entry arrived: it stays when it is that file.
        if (!e.More.isEmpty() && !Missing(e.Extra))
            return SettleTrashedFile(e.Path, e.Extra, e.More, result.Removed);
        // The entry was written but its file never moved in: an entry that restores nothing.
        // The file itself is still where it was.
        struct stat st;
        if (::lstat(e.Path.constData(), &st) == 0 && S_ISREG(st.st_mode) && Missing(e.Extra) &&
            ::unlink(e.Path.constData()) == 0)
            ++result.Removed;
        return true;
    }
    case char(eJournalKind::RenameCycle):
        if (!IsFolder(e.Path)) return false;
        if (recovery.Renames) recovery.Renames(NameFromBytes(e.Path));
        ++result.RenameFolders;
        return true;
    case char(eJournalKind::LinkTemp):
        // The temporary name is the left name with the link job's suffix, in the same folder.
        if (!IsCleanPath(e.Path) || !IsCleanPath(e.Extra) || e.Path != e.Extra + kLinkSuffix)
            return true;
        if (!IsFolder(parent) || !recovery.Link) return false;
        if (!recovery.Link(e.Path, e.Extra, e.More)) return false;
        ++result.Links;
        return true;
    case char(eJournalKind::SetAside): return SettleSetAside(e.Path, e.Extra);
    default: return true;
    }
}

} // namespace

TJournalCleanup CleanUpDeadRuns(const QString &folderName, const TJournalRecovery &recovery) {
    TJournalCleanup result;
    if (StartTicks(::getpid()).isEmpty()) return result; // no process table: nothing is known
    QByteArray folder = NameToBytes(folderName);
    while (folder.size() > 1 && folder.endsWith('/')) folder.chop(1);
    DIR *dir = ::opendir(folder.constData());
    if (!dir) return result;
    std::vector<QByteArray> names, unfinished;
    while (dirent *d = ::readdir(dir)) {
        const QByteArray name(d->d_name);
        if (name.endsWith(kSuffix)) names.push_back(name);
        else if (name.endsWith(QByteArray(kSuffix) + ".new")) unfinished.push_back(name);
    }
    ::closedir(dir);

    auto living = [](const QByteArray &stem, const QByteArray &bootId) {
        const qsizetype dash = stem.indexOf('-');
        bool ok = false;
        const pid_t pid = dash > 0 ? pid_t(stem.left(dash).toInt(&ok)) : 0;
        if (!ok || pid <= 0) return true; // not a name of ours: left alone
        const bool sameBoot = bootId.isEmpty() || bootId == BootId();
        const QByteArray ticks = StartTicks(pid);
        return sameBoot && !ticks.isEmpty() && ticks == stem.mid(dash + 1);
    };

    // Which journals belong to running processes; their open places are not touched.
    std::set<QByteArray> ownedByLiving;
    struct TDead {
        QByteArray path, bootId;
        std::vector<std::pair<uint64_t, TJournalRecord>> open;
        timespec written{};
    };
    std::vector<TDead> dead;
    struct TFound {
        QByteArray path;
        int64_t size = 0; // a regular file's; 0 for anything else
        timespec written{};
    };
    std::vector<TFound> livingFound, deadFound;
    const time_t now = ::time(nullptr);
    for (const QByteArray &name : names) {
        const QByteArray stem = name.left(name.size() - qsizetype(sizeof kSuffix) + 1);
        const qsizetype dash = stem.indexOf('-');
        bool ok = false;
        if (dash <= 0 || stem.left(dash).toInt(&ok) <= 0 || !ok) continue;
        const QByteArray path = folder + '/' + name;
        // Its first line says which boot it was written in; the rest is read only when needed.
        const QByteArray head = ReadSmallFile(path, 256);
        QByteArray bootId;
        const qsizetype eol = head.indexOf('\n');
        if (head.startsWith(kMagic) && eol > 0)
            bootId = head.mid(qsizetype(sizeof kMagic), eol - qsizetype(sizeof kMagic));
        struct stat st {};
        const bool regular = ::lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode);
        const TFound found{path, regular ? int64_t(st.st_size) : 0, st.st_mtim};
        if (living(stem, bootId)) {
            livingFound.push_back(found);
            continue;
        }
        // Larger than any run writes, or left for weeks: set aside for a person to look at,
        // unread and untouched.
        const bool entries = st.st_size > eol + 1;
        if (regular && (st.st_size > kJournalMaxBytes ||
                        (entries && now - st.st_mtim.tv_sec > int64_t(kJournalMaxAgeDays) * 86400))) {
            if (::rename(path.constData(), (path + kAsideSuffix).constData()) == 0)
                result.SetAside << NameFromBytes(path + kAsideSuffix);
            continue;
        }
        deadFound.push_back(found);
    }
    // All the journals together are read up to one budget, however many there are, the
    // smallest first (a run writes a small one): the journals of the running processes, then
    // those of the runs that are gone. A dead run's journal beyond the budget is set aside
    // unread; when a running process's journal is beyond it, the places it lists are not known,
    // and no dead run's entry is settled at this start.
    const auto smallestFirst = [](const TFound &a, const TFound &b) {
        return a.size != b.size ? a.size < b.size : a.path < b.path;
    };
    std::sort(livingFound.begin(), livingFound.end(), smallestFirst);
    std::sort(deadFound.begin(), deadFound.end(), smallestFirst);
    int64_t budget = kJournalsReadBudget;
    bool livingKnown = true;
    for (const TFound &f : livingFound) {
        if (f.size > budget) {
            livingKnown = false;
            continue;
        }
        const QByteArray data = ReadSmallFile(f.path, qsizetype(budget));
        budget -= std::min<int64_t>(budget, data.size());
        std::vector<std::pair<uint64_t, TJournalRecord>> open;
        QByteArray ignored;
        ParseTempJournal(data, ignored, open);
        for (const auto &[id, e] : open) ownedByLiving.insert(e.Path);
    }
    for (const TFound &f : deadFound) {
        if (!livingKnown) break;
        if (f.size > budget) {
            if (::rename(f.path.constData(), (f.path + kAsideSuffix).constData()) == 0)
                result.SetAside << NameFromBytes(f.path + kAsideSuffix);
            continue;
        }
        const QByteArray data = ReadSmallFile(f.path, qsizetype(budget));
        // Changed since it was looked at: not a dead run's as it seemed; left for a later start.
        if (data.size() != f.size) continue;
        budget -= data.size();
        TDead d;
        d.path = f.path;
        d.written = f.written;
        ParseTempJournal(data, d.bootId, d.open);
        dead.push_back(std::move(d));
    }
    // A rewrite that a kill cut short: its journal is whole beside it.
    for (const QByteArray &name : unfinished) {
        const QByteArray stem = name.left(name.size() - qsizetype(sizeof kSuffix) - 3);
        if (!living(stem, QByteArray())) ::unlink((folder + '/' + name).constData());
    }

    for (TDead &d : dead) {
        ++result.DeadRuns;
        std::vector<std::pair<uint64_t, TJournalRecord>> kept;
        for (auto &[id, e] : d.open) {
            if (ownedByLiving.count(e.Path)) continue; // another run's now
            if (!Settle(e, recovery, result)) kept.emplace_back(id, std::move(e));
        }
        result.Kept += int32_t(kept.size());
        if (kept.empty()) {
            ::unlink(d.path.constData());
            continue;
        }
        // What is out of reach now is tried again at a later start; the journal keeps its age.
        QByteArray text = QByteArray(kMagic) + ' ' + d.bootId + '\n';
        for (const auto &[id, e] : kept) text += TempJournalLine(id, e);
        const QByteArray temp = d.path + ".new";
        const int fd =
            ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) continue;
        const timespec times[2] = {d.written, d.written};
        const bool written = WriteAllToFd(fd, text) && ::fsync(fd) == 0 && ::futimens(fd, times) == 0;
        ::close(fd);
        if (!written || ::rename(temp.constData(), d.path.constData()) != 0)
            ::unlink(temp.constData());
    }
    return result;
}

} // namespace platform
