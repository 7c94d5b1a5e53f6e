#include "scan/pools/ScanFileX.h"

#include "scan/Scan.h"
#include "scan/ScanItem.h"
#include "scan/MemorySteps.h"

#include "core/ExceptionEx.h"
#include "core/Logs.h"
#include "database/DBLiteDatabase.h"
#include "platform/HeapTuning.h"
#include "platform/PageCache.h"
#include "platform/Thread.h"
#include "platform/ThreadId.h"
#include "settings/GlobalSettings.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <stdexcept>
#include <set>
#include <unordered_map>

namespace {

bool InGroup(const TScanItem &item) {
    return item.Link && item.Link->Group;
}

// Files up to this size are read whole when their part 1 is asked for in a run.
constexpr uint64_t kBothPartsUpTo = 65536;

void LogInfo(int32_t line, const QString &method, const QString &text,
             const QString &dump = QString(), uint32_t level = llInfo) {
    if (gLogs) gLogs->Log("ScanFileX", line, method, text, level, dump);
}

// Logs the exception being handled; called from a catch block. A standard exception is logged at
// line, any other unknown one at unknownLine with unknownText.
void LogCaught(const char *method, int32_t line, int32_t unknownLine, const char *unknownText) {
    try {
        throw;
    } catch (const ExceptionEx &e) {
        if (gLogs) gLogs->LogExceptionEx(e);
    } catch (const std::exception &e) {
        LogInfo(line, method, QString::fromUtf8(e.what()), QString(), llError);
    } catch (...) {
        LogInfo(unknownLine, method, unknownText, QString(), llError);
    }
}

// The setting "STP" (0 idle .. 6 time-critical) as the calling thread's priority; never above
// the normal priority, nor above the priority the program was started at.
void ApplyWorkerPriority() {
    const int stp = GlobalSettings.STP.load();
    if (stp == 0) {
        sched_param p{};
        pthread_setschedparam(pthread_self(), SCHED_IDLE, &p);
        return;
    }
    const int nice = stp == 1 ? 10 : stp == 2 ? 5 : 0;
    platform::SetCurrentThreadNiceNotAboveProcess(nice);
}

QString HexId(const std::thread::id &id) {
    return QString::number(qulonglong(std::hash<std::thread::id>()(id)), 16).toUpper();
}

// Asks the memory for the record of the item kAhead places on in the list (the items of a
// run lie anywhere in memory; a loop over them otherwise waits for each in turn).
inline void PrefetchItem(const std::vector<std::unique_ptr<TScanItem>> &list, int32_t i,
                         int32_t last) {
    constexpr int32_t kAhead = 8;
    if (i + kAhead > last) return;
    PrefetchRecord(list[size_t(i + kAhead)].get(), sizeof(TScanItem));
}

// The items of [from, to) (list order) whose physical file has not been met before among them.
template <class It>
void KeepFirstPaths(const std::vector<std::unique_ptr<TScanItem>> &list, It from, It to,
                    std::vector<int32_t> &members,
                    std::vector<std::pair<uint64_t, uint64_t>> &seen) {
    constexpr ptrdiff_t kFew = 16; // up to here a look along the few met costs less than a sort
    seen.clear();
    if (to - from <= kFew) {
        for (It it = from; it != to; ++it) {
            const TScanItem &item = *list[size_t(*it)];
            if (item.Inode != 0) {
                const std::pair<uint64_t, uint64_t> file(uint64_t(item.DeviceId), item.Inode);
                if (std::find(seen.begin(), seen.end(), file) != seen.end()) continue;
                seen.push_back(file);
            }
            members.push_back(*it);
        }
        return;
    }
    // Many: the files sorted with their positions; a position whose file came before is out.
    std::vector<std::pair<std::pair<uint64_t, uint64_t>, ptrdiff_t>> files;
    for (It it = from; it != to; ++it) {
        const TScanItem &item = *list[size_t(*it)];
        if (item.Inode != 0) files.push_back({{uint64_t(item.DeviceId), item.Inode}, it - from});
    }
    std::sort(files.begin(), files.end());
    std::vector<bool> out(size_t(to - from), false);
    for (size_t n = 1; n < files.size(); ++n)
        if (files[n].first == files[n - 1].first) out[size_t(files[n].second)] = true;
    for (It it = from; it != to; ++it)
        if (!out[size_t(it - from)]) members.push_back(*it);
}

} // namespace

// The helper threads of one worker. They are made when first needed and then wait for the
// next list, so that a worker with many short lists does not pay a thread start for each.
class THashCrew {
public:
    ~THashCrew() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        for (std::thread &t : threads_) t.join();
    }
    // Runs task on up to n helpers; Wait returns when every helper that took it up is done
    // with it. The task hands its work out as it goes, so that the caller, running it too, has
    // it all done or taken when its own call returns: a helper that was not woken by then (a
    // busy machine) is not waited for, and no longer takes it up.
    void Start(int32_t n, const std::function<void()> *task) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            while (int32_t(threads_.size()) < n) {
                const size_t index = threads_.size();
                const uint64_t seen = generation_;
                threads_.emplace_back([this, index, seen] { Loop(index, seen); });
            }
            task_ = task;
            active_ = n;
            pending_ = 0;
            ++generation_;
        }
        // Woken after the lock is let go: woken under it, each helper would at once wait for
        // the lock again, a second wake-up each.
        wake_.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        task_ = nullptr; // taken up by no one from now on
        done_.wait(lock, [this] { return pending_ == 0; });
    }

private:
    void Loop(size_t index, uint64_t seen) {
        ApplyWorkerPriority(); // as the workers: "STP", never above normal
        for (;;) {
            const std::function<void()> *task = nullptr;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return quit_ || generation_ != seen; });
                if (quit_) return;
                seen = generation_;
                if (int32_t(index) >= active_ || !task_) continue;
                task = task_;
                ++pending_;
            }
            try {
                (*task)();
            } catch (...) {
                // HashPart logs its own failures; nothing else of a task throws.
            }
            bool last;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                last = --pending_ == 0;
            }
            // The crew outlives this call: its end joins this thread first.
            if (last) done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> threads_;
    const std::function<void()> *task_ = nullptr;
    uint64_t generation_ = 0;
    int32_t active_ = 0, pending_ = 0;
    bool quit_ = false;
};

// ---- Worker ----

