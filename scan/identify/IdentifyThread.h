// File identification: one thread per disk walks the locations dealt to it (or takes the single
// files of compare mode), runs every file through the filter chain and hands the accepted ones to
// the pools through its host. The thread reads only its own copy of the scan's settings, never a
// window, and always sends its end report, whatever happened in the walk.
#pragma once

#include "core/Masks.h"
#include "core/ScanPath.h"
#include "core/ThreadPause.h"
#include "platform/FileSystem.h"
#include "scan/ScanParams.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

class TDuplicateFolders;
class TOwnFolders;
class TSFolder;

class IScanDeviceClient;

namespace identify {

// Everything a thread reads of the scan, copied when the scan starts: the scan's own parameters
// and what the identification adds to them.
struct IdentifyParams : TScanParams {
    QChar MaskEscape = u'/';      // of the name masks
    QChar PathMaskEscape = u'\\'; // of the path masks, where '/' separates
    // Criteria: mode 0 is identical content (kind 0 only); the media modes enable kinds 1..3.
    int32_t CriteriaMode = 0;
    bool KindEnabled[4] = {true, false, false, false};
    int64_t ImageFileSizeMin = 128;
    int64_t ImageFileSizeMax = 100000000;
    int64_t VideoFileSizeMin = 10240;
    int64_t AudioFileSizeMin = 10240;
    // Search-for files (full paths); the first thread adds them as reference files.
    QStringList SearchFiles;
    QString WorkingFolder; // never walked
    // The program's own folders (ProgramFolders, WorkingFolder and its data, settings and cache
    // folders), known by text, real place and identity; made when the identification starts
    // when not given.
    std::shared_ptr<const TOwnFolders> Own;
    // The device object of each checked device folder ("#device/folder…"), copied from the
    // location tree when the scan starts.
    std::map<QString, QString> DeviceObjectIds;
    // Threads that walk the folders of one disk together when the host can take files from
    // several threads (IdentifyHost::PreparesConcurrently); 1 walks with the disk's thread
    // alone, 0 (automatic) the machine's logical processors.
    int32_t WalkThreads = 1;
    // Per disk index: 1 when the disk moves a head (see TDevicePathsTh::Seeking).
    std::vector<uint8_t> SeekingDisks;
};

// The program's own folders as the parameters name them (see IdentifyParams::Own).
std::shared_ptr<const TOwnFolders> MakeOwnFolders(const IdentifyParams &params);

// A location handed to a thread (the scan's list) or entered by the walk.
using ScanPath = ::TScanPath;

// One accepted file as handed to a pool.
struct FoundFile {
    QString Folder;
    QString Name;
    platform::FileFacts Facts; // of the folder entry (a link's own facts for a link)
    int64_t Size = -1;         // the target's size for a link; -1 unknown (some archive members)
    QString LinkTarget;        // the resolved target of a link
    int16_t ArchivePathLength = 0;
    int32_t ArchiveKind = 0;
    bool Reference = false;
    // A portable-device file: its device and object id (the object path is FullName).
    QString DeviceName;
    QString DeviceObjectId;
    QString FullName() const { return Folder + u'/' + Name; }
};

struct ArchiveMember {
    QString Folder; // inside the archive, '/'-separated, empty at the top
    QString Name;
    int64_t Size = -1;
    uint64_t Date = 0; // FILETIME
};

// Whether an archive member's folder and name may become a path below the archive: a name
// without separators, no empty, "." or ".." component, nothing absolute, no control characters.
bool IsSafeMember(const QString &folder, const QString &name);
// The last component of a path, prefixed by "…/" when there was more before it.
QString ShortFolderForLog(const QString &path);
// The progress line of the identification dialog: the whole path when it fits maxChars, else
// the folder up to its third separator, "/…/", and the tail of the file name that still fits
// (never a negative count: at worst nothing of the file name).
QString ElideProgressPath(const QString &folder, const QString &file, int32_t maxChars);

class TDevicePathsTh;

// The type card's answer for the last extension a walking thread asked about: the files of a
// folder mostly share one, and the card table does not change during a walk.
struct ExtTypeMemo {
    QString RawExt; // as the name holds it, dot included
    int8_t Excluded = 0;
    int8_t Kind = 0;
    bool Valid = false;
};

// A file made ready for its pool by IdentifyHost::PrepareFile and not yet added (an opaque
// object of the host and the kind it goes to).
struct PreparedFile {
    void *Object = nullptr;
    int32_t Kind = 0;
};

// One file of a portable device's content walk.
struct DeviceFile {
    QString Folder; // its device path, "#device/…"
    QString Name;
    QString ObjectId;
    int64_t Size = -1;
    uint64_t Date = 0; // FILETIME
};

// What a thread needs of the scan and of the window side. The first group runs on the
// identification thread; UpdateCounters and ThreadDone run on the UI thread (Synchronize).
class IdentifyHost {
public:
    virtual ~IdentifyHost() = default;
    // The pool of the kind takes the file; may throw ExceptionEx (logged, the walk goes on).
    virtual void AddFile(int32_t kind, int32_t diskIndex, const FoundFile &file) = 0;
    virtual bool IsExcluded(const QString &fullName);
    // The type card of an extension (dot included, lower case): its exclusion bits (2: excluded
    // from identical content, 1: from the media modes) and its media kind (1 image, 2 video,
    // 3 audio, 0 other).
    virtual void FileType(const QString &ext, int8_t &excluded, int8_t &kind);
    // 0 not an archive, 1 an archive, 2 an archive that cannot be altered.
    virtual int32_t ArchiveKind(const QString &fullName);
    virtual bool ListArchive(const QString &archivePath, std::vector<ArchiveMember> &members);
    // Walks a portable device's content below an object ("DEVICE" the whole device), giving
    // each file to fn. Below 0: no such device, or it did not open (nothing walked).
    virtual int32_t WalkDevice(const QString &device, const QString &objectId,
                               const std::function<void(const DeviceFile &)> &fn);
    virtual void Log(uint32_t level, const QString &method, const QString &description,
                     const QString &dump, int32_t code = -1);
    virtual bool LogsVerbose() const;
    virtual void UpdateCounters(int32_t files, int32_t folders, int32_t items,
                                const QString &folder, const QString &file);
    virtual void ThreadDone(TDevicePathsTh *thread);
    // The scan's duplicate-folder search when it collects its folders during identification
    // (fast mode); null otherwise.
    virtual TDuplicateFolders *FastFolderSearch() { return nullptr; }
    // A host that answers true lets several threads of one disk walk together: PrepareFile
    // (and every call above but UpdateCounters and ThreadDone) may then run on several threads
    // at once, and the disk's thread adds the prepared files in walk order with CommitFile, so
    // that the pools receive the same files in the same order as from a walk of one thread.
    virtual bool PreparesConcurrently() const { return false; }
    // Does the costly part of AddFile without touching the pool; may throw as AddFile does.
    // Null: nothing to add.
    virtual void *PrepareFile(int32_t kind, int32_t diskIndex, const FoundFile &file);
    // Adds a prepared file to the pool of its kind (the disk's thread, one call at a time).
    virtual void CommitFile(int32_t kind, int32_t diskIndex, void *prepared);
    // Before the commits of a walk (the disk's thread): how many files of a kind will come, so
    // that room for all of them is made at once.
    virtual void ExpectCommits(int32_t kind, int32_t diskIndex, size_t count);
};

// A walk of a device through the scan's device client: a device that is not connected is
// skipped (-1), one that does not open gives its code; else every file goes to fn.
int32_t WalkScanDevice(IScanDeviceClient *client, const QString &device, const QString &objectId,
                       const std::function<void(const DeviceFile &)> &fn);

class TDevicePathsTh : public TThreadPause {
public:
    TDevicePathsTh(int32_t diskIndex, const IdentifyParams &params, IdentifyHost *host);
    ~TDevicePathsTh() override;

