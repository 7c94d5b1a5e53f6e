// The running scan: its creation with pools and dispatcher, the status machine that runs the
// pools one after another, the result tab's Stop / Pause / duplicate-folders buttons, the end
// of a scan with its timing, the delete request and the progress display.
#include "scan/Scan.h"

#include "scan/ScanDispatcher.h"
#include "scan/ScanGroupItems.h"
#include "scan/ScanItem.h"
#include "scan/MemorySteps.h"
#include "scan/folders/DuplicateFolders.h"
#include "scan/identify/FoundFileRecord.h"
#include "scan/identify/IdentifyThread.h"
#include "scan/pools/ScanFileX.h"
#include "scan/pools/ScanGroup.h"

#include "core/Logs.h"
#include "core/NumText.h"
#include "database/DBLiteDatabase.h"
#include "platform/HeapTuning.h"
#include "platform/Messages.h"
#include "settings/GlobalSettings.h"
#include "startup/Lang.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <thread>
#include <vector>

TMediaPoolFactory gMediaPoolFactory = nullptr;

namespace {

const QString kLogFile = QStringLiteral("Scan");
// The debug code that shows the pool and thread label.
constexpr int32_t kDebugCode = 1638;

// A media slot whose pool is not in this build: it ends at once, its items skipped.
class TUnavailablePool : public TGroupPool {
public:
    TUnavailablePool(TScan *scan, int8_t slot) : TGroupPool(scan, slot, slot) {}
    void StartScan() override {
        std::lock_guard<TRecursiveLock> lock(StatusLock);
        Status = gpsRun;
        if (gLogs)
            gLogs->Log(kLogFile, __LINE__, "StartScan", "No pool for this media kind", llWarning,
                       "GP(" + QString::number(PoolIndex) + ") " + QString::number(GetItemCount()) +
                           " files skipped");
        OnGroupPoolTerminated();
    }
};

// " N" with the blank left out when N has more than width digits.
QString CountText(int64_t n, int width) {
    const QString digits = QString::number(n);
    return digits.size() > width ? digits : u' ' + digits;
}

} // namespace

