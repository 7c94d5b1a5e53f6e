// The database with its opener threads at work: closing while they run, and the cache clear
// refused while another thread uses the tables.
#include "database/DBLiteDatabase.h"
#include "database/DBLiteDesc.h"

#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>

#include <cstring>
#include <thread>

namespace {

// Fills a table with 100000 rows, then opens and destroys the database three times without waiting
// for the open to finish, and finally checks that a full open still finds the rows.
TEST(DBLiteDatabaseThreaded, ClosingWhileTheOpenersRunReturnsAndLeavesSoundFiles) {
    qbtest::TempDir dir;
    const QString db = dir.file("DB");
    QDir().mkpath(db);
    QDir().mkpath(dir.file("DB_BCK"));
    {
        TDBLiteDatabase d(db);
        ASSERT_EQ(d.Open(0, false), oeSuccess);
        ASSERT_EQ(d.WaitOpened(), 0);
        d.pTF->BeginWrite();
        uint8_t data[120] = {};
        // Each row holds its counter k in bytes 0 to 7 and again in bytes 40 to 47, and every
        // other byte is zero.
        for (uint64_t k = 1; k <= 100000; ++k) {
            std::memcpy(data, &k, 8);
            std::memcpy(data + 40, &k, 8);
            d.pTF->InsertRow(data, 120, false);
        }
        d.pTF->EndWrite();
    }
    for (int round = 0; round < 3; ++round) {
        // Each round calls Open but never WaitOpened, so the destructor runs while the openers may
        // still be working.
        auto d = std::make_unique<TDBLiteDatabase>(db);
        ASSERT_EQ(d->Open(0, false), oeSuccess);
        // Destroyed at once: the openers stop at their next row and nothing new starts.
        d.reset();
    }
    TDBLiteDatabase d(db);
    ASSERT_EQ(d.Open(0, false), oeSuccess);
    ASSERT_EQ(d.WaitOpened(), 0);
    uint64_t found = 0;
    d.pTF->BeginRead();
    // Steps of 997 from 1 probe k = 1, 998, and so on up to 99701, which is 101 keys, so every
    // probe must hit.
    for (uint64_t k = 1; k <= 100000; k += 997) {
        TDBLiteKey128 key;
        key.Lo = k;
        key.Hi = 0;
        found += d.pTF->FindRowByKey128(0, key) != nullptr;
    }
    d.pTF->EndRead();
    EXPECT_EQ(found, 101u);
}

TEST(DBLiteDatabaseThreaded, ClearingTheCacheIsRefusedWhileAnotherThreadIsRegistered) {
    qbtest::TempDir dir;
    QDir().mkpath(dir.file("DB"));
    TDBLiteDatabase d(dir.file("DB"));
    ASSERT_EQ(d.Open(0, false), oeSuccess);
    ASSERT_EQ(d.WaitOpened(), 0);
    uint8_t data[120] = {1};
    d.pTF->BeginWrite();
    ASSERT_NE(d.pTF->InsertRow(data, 120, false), nullptr);
    d.pTF->EndWrite();

    std::mutex m;
    std::condition_variable cv;
    bool registered = false, release = false;
    // The worker registers before it sets the flag, so the main thread's clear always sees a
    // registered thread, which stays registered until release is set.
    std::thread scan([&] {
        d.RegisterThread();
        std::unique_lock<std::mutex> lock(m);
        registered = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
        lock.unlock();
        d.UnregisterThread();
    });
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return registered; });
    }
    // Refused while the worker is registered, and the single row stays in place.
    EXPECT_FALSE(d.ClearCacheTables());
    EXPECT_EQ(d.pTF->Map->pHeader->iRowCount, 1u);
    {
        std::lock_guard<std::mutex> lock(m);
        release = true;
    }
    cv.notify_all();
    scan.join();
    // After UnregisterThread and join, the clear succeeds and empties the table.
    EXPECT_TRUE(d.ClearCacheTables());
    EXPECT_EQ(d.pTF->Map->pHeader->iRowCount, 0u);
    EXPECT_EQ(d.GetOpenState(), 0);
}

} // namespace
