#include "scan/pools/ScanGroup.h"

#include "scan/Scan.h"
#include "scan/ScanItem.h"

TGroupPool::TGroupPool(TScan *scan, int8_t poolIndex, int8_t kind)
    : Scan(scan), PoolIndex(poolIndex), Kind(kind) {
    if (scan) {
        ExactCriterion = scan->Criteria.GetExactCriterion(kind);
        ToleranceCriteria = scan->Criteria.HasToleranceCriteria(kind);
    }
}

TGroupPool::~TGroupPool() = default;

bool TGroupPool::IsGroupHidden(const nsScan::TGroupItems &group) const {
    const uint32_t flags = DisplayFlags.load(std::memory_order_relaxed);
    switch (PoolIndex) {
    case 1:
    case 2:
    case 3: return flags != 0;
    case 0:
        if (group.Kind == 0) return flags & 1;
        if (group.Kind == 2) return flags & 2;
        return false;
    default: return false;
    }
}

nsScan::TGroupItems *TGroupPool::AddGroup(TScanItem *first, TScanItem *second, int32_t kind) {
    auto group = std::make_unique<nsScan::TGroupItems>(this, first, second, kind);
    std::lock_guard<std::mutex> lock(groupsLock_);
    groups_.push_back(std::move(group));
    return groups_.back().get();
}

size_t TGroupPool::GroupCount() const {
    std::lock_guard<std::mutex> lock(groupsLock_);
    return groups_.size();
}

nsScan::TGroupItems *TGroupPool::Group(size_t i) const {
    std::lock_guard<std::mutex> lock(groupsLock_);
    return i < groups_.size() ? groups_[i].get() : nullptr;
}

TGroopPoolDevice::TGroopPoolDevice(TGroupPool *pool, bool diskFlag)
    : Pool(pool), Scan(pool ? pool->Scan : nullptr), DiskFlag(diskFlag) {}

TGroopPoolDevice::~TGroopPoolDevice() = default;

TScanItem *TGroopPoolDevice::Adopt(std::unique_ptr<TScanItem> item) {
    Items.push_back(std::move(item));
    return Items.back().get();
}