uint64_t ScanTickMs() {
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void TWM_Dispatcher::Dispatch(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    Scan->DispatchMessage(msg, wParam, lParam);
}

TScan::TScan(IScanWindow *window, platform::MessageReceiver *mainWindow, const TScanParams &params,
             const TScanCriteria &criteria, const QStringList &locations, bool commandLineRun,
             const std::vector<std::vector<TShareDesc>> &disks)
    : Criteria(criteria), Params(params), Settings(TScanSettings::FromGlobal()), Window(window),
      MainWindow(mainWindow), CommandLineRun(commandLineRun) {
    Log(2734, "TScan", "Create scan", "Search Id:" + QString::number(Params.SearchId), llInfo);
    Dispatcher = std::make_unique<TWM_Dispatcher>(this);
    Lock = std::make_unique<TRecursiveLock>();
    LocationPaths = locations;
    Status = gpsWaitingRun;
    CreationTick = Now();
    const bool fileX = Criteria.bModeMediaInModeFileX;
    for (int8_t slot = 0; slot < 4; ++slot) {
        std::unique_ptr<TGroupPool> pool;
        if (slot == 0 || fileX) {
            auto x = std::make_unique<TScanFileX>(this, slot);
            x->NumThreads = GetNumMaxThreads();
            pool = std::move(x);
        } else if (gMediaPoolFactory) {
            pool = gMediaPoolFactory(this, slot);
        }
        if (!pool) pool = std::make_unique<TUnavailablePool>(this, slot);
        if (size_t(slot) < disks.size()) pool->AddShares(disks[size_t(slot)]);
        Pools.emplace_back();
        SetPool(slot, std::move(pool));
    }
    // The duplicate-folders search belongs to identical content; the pool runs it when it has
    // a search body.
    auto *pool0 = dynamic_cast<TScanFileX *>(Pools[0].get());
    if (Criteria.iMode == 0 && !fileX && pool0) {
        DuplicateFolders =
            std::make_unique<TDuplicateFolders>(this, Params.DuplicateFoldersFastMode);
        DuplicateFolders->Paths = LocationPaths;
        DuplicateFolders->ProgramFolders = Params.ProgramFolders;
        pool0->DuplicateFolderSearch = [this, pool0](TScanFileXTh &worker) {
            DuplicateFolders->RunOnWorker(pool0, &worker);
        };
    }
    HasDuplicateFolders = bool(DuplicateFolders);
}

void TScan::SetPool(int8_t slot, std::unique_ptr<TGroupPool> pool) {
    pool->OnStatusChange = [this](TGroupPool *, int32_t status) {
        OnGroupPoolChangeStatus(status);
    };
    pool->OnGroups = [this](TGroupChanges *batch) {
        // The copies of a group come as a file manager lists files; a group shown before keeps
        // the copy it showed first (the grid's own order, when the user chose one, follows).
        if (batch->NewGroups)
            for (nsScan::TGroupItems *g : *batch->NewGroups) g->SortByPlace(false);
        if (batch->UpdatedItems) {
            // Each group that grew is sorted once, however many of its items the batch holds.
            std::vector<nsScan::TGroupItems *> grown;
            for (TScanItem *item : *batch->UpdatedItems)
                if (item->Link && item->Link->Group) grown.push_back(item->Link->Group);
            std::sort(grown.begin(), grown.end());
            grown.erase(std::unique(grown.begin(), grown.end()), grown.end());
            for (nsScan::TGroupItems *g : grown) g->SortByPlace(true);
        }
        if (Window) {
            Window->AddGroups(batch);
        } else {
            batch->Free();
            delete batch;
        }
    };
    pool->OnThreadsProgress = [this](int32_t threads, int32_t paused) {
        PostToDispatcher(scanmsg::kPoolThreads, uintptr_t(threads), paused);
    };
    if (pool->Shares.empty()) pool->AddShares({TShareDesc{QStringLiteral("0-"), 1, true}});
    Pools[size_t(slot)] = std::move(pool);
}

TScan::~TScan() {
    if (!Pools.empty() || Dispatcher)
        Log(2817, "~TScan", "Delete scan", "Search Id:" + QString::number(Params.SearchId), llInfo);
    // The result view and its readers let go of the items first.
    if (Window) Window->ScanClosing();
    // The workers stop and are joined before the search and the lock they use go.
    for (auto &pool : Pools) pool->Abort();
    for (auto &pool : Pools)
        if (auto *x = dynamic_cast<TScanFileX *>(pool.get())) x->WaitForWorkers();
    DuplicateFolders.reset();
    Pools.clear();
    Dispatcher.reset();
    Lock.reset();
    Window = nullptr;
    OwnedWindow.reset();
}

void TScan::Log(int32_t line, const QString &method, const QString &description,
                const QString &detail, uint32_t level) {
    if (gLogs) gLogs->Log(kLogFile, line, method, description, level, detail);
    if (LogTap) LogTap(description, detail);
}

int32_t TScan::GetNumMaxThreads() const {
    return ResolveNumMaxThreads(Params.NumMaxThread);
}

bool TScan::IsEnded(bool requireIdleGrid) const {
    const int32_t s = Status;
    if (s != gpsAboarted && s != gpsEnded) return false;
    return !requireIdleGrid || !Window || !Window->GridBusy();
}

void TScan::PostToDispatcher(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    if (Dispatcher) platform::PostMessage(Dispatcher.get(), msg, wParam, lParam);
}

void TScan::AddVolume(uint64_t bytes) {
    HandledVolume += bytes;
    // The summary is not refreshed by the progress tick once the scan has ended: it is told here.
    if (Window && Window->TabBuilt()) Window->ShowRecoveredVolume(HandledVolume);
}

void TScan::CollectAllItems(std::vector<TScanItem *> &list) {
    for (auto &pool : Pools) pool->CollectItems(list, false);
}

bool TScan::AddFoundFile(int32_t kind, int32_t diskIndex, const identify::FoundFile &file) {
    if (kind < 0 || size_t(kind) >= Pools.size()) return false;
    TGroupPool &pool = *Pools[size_t(kind)];
    if (diskIndex < 0 || size_t(diskIndex) >= pool.Shares.size()) diskIndex = 0;
    if (pool.Shares.empty()) return false;
    TFindData fd;
    TFoundFile found = MakeFoundFile(file, fd);
    found.DeferRowCopy = RowCopiesDeferred();
    // Each share receives from one identification thread only: no lock.
    pool.AddFile(diskIndex, found);
    return true;
}

TScanItem *TScan::PrepareFoundFile(int32_t kind, int32_t diskIndex,
                                   const identify::FoundFile &file) {
    if (kind < 0 || size_t(kind) >= Pools.size()) return nullptr;
    TGroupPool &pool = *Pools[size_t(kind)];
    if (pool.Shares.empty()) return nullptr;
    if (diskIndex < 0 || size_t(diskIndex) >= pool.Shares.size()) diskIndex = 0;
    TFindData fd;
    TFoundFile found = MakeFoundFile(file, fd);
    found.DeferRowCopy = RowCopiesDeferred();
    // The item looks its row id up as it is made only in an open cache.
    // Read before it is written: every walking thread comes here for each file, and a store of
    // the same value would still pull the line away from the others each time.
    if (found.DeferRowCopy && !(DbLite && DbLite->pTF && DbLite->pTF->State == 2) &&
        !RowLookUpsDue.load(std::memory_order_relaxed))
        RowLookUpsDue.store(true, std::memory_order_relaxed);
    return new TScanItem(pool.Shares[size_t(diskIndex)].get(), found);
}

void TScan::CommitFoundFile(int32_t kind, int32_t diskIndex, TScanItem *item) {
    std::unique_ptr<TScanItem> owned(item);
    if (!item || kind < 0 || size_t(kind) >= Pools.size()) return;
    TGroupPool &pool = *Pools[size_t(kind)];
    if (pool.Shares.empty()) return;
    // The item was made for its share (PrepareFoundFile's choice, made again here): it goes
    // nowhere else. The share is not read from the item, which lies anywhere in memory: one
    // wait for memory per file of the walk, on the one thread that commits them all.
    if (diskIndex < 0 || size_t(diskIndex) >= pool.Shares.size()) diskIndex = 0;
    pool.Shares[size_t(diskIndex)]->Adopt(std::move(owned));
}

void TScan::ExpectFoundFiles(int32_t kind, int32_t diskIndex, size_t count) {
    if (kind < 0 || size_t(kind) >= Pools.size()) return;
    TGroupPool &pool = *Pools[size_t(kind)];
    if (pool.Shares.empty()) return;
    if (diskIndex < 0 || size_t(diskIndex) >= pool.Shares.size()) diskIndex = 0;
    pool.Shares[size_t(diskIndex)]->ReserveItems(count);
}

bool TScan::RowCopiesDeferred() const {
    // Facts read as the item is made (media information, metadata) need its row at once.
    return !Criteria.bInfoOrMetadataToRead;
}

void TScan::CopyLookedUpRows() {
    if (!RowCopiesDeferred() || LookedUpRowsCopied) return;
    LookedUpRowsCopied = true;
    std::vector<TGroopPoolDevice *> shares;
    size_t items = 0;
    for (auto &pool : Pools)
        for (const auto &share : pool->Shares) {
            shares.push_back(share.get());
            items += share->Items.size();
        }
    // What the walk freed (its folder lists and records, among the names kept in each walking
    // thread's heap) goes back to the system before the copies make their arrays.
    platform::ReturnFreeHeapAfter(items);
    nsScan::NoteMemoryStep("rows to copy");
    if (RowLookUpsDue.exchange(false))
        ::LookUpAndCopyRows(shares, GetNumMaxThreads());
    else
        ::CopyLookedUpRows(shares, GetNumMaxThreads());
}

namespace {

// The items are taken in slices of up to kSliceItems items of one share, and in kRounds rounds
// of slices: each slice has its fixed places in the round's arrays, so that a place is written by
// one thread without a lock. A round holds 32 bytes a place (item and key, stretch, order), 8
// bytes a file over the rounds, for a read of the table file in each.
constexpr size_t kSliceItems = 1024;
constexpr size_t kRounds = 4;
// Fewer files go in one round.
constexpr size_t kMinRoundSlices = 16;
// So do up to this many (2 MiB of places): a round more costs its threads a wait for each other
// and a reading of the table file in stretches again, more than its places' memory is worth.
constexpr size_t kOneRoundSlices = 64;
// The places a copying thread looks ahead: their item and key are on their way to the cache
// when it comes to them (the items are met in the file's order, at random places of memory).
constexpr size_t kLookAhead = 8;
constexpr uint32_t kNoRow = UINT32_MAX;

struct TRowSlice {
    TGroopPoolDevice *Share;
    size_t From, Count;
    TScanItem &Item(size_t i) const { return *Share->Items[From + i]; }
};

struct TKeyedItem {
    TScanItem *Item;
    TDBLiteKey128 Key;
};

// The arrays of the rounds' places and each copying thread's stretch of the table file, in one
// mapping of their own: its pages go back to the system with it, before the grouping makes its
// own arrays (freed to the heap, they would stay beside those), and one mapping is made and
// unmapped once (each unmapping waits for every processor that ran the process's threads).
class TRoundMemory {
public:
    TRoundMemory(size_t places, size_t threads, size_t readLength)
        : places_(places), bufferLength_(RoundUp(readLength, kPage)) {
        bytes_ = RoundUp(places * sizeof(TKeyedItem) + 2 * places * sizeof(uint32_t), kPage) +
                 threads * bufferLength_;
        // Resident at once: every page is written, and one call costs far less than a page
        // fault per page. Its pages come zeroed: nothing is cleared again.
        base_ = static_cast<uint8_t *>(platform::MapPages(bytes_, true));
    }
    ~TRoundMemory() { platform::UnmapPages(base_, bytes_); }
    TRoundMemory(const TRoundMemory &) = delete;
    TRoundMemory &operator=(const TRoundMemory &) = delete;

    TKeyedItem *Keyed() const { return reinterpret_cast<TKeyedItem *>(base_); }
    uint32_t *StretchOf() const {
        return reinterpret_cast<uint32_t *>(base_ + places_ * sizeof(TKeyedItem));
    }
    uint32_t *Order() const { return StretchOf() + places_; }
    uint8_t *Buffer(size_t thread) const {
        return base_ + bytes_ - (thread + 1) * bufferLength_;
    }

private:
    static constexpr size_t kPage = 4096;
    static size_t RoundUp(size_t n, size_t to) { return (n + to - 1) / to * to; }
    size_t places_, bufferLength_, bytes_ = 0;
    uint8_t *base_ = nullptr;
};

// Runs work on `count` threads, each registered with the database.
template <class Work>
void OnThreads(size_t count, Work &&work) {
    auto run = [&] {
        DbLite->RegisterThread();
        work();
        DbLite->UnregisterThread();
    };
    std::vector<std::thread> helpers;
    helpers.reserve(count);
    for (size_t t = 0; t < count; ++t) helpers.emplace_back(run);
    for (std::thread &t : helpers) t.join();
}

void CopyRowsOf(const std::vector<TGroopPoolDevice *> &shares, int32_t threads, bool lookUp) {
    TDBLiteTable *tf = DbLite ? DbLite->pTF : nullptr;
    if (!tf || tf->State != 2) {
        // The table closed since the look-ups: their ids may stand for other rows now.
        for (TGroopPoolDevice *share : shares)
            for (const auto &item : share->Items) item->RowId = 0;
        return;
    }
    std::vector<TRowSlice> slices;
    size_t all = 0;
    for (TGroopPoolDevice *share : shares) {
        const size_t n = share->Items.size();
        all += n;
        for (size_t from = 0; from < n; from += kSliceItems)
            slices.push_back({share, from, std::min(kSliceItems, n - from)});
    }
    if (slices.empty()) return;
    const size_t count =
        std::clamp<size_t>(all / kRowsPerCopyThread, 1, size_t(std::max(threads, 1)));
    const size_t perRound =
        slices.size() <= kOneRoundSlices
            ? slices.size()
            : std::min(slices.size(),
                       std::max((slices.size() + kRounds - 1) / kRounds, kMinRoundSlices));
    const size_t rounds = (slices.size() + perRound - 1) / perRound;
    const size_t places = perRound * kSliceItems;
    // Each item's key, computed once in the walk's order (its name and folder near the ones
    // before): it looks the row id up and then confirms the row copied.
    // A row starting in a stretch may end in the next one.
    const size_t readLength = size_t(kRowCopyStretch) + size_t(std::abs(tf->MaxRowSize));
    const TRoundMemory memory(places, count, readLength);
    TKeyedItem *const keyed = memory.Keyed();
    uint32_t *const stretchOf = memory.StretchOf();
    uint32_t *const order = memory.Order();
    std::vector<uint32_t> starts;

    // The same threads take every round, a round in two steps: the slices' keys and row ids,
    // then the rows copied stretch by stretch. Between the steps one of them, while the others
    // wait, puts the round's places in the order of the table file, or moves to the next round.
    size_t round = 0;
    bool copying = false, failed = false;
    std::exception_ptr failure;
    const TRowSlice *roundAt = slices.data();
    size_t roundSlices = std::min(perRound, slices.size());
    std::atomic<size_t> next{0}, threadsIn{0};
    auto orderPlaces = [&] {
        starts.clear();
        for (size_t j = 0; j < roundSlices; ++j)
            for (size_t p = j * kSliceItems, e = p + roundAt[j].Count; p < e; ++p) {
                const uint32_t s = stretchOf[p];
                if (s == kNoRow) continue;
                if (s + 2 > starts.size()) starts.resize(size_t(s) + 2, 0);
                ++starts[size_t(s) + 1];
            }
        if (starts.empty()) return;
        for (size_t s = 1; s < starts.size(); ++s) starts[s] += starts[s - 1];
        std::vector<uint32_t> at(starts.begin(), starts.end() - 1);
        for (size_t j = 0; j < roundSlices; ++j)
            for (size_t p = j * kSliceItems, e = p + roundAt[j].Count; p < e; ++p)
                if (stretchOf[p] != kNoRow) order[at[stretchOf[p]]++] = uint32_t(p);
    };
    auto between = [&]() noexcept {
        try {
            if (!copying) {
                orderPlaces();
            } else if (++round < rounds) {
                roundAt = slices.data() + round * perRound;
                roundSlices = std::min(perRound, slices.size() - round * perRound);
            }
            copying = !copying;
        } catch (...) {
            failure = std::current_exception();
            failed = true;
        }
        next.store(0, std::memory_order_relaxed);
    };
    std::barrier<decltype(between)> step(ptrdiff_t(count), between);
    OnThreads(count, [&] {
        uint8_t *const bytes = memory.Buffer(threadsIn.fetch_add(1, std::memory_order_relaxed));
        // A slice's keys and row ids on the thread's stack (24 KiB), which goes with the thread.
        TDBLiteKey128 keys[kSliceItems];
        uint64_t ids[kSliceItems];
        while (round < rounds && !failed) {
            for (size_t j; (j = next.fetch_add(1, std::memory_order_relaxed)) < roundSlices;) {
                const TRowSlice &slice = roundAt[j];
                TKeyedItem *at = keyed + j * kSliceItems;
                uint32_t *stretch = stretchOf + j * kSliceItems;
                for (size_t i = 0; i < slice.Count; ++i) {
                    TScanItem &item = slice.Item(i);
                    at[i].Item = &item;
                    if (lookUp || item.RowId != 0) at[i].Key = item.Key();
                    if (lookUp) keys[i] = at[i].Key;
                }
                if (lookUp) {
                    // One hold of the table's lock per slice: eight threads taking it per item
                    // fight over its counter.
                    tf->BeginRead();
                    tf->FindLikelyIndexValues128(0, {keys, slice.Count}, ids);
                    tf->EndRead();
                    for (size_t i = 0; i < slice.Count; ++i)
                        if (at[i].Item->RowId == 0) at[i].Item->RowId = ids[i];
                }
                for (size_t i = 0; i < slice.Count; ++i) {
                    const uint64_t id = at[i].Item->RowId;
                    stretch[i] = id != 0 ? uint32_t(id / kRowCopyStretch) : kNoRow;
                }
            }
            step.arrive_and_wait();
            if (failed) break;
            for (size_t s;
                 (s = next.fetch_add(1, std::memory_order_relaxed)) + 1 < starts.size();) {
                if (starts[s] == starts[s + 1]) continue;
                const uint64_t from = uint64_t(s) * kRowCopyStretch;
                const size_t got = tf->ReadFileBytes(from, bytes, readLength);
                const size_t end = starts[s + 1];
                for (size_t i = starts[s]; i < end; ++i) {
                    if (i + 2 * kLookAhead < end)
                        __builtin_prefetch(&keyed[order[i + 2 * kLookAhead]]);
                    if (i + kLookAhead < end) {
                        const char *ahead =
                            reinterpret_cast<const char *>(keyed[order[i + kLookAhead]].Item);
                        __builtin_prefetch(ahead, 1);
                        __builtin_prefetch(ahead + 64, 1);
                    }
                    const TKeyedItem &k = keyed[order[i]];
                    TScanItem &item = *k.Item;
                    const size_t at = size_t(item.RowId - from);
                    if (at < got)
                        item.CopyLookedUpRow(k.Key, bytes + at, got - at);
                    else
                        item.CopyLookedUpRow();
                }
            }
            step.arrive_and_wait();
        }
    });
    if (failure) std::rethrow_exception(failure);
}

} // namespace

void CopyLookedUpRows(const std::vector<TGroopPoolDevice *> &shares, int32_t threads) {
    // Read in the walk's order through the table's mapping, the rows would be read at random
    // places of the file and every page of it would stay resident until the last item had its
    // row. Here the rows are copied in file order from a stretch of the file read at a time,
    // and no page of the mapping is touched.
    CopyRowsOf(shares, threads, false);
}

void LookUpAndCopyRows(const std::vector<TGroopPoolDevice *> &shares, int32_t threads) {
    // Only a cache whose opening has ended: a table still opening may yet be closed and
    // restored from its backup.
    TDBLiteTable *tf = DbLite ? DbLite->pTF : nullptr;
    const bool lookUp = tf && tf->State == 2 && DbLite->GetOpenState() == 0;
    CopyRowsOf(shares, threads, lookUp);
}

void TScan::TabBuilt() {
    CopyLookedUpRows();
    // Every item has copied its cached row: the table files' pages need not stay resident
    // through the comparison (the few rows written later are read back from the file).
    if (DbLite) DbLite->DropResidentPages();
    nsScan::NoteMemoryStep("files identified");
    const uint64_t now = Now();
    ClosePause();
    IdentificationDuration = now - CreationTick - std::min(TimePaused, now - CreationTick);
    TimePaused = 0;
    PoolsStartTick = now;
    FilesToScan = 0;
    // The counts are taken once here, before any worker runs.
    for (auto &pool : Pools) FilesToScan += pool->GetItemCount();
}

// ---- Status machine ----

void TScan::Start(bool startedEarly) {
    StartedEarly = startedEarly;
    SetScanStatus(gpsRun);
    OnGroupPoolChangeStatus(gpsWaitingRun);
}

TGroupPool *TScan::NextGroupPool() {
    if (Pools.size() < 4) return nullptr;
    if (Criteria.IsMediaEnabled(0)) {
        TGroupPool *p = Pools[0].get();
        if (p->Status == gpsWaitingRun && (p->GetItemCount() != 0 || DuplicateFoldersPhase))
            return p;
        return nullptr;
    }
    for (int kind = 1; kind <= 3; ++kind) {
        TGroupPool *p = Pools[size_t(kind)].get();
        if (Criteria.IsMediaEnabled(kind) && p->Status == gpsWaitingRun && p->GetItemCount() != 0)
            return p;
    }
    return nullptr;
}

void TScan::PostStatus(int32_t status) {
    if (MainWindow)
        platform::PostMessage(MainWindow, scanmsg::kStatusChanged, uintptr_t(this), status);
}

void TScan::OnGroupPoolChangeStatus(int32_t poolStatus) {
    const int32_t status = Status;
    Log(1432, "OnGroupPoolChangeStatus", "GroupPool change status",
        "ScanId=" + QString::number(Params.SearchId) +
            " ScanSStatus=" + GetGroupPoolStatusName(status) +
            " GroupPoolSStatus=" + GetGroupPoolStatusName(poolStatus) +
            (DuplicateFoldersPhase ? " Search4DuplicateFolders=On"
                                   : " Search4DuplicateFolders=Off"),
        llInfo);
    switch (status) {
    case gpsRun: {
        TGroupPool *next = NextGroupPool();
        RunningPool = next;
        if (next)
            PostToDispatcher(scanmsg::kStartPool, uintptr_t(next), 0);
        else
            PostStatus(gpsEnding);
        break;
    }
    case gpsPausing:
        if (poolStatus == gpsEnded)
            PostStatus(NextGroupPool() ? gpsPausing : gpsEnding);
        else
            PostStatus(gpsPausing);
        break;
    case gpsAborting: PostStatus(gpsAborting); break;
    case gpsEnded: break;
    default:
        Log(1467, "OnGroupPoolChangeStatus", "Unexpected case",
            "eScanSStatus=" + GetGroupPoolStatusName(status), llError);
        break;
    }
}

void TScan::DispatchMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    switch (msg) {
    case scanmsg::kPoolThreads:
        if (!Window) return;
        if (lParam == 1) Window->ShowPausingBar(true);
        if (intptr_t(wParam) == lParam) {
            Window->ShowPausingBar(false);
        } else {
            Window->SetPausingBar(int32_t(wParam), int32_t(lParam));
        }
        return;
    case scanmsg::kStartPool: {
        auto *pool = reinterpret_cast<TGroupPool *>(wParam);
        bool known = false;
        for (auto &p : Pools) known |= p.get() == pool;
        if (!known) return;
        // A stop or a pause asked while this start was queued wins: the pool does not run,
        // and the scan still reaches Pause (a resume starts the pool then) or Aboarted (the
        // stop, finding no pool running, reported the end itself).
        switch (Status.load()) {
        case gpsRun:
            if (pool->Status == gpsWaitingRun) pool->StartScan();
            return;
        case gpsPausing: PostStatus(gpsPausing); return;
        default: return;
        }
    }
    case scanmsg::kAutoDuplicateFolders:
        if (Window && Criteria.iMode == 0 && Window->ButtonEnabled(eScanButton::DuplicateFolders)) {
            Window->SetButtonDown(eScanButton::DuplicateFolders,
                                  !Window->ButtonDown(eScanButton::DuplicateFolders));
            OnDuplicateFoldersClick();
        }
        return;
    default: return;
    }
}

