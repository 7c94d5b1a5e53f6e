// The shared parts of the media pools and workers.
#include "media/pools/MediaPool.h"

#include "scan/Scan.h"

namespace nsScan {

// InfoCriteria comes from the criteria block of the pool's kind (1 images, 2 videos, 3 audio); a
// null scan or any other kind leaves it false.
TMediaGroupPool::TMediaGroupPool(TScan *scan, int8_t kind, const TMediaScanParams &params)
    : TGroupPool(scan, kind, kind), MediaParams(params) {
    if (scan) {
        const TCritDerived *derived = nullptr;
        switch (kind) {
        case 1: derived = &scan->Criteria.Image; break;
        case 2: derived = &scan->Criteria.Video; break;
        case 3: derived = &scan->Criteria.Audio; break;
        default: break;
        }
        if (derived) InfoCriteria = derived->bInfoCrit;
    }
}

TMediaGroupPool::~TMediaGroupPool() = default;

TMediaWorkerTh::TMediaWorkerTh(int32_t index, TMediaGroupPool *pool, TScan *scan)
    : ThreadIndex(index), Pool(pool), Scan(scan) {
    // Pausing and resuming of the media workers are logged.
    SetVerbose(true);
}

// Stops and joins the thread before the worker's fields go, so a running body never reads a freed
// worker.
TMediaWorkerTh::~TMediaWorkerTh() {
    Terminate();
    WaitFor();
}

void TMediaWorkerTh::Terminate() {
    // The byte serves the decoders and the atomic serves Stopped and the local-copy step; both are
    // raised before the base's own termination.
    __atomic_store_n(&terminateByte_, uint8_t(1), __ATOMIC_RELEASE);
    terminateAtomic_.store(true, std::memory_order_release);
    TThreadPause::Terminate();
}

} // namespace nsScan
