// File identification threads: the folder walk, the filter chain, archive members and the
// reports to the UI thread.
#include "scan/identify/IdentifyThread.h"

#include "scan/ScanSources.h"

#include "scan/folders/DuplicateFolders.h"

#include "database/DBLiteDatabase.h"

#include "core/DeleteUtils.h"
#include "core/ExceptionEx.h"
#include "core/Logs.h"
#include "core/PathText.h"
#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"
#include "platform/Thread.h"
#include "platform/Trash.h"
#include "platform/TimeSteps.h"
#include "scan/Crashfiles.h"
#include "startup/Folders.h"
#include "startup/Lang.h"

#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

namespace identify {

namespace {

const QString kFile = QStringLiteral("PrepareGroupPool");
constexpr uint64_t kMinute = 600000000; // FILETIME units
constexpr qsizetype kVisibleNamesMax = 99999;
// Deeper folders are skipped (and counted): the walk recurses once per level.
constexpr int16_t kMaxWalkDepth = 1024;

uint64_t TickMs() {
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool IsHiddenName(QStringView name) {
    return name.startsWith(u'.') && name != u"." && name != u"..";
}

// One allocation and two copies: a sum of QStrings would make a string for each step, and
// appends check the room at each of theirs (the walk joins a path for every file it finds).
QString JoinPath(const QString &folder, const QString &name) {
    const bool slash = folder.endsWith(u'/');
    const qsizetype at = folder.size() + (slash ? 0 : 1);
    QString full(at + name.size(), Qt::Uninitialized);
    QChar *out = full.data();
    if (!folder.isEmpty()) std::memcpy(out, folder.constData(), size_t(folder.size()) * 2);
    if (!slash) out[folder.size()] = u'/';
    if (!name.isEmpty()) std::memcpy(out + at, name.constData(), size_t(name.size()) * 2);
    return full;
}

bool HasControl(const QString &text) {
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) return true;
    return false;
}

bool SafeComponent(const QString &part) {
    return !part.isEmpty() && part != u"." && part != u".." && !part.contains(u'/') &&
           !part.contains(u'\\') && !HasControl(part);
}

// Whether a value lies outside (mode 1) or inside (mode -1) the range, both ends included.
bool RejectedByRange(int8_t mode, uint64_t value, uint64_t min, uint64_t max) {
    if (mode == 1) return value < min || value > max;
    if (mode == -1) return value >= min && value <= max;
    return false;
}

uint64_t PickTime(const platform::FileFacts &facts, int32_t type) {
    if (type == 0) return facts.creationTime;
    if (type == 1) return facts.lastAccessTime;
    return facts.lastWriteTime;
}

// ---- The walk of several threads ----

// The prepared files of one stretch of a folder: the files between two of its sub-folders (or
// its ends). Key holds the positions of the entries from the location down to the stretch's
// first file, so that sorting the stretches by key gives the order of a one-thread walk (a
// folder's entries in listing order, each sub-folder walked where it stands).
struct WalkStretch {
    std::vector<uint32_t> Key;
    std::vector<PreparedFile> Files;
};

// What one walking thread fills.
struct WalkSink {
    std::vector<WalkStretch> Stretches;
    std::vector<uint32_t> NextKey; // of the stretch the next prepared file opens
    bool StretchOpen = false;      // the next prepared file goes to the last stretch
    bool StretchStarted = false;
    bool Owner = false; // the disk's own thread: it shows the progress and holds the pauses
    int64_t EntriesRead = 0; // folder entries whose facts it read
    bool Probing = false;    // no progress reports: each one waits for the UI thread
    ExtTypeMemo Types;
    // Files found and items added since the thread last added them to the walk's counters,
    // which every walking thread shares: added once per folder or slice, not once per file.
    int32_t FilesFound = 0;
    int32_t ItemsAdded = 0;
};
thread_local WalkSink *tSink = nullptr;

// The folders from the location down to the one being walked (device, inode): a link back to
// one of them would make the walk endless.
struct ChainLink {
    std::pair<uint64_t, uint64_t> Key;
    std::shared_ptr<const ChainLink> Up;
};

bool InChain(const ChainLink *link, const std::pair<uint64_t, uint64_t> &key) {
    for (; link; link = link->Up.get())
        if (link->Key == key) return true;
    return false;
}

// A name from a folder entry's bytes; plain ASCII (most names) without the decoder's walk.
QString NameOfEntry(const char *bytes, size_t length) {
    for (size_t k = 0; k < length; ++k)
        if (static_cast<unsigned char>(bytes[k]) >= 0x80)
            return platform::NameFromBytes(bytes, qsizetype(length));
    return QString::fromLatin1(bytes, qsizetype(length));
}

// An open folder whose entries are walked in slices by several threads.
struct FolderListing {
    QString Path;
    platform::DirHandle Dir;
    platform::DirNames Names;
    std::vector<uint32_t> Key;
    std::shared_ptr<const ChainLink> Chain; // this folder included
};

struct WalkTask {
    QString Path; // a folder to open, or empty with Listing set
    platform::FileFacts Facts;
    // False for an entry its folder's listing typed as a folder: its facts are read when it is
    // opened (Facts holds nothing but isDir).
    bool FactsRead = true;
    std::vector<uint32_t> Key;
    std::shared_ptr<const ChainLink> Chain;
    bool Top = false;
    std::shared_ptr<FolderListing> Listing;
    size_t From = 0, To = 0;
};

// The folders waiting for a thread. Last in, first out: the walk stays deep rather than wide,
// so that few folders are open at once.
class WalkQueue {
public:
    void Push(WalkTask &&task) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        wake_.notify_one();
    }
    // False when the walk is over: nothing queued and no thread walking (or stop says so).
    // While it waits, idle runs now and then (unlocked) to take pauses.
    bool Pop(WalkTask &task, const std::function<bool()> &stop, const std::function<void()> &idle) {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (stop()) return false;
            if (!tasks_.empty()) {
                task = std::move(tasks_.back());
                tasks_.pop_back();
                ++busy_;
                return true;
            }
            if (busy_ == 0) return false;
            if (wake_.wait_for(lock, std::chrono::milliseconds(20)) == std::cv_status::timeout) {
                lock.unlock();
                idle();
                lock.lock();
            }
        }
    }
    // Whether nothing is queued and no thread is walking.
    bool Empty() {
        std::lock_guard<std::mutex> lock(mutex_);
        return tasks_.empty() && busy_ == 0;
    }
    void Done() {
        bool over;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            over = --busy_ == 0 && tasks_.empty();
        }
        if (over) wake_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<WalkTask> tasks_;
    int32_t busy_ = 0;
};

// A large folder is walked in slices of this many entries, each by the thread that takes it.
constexpr size_t kWalkSlice = 256;
// Entries whose facts the disk's thread reads alone to tell whether they come from a disk that
// moves a head or from memory.
constexpr int64_t kProbeEntries = 64;

} // namespace

