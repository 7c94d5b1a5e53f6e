// The end of a pool as the user interface sees it: single-item groups made on the UI thread and
// present when the end is reported, while the UI thread keeps asking the pool's lock; a pool
// deleted as soon as its end message arrives; and the base's index, event pump and resources.
#include "PoolTestEnv.h"

#include "platform/Messages.h"
#include "support/TestEnv.h"

#include <QThread>

#include <gtest/gtest.h>

#include <memory>

using pooltest::AddFake;
using pooltest::AddReal;
using pooltest::Criteria;
using pooltest::Walk;

namespace {

constexpr uint32_t kEnded = platform::kWmUser + 0x70;

void MakeTree(const QString &root) {
    qbtest::WriteFile(root + "/a1", QByteArray(5000, 'a'));
    qbtest::WriteFile(root + "/s/a2", QByteArray(5000, 'a'));
    qbtest::WriteFile(root + "/b", QByteArray(5000, 'b')); // same size, other bytes
    qbtest::WriteFile(root + "/c", QByteArray(70, 'c'));
    for (int i = 0; i < 40; ++i)
        qbtest::WriteFile(root + QString("/u%1").arg(i), QByteArray(100 + i, 'u'));
}

struct EndedRun {
    std::unique_ptr<TScan> scan;
    std::unique_ptr<TScanFileX> pool;
};

// A pool over root whose end report is posted to receiver (as the scan posts it).
void Prepare(EndedRun &r, const QString &root, const QStringList &criteria, int threads,
             platform::MessageReceiver *receiver) {
    r.scan = std::make_unique<TScan>(Criteria(criteria), TScanParams());
    r.pool = std::make_unique<TScanFileX>(r.scan.get(), 0);
    r.pool->NumThreads = threads;
    r.pool->AddShares({TShareDesc{"0-", threads, true}});
    Walk(root, [&](const QString &folder, const QString &name, const platform::FileFacts &f) {
        AddReal(*r.pool->Shares[0], folder, name, f);
    });
    r.pool->OnStatusChange = [receiver](TGroupPool *, int32_t status) {
        if (status == gpsEnded) platform::PostMessage(receiver, kEnded, 0, 0);
    };
}

} // namespace

TEST(PoolEndThreaded, SingleItemGroupsOnTheUiThreadBeforeTheEnd) {
    qbtest::TempDir dir;
    MakeTree(dir.path());
    bool ended = false;
    size_t groupsAtEnd = 0;
    EndedRun r;
    platform::MessageForwarder receiver([&](uint32_t, uintptr_t, intptr_t) {
        ended = true;
        groupsAtEnd = r.pool->GroupCount();
    });
    Prepare(r, dir.path(), {"content=1", "single=1"}, 4, &receiver);
    int offUiThread = 0, batches = 0;
    r.pool->OnGroups = [&](TGroupChanges *batch) {
        if (QThread::currentThread() != qApp->thread()) ++offUiThread;
        ++batches;
        batch->Free();
        delete batch;
    };
    r.pool->StartScan();
    // The UI thread keeps taking the pool's lock (a progress display) while the workers end.
    ASSERT_TRUE(qbtest::PumpUntil([&] {
        platform::CheckSynchronize();
        r.pool->GetThreadCount();
        return ended;
    }));
    EXPECT_EQ(offUiThread, 0);
    EXPECT_GE(batches, 1);
    // One pair (a1, a2) and a group of its own for each of the other 42 files, all there when
    // the end arrived.
    EXPECT_EQ(groupsAtEnd, 43u);
    EXPECT_EQ(r.pool->Status.load(), gpsEnded);
    EXPECT_TRUE(r.pool->CheckBooks(false));
    size_t singles = 0;
    for (size_t g = 0; g < r.pool->GroupCount(); ++g)
        if (r.pool->Group(g)->Count() == 1) ++singles;
    EXPECT_EQ(singles, 42u);
}

// The scan may delete a pool the moment its end message arrives, while the last worker is still
// leaving: the pool joins its workers, and the thread and address checkers see no fault.
TEST(PoolEndThreaded, PoolDeletedAsSoonAsItsEndArrives) {
    qbtest::TempDir dir;
    MakeTree(dir.path());
    for (const QStringList &criteria :
         {QStringList{"content=1"}, QStringList{"content=1", "single=1"}})
        for (int round = 0; round < 3; ++round) {
            EndedRun r;
            platform::MessageForwarder receiver([&](uint32_t, uintptr_t, intptr_t) {
                r.pool.reset();
                r.scan.reset();
            });
            Prepare(r, dir.path(), criteria, 4, &receiver);
            r.pool->StartScan();
            ASSERT_TRUE(qbtest::PumpUntil([&] {
                platform::CheckSynchronize();
                return !r.pool;
            }));
        }
}

