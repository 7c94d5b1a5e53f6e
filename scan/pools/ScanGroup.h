// The group pools as the scan model sees them: a pool per media kind (0 identical content,
// 1 images, 2 videos, 3 audio) that owns its groups, and the drive shares of a pool that own
// their items. The pools' threads and grouping steps build on these records.
#pragma once

#include "scan/ScanGroupItems.h"

#include <cstdint>
#include <memory>
#include <memory_resource>
#include <mutex>
#include <vector>

class TScan;
class TScanItem;

class TGroupPool {
public:
    // Stores the exact criterion and the tolerance flag of the scan's criteria for its kind.
    TGroupPool(TScan *scan, int8_t poolIndex, int8_t kind);
    ~TGroupPool();
    TGroupPool(const TGroupPool &) = delete;
    TGroupPool &operator=(const TGroupPool &) = delete;

    // Whether the display flags hide the group: pools 1-3 hide all their groups when any flag
    // is set; pool 0 hides groups of kind 0 with bit 0 and of kind 2 with bit 1.
    bool IsGroupHidden(const nsScan::TGroupItems &group) const;
    // A new group owned by the pool (TGroup_GroupItems).
    nsScan::TGroupItems *AddGroup(TScanItem *first, TScanItem *second, int32_t kind = 0);
    size_t GroupCount() const;
    nsScan::TGroupItems *Group(size_t i) const;

    TScan *Scan;
    int8_t PoolIndex;
    int8_t Kind;
    std::atomic<uint32_t> DisplayFlags{0};
    int32_t ExactCriterion = 0;
    bool ToleranceCriteria = false;
    // Sub-hash blocks of the pool's items.
    std::pmr::synchronized_pool_resource Heap;

private:
    mutable std::mutex groupsLock_;
    std::vector<std::unique_ptr<nsScan::TGroupItems>> groups_;
};

// One drive share of a pool: the items found on one drive, owned here.
class TGroopPoolDevice {
public:
    TGroopPoolDevice(TGroupPool *pool, bool diskFlag);
    ~TGroopPoolDevice();
    TGroopPoolDevice(const TGroopPoolDevice &) = delete;
    TGroopPoolDevice &operator=(const TGroopPoolDevice &) = delete;

    // Takes ownership of an item built for this share.
    TScanItem *Adopt(std::unique_ptr<TScanItem> item);

    TGroupPool *Pool;
    TScan *Scan;
    bool DiskFlag;
    std::vector<std::unique_ptr<TScanItem>> Items;
};