// The files of a folder come one after the other with the same folder text: its answer is kept
// per thread for the last folder asked about.
static bool IsProtectedFolder(const QString &folder) {
    thread_local QString last;
    thread_local bool lastProtected = false;
    thread_local bool known = false;
    if (known && (folder.constData() == last.constData() ? folder.size() == last.size()
                                                        : folder == last))
        return lastProtected;
    lastProtected = IsProtectedSystemPath(folder);
    last = folder; // held, so that its buffer cannot be reused by another text
    known = true;
    return lastProtected;
}

bool IsSafeMember(const QString &folder, const QString &name) {
    if (!SafeComponent(name)) return false;
    if (folder.isEmpty()) return true;
    if (folder.startsWith(u'/') || folder.contains(u'\\')) return false;
    const QStringList parts = folder.split(u'/');
    return std::all_of(parts.begin(), parts.end(), SafeComponent);
}

QString ShortFolderForLog(const QString &path) {
    const qsizetype p = path.lastIndexOf(u'/');
    if (p < 0) return path;
    const QString last = path.mid(p + 1);
    return last.size() != path.size() ? QStringLiteral("…/") + last : last;
}

QString ElideProgressPath(const QString &folder, const QString &file, int32_t maxChars) {
    const QString whole = file.isEmpty() ? folder : JoinPath(folder, file);
    if (whole.size() <= maxChars) return whole;
    // The folder up to its third separator (all of it when it has fewer).
    qsizetype cut = -1;
    for (int n = 0, from = 0; n < 3; ++n) {
        cut = folder.indexOf(u'/', from);
        if (cut < 0) break;
        from = int(cut) + 1;
    }
    const QString head = (cut < 0 ? folder : folder.left(cut)) + QStringLiteral("/…/");
    const qsizetype room = std::max<qsizetype>(0, qsizetype(maxChars) - head.size());
    return head + (file.size() <= room ? file : file.right(room));
}

void TDevicePathsTh::NoteFolderNotRead(const QString &path, uint32_t error) {
    ++foldersSkipped_;
    // Too deep: the walk stops there by its own rule.
    const QString why = error != 0 ? SystemErrorReason(error)
                                   : QStringLiteral("the folder tree is too deep");
    std::lock_guard<std::mutex> lock(gapsLock_);
    if (foldersNotRead_.size() < kGapsKept) foldersNotRead_ << path + u'\t' + why;
}

void TDevicePathsTh::NoteOwnLeftOut(const QString &path) {
    host_->Log(llWarning, QStringLiteral("ProcessPath"),
               QStringLiteral("Location left out: one of the program's own folders"), path);
    std::lock_guard<std::mutex> lock(gapsLock_);
    if (ownLeftOut_.size() < kGapsKept && !ownLeftOut_.contains(path)) ownLeftOut_ << path;
}

QStringList TDevicePathsTh::OwnLeftOut() const {
    std::lock_guard<std::mutex> lock(gapsLock_);
    return ownLeftOut_;
}

QStringList TDevicePathsTh::FoldersNotRead() const {
    std::lock_guard<std::mutex> lock(gapsLock_);
    return foldersNotRead_;
}

QStringList TDevicePathsTh::FilesExcluded() const {
    std::lock_guard<std::mutex> lock(gapsLock_);
    return filesExcluded_;
}

// ---- Host defaults ----

bool IdentifyHost::IsExcluded(const QString &fullName) {
    // The crash guard's lists: files that brought a decoder down, and the user's black list.
    return gCrashFiles && gCrashFiles->IsExcluded(fullName);
}

void IdentifyHost::FileType(const QString &, int8_t &excluded, int8_t &kind) {
    excluded = 0;
    kind = 0;
}

int32_t IdentifyHost::ArchiveKind(const QString &) {
    return 0;
}

int32_t IdentifyHost::WalkDevice(const QString &, const QString &,
                                 const std::function<void(const DeviceFile &)> &) {
    return -1;
}

int32_t WalkScanDevice(IScanDeviceClient *client, const QString &device, const QString &objectId,
                       const std::function<void(const DeviceFile &)> &fn) {
    if (!client || !client->HasDevice(device)) return -1;
    const int32_t code = client->OpenDevice(device);
    if (code != 0) return code;
    return client->EnumerateContent(
        device, objectId,
        [&fn](const QString &folder, const QString &name, const QString &id, int64_t size,
              uint64_t date) {
            fn(DeviceFile{folder, name, id, size, date});
        },
        nullptr);
}

bool IdentifyHost::ListArchive(const QString &, std::vector<ArchiveMember> &members) {
    members.clear();
    return false;
}

void IdentifyHost::Log(uint32_t level, const QString &method, const QString &description,
                       const QString &dump, int32_t code) {
    if (gLogs) gLogs->Log(kFile, 0, method, description, level, dump, code);
}

bool IdentifyHost::LogsVerbose() const {
    return false;
}

void IdentifyHost::UpdateCounters(int32_t, int32_t, int32_t, const QString &, const QString &) {}

void IdentifyHost::ThreadDone(TDevicePathsTh *) {}

void *IdentifyHost::PrepareFile(int32_t, int32_t, const FoundFile &) {
    return nullptr;
}

void IdentifyHost::CommitFile(int32_t, int32_t, void *) {}

void IdentifyHost::ExpectCommits(int32_t, int32_t, size_t) {}

// ---- Thread ----

std::shared_ptr<const TOwnFolders> MakeOwnFolders(const IdentifyParams &params) {
    QStringList extra = params.ProgramFolders;
    if (!params.WorkingFolder.isEmpty()) extra << params.WorkingFolder;
    return std::make_shared<const TOwnFolders>(extra);
}

TDevicePathsTh::TDevicePathsTh(int32_t diskIndex, const IdentifyParams &params, IdentifyHost *host)
    : TThreadPause(true),
      Seeking(diskIndex >= 0 && size_t(diskIndex) < params.SeekingDisks.size() &&
              params.SeekingDisks[size_t(diskIndex)] != 0),
      diskIndex_(diskIndex), params_(params), host_(host),
      nameMasks_(params.MaskEscape.isNull() ? QChar(u'/') : params.MaskEscape),
      pathMasks_(params.PathMaskEscape.isNull() ? QChar(u'\\') : params.PathMaskEscape) {
    if (!params_.Own) params_.Own = MakeOwnFolders(params_);
    nameMasks_.SetMasks(params_.FilterFileNameMasks, QStringLiteral("|"));
    pathMasks_.SetMasks(params_.FilterPathMasks, QStringLiteral("|"));
    // Names are bytes: "A.txt" is another file than "a.txt", so the paths compare exactly.
    searchSorted_ = params_.SearchFiles;
    searchSorted_.sort();
    SetName("Identify");
}

TDevicePathsTh::~TDevicePathsTh() {
    if (Started() && !Finished()) {
        Terminate();
        Resume();
        WaitFor();
    }
}