TScanFileXTh::TScanFileXTh(int32_t index, bool duplicateFolders, TScanFileX *pool)
    : TThreadPause(true), ThreadIndex(index), DuplicateFolders(duplicateFolders), Pool(pool) {
    SetVerbose(false);
    SetName("qb-identical");
}

TScanFileXTh::~TScanFileXTh() {
    Terminate();
    WaitFor();
    if (changes_) {
        changes_->Free();
        delete changes_;
    }
}

void TScanFileXTh::Terminate() {
    stop_.store(true, std::memory_order_release);
    TThreadPause::Terminate();
}

void TScanFileXTh::Execute() {
    ApplyWorkerPriority();
    LogInfo(328, "Execute", "Starting thread",
            "ThreadIndex:" + QString::number(ThreadIndex) +
                (DuplicateFolders ? "\tSearch for DuplicateFolders" : ""));
    if (DbLite) DbLite->RegisterThread();
    try {
        Run();
    } catch (...) {
        LogCaught("Execute", 342, 346, "Exception...");
    }
    int32_t report = 3;
    if (Working) {
        report = 4;
        LogInfo(388, "~TScanFileXTh", "Thread crash!", QString(), llError);
        // The run list this worker held is not handed out again: its items are lost to this
        // scan, and the books and the log say so.
        if (Cursor.Items) {
            int64_t lost = 0;
            for (size_t r = currentRun_; r < Cursor.Runs.size(); ++r) {
                const auto [first, last] = Cursor.Runs[r];
                for (int32_t i = first; i <= last; ++i)
                    if (!InGroup(ItemAt(i))) ++lost;
                CountRun(first, last, false, true);
            }
            Pool->LostItems += lost;
            if (lost)
                LogInfo(__LINE__, "Execute", "Items not compared after a thread crash",
                        QString::number(lost) + " items", llWarning);
        }
        if (Cursor.Share) Cursor.Share->ReleaseThread();
        Cursor.Items = nullptr;
        Cursor.Share = nullptr;
    }
    if (changes_) {
        // Groups formed before a stop or a crash stay in the pool; the batch is handed over.
        if (platform::ProgramClosing()) {
            changes_->Free();
            delete changes_;
            changes_ = nullptr;
        } else {
            HandOverGroups();
        }
    }
    StoreAllParts(); // also after a stop or a crash: the parts computed are kept
    // The worker object stays with the pool until the scan goes: its lists go now.
    std::vector<TScanItem *>().swap(unstored_);
    std::vector<TScanItem *>().swap(backlog_);
    std::vector<TScanItem *>().swap(singles_);
    std::vector<TScanItem *>().swap(grouped_);
    std::vector<std::pair<uint64_t, uint64_t>>().swap(realFiles_);
    groupedFiles_.clear();
    crew_.reset();         // the helpers end with their worker
    if (DbLite) DbLite->UnregisterThread();
    LogInfo(355, "Execute", "Ending thread", QString::number(ItemsTreated) + " items treated.");
    Pool->ThreadChangingStatus(this, report);
}

void TScanFileXTh::CheckPause() {
    // The pause asked is taken in one step, so that a resume arriving meanwhile is not lost.
    // The groups formed so far go to the window before the worker counts as paused: a pause
    // asked just after a worker last looked would otherwise hold them back for the whole pause.
    PauseCheckpoint([this] {
        HandOverGroups();
        Pool->ThreadChangingStatus(this, 1);
    });
}

void TScanFileXTh::Run() {
    if (DuplicateFolders) {
        if (Pool->DuplicateFolderSearch) Pool->DuplicateFolderSearch(*this);
        Working = false;
        return;
    }
    const bool contentOnly = Pool->ContentOnly();
    while (!stop_) {
        // Content equality alone hashes a whole list at once: longer lists, fewer hand-overs
        // to the helpers.
        if (!Pool->AssignThreadToDeviceX(&Cursor, contentOnly)) break;
        currentRun_ = 0;
        int32_t crash = Pool->InjectCrashes.load();
        while (crash > 0 && !Pool->InjectCrashes.compare_exchange_weak(crash, crash - 1)) {
        }
        if (crash > 0) throw std::runtime_error("injected worker crash");
        if (contentOnly) {
            // The parts of the cursor before are no longer asked for: writable at any time.
            backlog_.insert(backlog_.end(), unstored_.begin(), unstored_.end());
            unstored_.clear();
            BucketRuns(); // reads the parts the cursor lacks first
        }
        for (; currentRun_ < Cursor.Runs.size(); ++currentRun_) {
            const auto [first, last] = Cursor.Runs[currentRun_];
            if (stop_) {
                CountRun(first, last, false, false);
                continue;
            }
            ItemsTreated += last - first + 1;
            if (contentOnly)
                BucketRun(first, last);
            else if (Pool->IncrementalGrouping)
                CompareWithGroups(first, last);
            else
                CompareAllPairs(first, last);
            CountRun(first, last, !stop_, false);
        }
        // New groups go to the UI thread a few times a second, not after every range (each
        // hand-over waits for the UI thread), and before a pause; what is left goes when the
        // worker ends.
        if (!stop_ && changes_ &&
            (PauseState() != psRunning ||
             std::chrono::steady_clock::now() - lastHandOver_ >= std::chrono::milliseconds(100)))
            HandOverGroups();
        Pool->ReturnFreeHeapNowAndThen();
    }
    Working = false;
}

void TScanFileXTh::HandOverGroups() {
    if (!changes_) return;
    lastHandOver_ = std::chrono::steady_clock::now();
    TGroupChanges *batch = changes_;
    changes_ = nullptr;
    if (Pool->OnGroups && platform::Synchronize([this, batch] { Pool->OnGroups(batch); })) return;
    batch->Free();
    delete batch;
}

void TScanFileXTh::CountRun(int32_t first, int32_t last, bool completed, bool lost) {
    TPoolBooks &b = Pool->Books;
    for (int32_t i = first; i <= last; ++i) {
        const TScanItem &item = ItemAt(i);
        if (InGroup(item))
            ++b.Grouped;
        else if (item.ContentFailed() || lost)
            ++b.Failed;
        else if (!item.IsProcessable() || !completed)
            ++b.Skipped;
        else
            ++b.Unique;
    }
}

void TScanFileXTh::NewGroupRecorded(nsScan::TGroupItems *group) {
    if (!changes_) {
        changes_ = new TGroupChanges;
        changes_->Init(uint8_t(Pool->PoolIndex));
    }
    changes_->AddNewGroup(group);
}

