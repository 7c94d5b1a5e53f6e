// An index built when a look-up first needs it: through inserts, removals, hash changes, rows
// begun and dropped, re-openings and clearing it answers what an index kept from the start
// answers, the file is the same byte for byte, and finders on many threads beside a writer get
// one build and right answers.
#include "database/DBLite.h"
#include "database/DBLiteDesc.h"

#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <atomic>
#include <cstring>
#include <latch>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kHash = kTFHash2Field;

// A TF row image: the 128-bit file key and the content hash (data offset 40).
struct Image {
    uint8_t Bytes[120] = {};
    Image(uint64_t key, int64_t hash) {
        std::memcpy(Bytes, &key, 8);
        std::memcpy(Bytes + 40, &hash, 8);
    }
};

// Hash values over the whole 64-bit range (negative ones, the top bit set as a key).
int64_t HashOf(uint64_t n) {
    return n == 0 ? 0 : int64_t(n * 0x9E3779B97F4A7C15ull);
}

std::vector<uint64_t> Ids(std::span<const uint64_t> s) {
    return {s.begin(), s.end()};
}

// The same operations on a table that keeps the content-hash index from the start and one that
// builds it when first asked. Their row ids are the same: the files are laid out alike.
struct TwinTables {
    qbtest::TempDir dir;
    std::unique_ptr<TDBLiteTable> eager, deferred;
    std::vector<uint64_t> live; // row ids in insertion order
    uint64_t nextKey = 0;
    std::vector<int64_t> hashes; // every hash value any row had
    bool built = false;          // whether the deferred index should be built now

    TwinTables() {
        QDir().mkpath(dir.file("eager"));
        QDir().mkpath(dir.file("deferred"));
        eager = MakeCacheTable(dir.file("eager"), "TF");
        deferred = MakeCacheTable(dir.file("deferred"), "TF");
        EXPECT_TRUE(deferred->DeferIndex(kHash));
        for (TDBLiteTable *t : {eager.get(), deferred.get()}) {
            EXPECT_EQ(t->CreateTable(false), oeSuccess);
            EXPECT_EQ(t->OpenTable(2), oeSuccess);
        }
    }
    template <class F>
    void Both(F f) {
        f(*eager);
        f(*deferred);
    }

