/*
 * Exercises the row locks of a DBLite cache table across threads. Each test builds a LockFixture,
 * which creates and opens a TF table with two rows, then locks and unlocks those rows from the
 * main thread and from threads that register with the table first. Owner reads a row header's
 * owning thread id inside a read section, and Flag reads the table header's read/write flag, which
 * every test expects back at 'R'. The cases cover a held row refused or waited for, forced
 * unlocks, unregistered threads, threads that end or are terminated while holding rows, and
 * readers running beside a writer.
 */
#include "database/DBLite.h"
#include "database/DBLiteDesc.h"
#include "platform/Thread.h"

#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace {

struct LockFixture {
    qbtest::TempDir dir;
    std::unique_ptr<TDBLiteTable> table = MakeCacheTable(dir.path(), "TF");
    uint64_t row1 = 0, row2 = 0;
    LockFixture() {
        EXPECT_EQ(table->CreateTable(false), oeSuccess);
        EXPECT_EQ(table->OpenTable(2), oeSuccess);
        // Each row is all zeros except its first byte, so the two rows get the keys {1,0} and
        // {2,0}.
        uint8_t data[120] = {};
        table->BeginWrite();
        data[0] = 1;
        row1 = table->IdFromRow(table->InsertRow(data, 0, false));
        data[0] = 2;
        row2 = table->IdFromRow(table->InsertRow(data, 0, false));
        table->EndWrite();
    }
    uint32_t Owner(uint64_t id) {
        table->BeginRead();
        const uint32_t owner = TDBLiteTable::Hdr(table->RowFromId(id))->OwnerThreadId;
        table->EndRead();
        return owner;
    }
    char Flag() const { return static_cast<char>(table->Map->pHeader->ReadWriteFlag); }
};

// Spins with yields and no time limit, so a condition that never comes true hangs the test.
template <class F>
void WaitUntil(F cond) {
    while (!cond()) std::this_thread::yield();
}

} // namespace

TEST(DBLiteLocksThreaded, AnotherThreadFailsOrWaitsForAHeldRow) {
    LockFixture f;
    ASSERT_TRUE(f.table->LockRow(f.row1, -1));
    EXPECT_EQ(f.Owner(f.row1), TDBLiteTable::CallingThreadId());
    EXPECT_EQ(f.Flag(), 'R');
    std::atomic<int> stage{0};
    std::atomic<bool> got{false};
    std::thread other([&] {
        f.table->RegisterThread();
        EXPECT_FALSE(f.table->LockRow(f.row1, -1)); // a single try fails at once
        // Not the owner, not forced: the owner stays, the answer is that it was locked.
        EXPECT_TRUE(f.table->UnlockRow(f.row1, false));
        // Stage 1 tells the main thread that the failed try and the refused unlock are done,
        // before this thread starts waiting.
        stage = 1;
        EXPECT_TRUE(f.table->LockRow(f.row1, 0)); // waits for the owner's unlock
        got = true;
        // Stage becomes 2 just before the owner unlocks, so seeing 2 here shows the wait ended
        // through that unlock.
        EXPECT_EQ(stage.load(), 2);
        EXPECT_TRUE(f.table->UnlockRow(f.row1, false));
        f.table->UnregisterThread();
    });
    WaitUntil([&] { return stage.load() == 1; });
    EXPECT_EQ(f.Owner(f.row1), TDBLiteTable::CallingThreadId());
    // A hundred yields give the waiting thread a chance to run; got still false means it has not
    // taken the row.
    for (int i = 0; i < 100; ++i) std::this_thread::yield();
    EXPECT_FALSE(got.load());
    stage = 2;
    EXPECT_TRUE(f.table->UnlockRow(f.row1, false));
    other.join();
    EXPECT_TRUE(got.load());
    // The other thread unlocked before ending, so no thread owns the row.
    EXPECT_EQ(f.Owner(f.row1), 0u);
    EXPECT_EQ(f.Flag(), 'R');
}

