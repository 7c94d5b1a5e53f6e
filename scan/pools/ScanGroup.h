// The group pools: a pool per media kind (0 identical content, 1 images, 2 videos, 3 audio)
// that owns its groups, its drive shares (the items found on one disk, owned there), its worker
// list and its status. Workers take ranges of a share's items (WorkRanges.cpp), compare them and
// add groups; the pool keeps the books of what it received: grouped + unique + failed + skipped.
#pragma once

#include "scan/ScanGroupItems.h"

#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <memory_resource>
#include <mutex>
#include <pthread.h>
#include <vector>

class TScan;
class TScanItem;
struct TFoundFile;
struct TScanItemContentRecord;
namespace platform {
class MessageForwarder;
}
class TGroopPoolDevice;
class TThreadPause;

// Status of a pool (and of the scan).
enum eGroupPoolSStatus : int32_t {
    gpsWaitingRun = 0,
    gpsRun = 1,
    gpsPausing = 2,
    gpsPause = 3,
    gpsAborting = 4,
    gpsAboarted = 5,
    gpsEnding = 6,
    gpsEnded = 7
};
// "WaitingRun" .. "Ended"; "Unexpected case" outside 0..7.
QString GetGroupPoolStatusName(int32_t value);

// A media worker's cursor: items First..Last of a share (Items null: no work).
struct TShareRange {
    int32_t First = -1;
    int32_t Last = -1;
    std::vector<std::unique_ptr<TScanItem>> *Items = nullptr;
    TGroopPoolDevice *Share = nullptr;
};

// An identical-content worker's cursor: runs {first, last} of items with equal grouping key.
struct TShareRuns {
    std::vector<std::pair<int32_t, int32_t>> Runs;
    int32_t Count = 0; // how far the share's Position moved in the last hand-out
    std::vector<std::unique_ptr<TScanItem>> *Items = nullptr;
    TGroopPoolDevice *Share = nullptr;
};

// A recursive lock made with pthread_mutex_init, so that a lock built where an earlier one was
// destroyed is a new lock to the thread checker too.
class TRecursiveLock {
public:
    TRecursiveLock();
    ~TRecursiveLock();
    TRecursiveLock(const TRecursiveLock &) = delete;
    TRecursiveLock &operator=(const TRecursiveLock &) = delete;
    void lock();
    void unlock();

private:
    pthread_mutex_t mutex_;
};

// What one share gets: its name, its thread budget and its disk's fast flag.
struct TShareDesc {
    QString Name;
    int32_t Budget = 1;
    bool Fast = true;
};

// The books of a pool: every item received ends in exactly one of the four counts.
struct TPoolBooks {
    std::atomic<int64_t> Grouped{0}, Unique{0}, Failed{0}, Skipped{0};
    int64_t Sum() const { return Grouped + Unique + Failed + Skipped; }
    void Reset() { Grouped = Unique = Failed = Skipped = 0; }
};

class TGroupPool {
public:
    // Stores the exact criterion and the tolerance flag of the scan's criteria for its kind.
    TGroupPool(TScan *scan, int8_t poolIndex, int8_t kind);
    virtual ~TGroupPool();

    // ---- Running (subclasses) ----
    virtual void StartScan() {}
    // Tells the workers to end. True when the pool's end is still to come (its last worker
    // reports it); false for a pool with nothing running (never started or already ended).
    virtual bool Abort() { return false; }
    virtual bool Pause() { return false; }
    virtual bool Resume() { return false; }

