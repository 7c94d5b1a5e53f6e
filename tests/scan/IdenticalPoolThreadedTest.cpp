// The identical-content pool end to end: a fixture tree through the pool and its workers, with 1
// and 8 threads, every hash algorithm and one or three drive shares, always the same groups and
// books that balance; the groups of an independent duplicate finder; a second run over the same
// signature cache that opens no file; pause, resume and stop; crashed workers replaced up to a
// limit; every item handed out once under concurrent hand-outs.
#include "PoolTestEnv.h"
#include "ScanTestEnv.h"

#include "core/Logs.h"

#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include "settings/GlobalSettings.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <set>
#include <thread>

namespace {

using pooltest::Bytes;
using pooltest::ExpectSecondRunReadsNothing;
using pooltest::Groups;
using pooltest::RunOptions;
using pooltest::RunPool;
using pooltest::WriteRaw;
using scantest::TestDb;

void WriteSparse(const QByteArray &path, off_t size, char lastByte) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, &lastByte, 1, size - 1), 1);
    ::close(fd);
}

// Same size with other bytes, equal first 4 KiB, sparse large files, a hard link, empty files,
// names that are not UTF-8; returns the expected groups. The two names of the hard link are one
// file, never a group.
Groups MakeTree(const QString &root) {
    const QByteArray r = QFile::encodeName(root);
    ::mkdir((r + "/sub").constData(), 0755);
    ::mkdir((r + "/sub/deeper").constData(), 0755);
    const QByteArray a = Bytes(10000, 1);
    QByteArray aOther = a;
    aOther[9999] = char(aOther[9999] + 1);
    QByteArray head = Bytes(20000, 2), head2 = head;
    head2[15000] = char(head2[15000] + 1);
    WriteRaw(r + "/a1", a);
    WriteRaw(r + "/sub/a2", a);
    WriteRaw(r + "/sub/deeper/a3", a);
    WriteRaw(r + "/a-other", aOther);
    WriteRaw(r + "/head1", head);
    WriteRaw(r + "/sub/head2", head2);
    WriteRaw(r + "/d1", Bytes(30000, 3));
    WriteRaw(r + "/sub/d\xff\xfe-latin1-\xe9", Bytes(30000, 3));
    WriteRaw(r + "/e1", {});
    WriteRaw(r + "/sub/e2", {});
    WriteRaw(r + "/h1", Bytes(3000, 4));
    EXPECT_EQ(::link((r + "/h1").constData(), (r + "/sub/h2").constData()), 0);
    WriteSparse(r + "/s1", 12 << 20, 'x');
    WriteSparse(r + "/sub/s2", 12 << 20, 'x');
    WriteSparse(r + "/sub/s3", 12 << 20, 'y');
    WriteRaw(r + "/x1", Bytes(100, 5));
    WriteRaw(r + "/sub/x2", Bytes(100, 5));
    WriteRaw(r + "/lone", Bytes(777, 6));
    Groups expected{
        {r + "/a1", r + "/sub/a2", r + "/sub/deeper/a3"},
        {r + "/d1", r + "/sub/d\xff\xfe-latin1-\xe9"},
        {r + "/e1", r + "/sub/e2"},
        {r + "/s1", r + "/sub/s2"},
        {r + "/sub/x2", r + "/x1"},
    };
    for (auto &g : expected) std::sort(g.begin(), g.end());
    std::sort(expected.begin(), expected.end());
    return expected;
}

// A temporary folder with the fixture tree; the name that is not UTF-8 is removed here, as the
// folder's own clean-up cannot name it.
class FixtureTree {
public:
    FixtureTree() : expected(MakeTree(dir.path())) {}
    ~FixtureTree() {
        ::unlink((QFile::encodeName(dir.path()) + "/sub/d\xff\xfe-latin1-\xe9").constData());
    }
    QString path() const { return dir.path(); }
    qbtest::TempDir dir;
    const Groups expected;
};