    void Insert(int n, int spread) {
        for (int i = 0; i < n; ++i) {
            ++nextKey;
            const int64_t h = HashOf(nextKey % uint64_t(spread));
            hashes.push_back(h);
            const Image img(nextKey, h);
            uint64_t ids[2] = {};
            int k = 0;
            Both([&](TDBLiteTable &t) {
                t.BeginWrite();
                uint8_t *row = t.InsertRow(img.Bytes, 0, false);
                ids[k++] = row ? t.IdFromRow(row) : 0;
                t.EndWrite();
            });
            ASSERT_NE(ids[0], 0u);
            ASSERT_EQ(ids[0], ids[1]);
            live.push_back(ids[0]);
        }
    }
    // A row whose file key another row holds: refused, nothing indexed.
    void InsertTakenKey() {
        ASSERT_FALSE(live.empty());
        uint8_t held[120];
        eager->BeginRead();
        eager->ReadRowData(eager->RowFromId(live[live.size() / 2]), held, sizeof held);
        eager->EndRead();
        uint64_t key;
        std::memcpy(&key, held, 8);
        const Image img(key, HashOf(999999));
        Both([&](TDBLiteTable &t) {
            t.BeginWrite();
            EXPECT_EQ(t.InsertRow(img.Bytes, 0, false), nullptr);
            t.EndWrite();
        });
    }
    void RemoveEvery(size_t step) {
        std::vector<uint64_t> kept;
        for (size_t i = 0; i < live.size(); ++i) {
            if (i % step != 0) {
                kept.push_back(live[i]);
                continue;
            }
            Both([&](TDBLiteTable &t) {
                t.BeginWrite();
                uint8_t *row = t.RowFromId(live[i]);
                t.RemoveRowKeys(row, -1);
                t.DeleteRow(row);
                t.EndWrite();
            });
        }
        live = kept;
    }
    // Changes the hash of every step-th row, the whole row at once or the field alone.
    void ChangeHashEvery(size_t step, int64_t by, bool wholeRow) {
        for (size_t i = 0; i < live.size(); i += step) {
            Both([&](TDBLiteTable &t) {
                t.BeginWrite();
                uint8_t *row = t.RowFromId(live[i]);
                const int64_t h = int64_t(t.GetFieldValue(row, kHash)) + by;
                if (wholeRow) {
                    uint8_t data[120];
                    t.ReadRowData(row, data, sizeof data);
                    std::memcpy(data + 40, &h, 8);
                    EXPECT_TRUE(t.UpdateRow(row, data));
                } else {
                    EXPECT_TRUE(t.SetFieldValue(row, kHash, uint64_t(h)));
                }
                t.EndWrite();
                if (&t == eager.get()) hashes.push_back(h);
            });
        }
    }
    // Deletes the rows of one hash through the index (which builds it).
    void RemoveHash(int64_t h) {
        int32_t counts[2] = {};
        int k = 0;
        Both([&](TDBLiteTable &t) {
            t.BeginWrite();
            counts[k++] = t.DeleteRowsByKey(kHash, uint64_t(h));
            t.EndWrite();
        });
        EXPECT_EQ(counts[0], counts[1]);
        std::vector<uint64_t> kept;
        for (uint64_t id : live) {
            eager->BeginRead();
            const bool normal = TDBLiteTable::Hdr(eager->RowFromId(id))->Status == kRowNormal;
            eager->EndRead();
            if (normal) kept.push_back(id);
        }
        live = kept;
        built = true;
    }
    void Find() {
        Both([&](TDBLiteTable &t) {
            t.BeginRead();
            t.FindIndexList(kHash, uint64_t(hashes.front()));
            t.EndRead();
        });
        built = true;
    }
    // A row begun, looked up beside while it is unfinished, then kept or dropped.
    void NewRow(bool keep, int64_t h) {
        ++nextKey;
        const Image img(nextKey, h);
        hashes.push_back(h);
        uint64_t ids[2] = {};
        int k = 0;
        Both([&](TDBLiteTable &t) {
            TDBLiteNewRow nr(t, 0, false);
            ASSERT_NE(nr.Row(), nullptr);
            t.WriteRowData(nr.Row(), img.Bytes, sizeof img.Bytes, true);
            // Under the writer's own section: the deferred index is built here.
            t.FindIndexList(kHash, uint64_t(h));
            ids[k] = t.IdFromRow(nr.Row());
            if (keep) {
                EXPECT_FALSE(nr.End()); // not dropped as a row already indexed
            }
            ++k;
        });
        EXPECT_EQ(ids[0], ids[1]);
        if (keep) live.push_back(ids[0]);
        built = true;
    }
    void Reopen() {
        Both([&](TDBLiteTable &t) {
            EXPECT_EQ(t.CloseTable(), 0);
            EXPECT_EQ(t.OpenTable(2), oeSuccess);
        });
        built = false;
    }
    void Clear() {
        Both([&](TDBLiteTable &t) { EXPECT_EQ(t.ClearTable(), 0); });
        live.clear();
        built = false;
    }

    // Every hash value any row had, asked of both.
    void ExpectSameAnswers(TDBLiteTable &other) {
        eager->BeginRead();
        other.BeginRead();
        size_t rows = 0, wrong = 0;
        for (int64_t h : hashes) {
            const std::vector<uint64_t> want = Ids(eager->FindIndexList(kHash, uint64_t(h)));
            rows += want.size();
            // Counted, not asserted: the locks are held here.
            if (Ids(other.FindIndexList(kHash, uint64_t(h))) != want) ++wrong;
            // The rows found carry the hash.
            TDBLiteKeyCursor cursor;
            while (uint8_t *row = other.FindNextRowByKey(kHash, uint64_t(h), cursor))
                if (int64_t(other.GetFieldValue(row, kHash)) != h) ++wrong;
        }
        EXPECT_EQ(wrong, 0u);
        other.EndRead();
        eager->EndRead();
        EXPECT_GT(rows, 0u);
    }
};

