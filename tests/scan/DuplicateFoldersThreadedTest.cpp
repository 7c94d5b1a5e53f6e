// The duplicate-folder search as the identical-content pool's folder phase, on its worker: the
// UI thread reads the share's items, the groups and the progress all along while the worker
// walks and compares (the folder items are made on the UI thread only); after a file phase the
// books still balance; pause, resume and stop in the middle of the comparison.
#include "DuplicateFoldersEnv.h"
#include "ScanTestEnv.h"

#include "platform/Thread.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace dftest;
using scantest::TestDb;

struct Phase {
    TScan scan{[] {
                   TScanCriteria c;
                   QString e;
                   BuildCriteria(c, {QStringLiteral("content=1")}, &e);
                   return c;
               }(),
               TScanParams()};
    std::unique_ptr<TScanFileX> pool;
    std::unique_ptr<TDuplicateFolders> df;
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<int32_t> statuses;
    std::thread::id groupsThread;
    int32_t batches = 0;

    explicit Phase(const QStringList &roots) {
        pool = std::make_unique<TScanFileX>(&scan, 0);
        pool->HashSettings.HashAlgo = 4;
        pool->NumThreads = 2;
        pool->AddShares({TShareDesc{QStringLiteral("0-"), 2, true}});
        df = std::make_unique<TDuplicateFolders>(&scan, false);
        df->Paths = roots;
        pool->OnStatusChange = [this](TGroupPool *, int32_t status) {
            std::lock_guard<std::mutex> lock(mutex);
            statuses.push_back(status);
            cv.notify_all();
        };
        pool->OnGroups = [this](TGroupChanges *batch) {
            groupsThread = std::this_thread::get_id();
            ++batches;
            batch->Free();
            delete batch;
        };
        pool->DuplicateFolderSearch = [this](TScanFileXTh &w) { df->RunOnWorker(pool.get(), &w); };
    }
    bool Saw(int32_t status) {
        std::lock_guard<std::mutex> lock(mutex);
        return std::find(statuses.begin(), statuses.end(), status) != statuses.end();
    }
    // Runs the pool to its end on this thread's event side; in the folder phase it reads what
    // the UI reads all along.
    void Run(bool folders, const std::function<void()> &eachTurn = {}) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            statuses.clear();
        }
        pool->DuplicateFoldersPhase = folders;
        pool->ResetStatus();
        pool->StartScan();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!Saw(gpsEnded)) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            platform::CheckSynchronize();
            if (folders) {
                // What the UI reads meanwhile: the items, the groups, the progress. Not an
                // item's row state (CollectItems asks whether it can be processed): the worker
                // writes that while it runs.
                for (const auto &share : pool->Shares)
                    for (const auto &item : share->Items) EXPECT_FALSE(item->FullPath().isEmpty());
                for (size_t g = 0; g < pool->GroupCount(); ++g)
                    EXPECT_GE(pool->Group(g)->Count(), 1);
                int64_t done = 0, total = 0;
                df->GetProgress(&done, &total);
                EXPECT_LE(done, total);
            }
            if (eachTurn) eachTurn();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        pool->WaitForWorkers();
    }
    Groups Found(int32_t kind) const {
        Groups groups;
        for (size_t g = 0; g < pool->GroupCount(); ++g) {
            if (pool->Group(g)->Kind != kind) continue;
            QStringList paths;
            for (TScanItem *item : *pool->Group(g)) paths << item->FullPath();
            groups.push_back(paths);
        }
        return groups;
    }
};

// Four pairs of copies of different sizes (four buckets), one nested pair, a lone folder.
void MakePairs(const QString &root) {
    std::map<QString, QByteArray> files;
    for (int p = 0; p < 4; ++p) {
        const QByteArray a = Bytes(3000 + 1000 * p, p), b = Bytes(200 + p, p + 10);
        for (const char *side : {"L", "R"}) {
            files[QString("P%1%2/a").arg(p).arg(side)] = a;
            files[QString("P%1%2/in/b").arg(p).arg(side)] = b;
        }
    }
    files["lone/x"] = Bytes(777, 40);
    MakeTree(root, files);
}

const Groups kPairs = {{"P0L", "P0R"}, {"P1L", "P1R"}, {"P2L", "P2R"}, {"P3L", "P3R"}};