TEST(IdenticalPipelineThreaded, GroupsNeverChangeWithThreadsAlgorithmsAndShares) {
    TestDb db;
    FixtureTree dir;
    const Groups &expected = dir.expected;
    for (int32_t threads : {1, 8})
        for (int32_t algo : {1, 2, 3, 4})
            for (bool shares : {false, true}) {
                SCOPED_TRACE("threads " + std::to_string(threads) + " algo " +
                             std::to_string(algo) + (shares ? " three shares" : " one share"));
                RunOptions o;
                o.Threads = threads;
                o.HashAlgo = algo;
                o.Budgets = shares ? std::vector<int32_t>{2, 8, 1} : std::vector<int32_t>{8};
                const auto r = RunPool({dir.path()}, o);
                EXPECT_EQ(r.Found, expected);
                EXPECT_EQ(r.Status, gpsEnded);
                EXPECT_TRUE(r.BooksBalance);
                EXPECT_EQ(r.Received, 18);
                EXPECT_EQ(r.Grouped, 11);
                EXPECT_EQ(r.Unique, 7);
                EXPECT_EQ(r.Failed + r.Skipped, 0);
            }
}

// jdupes prints its groups separated by blank lines; -z counts empty files as duplicates, as this
// program does (both leave the names of one hard-linked file out of each other's groups).
Groups JdupesGroups(const QString &root, const QStringList &extra) {
    const QString exe = QStandardPaths::findExecutable("jdupes");
    if (exe.isEmpty()) return {};
    int status = -1;
    const QByteArray out =
        qbtest::CaptureOutput(exe, QStringList{"-r", "-q"} + extra + QStringList{root}, &status);
    EXPECT_TRUE(WIFEXITED(status)) << status;
    Groups groups;
    std::vector<QByteArray> current;
    for (const QByteArray &line : out.split('\n')) {
        if (line.isEmpty()) {
            if (!current.empty()) {
                std::sort(current.begin(), current.end());
                groups.push_back(current);
            }
            current.clear();
        } else {
            current.push_back(line);
        }
    }
    std::sort(groups.begin(), groups.end());
    return groups;
}

TEST(IdenticalPipelineThreaded, SameGroupsAsAnIndependentFinderAndNoReadOnTheSecondRun) {
    if (QStandardPaths::findExecutable("jdupes").isEmpty()) GTEST_SKIP() << "jdupes missing";
    TestDb db;
    FixtureTree dir;
    // A few hundred more files: copies, near copies, one size shared by many.
    const QByteArray r = QFile::encodeName(dir.path());
    for (int i = 0; i < 300; ++i) {
        const int size = 1000 + (i % 37) * 50;
        QByteArray data = Bytes(size, char(i % 11));
        if (i % 5 == 0) data[size / 2] = char(i);
        WriteRaw(r + "/many" + QByteArray::number(i), data);
    }
    const Groups reference = JdupesGroups(dir.path(), {"-z"});
    ASSERT_FALSE(reference.empty());
    RunOptions o;
    o.Threads = 8;
    o.Budgets = {8};
    ExpectSecondRunReadsNothing(dir.path(), o, reference);
}

// One physical file under two paths (locations that overlap, a hard link) is never a duplicate of
// itself, whichever scheme groups: deleting the "copy" would delete the only one. A true copy
// still groups with one of its names.
TEST(IdenticalPipelineThreaded, OnePhysicalFileIsNeverItsOwnDuplicate) {
    TestDb db;
    qbtest::TempDir dir;
    const QByteArray r = QFile::encodeName(dir.path());
    ::mkdir((r + "/sub").constData(), 0755);
    WriteRaw(r + "/a", Bytes(9000, 1));
    WriteRaw(r + "/sub/copy", Bytes(9000, 1));
    ASSERT_EQ(::link((r + "/a").constData(), (r + "/sub/link").constData()), 0);
    WriteRaw(r + "/sub/only", Bytes(9000, 2));
    WriteRaw(r + "/sub/small", Bytes(100, 3)); // decided by part 1 alone
    auto identity = [](const QByteArray &path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.constData(), &st), 0) << path.constData();
        return std::make_pair(uint64_t(st.st_dev), uint64_t(st.st_ino));
    };
    const struct {
        const char *scheme;
        std::function<void(TScanFileX &)> set;
    } schemes[] = {
        {"buckets", nullptr},
        {"pairs",
         [](TScanFileX &p) { p.PropertyTest = [](TScanItem &, TScanItem &) { return true; }; }},
        {"groups and singles", [](TScanFileX &p) { p.IncrementalGrouping = true; }},
    };
    for (const auto &s : schemes)
        for (int32_t threads : {1, 4}) {
            SCOPED_TRACE(std::string(s.scheme) + " threads " + std::to_string(threads));
            RunOptions o;
            o.Threads = threads;
            o.Budgets = {4};
            o.BeforeStart = s.set;
            // The folder sub is listed twice: under the root and as a location of its own.
            const auto found = RunPool({dir.path(), dir.path() + "/sub"}, o);
            EXPECT_EQ(found.Received, 9);
            EXPECT_TRUE(found.BooksBalance);
            ASSERT_EQ(found.Found.size(), 1u);
            const std::vector<QByteArray> &g = found.Found[0];
            ASSERT_EQ(g.size(), 2u);
            EXPECT_NE(identity(g[0]), identity(g[1]));
            EXPECT_EQ(std::set<QByteArray>(g.begin(), g.end()).count(r + "/sub/copy"), 1u);
        }
}