TEST(DBLiteLocksThreaded, UnlockRules) {
    LockFixture f;
    ASSERT_TRUE(f.table->LockRow(f.row2, -1));
    std::thread other([&] {
        f.table->RegisterThread();
        EXPECT_TRUE(f.table->UnlockRow(f.row2, true)); // forced: cleared whoever owns it
        f.table->UnregisterThread();
    });
    other.join();
    EXPECT_EQ(f.Owner(f.row2), 0u);
    EXPECT_FALSE(f.table->UnlockRow(f.row2, false)); // no owner
    // Id 0 names no row, so both unlocking and locking it report false.
    EXPECT_FALSE(f.table->UnlockRow(0, false));
    EXPECT_FALSE(f.table->LockRow(0, -1));
    // A link row is not unlocked.
    f.table->BeginWrite();
    uint8_t *r1 = f.table->RowFromId(f.row1);
    f.table->RemoveRowKeys(r1, -1);
    f.table->DeleteRow(r1);
    f.table->EndWrite();
    EXPECT_TRUE(f.table->LockRow(f.row1, -1)); // the status is not consulted for locking
    // Even a forced unlock of the deleted row fails, so the lock taken just above stays.
    EXPECT_FALSE(f.table->UnlockRow(f.row1, true));
    EXPECT_NE(f.Owner(f.row1), 0u);
    EXPECT_EQ(f.Flag(), 'R');
}

TEST(DBLiteLocksThreaded, UnregisteredThreadIsRefused) {
    LockFixture f;
    std::thread other([&] {
        try {
            // A thread that never registered fails inside the lock with std::out_of_range from a
            // map lookup.
            f.table->LockRow(f.row1, -1);
            ADD_FAILURE() << "no exception";
        } catch (const std::out_of_range &e) {
            EXPECT_STREQ(e.what(), "invalid map<K, T> key");
        }
        // UnregisterThread gives 1 when the thread has no registration and 0 when it removes one;
        // registering twice returns the same view.
        EXPECT_EQ(f.table->UnregisterThread(), 1);
        TDBLiteView *a = f.table->RegisterThread();
        EXPECT_EQ(f.table->RegisterThread(), a);
        EXPECT_EQ(f.table->UnregisterThread(), 0);
        EXPECT_EQ(f.table->UnregisterThread(), 1);
        EXPECT_THROW(f.table->UnlockRow(f.row1, false), std::out_of_range);
    });
    other.join();
    EXPECT_EQ(f.Flag(), 'R');
    EXPECT_EQ(f.Owner(f.row1), 0u);
}

TEST(DBLiteLocksThreaded, ThreadThatEndsLeavesNoLockedRow) {
    LockFixture f;
    std::thread worker([&] {
        f.table->RegisterThread();
        EXPECT_TRUE(f.table->LockRow(f.row1, -1));
        uint8_t data[120] = {9};
        f.table->BeginWrite();
        EXPECT_NE(f.table->InsertRow(data, 0, true), nullptr); // inserted locked
        f.table->EndWrite();
        // Ends without unlocking or unregistering.
    });
    worker.join();
    // Neither the lock on row1 nor the lock on the inserted row outlives the thread, and
    // Map->Views is back to a single entry.
    EXPECT_EQ(f.Owner(f.row1), 0u);
    EXPECT_EQ(f.table->Map->Views.size(), 1u);
    f.table->BeginRead();
    // The inserted row's first data byte was 9, so its key is {9,0}.
    uint8_t *r = f.table->FindRowByKey128(0, {9, 0});
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(TDBLiteTable::Hdr(r)->OwnerThreadId, 0u);
    f.table->EndRead();
    // The main thread can take the row at once.
    EXPECT_TRUE(f.table->LockRow(f.row1, -1));
}

TEST(DBLiteLocksThreaded, WaitEndsOnTheThreadsTerminateRequest) {
    LockFixture f;
    ASSERT_TRUE(f.table->LockRow(f.row1, -1));
    std::atomic<bool> terminate{false};
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        f.table->RegisterThread();
        // Once this check returns true, the unbounded wait below ends with false while the main
        // thread still holds row1.
        TDBLiteTable::SetThreadTerminateCheck([&] { return terminate.load(); });
        EXPECT_FALSE(f.table->LockRow(f.row1, 0));
        returned = true;
        EXPECT_FALSE(f.table->LockRow(f.row1, 5, [] { return true; }));
    });
    for (int i = 0; i < 100; ++i) std::this_thread::yield();
    EXPECT_FALSE(returned.load());
    terminate = true;
    worker.join();
    EXPECT_TRUE(returned.load());
    // The worker never got the row, so the main thread still owns it.
    EXPECT_EQ(f.Owner(f.row1), TDBLiteTable::CallingThreadId());
}