TEST(DuplicateFoldersThreaded, FolderItemsAreMadeOnTheUiThreadWhileItReadsTheShare) {
    TestDb db;
    qbtest::TempDir dir;
    MakePairs(dir.path());
    Phase phase({dir.path()});
    phase.Run(true);
    EXPECT_EQ(Relative(phase.Found(2), dir.path()), kPairs);
    EXPECT_EQ(phase.groupsThread, std::this_thread::get_id());
    EXPECT_EQ(phase.pool->Status.load(), gpsEnded);
    EXPECT_TRUE(phase.df->GroupsHanded);
    EXPECT_EQ(phase.df->GroupCount, 4);
    EXPECT_EQ(phase.pool->GetItemCount(), 8);
    EXPECT_TRUE(phase.pool->CheckBooks(false));
}

// The scan's order: files first, then folders on the same pool; both kinds of groups stay and
// the books count every item once.
TEST(DuplicateFoldersThreaded, AfterTheFilePhaseTheBooksStillBalance) {
    TestDb db;
    qbtest::TempDir dir;
    MakePairs(dir.path());
    Phase phase({dir.path()});
    TGroopPoolDevice &share = *phase.pool->Shares.front();
    int files = 0;
    std::function<void(const QString &)> walk = [&](const QString &folder) {
        for (const QFileInfo &fi :
             QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            if (fi.isDir()) {
                walk(fi.filePath());
                continue;
            }
            platform::FileFacts facts;
            ASSERT_EQ(platform::GetFileFacts(fi.filePath(), facts, false), 0u);
            const TFindData fd = MakeFindData(facts, fi.fileName());
            TFoundFile found;
            found.Folder = folder;
            found.FindData = &fd;
            share.Adopt(std::make_unique<TScanItem>(&share, found));
            ++files;
        }
    };
    walk(dir.path());
    phase.Run(false);
    EXPECT_EQ(phase.Found(0).size(), 8u) << "each pair's a and b";
    EXPECT_TRUE(phase.pool->CheckBooks(false));
    gHashCounters.Reset();
    phase.Run(true);
    EXPECT_EQ(gHashCounters.FilesOpened.load(), 0) << "the file phase stored every part needed";
    EXPECT_EQ(Relative(phase.Found(2), dir.path()), kPairs);
    EXPECT_EQ(phase.Found(0).size(), 8u);
    EXPECT_EQ(phase.pool->GetItemCount(), files + 8);
    EXPECT_TRUE(phase.pool->CheckBooks(false))
        << phase.pool->Books.Grouped.load() << " grouped of " << phase.pool->GetItemCount();
}

TEST(DuplicateFoldersThreaded, PauseResumeAndStopDuringTheComparison) {
    for (bool stop : {false, true}) {
        SCOPED_TRACE(stop);
        qbtest::TempDir dir;
        MakePairs(dir.path());
        Phase phase({dir.path()});
        // The first item made asks for a pause; the worker holds at the next bucket.
        std::atomic<int> made{0};
        phase.df->MakeFileItem = [&](TGroopPoolDevice *share, TSFolderFile &f) {
            if (made++ == 0) phase.pool->Pause();
            TScanItemContentRecord record;
            record.Folder = f.Data.FolderPath;
            record.FindData = f.Data.Info;
            return std::make_unique<TScanItem>(share, record);
        };
        int64_t visitedAtPause = -1;
        bool acted = false;
        phase.Run(true, [&] {
            if (acted || !phase.Saw(gpsPause)) return;
            if (visitedAtPause < 0) {
                visitedAtPause = phase.df->CandidatesVisited;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            EXPECT_EQ(phase.df->CandidatesVisited, visitedAtPause) << "no work while paused";
            acted = true;
            if (stop)
                phase.pool->Abort();
            else
                EXPECT_TRUE(phase.pool->Resume());
        });
        EXPECT_TRUE(acted);
        if (stop) {
            EXPECT_EQ(phase.pool->Status.load(), gpsAboarted);
            EXPECT_TRUE(phase.Found(2).empty());
            EXPECT_FALSE(phase.df->GroupsHanded);
            EXPECT_EQ(phase.df->GroupCount, 0);
        } else {
            EXPECT_EQ(phase.pool->Status.load(), gpsEnded);
            EXPECT_EQ(Relative(phase.Found(2), dir.path()), kPairs);
        }
        EXPECT_TRUE(phase.pool->CheckBooks(false));
    }
}

} // namespace
