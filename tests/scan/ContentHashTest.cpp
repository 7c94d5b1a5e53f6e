// Content hash parts: what decides identity, what is read, what the row keeps for the next scan,
// and that parts of another algorithm are never compared with this one's.
#include "PoolTestEnv.h"
#include "ScanTestEnv.h"

#include "core/ExceptionEx.h"

#include <QFile>

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {

using scantest::TestDb;

struct Env {
    TestDb db;
    qbtest::TempDir dir;
    TScan scan{pooltest::Criteria({QStringLiteral("content=1")}), TScanParams()};
    TScanFileX pool{&scan, 0};
    Env() { pool.AddShares({{QStringLiteral("0-"), 1, true}}); }

    QString write(const QString &name, const QByteArray &data) {
        const QString path = dir.file(name);
        qbtest::WriteFile(path, data);
        return path;
    }
    TScanItem &item(const QString &path) {
        platform::FileFacts facts;
        EXPECT_EQ(platform::GetFileFacts(path, facts), 0u);
        QString folder, name;
        platform::SplitParent(path, folder, name);
        return *pooltest::AddReal(*pool.Shares[0], folder, name, facts);
    }
};

QByteArray Bytes(int size, char seed) {
    QByteArray b(size, 0);
    for (int i = 0; i < size; ++i) b[i] = char(seed + i * 7 + (i >> 9));
    return b;
}

THashSettings Algo(int32_t algo) {
    THashSettings s;
    s.HashAlgo = algo;
    return s;
}

TEST(ContentHash, CasesDecideIdentity) {
    struct Case {
        const char *what;
        QByteArray a, b;
        bool identical;
        int64_t opened; // files opened by the comparison
    };
    QByteArray lastDiffers = Bytes(4096, 1);
    lastDiffers[4095] = char(lastDiffers[4095] + 1);
    QByteArray tailDiffers = Bytes(10000, 2);
    tailDiffers[9000] = char(tailDiffers[9000] + 1);
    const Case cases[] = {
        {"two empty files", {}, {}, true, 0},
        {"4096 bytes, last byte differs", Bytes(4096, 1), lastDiffers, false, 2},
        {"4096 equal bytes: part 1 decides", Bytes(4096, 3), Bytes(4096, 3), true, 2},
        {"equal first 4096 bytes, other tail", Bytes(10000, 2), tailDiffers, false, 4},
        {"10000 equal bytes", Bytes(10000, 4), Bytes(10000, 4), true, 4},
        {"sizes differ", Bytes(100, 5), Bytes(101, 5), false, 0},
    };
    for (int algo = 1; algo <= 4; ++algo)
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + " algo " + std::to_string(algo));
            Env e;
            TScanItem &a = e.item(e.write("a", c.a));
            TScanItem &b = e.item(e.write("b", c.b));
            gHashCounters.Reset();
            EXPECT_EQ(CompareContent(a, b, 0, Algo(algo), nullptr), c.identical);
            EXPECT_EQ(gHashCounters.FilesOpened.load(), c.opened);
            if (c.identical && c.a.size() <= 4096) {
                // Part 2 of a small file is part 1, stored without reading again.
                EXPECT_TRUE(IsPartKnown(a, 2, Algo(algo)));
                EXPECT_EQ(a.Row.Hash2, a.Row.Hash1);
            }
        }
}

