#include "scan/WindowlessScan.h"

#include "scan/ScanGroupItems.h"
#include "scan/ScanItem.h"

void TWindowlessScan::AddGroups(TGroupChanges *batch) {
    if (batch->NewGroups) {
        groups_ += int64_t(batch->NewGroups->size());
        for (auto *g : *batch->NewGroups) {
            files_ += g->Count();
            // The order of the window's grid: as a file manager lists the files.
            g->SortByPlace(false);
        }
    }
    // Items that joined groups shown before (which keep their first copy).
    if (batch->UpdatedItems) {
        files_ += int64_t(batch->UpdatedItems->size());
        for (TScanItem *item : *batch->UpdatedItems)
            if (item->Link && item->Link->Group) item->Link->Group->SortByPlace(true);
    }
    batch->Free();
    delete batch;
}
