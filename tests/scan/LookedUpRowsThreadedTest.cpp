// Items made as identification makes them look only their row ids up; their rows are copied
// after the walk, in the order of the table file, by several threads, from stretches of the file
// read without its mapping. Each item must end with the row a look-up by key gives it then, and a
// repeat run over such items must find the same groups from the stored parts.
#include "PoolTestEnv.h"
#include "ScanTestEnv.h"
#include "support/TestEnv.h"

#include "database/DBLiteDatabase.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <map>
#include <random>
#include <thread>
#include <vector>

namespace {

using scantest::TestDb;
using scantest::TestScan;

constexpr uint64_t kTime = 133000000000000000ull;

TScanItem *AddDeferred(TestScan &s, const QString &name, uint64_t size) {
    TFindData fd;
    fd.Name = name;
    fd.Size = size;
    fd.LastWriteTime = fd.CreationTime = fd.LastAccessTime = kTime;
    fd.Attributes = 0x20;
    TFoundFile found;
    found.Folder = QStringLiteral("/rows");
    found.FindData = &fd;
    found.DeferRowCopy = true;
    return s.share.Adopt(std::make_unique<TScanItem>(&s.share, found));
}

// A stored row for a made-up file, its part 1 stored as hash1.
uint64_t StoreRow(TestScan &writer, const QString &name, uint64_t size, int64_t hash1) {
    TScanItem *item = writer.Add(QStringLiteral("/rows"), name, size, kTime);
    EXPECT_TRUE(item->CreateDbRow(false, false));
    item->Row.Hash1 = hash1;
    item->Row.Hash1Stored = 1;
    item->WriteRow();
    return item->RowId;
}

TTFRow TableRowAt(uint64_t rowId) {
    TTFRow row;
    TDBLiteTable &tf = *DbLite->pTF;
    tf.BeginRead();
    tf.ReadRowData(tf.RowFromId(rowId), &row, sizeof row);
    tf.EndRead();
    return row;
}


void CopyRows(TestScan &s, int32_t threads) {
    CopyLookedUpRows({&s.share}, threads);
}

} // namespace