    std::vector<ScanPath> Paths;
    QStringList CompareFiles;
    bool First = false;
    // The disk moves a head (a hard disk, an optical disc): a walk whose first folders come
    // from the disk itself keeps to kSeekingWalkers threads. Taken from the parameters'
    // SeekingDisks for the thread's disk.
    bool Seeking = false;
    static constexpr int32_t kSeekingWalkers = 4;
    // The first folders came from the disk when the thread waited at least this often while
    // reading them (a log write or a lock may cost a few waits), and at least once per this
    // many entries.
    static constexpr uint64_t kDiskWaitsAtLeast = 16;
    static constexpr uint64_t kEntriesPerDiskWait = 16;

    int32_t DiskIndex() const { return diskIndex_; }
    int32_t FilesFound() const { return filesFound_.load(std::memory_order_relaxed); }
    int32_t FoldersDone() const { return foldersDone_.load(std::memory_order_relaxed); }
    int32_t ItemsAdded() const { return itemsAdded_.load(std::memory_order_relaxed); }
    // Folders that could not be walked (not opened, not listed, too deep): the search was partial.
    int32_t FoldersSkipped() const { return foldersSkipped_.load(std::memory_order_relaxed); }
    // Locations that do not exist.
    const QStringList &MissingLocations() const { return missingLocations_; }
    // What the walk left out, for a caller that names it: each folder that could not be walked
    // as "path<TAB>reason", each file skipped because the crash guard excludes it; at most
    // kGapsKept of each (the count of folders is FoldersSkipped).
    static constexpr qsizetype kGapsKept = 100;
    QStringList FoldersNotRead() const;
    QStringList FilesExcluded() const;
    // Locations the walk left out because they are (or lie in) one of the program's own folders,
    // at most kGapsKept. A folder of the program's met below a location is no such gap: it
    // was never asked for by name.
    QStringList OwnLeftOut() const;
    // Threads that walked together in the last run (1 when the disk's thread walked alone).
    int32_t WalkersUsed() const { return walkersUsed_; }
    // The text of an exception that ended the walk early (empty when none).
    const QString &Failure() const { return failure_; }
    const QString &VisibleNames() const { return visibleNames_; }
    bool EndReported() const { return endReported_; }