// Many files of one size with distinct contents and a few copies: enough work to stop in.
void MakeBusyTree(const QString &root, int files) {
    const QByteArray r = QFile::encodeName(root);
    for (int i = 0; i < files; ++i) {
        QByteArray data = Bytes(200000, 1);
        const int variant = i % (files - 40); // the last 40 repeat earlier contents
        std::memcpy(data.data() + 8192, &variant, sizeof variant);
        WriteRaw(r + "/busy" + QByteArray::number(i), data);
    }
}

// Counts the new groups the pool hands to the UI thread.
std::function<void(TScanFileX &)> CountShownGroups(size_t &shown) {
    return [&shown](TScanFileX &pool) {
        pool.OnGroups = [&shown](TGroupChanges *batch) {
            if (batch->NewGroups) shown += batch->NewGroups->size();
            batch->Free();
            delete batch;
        };
    };
}

TEST(IdenticalPipelineThreaded, PauseResumeAndStop) {
    TestDb db;
    qbtest::TempDir dir;
    MakeBusyTree(dir.path(), 400);
    {
        // Pause in the middle, check the groups hold still, resume to the end.
        RunOptions o;
        o.Threads = 4;
        o.Budgets = {4};
        int stage = 0;
        size_t groupsWhenPaused = 0, shown = 0; // shown: groups handed to the UI thread
        o.BeforeStart = CountShownGroups(shown);
        o.WhileRunning = [&](TScanFileX &pool) {
            if (stage == 0 && pool.Pause()) stage = 1;
            if (stage == 1 && pool.Status == gpsPause) {
                groupsWhenPaused = pool.GroupCount();
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                EXPECT_EQ(pool.GroupCount(), groupsWhenPaused);
                // Every group found before the pause is shown during it.
                EXPECT_EQ(shown, groupsWhenPaused);
                EXPECT_TRUE(pool.Resume());
                stage = 2;
            }
            return stage == 2;
        };
        const auto r = RunPool({dir.path()}, o);
        EXPECT_EQ(r.Status, gpsEnded);
        EXPECT_EQ(r.Found.size(), 40u);
        EXPECT_EQ(shown, 40u); // and the rest by the end
        EXPECT_TRUE(r.BooksBalance);
    }
    {
        // Stop: the pool ends aborted, its groups stay, the rest is counted as skipped.
        qbtest::TempDir fresh;
        MakeBusyTree(fresh.path(), 400);
        RunOptions o;
        o.Threads = 2;
        o.Budgets = {2};
        o.WhileRunning = [](TScanFileX &pool) {
            pool.Abort();
            return true;
        };
        const auto r = RunPool({fresh.path()}, o);
        EXPECT_EQ(r.Status, gpsAboarted);
        EXPECT_TRUE(r.BooksBalance);
        EXPECT_GT(r.Skipped, 0);
    }
    {
        // Stop while paused: the paused workers wake and end.
        qbtest::TempDir fresh;
        MakeBusyTree(fresh.path(), 400);
        RunOptions o;
        o.Threads = 3;
        o.Budgets = {3};
        int stage = 0;
        o.WhileRunning = [&](TScanFileX &pool) {
            if (stage == 0 && pool.Pause()) stage = 1;
            if (stage == 1 && pool.Status == gpsPause) {
                pool.Abort();
                stage = 2;
            }
            return stage == 2;
        };
        const auto r = RunPool({fresh.path()}, o);
        EXPECT_EQ(r.Status, gpsAboarted);
        EXPECT_TRUE(r.BooksBalance);
    }
}