void TScan::OnChangeStatus(int32_t status) {
    const QString caption = Window ? Window->CaptionText() : QString();
    switch (status) {
    case gpsPausing: SetScanStatus(gpsPause); break;
    case gpsAborting: {
        const uint64_t now = Now();
        EndTick = now;
        const int64_t c = int64_t(now - PoolsStartTick);
        const int64_t a = int64_t(IdentificationDuration);
        const int64_t b = c - a;
        Log(1493, "OnChangeStatus", "Aborting Scan.",
            caption + " Duration: " + QString::number(a) + " + " + QString::number(b) + " = " +
                QString::number(c) + " ms",
            llInfo);
        SetScanStatus(gpsAboarted);
        UpdateThreadsDisplay(false);
        break;
    }
    case gpsEnding: {
        const uint64_t now = Now();
        QString detail;
        if (DuplicateFoldersPhase) {
            DuplicateFoldersEndTick = now;
            detail = caption + " DuplicateFolders search duration: " +
                     QString::number(int64_t(now - DuplicateFoldersStartTick)) + " ms";
        } else {
            EndTick = now;
            const int64_t s = int64_t(now - PoolsStartTick) - int64_t(TimePaused);
            const int64_t t = int64_t(IdentificationDuration) + s;
            detail = caption +
                     " Files search duration: " + QString::number(IdentificationDuration) + " + " +
                     QString::number(s) + " = " + QString::number(t) + " ms";
            detail += "\r\nNumber of files to scan:" + CountText(FilesToScan, 6);
            detail +=
                "\r\nNumber of groups:" + CountText(Window ? Window->GridGroupNumbering() : 0, 6);
            if (Criteria.iMode == 2)
                detail +=
                    "\r\nNumber of files:" + CountText(Window ? Window->GridFileCount() : 0, 5);
            else
                detail +=
                    "\r\nNumber of groups:" + CountText(Window ? Window->GridGroupCount() : 0, 5);
            if (Criteria.bCompareContent)
                detail +=
                    "\r\nVolume:" +
                    SizeToStr(Window ? Window->GridDuplicateVolume() : 0, 2, QStringLiteral(" ")) +
                    GetLangString(11041);
            // A partial search says so: what was not walked may hold copies.
            if (FoldersSkipped > 0)
                detail += "\r\nFolders not walked:" + CountText(FoldersSkipped, 6);
            if (!LocationsMissing.isEmpty())
                detail += "\r\nLocations not found: " + LocationsMissing.join(QStringLiteral("; "));
        }
        Log(1526, "OnChangeStatus", "Ending Scan.", detail, llInfo);
        SetScanStatus(gpsEnded);
        DuplicateFoldersPhase = false;
        UpdateThreadsDisplay(true);
        break;
    }
    case gpsWaitingRun:
    case gpsPause:
    case gpsAboarted:
    case gpsEnded:
        Log(1481, "OnChangeStatus", "Unexpected case", "eSStatus=" + GetGroupPoolStatusName(status),
            llError);
        break;
    default:
        Log(1537, "OnChangeStatus", "Unexpected case", "eSStatus=" + GetGroupPoolStatusName(status),
            llError);
        break;
    }
}