TEST(ContentHash, StoredPartsAreReusedAndDecideWithoutReading) {
    Env e;
    const QString pa = e.write("a", Bytes(20000, 6));
    const QString pb = e.write("b", Bytes(20000, 6));
    {
        TScanItem &a = e.item(pa);
        TScanItem &b = e.item(pb);
        ASSERT_TRUE(CompareContent(a, b, 0, Algo(4), nullptr));
    }
    // Items of a later scan find the parts in their rows.
    TScanItem &a2 = e.item(pa);
    TScanItem &b2 = e.item(pb);
    EXPECT_TRUE(IsPartKnown(a2, 12, Algo(4)));
    gHashCounters.Reset();
    EXPECT_TRUE(CompareContent(a2, b2, 0, Algo(4), nullptr));
    EXPECT_EQ(gHashCounters.FilesOpened.load(), 0);

    // Mode 0: both parts 3 known and different decide without part 2.
    const QString pc = e.write("c", Bytes(30000, 7));
    QByteArray other = Bytes(30000, 7);
    other[20000] = 0;
    const QString pd = e.write("d", other);
    TScanItem &c = e.item(pc);
    TScanItem &d = e.item(pd);
    RetreiveData(c, 3, Algo(4), nullptr);
    RetreiveData(d, 3, Algo(4), nullptr);
    RetreiveData(c, 1, Algo(4), nullptr);
    RetreiveData(d, 1, Algo(4), nullptr);
    gHashCounters.Reset();
    EXPECT_FALSE(CompareContent(c, d, 0, Algo(4), nullptr));
    EXPECT_EQ(gHashCounters.FilesOpened.load(), 0);
    EXPECT_FALSE(IsPartKnown(c, 2, Algo(4)));
}

TEST(ContentHash, ModeOneFallsBackToPartThree) {
    Env e;
    TScanItem &a = e.item(e.write("a", Bytes(20000, 8)));
    TScanItem &b = e.item(e.write("b", Bytes(20000, 8)));
    RetreiveData(a, 12, Algo(4), nullptr);
    EXPECT_TRUE(CompareContent(a, b, 1, Algo(4), nullptr));
    EXPECT_TRUE(IsPartKnown(a, 3, Algo(4)));
    EXPECT_TRUE(IsPartKnown(b, 3, Algo(4)));
    EXPECT_FALSE(IsPartKnown(b, 2, Algo(4)));
}

// Parts stored under one algorithm are computed afresh under another: identical files are never
// called different because their stored values came from different algorithms.
TEST(ContentHash, AnotherAlgorithmNeverMixesWithStoredParts) {
    Env e;
    const QString pa = e.write("a", Bytes(50000, 9));
    const QString pb = e.write("b", Bytes(50000, 9));
    RetreiveData(e.item(pa), 12, Algo(4), nullptr); // stored by XXH3
    TScanItem &a = e.item(pa);
    TScanItem &b = e.item(pb);
    EXPECT_TRUE(IsPartKnown(a, 12, Algo(4)));
    EXPECT_FALSE(IsPartKnown(a, 12, Algo(1)));
    for (int algo : {1, 2, 3, 4}) {
        EXPECT_TRUE(CompareContent(a, b, 0, Algo(algo), nullptr)) << algo;
        EXPECT_TRUE(IsPartKnown(a, 12, Algo(algo)));
        EXPECT_FALSE(IsPartKnown(a, 12, Algo(algo == 4 ? 1 : 4)));
    }
    // The row keeps the last algorithm's parts for the next scan.
    TScanItem &again = e.item(pa);
    EXPECT_TRUE(IsPartKnown(again, 12, Algo(4)));
}

TEST(ContentHash, SparseLargeFileSamplesWithGaps) {
    Env e;
    const QString path = e.dir.file("sparse");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(qint64(1) << 30));
    }
    TScanItem &item = e.item(path);
    gHashCounters.Reset();
    RetreiveData(item, 3, Algo(4), nullptr);
    EXPECT_TRUE(IsPartKnown(item, 3, Algo(4)));
    // 1 MiB windows 100 MiB apart (and the last window on the end): about 11 windows.
    EXPECT_GE(gHashCounters.BytesRead.load(), 10 * 1048576);
    EXPECT_LE(gHashCounters.BytesRead.load(), 13 * 1048576);
}

TEST(ContentHash, UnreadableFileFailsTheItemOnly) {
    Env e;
    const QString pa = e.write("a", Bytes(9000, 1));
    TScanItem &a = e.item(pa);
    TScanItem &b = e.item(e.write("b", Bytes(9000, 1)));
    ASSERT_TRUE(QFile::remove(pa));
    EXPECT_THROW(CompareContent(a, b, 0, Algo(4), nullptr), ExceptionEx);
    EXPECT_FALSE(a.IsProcessable());
    EXPECT_TRUE(b.IsProcessable());
    // The row is not left locked: another look at it does not wait.
    EXPECT_TRUE(DbLite->pTF->LockRow(a.RowId, -1));
    DbLite->pTF->UnlockRow(a.RowId, false);
}

