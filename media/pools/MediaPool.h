// The common ground of the image, video and audio pools and of their workers: the batch a worker
// holds, the scan parameters the media pools read, the pool fields the three kinds share and the
// worker fields the three kinds share. Each kind adds its tables, index and decoder objects.
#pragma once

#include "scan/pools/ScanGroup.h"

#include "core/ThreadPause.h"
#include "filetypes/FileHash.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

class TScan;
class TScanItem;
struct TGroupChanges;

struct TScanParams;

namespace nsScan {

class TMediaWorkerTh;

// A worker's current batch: items First..Last (inclusive) of one drive share's item list
// (Items null: no share held). Filled by TGroupPool::AssignThreadToDevice on the worker's request.
using TDeviceBatch = TShareRange;

// The scan parameters the media pools and workers read (copied when the pool is made).
struct TMediaScanParams {
    // Margin cut off each picture before its grid is filled: percentage and mode (0 each side
    // from its own length, 1 from the shorter side, 2 from the longer side).
    int32_t ImageMargin100Value = 0;
    int32_t ImageMargin100Mode = 0;
    // Durations compared before the full test.
    bool CompareDurationAudio = false;
    bool CompareDurationVideo = false;
    // True: the default search (sub-hash index); false: the thorough search (every earlier item).
    bool SimilarContentSearchDefault = true;
    // JPEG and TIFF files may be hashed from their EXIF thumbnails (off: always the picture).
    bool bExifThumbnailHash = false;
    // The video analysis mode handed to the frame sampling.
    int32_t VideoAnalysisMode = 0;
};

// The media parameters of a scan, as its pools take them.
TMediaScanParams MediaScanParamsOf(const TScanParams &scan);

// The part that the three media pools share.
class TMediaGroupPool : public TGroupPool {
public:
    // kind: 1 images, 2 videos, 3 audio (also the pool's slot in the scan).
    TMediaGroupPool(TScan *scan, int8_t kind, const TMediaScanParams &params);
    ~TMediaGroupPool() override;

    // Erases and frees the sub-hash index; nothing when there is none. Safe to call twice.
    virtual void FreeSubHashIndex() = 0;

    // Grouping level and information-criteria flag, filled by the derived constructors.
    int32_t GroupingLevel = 0;
    bool InfoCriteria = false;
    TMediaScanParams MediaParams;

    // ---- Running (MediaWorkers.cpp) ----
    void StartScan() override;
    bool Abort() override { return AbortWorkers(); }
    bool Pause() override { return PauseWorkers(); }
    bool Resume() override { return ResumeWorkers(); }
    // A worker's report: 1 paused, 3 ended, 4 crashed.
    void ThreadChangingStatus(TMediaWorkerTh *worker, int32_t report);
    // Waits until every worker started so far has ended (owner side).
    void WaitForWorkers();
    // Abort, then wait: the first step of every derived destructor.
    void StopWorkers();
    // The grouping step of the kind (MediaGrouping.cpp), on the UI thread; the caller owns the
    // result (null: nothing changed).
    virtual TGroupChanges *ManageItems(const TDeviceBatch &batch) = 0;
    // "ScanFileImage", "ScanFileVideo" or "ScanFileAudio": the file name of the log records.
    const char *FileName() const;
    // The physical files (device, inode) with a path in one of the pool's groups: a file seen
    // under several paths of a run (locations that overlap, a hard link, a link and its target)
    // is grouped under one path only, never beside itself nor in a second group. Grouping step
    // only (UI thread).
    std::set<std::pair<uint64_t, uint64_t>> GroupedFiles;

    int32_t NumThreads = 1;
    // The whole-content hash of the search for a file of the same content.
    THashSettings HashSettings;
    // Crashed workers are replaced while the pool runs, at most this many times in all.
    int32_t MaxReplacements = 8;
    int32_t Replacements = 0;
    // Test hook: the next n batches end their worker with a failure after their first item.
    std::atomic<int32_t> InjectCrashes{0};
    // Items the workers stepped through, and those whose step failed; they are booked at the
    // pool's end, when the groups are final (a later batch may still group an earlier item).
    std::atomic<int64_t> StepsDone{0};
    std::mutex FailedLock;
    std::vector<const TScanItem *> FailedSteps;

protected:
    virtual std::unique_ptr<TMediaWorkerTh> NewWorker(int32_t index) = 0;
    // Books the items the workers finished; the base books the items never handed out.
    void CloseBooks();

private:
    TMediaWorkerTh *StartWorker(int32_t index);
    std::vector<std::unique_ptr<TMediaWorkerTh>> workers_; // every worker started, in order
};

// The part that the three media workers share. Workers run once started (Start()); a worker
// frees itself when its body has returned when the pool sets free-on-terminate.
class TMediaWorkerTh : public TThreadPause {
public:
    TMediaWorkerTh(int32_t index, TMediaGroupPool *pool, TScan *scan);
    ~TMediaWorkerTh() override;

    // Also raises the byte the worker's decoders watch, so a long decode stops early.
    void Terminate() override;
    // The flag handed to every decoder object of the worker (read with StopRequested).
    const uint8_t *TerminateFlag() const { return &terminateByte_; }
    // The same flag for the local-copy step of scan items.
    const std::atomic<bool> *TerminateAtomic() const { return &terminateAtomic_; }

    // The worker's index in its pool (a replacement takes the index of the worker it replaces).
    int32_t ThreadIndex;
    // True from construction until the item loop returns normally.
    bool bRunning = true;
    // The item taken last (not owned); null until the first item.
    TScanItem *CurrentItem = nullptr;
    TMediaGroupPool *Pool;
    TScan *Scan;
    // Items the worker's batches have held so far.
    int32_t ItemsTaken = 0;
    TDeviceBatch Batch;

    bool Stopped() const { return terminateAtomic_.load(std::memory_order_acquire); }

protected:
    void Execute() override;
    // Made inside the body's guard before the loop (the audio reader).
    virtual void Prepare() {}
    // The kind's decoding for a signature (MediaHashStep.cpp); runs while the worker owns the
    // item's row. Throws ExceptionEx when the decoding fails.
    virtual void CalculateHash(TScanItem &item) = 0;
    // The information step of the kind when the scan compares facts rather than content.
    virtual void RetrieveInfo(TScanItem &) {}
    // The kind's choices in the signature flow.
    virtual int32_t ExpectedLoadCount() const = 0;
    virtual int64_t RecopyLimit() const = 0;
    virtual bool SkipTwinSearch(const TScanItem &) const { return false; }
    virtual void AllocateForHash(TScanItem &) {}
    virtual void KeepSignature(TScanItem &) {}

    // The signature of a processable item: cached rows, a twin's rows, or CalculateHash.
    void RetrieveData(TScanItem &item);

private:
    void Run();
    void PausePoint();
    void BookItem(TScanItem &item);
    void ItemStep(TScanItem &item);
    void SyncManageItems();
    void SyncManageItemsCall();
    bool LoadCachedSignature(TScanItem &item);
    bool TwinSearch(TScanItem &item);

    uint8_t terminateByte_ = 0;
    std::atomic<bool> terminateAtomic_{false};
    bool registered_ = false;
    bool assignedOnce_ = false;
};

} // namespace nsScan
