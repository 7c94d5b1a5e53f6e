// The scan: what one run of the program's search holds for its whole life. This unit keeps the
// parts the scan model reads (the criteria and parameters copied at the start, the settings
// copied once, the force-similarity list, the item sort column, the device and archive access);
// the stage driver that runs identification, pools and grouping grows on it.
//
//   identification (files -> TScanItem in the pool of their kind)
//     -> pools (items -> nsScan::TGroupItems, handed over in TGroupChanges batches)
//       -> results (groups listed, sorted, marked, acted on)
#pragma once

#include "scan/ForceSimilarity.h"
#include "scan/ScanCriteria.h"
#include "scan/ScanParams.h"
#include "scan/ScanWindow.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

class TScanItem;
class IScanDeviceClient;
class IScanArchiveAccess;
class TGroupPool;
class TGroopPoolDevice;
class TRecursiveLock;
class TWM_Dispatcher;
class TDuplicateFolders;
struct TShareDesc;
namespace platform {
class MessageReceiver;
}
namespace identify {
struct FoundFile;
}

// Settings the scan copies once when it is created, so no worker reads the global settings
// while the scan runs.
struct TScanSettings {
    int64_t BlockGapP0x = 52428800; // size above which content hashes are sampled
    int32_t ThumbCachePhoto = 2;    // 3 always, 2 only for disk shares, else never
    int32_t ThumbCacheVideo = 2;
    int32_t ThumbCacheAudio = 2;
    int32_t StrDistFilter = 4; // NormalizeText flags of metadata texts
    // The values of GlobalSettings now (0 where a value was never loaded keeps the default of
    // the size threshold).
    static TScanSettings FromGlobal();
};

class TScan;

// Makes the pools of slots 1..3 (images, videos, audio) when the media modes need them; null:
// the slot gets a pool that ends at once and counts its items as skipped.
using TMediaPoolFactory = std::unique_ptr<TGroupPool> (*)(TScan *scan, int8_t slot);
extern TMediaPoolFactory gMediaPoolFactory;

// Ticks of the scan's timing, in milliseconds.
uint64_t ScanTickMs();

class TScan {
public:
    // A scan for the data model alone: no pools, no window, no status machine.
    TScan();
    TScan(const TScanCriteria &criteria, const TScanParams &params);
    // The full scan: its dispatcher, its four pools (one share per disk description in each,
    // the budget of a share its disk's thread count for the pool) and its status machine.
    // window and mainWindow are not owned; either may be null (nothing shown, nothing posted).
    TScan(IScanWindow *window, platform::MessageReceiver *mainWindow, const TScanParams &params,
          const TScanCriteria &criteria, const QStringList &locations, bool commandLineRun,
          const std::vector<std::vector<TShareDesc>> &disks);
    ~TScan();
    TScan(const TScan &) = delete;
    TScan &operator=(const TScan &) = delete;

    TScanCriteria Criteria;
    TScanParams Params;
    TScanSettings Settings;
    // The stored pairs forced as not similar, read when the scan is made.
    TForceSimilarity ForceSimilarity{true};
    // 0 none; its absolute value selects the column, a negative value sorts descending.
    std::atomic<int32_t> ItemSortColumn{0};
    // The results tab's overlay progress (StepOverlayProgress) and the event pump of the user
    // interface, run between the long comparisons of a group's sub-groups. Empty: nothing.
    std::function<void(int32_t done)> StepOverlayProgress;
    std::function<void()> ProcessEvents;
    // The scan's portable devices and archive access (not owned; null: none, and archives go
    // through the 7zz program).
    IScanDeviceClient *Devices = nullptr;
    IScanArchiveAccess *Archives = nullptr;

    // ---- The running scan ----
    std::atomic<int32_t> Status{0}; // eScanSStatus: the values and names of eGroupPoolSStatus
    IScanWindow *Window = nullptr;
    // The window side when the scan owns it (its result tab): freed with the scan, after the
    // pools' workers are joined.
    std::unique_ptr<IScanWindow> OwnedWindow;
    platform::MessageReceiver *MainWindow = nullptr;
    std::unique_ptr<TWM_Dispatcher> Dispatcher;
    std::unique_ptr<TRecursiveLock> Lock; // taken by the pools and their threads
    // Slots 0 identical content, 1 images, 2 videos, 3 audio.
    std::vector<std::unique_ptr<TGroupPool>> Pools;
    std::atomic<TGroupPool *> RunningPool{nullptr};
    QStringList LocationPaths;
    bool CommandLineRun = false;
    bool StartedEarly = false;
    bool DeleteWhenStopped = false;
    bool DuplicateFoldersPhase = false;
    // The duplicate-folders search exists (identical-content mode) and has not handed its
    // groups yet; the search itself is the pool's.
    bool HasDuplicateFolders = false;
    // The duplicate-folders search (identical-content mode only; null otherwise).
    std::unique_ptr<TDuplicateFolders> DuplicateFolders;
    int32_t FoldersFound = 0;
    // What the identification could not reach: folders it could not walk (the search is
    // partial) and locations that do not exist. Both are in the end report.
    int32_t FoldersSkipped = 0;
    QStringList LocationsMissing;
    // The folders not walked as "path<TAB>reason", and the files the crash guard kept out (the
    // first hundred of each thread).
    QStringList FoldersNotRead, FilesExcluded;
    // Locations left out because they are the program's own folders (never scanned).
    QStringList OwnFoldersLeftOut;
    int64_t FilesToScan = 0;
    uint64_t HandledVolume = 0;
    int32_t ItemOrder = 0, GroupOrder = -5;
    float LastProgress = 0;
    // The files analysed and the files to analyse behind LastProgress.
    int64_t LastDone = 0, LastTotal = 0;
    // Timing (ScanTickMs).
    uint64_t CreationTick = 0, IdentificationDuration = 0, PauseStartTick = 0, TimePaused = 0,
             PoolsStartTick = 0, EndTick = 0, DuplicateFoldersStartTick = 0,
             DuplicateFoldersEndTick = 0;
    // The clock of the timing (tests set their own).
    uint64_t (*Now)() = &ScanTickMs;
    // Every log record of the scan is also handed here (the command line prints them).
    std::function<void(const QString &description, const QString &detail)> LogTap;

