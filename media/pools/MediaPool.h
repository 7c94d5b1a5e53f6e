// The common ground of the image, video and audio pools and of their workers: the batch a worker
// holds, the scan parameters the media pools read, the pool fields the three kinds share and the
// worker fields the three kinds share. Each kind adds its tables, index and decoder objects.
#pragma once

#include "scan/pools/ScanGroup.h"

#include "core/ThreadPause.h"

#include <atomic>
#include <cstdint>

class TScan;
class TScanItem;

namespace nsScan {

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

private:
    uint8_t terminateByte_ = 0;
    std::atomic<bool> terminateAtomic_{false};
};

} // namespace nsScan