    // One share per description, in order (a budget below 1 counts as 1).
    void AddShares(const std::vector<TShareDesc> &shares);
    // A new item of the share at that position, made from the found-file record (file
    // identification; no lock: each share is filled by one thread while no worker runs).
    // Throws std::out_of_range for a share number outside Shares (no item made).
    TScanItem *AddFile(int32_t share, TFoundFile &record);
    // File id -> item of every processable item, the later of two with the same id kept. Run
    // before the workers start; released when the pool ends.
    void IndexItems();
    // Runs the application's event processing at most once a second (UI thread only; elsewhere
    // nothing).
    void PumpMessages();
    // keepResults: frees the index and the property lists (the pool's end); otherwise also the
    // groups and the shares with their items (the pool's destruction).
    void ReleaseResources(bool keepResults);
    int32_t GetItemCount();
    // Adds the shares' progress; done never passes total.
    void GetProgress(int64_t *done, int64_t *total);
    int32_t GetThreadCount();
    // Appends the processable items (ungroupedOnly: those in no group). Reads the items' row
    // state, which the workers write: for a pool whose workers are not running.
    void CollectItems(std::vector<TScanItem *> &list, bool ungroupedOnly);
    // Appends the items whose content could not be read (opening or reading the file failed:
    // unread), and the items in no group whose row records a failed reading or decoding of
    // their media, or that a step left out (failed: a damaged or filtered file as well as one
    // that could not be opened), in the shares' order; for a pool whose workers are not
    // running.
    void CollectFailedItems(std::vector<TScanItem *> &unread, std::vector<TScanItem *> &failed);
    // Every single item not in a group becomes a group of its own (kind 0) in a batch.
    void AddSingleItemGroups();
    void ResetStatus();

    // ---- Work ranges ----
    void AssignThreadToDevice(TShareRange *cursor);
    void MergeShares();
    // With batch, a hand-out joins lists of runs up to a few thousand items or some tens of MB
    // (fewer, longer lists for workers that hash a whole list at once); the runs stay whole.
    bool AssignThreadToDeviceX(TShareRuns *cursor, bool batch = false);

    // ---- Status (under StatusLock) ----
    // For pools whose workers are in Threads: a running pool becomes pausing and asks each
    // worker to pause; a paused one runs again and its workers resume. False when the pool is
    // not in the status the step starts from.
    bool PauseWorkers();
    bool ResumeWorkers();
    // Tells every worker to end; a pool that runs, pauses or is pausing becomes aborting (one
    // that has ended or never started keeps its status). True when the pool is aborting: its
    // last worker is still to report the end.
    bool AbortWorkers();
    void SetPaused();
    // After the last worker: Ended / Aboarted, single-item groups, the books checked.
    void OnGroupPoolTerminated();
    // Whether the books balance now (logs a mismatch when log is set).
    bool CheckBooks(bool log);
    TGroupPool(const TGroupPool &) = delete;
    TGroupPool &operator=(const TGroupPool &) = delete;

    // Whether the display flags hide the group: pools 1-3 hide all their groups when any flag
    // is set; pool 0 hides groups of kind 0 with bit 0 and of kind 2 with bit 1.
    bool IsGroupHidden(const nsScan::TGroupItems &group) const;
    // A new group owned by the pool (TGroup_GroupItems).
    nsScan::TGroupItems *AddGroup(TScanItem *first, TScanItem *second, int32_t kind = 0);
    // Groups made elsewhere for the pool, owned by it from now on in the given order (the
    // entries are left null).
    void AdoptGroups(std::vector<std::unique_ptr<nsScan::TGroupItems>> &groups);
    size_t GroupCount() const;
    nsScan::TGroupItems *Group(size_t i) const;
    // The groups, read without the lock by any number of threads: only once nothing adds one
    // any more (the pool's workers have ended).
    const std::vector<std::unique_ptr<nsScan::TGroupItems>> &EndedGroups() const {
        return groups_;
    }

    TScan *Scan;
    int8_t PoolIndex;
    int8_t Kind;
    std::atomic<uint32_t> DisplayFlags{0};
    int32_t ExactCriterion = 0;
    bool ToleranceCriteria = false;
    // Sub-hash blocks of the pool's items.
    std::pmr::synchronized_pool_resource Heap;

