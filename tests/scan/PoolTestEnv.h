// Shared set-up of the pool tests: items from made-up facts or real files on a pool's shares, and
// a complete identical-content run over folders whose groups come back as sorted path lists.
#pragma once

#include "scan/Scan.h"
#include "scan/ScanCriteriaText.h"
#include "scan/ScanItem.h"
#include "scan/pools/ContentHash.h"
#include "scan/pools/ScanFileX.h"

#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "platform/Thread.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace pooltest {

using Groups = std::vector<std::vector<QByteArray>>;

inline TScanCriteria Criteria(const QStringList &settings) {
    TScanCriteria c;
    QString error;
    EXPECT_TRUE(BuildCriteria(c, settings, &error)) << error.toStdString();
    return c;
}

// Bytes that differ with the seed and along the file.
inline QByteArray Bytes(int size, char seed) {
    QByteArray b(size, 0);
    for (int i = 0; i < size; ++i) b[i] = char(seed + i * 13 + (i >> 11));
    return b;
}

// A file under an encoded path (names need not be UTF-8).
inline void WriteRaw(const QByteArray &path, const QByteArray &data) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path.constData();
    ASSERT_EQ(::write(fd, data.constData(), size_t(data.size())), ssize_t(data.size()));
    ::close(fd);
}

// An item of made-up facts (nothing on disk).
inline TScanItem *AddFake(TGroopPoolDevice &share, const QString &name, uint64_t size) {
    TFindData fd;
    fd.Name = name;
    fd.Size = size;
    fd.LastWriteTime = fd.CreationTime = fd.LastAccessTime = 133000000000000000ull;
    fd.Attributes = 0x20;
    TFoundFile found;
    found.Folder = QStringLiteral("/made/up");
    found.FindData = &fd;
    return share.Adopt(std::make_unique<TScanItem>(&share, found));
}

// deferRow: the item only looks its row id up, as identification makes items
// (CopyLookedUpRows copies the rows).
inline TScanItem *AddReal(TGroopPoolDevice &share, const QString &folder, const QString &name,
                          const platform::FileFacts &facts, bool deferRow = false) {
    const TFindData fd = MakeFindData(facts, name);
    TFoundFile found;
    found.Folder = folder;
    found.FindData = &fd;
    found.DeferRowCopy = deferRow;
    return share.Adopt(std::make_unique<TScanItem>(&share, found));
}

// Regular files below root (no link followed), in listing order.
inline void
Walk(const QString &root,
     const std::function<void(const QString &, const QString &, const platform::FileFacts &)> &fn) {
    uint32_t error = 0;
    platform::DirHandle dir = platform::DirHandle::Open(root, false, &error);
    ASSERT_TRUE(dir.IsValid()) << root.toStdString();
    std::vector<platform::DirEntry> entries;
    dir.ReadAll(entries);
    for (const platform::DirEntry &e : entries) {
        if (e.type == platform::EntryType::Dir) {
            Walk(root + '/' + e.name, fn);
        } else if (e.type == platform::EntryType::File) {
            platform::FileFacts facts;
            if (dir.ChildFacts(e.name, facts) == 0) fn(root, e.name, facts);
        }
    }
}

// The groups of a pool as sorted lists of encoded paths, sorted by their first path.
inline Groups SortedGroups(const TGroupPool &pool) {
    Groups groups;
    for (size_t g = 0; g < pool.GroupCount(); ++g) {
        std::vector<QByteArray> paths;
        for (TScanItem *item : *pool.Group(g))
            paths.push_back(platform::NameToBytes(item->FullPath()));
        std::sort(paths.begin(), paths.end());
        groups.push_back(paths);
    }
    std::sort(groups.begin(), groups.end());
    return groups;
}

struct RunOptions {
    int32_t Threads = 1;
    int32_t HashAlgo = 4;
    // Budgets of the drive shares; items are dealt to them in turn.
    std::vector<int32_t> Budgets{1};
    QStringList Criteria{QStringLiteral("content=1")};
    std::function<void(TScanFileX &)> BeforeStart;
    // Called in the waiting loop until it returns true once.
    std::function<bool(TScanFileX &)> WhileRunning;
    // Items made as identification makes them: rows copied in file order after the walk.
    bool DeferRowCopy = false;
};