void TScanFileXTh::AddToGroup(TScanItem *a, TScanItem *b) {
    if (currentGroup_) {
        currentGroup_->AddItem(b);
        return;
    }
    currentGroup_ = Pool->AddGroup(a, b, 0);
    NewGroupRecorded(currentGroup_);
}

bool TScanFileXTh::Test2Items(TScanItem &a, TScanItem &b) {
    if (TScanItem::SamePhysicalFile(a, b)) return false;
    try {
        if (Pool->PropertyTest && !Pool->PropertyTest(a, b)) return false;
        if (Pool->Scan && Pool->Scan->Criteria.bCompareContentWithSameCRC2)
            return CompareContent(a, b, 0, Pool->HashSettings, &stop_);
        return true;
    } catch (...) {
        LogCaught("Test2Items", 77, 82, "Exception ...");
    }
    return false;
}

// A physical file seen under several paths of a run (locations that overlap, a hard link, a link
// and its target) is grouped under its first path only: one file is never its own duplicate.
bool TScanFileXTh::FileGrouped(const TScanItem &item) const {
    return item.Inode != 0 && groupedFiles_.count({item.DeviceId, item.Inode}) != 0;
}

void TScanFileXTh::NoteGrouped(const TScanItem &item) {
    if (item.Inode != 0) groupedFiles_.insert({item.DeviceId, item.Inode});
}

void TScanFileXTh::NoteRealFiles(int32_t first, int32_t last) {
    realFiles_.clear();
    bool links = false;
    for (int32_t i = first; i <= last; ++i) {
        const TScanItem &item = ItemAt(i);
        if (item.Inode == 0) continue;
        if (item.IsLink())
            links = true;
        else
            realFiles_.emplace_back(uint64_t(item.DeviceId), item.Inode);
    }
    // Only a link asks: a run without one keeps the list empty.
    if (!links) realFiles_.clear();
    std::sort(realFiles_.begin(), realFiles_.end());
}

bool TScanFileXTh::StandsInForRealFile(const TScanItem &item) const {
    return item.Inode != 0 && !realFiles_.empty() && item.IsLink() &&
           std::binary_search(realFiles_.begin(), realFiles_.end(),
                              std::pair<uint64_t, uint64_t>(uint64_t(item.DeviceId), item.Inode));
}

void TScanFileXTh::CompareAllPairs(int32_t first, int32_t last) {
    groupedFiles_.clear();
    NoteRealFiles(first, last);
    for (int32_t i = first; i < last; ++i) {
        currentGroup_ = nullptr;
        TScanItem &a = ItemAt(i);
        if (!a.IsProcessable() || InGroup(a) || FileGrouped(a) || StandsInForRealFile(a)) continue;
        for (int32_t j = i + 1; j <= last; ++j) {
            TScanItem &b = ItemAt(j);
            if (!b.IsProcessable() || InGroup(b) || FileGrouped(b) || StandsInForRealFile(b))
                continue;
            CheckPause();
            if (stop_) return;
            if (Test2Items(a, b)) {
                AddToGroup(&a, &b);
                NoteGrouped(a);
                NoteGrouped(b);
            }
            if (!a.IsProcessable()) break;
        }
    }
    currentGroup_ = nullptr;
}

void TScanFileXTh::CompareWithGroups(int32_t first, int32_t last) {
    singles_.clear();
    grouped_.clear();
    groupedFiles_.clear();
    NoteRealFiles(first, last);
    for (int32_t i = first; i <= last; ++i) {
        TScanItem &x = ItemAt(i);
        if (!x.IsProcessable() || FileGrouped(x) || StandsInForRealFile(x)) continue;
        for (TScanItem *g : grouped_) {
            if (Test2Items(x, *g)) {
                g->Link->Group->AddItem(&x);
                NoteGrouped(x);
                if (!changes_) {
                    changes_ = new TGroupChanges;
                    changes_->Init(uint8_t(Pool->PoolIndex));
                }
                changes_->AddUpdatedItem(&x);
                break;
            }
        }
        for (auto it = singles_.begin(); it != singles_.end();) {
            if (FileGrouped(**it) || !Test2Items(x, **it)) {
                ++it;
                continue;
            }
            if (InGroup(x)) {
                x.Link->Group->AddItem(*it);
                if (changes_) changes_->AddUpdatedItem(*it);
            } else {
                NewGroupRecorded(Pool->AddGroup(&x, *it, 0));
                NoteGrouped(x);
            }
            NoteGrouped(**it);
            grouped_.push_back(*it);
            it = singles_.erase(it);
        }
        (InGroup(x) ? grouped_ : singles_).push_back(&x);
        CheckPause();
        if (stop_) return;
    }
}

bool TScanFileXTh::HashPart(int32_t i, int32_t k, std::vector<TScanItem *> *computed) {
    TScanItem &item = ItemAt(i);
    if (item.ContentFailed()) return false;
    if (stop_) return false;
    try {
        if (computed) {
            // The worker's own item: hashed without holding its row, stored with the others. A
            // small file gives part 2 with part 1 from the same reading (no second opening when
            // its part 1 is shared).
            const uint64_t size = EffectiveSize(item);
            if (k == 1 && size > kFileHashFirstBytes && size <= kBothPartsUpTo &&
                !IsPartKnown(item, 1, Pool->HashSettings))
                k = 12;
            if (ComputeHashPartUnstored(item, k, Pool->HashSettings, &stop_))
                computed->push_back(&item);
        } else {
            RetreiveData(item, k, Pool->HashSettings, &stop_);
        }
        return !stop_;
    } catch (...) {
        LogCaught("HashPart", __LINE__, __LINE__, "Exception ...");
    }
    return false;
}