// The program's log in a temporary folder, read back as text.
class LogFolder {
public:
    LogFolder() : logs_(3, false, dir_.path()) { gLogs = &logs_; }
    ~LogFolder() { gLogs = nullptr; }
    QString Text() {
        logs_.Flush();
        QFile f(dir_.file(TLogs::LogFileName()));
        if (!f.open(QIODevice::ReadOnly)) return QString();
        const QByteArray bytes = f.readAll();
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()),
                                  bytes.size() / 2);
    }

private:
    qbtest::TempDir dir_;
    TLogs logs_;
};

int Occurrences(const QString &text, const QString &what) {
    return int(text.count(what));
}

// New groups reach the UI thread in batches, a few times a second; a pause hands over what was
// found before it, so the groups shown while paused are all the pool has.
TEST(IdenticalPipelineThreaded, APauseShowsEveryGroupFoundBeforeIt) {
    TestDb db;
    qbtest::TempDir dir;
    const QByteArray root = QFile::encodeName(dir.path());
    for (int i = 0; i < 400; ++i) { // 400 pairs of sizes of their own: many ranges
        const QByteArray data = Bytes(131072 + i, char(i));
        WriteRaw(root + "/a" + QByteArray::number(i), data);
        WriteRaw(root + "/b" + QByteArray::number(i), data);
    }
    RunOptions o;
    int stage = 0;
    size_t shown = 0, whenPaused = 0, shownWhenPaused = 0;
    o.BeforeStart = CountShownGroups(shown);
    o.WhileRunning = [&](TScanFileX &pool) {
        // Paused while groups wait for their batch.
        if (stage == 0 && shown > 0 && pool.GroupCount() > shown && pool.Pause()) stage = 1;
        if (stage == 1 && pool.Status == gpsPause) {
            whenPaused = pool.GroupCount();
            shownWhenPaused = shown;
            EXPECT_TRUE(pool.Resume());
            stage = 2;
        }
        return stage == 2;
    };
    const auto r = RunPool({dir.path()}, o);
    EXPECT_EQ(r.Status, gpsEnded);
    EXPECT_EQ(r.Found.size(), 400u);
    EXPECT_EQ(shown, 400u);
    if (stage == 2) {
        EXPECT_EQ(shownWhenPaused, whenPaused);
    }
    // The run is long enough for the pause to come in it on any machine but a very fast one.
    if (stage != 2) GTEST_SKIP() << "the run ended before the pause";
}

