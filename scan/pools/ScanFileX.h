// The identical-content pool and its workers. The pool merges its drive shares into one list
// sorted by size and hands runs of equal size to its workers. When the grouping test is content
// equality alone, a worker buckets a run's items on their stored hash parts (the groups of the
// pairwise scheme, without its n² tests); otherwise it tests pairs (or, with tolerance criteria,
// each item against the groups and singles so far). New groups reach the receiver in batches on
// the UI thread.
#pragma once

#include "scan/pools/ContentHash.h"
#include "scan/pools/ScanGroup.h"

#include "core/ThreadPause.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

class TScanFileX;
struct TGroupChanges;
class THashCrew;

class TScanFileXTh : public TThreadPause {
public:
    TScanFileXTh(int32_t index, bool duplicateFolders, TScanFileX *pool);
    ~TScanFileXTh() override;

    void Terminate() override;
    // The pause point: a requested pause holds here (reported to the pool).
    void CheckPause();
    const std::atomic<bool> *StopFlag() const { return &stop_; }

    int32_t ThreadIndex;
    bool DuplicateFolders;
    bool Working = true;
    int32_t ItemsTreated = 0;
    TScanFileX *Pool;
    TShareRuns Cursor;

protected:
    void Execute() override;

private:
    void Run();
    void CompareAllPairs(int32_t first, int32_t last);
    void CompareWithGroups(int32_t first, int32_t last);
    void BucketRun(int32_t first, int32_t last);
    // Content equality alone, the parts of the cursor's runs hashed: the groups of every run,
    // found by the worker and its helpers side by side (each run alone), then made in run order
    // by the worker. A run with a part still to read goes through BucketRun.
    void BucketRuns();
    // Reserves up to want - 1 helpers among the pool's spare threads (0 when none is free).
    int32_t TakeHelpers(size_t want);
    // Whether the item's physical file is already in a group of the current run.
    bool FileGrouped(const TScanItem &item) const;
    void NoteGrouped(const TScanItem &item);
    // A link whose target is itself a file of the run (same device and inode) stays out of
    // the run's groups: the group shows the real file, not the link standing for it.
    void NoteRealFiles(int32_t first, int32_t last);
    bool StandsInForRealFile(const TScanItem &item) const;
    // Content equality alone: the parts that the runs of the cursor will ask for, hashed for all
    // of its runs together (part 1 of every item, then part 2 of the items whose part 1 meets
    // another's), so that the helpers share one long list instead of many short ones.
    void HashRangeParts();
    // Makes part k of the given items known, with helper threads beside this worker when the
    // list is long and the pool has threads to spare. Items whose file cannot be read are marked
    // failed (and logged) here.
    void HashParts(const std::vector<int32_t> &items, int32_t k);
    // Part k of one item; false when it failed (logged) or a stop came. With computed, the
    // part is computed without the item's row and the item is listed there when its row needs
    // the new part; otherwise it is made known through the row (RetreiveData).
    bool HashPart(int32_t i, int32_t k, std::vector<TScanItem *> *computed = nullptr);
    // Stores the parts of the last `most` items of the list (all by default) under one write
    // lock of the table and takes them off the list.
    void StoreParts(std::vector<TScanItem *> &items, size_t most = SIZE_MAX);
    bool Test2Items(TScanItem &a, TScanItem &b);
    void AddToGroup(TScanItem *a, TScanItem *b);
    void NewGroupRecorded(nsScan::TGroupItems *group);
    // Hands the new groups so far to the UI thread (waits for it).
    void HandOverGroups();
    // The books of a finished (or cut) run: grouped, failed, unique or skipped per item.
    void CountRun(int32_t first, int32_t last, bool completed, bool lost);
    TScanItem &ItemAt(int32_t i) const { return *(*Cursor.Items)[size_t(i)]; }

    std::atomic<bool> stop_{false};
    TGroupChanges *changes_ = nullptr;
    nsScan::TGroupItems *currentGroup_ = nullptr;
    std::vector<TScanItem *> singles_, grouped_;
    std::set<std::pair<uint64_t, uint64_t>> groupedFiles_; // (device, inode)
    // (device, inode) of the run's files that are no links, sorted; empty when the run holds no
    // link with a known file.
    std::vector<std::pair<uint64_t, uint64_t>> realFiles_;
    std::chrono::steady_clock::time_point lastHandOver_{};
    std::unique_ptr<THashCrew> crew_; // the helper threads of HashParts, kept between calls
    size_t currentRun_ = 0;
    // Parts computed by HashParts and not yet in the signature cache, of the current cursor
    // (unstored_: an item may be asked for another part) and of earlier ones (backlog_). They
    // are written in slices while the helpers hash a later list, in batches of kStoreBatch by a
    // worker that never has helpers, down to half of kStoreMost when more are waiting (the
    // writes are slower than the helpers' hashing: some are always left to write beside them),
    // and when the worker ends.
    std::vector<TScanItem *> unstored_, backlog_;
    static constexpr size_t kStoreBatch = 2048, kStoreSlice = 256, kStoreMost = 16384;
    // Writes all of them (a stop, the worker's end), or with most, at most that many.
    void StoreAllParts(size_t most = SIZE_MAX);
};

class TScanFileX : public TGroupPool {
public:
    TScanFileX(TScan *scan, int8_t index);
    // Stops the workers and waits for them.
    ~TScanFileX() override;

    void StartScan() override;
    bool Abort() override { return AbortWorkers(); }
    bool Pause() override { return PauseWorkers(); }
    bool Resume() override { return ResumeWorkers(); }
    // A worker's report: 1 paused, 3 ended, 4 crashed.
    void ThreadChangingStatus(TScanFileXTh *worker, int32_t report);
    // Waits until every worker started so far has ended (owner side).
    void WaitForWorkers();
    // Gives the heap memory freed since the last call back to the system, now and then
    // whichever worker asks: the lists a cursor makes and frees (its runs' parts, keys and
    // buckets, its files' reading buffers) would otherwise stay resident in each thread's heap
    // beside the groups made later, and the pool's end, when every group is made, is the peak
    // of the scan.
    void ReturnFreeHeapNowAndThen();

    // Whether the grouping test is content equality alone (no property or media criterion).
    bool ContentOnly() const;

    int32_t NumThreads = 1;
    // Fixed for the whole run, so a change of the settings never mixes algorithms.
    THashSettings HashSettings;
    bool IncrementalGrouping = false;
    // The property test of two items (null: none); set by the scan when criteria ask for it.
    std::function<bool(TScanItem &, TScanItem &)> PropertyTest;
    // Crashed workers are replaced while the pool runs, at most this many times in all.
    int32_t MaxReplacements = 8;
    int32_t Replacements = 0;
    // Items a crashed worker held and that were not compared.
    std::atomic<int64_t> LostItems{0};
    // Threads that help workers with the hashing of long runs, now; at most NumThreads - 1.
    std::atomic<int32_t> Helpers{0};
    // Test hook: the next n hand-outs crash their worker.
    std::atomic<int32_t> InjectCrashes{0};
    // The duplicate-folder phase runs one worker with this body instead of file comparisons.
    std::function<void(TScanFileXTh &)> DuplicateFolderSearch;
    bool DuplicateFoldersPhase = false;

private:
    TScanFileXTh *StartWorker(int32_t index, bool duplicateFolders);
    std::atomic<int64_t> nextHeapReturnUs_{0}; // steady clock; INT64_MAX while one is under way
    std::vector<std::unique_ptr<TScanFileXTh>> workers_; // every worker ever started
};