TEST(DBLiteLocksThreaded, ReadersAndWritersShareATable) {
    LockFixture f;
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i)
        readers.emplace_back([&] {
            f.table->RegisterThread();
            while (!stop) {
                f.table->BeginRead();
                uint8_t *r = f.table->FindRowByKey128(0, {1, 0});
                EXPECT_NE(r, nullptr);
                if (r) {
                    // Row1 was the table's first insertion, so field 24 reads 1; the readers check
                    // it stays so while the writer grows the file.
                    EXPECT_EQ(f.table->GetFieldValue(r, 24), 1u);
                }
                f.table->EndRead();
            }
            f.table->UnregisterThread();
        });
    std::thread writer([&] {
        f.table->RegisterThread();
        uint8_t data[120] = {};
        for (uint32_t i = 100; i < 20100; ++i) { // crosses views and grows the file
            // The counter becomes the first four key bytes, so keys from 100 up never clash with
            // rows 1 and 2.
            std::memcpy(data, &i, 4);
            f.table->BeginWrite();
            EXPECT_NE(f.table->InsertRow(data, 0, false), nullptr);
            f.table->EndWrite();
            // Every thousandth row, the writer takes and releases row2 between write sections.
            if (i % 1000 == 0) {
                EXPECT_TRUE(f.table->LockRow(f.row2, 0));
                EXPECT_TRUE(f.table->UnlockRow(f.row2, false));
            }
        }
        f.table->UnregisterThread();
    });
    writer.join();
    stop = true;
    for (auto &t : readers) t.join();
    // The two fixture rows plus the 20000 inserted ones.
    EXPECT_EQ(f.table->Map->pHeader->iRowCount, 20002u);
}

namespace {
// A worker of the program's thread base that waits for a row, then optionally fails.
class RowWorker : public platform::Thread {
public:
    // A held value of 0 means no row is locked first; fail makes Execute throw once the wait is
    // over.
    RowWorker(TDBLiteTable &t, uint64_t wanted, uint64_t held, bool fail)
        : table_(t), wanted_(wanted), held_(held), fail_(fail) {}
    std::atomic<int> Result{-1};

protected:
    void Execute() override {
        table_.RegisterThread();
        if (held_) {
            EXPECT_TRUE(table_.LockRow(held_, -1));
        }
        // Passing the thread itself lets Terminate end the wait, and Result is then 0.
        Result = table_.LockRow(wanted_, 0, *this) ? 1 : 0;
        if (fail_) throw std::runtime_error("worker failed");
    }

private:
    TDBLiteTable &table_;
    uint64_t wanted_, held_;
    bool fail_;
};
} // namespace

TEST(DBLiteLocksThreaded, WorkerThatIsTerminatedOrCrashesReleasesItsRows) {
    LockFixture f;
    ASSERT_TRUE(f.table->LockRow(f.row1, -1));
    // Waiting for row 1 while holding row 2; terminated, then the worker throws.
    auto worker = std::make_unique<RowWorker>(*f.table, f.row1, f.row2, true);
    worker->Start();
    // Row2 gets an owner only after the worker locks it, just before the worker starts waiting for
    // row1.
    WaitUntil([&] { return f.Owner(f.row2) != 0; });
    worker->Terminate();
    worker->WaitFor();
    EXPECT_EQ(worker->Result.load(), 0);
    // The error thrown after the wait is reported through FatalException.
    EXPECT_TRUE(worker->FatalException() != nullptr);
    worker.reset(); // the system thread is gone once its object is
    // The worker never unlocked row2, yet the row has no owner once its thread is gone.
    EXPECT_EQ(f.Owner(f.row2), 0u);
    EXPECT_EQ(f.Owner(f.row1), TDBLiteTable::CallingThreadId());
}