enum class Op {
    Insert,
    TakenKey,
    Remove,
    UpdateRows,
    SetFields,
    RemoveHash,
    Find,
    KeepNew,
    DropNew,
    Reopen,
    Clear
};
struct Step {
    Op op;
    int a = 0, b = 0;
};

} // namespace

TEST(DBLiteDeferredIndex, AnswersAsAnIndexKeptFromTheStart) {
    // 12,000 rows of 136 bytes fill three views of the file: the build walks across them.
    const struct {
        const char *name;
        std::vector<Step> steps;
    } cases[] = {
        {"rows written, never asked until the end", {{Op::Insert, 12000, 700}}},
        {"removals, both kinds of hash change, a refused row, unasked",
         {{Op::Insert, 9000, 300},
          {Op::Remove, 3},
          {Op::UpdateRows, 5, 1},
          {Op::SetFields, 7, -3},
          {Op::TakenKey},
          {Op::Insert, 3000, 50}}},
        {"asked midway, then written",
         {{Op::Insert, 6000, 200},
          {Op::Find},
          {Op::Remove, 4},
          {Op::UpdateRows, 3, 2},
          {Op::Insert, 6000, 90}}},
        {"re-opened after an ask: deferred again, rows written since are found",
         {{Op::Insert, 5000, 100},
          {Op::Find},
          {Op::Reopen},
          {Op::SetFields, 2, 5},
          {Op::Remove, 6},
          {Op::Insert, 5000, 100}}},
        {"rows deleted through the index it builds",
         {{Op::Insert, 8000, 40}, {Op::RemoveHash, 7}, {Op::Insert, 100, 40}}},
        {"a row begun and asked about before it is ended or dropped",
         {{Op::Insert, 3000, 30},
          {Op::KeepNew, 11},
          {Op::Reopen},
          {Op::DropNew, 12},
          {Op::Insert, 10, 30}}},
        {"cleared, then written",
         {{Op::Insert, 4000, 20}, {Op::Find}, {Op::Clear}, {Op::Insert, 7000, 300}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TwinTables t;
        for (const Step &s : c.steps) {
            switch (s.op) {
            case Op::Insert: t.Insert(s.a, s.b); break;
            case Op::TakenKey: t.InsertTakenKey(); break;
            case Op::Remove: t.RemoveEvery(size_t(s.a)); break;
            case Op::UpdateRows: t.ChangeHashEvery(size_t(s.a), s.b, true); break;
            case Op::SetFields: t.ChangeHashEvery(size_t(s.a), s.b, false); break;
            case Op::RemoveHash: t.RemoveHash(HashOf(uint64_t(s.a))); break;
            case Op::Find: t.Find(); break;
            case Op::KeepNew: t.NewRow(true, HashOf(uint64_t(s.a))); break;
            case Op::DropNew: t.NewRow(false, HashOf(uint64_t(s.a))); break;
            case Op::Reopen: t.Reopen(); break;
            case Op::Clear: t.Clear(); break;
            }
            if (HasFatalFailure()) return;
            EXPECT_EQ(t.deferred->IndexBuilt(kHash), t.built);
            EXPECT_TRUE(t.eager->IndexBuilt(kHash));
            EXPECT_TRUE(t.deferred->IndexBuilt(0)); // the file key's index is kept as always
        }
        t.eager->BeginRead();
        EXPECT_EQ(t.eager->Map->pHeader->iRowCount, t.live.size());
        t.eager->EndRead();
        t.ExpectSameAnswers(*t.deferred);
        EXPECT_TRUE(t.deferred->IndexBuilt(kHash));

        // The files are the same byte for byte, and the deferred one opens in a table object
        // that keeps every index, answering the same.
        t.Both([](TDBLiteTable &table) { EXPECT_EQ(table.CloseTable(), 0); });
        const QString deferredFile = t.deferred->GetTableFilePath();
        EXPECT_EQ(qbtest::ReadFile(t.eager->GetTableFilePath()), qbtest::ReadFile(deferredFile));
        t.deferred.reset();
        auto reopened = MakeCacheTable(t.dir.file("deferred"), "TF");
        ASSERT_EQ(reopened->OpenTable(2), oeSuccess);
        ASSERT_EQ(t.eager->OpenTable(2), oeSuccess);
        t.ExpectSameAnswers(*reopened);
    }
}

TEST(DBLiteDeferredIndex, OnlyANonUniqueIndexOfANumberIsDeferred) {
    qbtest::TempDir dir;
    auto tf = MakeCacheTable(dir.path(), "TF");
    EXPECT_FALSE(tf->DeferIndex(0));  // unique: every insert checks its key there
    EXPECT_FALSE(tf->DeferIndex(1));  // no index
    EXPECT_FALSE(tf->DeferIndex(28)); // no such field
    EXPECT_TRUE(tf->DeferIndex(kHash));
    auto tish = MakeCacheTable(dir.path(), "TISH");
    EXPECT_FALSE(tish->DeferIndex(0)); // the first row of a file id only
    // Not open: nothing is built.
    EXPECT_FALSE(tf->IndexBuilt(kHash));
    EXPECT_FALSE(tf->IndexBuilt(0));
}

TEST(DBLiteDeferredIndexThreaded, FindersOnManyThreadsShareOneBuildBesideAWriter) {
    qbtest::TempDir dir;
    auto table = MakeCacheTable(dir.path(), "TF");
    TDBLiteTable &t = *table;
    ASSERT_TRUE(t.DeferIndex(kHash));
    ASSERT_EQ(t.CreateTable(false), oeSuccess);
    ASSERT_EQ(t.OpenTable(2), oeSuccess);
    constexpr uint64_t kRows = 20000, kSpread = 997;
    std::map<int64_t, std::vector<uint64_t>> expected;
    t.BeginWrite();
    for (uint64_t k = 1; k <= kRows; ++k) {
        const Image img(k, HashOf(k % kSpread));
        uint8_t *row = t.InsertRow(img.Bytes, 0, false);
        ASSERT_NE(row, nullptr);
        expected[HashOf(k % kSpread)].push_back(t.IdFromRow(row));
    }
    t.EndWrite();
    ASSERT_FALSE(t.IndexBuilt(kHash));

    constexpr int kFinders = 8, kWritten = 1500;
    std::latch start(kFinders + 1);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int f = 0; f < kFinders; ++f)
        threads.emplace_back([&, f] {
            t.RegisterThread();
            start.arrive_and_wait();
            // Each finder starts elsewhere among the keys.
            for (uint64_t n = 0; n < kSpread; ++n) {
                const int64_t h = HashOf((n + uint64_t(f) * 131) % kSpread);
                std::vector<uint64_t> seen;
                t.BeginRead();
                TDBLiteKeyCursor cursor;
                while (uint8_t *row = t.FindNextRowByKey(kHash, uint64_t(h), cursor)) {
                    seen.push_back(t.IdFromRow(row));
                    if (int64_t(t.GetFieldValue(row, kHash)) != h) ++wrong;
                }
                t.EndRead();
                if (seen != expected.at(h)) ++wrong;
            }
            t.UnregisterThread();
        });
    // The writer's rows carry hashes no finder asks for; written before, during or after the
    // build, each must be found afterwards.
    std::vector<uint64_t> written;
    threads.emplace_back([&] {
        t.RegisterThread();
        start.arrive_and_wait();
        for (uint64_t k = 0; k < kWritten; ++k) {
            const Image img(kRows + 1 + k, HashOf(kSpread + k % 10));
            t.BeginWrite();
            uint8_t *row = t.InsertRow(img.Bytes, 0, false);
            written.push_back(row ? t.IdFromRow(row) : 0);
            t.EndWrite();
        }
        t.UnregisterThread();
    });
    for (auto &th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(t.DeferredIndexBuilds(), 1u);
    t.BeginRead();
    size_t found = 0;
    for (uint64_t k = 0; k < 10; ++k) {
        const auto ids = t.FindIndexList(kHash, uint64_t(HashOf(kSpread + k)));
        found += ids.size();
        for (size_t i = 1; i < ids.size(); ++i) EXPECT_LT(ids[i - 1], ids[i]);
    }
    t.EndRead();
    EXPECT_EQ(found, size_t(kWritten));
    EXPECT_EQ(std::count(written.begin(), written.end(), 0u), 0);
}
