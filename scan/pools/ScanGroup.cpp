#include "scan/pools/ScanGroup.h"

#include "scan/Scan.h"
#include "scan/ScanItem.h"
#include "scan/MemorySteps.h"

#include "core/Logs.h"
#include "core/ThreadPause.h"
#include "database/DBLiteDatabase.h"
#include "startup/SysInfo.h"
#include "platform/HeapTuning.h"
#include "platform/Messages.h"
#include "platform/Thread.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace {

bool InGroup(const TScanItem *item) {
    return item->Link && item->Link->Group;
}

// The pool's own message: its end, finished on the UI thread.
constexpr uint32_t kPoolEndMessage = platform::kWmUser + 0x60;

uint64_t SteadyMs() {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

} // namespace

TRecursiveLock::TRecursiveLock() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&mutex_, &attr);
    pthread_mutexattr_destroy(&attr);
}

TRecursiveLock::~TRecursiveLock() {
    pthread_mutex_destroy(&mutex_);
}

void TRecursiveLock::lock() {
    pthread_mutex_lock(&mutex_);
}

void TRecursiveLock::unlock() {
    pthread_mutex_unlock(&mutex_);
}

QString GetGroupPoolStatusName(int32_t value) {
    static const char *const names[] = {"WaitingRun", "Run",      "Pausing", "Pause",
                                        "Aborting",   "Aboarted", "Ending",  "Ended"};
    if (value < 0 || value > 7) return QStringLiteral("Unexpected case");
    return QString::fromLatin1(names[value]);
}

TGroupPool::TGroupPool(TScan *scan, int8_t poolIndex, int8_t kind)
    : Scan(scan), PoolIndex(poolIndex), Kind(kind) {
    if (scan) {
        ExactCriterion = scan->Criteria.GetExactCriterion(kind);
        ToleranceCriteria = scan->Criteria.HasToleranceCriteria(kind);
        if (scan->Criteria.iMode == 2)
            PropertyLists = std::make_unique<std::array<std::vector<TScanItem *>, 2>>();
    }
    PumpDeadline = SteadyMs();
    if (QCoreApplication *app = QCoreApplication::instance()) {
        uiReceiver_ =
            std::make_unique<platform::MessageForwarder>([this](uint32_t msg, uintptr_t, intptr_t) {
                if (msg == kPoolEndMessage) FinishOnUiThread();
            });
        if (QThread::currentThread() != app->thread()) uiReceiver_->moveToThread(app->thread());
    }
}

TGroupPool::~TGroupPool() {
    // Nothing queued for the pool is delivered from now on.
    uiReceiver_.reset();
    ReleaseResources(false);
}

void TGroupPool::ReleaseResources(bool keepResults) {
    ItemIndex.clear();
    PropertyLists.reset();
    if (keepResults) return;
    {
        // Groups point at items: they go first.
        std::lock_guard<std::mutex> lock(groupsLock_);
        groups_.clear();
    }
    Shares.clear();
}

TScanItem *TGroupPool::AddFile(int32_t share, TFoundFile &record) {
    if (share < 0 || size_t(share) >= Shares.size())
        throw std::out_of_range("TGroupPool::AddFile: no share " + std::to_string(share));
    return Shares[size_t(share)]->AddFile(record);
}

void TGroupPool::IndexItems() {
    std::vector<TScanItem *> items;
    for (const auto &share : Shares)
        for (const auto &item : share->Items)
            if (item->IsProcessable()) items.push_back(item.get());
    for (TScanItem *item : items) ItemIndex[uint32_t(item->Row.FileId)] = item;
}

void TGroupPool::PumpMessages() {
    if (!platform::IsUiThread()) return;
    const uint64_t now = SteadyMs();
    if (now <= PumpDeadline) return;
    QCoreApplication::processEvents();
    PumpDeadline = now + 1000;
}

void TGroupPool::AddShares(const std::vector<TShareDesc> &shares) {
    for (const TShareDesc &share : shares)
        Shares.push_back(std::make_unique<TGroopPoolDevice>(this, share));
}