struct RunResult {
    Groups Found;
    // The groups as the pool holds them: in its order, members in theirs.
    Groups InPoolOrder;
    int32_t Status = -1;
    int64_t Received = 0, Grouped = 0, Unique = 0, Failed = 0, Skipped = 0;
    bool BooksBalance = false;
    int32_t Replacements = 0;
    int64_t Lost = 0;
};

// One identical-content run over the folders, to its end.
inline RunResult RunPool(const QStringList &roots, const RunOptions &o) {
    TScan scan(Criteria(o.Criteria), TScanParams());
    // On the heap: the thread checker takes a lock built on the stack where an earlier one died
    // for the dead one.
    auto owned = std::make_unique<TScanFileX>(&scan, 0);
    TScanFileX &pool = *owned;
    pool.NumThreads = o.Threads;
    pool.HashSettings.HashAlgo = o.HashAlgo;
    std::vector<TShareDesc> shares;
    for (size_t i = 0; i < o.Budgets.size(); ++i)
        shares.push_back(TShareDesc{QString::number(i) + "-", o.Budgets[i], true});
    pool.AddShares(shares);
    size_t next = 0;
    for (const QString &root : roots)
        Walk(root, [&](const QString &folder, const QString &name, const platform::FileFacts &f) {
            AddReal(*pool.Shares[next++ % pool.Shares.size()], folder, name, f, o.DeferRowCopy);
        });
    if (o.DeferRowCopy) {
        std::vector<TGroopPoolDevice *> list;
        for (const auto &share : pool.Shares) list.push_back(share.get());
        CopyLookedUpRows(list, o.Threads);
    }
    std::mutex mutex;
    std::condition_variable cv;
    bool ended = false;
    pool.OnStatusChange = [&](TGroupPool *, int32_t status) {
        if (status != gpsEnded) return;
        std::lock_guard<std::mutex> lock(mutex);
        ended = true;
        cv.notify_all();
    };
    if (o.BeforeStart) o.BeforeStart(pool);
    pool.StartScan();
    bool watching = bool(o.WhileRunning);
    for (;;) {
        // The workers' hand-overs and the pool's posted end.
        platform::CheckSynchronize();
        QCoreApplication::processEvents();
        if (watching && o.WhileRunning(pool)) watching = false;
        std::unique_lock<std::mutex> lock(mutex);
        if (cv.wait_for(lock, std::chrono::milliseconds(2), [&] { return ended; })) break;
    }
    pool.WaitForWorkers();
    RunResult r;
    r.Found = SortedGroups(pool);
    for (size_t g = 0; g < pool.GroupCount(); ++g) {
        r.InPoolOrder.emplace_back();
        for (TScanItem *item : *pool.Group(g))
            r.InPoolOrder.back().push_back(platform::NameToBytes(item->FullPath()));
    }
    r.Status = pool.Status;
    r.Received = pool.GetItemCount();
    r.Grouped = pool.Books.Grouped;
    r.Unique = pool.Books.Unique;
    r.Failed = pool.Books.Failed;
    r.Skipped = pool.Books.Skipped;
    r.BooksBalance = pool.CheckBooks(false);
    r.Replacements = pool.Replacements;
    r.Lost = pool.LostItems;
    return r;
}

// Two runs over one tree with the same options: the first reads files and finds expected, the
// second finds them again from the parts the first stored, opening no file and reading no byte.
inline void ExpectSecondRunReadsNothing(const QString &root, const RunOptions &o,
                                        const Groups &expected) {
    gHashCounters.Reset();
    const auto first = RunPool({root}, o);
    EXPECT_EQ(first.Found, expected);
    EXPECT_GT(gHashCounters.FilesOpened.load(), 0);
    gHashCounters.Reset();
    const auto second = RunPool({root}, o);
    EXPECT_EQ(second.Found, expected);
    EXPECT_EQ(gHashCounters.FilesOpened.load(), 0) << "the second run reads stored parts";
    EXPECT_EQ(gHashCounters.BytesRead.load(), 0);
}

} // namespace pooltest