TEST(IdenticalPipelineThreaded, CrashedWorkersAreReplacedUpToALimitAndLostWorkIsCounted) {
    TestDb db;
    FixtureTree dir;
    {
        LogFolder log;
        RunOptions o;
        o.Threads = 2;
        o.Budgets = {2};
        o.BeforeStart = [](TScanFileX &pool) { pool.InjectCrashes = 1; };
        const auto r = RunPool({dir.path()}, o);
        EXPECT_EQ(r.Status, gpsEnded);
        EXPECT_EQ(r.Replacements, 1);
        EXPECT_TRUE(r.BooksBalance);
        EXPECT_EQ(r.Failed, r.Lost) << "the crashed worker's items are reported as lost";
        // The crash, its replacement under the same index and the pool's end are in the log.
        const QString text = log.Text();
        EXPECT_EQ(Occurrences(text, "Thread crash!"), 1) << text.toStdString();
        EXPECT_EQ(Occurrences(text, "Restarting new thread to replace thread crash"), 1);
        EXPECT_TRUE(QRegularExpression("Restarting new thread to replace thread crash[^\\r]*\\r\\n"
                                       "[^\\r]*ThreadIndex:[01] CrashThreadId:0x[0-9a-fA-F]+")
                        .match(text)
                        .hasMatch())
            << text.toStdString();
        EXPECT_EQ(Occurrences(text, "Starting thread"), 3) << "two workers and the replacement";
        EXPECT_EQ(Occurrences(text, "Ending thread"), 3);
        EXPECT_EQ(Occurrences(text, "Ending GP(0) Scan."), 1);
        EXPECT_EQ(r.Lost > 0, text.contains("Items not compared after a thread crash"));
        EXPECT_FALSE(text.contains("do not balance"));
    }
    {
        // Every hand-out crashes: replacements stop at the limit and the pool still ends. 800
        // small files in pairs of one size make six hand-outs.
        qbtest::TempDir pairs;
        const QByteArray rp = QFile::encodeName(pairs.path());
        for (int i = 0; i < 800; ++i)
            WriteRaw(rp + "/p" + QByteArray::number(i), Bytes(1 + i / 2, char(i)));
        RunOptions o;
        o.Threads = 2;
        o.Budgets = {2};
        o.BeforeStart = [](TScanFileX &pool) {
            pool.InjectCrashes = 1000;
            pool.MaxReplacements = 3;
        };
        LogFolder log;
        const auto r = RunPool({pairs.path()}, o);
        EXPECT_EQ(r.Status, gpsEnded);
        EXPECT_EQ(r.Replacements, 3);
        EXPECT_TRUE(r.BooksBalance);
        EXPECT_GT(r.Lost, 0);
        const QString text = log.Text();
        EXPECT_EQ(Occurrences(text, "Restarting new thread to replace thread crash"), 3);
        EXPECT_GE(Occurrences(text, "Thread crash!"), 4) << "the limit reached: no replacement";
        EXPECT_TRUE(text.contains("the replacement limit is reached"));
        EXPECT_TRUE(text.contains("Items not compared after a thread crash"));
        EXPECT_EQ(Occurrences(text, "Ending GP(0) Scan."), 1);
    }
}

// The start record lists every worker started, also those that then find no work and end at
// once; the duplicate-folder phase starts one worker of its own.
TEST(IdenticalPipelineThreaded, StartRecordListsEveryWorker) {
    TestDb db;
    FixtureTree dir;
    {
        LogFolder log;
        RunOptions o;
        o.Threads = 4;
        o.Budgets = {4};
        const auto r = RunPool({dir.path()}, o);
        EXPECT_EQ(r.Found, dir.expected);
        EXPECT_EQ(r.Status, gpsEnded);
        EXPECT_TRUE(r.BooksBalance);
        const QString text = log.Text();
        EXPECT_TRUE(QRegularExpression("Starting GP\\(0\\) Scan\\. 18 files to scan\\. 4 "
                                       "thread\\(s\\) started:(\\r\\n\\t - 0x[0-9A-F]+){4}")
                        .match(text)
                        .hasMatch())
            << text.toStdString();
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(text.contains("ThreadIndex:" + QString::number(i))) << i;
        EXPECT_EQ(Occurrences(text, "\t - 0x"), 4);
        EXPECT_EQ(Occurrences(text, "Ending thread"), 4);
        EXPECT_EQ(Occurrences(text, "Ending GP(0) Scan."), 1);
    }
    {
        LogFolder log;
        int searches = 0;
        RunOptions o;
        o.Threads = 4;
        o.BeforeStart = [&](TScanFileX &pool) {
            pool.DuplicateFoldersPhase = true;
            pool.DuplicateFolderSearch = [&](TScanFileXTh &worker) {
                EXPECT_TRUE(worker.DuplicateFolders);
                ++searches;
            };
        };
        const auto r = RunPool({dir.path()}, o);
        EXPECT_EQ(r.Status, gpsEnded);
        EXPECT_EQ(searches, 1);
        EXPECT_TRUE(r.Found.empty());
        const QString text = log.Text();
        EXPECT_TRUE(QRegularExpression("Starting GP\\(0\\) Scan\\. Search for DuplicateFolders\\. "
                                       "1 thread started:\\r\\n\\t - 0x[0-9A-F]+")
                        .match(text)
                        .hasMatch())
            << text.toStdString();
        EXPECT_EQ(Occurrences(text, "\t - 0x"), 1);
        EXPECT_TRUE(text.contains("ThreadIndex:0\tSearch for DuplicateFolders"));
    }
}