int32_t TGroupPool::GetItemCount() {
    if (ItemCount != -1) return ItemCount;
    int32_t n = 0;
    for (const auto &share : Shares) n += int32_t(share->Items.size());
    ItemCount = n;
    return n;
}

void TGroupPool::GetProgress(int64_t *done, int64_t *total) {
    // A hand-out counts as done only when its worker comes back for the next one, and one
    // hand-out of the content search holds up to a few thousand files; the books count each
    // item as its run is finished, and the lone items as they are passed over.
    int64_t handedBack = 0, booked = Books.Sum();
    for (const auto &share : Shares) {
        std::lock_guard<std::mutex> lock(share->Lock);
        handedBack += share->Done;
        booked += share->LoneUnique + share->LoneSkipped;
    }
    const int64_t d = std::max(handedBack, booked);
    const int64_t t = GetItemCount();
    // The display never passes 100 %.
    *done += std::min(d, t);
    *total += t;
}

int32_t TGroupPool::GetThreadCount() {
    std::lock_guard<TRecursiveLock> lock(StatusLock);
    return int32_t(Threads.size());
}

void TGroupPool::CollectItems(std::vector<TScanItem *> &list, bool ungroupedOnly) {
    for (const auto &share : Shares)
        for (const auto &item : share->Items) {
            if (ungroupedOnly && InGroup(item.get())) continue;
            if (item->IsProcessable()) list.push_back(item.get());
        }
}

void TGroupPool::CollectFailedItems(std::vector<TScanItem *> &unread,
                                    std::vector<TScanItem *> &failed) {
    for (const auto &share : Shares)
        for (const auto &item : share->Items) {
            if (item->ContentFailed())
                unread.push_back(item.get());
            else if ((item->Row.Status == dsSignatureFailed || item->Row.Status == dsInfoFailed ||
                      item->Row.Status == dsExcluded) &&
                     !InGroup(item.get()))
                failed.push_back(item.get());
        }
}

void TGroupPool::AddSingleItemGroups() {
    auto *batch = new TGroupChanges;
    batch->Init(uint8_t(PoolIndex));
    std::vector<TScanItem *> items;
    CollectItems(items, true);
    for (TScanItem *item : items) {
        if (InGroup(item)) continue;
        batch->AddNewGroup(AddGroup(item, nullptr, 0));
    }
    if (OnGroups && !batch->IsEmpty()) {
        OnGroups(batch);
    } else {
        batch->Free();
        delete batch;
    }
}

void TGroupPool::ResetStatus() {
    Status = gpsWaitingRun;
}

bool TGroupPool::PauseWorkers() {
    std::lock_guard<TRecursiveLock> lock(StatusLock);
    if (Status != gpsRun) return false;
    Status = gpsPausing;
    for (TThreadPause *t : Threads) t->Pause();
    return true;
}

bool TGroupPool::AbortWorkers() {
    std::lock_guard<TRecursiveLock> lock(StatusLock);
    for (TThreadPause *t : Threads) t->Terminate();
    if (Status != gpsEnded && Status != gpsAboarted && Status != gpsWaitingRun)
        Status = gpsAborting;
    return Status == gpsAborting;
}

bool TGroupPool::ResumeWorkers() {
    std::lock_guard<TRecursiveLock> lock(StatusLock);
    if (Status != gpsPause) return false;
    Status = gpsRun;
    PausedThreads = 0;
    for (TThreadPause *t : Threads) t->Resume();
    return true;
}

void TGroupPool::SetPaused() {
    Status = gpsPause;
    if (OnStatusChange) OnStatusChange(this, gpsPause);
}