void TScan::ClosePause() {
    if (PauseStartTick != 0) {
        TimePaused += Now() - PauseStartTick;
        PauseStartTick = 0;
    }
}

void TScan::SetScanStatus(int32_t status) {
    Log(1546, "SetScanStatus", "Scan Change Status",
        "Scan Status: " + GetGroupPoolStatusName(Status) + "=>" + GetGroupPoolStatusName(status),
        llInfo);
    Status = status;
    IScanWindow *w = Window;
    auto button = [w](eScanButton b, int enabled, int down) {
        if (!w) return;
        if (enabled >= 0) w->SetButtonEnabled(b, enabled != 0);
        if (down >= 0) w->SetButtonDown(b, down != 0);
    };
    using B = eScanButton;
    switch (status) {
    case gpsWaitingRun:
        if (w) w->SetCursor(kCursorDefault);
        button(B::Stop, 0, 0);
        button(B::PauseResume, 0, 0);
        button(B::DuplicateFolders, 0, 0);
        break;
    case gpsRun:
        if (w) {
            w->HeaderHook(eHeaderHook::Run);
            if (w->GridGroupNumbering() == 0) w->GridTimer(true);
            w->SetCursor(kCursorDefault);
        }
        button(B::Stop, 1, 0);
        button(B::PauseResume, 1, 0);
        button(B::DuplicateFolders, 0, -1);
        ClosePause();
        break;
    case gpsPausing:
        if (w) w->SetCursor(kCursorHourGlass);
        button(B::Stop, 1, -1);
        button(B::PauseResume, 0, 1);
        if (w) w->ShowPausingBar(true);
        button(B::DuplicateFolders, 0, -1);
        if (w) w->SetPausingBar(-1, 0);
        break;
    case gpsPause:
        if (w) {
            w->HeaderHook(eHeaderHook::Stopped);
            w->GridTimer(false);
        }
        UpdateThreadsDisplay(false);
        if (w) {
            w->RefreshSelectionStatus();
            w->SetCursor(kCursorDefault);
        }
        button(B::Stop, 1, -1);
        button(B::PauseResume, 1, 1);
        if (w) w->ShowPausingBar(false);
        button(B::DuplicateFolders, 0, -1);
        PauseStartTick = std::max<uint64_t>(1, Now());
        break;
    case gpsAborting:
        if (w) w->SetCursor(kCursorHourGlass);
        button(B::Stop, 0, -1);
        button(B::PauseResume, 0, 0);
        if (w) w->ShowPausingBar(false);
        button(B::DuplicateFolders, 0, -1);
        break;
    case gpsAboarted:
        if (w) {
            w->HeaderHook(eHeaderHook::Stopped);
            w->GridTimer(false);
            w->RefreshSelectionStatus();
            w->SetCursor(kCursorDefault);
        }
        button(B::Stop, 0, -1);
        button(B::PauseResume, 0, 0);
        button(B::DuplicateFolders, 0, -1);
        ClosePause();
        if (DeleteWhenStopped) RequestDelete();
        break;
    case gpsEnded:
        if (w) {
            w->HeaderHook(eHeaderHook::Ended);
            w->GridTimer(false);
            w->RefreshSelectionStatus();
            w->SetCursor(kCursorDefault);
        }
        button(B::Stop, 0, -1);
        button(B::PauseResume, 0, 0);
        // Only a scan that has a duplicate-folders search offers it.
        button(B::DuplicateFolders,
               (!Params.CompareFilesMode && !StartedEarly && HasDuplicateFolders) ? 1 : 0, -1);
        ClosePause();
        if (DeleteWhenStopped) {
            RequestDelete();
            break;
        }
        if (w && w->ShowHints() && MainWindow) {
            for (int tip : {2, 4, 5})
                platform::PostMessageDelayed(MainWindow, scanmsg::kShowTip, uintptr_t(tip), 0, 500);
        }
        if (w) w->RunAutomation();
        break;
    default:
        Log(1662, "SetScanStatus", "Unexpected case", "eScanSStatus=" + QString::number(status),
            llError);
        break;
    }
}