// The shares' files go to the one of the smallest budget, which takes up to its budget of workers
// at once (a worker never moves to another share): the pool starts the workers it has room for,
// at most its thread count, and every file is still compared.
TEST(IdenticalPipelineThreaded, WorkersStartedAreTheRoomOfTheShares) {
    TestDb db;
    FixtureTree dir;
    struct Case {
        int32_t Threads;
        std::vector<int32_t> Budgets;
        int Started;
    };
    for (const Case &c : {Case{4, {2}, 2}, Case{8, {1, 2}, 1}, Case{2, {4, 4}, 2},
                          Case{8, {8, 3, 5}, 3}}) {
        SCOPED_TRACE("threads " + std::to_string(c.Threads) + ", shares " +
                     std::to_string(c.Budgets.size()));
        LogFolder log;
        RunOptions o;
        o.Threads = c.Threads;
        o.Budgets = c.Budgets;
        const auto r = RunPool({dir.path()}, o);
        EXPECT_EQ(r.Found, dir.expected);
        EXPECT_EQ(r.Status, gpsEnded);
        EXPECT_TRUE(r.BooksBalance);
        EXPECT_EQ(r.Grouped, 11);
        EXPECT_EQ(r.Unique, 7);
        const QString text = log.Text();
        EXPECT_TRUE(text.contains(QString::number(c.Started) + " thread(s) started:")) << text.toStdString();
        EXPECT_EQ(Occurrences(text, "Ending thread"), c.Started);
    }
}

// Workers run at the priority of the setting "STP" (0 idle .. 6 time-critical) but never above
// the normal priority.
TEST(IdenticalPipelineThreaded, WorkersNeverRunAboveNormalPriority) {
    TestDb db;
    qbtest::TempDir dir;
    const int base = getpriority(PRIO_PROCESS, 0);
    const int saved = GlobalSettings.STP.load();
    const struct {
        int stp;
        int policy;
        int nice;
    } cases[] = {{0, SCHED_IDLE, base},
                 {1, SCHED_OTHER, std::max(base, 10)},
                 {2, SCHED_OTHER, std::max(base, 5)},
                 {3, SCHED_OTHER, base},
                 {6, SCHED_OTHER, base}};
    for (const auto &c : cases) {
        GlobalSettings.STP = c.stp;
        int policy = -1, nice = -100;
        RunOptions o;
        o.BeforeStart = [&](TScanFileX &pool) {
            pool.DuplicateFoldersPhase = true;
            pool.DuplicateFolderSearch = [&](TScanFileXTh &) {
                policy = sched_getscheduler(0);
                nice = getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)));
            };
        };
        RunPool({dir.path()}, o);
        EXPECT_EQ(policy, c.policy) << c.stp;
        if (c.policy != SCHED_IDLE) {
            EXPECT_EQ(nice, c.nice) << c.stp;
        }
    }
    GlobalSettings.STP = saved;
}

TEST(WorkRangesThreaded, EveryItemHandedOutOnceUnderEightThreads) {
    // One list per hand-out, and the joined lists of the content-only workers.
    for (bool batch : {false, true}) {
        SCOPED_TRACE(batch ? "joined lists" : "one list per hand-out");
        TScan scan(pooltest::Criteria({}), TScanParams());
        TGroupPool pool(&scan, 0, 0);
        pool.AddShares({{QStringLiteral("0-"), 8, true}});
        for (int i = 0; i < 50000; ++i) pooltest::AddFake(*pool.Shares[0], "f", uint64_t(i / 3));
        pool.MergeShares();
        const auto &items = pool.Shares[0]->Items;
        std::mutex m;
        std::multiset<int32_t> seen;
        size_t hands = 0, brokenRuns = 0;
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&] {
                TShareRuns cursor;
                std::vector<int32_t> mine;
                size_t myHands = 0, broken = 0;
                while (pool.AssignThreadToDeviceX(&cursor, batch)) {
                    ++myHands;
                    for (auto [first, last] : cursor.Runs) {
                        // A run is never cut: its neighbours have other sizes.
                        if ((first > 0 &&
                             items[size_t(first - 1)]->Size == items[size_t(first)]->Size) ||
                            (size_t(last) + 1 < items.size() &&
                             items[size_t(last + 1)]->Size == items[size_t(last)]->Size))
                            ++broken;
                        for (int32_t i = first; i <= last; ++i) mine.push_back(i);
                    }
                }
                std::lock_guard<std::mutex> lock(m);
                seen.insert(mine.begin(), mine.end());
                hands += myHands;
                brokenRuns += broken;
            });
        for (auto &t : threads) t.join();
        // Sizes 0..16666 three times each: every item is in a run (size 16666 holds 2).
        EXPECT_EQ(seen.size(), 50000u);
        for (int32_t i = 0; i < 50000; ++i) ASSERT_EQ(seen.count(i), 1u) << i;
        EXPECT_EQ(brokenRuns, 0u);
        EXPECT_EQ(pool.Shares[0]->Assigned, 0);
        // 150 items per list for these sizes; joined lists are far fewer.
        if (batch)
            EXPECT_LT(hands, 50000u / 150 / 2);
        else
            EXPECT_GE(hands, 50000u / 150);
    }
}

} // namespace

