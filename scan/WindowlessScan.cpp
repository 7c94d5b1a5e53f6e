#include "scan/WindowlessScan.h"

#include "scan/ScanGroupItems.h"

void TWindowlessScan::AddGroups(TGroupChanges *batch) {
    if (batch->NewGroups) {
        groups_ += int64_t(batch->NewGroups->size());
        for (auto *g : *batch->NewGroups) files_ += g->Count();
    }
    batch->Free();
    delete batch;
}