    // The filter chain of one file; public for the tests. folder has no trailing '/'.
    void ProcessFile(const QString &folder, const QString &name, const platform::FileFacts &facts,
                     int16_t archiveLength, bool reference);

protected:
    void Execute() override;
    // Test seam: runs before the walk (an injected fault).
    virtual void BeforeRun() {}

private:
    void Run();
    void ProcessSingle(const QString &fullPath, bool reference);
    // The path is one of the program's own folders or lies below one (never walked).
    bool IsProgramPath(const QString &path) const;
    void ProcessWPD(const ScanPath &entry);
    // Returns the folder's record of the fast-mode folder search (null: none, or not kept).
    // Folders below a location are opened relative to their parent's open folder, so the
    // length of their path does not matter.
    TSFolder *ProcessPath(const ScanPath &entry, const platform::FileFacts &facts, bool top,
                          int16_t depth, TSFolder *parentRecord,
                          const platform::DirHandle *parentDir = nullptr);
    void ListArchive(const QString &folder, const QString &name);
    // The walk of one location by several threads (see IdentifyHost::PreparesConcurrently).
    void WalkTogether(const ScanPath &entry, const platform::FileFacts &facts);
    bool CanWalkTogether(const ScanPath &entry) const;
    void AddToPool(int32_t kind, const FoundFile &file);
    // A file found: counted by the walking thread's sink when several threads walk together.
    void CountFileFound();
    // Adds the calling walking thread's counts to the shared counters.
    void AddSinkCounts();
    bool ProgressDue() const;
    void ShowCurrentPath(const QString &folder, const QString &file);
    void SyncProgress();
    void Reject(uint32_t level, const QString &description, const QString &full,
                const QString &addition = QString());

    int32_t diskIndex_;
    ExtTypeMemo ownTypes_; // the disk's thread walking alone
    const DeviceFile *device_ = nullptr; // the device file ProcessFile is handling
    IdentifyParams params_;
    IdentifyHost *host_;
    TDuplicateFolders *folders_ = nullptr; // fast-mode folder search
    TMaskList nameMasks_;
    TMaskList pathMasks_;
    QStringList searchSorted_;                            // exact paths, sorted
    std::set<std::pair<uint64_t, uint64_t>> openFolders_; // the folders of the current chain
    QString visibleNames_;
    QString failure_;
    // Counted by every walking thread; shown by the disk's thread. On a line of their own: the
    // settings above are read for every file by all of the walking threads.
    alignas(64) std::atomic<int32_t> filesFound_{0};
    std::atomic<int32_t> foldersDone_{0};
    std::atomic<int32_t> itemsAdded_{0};
    std::atomic<int32_t> foldersSkipped_{0};
    alignas(64) QStringList missingLocations_; // the disk's thread only
    void NoteFolderNotRead(const QString &path, uint32_t error);
    void NoteOwnLeftOut(const QString &path);
    mutable std::mutex gapsLock_; // the lists below, filled by every walking thread
    QStringList foldersNotRead_, filesExcluded_, ownLeftOut_;
    int32_t walkersUsed_ = 1;
    bool endReported_ = false;
    QString currentFolder_, currentFile_;
    int32_t shownFiles_ = 0, shownFolders_ = 0, shownItems_ = 0;
    uint64_t nextProgressTick_ = 0;
};

// Deals locations (or compare files) to one thread per disk index, starts those with work (the
// first started also takes the search-for files) and waits for them. diskOf maps a path to its
// disk index (null: every path on disk 0). The threads are returned finished.
struct IdentifyResult {
    int32_t FilesFound = 0;
    int32_t FoldersDone = 0;
    int32_t ItemsAdded = 0;
    int32_t ThreadsStarted = 0;
    int32_t EndReports = 0;
    int32_t FoldersSkipped = 0;
    QStringList MissingLocations;
    QStringList OwnLeftOut; // locations that are the program's own folders (not walked)
    int32_t MostWalkers = 0; // the most threads that walked one disk together
};
IdentifyResult RunIdentification(const IdentifyParams &params, const std::vector<ScanPath> &paths,
                                 const QStringList &compareFiles, int32_t diskCount,
                                 const std::function<int32_t(const QString &)> &diskOf,
                                 IdentifyHost *host);

} // namespace identify
