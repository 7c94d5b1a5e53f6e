// The media pools at work: starting, pausing, resuming and stopping their workers, the workers'
// item loop (batches of a drive share, one signature or information step per item, the batch
// handed to the grouping step on the UI thread), their reports to the pool, and the replacement
// of a worker whose loop failed.
#include "media/pools/MediaGrouping.h"
#include "media/pools/MediaHashStep.h"
#include "media/pools/ScanFileAudio.h"
#include "media/pools/ScanFileImage.h"
#include "media/pools/ScanFileVideo.h"

#include "scan/Scan.h"
#include "scan/ScanGroupItems.h"
#include "scan/ScanItem.h"

#include "core/ExceptionEx.h"
#include "core/Logs.h"
#include "database/DBLiteDatabase.h"
#include "platform/Thread.h"
#include "platform/ThreadId.h"
#include "settings/GlobalSettings.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

namespace nsScan {

namespace {

void Log(const char *file, int32_t line, const QString &method, const QString &text, uint32_t level,
         const QString &dump = QString(), int32_t code = -1) {
    if (gLogs) gLogs->Log(file, line, method, text, level, dump, code);
}

// The setting "STP" (0 idle .. 6 time-critical) as the calling thread's priority, never above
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

} // namespace

// ---- Pool ----

const char *TMediaGroupPool::FileName() const {
    switch (PoolIndex) {
    case 1: return "ScanFileImage";
    case 2: return "ScanFileVideo";
    default: return "ScanFileAudio";
    }
}

TMediaWorkerTh *TMediaGroupPool::StartWorker(int32_t index) {
    std::unique_ptr<TMediaWorkerTh> worker = NewWorker(index);
    TMediaWorkerTh *w = worker.get();
    workers_.push_back(std::move(worker));
    Threads.push_back(w);
    w->Start();
    return w;
}

void TMediaGroupPool::CloseBooks() {
    int64_t grouped = 0;
    for (const auto &share : Shares) {
        std::lock_guard<std::mutex> lock(share->Lock);
        for (const auto &item : share->Items)
            if (item && item->Link && item->Link->Group) ++grouped;
    }
    int64_t failed = 0;
    {
        std::lock_guard<std::mutex> lock(FailedLock);
        for (const TScanItem *item : FailedSteps)
            if (!(item->Link && item->Link->Group)) ++failed;
        FailedSteps.clear();
    }
    Books.Grouped += grouped;
    Books.Failed += failed;
    Books.Unique += std::max<int64_t>(StepsDone.load() - grouped - failed, 0);
}

void TMediaGroupPool::StartScan() {
    Books.Reset();
    StepsDone = 0;
    {
        std::lock_guard<std::mutex> lock(FailedLock);
        FailedSteps.clear();
    }
    QString text = "Starting GP(" + QString::number(PoolIndex) + ") Scan. " +
                   QString::number(GetItemCount()) + " files to scan. ";
    const int32_t k = std::max(NumThreads, 1);
    Status = gpsRun;
    std::lock_guard<TRecursiveLock> lock(StatusLock);
    int32_t started = 0;
    for (int32_t i = 0; i < k; ++i) {
        try {
            StartWorker(i);
            ++started;
        } catch (const ExceptionEx &e) {
            // A worker that cannot be made (no FFmpeg for videos): the others carry on.
            if (gLogs) gLogs->LogExceptionEx(e);
        } catch (const std::exception &e) {
            Log(FileName(), __LINE__, "StartScan", QString::fromUtf8(e.what()), llError);
        }
    }
    text += QString::number(started) + " thread(s) started:";
    for (TThreadPause *t : Threads) text += "\r\n\t - 0x" + HexId(t->ThreadId());
    Log(FileName(), __LINE__, "StartScan", text, llInfo);
    if (Threads.empty()) {
        // No worker at all: the pool ends at once rather than waiting for reports.
        Log(FileName(), __LINE__, "ThreadChangingStatus",
            "Ending GP(" + QString::number(PoolIndex) + ") Scan.", llInfo);
        FreeSubHashIndex();
        CloseBooks();
        OnGroupPoolTerminated();
    }
}

void TMediaGroupPool::ThreadChangingStatus(TMediaWorkerTh *worker, int32_t report) {
    std::lock_guard<TRecursiveLock> lock(StatusLock);
    // Only a pool that is pausing becomes paused: an abort meanwhile wins.
    auto pauseCheck = [this] {
        if (Status == gpsPausing && !Threads.empty() && PausedThreads >= int32_t(Threads.size()))
            SetPaused();
    };
    switch (report) {
    case 1:
        ++PausedThreads;
        if (OnThreadsProgress) OnThreadsProgress(int32_t(Threads.size()), PausedThreads);
        pauseCheck();
        return;
    case 3:
    case 4: break;
    default:
        Log(FileName(), __LINE__, "ThreadChangingStatus", "Unexpected case", llError,
            "eStatus=" + QString::number(report));
        return;
    }
    Threads.erase(std::remove(Threads.begin(), Threads.end(), worker), Threads.end());
    if (report == 4 && (Status == gpsRun || Status == gpsPausing)) {
        if (Replacements < MaxReplacements) {
            Log(FileName(), __LINE__, "ThreadChangingStatus",
                "Restarting new thread to replace thread crash", llWarning,
                QString::asprintf("ThreadIndex:%d CrashThreadId:0x%s", worker->ThreadIndex,
                                  qPrintable(HexId(std::this_thread::get_id()))));
            try {
                ++Replacements;
                TMediaWorkerTh *w = StartWorker(worker->ThreadIndex);
                // A pause asked meanwhile applies to the newcomer too.
                if (Status == gpsPausing) w->Pause();
                return;
            } catch (const ExceptionEx &e) {
                if (gLogs) gLogs->LogExceptionEx(e);
            } catch (const std::exception &e) {
                Log(FileName(), __LINE__, "ThreadChangingStatus", QString::fromUtf8(e.what()),
                    llError);
            }
        } else {
            Log(FileName(), __LINE__, "ThreadChangingStatus",
                "No replacement for a crashed thread: the replacement limit is reached", llWarning,
                "Replacements:" + QString::number(Replacements));
        }
    }
    // An ended worker, and a crashed one without replacement, make the same checks.
    if (Threads.empty()) {
        Log(FileName(), __LINE__, "ThreadChangingStatus",
            "Ending GP(" + QString::number(PoolIndex) + ") Scan.", llInfo);
        FreeSubHashIndex();
        CloseBooks();
        OnGroupPoolTerminated();
        return;
    }
    pauseCheck();
}

void TMediaGroupPool::WaitForWorkers() {
    for (;;) {
        std::vector<TMediaWorkerTh *> pending;
        {
            std::lock_guard<TRecursiveLock> lock(StatusLock);
            for (const auto &w : workers_)
                if (!w->Finished()) pending.push_back(w.get());
        }
        if (pending.empty()) return;
        for (TMediaWorkerTh *w : pending) w->WaitFor();
    }
}

void TMediaGroupPool::StopWorkers() {
    Abort();
    WaitForWorkers();
}

// ---- Worker ----

void TMediaWorkerTh::Execute() {
    const char *file = Pool->FileName();
    ApplyWorkerPriority();
    Log(file, __LINE__, "Execute", "Starting thread", llInfo,
        "ThreadIndex:" + QString::number(ThreadIndex));
    try {
        Prepare();
        Run();
    } catch (const ExceptionEx &e) {
        if (gLogs) gLogs->LogExceptionEx(e);
    } catch (const std::exception &e) {
        Log(file, __LINE__, "Execute", QString::fromUtf8(e.what()), llError);
    } catch (...) {
        Log(file, __LINE__, "Execute", "Exception", llError);
    }
    Log(file, __LINE__, "Execute", "Ending thread", llInfo,
        QString::number(ItemsTaken) + " items treated.");
    int32_t report = 3;
    if (bRunning && CurrentItem) {
        const QString entry = CurrentItem->GetLogText(1);
        CrashGuardAddCrashFile(entry);
        if (gMediaScanHooks.SendThreadCrashEvent) gMediaScanHooks.SendThreadCrashEvent(entry);
        if (DbLite && CurrentItem->RowId) DbLite->pTF->UnlockRow(CurrentItem->RowId, false);
        Log(file, __LINE__,
            QStringLiteral("~") + (Pool->PoolIndex == 1   ? "TScanFileImageTh"
                                   : Pool->PoolIndex == 2 ? "TScanFileVideoTh"
                                                          : "TScanFileAudioTh"),
            "Thread crash!", llError, CurrentItem->GetLogText(2));
        report = 4;
    } else if (bRunning) {
        report = 4;
        Log(file, __LINE__, "Execute", "Thread crash!", llError);
    }
    if (bRunning && Batch.Share) Batch.Share->ReleaseThread();
    if (DbLite && registered_) DbLite->UnregisterThread();
    registered_ = false;
    Pool->ThreadChangingStatus(this, report);
}

void TMediaWorkerTh::PausePoint() {
    // The pause asked is taken in one step, so that a resume arriving meanwhile is not lost.
    PauseCheckpoint([this] { Pool->ThreadChangingStatus(this, 1); });
}

void TMediaWorkerTh::Run() {
    const char *file = Pool->FileName();
    if (DbLite) {
        DbLite->RegisterThread();
        registered_ = true;
    }
    if (Stopped()) {
        bRunning = false;
        return;
    }
    for (;;) {
        TGroopPoolDevice *before = Batch.Share;
        Pool->AssignThreadToDevice(&Batch);
        if (Batch.Items && Batch.Share && (Batch.Share != before || !assignedOnce_)) {
            assignedOnce_ = true;
            Log(file, __LINE__, "Run", "Thread assigned to new TGroopPoolDevice", llInfo,
                "GPD=" + Batch.Share->Name);
        }
        if (!Batch.Items) {
            Log(file, __LINE__, "Run", "Thread not assigned to new TGroopPoolDevice", llInfo,
                "GPD=None");
            bRunning = false;
            return;
        }
        ItemsTaken += Batch.Last - Batch.First + 1;
        int32_t crash = Pool->InjectCrashes.load();
        while (crash > 0 && !Pool->InjectCrashes.compare_exchange_weak(crash, crash - 1)) {
        }
        for (int32_t i = Batch.First; i <= Batch.Last; ++i) {
            PausePoint();
            if (Stopped()) {
                // The rest of the batch was handed out but never looked at.
                Pool->Books.Skipped += Batch.Last - i + 1;
                bRunning = false;
                return;
            }
            CurrentItem = (*Batch.Items)[size_t(i)].get();
            BookItem(*CurrentItem);
            // A failure outside the item step is not the item's fault.
            CurrentItem = nullptr;
            if (crash > 0) {
                // The rest of this batch goes with the worker: no replacement takes it up.
                Pool->Books.Skipped += Batch.Last - i;
                throw std::runtime_error("injected worker failure");
            }
        }
        if (!Stopped()) SyncManageItemsCall();
        if (Stopped()) {
            bRunning = false;
            return;
        }
    }
}

void TMediaWorkerTh::SyncManageItemsCall() {
    // A failure of the grouping is raised again here, in the worker.
    platform::Synchronize([this] { SyncManageItems(); });
}

void TMediaWorkerTh::SyncManageItems() {
    TGroupChanges *changes = Pool->ManageItems(Batch);
    if (!changes) return;
    if (Pool->OnGroups) {
        Pool->OnGroups(changes);
    } else {
        changes->Free();
        delete changes;
    }
}

void TMediaWorkerTh::BookItem(TScanItem &item) {
    const bool processable = item.IsProcessable();
    ItemStep(item); // logs the exclusion of an item it does not work on
    if (!processable) {
        ++Pool->Books.Skipped;
        return;
    }
    ++Pool->StepsDone;
    // A step that threw excludes the item; a read that failed (or a sound too short to be
    // fingerprinted) marks its row as failed.
    const int32_t status = item.Row.Status;
    if (item.ContentFailed() || status == dsExcluded || status == dsSignatureFailed ||
        status == dsInfoFailed) {
        std::lock_guard<std::mutex> lock(Pool->FailedLock);
        Pool->FailedSteps.push_back(&item);
    }
}

void TMediaWorkerTh::ItemStep(TScanItem &item) {
    const char *file = Pool->FileName();
    if (!item.IsProcessable()) {
        if (gLogs && ((gLogs->LevelMask.load() & llVerbose)))
            Log(file, __LINE__, "Run", "File excluded (NotWorkable)!", llVerbose,
                item.GetLogText(2) + " Status=" + QString::number(item.Row.Status));
        return;
    }
    try {
        const TScanCriteria &c = Scan->Criteria;
        if (c.bCompareContent) {
            item.AllocSignature();
            RetrieveData(item);
        } else if (Pool->InfoCriteria) {
            RetrieveInfo(item);
        }
        if (item.RowId == 0 && DbLite) item.CreateDbRow(false, true);
        const TCritDerived *kind = c.Block(Pool->PoolIndex);
        if (kind && kind->bMetadataCrit && !item.Metadata()) item.RetrieveInfo(3);
    } catch (const ExceptionEx &e) {
        item.SetStatusFailed();
        ExceptionEx logged = e;
        logged.Dump += "\r\n" + item.GetLogText(2);
        if (gLogs) gLogs->LogExceptionEx(logged);
    } catch (const std::exception &e) {
        item.SetStatusFailed();
        Log(file, __LINE__, "Run", QString::fromUtf8(e.what()), llError, item.GetLogText(2));
    } catch (...) {
        item.SetStatusFailed();
        Log(file, __LINE__, "Run", Pool->PoolIndex == 3 ? "Exception" : "Exception...", llError,
            item.GetLogText(2));
    }
}

} // namespace nsScan