namespace {

// Long runs of one size (hashed by helper threads beside the worker): copies, near copies that
// differ after the first 4 KiB or in the first byte, and distinct files. Returns the groups.
Groups MakeLongRuns(const QString &root, std::initializer_list<int> sizes = {3000, 9000},
                    int perSize = 240) {
    const QByteArray r = QFile::encodeName(root);
    std::map<QByteArray, std::vector<QByteArray>> byContent;
    for (int size : sizes)
        for (int i = 0; i < perSize; ++i) {
            QByteArray data = Bytes(size, char(size / 1000));
            const int variant = i % 150; // 90 contents come twice
            std::memcpy(data.data() + size - 8, &variant, sizeof variant);
            if (i % 7 == 0) data[0] = char(data[0] + 1 + (i % 3)); // other first byte
            const QByteArray path =
                r + "/run" + QByteArray::number(size) + "_" + QByteArray::number(i);
            WriteRaw(path, data);
            byContent[data].push_back(path);
        }
    Groups expected;
    for (auto &[data, paths] : byContent)
        if (paths.size() > 1) {
            std::sort(paths.begin(), paths.end());
            expected.push_back(paths);
        }
    std::sort(expected.begin(), expected.end());
    return expected;
}

} // namespace

TEST(IdenticalPipelineThreaded, LongRunsOfOneSizeGroupAlikeWithHelpersAndStoreTheirParts) {
    qbtest::TempDir dir;
    const Groups expected = MakeLongRuns(dir.path());
    ASSERT_GT(expected.size(), 100u);
    for (int32_t threads : {1, 8}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        TestDb db; // a new signature cache: the first run hashes
        RunOptions o;
        o.Threads = threads;
        o.Budgets = {8};
        gHashCounters.Reset();
        const auto first = RunPool({dir.path()}, o);
        EXPECT_EQ(first.Found, expected);
        EXPECT_TRUE(first.BooksBalance);
        EXPECT_EQ(first.Received, 480);
        EXPECT_EQ(first.Failed + first.Skipped, 0);
        // The rows made for the parts serve the next run: nothing is read again.
        gHashCounters.Reset();
        const auto second = RunPool({dir.path()}, o);
        EXPECT_EQ(second.Found, expected);
        EXPECT_EQ(gHashCounters.FilesOpened.load(), 0);
    }
}

// Files above 64 KiB get part 1 in one list and part 2 in a later one, with the first still
// waiting to be written: the row written once holds both, and the next run reads nothing.
TEST(IdenticalPipelineThreaded, LongRunsOfLargeFilesStoreBothPartsForTheNextRun) {
    qbtest::TempDir dir;
    const Groups expected = MakeLongRuns(dir.path(), {70000, 100000}, 200);
    ASSERT_GT(expected.size(), 50u);
    for (int32_t threads : {1, 8}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        TestDb db;
        RunOptions o;
        o.Threads = threads;
        o.Budgets = {8};
        const auto first = RunPool({dir.path()}, o);
        EXPECT_EQ(first.Found, expected);
        EXPECT_EQ(first.Received, 400);
        gHashCounters.Reset();
        const auto second = RunPool({dir.path()}, o);
        EXPECT_EQ(second.Found, expected);
        EXPECT_EQ(gHashCounters.FilesOpened.load(), 0);
    }
}

