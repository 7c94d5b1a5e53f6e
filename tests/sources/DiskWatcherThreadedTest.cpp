#include "sources/DiskWatcher.h"

#include "core/LogReader.h"
#include "core/Logs.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <vector>

namespace {

struct TSeen {
    std::vector<std::pair<void *, int32_t>> events;
    int Count(void *node, int32_t kind) const {
        int n = 0;
        for (const auto &s : events) n += s.first == node && s.second == kind;
        return n;
    }
};

} // namespace

TEST(DiskWatcherThreaded, FolderAndFileChangesReachTheirWatchers) {
    qbtest::TempDir dir;
    TSeen seen;
    TDiskWatchers w([&](void *node, int32_t kind) { seen.events.emplace_back(node, kind); });
    int nodeA = 0, nodeB = 0;
    TNodeWatchers pair;
    w.SetWatcher(pair.SubFolders, w.CreateWatcher(dir.path(), dwkSubFolders, &nodeA));
    w.SetWatcher(pair.Files, w.CreateWatcher(dir.path(), dwkFiles, &nodeB));
    ASSERT_NE(pair.SubFolders, nullptr);
    ASSERT_NE(pair.Files, nullptr);

    ASSERT_TRUE(QDir().mkdir(dir.file("new")));
    ASSERT_TRUE(qbtest::PumpUntil([&] { return seen.Count(&nodeA, dwkSubFolders) == 1; }));
    ASSERT_TRUE(QDir().rename(dir.file("new"), dir.file("renamed")));
    ASSERT_TRUE(qbtest::PumpUntil([&] { return seen.Count(&nodeA, dwkSubFolders) == 2; }));
    EXPECT_EQ(seen.Count(&nodeB, dwkFiles), 0); // folders do not wake the files watcher

    qbtest::WriteFile(dir.file("touched.txt"), "x");
    ASSERT_TRUE(qbtest::PumpUntil([&] { return seen.Count(&nodeB, dwkFiles) >= 1; }));
    EXPECT_EQ(seen.Count(&nodeA, dwkSubFolders), 2);
    // A change in a grandchild folder is not the watched folder's.
    const int before = int(seen.events.size());
    qbtest::WriteFile(dir.file("renamed/deep.txt"), "y");
    qbtest::PumpUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(int(seen.events.size()), before);

    // A second watcher in a slot closes the first: only one stays registered.
    w.SetWatcher(pair.SubFolders, w.CreateWatcher(dir.path(), dwkSubFolders, &nodeA));
    EXPECT_EQ(w.WatcherCount(), 2);
    w.CloseNodeWatchers(&pair, 3);
    EXPECT_EQ(w.WatcherCount(), 0);
}

TEST(DiskWatcherThreaded, AClosedWatchersPendingChangeIsDropped) {
    qbtest::TempDir dir;
    TSeen seen;
    TDiskWatchers w([&](void *node, int32_t kind) { seen.events.emplace_back(node, kind); });
    auto *node = new int(1);
    auto *pair = new TNodeWatchers;
    pair->SubFolders = w.CreateWatcher(dir.path(), dwkSubFolders, node);
    ASSERT_TRUE(QDir().mkdir(dir.file("a")));
    // The node is deleted before the UI thread hears of the change.
    w.RemoveNodeWatchers(pair);
    delete node;
    qbtest::PumpUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(seen.events.empty());
    // The waiter still serves the next watcher.
    int other = 0;
    TNodeWatchers p2;
    p2.Files = w.CreateWatcher(dir.path(), dwkFiles, &other);
    qbtest::WriteFile(dir.file("f.txt"), "f");
    EXPECT_TRUE(qbtest::PumpUntil([&] { return seen.Count(&other, dwkFiles) >= 1; }));
    w.CloseNodeWatchers(&p2, 3);
}

TEST(DiskWatcherThreaded, AtMost62Watchers) {
    qbtest::TempDir dir, logDir;
    gLogs = new TLogs(3, false, logDir.path());
    TDiskWatchers w(nullptr);
    std::vector<TDirWatcher *> all;
    int node = 0;
    for (int i = 0; i < TDiskWatchers::kMaxWatchers; ++i) {
        all.push_back(w.CreateWatcher(dir.path(), dwkFiles, &node));
        ASSERT_NE(all.back(), nullptr) << i;
    }
    EXPECT_EQ(w.CreateWatcher(dir.path(), dwkFiles, &node), nullptr);
    w.CloseWatcher(all.back());
    all.pop_back();
    TDirWatcher *again = w.CreateWatcher(dir.path(), dwkFiles, &node);
    EXPECT_NE(again, nullptr);
    w.CloseWatcher(again);
    EXPECT_EQ(w.CreateWatcher(dir.path() + "/missing", dwkFiles, &node), nullptr);
    gLogs->Flush();
    QByteArray bytes;
    QString error;
    ASSERT_TRUE(ReadLogBytes(logDir.file("Logs.dat"), bytes, error));
    QString log;
    for (const TLogRecordText &r : ParseLog(bytes).Records) log += r.Text;
    EXPECT_TRUE(log.contains("No more Free place."));
    EXPECT_TRUE(log.contains("CreateFileW failed!"));
    delete gLogs;
    gLogs = nullptr;
}

// Closing watchers while the waiter thread polls them: the thread must take a closed descriptor
// for the owner's change of the set, not for a failure that ends it (and frees it under the
// owner's pointer). Many full rounds make the interleaving likely; the last change must arrive.
TEST(DiskWatcherThreaded, WatchingSurvivesManyRoundsOfOpeningAndClosing) {
    qbtest::TempDir dir;
    TSeen seen;
    TDiskWatchers w([&](void *node, int32_t kind) { seen.events.emplace_back(node, kind); });
    int node = 0;
    std::vector<TDirWatcher *> all;
    // A third of the set per round: each watcher holds a notification instance, of which a user
    // has 128 in all, and other tests watch at the same time.
    for (int round = 0; round < 300; ++round) {
        for (int i = 0; i < TDiskWatchers::kMaxWatchers / 3; ++i) {
            all.push_back(w.CreateWatcher(dir.path(), dwkFiles, &node));
            ASSERT_NE(all.back(), nullptr) << round << " " << i;
        }
        for (TDirWatcher *one : all) w.CloseWatcher(one);
        all.clear();
    }
    int last = 0;
    TNodeWatchers pair;
    pair.Files = w.CreateWatcher(dir.path(), dwkFiles, &last);
    ASSERT_NE(pair.Files, nullptr);
    qbtest::WriteFile(dir.file("after.txt"), "x");
    EXPECT_TRUE(qbtest::PumpUntil([&] { return seen.Count(&last, dwkFiles) >= 1; }));
    EXPECT_EQ(seen.Count(&node, dwkFiles), 0);
    w.CloseNodeWatchers(&pair, 3);
}