bool TGroupPool::CheckBooks(bool log) {
    const int64_t received = GetItemCount();
    const int64_t sum = Books.Sum();
    if (sum == received) return true;
    if (log && gLogs)
        gLogs->Log("ScanGroup", __LINE__, "CheckBooks", "The pool's books do not balance", llError,
                   QStringLiteral("received=%1 grouped=%2 unique=%3 failed=%4 skipped=%5")
                       .arg(received)
                       .arg(Books.Grouped.load())
                       .arg(Books.Unique.load())
                       .arg(Books.Failed.load())
                       .arg(Books.Skipped.load()));
    return false;
}

void TGroupPool::OnGroupPoolTerminated() {
    // The rows the pool wrote last are not read again through the cache's mapping (a first
    // scan writes one per file): their pages leave the process's resident memory now rather
    // than stay to the end beside the groups.
    if (DbLite) DbLite->DropResidentPages();
    nsScan::NoteMemoryStep("pool ended");
    const int32_t status = Status;
    // Items of the shares no worker took (a stop, or workers that all ended early) are skipped.
    for (const auto &share : Shares) {
        std::lock_guard<std::mutex> lock(share->Lock);
        const int32_t count = int32_t(share->Items.size());
        Books.Unique += share->LoneUnique;
        Books.Skipped += share->LoneSkipped;
        share->LoneUnique = share->LoneSkipped = 0;
        if (share->State != 2) Books.Skipped += count - 1 - share->Position;
        share->Position = count - 1;
        share->State = 2;
    }
    bool singleItemGroups = false;
    switch (status) {
    case gpsRun:
    case gpsPausing:
    case gpsPause:
        // A pool whose last worker ends during a pause has finished its work all the same: it
        // ends normally and keeps its results.
        Status = gpsEnded;
        singleItemGroups = Scan && Scan->Criteria.bDisplayGroupsWith1Item;
        break;
    case gpsAborting: Status = gpsAboarted; break;
    default:
        if (gLogs)
            gLogs->Log("ScanGroup", 661, "OnGroupPoolTerminated", "Unexpected case", llError,
                       "eGroupPoolSStatus=" + QString::number(status));
        break;
    }
    CheckBooks(true);
    if (singleItemGroups) {
        // The last worker holds the status lock here, and the UI thread may be waiting for it:
        // the single-item groups are made on the UI thread from a posted message, and the end
        // is reported after them, so the results are complete when the end arrives.
        if (uiReceiver_ && !platform::IsUiThread()) {
            if (platform::PostMessage(uiReceiver_.get(), kPoolEndMessage, 0, 0)) return;
            // Not queued (the program is closing): the end without them.
        } else {
            AddSingleItemGroups();
        }
    }
    ReportEnd();
}

void TGroupPool::FinishOnUiThread() {
    AddSingleItemGroups();
    std::lock_guard<TRecursiveLock> lock(StatusLock);
    ReportEnd();
}

void TGroupPool::ReportEnd() {
    const size_t items = size_t(std::max(GetItemCount(), 0));
    // Released before the report: the receiver of the end may delete the pool.
    ReleaseResources(true);
    // What the workers freed (their lists, reading buffers and the cache's working memory) lies
    // in their threads' heaps, which the next step (the next pool, the results) does not take
    // from: given back now instead of staying resident beside that step's own memory. The
    // identical-content pool's reads are small; a media pool's decoded pictures and frames are
    // large whatever the number of its files.
    if (PoolIndex == 0)
        platform::ReturnFreeHeapAfter(items);
    else
        platform::ReturnFreeHeap();
    if (OnStatusChange) OnStatusChange(this, gpsEnded);
}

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

void TGroupPool::AdoptGroups(std::vector<std::unique_ptr<nsScan::TGroupItems>> &groups) {
    std::lock_guard<std::mutex> lock(groupsLock_);
    for (auto &group : groups) groups_.push_back(std::move(group));
}

size_t TGroupPool::GroupCount() const {
    std::lock_guard<std::mutex> lock(groupsLock_);
    return groups_.size();
}

nsScan::TGroupItems *TGroupPool::Group(size_t i) const {
    std::lock_guard<std::mutex> lock(groupsLock_);
    return i < groups_.size() ? groups_[i].get() : nullptr;
}