void TDevicePathsTh::Execute() {
    nextProgressTick_ = TickMs() + 20;
    QElapsedTimer timer;
    timer.start();
    // Whatever ends the walk, the summary, the last counters and the end report still go out:
    // the dialog counts the end reports to know when identification is over.
    platform::NoteTimeStep("walk begins");
    try {
        BeforeRun();
        Run();
    } catch (const ExceptionEx &e) {
        failure_ = e.Description;
        if (gLogs) gLogs->LogExceptionEx(e);
    } catch (const std::exception &e) {
        failure_ = QString::fromLocal8Bit(e.what());
        host_->Log(llError, QStringLiteral("Execute"), QStringLiteral("Identification failed!"),
                   failure_);
    } catch (...) {
        failure_ = QStringLiteral("unknown exception");
        host_->Log(llError, QStringLiteral("Execute"), QStringLiteral("Identification failed!"),
                   failure_);
    }
    const qint64 ms = timer.elapsed();
    QString dump = QString::number(filesFound_) + QStringLiteral(" files found. ") +
                   QString::number(foldersDone_) +
                   QStringLiteral(" folders done. Analysis duration: ") +
                   QString::number(ms / 1000) + QStringLiteral(" seconds.\r\nPaths to scan:\r\n");
    for (const ScanPath &p : Paths)
        dump += p.Path + (p.WithSubFolders ? QStringLiteral("\t[With SubFolders]\r\n")
                                           : QStringLiteral("\t[WithOut SubFolders]\r\n"));
    if (walkersUsed_ > 1)
        dump += QStringLiteral("Threads walking together: ") + QString::number(walkersUsed_) +
                QStringLiteral("\r\n");
    host_->Log(llInfo, QStringLiteral("Execute"), QStringLiteral("Files identification finished"),
               dump);
    platform::NoteTimeStep("walk ended");
    platform::Synchronize([this] { SyncProgress(); });
    endReported_ = true;
    platform::Synchronize([this] { host_->ThreadDone(this); });
}

void TDevicePathsTh::ProcessWPD(const ScanPath &entry) {
    const QString &path = entry.Path;
    const qsizetype p = path.indexOf(u'/');
    QString device, objectId;
    if (p >= 0) {
        device = path.left(p);
        const auto it = params_.DeviceObjectIds.find(path);
        if (it == params_.DeviceObjectIds.end()) {
            host_->Log(llWarning, QStringLiteral("ProcessWPD"),
                       QStringLiteral("Node not found in TreeEx"), path);
            return;
        }
        objectId = it->second;
    } else {
        device = path;
        objectId = QStringLiteral("DEVICE");
    }
    ++foldersDone_;
    host_->WalkDevice(device, objectId, [this](const DeviceFile &file) {
        if (Terminated()) return;
        if (ProgressDue()) ShowCurrentPath(file.Folder, file.Name);
        platform::FileFacts facts;
        facts.size = file.Size;
        facts.creationTime = facts.lastAccessTime = facts.lastWriteTime = file.Date;
        facts.attributes = platform::FA_NORMAL;
        facts.isRegular = true;
        device_ = &file;
        ProcessFile(file.Folder, file.Name, facts, 0, false);
        device_ = nullptr;
    });
}

void TDevicePathsTh::Run() {
    // The pools read cached rows while they take the files: the thread is the database's for
    // the whole walk.
    struct DbRegistration {
        TDBLiteDatabase *db = DbLite;
        DbRegistration() {
            if (db) db->RegisterThread();
        }
        ~DbRegistration() {
            if (db) db->UnregisterThread();
        }
    } registration;
    if (params_.SearchFilesMode && First)
        for (const QString &f : params_.SearchFiles) ProcessSingle(f, true);
    folders_ = host_->FastFolderSearch();
    for (const ScanPath &entry : Paths) {
        if (Terminated()) break;
        if (IsWpdPath(entry.Path)) {
            ProcessWPD(entry);
            continue;
        }
        platform::FileFacts facts;
        const uint32_t code = platform::GetFileFacts(entry.Path, facts, false);
        if (code == 2 || code == 3) {
            // Not a partial search but a wrong one: the caller tells the user.
            host_->Log(llError, QStringLiteral("Run"), QStringLiteral("Location not found!"),
                       entry.Path, int32_t(code));
            missingLocations_ << entry.Path;
            continue;
        }
        if (CanWalkTogether(entry))
            WalkTogether(entry, facts);
        else
            ProcessPath(entry, facts, true, 0, nullptr);
    }
    for (const QString &f : CompareFiles) {
        if (Terminated()) break;
        ProcessSingle(f, false);
    }
    if (!visibleNames_.isEmpty()) {
        QString dump = QStringLiteral("\r\n") + visibleNames_;
        if (visibleNames_.size() > kVisibleNamesMax + 1)
            dump += QStringLiteral("\r\n…\t[The logs were truncated because they were too large.]");
        host_->Log(llInfo, QStringLiteral("Run"), QStringLiteral("Device visible filenames:"),
                   dump);
    }
}

bool TDevicePathsTh::IsProgramPath(const QString &path) const {
    return params_.Own && params_.Own->Holds(path);
}

void TDevicePathsTh::ProcessSingle(const QString &fullPath, bool reference) {
    QString folder, name;
    platform::SplitParent(fullPath, folder, name);
    platform::FileFacts facts;
    // A single file that is gone is dropped (its facts would be empty).
    if (platform::GetFileFacts(fullPath, facts, false) != 0 || facts.isDir) {
        host_->Log(llWarning, QStringLiteral("Run"), QStringLiteral("File not found!"),
                   QStringLiteral("Filename=") + fullPath);
        return;
    }
    if (IsProgramPath(folder)) {
        NoteOwnLeftOut(fullPath);
        return;
    }
    if (IsHiddenName(name)) facts.attributes |= platform::FA_HIDDEN;
    ProcessFile(folder, name.left(259), facts, 0, reference);
    if (ProgressDue()) ShowCurrentPath(folder, QString());
}