TEST(ContentHash, StopLeavesThePartUnknown) {
    Env e;
    TScanItem &a = e.item(e.write("a", Bytes(9000, 1)));
    TScanItem &b = e.item(e.write("b", Bytes(9000, 1)));
    std::atomic<bool> stop{true};
    EXPECT_FALSE(CompareContent(a, b, 0, Algo(4), &stop));
    EXPECT_FALSE(IsPartKnown(a, 2, Algo(4)));
}

// The parts of a file never depend on the order they were asked in: a small file asked for
// parts 1 and 2 at once gets part 2 = part 1 as when asked one by one (nothing read past its
// end), and part 3 asked before part 1 is seeded with the real part 1, never with an unknown one.
TEST(ContentHash, PartsDoNotDependOnTheOrderAsked) {
    for (int32_t algo = 1; algo <= 4; ++algo) {
        Env e;
        for (int size : {1, 3000, 4096, 4097, 20000}) {
            SCOPED_TRACE(testing::Message() << "algo " << algo << " size " << size);
            const QByteArray data = Bytes(size, char(algo));
            const QString n = QString::number(size);
            TScanItem &together = e.item(e.write("a" + n, data));
            TScanItem &oneByOne = e.item(e.write("b" + n, data));
            TScanItem &thirdFirst = e.item(e.write("c" + n, data));
            TScanItem &thirdLast = e.item(e.write("d" + n, data));
            RetreiveData(together, 12, Algo(algo), nullptr);
            RetreiveData(oneByOne, 1, Algo(algo), nullptr);
            RetreiveData(oneByOne, 2, Algo(algo), nullptr);
            RetreiveData(thirdFirst, 3, Algo(algo), nullptr);
            RetreiveData(thirdLast, 1, Algo(algo), nullptr);
            RetreiveData(thirdLast, 3, Algo(algo), nullptr);
            EXPECT_EQ(together.Row.Hash1, oneByOne.Row.Hash1);
            EXPECT_EQ(together.Row.Hash2, oneByOne.Row.Hash2);
            if (size <= 4096) {
                EXPECT_EQ(together.Row.Hash2, together.Row.Hash1);
            }
            EXPECT_EQ(thirdFirst.Row.Hash3, thirdLast.Row.Hash3);
            EXPECT_TRUE(IsPartKnown(thirdFirst, 1, Algo(algo)));
            // Identical files stay identical in both modes whatever was stored before.
            EXPECT_TRUE(CompareContent(together, oneByOne, 1, Algo(algo), nullptr));
            EXPECT_TRUE(CompareContent(thirdFirst, thirdLast, 0, Algo(algo), nullptr));
            EXPECT_TRUE(CompareContent(together, thirdFirst, 0, Algo(algo), nullptr));
        }
    }
}

} // namespace