std::atomic<TGroopPoolDevice *> TItemDeviceRef::Slots[TItemDeviceRef::kSlots];

namespace {
std::mutex gSlotLock;
uint32_t gNextSlot = 1; // under gSlotLock
} // namespace

uint16_t TItemDeviceRef::Take(TGroopPoolDevice *device) {
    std::lock_guard<std::mutex> lock(gSlotLock);
    // From where the last share was placed: a slot just given back is taken again last.
    for (uint32_t n = 1; n < kSlots; ++n) {
        const uint32_t slot = gNextSlot;
        gNextSlot = gNextSlot + 1 < kSlots ? gNextSlot + 1 : 1;
        if (Slots[slot].load(std::memory_order_relaxed) == nullptr) {
            Slots[slot].store(device, std::memory_order_release);
            return uint16_t(slot);
        }
    }
    throw std::length_error("more drive shares at once than items can name");
}

void TItemDeviceRef::Give(uint16_t slot) {
    std::lock_guard<std::mutex> lock(gSlotLock);
    Slots[slot].store(nullptr, std::memory_order_release);
}

TItemDeviceRef &TItemDeviceRef::operator=(TGroopPoolDevice *device) {
    Slot = device ? device->ItemSlot : 0;
    return *this;
}

TGroopPoolDevice::TGroopPoolDevice(TGroupPool *pool, bool diskFlag)
    : Pool(pool), Scan(pool ? pool->Scan : nullptr), DiskFlag(diskFlag),
      ItemSlot(TItemDeviceRef::Take(this)) {}

TGroopPoolDevice::TGroopPoolDevice(TGroupPool *pool, const TShareDesc &share)
    : Pool(pool), Scan(pool ? pool->Scan : nullptr), DiskFlag(share.Fast), Name(share.Name),
      Budget(std::max(share.Budget, 1)), ItemSlot(TItemDeviceRef::Take(this)) {}

TGroopPoolDevice::~TGroopPoolDevice() {
    // The items first (they may still ask for their share while they go), then the slot.
    Items.clear();
    TItemDeviceRef::Give(ItemSlot);
}

TScanItem *TGroopPoolDevice::Adopt(std::unique_ptr<TScanItem> item) {
    Items.push_back(std::move(item));
    return Items.back().get();
}

void TGroopPoolDevice::ReserveItems(size_t count) {
    if (Items.capacity() - Items.size() >= count) return;
    // Grown by doubling instead, the list would be copied a dozen times on a large tree, and
    // each new copy would take its pages one fault at a time.
    Items.reserve(Items.size() + count);
    platform::PrefaultRange(Items.data() + Items.size(),
                            (Items.capacity() - Items.size()) * sizeof(Items[0]));
}

TScanItem *TGroopPoolDevice::AddFile(TFoundFile &record) {
    return Adopt(std::make_unique<TScanItem>(this, record));
}

TScanItem *TGroopPoolDevice::AddFile(TScanItemContentRecord &record) {
    return Adopt(std::make_unique<TScanItem>(this, record));
}

int32_t ResolveNumMaxThreads(int32_t numMaxThread) {
    if (numMaxThread > 0) return numMaxThread;
    return std::max(1, QThread::idealThreadCount());
}

std::vector<TShareDesc> DriveShares(const TDiskList &disks, int32_t poolIndex,
                                    int32_t numMaxThread) {
    numMaxThread = ResolveNumMaxThreads(numMaxThread);
    std::vector<TShareDesc> shares;
    for (int32_t i = 0; i < disks.GetCount(); ++i) {
        const TDevice *disk = disks.GetItem(i);
        const int32_t budget = std::min(numMaxThread, GetDiskThreadCount(disk, poolIndex));
        shares.push_back(TShareDesc{QString::number(i) + u'-' + GetDiskVolumesText(disk),
                                    std::max(budget, 1), GetDiskFastFlag(disk) != 0});
    }
    return shares;
}