TSFolder *TDevicePathsTh::ProcessPath(const ScanPath &entry, const platform::FileFacts &facts,
                                      bool top, int16_t depth, TSFolder *parentRecord,
                                      const platform::DirHandle *parentDir) {
    // A location that is one of the program's own folders is named to the caller: it asked
    // for it. Below a location they are left out without a word (a home holds them).
    if (top && (entry.Path == GetWorkingFolder() || IsProgramPath(entry.Path))) {
        NoteOwnLeftOut(entry.Path);
        return nullptr;
    }
    if (IsWorkingOrRecycleFolder(entry.Path)) return nullptr;
    QString parent, ownName;
    platform::SplitParent(entry.Path, parent, ownName);
    const bool hidden = entry.Path != u"/" && IsHiddenName(ownName);
    if (hidden && !params_.ScanHiddenFolders) return nullptr;
    if (facts.isLink && !params_.FollowJunctionPoints && !top) return nullptr;
    TSFolder *record = nullptr;

    if (depth > kMaxWalkDepth) {
        host_->Log(llWarning, QStringLiteral("ProcessPath"), QStringLiteral("Folder tree too deep!"),
                   entry.Path);
        NoteFolderNotRead(entry.Path, 0);
        if (folders_) folders_->MarkReadError(parentRecord);
        return nullptr;
    }
    uint32_t error = 0;
    platform::DirHandle dir = parentDir
                                  ? parentDir->OpenChild(ownName, &error, facts.isLink)
                                  : platform::DirHandle::Open(entry.Path, facts.isLink, &error);
    std::vector<platform::DirEntry> entries;
    std::pair<uint64_t, uint64_t> key{0, 0};
    bool keyHeld = false;
    if (dir.IsValid()) {
        platform::FileFacts own;
        if (dir.Facts(own) == 0) {
            // The program's own folders hold no file of the user's, whatever name led here.
            if (params_.Own && params_.Own->IsOwn(own.device, own.inode)) {
                if (top) NoteOwnLeftOut(entry.Path);
                return nullptr;
            }
            key = {own.device, own.inode};
            // A link back to a folder of the current chain ends here: walking it again would
            // never end.
            if (openFolders_.count(key)) {
                host_->Log(llVerbose, QStringLiteral("ProcessPath"),
                           QStringLiteral("Folder loop skipped!"), entry.Path);
                // The folder holding the loop holds a whole tree that was not walked: it, and
                // every folder above it, is no copy of a folder without it.
                if (folders_) folders_->MarkReadError(parentRecord);
                ++foldersDone_;
                return nullptr;
            }
            openFolders_.insert(key);
            keyHeld = true;
            // The search keeps each folder once, however many paths lead to it.
            if (folders_)
                record = folders_->AddFolder(entry.Path, MakeFindData(facts, ownName), depth,
                                             parentRecord, false, key);
        }
        if (dir.IsPseudoFileSystem())
            entries.clear();
        else
            error = dir.ReadAll(entries);
    }
    if (!dir.IsValid() || error != 0) {
        host_->Log(llWarning, QStringLiteral("ProcessPath"),
                   QStringLiteral("FindFirstFileEx Failed!"), entry.Path, int32_t(error));
        NoteFolderNotRead(entry.Path, error);
        // What could not be listed may hold anything: no folder above it may match.
        if (folders_) folders_->MarkReadError(record ? record : parentRecord);
    }

    for (const platform::DirEntry &child : entries) {
        if (Terminated()) break;
        const QString full = JoinPath(entry.Path, child.name);
        platform::FileFacts cf;
        if (dir.ChildFacts(child.name, cf) != 0) { // gone meanwhile
            if (record) folders_->MarkReadError(record);
            continue;
        }
        if (IsHiddenName(child.name)) cf.attributes |= platform::FA_HIDDEN;
        bool isDir = cf.isDir;
        bool isFile = cf.isRegular;
        if (cf.isLink) {
            platform::FileFacts target;
            if (platform::GetFileFacts(full, target, true) == 0) {
                isDir = target.isDir;
                isFile = target.isRegular;
            } else {
                isFile = true; // a dangling link: the filter chain drops it after logging
            }
        }
        if (isDir) {
            if (entry.WithSubFolders) {
                if (ProgressDue()) ShowCurrentPath(entry.Path, QString());
                ProcessPath(ScanPath{full, entry.WithSubFolders}, cf, false, int16_t(depth + 1),
                            record, &dir);
            }
        } else if (isFile) {
            if (ProgressDue()) ShowCurrentPath(entry.Path, child.name);
            if (host_->LogsVerbose() && visibleNames_.size() <= kVisibleNamesMax)
                visibleNames_ +=
                    ShortFolderForLog(entry.Path) + u'/' + child.name + QStringLiteral("\r\n");
            ProcessFile(entry.Path, child.name, cf, 0, false);
            // Every file of the folder counts for the folder search, whatever the filters
            // decided; a link's own record has no content.
            if (record && cf.isRegular)
                folders_->AddFile(record, entry.Path, MakeFindData(cf, child.name), nullptr);
        }
        // Devices, sockets and pipes are never files of a scan.
        if (PauseState() == psPauseAsked) PauseCheckpoint();
    }
    if (keyHeld) openFolders_.erase(key);
    ++foldersDone_;
    // Kept folders join their parent's sub-folders; an empty one is dropped.
    if (record && (Terminated() || !folders_->KeepSubFolder(record))) record = nullptr;
    return record;
}

void TDevicePathsTh::Reject(uint32_t level, const QString &description, const QString &full,
                            const QString &addition) {
    host_->Log(level, QStringLiteral("ProcessFile"), description,
               QStringLiteral("Filename=") + full + addition);
}