// Parts stored together for many items: a new row for an item without one, the parts added to
// an existing row whose other facts stay, a row another thread holds left alone, and a later
// item that finds all of them.
TEST(ContentHash, PartsStoredTogetherKeepTheRowsOtherFacts) {
    Env e;
    const QString pa = e.write("a", Bytes(9000, 1));
    const QString pb = e.write("b", Bytes(9000, 2));
    const QString pc = e.write("c", Bytes(9000, 3));
    TScanItem &a = e.item(pa);
    TScanItem &b = e.item(pb);
    TScanItem &c = e.item(pc);
    // b has a row with facts of a media reader; c's row is held by another thread.
    ASSERT_TRUE(b.CreateDbRow(false, false));
    b.EditMedia().Width = 640;
    b.WriteRow();
    b.EditMedia().Width = 0; // the item's copy is not what is written
    ASSERT_TRUE(c.CreateDbRow(false, false));
    std::promise<void> locked, done;
    std::shared_future<void> finish = done.get_future().share();
    std::thread holder([&] {
        DbLite->RegisterThread();
        EXPECT_TRUE(DbLite->pTF->LockRow(c.RowId, 0));
        locked.set_value();
        finish.wait();
        DbLite->pTF->UnlockRow(c.RowId, false);
        DbLite->UnregisterThread();
    });
    locked.get_future().wait();
    for (TScanItem *item : {&a, &b, &c})
        EXPECT_TRUE(ComputeHashPartUnstored(*item, 12, Algo(4), nullptr));
    EXPECT_EQ(a.RowId, 0u) << "hashed without a row";
    StoreHashParts({&a, &b, &c}, Algo(4));
    EXPECT_NE(a.RowId, 0u);
    TScanItem &a2 = e.item(pa);
    TScanItem &b2 = e.item(pb);
    EXPECT_TRUE(IsPartKnown(a2, 12, Algo(4)));
    EXPECT_EQ(a2.Row.Hash2, a.Row.Hash2);
    EXPECT_TRUE(IsPartKnown(b2, 12, Algo(4)));
    EXPECT_EQ(b2.Media().Width, 640);
    TDBLiteTable &tf = *DbLite->pTF;
    tf.BeginRead();
    TTFRow held;
    tf.ReadRowData(tf.RowFromId(c.RowId), &held, sizeof held);
    tf.EndRead();
    EXPECT_EQ(held.Hash1Stored, 0) << "a held row is not written";
    done.set_value();
    holder.join();
}

// One path seen twice in a scan (overlapping locations) gives two items of one key: the first
// store makes the row, the second finds it and fills it; the table keeps one row of the key.
TEST(ContentHash, OnePathTwiceMakesOneRow) {
    Env e;
    const QString p = e.write("twice", Bytes(9000, 5));
    TScanItem &first = e.item(p);
    TScanItem &again = e.item(p);
    ASSERT_EQ(first.Key(), again.Key());
    const uint64_t rowsBefore = DbLite->pTF->Map->pHeader->iRowCount;
    EXPECT_TRUE(ComputeHashPartUnstored(first, 1, Algo(4), nullptr));
    EXPECT_TRUE(ComputeHashPartUnstored(again, 12, Algo(4), nullptr));
    StoreHashParts({&first, &again}, Algo(4));
    EXPECT_EQ(DbLite->pTF->Map->pHeader->iRowCount, rowsBefore + 1);
    EXPECT_NE(again.RowId, 0u);
    EXPECT_EQ(again.RowId, first.RowId);
    TScanItem &later = e.item(p);
    EXPECT_TRUE(IsPartKnown(later, 12, Algo(4))) << "the second item's part 2 reached the row";
}

// Parts 1 and 2 from one reading equal the parts read one after the other, for sizes around the
// first 4096 bytes, the last window and the read view; other algorithms decline.
TEST(ContentHash, BothPartsFromOneReadingEqualThePartsOneByOne) {
    qbtest::TempDir dir;
    for (int size : {4097, 8192, 10000, 65536, 70001, 1048576 + 4096 + 17, 3 * 1048576 + 5}) {
        SCOPED_TRACE(size);
        const QString path = dir.file("f" + QString::number(size));
        qbtest::WriteFile(path, Bytes(size, char(size)));
        const uint64_t p1 = ComputeFileHashPart(path, uint64_t(size), 1, nullptr, Algo(4), nullptr);
        const uint64_t p2 = ComputeFileHashPart(path, uint64_t(size), 2, &p1, Algo(4), nullptr);
        uint64_t b1 = 0, b2 = 0;
        int64_t bytes = 0;
        ASSERT_TRUE(ComputeFileHashParts12(path, uint64_t(size), Algo(4), nullptr, b1, b2,
                                           [&](uint64_t, uint64_t n) { bytes += int64_t(n); }));
        EXPECT_EQ(b1, p1);
        EXPECT_EQ(b2, p2);
        EXPECT_EQ(bytes, size);
        EXPECT_FALSE(ComputeFileHashParts12(path, uint64_t(size), Algo(1), nullptr, b1, b2));
    }
}
