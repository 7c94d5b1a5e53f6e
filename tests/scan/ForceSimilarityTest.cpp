// Pairs forced as not similar: the 64-digit pair key (its worked example and both orders), the
// stored set that takes effect from the next scan, removal, clearing, and case-distinct files.
#include "ScanTestEnv.h"

#include "platform/Registry.h"
#include "scan/ForceSimilarity.h"

#include <gtest/gtest.h>

#include <thread>

using platform::TRegistry;
using platform::TRegistryStore;
using scantest::TestScan;

namespace {

TScanItem *Keyed(TestScan &t, const QString &name, uint64_t lo, uint64_t hi) {
    TScanItem *item = t.Add("/p", name, 100);
    item->SetKey(TDBLiteKey128{lo, hi});
    return item;
}

QStringList StoredKeys(TRegistryStore &store) {
    QStringList keys;
    TForceSimilarity(false, &store).GetKeys(keys);
    keys.sort();
    return keys;
}

} // namespace

TEST(ForceSimilarity, PairKeys) {
    const struct {
        TDBLiteKey128 a, b;
        const char *key;
    } cases[] = {
        // The low half decides first: A (low 5, high 0) comes before B (low 1, high 9).
        {{5, 0},
         {1, 9},
         "00000000000000000000000000000005"
         "00000000000000090000000000000001"},
        // Equal low halves: the high half decides.
        {{7, 1},
         {7, 2},
         "00000000000000020000000000000007"
         "00000000000000010000000000000007"},
        // Digits are upper case, the high half written first.
        {{0xABCDEF0123456789ull, 0xFEDCBA9876543210ull},
         {1, 0},
         "FEDCBA9876543210ABCDEF0123456789"
         "00000000000000000000000000000001"},
        {{3, 3},
         {3, 3},
         "00000000000000030000000000000003"
         "00000000000000030000000000000003"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(MakePairKey(c.a, c.b), c.key);
        EXPECT_EQ(MakePairKey(c.b, c.a), c.key);
    }
    // Files whose names differ only in case are different files with different pair keys.
    TestScan t;
    TScanItem *upper = t.Add("/p", "Photo.jpg", 10), *lower = t.Add("/p", "photo.jpg", 10);
    TScanItem *other = t.Add("/p", "x.jpg", 10);
    EXPECT_NE(MakePairKey(upper, other), MakePairKey(lower, other));
}

TEST(ForceSimilarity, StoredPairsCountFromTheNextScan) {
    qbtest::TempDir dir;
    TRegistryStore store(dir.file("settings.reg"));
    TestScan t;
    TScanItem *a = Keyed(t, "a.jpg", 5, 0), *b = Keyed(t, "b.jpg", 1, 9);
    TScanItem *c = Keyed(t, "c.jpg", 2, 2), *d = Keyed(t, "d.jpg", 0xD8, 0xE8);

    TForceSimilarity first(true, &store);
    EXPECT_EQ(first.Count(), 0);
    // Lists of different lengths: nothing stored, no text.
    EXPECT_EQ(first.AddPairs({a, b, c}, {d, c}), "");
    EXPECT_TRUE(StoredKeys(store).isEmpty());

    const QString text = first.AddPairs({a, c}, {b, d});
    const QString ab = MakePairKey(a, b), cd = MakePairKey(c, d);
    EXPECT_EQ(text, a->GetLogText(2) + " " + b->GetLogText(2) + " -> " + ab + "\r\n" +
                        c->GetLogText(2) + " " + d->GetLogText(2) + " -> " + cd + "\r\n");
    EXPECT_FALSE(first.Contains(a, b)) << "the running scan keeps its own set";
    EXPECT_EQ(StoredKeys(store), (QStringList{ab, cd}));

    TForceSimilarity next(true, &store);
    EXPECT_TRUE(next.Contains(a, b));
    EXPECT_TRUE(next.Contains(b, a));
    EXPECT_TRUE(next.Contains(d, c));
    EXPECT_FALSE(next.Contains(a, c));
    EXPECT_TRUE(next.ContainsKey(cd));
    EXPECT_FALSE(next.ContainsKey(cd.toLower())) << "keys are exact texts";

    // Removal: the pair leaves the store and this object.
    EXPECT_EQ(next.RemovePair(b, a), ab);
    EXPECT_FALSE(next.Contains(a, b));
    EXPECT_EQ(StoredKeys(store), QStringList{cd});
    // A pair that was never stored: its key comes back, nothing changes.
    EXPECT_EQ(next.RemovePair(a, d), MakePairKey(a, d));
    EXPECT_EQ(StoredKeys(store), QStringList{cd});
    EXPECT_TRUE(next.Contains(c, d));

    // Clearing empties the store; the object that cleared keeps what it loaded.
    TForceSimilarity(false, &store).Clear();
    EXPECT_TRUE(StoredKeys(store).isEmpty());
    EXPECT_TRUE(next.Contains(c, d));
    EXPECT_FALSE(TForceSimilarity(true, &store).Contains(c, d));
    // The store holds exactly one DWORD 0 per pair.
    first.AddPairs({a}, {b});
    TRegistry reg(platform::KEY_READ, store);
    ASSERT_TRUE(reg.OpenKeyReadOnly('\\' + first.KeyPath()));
    EXPECT_EQ(reg.GetValueType(ab), int64_t(platform::REG_DWORD));
    EXPECT_EQ(reg.ReadInteger(ab), 0);
}

// Media workers ask while the user removes a pair on the UI thread.
TEST(ForceSimilarityThreaded, ContainsWhileAPairIsRemoved) {
    qbtest::TempDir dir;
    TRegistryStore store(dir.file("settings.reg"));
    TestScan t;
    std::vector<const TScanItem *> left, right;
    for (int i = 0; i < 20; ++i) {
        left.push_back(Keyed(t, QString("l%1").arg(i), uint64_t(i) * 2, 1));
        right.push_back(Keyed(t, QString("r%1").arg(i), uint64_t(i) * 2 + 1, 1));
    }
    TForceSimilarity(false, &store).AddPairs(left, right);
    TForceSimilarity force(true, &store);
    ASSERT_EQ(force.Count(), 20);
    std::atomic<int> missing{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w)
        workers.emplace_back([&] {
            for (int round = 0; round < 50; ++round)
                for (size_t i = 10; i < 20; ++i)
                    if (!force.Contains(left[i], right[i])) ++missing;
        });
    for (size_t i = 0; i < 10; ++i) force.RemovePair(left[i], right[i]);
    for (auto &w : workers) w.join();
    EXPECT_EQ(missing.load(), 0);
    EXPECT_EQ(force.Count(), 10);
}
