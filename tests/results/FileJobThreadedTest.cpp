// The job thread: a 10,000-file job while the UI thread keeps serving its events, the end report
// on the UI thread after the start, and a cancel that stops before the next file.
#include "JobTestEnv.h"

#include "platform/Thread.h"

#include <QTimer>

namespace filejobthreadedtest {

using namespace jobtest;

// n groups of two identical small files below root.
void MakePairs(Groups &g, const QString &root, int n) {
    for (int i = 0; i < n; ++i) {
        const QByteArray data = "content " + QByteArray::number(i);
        const QString sub = root + "/d" + QString::number(i % 50);
        Put(sub + "/m" + QString::number(i), data);
        Put(sub + "/c" + QString::number(i), data);
        g.Group({sub + "/m" + QString::number(i), sub + "/c" + QString::number(i)});
    }
}

} // namespace filejobthreadedtest

using namespace filejobthreadedtest;

TEST(FileJobThreaded, TenThousandFileJobWhileTheUiThreadServesEvents) {
    qbtest::Sandbox box;
    Groups g(true);
    MakePairs(g, box.work(), 10000);
    const std::vector<TScanItem *> copies = g.AllButFirst();
    ASSERT_EQ(copies.size(), 10000u);

    bool started = false, ended = false, endedOnUi = false;
    int ticks = 0, progressSeen = 0;
    TJobCounters counters;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(5);
    TJobTh *job = TJobTh::CreateAndStart(
        jtDeleteFiles, g.Params(copies),
        [&](TFileJob &j) {
            endedOnUi = platform::IsUiThread();
            counters = j.Counters();
            ended = true;
        },
        [&] { started = true; });
    EXPECT_TRUE(started);
    // The view reads the job's progress while it runs, and the items stay as they were until
    // the end report.
    int last = -1;
    ASSERT_TRUE(qbtest::PumpUntil(
        [&] {
            if (!ended) {
                const int done = job->Job().ProgressDone();
                if (done != last) ++progressSeen, last = done;
            }
            return ended;
        },
        std::chrono::minutes(5)));
    timer.stop();
    EXPECT_TRUE(endedOnUi);
    EXPECT_GT(ticks, 0);
    EXPECT_GE(progressSeen, 1);
    EXPECT_EQ(counters.BytesFreed, [&] {
        uint64_t sum = 0;
        for (TScanItem *item : copies) sum += item->Size;
        return sum;
    }());
    int deleted = 0;
    for (TScanItem *item : copies) deleted += State(item) == 3 && !Exists(item->FullPath());
    EXPECT_EQ(deleted, 10000);
    for (auto *grp : g.Rows()) EXPECT_TRUE(Exists(grp->At(0)->FullPath()));
}

TEST(FileJobThreaded, CancelStopsBeforeTheNextFileAndTheEndStillComes) {
    qbtest::Sandbox box;
    Groups g(true);
    MakePairs(g, box.work(), 3000);
    bool ended = false, cancelled = false;
    TJobTh *job = nullptr;
    job = TJobTh::CreateAndStart(jtDeleteFiles, g.Params(g.AllButFirst()),
                                 [&](TFileJob &j) {
                                     cancelled = j.Cancelled();
                                     ended = true;
                                 });
    job->Cancel();
    ASSERT_TRUE(qbtest::PumpUntil([&] { return ended; }, std::chrono::minutes(2)));
    EXPECT_TRUE(cancelled);
    int left = 0;
    for (TScanItem *item : g.AllButFirst()) left += Exists(item->FullPath()) && State(item) == 0;
    EXPECT_GT(left, 0);
}