// Rows of every kind an item can meet: its file's row as stored, a row of another version of the
// file (cleared, as a look-up by key clears it), none, a row deleted and made again after the
// look-up (found again by its key), and a row whose place went to another file's row. Thousands of stored rows met in random order come back byte
// for byte, copied by several threads, and none of the table's pages is left resident.
TEST(LookedUpRowsThreaded, EachItemEndsWithTheRowALookUpByKeyGives) {
    TestDb db;
    TestScan writer, reader;
    constexpr int kMany = 3 * int(kRowsPerCopyThread) + 500;
    std::vector<int> order(kMany);
    for (int i = 0; i < kMany; ++i) order[size_t(i)] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    const uint64_t remadeOldId = StoreRow(writer, "remade", 20, 222);
    const uint64_t changedId = StoreRow(writer, "changed", 10, 111);
    std::vector<uint64_t> manyIds(kMany);
    for (int i : order)
        manyIds[size_t(i)] = StoreRow(writer, "many" + QString::number(i), 1000 + uint64_t(i), i);
    const uint64_t reusedId = StoreRow(writer, "reused", 50, 555); // the file's last row

    std::vector<TScanItem *> many(kMany);
    std::shuffle(order.begin(), order.end(), std::mt19937(8));
    for (int i : order) many[size_t(i)] = AddDeferred(reader, "many" + QString::number(i), 1000 + uint64_t(i));
    TScanItem *changed = AddDeferred(reader, "changed", 11); // the file grew since its row
    TScanItem *absent = AddDeferred(reader, "absent", 30);
    TScanItem *remade = AddDeferred(reader, "remade", 20);
    TScanItem *reused = AddDeferred(reader, "reused", 50);
    // Looked up only: the rows are not read yet.
    EXPECT_EQ(many[0]->RowId, manyIds[0]);
    EXPECT_EQ(many[0]->Row.Hash1Stored, 0);
    EXPECT_EQ(remade->RowId, remadeOldId);
    auto deleteRow = [](uint64_t id) {
        TDBLiteTable &tf = *DbLite->pTF;
        tf.BeginWrite();
        uint8_t *row = tf.RowFromId(id);
        tf.RemoveRowKeys(row, -1);
        tf.DeleteRow(row);
        tf.EndWrite();
    };
    // A row goes and comes back under its key elsewhere in the file; the last row's place goes
    // to another file's row.
    deleteRow(remadeOldId);
    deleteRow(reusedId);
    TestScan again;
    ASSERT_EQ(StoreRow(again, "other", 50, 666), reusedId);
    const uint64_t remadeId = StoreRow(again, "remade", 20, 333);
    ASSERT_NE(remadeId, remadeOldId);

    DbLite->DropResidentPages();
    CopyRows(reader, 8);
    // Only the few rows looked up again by key were read through the mapping.
    EXPECT_LT(qbtest::MappingRssKiB(DbLite->pTF->GetTableFilePath()), 512)
        << "the copies went through the table's mapping";

    for (int i = 0; i < kMany; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(many[size_t(i)]->RowId, manyIds[size_t(i)]);
        const TTFRow copied = many[size_t(i)]->TableRow(), stored = TableRowAt(manyIds[size_t(i)]);
        ASSERT_EQ(std::memcmp(&copied, &stored, sizeof copied), 0);
        ASSERT_EQ(many[size_t(i)]->Row.Hash1, i);
        ASSERT_NE(many[size_t(i)]->Row.FileId, 0);
    }
    EXPECT_EQ(changed->RowId, changedId);
    EXPECT_EQ(changed->Row.Hash1Stored, 0);
    EXPECT_EQ(TableRowAt(changedId).Hash1Stored, 0) << "a row of another version stays in the cache";
    EXPECT_EQ(TableRowAt(changedId).FileSize, 11);
    EXPECT_EQ(absent->RowId, 0u);
    EXPECT_EQ(remade->RowId, remadeId);
    EXPECT_EQ(remade->Row.Hash1, 333);
    EXPECT_EQ(reused->RowId, 0u);
    EXPECT_EQ(reused->Row.Hash1Stored, 0) << "another file's row was taken";
}

// Items of two shares, more than one round of them, some made while no cache was open (a tool's
// walk beside the cache's opening), some looked up as they were made, some without a row: after
// the look-ups and copies each has its own row, whichever slice, round or share it is in.
TEST(LookedUpRowsThreaded, ItemsOfSeveralSharesAndRoundsEachGetTheirOwnRow) {
    TestDb db;
    TestScan writer, early, late;
    constexpr int kStored = 19000, kEarly = 9300;
    std::vector<uint64_t> ids(kStored);
    for (int i = 0; i < kStored; ++i)
        ids[size_t(i)] = StoreRow(writer, "r" + QString::number(i), 100 + uint64_t(i), i);
    std::vector<TScanItem *> items;
    TDBLiteDatabase *const opened = DbLite;
    DbLite = nullptr; // the cache not open yet
    for (int i = 0; i < kEarly; ++i)
        items.push_back(AddDeferred(early, "r" + QString::number(i), 100 + uint64_t(i)));
    TScanItem *earlyAbsent = AddDeferred(early, "none1", 5);
    DbLite = opened;
    for (int i = kEarly; i < kStored; ++i)
        items.push_back(AddDeferred(late, "r" + QString::number(i), 100 + uint64_t(i)));
    TScanItem *lateAbsent = AddDeferred(late, "none2", 5);
    ASSERT_EQ(items[0]->RowId, 0u);
    ASSERT_EQ(items[kEarly]->RowId, ids[kEarly]);
    ASSERT_GT(items.size() / 1024, 16u) << "the items no longer fill more than one round";

    LookUpAndCopyRows({&early.share, &late.share}, 8);
    for (int i = 0; i < kStored; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(items[size_t(i)]->RowId, ids[size_t(i)]);
        ASSERT_EQ(items[size_t(i)]->Row.Hash1, i);
        ASSERT_EQ(items[size_t(i)]->Row.Hash1Stored, 1);
    }
    EXPECT_EQ(earlyAbsent->RowId, 0u);
    EXPECT_EQ(lateAbsent->RowId, 0u);
    EXPECT_EQ(lateAbsent->Row.Hash1Stored, 0);
}