namespace {

// Hundreds of runs of ten files each, small (part 1 is the whole file) and above 4 KiB (equal
// first 4 KiB, part 2 decides), copies among them, and in every run a second name (hard link)
// of a file that has copies. The expected groups are sets of physical files.
using FileIds = std::vector<std::pair<uint64_t, uint64_t>>;

std::pair<uint64_t, uint64_t> FileIdOf(const QByteArray &path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.constData(), &st), 0) << path.constData();
    return {uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

std::vector<FileIds> ByFileIds(const Groups &groups) {
    std::vector<FileIds> out;
    for (const auto &g : groups) {
        FileIds ids;
        for (const QByteArray &path : g) ids.push_back(FileIdOf(path));
        std::sort(ids.begin(), ids.end());
        out.push_back(ids);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<FileIds> MakeManyRuns(const QString &root, int sizes) {
    const QByteArray r = QFile::encodeName(root);
    std::map<QByteArray, FileIds> byContent;
    for (int s = 0; s < sizes; ++s) {
        const int size = s % 2 ? 4200 + s * 13 : 40 + s * 7;
        for (int i = 0; i < 10; ++i) {
            QByteArray data = Bytes(size, char(s));
            const int variant = i % 4; // 4 contents over 10 files: groups of 3, 3, 2 and 2
            std::memcpy(data.data() + size - sizeof variant, &variant, sizeof variant);
            const QByteArray path = r + "/s" + QByteArray::number(s) + "_" + QByteArray::number(i);
            WriteRaw(path, data);
            byContent[data].push_back(FileIdOf(path));
        }
        const QByteArray first = r + "/s" + QByteArray::number(s) + "_0";
        EXPECT_EQ(::link(first.constData(), (first + "-again").constData()), 0);
    }
    std::vector<FileIds> expected;
    for (auto &[data, ids] : byContent) {
        std::sort(ids.begin(), ids.end());
        expected.push_back(ids);
    }
    std::sort(expected.begin(), expected.end());
    return expected;
}

} // namespace

// The worker finds the groups of a list's runs with its helpers beside it, each run alone, and
// makes them itself in run order: the same groups, in the same order, whatever the threads; a
// file under two names in one run is in no group twice.
TEST(IdenticalPipelineThreaded, ManyRunsGroupAlikeAndInOneOrderWithHelpers) {
    qbtest::TempDir dir;
    constexpr int kSizes = 400;
    const std::vector<FileIds> expected = MakeManyRuns(dir.path(), kSizes);
    ASSERT_EQ(expected.size(), size_t(kSizes) * 4);
    for (const std::vector<int32_t> &budgets : {std::vector<int32_t>{1}, std::vector<int32_t>{8}}) {
        Groups order;
        for (int32_t threads : {1, 8, 3}) {
            SCOPED_TRACE("budget " + std::to_string(budgets[0]) + " threads " +
                         std::to_string(threads));
            TestDb db; // a new signature cache: the first run hashes, the second reads
            for (bool second : {false, true}) {
                SCOPED_TRACE(second ? "stored parts" : "new cache");
                gHashCounters.Reset();
                RunOptions o;
                o.Threads = threads;
                o.Budgets = budgets;
                const auto found = RunPool({dir.path()}, o);
                EXPECT_EQ(ByFileIds(found.Found), expected);
                EXPECT_TRUE(found.BooksBalance);
                EXPECT_EQ(found.Received, kSizes * 11);
                EXPECT_EQ(found.Grouped, kSizes * 10);
                EXPECT_EQ(found.Unique, kSizes);
                if (second) {
                    EXPECT_EQ(gHashCounters.FilesOpened.load(), 0);
                }
                for (const auto &g : found.InPoolOrder) {
                    const FileIds ids = ByFileIds({g}).front();
                    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
                }
                // One worker: its lists and their runs come in one order.
                if (budgets[0] == 1) {
                    if (order.empty())
                        order = found.InPoolOrder;
                    else
                        EXPECT_EQ(found.InPoolOrder, order);
                }
            }
        }
    }
}