void TDevicePathsTh::ProcessFile(const QString &folder, const QString &name,
                                 const platform::FileFacts &facts, int16_t archiveLength,
                                 bool reference) {
    if (!params_.ScanSystemFolders && IsProtectedFolder(folder)) return;
    const QString full = JoinPath(folder, name);
    if (params_.SearchFilesMode && !reference &&
        std::binary_search(searchSorted_.begin(), searchSorted_.end(), full))
        return;
    const bool sizeKnown = facts.size >= 0;
    const uint64_t size = uint64_t(facts.size);
    if (sizeKnown && RejectedByRange(params_.FilterFileSizeMode, size, params_.FilterFileSizeMin,
                                     params_.FilterFileSizeMax))
        return Reject(llVerbose, QStringLiteral("Rejected file: bad size!"), full,
                      QStringLiteral(" FileSize=") + QString::number(size));
    const uint64_t time = PickTime(facts, params_.ItemDateType);
    if (RejectedByRange(params_.FilterFileDateMode, time - time % kMinute,
                        params_.FilterFileDateMin, params_.FilterFileDateMax))
        return Reject(llVerbose, QStringLiteral("Rejected file: bad date!"), full);
    if (params_.FilterFileNameMode != 0) {
        const bool m = nameMasks_.Matches(name, false);
        if ((params_.FilterFileNameMode == 1 && !m) || (params_.FilterFileNameMode == -1 && m))
            return Reject(llVerbose, QStringLiteral("Rejected file: bad filename!"), full);
    }
    if (params_.FilterPathMode != 0) {
        const bool m = pathMasks_.Matches(folder, true);
        if ((params_.FilterPathMode == 1 && !m) || (params_.FilterPathMode == -1 && m))
            return Reject(llVerbose, QStringLiteral("Rejected file: bad path!"), full);
    }
    if (!params_.ScanHiddenFiles && (facts.attributes & platform::FA_HIDDEN))
        return Reject(llVerbose, QStringLiteral("Rejected file: hidden!"), full);
    if (device_ && (uint64_t(std::max<int64_t>(facts.size, 0)) < params_.FilterFileSizeSlowMin ||
                    uint64_t(std::max<int64_t>(facts.size, 0)) > params_.FilterFileSizeSlowMax))
        return Reject(llVerbose, QStringLiteral("Rejected file: rejected file size for WPD!"), full,
                      QStringLiteral(" FileSize=") + QString::number(facts.size));
    if (!params_.ProcessExcludedFiles && host_->IsExcluded(full)) {
        {
            std::lock_guard<std::mutex> lock(gapsLock_);
            if (filesExcluded_.size() < kGapsKept) filesExcluded_ << full;
        }
        return Reject(llInfo, QStringLiteral("Rejected file: blacklisted!"), full);
    }

    const qsizetype dot = name.lastIndexOf(u'.');
    const QStringView rawExt = dot < 0 ? QStringView() : QStringView(name).mid(dot);
    ExtTypeMemo &types = tSink ? tSink->Types : ownTypes_;
    if (!types.Valid || rawExt != types.RawExt) {
        host_->FileType(rawExt.toString().toLower(), types.Excluded, types.Kind);
        types.RawExt = rawExt.toString();
        types.Valid = true;
    }
    const int8_t excluded = types.Excluded, mediaKind = types.Kind;
    if (excluded & (params_.CriteriaMode == 0 ? 2 : 1))
        return Reject(llInfo, QStringLiteral("Rejected file: Excluded from IdCard!"), full);

    FoundFile found;
    found.Folder = folder;
    found.Name = name;
    found.Facts = facts;
    found.ArchivePathLength = archiveLength;
    found.Reference = reference;
    if (device_) {
        found.DeviceName = GetPathRoot(folder);
        found.DeviceObjectId = device_->ObjectId;
    }
    if (archiveLength != 0) found.ArchiveKind = host_->ArchiveKind(folder.left(archiveLength));
    if (facts.isLink) {
        platform::FileFacts target;
        QString real;
        const uint32_t code = platform::GetFileFacts(full, target, true);
        if (code != 0 || !target.isRegular || platform::ResolvePath(full, real) != 0) {
            return host_->Log(llVerbose, QStringLiteral("ProcessFile"),
                              QStringLiteral("Symbolic link target analysis failed!"),
                              QStringLiteral("Filename=") + full, int32_t(code));
        }
        found.LinkTarget = real.left(1024);
        found.Size = target.size;
        // The link stands for its target: the two are one physical file, and the content a
        // cached row holds is the target's, so the target's change time decides whether the
        // row still holds.
        found.Facts.device = target.device;
        found.Facts.inode = target.inode;
        found.Facts.changeTime = target.changeTime;
    } else {
        found.Size = facts.size;
    }

    if (params_.ScanArchives && archiveLength == 0) {
        const int32_t kind = host_->ArchiveKind(full);
        if (kind == 1 || (kind == 2 && params_.ScanArchivesUnalterable)) {
            if (sizeKnown && size <= params_.ArchivesSizeMax) ListArchive(folder, name);
            if (params_.ArchivesLikeFolder) return;
        }
    }

    if (params_.KindEnabled[0] && params_.CriteriaMode == 0) {
        AddToPool(0, found);
        CountFileFound();
        return;
    }
    if (found.Size == 0) return;
    const int32_t k = mediaKind >= 0 && mediaKind <= 3 ? mediaKind : 0;
    if (!params_.KindEnabled[k] || k == 0) {
        CountFileFound();
        return;
    }
    if (found.Size > 0) {
        const QString limits = QStringLiteral("  Filesize=") + QString::number(found.Size) +
                               QStringLiteral(" bytes.  Threshold=");
        if (k == 1 && found.Size < params_.ImageFileSizeMin)
            return Reject(llVerbose, QStringLiteral("Rejected file: file size too small!"), full,
                          limits + QString::number(params_.ImageFileSizeMin) +
                              QStringLiteral(" bytes."));
        if (k == 1 && found.Size > params_.ImageFileSizeMax)
            return Reject(llVerbose, QStringLiteral("Rejected file: size too big!"), full,
                          limits + QString::number(params_.ImageFileSizeMax) +
                              QStringLiteral(" bytes."));
        if (k == 2 && found.Size < params_.VideoFileSizeMin)
            return Reject(llVerbose, QStringLiteral("Rejected file: size too small!"), full,
                          limits + QString::number(params_.VideoFileSizeMin) +
                              QStringLiteral(" bytes."));
        if (k == 3 && found.Size < params_.AudioFileSizeMin)
            return Reject(llVerbose, QStringLiteral("Rejected file: size too small!"), full,
                          limits + QString::number(params_.AudioFileSizeMin) +
                              QStringLiteral(" bytes."));
    }
    AddToPool(k, found);
    CountFileFound();
}

void TDevicePathsTh::CountFileFound() {
    if (WalkSink *sink = tSink)
        ++sink->FilesFound;
    else
        ++filesFound_;
}

void TDevicePathsTh::AddSinkCounts() {
    WalkSink *sink = tSink;
    if (!sink) return;
    if (sink->FilesFound) filesFound_.fetch_add(std::exchange(sink->FilesFound, 0));
    if (sink->ItemsAdded) itemsAdded_.fetch_add(std::exchange(sink->ItemsAdded, 0));
}

void TDevicePathsTh::ListArchive(const QString &folder, const QString &name) {
    const QString archivePath = JoinPath(folder, name);
    std::vector<ArchiveMember> members;
    host_->ListArchive(archivePath, members);
    for (const ArchiveMember &m : members) {
        if (!IsSafeMember(m.Folder, m.Name)) {
            host_->Log(llWarning, QStringLiteral("ListArchive"),
                       QStringLiteral("Rejected archive member: unsafe name!"),
                       QStringLiteral("Filename=") + archivePath + u'/' + m.Folder + u'/' + m.Name);
        } else if (!(m.Size >= 0 && uint64_t(m.Size) >= params_.ArchivesFileSizeMax)) {
            platform::FileFacts facts;
            facts.attributes = platform::FA_NORMAL;
            facts.creationTime = facts.lastAccessTime = facts.lastWriteTime = m.Date;
            facts.size = m.Size;
            facts.isRegular = true;
            const QString memberFolder =
                m.Folder.isEmpty() ? archivePath : archivePath + u'/' + m.Folder;
            if (host_->LogsVerbose() && visibleNames_.size() <= kVisibleNamesMax)
                visibleNames_ +=
                    ShortFolderForLog(memberFolder) + u'/' + m.Name + QStringLiteral("\r\n");
            ProcessFile(memberFolder, m.Name.left(259), facts, int16_t(archivePath.size()), false);
        }
        if (Terminated()) break;
    }
}

void TDevicePathsTh::AddToPool(int32_t kind, const FoundFile &file) {
    try {
        if (WalkSink *sink = tSink) {
            // Counted as added like a file that AddFile gives to no pool.
            if (void *prepared = host_->PrepareFile(kind, diskIndex_, file)) {
                if (!sink->StretchStarted) {
                    sink->Stretches.push_back(WalkStretch{sink->NextKey, {}});
                    sink->StretchStarted = true;
                }
                sink->Stretches.back().Files.push_back(PreparedFile{prepared, kind});
            }
            ++sink->ItemsAdded;
        } else {
            host_->AddFile(kind, diskIndex_, file);
            ++itemsAdded_;
        }
    } catch (const ExceptionEx &e) {
        if (gLogs)
            gLogs->LogExceptionEx(e);
        else
            host_->Log(e.Level, QStringLiteral("AddToPool"), e.Description, e.Dump);
    }
}

