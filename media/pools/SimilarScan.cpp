// The folder walk, the pools in turn and the groups as sorted path lists.
#include "media/pools/SimilarScan.h"

#include "media/pools/ScanFileAudio.h"
#include "media/pools/ScanFileImage.h"
#include "media/pools/ScanFileVideo.h"

#include "scan/Scan.h"
#include "scan/ScanCriteriaText.h"
#include "scan/ScanGroupItems.h"
#include "scan/ScanItem.h"

#include "filetypes/IdCards.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "platform/Thread.h"

#include <QDir>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace nsScan {

namespace {

struct TFoundEntry {
    QString Folder;
    QString Name;
    platform::FileFacts Facts;
};

// Regular files below root, no link followed.
void Walk(const QString &root, std::vector<TFoundEntry> &out) {
    uint32_t error = 0;
    platform::DirHandle dir = platform::DirHandle::Open(root, false, &error);
    if (!dir.IsValid()) return;
    std::vector<platform::DirEntry> entries;
    dir.ReadAll(entries);
    std::sort(
        entries.begin(), entries.end(),
        [](const platform::DirEntry &a, const platform::DirEntry &b) { return a.name < b.name; });
    for (const platform::DirEntry &e : entries) {
        if (e.type == platform::EntryType::Dir) {
            Walk(root + '/' + e.name, out);
        } else if (e.type == platform::EntryType::File) {
            TFoundEntry f{root, e.name, {}};
            if (dir.ChildFacts(e.name, f.Facts) == 0) out.push_back(std::move(f));
        }
    }
}

int32_t KindOf(const QString &name) {
    if (!gExtIdCards) return 0;
    const ExtIdCard *card = gExtIdCards->Find(name.toLower());
    if (!card || (card->Excluded & kExcludedMedia)) return 0;
    return card->FT == FtImage || card->FT == FtVideo || card->FT == FtAudio ? card->FT : 0;
}

} // namespace

std::vector<QStringList> SortedGroupPaths(const TGroupPool &pool) {
    std::vector<QStringList> groups;
    for (size_t g = 0; g < pool.GroupCount(); ++g) {
        QStringList paths;
        for (TScanItem *item : *pool.Group(g)) paths << item->FullPath();
        std::sort(paths.begin(), paths.end());
        groups.push_back(paths);
    }
    std::sort(groups.begin(), groups.end(),
              [](const QStringList &a, const QStringList &b) { return a.front() < b.front(); });
    return groups;
}

void RunMediaPool(TMediaGroupPool &pool,
                  const std::function<void(TMediaGroupPool &pool)> &whileRunning) {
    std::mutex mutex;
    std::condition_variable cv;
    bool ended = false;
    pool.OnStatusChange = [&](TGroupPool *, int32_t status) {
        if (status != gpsEnded) return;
        std::lock_guard<std::mutex> lock(mutex);
        ended = true;
        cv.notify_all();
    };
    // A receiver of the change records the caller set stays; else they are dropped.
    if (!pool.OnGroups)
        pool.OnGroups = [](TGroupChanges *batch) {
            batch->Free();
            delete batch;
        };
    pool.StartScan();
    for (;;) {
        platform::CheckSynchronize();
        if (whileRunning) whileRunning(pool);
        std::unique_lock<std::mutex> lock(mutex);
        if (cv.wait_for(lock, std::chrono::milliseconds(2), [&] { return ended; })) break;
    }
    pool.WaitForWorkers();
    // Hand-overs queued by workers that ended meanwhile.
    platform::CheckSynchronize();
}

int32_t AddFolderItems(TMediaGroupPool &pool, const QStringList &folders) {
    if (pool.Shares.empty())
        pool.AddShares({TShareDesc{QStringLiteral("0-"), std::max(pool.NumThreads, 1), true}});
    TGroopPoolDevice *share = pool.Shares.front().get();
    std::vector<TFoundEntry> files;
    for (const QString &f : folders) Walk(QDir(f).absolutePath(), files);
    int32_t added = 0;
    for (const TFoundEntry &f : files) {
        if (KindOf(f.Name) != pool.PoolIndex) continue;
        const TFindData fd = MakeFindData(f.Facts, f.Name);
        TFoundFile found;
        found.Folder = f.Folder;
        found.FindData = &fd;
        share->AddFile(found);
        ++added;
    }
    pool.ItemCount = -1;
    return added;
}

TScanCriteria SimilarScanCriteria(const TSimilarScanOptions &o) {
    const bool all = !o.Images && !o.Videos && !o.Audio;
    QStringList settings{QStringLiteral("mode=1"),
                         "sensibility=" + QString::number(o.Sensibility),
                         QStringLiteral("image=") + (all || o.Images ? "1" : "0"),
                         QStringLiteral("video=") + (all || o.Videos ? "1" : "0"),
                         QStringLiteral("audio=") + (all || o.Audio ? "1" : "0"),
                         QStringLiteral("image.rot=") + (o.IncludeRot ? "1" : "0"),
                         QStringLiteral("image.sym=") + (o.IncludeSym ? "1" : "0"),
                         QStringLiteral("image.neg=") + (o.IncludeNegative ? "1" : "0")};
    TScanCriteria c;
    QString error;
    BuildCriteria(c, settings, &error);
    return c;
}

TSimilarScanResult RunSimilarScan(const TSimilarScanOptions &o) {
    const auto started = std::chrono::steady_clock::now();
    TSimilarScanResult result;
    TScan scan(SimilarScanCriteria(o), TScanParams());
    TMediaScanParams params;
    params.SimilarContentSearchDefault = o.DefaultSearch;
    for (int32_t kind = 1; kind <= 3; ++kind) {
        if (!scan.Criteria.IsMediaEnabled(kind)) continue;
        std::unique_ptr<TMediaGroupPool> pool;
        switch (kind) {
        case 1: pool = std::make_unique<TScanFileImage>(&scan, params); break;
        case 2: pool = std::make_unique<TScanFileVideo>(&scan, params); break;
        default: pool = std::make_unique<TScanFileAudio>(&scan, params); break;
        }
        pool->NumThreads = std::max(o.Threads, 1);
        AddFolderItems(*pool, o.Folders);
        TSimilarScanKind &k = result.Kinds[size_t(kind)];
        k.Files = pool->GetItemCount();
        if (k.Files == 0) continue;
        if (o.BeforeStart) o.BeforeStart(*pool);
        RunMediaPool(*pool, o.WhileRunning);
        k.Status = pool->Status;
        k.Groups = SortedGroupPaths(*pool);
    }
    result.Seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return result;
}

} // namespace nsScan