void TScan::OnStopClick() {
    SetScanStatus(gpsAborting);
    bool poolEnding = false;
    for (auto &pool : Pools) poolEnding |= pool->Abort();
    // A pool that was stopped reports the end when its last worker is gone. With none running
    // (paused before the first pool or between two, or a pool start still queued) nothing else
    // would: the scan reports its own end, and a later report of the same stop is dropped.
    if (!poolEnding) PostStatus(gpsAborting);
}

void TScan::OnPauseResumeClick() {
    if (Status == gpsPause) {
        SetScanStatus(gpsRun);
        bool resumed = false;
        for (auto &pool : Pools)
            if (pool->Status == gpsPause) resumed |= pool->Resume();
        // The pause came between two pools: start the next one now.
        if (!resumed) OnGroupPoolChangeStatus(gpsRun);
    } else {
        SetScanStatus(gpsPausing);
        for (auto &pool : Pools) pool->Pause();
    }
    UpdateThreadsDisplay(false);
}

void TScan::OnDuplicateFoldersClick() {
    auto *pool0 = Pools.empty() ? nullptr : dynamic_cast<TScanFileX *>(Pools[0].get());
    const bool handed = DuplicateFolders && DuplicateFolders->GroupsHanded;
    if (DuplicateFolders && !handed && pool0) {
        DuplicateFolders->IdentifiedFolderCount = FoldersFound;
        DuplicateFoldersStartTick = Now();
        DuplicateFoldersPhase = true;
        pool0->DuplicateFoldersPhase = true;
        SetScanStatus(gpsRun);
        pool0->ResetStatus();
        OnGroupPoolChangeStatus(gpsWaitingRun);
    }
    if (!Pools.empty()) {
        const bool down = Window && Window->ButtonDown(eScanButton::DuplicateFolders);
        if (DuplicateFolders && handed && !down)
            Pools[0]->DisplayFlags |= 2u;
        else
            Pools[0]->DisplayFlags &= ~2u;
    }
}