    // ---- Operations (UI thread unless told) ----
    bool IsEnded(bool requireIdleGrid) const;
    // Any thread: posts to the dispatcher.
    void PostToDispatcher(uint32_t msg, uintptr_t wParam, intptr_t lParam);
    void AddVolume(uint64_t bytes);
    void CollectAllItems(std::vector<TScanItem *> &list);
    // Identification threads: a found file joins the pool of its kind, in the share of its disk.
    // Returns false when there is no such pool or share.
    bool AddFoundFile(int32_t kind, int32_t diskIndex, const identify::FoundFile &file);
    // AddFoundFile in two steps, for a disk walked by several threads: the item is made (any
    // thread, several at once) and then adopted by its share (one thread per disk, in walk
    // order). Prepare returns null when there is no such pool or share; Commit takes the item.
    TScanItem *PrepareFoundFile(int32_t kind, int32_t diskIndex, const identify::FoundFile &file);
    void CommitFoundFile(int32_t kind, int32_t diskIndex, TScanItem *item);
    // Room in the share that CommitFoundFile will fill for count more items.
    void ExpectFoundFiles(int32_t kind, int32_t diskIndex, size_t count);
    // Puts a pool in a slot (0..3) before the scan starts, wired to the scan like the scan's
    // own pools (a front end's own media pools; tests).
    void SetPool(int8_t slot, std::unique_ptr<TGroupPool> pool);
    // The result tab is built: the identified items' cached rows copied, timing fields and the
    // files to scan.
    void TabBuilt();
    // The rows of the items identification made (::CopyLookedUpRows). Part of TabBuilt.
    void CopyLookedUpRows();
    // Whether identification leaves the row copies to CopyLookedUpRows.
    bool RowCopiesDeferred() const;
    // Set by the first CopyLookedUpRows: later rows are the scan's own, never copied again.
    bool LookedUpRowsCopied = false;
    // Set when identification made an item (its row copy deferred) while no cache was open to
    // look its row id up in: a tool walks while the cache is still opening and sets DbLite only
    // after the walk. CopyLookedUpRows then looks those items up first, if the cache has come.
    std::atomic<bool> RowLookUpsDue{false};
    int32_t GetNumMaxThreads() const;

    // ---- Status machine ----
    void Start(bool startedEarly);
    void SetScanStatus(int32_t status);
    // Any thread (a pool's worker under the lock, or the UI thread).
    void OnGroupPoolChangeStatus(int32_t poolStatus);
    TGroupPool *NextGroupPool();
    void OnChangeStatus(int32_t status);
    void OnStopClick();
    void OnPauseResumeClick();
    void OnDuplicateFoldersClick();
    void Stop(bool deleteWhenStopped);
    void TogglePause();
    void RequestDelete();
    void UpdateThreadsDisplay(bool final);
    // The dispatcher's messages.
    void DispatchMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam);

private:
    void Log(int32_t line, const QString &method, const QString &description, const QString &detail,
             uint32_t level);
    void PostStatus(int32_t status);
    void ClosePause();
};

// Copies the cached rows of the shares' items that only looked their row ids up as they were made
// (TFoundFile::DeferRowCopy), in the order of the table file, with up to `threads` threads (each
// registers with the database); the table's mapping is not read. An item whose row is locked,
// gone or cut short looks it up as FindDbRow does.
void CopyLookedUpRows(const std::vector<TGroopPoolDevice *> &shares, int32_t threads);
// Looks up the row ids of the shares' items that have none (the items of a walk that ran before
// the cache was open) and copies every item's row as CopyLookedUpRows does, each item's key
// computed once for both. Looks nothing up when the file table is not open.
void LookUpAndCopyRows(const std::vector<TGroopPoolDevice *> &shares, int32_t threads);
// The rows a copying thread is started for, and the bytes of the table file it reads at a time.
inline constexpr size_t kRowsPerCopyThread = 4096;
inline constexpr uint64_t kRowCopyStretch = 128 * 1024;