bool TDevicePathsTh::CanWalkTogether(const ScanPath &entry) const {
    // The fast-mode folder search builds its records in the order of a one-thread walk, and the
    // verbose list of names is one text: both keep the walk on one thread.
    return params_.WalkThreads != 1 && host_->PreparesConcurrently() && !folders_ &&
           !host_->LogsVerbose() && !IsWpdPath(entry.Path);
}

void TDevicePathsTh::WalkTogether(const ScanPath &top, const platform::FileFacts &topFacts) {
    const int32_t walkers =
        params_.WalkThreads > 0 ? params_.WalkThreads
                                : std::max(1, int32_t(std::thread::hardware_concurrency()));
    WalkQueue queue;
    std::mutex failureLock;
    std::exception_ptr walkFailure;
    std::atomic<bool> failed{false};
    auto stop = [&] { return Terminated() || failed.load(std::memory_order_relaxed); };

    // A helper holds while the disk's thread holds a pause (it alone takes the pause point).
    auto holdForPause = [&](const WalkSink &sink) {
        if (sink.Owner) {
            if (PauseState() == psPauseAsked) PauseCheckpoint();
            return;
        }
        while (PauseState() != psRunning && !stop())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };

    auto walkSlice = [&](WalkSink &sink, const std::shared_ptr<FolderListing> &listing, size_t from,
                         size_t to) {
        const FolderListing &folder = *listing;
        sink.StretchOpen = false;
        for (size_t i = from; i < to; ++i) {
            if (stop()) break;
            if (sink.Probing && sink.EntriesRead >= kProbeEntries) {
                // The probe has read enough: the rest of the slice is left to whoever comes.
                WalkTask rest;
                rest.Listing = listing;
                rest.From = i;
                rest.To = to;
                queue.Push(std::move(rest));
                break;
            }
            const platform::DirNames::Entry &entry = folder.Names.Entries[i];
            // Devices, sockets and pipes are never files of a scan: not even looked at.
            if (entry.Type == platform::EntryType::Other) continue;
            const char *raw = folder.Names.Name(entry);
            platform::FileFacts cf; // a name with a leading dot comes back hidden
            if (entry.Type == platform::EntryType::Dir) {
                // A folder's facts are read as it is opened (a link is never typed a folder).
                sink.StretchOpen = false;
                if (top.WithSubFolders) {
                    WalkTask task;
                    task.Path = JoinPath(folder.Path, NameOfEntry(raw, entry.Length));
                    task.Facts.isDir = true;
                    task.FactsRead = false;
                    task.Key.reserve(folder.Key.size() + 1);
                    task.Key = folder.Key;
                    task.Key.push_back(uint32_t(i));
                    task.Chain = folder.Chain;
                    queue.Push(std::move(task));
                }
                holdForPause(sink);
                continue;
            }
            ++sink.EntriesRead;
            if (folder.Dir.ChildFacts(raw, entry.Length, cf) != 0) continue; // gone meanwhile
            bool isDir = cf.isDir;
            bool isFile = cf.isRegular;
            if (!isDir && !isFile && !cf.isLink) continue;
            const QString name = NameOfEntry(raw, entry.Length);
            if (cf.isLink) {
                platform::FileFacts target;
                if (platform::GetFileFacts(JoinPath(folder.Path, name), target, true) == 0) {
                    isDir = target.isDir;
                    isFile = target.isRegular;
                } else {
                    isFile = true; // a dangling link: the filter chain drops it after logging
                }
            }
            if (isDir) {
                sink.StretchOpen = false;
                if (top.WithSubFolders) {
                    WalkTask task;
                    task.Path = JoinPath(folder.Path, name);
                    task.Facts = cf;
                    task.Key = folder.Key;
                    task.Key.push_back(uint32_t(i));
                    task.Chain = folder.Chain;
                    queue.Push(std::move(task));
                }
            } else if (isFile) {
                if (!sink.StretchOpen) {
                    sink.NextKey = folder.Key;
                    sink.NextKey.push_back(uint32_t(i));
                    sink.StretchOpen = true;
                    sink.StretchStarted = false;
                }
                if (sink.Owner && !sink.Probing && ProgressDue()) ShowCurrentPath(folder.Path, name);
                ProcessFile(folder.Path, name, cf, 0, false);
            }
            holdForPause(sink);
        }
        sink.StretchOpen = false;
    };

    // The working folder and the trash folders are never walked. Below the location, only a
    // folder whose text is the working folder's or the home trash's, or whose name is one of a
    // trash folder, can be one: only those are asked about (the question takes a lock).
    const QString workingFolder = GetWorkingFolder();
    const QString homeTrash = platform::HomeTrashFolder();
    auto isWorkingOrRecycle = [&](const QString &path, QStringView name) {
        if (path != workingFolder && path != homeTrash && !name.startsWith(u".Trash")) return false;
        return IsWorkingOrRecycleFolder(path);
    };

    // Told the location's own listing, before its entries are walked (when set).
    std::function<void(const platform::DirNames &)> onTopListed;
    // Opens a folder, counts it, queues the slices after its first and walks the first.
    auto walkFolder = [&](WalkSink &sink, WalkTask &task) {
        const QString &path = task.Path;
        QString parent, topName;
        if (task.Top) platform::SplitParent(path, parent, topName);
        // Below the location, the text after the last separator is the folder's name.
        const QStringView ownName =
            task.Top ? QStringView(topName) : QStringView(path).mid(path.lastIndexOf(u'/') + 1);
        if (task.Top && (path == workingFolder || IsProgramPath(path))) {
            NoteOwnLeftOut(path);
            return;
        }
        if (task.Top ? IsWorkingOrRecycleFolder(path) : isWorkingOrRecycle(path, ownName)) return;
        if (path != u"/" && IsHiddenName(ownName) && !params_.ScanHiddenFolders) return;
        if (task.Facts.isLink && !params_.FollowJunctionPoints && !task.Top) return;
        // The key holds one entry per level below the location.
        if (task.Key.size() > size_t(kMaxWalkDepth)) {
            host_->Log(llWarning, QStringLiteral("ProcessPath"),
                       QStringLiteral("Folder tree too deep!"), path);
            NoteFolderNotRead(path, 0);
            return;
        }
        auto folder = std::make_shared<FolderListing>();
        folder->Path = path;
        folder->Key = std::move(task.Key);
        uint32_t error = 0;
        folder->Dir = platform::DirHandle::Open(path, task.Facts.isLink, &error);
        if (!folder->Dir.IsValid() && !task.FactsRead) {
            // Listed as a folder but not opened as one: what the entry is now decides, as
            // when its facts are read before.
            platform::FileFacts now;
            if (platform::GetFileFacts(path, now, false) != 0) return; // gone meanwhile
            if (now.isLink) {
                platform::FileFacts target;
                if (!params_.FollowJunctionPoints ||
                    platform::GetFileFacts(path, target, true) != 0 || !target.isDir)
                    return;
                folder->Dir = platform::DirHandle::Open(path, true, &error);
            } else if (!now.isDir) {
                return; // no folder any more
            }
        }
        folder->Chain = task.Chain;
        if (folder->Dir.IsValid()) {
            platform::FileFacts own;
            // A folder on the file system of a folder above it that was read is no kernel's
            // file system: only a change of device is asked about.
            bool pseudoPossible = true;
            if (!task.FactsRead) ++sink.EntriesRead; // its facts, read here
            if (folder->Dir.Facts(own) == 0) {
                pseudoPossible = !task.Chain || task.Chain->Key.first != own.device;
                if (params_.Own && params_.Own->IsOwn(own.device, own.inode)) {
                    if (task.Top) NoteOwnLeftOut(path);
                    return;
                }
                const std::pair<uint64_t, uint64_t> key{own.device, own.inode};
                if (InChain(task.Chain.get(), key)) {
                    host_->Log(llVerbose, QStringLiteral("ProcessPath"),
                               QStringLiteral("Folder loop skipped!"), path);
                    ++foldersDone_;
                    return;
                }
                folder->Chain = std::make_shared<const ChainLink>(ChainLink{key, task.Chain});
            }
            if (!pseudoPossible || !folder->Dir.IsPseudoFileSystem())
                error = folder->Dir.ReadNames(folder->Names, false);
        }
        if (!folder->Dir.IsValid() || error != 0) {
            host_->Log(llWarning, QStringLiteral("ProcessPath"),
                       QStringLiteral("FindFirstFileEx Failed!"), path, int32_t(error));
            NoteFolderNotRead(path, error);
        }
        ++foldersDone_;
        const size_t n = folder->Names.Entries.size();
        if (sink.Owner && !sink.Probing && ProgressDue()) ShowCurrentPath(path, QString());
        if (task.Top && onTopListed) onTopListed(folder->Names);
        for (size_t from = n; from > kWalkSlice;) {
            const size_t start = ((from - 1) / kWalkSlice) * kWalkSlice;
            WalkTask slice;
            slice.Listing = folder;
            slice.From = start;
            slice.To = from;
            queue.Push(std::move(slice));
            from = start;
        }
        walkSlice(sink, folder, 0, std::min(n, kWalkSlice));
    };

    // Walks until the queue is empty, or at most `most` folders or slices.
    auto walk = [&](WalkSink &sink, size_t most) {
        tSink = &sink;
        try {
            WalkTask task;
            for (size_t done = 0; done < most && queue.Pop(task, stop, [&] { holdForPause(sink); });
                 ++done) {
                if (task.Listing)
                    walkSlice(sink, task.Listing, task.From, task.To);
                else
                    walkFolder(sink, task);
                AddSinkCounts();
                task = WalkTask();
                queue.Done();
            }
        } catch (...) {
            // The first failure ends the whole walk and reaches Execute as from a lone walk.
            std::lock_guard<std::mutex> lock(failureLock);
            if (!walkFailure) walkFailure = std::current_exception();
            failed = true;
        }
        AddSinkCounts();
        tSink = nullptr;
    };

    WalkTask first;
    first.Path = top.Path;
    first.Facts = topFacts;
    first.Top = true;
    queue.Push(std::move(first));
    std::vector<WalkSink> sinks(static_cast<size_t>(walkers));
    sinks[0].Owner = true;

    // Helpers are started in batches. In a batch of count helpers, each starts up to two more
    // before it walks (helper r starts 2r+1 and 2r+2, the disk's thread 1 and 2): all of them
    // run after a few starts' time instead of one start after the other, while those started
    // first already walk. Helper r of a batch walks with sink base + r.
    std::vector<std::thread> helpers(sinks.size()); // [w]: set by the thread that starts w
    size_t helpersLaunched = 0;
    std::mutex walkedLock;
    std::condition_variable walkedWake;
    size_t walking = 0; // helpers that neither ended their walk nor failed to start
    // Helpers started while the location's own folder is walked wait until it is done, then
    // walk or, when it left them nothing, end.
    enum class Gate { Closed, Walk, End };
    Gate gate = Gate::Closed;
    auto walked = [&](size_t count) {
        std::lock_guard<std::mutex> lock(walkedLock);
        walking -= count;
        if (walking == 0) walkedWake.notify_all();
    };
    auto openGate = [&](Gate to) {
        {
            std::lock_guard<std::mutex> lock(walkedLock);
            if (gate != Gate::Closed) return;
            gate = to;
        }
        walkedWake.notify_all();
    };
    std::function<void(size_t, size_t, size_t)> helperMain;
    auto startHelpers = [&](size_t base, size_t count, size_t from) {
        for (size_t r = 2 * from + 1; r <= 2 * from + 2 && r <= count; ++r) {
            try {
                helpers[base + r] = std::thread(helperMain, base, count, r);
            } catch (const std::system_error &) {
                // No thread: the helpers it would have started are not started either.
                size_t missing = 0;
                for (size_t lo = r, hi = r; lo <= count; lo = 2 * lo + 1, hi = 2 * hi + 2)
                    missing += std::min(hi, count) - lo + 1;
                walked(missing);
            }
        }
    };
    helperMain = [&](size_t base, size_t count, size_t r) {
        const size_t w = base + r;
        // Items read their cached rows as they are made.
        TDBLiteDatabase *db = DbLite;
        if (db) db->RegisterThread();
        startHelpers(base, count, r);
        bool walks;
        {
            std::unique_lock<std::mutex> lock(walkedLock);
            walkedWake.wait(lock, [&] { return gate != Gate::Closed; });
            walks = gate == Gate::Walk;
        }
        if (walks) walk(sinks[w], SIZE_MAX);
        walked(1);
        if (db) db->UnregisterThread();
    };
    // Starts helpers up to `upTo` in all (the disk's thread only).
    auto launch = [&](size_t upTo) {
        if (upTo <= helpersLaunched) return;
        const size_t base = helpersLaunched, count = upTo - helpersLaunched;
        helpersLaunched = upTo;
        {
            std::lock_guard<std::mutex> lock(walkedLock);
            walking += count;
        }
        startHelpers(base, count, 0);
    };
    // Joined however this ends, before what they use goes; a helper still waiting at the gate
    // is let go first.
    struct JoinAtEnd {
        std::vector<std::thread> &Threads;
        std::function<void()> Release;
        ~JoinAtEnd() {
            Release();
            for (std::thread &t : Threads)
                if (t.joinable()) t.join();
        }
    } joinAtEnd{helpers, [&] { openGate(Gate::End); }};

    // The location's own folder is walked before any helper takes a folder (a disk that moves a
    // head is probed first): a location without subfolders, or with few files, is walked by
    // this thread alone, without starting (and joining) helpers that would find nothing left to
    // take. When its listing holds what may be a folder, or more than one slice, the helpers
    // the walk has at least are started as soon as it is listed, so that their starts overlap
    // the walk of its entries (and the probe); they wait until it is done.
    const bool probes = Seeking && walkers > kSeekingWalkers;
    const size_t helpersAtLeast = size_t(probes ? kSeekingWalkers - 1 : walkers - 1);
    if (helpersAtLeast > 0) {
        onTopListed = [&](const platform::DirNames &names) {
            bool work = names.Entries.size() > kWalkSlice;
            for (size_t i = 0; !work && i < names.Entries.size(); ++i)
                work = names.Entries[i].Type != platform::EntryType::File &&
                       names.Entries[i].Type != platform::EntryType::Other;
            if (work) launch(helpersAtLeast);
        };
    }
    // On a disk that moves a head, the location's own folder is walked alone first: when its
    // entries came from the disk rather than from memory, a few requests at a time are what the
    // disk can sort into one sweep, and more threads would only make it seek between them.
    int32_t helpersWanted = walkers - 1;
    bool probed = false;
    if (probes) {
        // A few folders, until enough entries were read to tell a disk from memory: entries
        // read from the disk make the thread wait for it again and again, those in memory
        // never (time would not tell them apart on a busy machine, where a thread also waits
        // to be run).
        sinks[0].Probing = true;
        const uint64_t waitsBefore = platform::CallingThreadWaits();
        for (int32_t n = 0; n < 16 && sinks[0].EntriesRead < kProbeEntries && !stop(); ++n)
            walk(sinks[0], 1);
        probed = true;
        const uint64_t waits = platform::CallingThreadWaits() - waitsBefore;
        sinks[0].Probing = false;
        if (waits >= std::max<uint64_t>(kDiskWaitsAtLeast,
                                        uint64_t(sinks[0].EntriesRead) / kEntriesPerDiskWait))
            helpersWanted = kSeekingWalkers - 1;
    }
    if (helpersWanted > 0 && !probed) walk(sinks[0], 1);
    onTopListed = nullptr;
    if (helpersWanted > 0 && queue.Empty()) helpersWanted = 0;
    walkersUsed_ = std::max(walkersUsed_, helpersWanted + 1);
    openGate(helpersWanted > 0 ? Gate::Walk : Gate::End);
    launch(size_t(helpersWanted));
    walk(sinks[0], SIZE_MAX);
    {
        // The helpers' files are all prepared once they ended their walks: they are committed
        // while the threads end.
        std::unique_lock<std::mutex> lock(walkedLock);
        walkedWake.wait(lock, [&] { return walking == 0; });
    }

    // The pools receive the files in the order of a one-thread walk, whatever thread found them.
    std::vector<WalkStretch *> stretches;
    for (WalkSink &sink : sinks)
        for (WalkStretch &s : sink.Stretches) stretches.push_back(&s);
    std::sort(stretches.begin(), stretches.end(),
              [](const WalkStretch *a, const WalkStretch *b) { return a->Key < b->Key; });
    std::map<int32_t, size_t> kinds;
    for (const WalkStretch *s : stretches)
        for (const PreparedFile &f : s->Files) ++kinds[f.Kind];
    for (const auto &[kind, count] : kinds) host_->ExpectCommits(kind, diskIndex_, count);
    for (WalkStretch *s : stretches) {
        for (const PreparedFile &f : s->Files) host_->CommitFile(f.Kind, diskIndex_, f.Object);
        std::vector<PreparedFile>().swap(s->Files);
    }
    if (walkFailure) std::rethrow_exception(walkFailure);
}