// A row that another thread holds while the rows are copied is not taken from the stretch read:
// the item waits for it as a look-up by key does, and after its sleeps has what the reset check
// reads.
TEST(LookedUpRowsThreaded, ARowHeldByAnotherThreadIsWaitedFor) {
    TestDb db;
    TestScan writer, reader;
    const uint64_t id = StoreRow(writer, "held", 40, 444);
    TScanItem *item = AddDeferred(reader, "held", 40);
    ASSERT_EQ(item->RowId, id);
    std::promise<void> locked, release;
    std::thread holder([&] {
        DbLite->RegisterThread();
        EXPECT_TRUE(DbLite->pTF->LockRow(id, -1));
        locked.set_value();
        release.get_future().wait();
        DbLite->pTF->UnlockRow(id, false);
        DbLite->UnregisterThread();
    });
    locked.get_future().wait();
    const auto start = std::chrono::steady_clock::now();
    CopyRows(reader, 2);
    const auto waited = std::chrono::steady_clock::now() - start;
    release.set_value();
    holder.join();
    EXPECT_GE(waited, std::chrono::milliseconds(1500));
    EXPECT_EQ(item->RowId, id);
    EXPECT_EQ(item->Row.Hash1, 444);
}

// A tree of thousands of small files, some alike: a run whose items only looked their rows up
// groups as one that read them at once, a second run finds the same groups from the stored parts
// without opening a file, and after edits that keep the sizes a third run groups by what the
// files hold now.
TEST(LookedUpRowsThreaded, RepeatRunsGroupAlikeFromTheStoredParts) {
    TestDb db;
    qbtest::TempDir dir;
    const QByteArray r = QFile::encodeName(dir.path());
    constexpr int kFiles = 9000;
    std::map<QByteArray, std::vector<QByteArray>> byContent;
    for (int i = 0; i < kFiles; ++i) {
        // Half the files in threes of one content; sizes repeat, so most runs need hashes.
        const int content = i < kFiles / 2 ? i / 3 : kFiles + i;
        const QByteArray data = pooltest::Bytes(200 + content % 97, char(content % 251)) +
                                QByteArray::number(content);
        const QByteArray path = r + "/f" + QByteArray::number(i);
        pooltest::WriteRaw(path, data);
        byContent[data].push_back(path);
    }
    auto expectedOf = [&] {
        pooltest::Groups groups;
        for (auto &[data, paths] : byContent)
            if (paths.size() > 1) {
                std::sort(paths.begin(), paths.end());
                groups.push_back(paths);
            }
        std::sort(groups.begin(), groups.end());
        return groups;
    };
    const pooltest::Groups expected = expectedOf();
    ASSERT_GT(expected.size(), 500u);
    pooltest::RunOptions o;
    o.Threads = 8;
    o.Budgets = {8};
    o.DeferRowCopy = true;
    pooltest::ExpectSecondRunReadsNothing(dir.path(), o, expected);

    // Files of a group edited in place, their size kept: the stored rows are of other versions.
    int edited = 0;
    for (auto &[data, paths] : byContent) {
        if (paths.size() < 3 || edited == 60) continue;
        QByteArray changedData = data;
        changedData[0] = char(changedData[0] + 1);
        pooltest::WriteRaw(paths[0], changedData);
        ++edited;
    }
    ASSERT_EQ(edited, 60);
    std::map<QByteArray, std::vector<QByteArray>> now;
    for (auto &[data, paths] : byContent)
        for (const QByteArray &p : paths) {
            QFile f(QFile::decodeName(p));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            now[f.readAll()].push_back(p);
        }
    byContent = now;
    const auto third = pooltest::RunPool({dir.path()}, o);
    EXPECT_EQ(third.Found, expectedOf());
    EXPECT_TRUE(third.BooksBalance);
}