TEST(GroupPoolBase, IndexPumpAddFileAndResources) {
    TScan scan(Criteria({"mode=2", "image=1"}), TScanParams());
    TGroupPool pool(&scan, 1, 1);
    pool.AddShares({TShareDesc{"0-", 2, true}, TShareDesc{"1-", 1, true}});
    ASSERT_NE(pool.PropertyLists, nullptr);

    // The index keeps the later of two items with the same file id.
    TScanItem *a = AddFake(*pool.Shares[0], "a.jpg", 10);
    TScanItem *b = AddFake(*pool.Shares[1], "b.jpg", 10);
    TScanItem *c = AddFake(*pool.Shares[1], "c.jpg", 10);
    a->Row.FileId = 7;
    b->Row.FileId = 7;
    c->Row.FileId = 9;
    pool.IndexItems();
    ASSERT_EQ(pool.ItemIndex.size(), 2u);
    EXPECT_EQ(pool.ItemIndex[7], b);
    EXPECT_EQ(pool.ItemIndex[9], c);

    // AddFile: the share at that position; a position outside the shares makes no item.
    TFindData fd;
    fd.Name = "d.jpg";
    fd.Size = 5;
    TFoundFile found;
    found.Folder = "/made/up";
    found.FindData = &fd;
    EXPECT_THROW(pool.AddFile(2, found), std::out_of_range);
    EXPECT_EQ(pool.Shares[0]->Items.size() + pool.Shares[1]->Items.size(), 3u);
    TScanItem *d = pool.AddFile(1, found);
    EXPECT_EQ(pool.Shares[1]->Items.back().get(), d);

    // Events are processed at most once a second.
    int processed = 0;
    auto post = [&] {
        QMetaObject::invokeMethod(
            qApp, [&] { ++processed; }, Qt::QueuedConnection);
    };
    pool.PumpDeadline = 0;
    post();
    pool.PumpMessages();
    EXPECT_EQ(processed, 1);
    post();
    pool.PumpMessages();
    EXPECT_EQ(processed, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(processed, 2);

    // The end of a run frees the index and the lists, twice without harm; groups and items stay.
    pool.AddGroup(a, c);
    pool.ReleaseResources(true);
    pool.ReleaseResources(true);
    EXPECT_TRUE(pool.ItemIndex.empty());
    EXPECT_EQ(pool.PropertyLists, nullptr);
    EXPECT_EQ(pool.GroupCount(), 1u);
    EXPECT_EQ(pool.Shares[1]->Items.size(), 3u);

    TScan identical(Criteria({"content=1"}), TScanParams());
    TGroupPool other(&identical, 0, 0);
    EXPECT_EQ(other.PropertyLists, nullptr);
}

// A pool whose last worker ends during a pause has done its work: it ends normally with its
// single-item groups. An aborted pool makes none.
TEST(GroupPoolBase, EndDuringAPauseKeepsTheResultsAndAnAbortMakesNoSingleGroups) {
    const struct {
        int32_t before, after;
        size_t groups;
    } cases[] = {{gpsRun, gpsEnded, 2},
                 {gpsPausing, gpsEnded, 2},
                 {gpsPause, gpsEnded, 2},
                 {gpsAborting, gpsAboarted, 0}};
    for (const auto &c : cases) {
        TScan scan(Criteria({"content=1", "single=1"}), TScanParams());
        TGroupPool pool(&scan, 0, 0);
        pool.AddShares({TShareDesc{"0-", 1, true}});
        AddFake(*pool.Shares[0], "a", 10);
        AddFake(*pool.Shares[0], "b", 20);
        std::vector<int32_t> reports;
        pool.OnStatusChange = [&](TGroupPool *, int32_t s) { reports.push_back(s); };
        pool.Status = c.before;
        pool.OnGroupPoolTerminated();
        EXPECT_EQ(pool.Status.load(), c.after) << c.before;
        EXPECT_EQ(pool.GroupCount(), c.groups) << c.before;
        EXPECT_EQ(reports, std::vector<int32_t>{gpsEnded}) << c.before;
    }
}