bool TDevicePathsTh::ProgressDue() const {
    return TickMs() >= nextProgressTick_;
}

void TDevicePathsTh::ShowCurrentPath(const QString &folder, const QString &file) {
    if (!ProgressDue()) return;
    currentFolder_ = folder;
    currentFile_ = file;
    platform::Synchronize([this] { SyncProgress(); });
    nextProgressTick_ = TickMs() + 20;
}

void TDevicePathsTh::SyncProgress() {
    host_->UpdateCounters(filesFound_ - shownFiles_, foldersDone_ - shownFolders_,
                          itemsAdded_ - shownItems_, currentFolder_, currentFile_);
    shownFiles_ = filesFound_;
    shownFolders_ = foldersDone_;
    shownItems_ = itemsAdded_;
}

// ---- Dealing and running ----

IdentifyResult RunIdentification(const IdentifyParams &params, const std::vector<ScanPath> &paths,
                                 const QStringList &compareFiles, int32_t diskCount,
                                 const std::function<int32_t(const QString &)> &diskOf,
                                 IdentifyHost *host) {
    // One slot per disk, and a last one for paths on no known disk.
    const int32_t slotCount = std::max(diskCount, 0) + 1;
    auto slotOf = [&](const QString &path) {
        const int32_t i = diskOf ? diskOf(path) : 0;
        return i >= 0 && i < slotCount - 1 ? i : slotCount - 1;
    };
    IdentifyParams resolved = params;
    if (!resolved.Own) resolved.Own = MakeOwnFolders(resolved); // once for every thread
    if (resolved.WalkThreads <= 0)
        resolved.WalkThreads = std::max(1, int32_t(std::thread::hardware_concurrency()));
    std::vector<std::unique_ptr<TDevicePathsTh>> threads;
    for (int32_t i = 0; i < slotCount; ++i) {
        threads.push_back(std::make_unique<TDevicePathsTh>(i, resolved, host));
    }
    if (params.CompareFilesMode) {
        for (const QString &f : compareFiles) threads[size_t(slotOf(f))]->CompareFiles.append(f);
    } else {
        for (const ScanPath &p : paths) threads[size_t(slotOf(p.Path))]->Paths.push_back(p);
    }
    IdentifyResult result;
    bool first = true;
    const bool searchWork = params.SearchFilesMode && !params.SearchFiles.isEmpty();
    for (auto &t : threads) {
        if (t->Paths.empty() && t->CompareFiles.isEmpty()) continue;
        t->First = first;
        first = false;
        t->Start();
        ++result.ThreadsStarted;
    }
    // Search-for files and no location at all: the last slot takes them alone.
    if (first && searchWork) {
        threads.back()->First = true;
        threads.back()->Start();
        ++result.ThreadsStarted;
    }
    for (auto &t : threads) {
        if (!t->Started()) continue;
        t->WaitFor();
        result.FilesFound += t->FilesFound();
        result.FoldersDone += t->FoldersDone();
        result.ItemsAdded += t->ItemsAdded();
        result.EndReports += t->EndReported() ? 1 : 0;
        result.FoldersSkipped += t->FoldersSkipped();
        result.MissingLocations << t->MissingLocations();
        result.OwnLeftOut << t->OwnLeftOut();
        result.MostWalkers = std::max(result.MostWalkers, t->WalkersUsed());
    }
    return result;
}

} // namespace identify