void TScan::Stop(bool deleteWhenStopped) {
    DeleteWhenStopped = deleteWhenStopped;
    if (Status == gpsRun || Status == gpsPause) OnStopClick();
}

void TScan::TogglePause() {
    if (Status == gpsRun || Status == gpsPause) OnPauseResumeClick();
}

void TScan::RequestDelete() {
    const bool busy = Window && Window->GridBusy();
    if ((Status == gpsAboarted || Status == gpsEnded) && !busy) {
        if (MainWindow) platform::PostMessage(MainWindow, scanmsg::kDeleteScan, uintptr_t(this), 0);
    } else if (busy) {
        if (Window) Window->ShowWarning(GetLangString(11498) + "\r\n\r\n" + GetLangString(11499));
    } else if (Window && Window->Confirm(GetLangString(11210)) == 6) {
        DeleteWhenStopped = true;
        if (Status == gpsRun || Status == gpsPause) OnStopClick();
    }
}

void TScan::UpdateThreadsDisplay(bool final) {
    TGroupPool *running = RunningPool;
    if (Window && GlobalSettings.DbgCode.load() == kDebugCode) {
        Window->ShowThreadsLabel(
            (running ? "GP" + QString::number(running->PoolIndex) : QStringLiteral("GP-")) +
            "     # Threads: " + QString::number(running ? running->GetThreadCount() : 0));
    }
    if (Status == gpsPause) return;
    int64_t done = 0, total = 0;
    if (Criteria.iMode == 1 || Criteria.iMode == 2) {
        for (size_t i = 1; i < Pools.size(); ++i) {
            int64_t d = 0, t = 0;
            Pools[i]->GetProgress(&d, &t);
            done += d;
            total += t;
        }
    } else if (DuplicateFoldersPhase && DuplicateFolders) {
        DuplicateFolders->GetProgress(&done, &total);
    } else if (!Pools.empty()) {
        Pools[0]->GetProgress(&done, &total);
    }
    float p = total != 0 ? float(done) * 100.0f / float(total) : 0.0f;
    QString label;
    if (final) {
        p = 100;
        label = QStringLiteral("100%");
    } else {
        if (Status != gpsAboarted && Status != gpsEnded) p = std::min(p, 99.9f);
        label = QString::number(double(p), 'f', 1) + u'%';
    }
    LastDone = final ? total : done;
    LastTotal = total;
    LastProgress = p;
    if (Window && Window->TabBuilt()) Window->ShowProgress(p, label);
}