    std::vector<std::unique_ptr<TGroopPoolDevice>> Shares;
    // The running workers (not owning) and those paused since the last resume, under
    // StatusLock; the status is read anywhere.
    std::vector<TThreadPause *> Threads;
    int32_t PausedThreads = 0;
    std::atomic<int32_t> Status{gpsWaitingRun};
    TRecursiveLock StatusLock;
    int32_t ItemCount = -1;
    // 1: grouping by size (the only key of identical content); 0 none.
    int32_t GroupKey = 1;
    TPoolBooks Books;
    // Told (under StatusLock) when the status changes: 3 paused, 7 ended (also after an abort).
    std::function<void(TGroupPool *, int32_t)> OnStatusChange;
    // Receives the new groups on the UI thread (takes the batch over); null: the batch is
    // dropped (the groups stay in the pool).
    std::function<void(TGroupChanges *)> OnGroups;
    // Workers and pause reports since the last resume, for a progress display.
    std::function<void(int32_t threads, int32_t paused)> OnThreadsProgress;

    std::map<uint32_t, TScanItem *> ItemIndex;
    // Two item lists of the scan's mode 2 (media compared by properties), empty until a pool
    // fills them; none in other modes.
    std::unique_ptr<std::array<std::vector<TScanItem *>, 2>> PropertyLists;
    // Steady-clock milliseconds PumpMessages must pass before it processes events again.
    uint64_t PumpDeadline = 0;

private:
    // The end of a pool that makes single-item groups: made on the UI thread, then reported.
    void FinishOnUiThread();
    void ReportEnd();
    // Lives on the UI thread; messages still queued for it are dropped with the pool.
    std::unique_ptr<platform::MessageForwarder> uiReceiver_;
    mutable std::mutex groupsLock_;
    std::vector<std::unique_ptr<nsScan::TGroupItems>> groups_;
};

// One drive share of a pool: the items found on one drive, owned here.
class TGroopPoolDevice {
public:
    TGroopPoolDevice(TGroupPool *pool, bool diskFlag);
    TGroopPoolDevice(TGroupPool *pool, const TShareDesc &share);
    ~TGroopPoolDevice();
    TGroopPoolDevice(const TGroopPoolDevice &) = delete;
    TGroopPoolDevice &operator=(const TGroopPoolDevice &) = delete;

    // Takes ownership of an item built for this share.
    TScanItem *Adopt(std::unique_ptr<TScanItem> item);
    // Room for count more items, made resident at once.
    void ReserveItems(size_t count);
    // A new item of this share from a found-file record, or from file facts (a folder of the
    // duplicate-folder search).
    TScanItem *AddFile(TFoundFile &record);
    TScanItem *AddFile(TScanItemContentRecord &record);

    // ---- Work ranges (WorkRanges.cpp) ----
    void TakeRange(TShareRange *cursor);
    void NextRange();
    bool TakeRangeX(TShareRuns *cursor, bool batch = false);
    void NextRangeX(TShareRuns *cursor);
    // A worker that died holding work of the share gives its slot back.
    void ReleaseThread();

    TGroupPool *Pool;
    TScan *Scan;
    bool DiskFlag;
    std::vector<std::unique_ptr<TScanItem>> Items;
    QString Name;
    int32_t Budget = 1;
    // Under Lock.
    int32_t Assigned = 0;
    int32_t Done = 0;
    int32_t Position = -1;
    int32_t State = 0; // 0 open, 2 exhausted
    std::mutex Lock;
    // Items no worker is handed because no neighbour shares their key (counted by the hand-out).
    int32_t LoneUnique = 0, LoneSkipped = 0;
    // The share's slot, by which its items name it (TItemDeviceRef).
    const uint16_t ItemSlot;
};

// The worker count a thread limit stands for: the limit itself, or for 0 ("automatic") the
// machine's processor count. Every budget of a scan is computed from this.
int32_t ResolveNumMaxThreads(int32_t numMaxThread);

class TDiskList;
// The drive shares of a pool of that index, one per disk of the list in its order (also a disk
// that receives no item): named by the disk's position, "-" and its volume texts; at most
// numMaxThread workers at a time (0: automatic, as ResolveNumMaxThreads) and never more than the
// disk's thread count for the pool (a count of 0 counts as 1); the disk's fast flag.
std::vector<TShareDesc> DriveShares(const TDiskList &disks, int32_t poolIndex,
                                    int32_t numMaxThread);

// Items per run list of the identical-content hand-out by file size.
int32_t RunLimitBySize(uint64_t size);