void TScanFileXTh::HashParts(const std::vector<int32_t> &asked, int32_t k) {
    // Parts already known (from the signature cache, or hashed for the whole cursor before) and
    // failed items need no thread: waking the helpers for them costs more than the look-up.
    std::vector<int32_t> items;
    items.reserve(asked.size());
    for (int32_t i : asked) {
        const TScanItem &item = ItemAt(i);
        if (!item.ContentFailed() && !IsPartKnown(item, k, Pool->HashSettings)) items.push_back(i);
    }
    // Nothing to read: nothing for the writes to run beside either, they wait for a list.
    if (items.empty() && !stop_) return;
    // A helper pays for itself from a few dozen small files on, or from a few large ones (a
    // list of 2 MiB files is long work in few items); the pool's thread count bounds the
    // helpers of all workers together.
    constexpr size_t kItemsPerHelper = 8;
    constexpr uint64_t kBytesPerHelper = 512 * 1024;
    uint64_t bytes = 0;
    for (int32_t i : items) {
        const uint64_t size = EffectiveSize(ItemAt(i));
        bytes += k != 1 || size <= kBothPartsUpTo ? size : kFileHashFirstBytes;
    }
    const size_t byItems = items.size() / kItemsPerHelper;
    const size_t byBytes = std::min<size_t>(size_t(bytes / kBytesPerHelper), items.size());
    const int32_t helpers = TakeHelpers(std::max(byItems, byBytes));
    // The parts computed reach the signature cache in batches, each under one write lock of the
    // table (StoreParts). A batch waits for the next list with helpers: the worker stores it
    // there while they go on hashing, so that the table writes do not hold the helpers up.
    constexpr size_t kHandIn = 64;
    // Only parts of items outside this list may be written beside the helpers: an item of the
    // list may be waiting with an earlier part while a helper computes this one. Such an item
    // (waiting, at the front of unstored_) is written once: its entry writes every part it
    // knows by then, so the one this list would add again is dropped below.
    std::vector<TScanItem *> storable;
    std::vector<const TScanItem *> waiting;
    if (!unstored_.empty()) {
        std::vector<const TScanItem *> listed;
        listed.reserve(items.size());
        for (int32_t i : items) listed.push_back(&ItemAt(i));
        std::sort(listed.begin(), listed.end());
        auto keep = std::partition(unstored_.begin(), unstored_.end(), [&](TScanItem *item) {
            return std::binary_search(listed.begin(), listed.end(), item);
        });
        waiting.assign(unstored_.begin(), keep);
        std::sort(waiting.begin(), waiting.end());
        if (helpers) {
            storable.assign(keep, unstored_.end());
            unstored_.erase(keep, unstored_.end());
        }
    }
    const size_t listedFrom = unstored_.size(); // the worker's own entries of this list follow
    // A share of one worker stands for a disk that seeks (its budget is the disk's one reading
    // at a time): the helpers read files that are in memory beside each other, but a large file
    // that must come from the disk is read by one thread at a time (the others go on with files
    // in memory meanwhile).
    const bool oneReader = helpers > 0 && Cursor.Share && Cursor.Share->Budget <= 1;
    std::mutex diskReader;
    std::atomic<size_t> next{0};
    std::mutex computedLock;
    std::vector<TScanItem *> computed; // handed in by the helpers
    std::atomic<size_t> handedIn{0};
    auto serve = [&](bool owner) {
        // Asked on the descriptor the reading opens: files read whole in one go are short
        // readings, not worth the question.
        std::unique_lock<std::mutex> reading(diskReader, std::defer_lock);
        const TReadingGate gate = [&reading](int fd, uint64_t size) {
            if (size > kBothPartsUpTo && !platform::AllInPageCache(fd, size)) reading.lock();
        };
        struct TGateScope {
            explicit TGateScope(const TReadingGate *g) { SetReadingGate(g); }
            ~TGateScope() { SetReadingGate(nullptr); }
        } gateScope(oneReader ? &gate : nullptr);
        std::vector<TScanItem *> helperMine;
        std::vector<TScanItem *> &mine = owner ? unstored_ : helperMine;
        auto handIn = [&] {
            std::lock_guard<std::mutex> lock(computedLock);
            computed.insert(computed.end(), mine.begin(), mine.end());
            handedIn.store(computed.size(), std::memory_order_relaxed);
            mine.clear();
        };
        for (;;) {
            if (owner) {
                // The groups of the runs done so far are whole: shown before the pause holds.
                if (PauseState() == psPauseAsked) HandOverGroups();
                CheckPause();
                // While the helpers have files to hash, the worker writes a short slice in
                // place of hashing one: the writes never keep them waiting for long. The
                // writes are most of the worker's own work: it hashes only when none is left.
                if ((!storable.empty() || !backlog_.empty()) && !stop_ &&
                    next.load(std::memory_order_relaxed) < items.size()) {
                    StoreParts(storable.empty() ? backlog_ : storable, kStoreSlice);
                    continue;
                }
            } else {
                // The worker holds a pause for all: a helper waits while one is asked or held.
                // Once the list is handed out the worker waits for its helpers and reaches no
                // pause point: a helper then ends, or a pause asked now would never be reached.
                while (PauseState() != psRunning && !stop_ &&
                       next.load(std::memory_order_relaxed) < items.size())
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            if (stop_) break;
            const size_t n = next.fetch_add(1, std::memory_order_relaxed);
            if (n >= items.size()) break;
            HashPart(items[n], k, &mine);
            if (reading.owns_lock()) reading.unlock();
            if (!owner && mine.size() >= kHandIn) handIn();
        }
        if (!owner) handIn();
    };
    const std::function<void()> helperTask = [&] { serve(false); };
    if (helpers) {
        if (!crew_) crew_ = std::make_unique<THashCrew>();
        crew_->Start(helpers, &helperTask);
    }
    serve(true);
    if (helpers) {
        crew_->Wait();
        Pool->Helpers.fetch_sub(helpers);
    }
    unstored_.insert(unstored_.end(), computed.begin(), computed.end());
    if (!waiting.empty())
        unstored_.erase(std::remove_if(unstored_.begin() + ptrdiff_t(listedFrom), unstored_.end(),
                                       [&](const TScanItem *item) {
                                           return std::binary_search(waiting.begin(),
                                                                     waiting.end(), item);
                                       }),
                        unstored_.end());
    unstored_.insert(unstored_.end(), storable.begin(), storable.end());
    // A worker that never has helpers has nothing to run the writes beside: a long batch goes
    // now. Otherwise they wait for the next list with helpers (a batch written here keeps every
    // helper waiting), up to a cap. After a stop, what was computed is kept.
    const size_t pending = unstored_.size() + backlog_.size();
    if (stop_ || (Pool->NumThreads <= 1 && pending >= kStoreBatch))
        StoreAllParts();
    else if (pending >= kStoreMost)
        StoreAllParts(pending - kStoreMost / 2);
}

void TScanFileXTh::StoreAllParts(size_t most) {
    const size_t fromBacklog = std::min(most, backlog_.size());
    StoreParts(backlog_, fromBacklog);
    StoreParts(unstored_, most - fromBacklog);
}

int32_t TScanFileXTh::TakeHelpers(size_t want) {
    const int32_t w = int32_t(std::min<size_t>(want, 64));
    if (w <= 1) return 0;
    const int32_t cap = std::max(Pool->NumThreads - 1, 0);
    int32_t busy = Pool->Helpers.load();
    for (;;) {
        const int32_t helpers = std::min(w - 1, cap - busy);
        if (helpers <= 0) return 0;
        if (Pool->Helpers.compare_exchange_weak(busy, busy + helpers)) return helpers;
    }
}

void TScanFileXTh::StoreParts(std::vector<TScanItem *> &items, size_t most) {
    if (items.empty()) return;
    const size_t from = items.size() - std::min(most, items.size());
    try {
        // StoreHashParts writes in key order.
        const std::vector<TScanItem *> slice(items.begin() + ptrdiff_t(from), items.end());
        StoreHashParts(slice, Pool->HashSettings);
    } catch (...) {
        LogCaught("StoreParts", __LINE__, __LINE__, "Exception ...");
    }
    items.resize(from);
}

void TScanFileXTh::HashRangeParts() {
    if (!Pool->Scan || !Pool->Scan->Criteria.bCompareContentWithSameCRC2) return;
    // Part 1 of the processable items that lack it (over a filled cache, mostly none).
    std::vector<int32_t> firsts;
    size_t processable = 0;
    for (const auto &[first, last] : Cursor.Runs)
        for (int32_t i = first; i <= last; ++i) {
            PrefetchItem(*Cursor.Items, i, Cursor.Runs.back().second);
            const TScanItem &item = ItemAt(i);
            if (!item.IsProcessable()) continue;
            ++processable;
            if (!IsPartKnown(item, 1, Pool->HashSettings)) firsts.push_back(i);
        }
    if (processable < 2 || stop_) return;
    if (!firsts.empty()) HashParts(firsts, 1);
    if (stop_) return;
    // Part 2 of the items whose part 1 meets another's in their run: the run's known parts 1
    // sorted, each stretch of two or more asks (the order of the list does not matter).
    std::vector<int32_t> seconds;
    std::vector<std::pair<int64_t, int32_t>> known;
    for (const auto &[first, last] : Cursor.Runs) {
        if (EffectiveSize(ItemAt(first)) <= kFileHashFirstBytes)
            continue; // part 1 is the whole file
        known.clear();
        // An item whose part 2 is known already needs nothing (-1); its part 1 still counts for
        // the others of its stretch.
        for (int32_t i = first; i <= last; ++i) {
            PrefetchItem(*Cursor.Items, i, Cursor.Runs.back().second);
            const TScanItem &item = ItemAt(i);
            if (item.IsProcessable() && IsPartKnown(item, 1, Pool->HashSettings))
                known.emplace_back(item.Row.Hash1,
                                   IsPartKnown(item, 2, Pool->HashSettings) ? -1 : i);
        }
        if (known.size() < 2) continue;
        std::sort(known.begin(), known.end());
        for (size_t a = 0; a < known.size();) {
            size_t b = a + 1;
            while (b < known.size() && known[b].first == known[a].first) ++b;
            if (b - a >= 2)
                for (size_t n = a; n < b; ++n)
                    if (known[n].second >= 0) seconds.push_back(known[n].second);
            a = b;
        }
    }
    if (!seconds.empty()) HashParts(seconds, 2);
}

// Content equality is an equivalence: the items of a run fall into buckets of equal hash parts,
// and each bucket of two or more is the group the pairwise scheme would form (groups in the
// order of their first member, members in list order). Part 2 is read only for items whose
// part 1 is shared. Long runs are hashed by several threads; the buckets are made afterwards in
// list order, so the groups do not depend on the threads.
void TScanFileXTh::BucketRun(int32_t first, int32_t last) {
    const bool byContent = Pool->Scan && Pool->Scan->Criteria.bCompareContentWithSameCRC2;
    std::vector<int32_t> live;
    NoteRealFiles(first, last);
    for (int32_t i = first; i <= last; ++i)
        if (ItemAt(i).IsProcessable() && !StandsInForRealFile(ItemAt(i))) live.push_back(i);
    auto split = [&](const std::vector<int32_t> &in, int32_t k,
                     std::vector<std::vector<int32_t>> &out) {
        if (k == 1) HashParts(in, k); // parts 2 are hashed before, for all buckets at once
        if (stop_) return;
        std::unordered_map<int64_t, size_t> index;
        index.reserve(in.size());
        for (int32_t i : in) {
            // Known parts answer at once; a failed item is no longer processable.
            if (!HashPart(i, k)) {
                if (stop_) return;
                continue;
            }
            const int64_t h = k == 1 ? ItemAt(i).Row.Hash1 : ItemAt(i).Row.Hash2;
            auto [it, added] = index.try_emplace(h, out.size());
            if (added) out.emplace_back();
            out[it->second].push_back(i);
        }
    };
    std::vector<std::vector<int32_t>> buckets;
    if (!byContent || live.empty()) {
        buckets.push_back(live);
    } else {
        std::vector<std::vector<int32_t>> firsts;
        split(live, 1, firsts);
        if (stop_) return;
        const bool small = EffectiveSize(ItemAt(first)) <= kFileHashFirstBytes;
        // Part 2 of every bucket that needs it, hashed together (one long list for the helpers).
        std::vector<int32_t> seconds;
        if (!small)
            for (const auto &b : firsts)
                if (b.size() >= 2) seconds.insert(seconds.end(), b.begin(), b.end());
        if (!seconds.empty()) HashParts(seconds, 2);
        if (stop_) return;
        for (auto &b : firsts) {
            if (b.size() < 2 || small) {
                buckets.push_back(std::move(b));
                continue;
            }
            split(b, 2, buckets);
            if (stop_) return;
        }
    }
    std::sort(buckets.begin(), buckets.end(), [](const auto &x, const auto &y) {
        return (x.empty() ? INT32_MAX : x.front()) < (y.empty() ? INT32_MAX : y.front());
    });
    std::vector<int32_t> members;
    std::vector<std::pair<uint64_t, uint64_t>> seen;
    for (const auto &b : buckets) {
        if (b.size() < 2) continue;
        // A file seen again under another path is no copy of itself: as in the pairwise
        // scheme, it joins neither the group of its first path nor any other.
        members.clear();
        KeepFirstPaths(*Cursor.Items, b.begin(), b.end(), members, seen);
        if (members.size() < 2) continue;
        nsScan::TGroupItems *g = Pool->AddGroup(&ItemAt(members[0]), &ItemAt(members[1]), 0);
        g->Reserve(int32_t(members.size()));
        for (size_t n = 2; n < members.size(); ++n) g->AddItem(&ItemAt(members[n]));
        NewGroupRecorded(g);
    }
}

namespace {

// What the groups of one run come to, found beside the other runs of a cursor: the members of
// its groups one after the other (group g ends at Ends[g]) and the books of its items.
struct TRunGroups {
    std::vector<int32_t> Members;
    std::vector<uint32_t> Ends;
    // The groups made of them, until the pool takes them over.
    std::vector<std::unique_ptr<nsScan::TGroupItems>> Groups;
    int64_t Grouped = 0, Unique = 0, Failed = 0, Skipped = 0;
    // 0 not looked at (a stop, or the thread failed), 1 found, 2 a part is still to read.
    uint8_t State = 0;

    TRunGroups() = default;
    TRunGroups(TRunGroups &&) = default;
    TRunGroups &operator=(TRunGroups &&) = default;
    // Groups the pool never took (the worker failed on the way) leave their items as they were.
    ~TRunGroups() { Drop(); }
    void Drop() {
        for (auto &group : Groups) {
            if (!group) continue;
            for (TScanItem *item : *group)
                if (item->Link && item->Link->Group == group.get()) item->Link.reset();
            group.reset();
        }
        Groups.clear();
    }
    // Empty as new, its lists keeping their room.
    void Reset() {
        Drop();
        Members.clear();
        Ends.clear();
        Grouped = Unique = Failed = Skipped = 0;
        State = 0;
    }
};

// The working lists of one thread, kept from run to run.
struct TRunScratch {
    struct TEntry {
        int64_t H1, H2;
        int32_t I;
        bool operator<(const TEntry &o) const {
            return H1 != o.H1 ? H1 < o.H1 : H2 != o.H2 ? H2 < o.H2 : I < o.I;
        }
    };
    std::vector<TEntry> Entries;
    std::vector<std::pair<uint64_t, uint64_t>> Real, Seen;
    std::vector<std::pair<int32_t, int32_t>> Buckets; // (from, to) in Entries
    std::vector<int32_t> Members;
    // Lists grown for a long run (files of one size by the ten thousand) go back: kept, they
    // would stay beside the groups to the end of the pool, the scan's peak.
    void DropLarge() {
        constexpr size_t kKeep = 4096; // entries
        auto drop = [](auto &list) {
            if (list.capacity() > kKeep) std::remove_reference_t<decltype(list)>().swap(list);
        };
        drop(Entries);
        drop(Real);
        drop(Seen);
        drop(Buckets);
        drop(Members);
    }
};

} // namespace

namespace {

// The groups of run [first, last] as BucketRun forms them, from the parts already known: each
// bucket of equal parts (part 1, and part 2 where part 1 is shared and is not the whole file)
// in the order of its first member, members in list order, a physical file under its first
// path only, links to a file of the run left out. State 2 when a part it needs is unknown.
void FindRunGroups(const std::vector<std::unique_ptr<TScanItem>> &list, int32_t first, int32_t last,
                   int32_t ahead, bool byContent, const THashSettings &settings, TRunScratch &s,
                   TRunGroups &out) {
    out.Reset();
    auto item = [&](int32_t i) -> const TScanItem & { return *list[size_t(i)]; };
    s.Entries.clear();
    s.Real.clear();
    bool links = false;
    for (int32_t i = first; i <= last; ++i) {
        PrefetchItem(list, i, ahead);
        const TScanItem &x = item(i);
        const bool link = x.IsLink();
        if (x.Inode != 0) {
            if (link)
                links = true;
            else
                s.Real.emplace_back(uint64_t(x.DeviceId), x.Inode);
        }
        if (!x.IsProcessable()) {
            ++(x.ContentFailed() ? out.Failed : out.Skipped);
            continue;
        }
        int64_t h1 = 0;
        if (byContent) {
            if (!IsPartKnown(x, 1, settings)) {
                out.State = 2;
                return;
            }
            h1 = x.Row.Hash1;
        }
        s.Entries.push_back({h1, 0, link && x.Inode != 0 ? -1 - i : i});
    }
    // Links whose target is a file of the run stay out (marked by a negative index above).
    if (links) std::sort(s.Real.begin(), s.Real.end());
    size_t kept = 0;
    for (TRunScratch::TEntry e : s.Entries) {
        if (e.I < 0) {
            e.I = -1 - e.I;
            const TScanItem &x = item(e.I);
            if (std::binary_search(s.Real.begin(), s.Real.end(),
                                   std::pair<uint64_t, uint64_t>(uint64_t(x.DeviceId), x.Inode)))
                continue;
        }
        s.Entries[kept++] = e;
    }
    s.Entries.resize(kept);
    std::sort(s.Entries.begin(), s.Entries.end());
    const bool small = EffectiveSize(item(first)) <= kFileHashFirstBytes;
    if (byContent && !small) {
        // Part 2 decides within each stretch of equal part 1; an item whose part 2 failed
        // leaves its bucket.
        bool dropped = false;
        for (size_t a = 0; a < s.Entries.size();) {
            size_t b = a + 1;
            while (b < s.Entries.size() && s.Entries[b].H1 == s.Entries[a].H1) ++b;
            if (b - a >= 2)
                for (size_t n = a; n < b; ++n) {
                    const TScanItem &x = item(s.Entries[n].I);
                    if (x.ContentFailed()) {
                        s.Entries[n].I = -1;
                        dropped = true;
                        ++out.Failed;
                    } else if (!IsPartKnown(x, 2, settings)) {
                        out.State = 2;
                        return;
                    } else {
                        s.Entries[n].H2 = x.Row.Hash2;
                    }
                }
            a = b;
        }
        if (dropped)
            s.Entries.erase(std::remove_if(s.Entries.begin(), s.Entries.end(),
                                           [](const TRunScratch::TEntry &e) { return e.I < 0; }),
                            s.Entries.end());
        std::sort(s.Entries.begin(), s.Entries.end());
    }
    s.Buckets.clear();
    for (size_t a = 0; a < s.Entries.size();) {
        size_t b = a + 1;
        while (b < s.Entries.size() && s.Entries[b].H1 == s.Entries[a].H1 &&
               s.Entries[b].H2 == s.Entries[a].H2)
            ++b;
        if (b - a >= 2) s.Buckets.emplace_back(int32_t(a), int32_t(b));
        a = b;
    }
    // Members are in list order within a bucket (the index breaks ties), buckets by their first.
    std::sort(s.Buckets.begin(), s.Buckets.end(), [&](const auto &x, const auto &y) {
        return s.Entries[size_t(x.first)].I < s.Entries[size_t(y.first)].I;
    });
    for (const auto &[from, to] : s.Buckets) {
        s.Members.clear();
        for (int32_t n = from; n < to; ++n) s.Members.push_back(s.Entries[size_t(n)].I);
        const size_t before = out.Members.size();
        KeepFirstPaths(list, s.Members.begin(), s.Members.end(), out.Members, s.Seen);
        if (out.Members.size() - before < 2) {
            out.Members.resize(before);
            continue;
        }
        out.Ends.push_back(uint32_t(out.Members.size()));
    }
    out.Grouped = int64_t(out.Members.size());
    out.Unique = int64_t(last - first + 1) - out.Grouped - out.Failed - out.Skipped;
    out.State = 1;
}

} // namespace

void TScanFileXTh::BucketRuns() {
    const size_t runs = Cursor.Runs.size();
    if (runs == 0 || stop_) return;
    CheckPause();
    const bool byContent = Pool->Scan && Pool->Scan->Criteria.bCompareContentWithSameCRC2;
    const auto &list = *Cursor.Items;
    // The lists of a cursor are kept for the next one, by each thread: a list freed at the top
    // of a thread's heap gives its pages back to the system, which makes every processor drop
    // its cached address translations, and a list made again takes them again page by page.
    static thread_local std::vector<TRunGroups> kept;
    std::vector<TRunGroups> &found = kept; // the worker's, also in the helpers' hands
    found.resize(std::max(found.size(), runs));
    for (size_t r = 0; r < runs; ++r) found[r].Reset();
    // Groups not taken over by the pool (a stop, a failure) leave their items as they were.
    struct TDropLeft {
        std::vector<TRunGroups> &Found;
        ~TDropLeft() {
            for (TRunGroups &g : Found) g.Drop();
        }
    } dropLeft{found};
    // The runs to look at in this pass, by their places in the cursor.
    std::vector<uint32_t> todo(runs);
    for (size_t r = 0; r < runs; ++r) todo[r] = uint32_t(r);
    // Looks at the runs of todo beside the helpers: the groups of each run found, or state 2
    // when a part it needs is unknown.
    auto pass = [&] {
        std::atomic<size_t> next{0};
        const size_t count = todo.size();
        // Helpers from a few hundred items on: below, waking them costs more than the work.
        constexpr size_t kItemsPerHelper = 256;
        size_t items = 0;
        for (const uint32_t r : todo)
            items += size_t(Cursor.Runs[r].second - Cursor.Runs[r].first + 1);
        const int32_t helpers = TakeHelpers(items / kItemsPerHelper);
        // A few neighbouring runs at a time, so that the items of the next run are asked for
        // while this one is looked at; fewer when the runs are long (a list of a few long runs,
        // files of a few sizes), so that every thread gets some: the first would take them all.
        constexpr size_t kRunsAtOnce = 8;
        const size_t runsAtOnce =
            std::clamp<size_t>(count / (4 * size_t(helpers + 1)), 1, kRunsAtOnce);
        const auto task = [&] {
            static thread_local TRunScratch scratch;
            struct TDropLarge {
                TRunScratch &Scratch;
                ~TDropLarge() { Scratch.DropLarge(); }
            } dropLarge{scratch};
            for (size_t n = 0, end = 0;; ++n) {
                if (stop_) return;
                if (n == end) {
                    n = next.fetch_add(runsAtOnce, std::memory_order_relaxed);
                    if (n >= count) return;
                    end = std::min(n + runsAtOnce, count);
                }
                TRunGroups &g = found[todo[n]];
                const auto [first, last] = Cursor.Runs[todo[n]];
                FindRunGroups(list, first, last, Cursor.Runs[todo[end - 1]].second, byContent,
                              Pool->HashSettings, scratch, g);
                if (g.State != 1) continue;
                // Made here beside the other runs (an item's display state is most of the
                // cost); the pool takes them over in run order below.
                g.State = 0;
                uint32_t from = 0;
                for (const uint32_t to : g.Ends) {
                    g.Groups.push_back(std::make_unique<nsScan::TGroupItems>(
                        Pool, &ItemAt(g.Members[from]), &ItemAt(g.Members[from + 1]), 0));
                    nsScan::TGroupItems &group = *g.Groups.back();
                    group.Reserve(int32_t(to - from));
                    for (uint32_t m = from + 2; m < to; ++m) group.AddItem(&ItemAt(g.Members[m]));
                    from = to;
                }
                g.State = 1;
            }
        };
        const std::function<void()> helperTask = task;
        if (helpers) {
            if (!crew_) crew_ = std::make_unique<THashCrew>();
            crew_->Start(helpers, &helperTask);
        }
        try {
            task();
        } catch (...) {
            // The runs left are done one by one below.
        }
        if (helpers) {
            crew_->Wait();
            Pool->Helpers.fetch_sub(helpers);
        }
    };
    // Over a filled cache every part is known: the runs are found at once. Otherwise the parts
    // the cursor lacks are read for all its runs together, and the runs that lacked one are
    // looked at again.
    pass();
    if (byContent && !stop_) {
        todo.clear();
        for (size_t r = 0; r < runs; ++r)
            if (found[r].State == 2) todo.push_back(uint32_t(r));
        if (!todo.empty()) {
            HashRangeParts();
            if (!stop_) pass();
        }
    }
    // The groups are made here, in run order, by this thread alone: the same groups in the
    // same order whichever thread found them. A run not found (a part to read, a thread that
    // failed) goes through BucketRun; after a stop the caller books the runs left.
    TPoolBooks &b = Pool->Books;
    for (; currentRun_ < runs && !stop_; ++currentRun_) {
        TRunGroups &g = found[currentRun_];
        const auto [first, last] = Cursor.Runs[currentRun_];
        ItemsTreated += last - first + 1;
        if (g.State != 1) {
            g.Drop(); // a thread that failed half way
            BucketRun(first, last);
            CountRun(first, last, !stop_, false);
            continue;
        }
        if (!g.Groups.empty()) {
            std::vector<nsScan::TGroupItems *> made;
            made.reserve(g.Groups.size());
            for (const auto &group : g.Groups) made.push_back(group.get());
            Pool->AdoptGroups(g.Groups);
            g.Groups.clear();
            for (nsScan::TGroupItems *group : made) NewGroupRecorded(group);
        }
        if (g.Grouped) b.Grouped += g.Grouped;
        if (g.Unique) b.Unique += g.Unique;
        if (g.Failed) b.Failed += g.Failed;
        if (g.Skipped) b.Skipped += g.Skipped;
    }
}

// ---- Pool ----

TScanFileX::TScanFileX(TScan *scan, int8_t index) : TGroupPool(scan, index, index) {
    IncrementalGrouping = ToleranceCriteria;
}

TScanFileX::~TScanFileX() {
    Abort();
    WaitForWorkers();
}

bool TScanFileX::ContentOnly() const {
    if (PropertyTest) return false;
    if (!Scan) return true;
    const TScanCriteria &c = Scan->Criteria;
    return !c.bAnyPropertyCrit && !c.bModeMediaInModeFileX && !IncrementalGrouping;
}

TScanFileXTh *TScanFileX::StartWorker(int32_t index, bool duplicateFolders) {
    auto worker = std::make_unique<TScanFileXTh>(index, duplicateFolders, this);
    TScanFileXTh *w = worker.get();
    workers_.push_back(std::move(worker));
    Threads.push_back(w);
    w->Start();
    return w;
}

void TScanFileX::StartScan() {
    // The duplicate-folder phase adds its folder items to the books of the file phase.
    if (!DuplicateFoldersPhase) Books.Reset();
    Status = gpsRun;
    std::lock_guard<TRecursiveLock> lock(StatusLock);
    QString text;
    if (DuplicateFoldersPhase) {
        StartWorker(0, true);
        text = "Starting GP(" + QString::number(PoolIndex) +
               ") Scan. Search for DuplicateFolders. 1 thread started:";
    } else {
        MergeShares();
        // The walk's folder lists and records and the merge's key list are freed; the workers
        // take most of their memory from mapped blocks (the cache's indexes), so the freed heap
        // would otherwise stay resident under them.
        platform::ReturnFreeHeapAfter(size_t(GetItemCount()));
        nsScan::NoteMemoryStep("shares merged");
        // A share takes up to its budget of workers at once, and a worker leaves when its
        // share is done: workers beyond the budgets of the shares that hold items would start
        // only to end at once. The helpers of the workers are counted apart.
        int32_t budgets = 0;
        for (const auto &share : Shares)
            if (!share->Items.empty()) budgets += share->Budget;
        const int32_t k = std::clamp(budgets, 1, std::max(NumThreads, 1));
        text = "Starting GP(" + QString::number(PoolIndex) + ") Scan. " +
               QString::number(GetItemCount()) + " files to scan. " + QString::number(k) +
               " thread(s) started:";
        for (int32_t i = 0; i < k; ++i) StartWorker(i, false);
    }
    for (TThreadPause *t : Threads) text += "\r\n\t - 0x" + HexId(t->ThreadId());
    LogInfo(DuplicateFoldersPhase ? 486 : 514, "StartScan", text);
}

void TScanFileX::ReturnFreeHeapNowAndThen() {
    using namespace std::chrono;
    const auto now = [] {
        return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
    };
    const int64_t start = now();
    int64_t due = nextHeapReturnUs_.load(std::memory_order_relaxed);
    // One worker at a time: the others go on while it gives the memory back.
    if (start < due || !nextHeapReturnUs_.compare_exchange_strong(due, INT64_MAX,
                                                                  std::memory_order_relaxed))
        return;
    platform::ReturnFreeHeapAfter(size_t(GetItemCount()));
    // Every 50 ms at most, and less often where it takes long (the heaps of a large tree hold
    // many free stretches, each looked at again every time): a fiftieth of one thread's time.
    const int64_t end = now();
    constexpr int64_t kEveryUs = 50000, kShare = 50;
    nextHeapReturnUs_.store(end + std::max(kEveryUs, kShare * (end - start)),
                            std::memory_order_relaxed);
}

void TScanFileX::ThreadChangingStatus(TScanFileXTh *worker, int32_t report) {
    std::lock_guard<TRecursiveLock> lock(StatusLock);
    auto allPaused = [this] {
        if ((Status == gpsPausing) && !Threads.empty() && PausedThreads >= int32_t(Threads.size()))
            SetPaused();
    };
    if (report == 1) {
        ++PausedThreads;
        if (OnThreadsProgress) OnThreadsProgress(int32_t(Threads.size()), PausedThreads);
        allPaused();
        return;
    }
    if (report != 3 && report != 4) return;
    Threads.erase(std::remove(Threads.begin(), Threads.end(), worker), Threads.end());
    if (report == 4 && (Status == gpsRun || Status == gpsPausing)) {
        if (Replacements < MaxReplacements) {
            ++Replacements;
            LogInfo(453, "ThreadChangingStatus", "Restarting new thread to replace thread crash",
                    QString::asprintf(
                        "ThreadIndex:%d CrashThreadId:0x%llx", worker->ThreadIndex,
                        qulonglong(std::hash<std::thread::id>()(std::this_thread::get_id()))),
                    llWarning);
            TScanFileXTh *w = StartWorker(worker->ThreadIndex, worker->DuplicateFolders);
            // A pause asked meanwhile applies to the newcomer too.
            if (Status == gpsPausing) w->Pause();
            return;
        }
        LogInfo(__LINE__, "ThreadChangingStatus",
                "No replacement for a crashed thread: the replacement limit is reached",
                "Replacements:" + QString::number(Replacements), llWarning);
    }
    if (Threads.empty()) {
        LogInfo(437, "ThreadChangingStatus", "Ending GP(" + QString::number(PoolIndex) + ") Scan.");
        OnGroupPoolTerminated();
        return;
    }
    allPaused();
}

void TScanFileX::WaitForWorkers() {
    for (;;) {
        std::vector<TScanFileXTh *> pending;
        {
            std::lock_guard<TRecursiveLock> lock(StatusLock);
            for (const auto &w : workers_)
                if (!w->Finished()) pending.push_back(w.get());
        }
        if (pending.empty()) return;
        for (TScanFileXTh *w : pending) w->WaitFor();
    }
}
