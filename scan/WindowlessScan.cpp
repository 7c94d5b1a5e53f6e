/*
 * Counts the groups and files each batch brings, then frees the batch, which AddGroups takes over
 * from its caller.
 */
#include "scan/WindowlessScan.h"

#include "scan/ScanGroupItems.h"

void TWindowlessScan::AddGroups(TGroupChanges *batch) {
    if (batch->NewGroups) {
        groups_ += int64_t(batch->NewGroups->size());
        for (auto *g : *batch->NewGroups) files_ += g->Count();
    }
    // Items that joined groups shown before.
    if (batch->UpdatedItems) files_ += int64_t(batch->UpdatedItems->size());
    batch->Free();
    delete batch;
}
