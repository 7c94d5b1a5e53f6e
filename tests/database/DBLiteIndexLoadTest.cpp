// Indexes filled at once from sorted keys (opening a table) hold what one insert per row gives:
// the same keys and row-id lists, a sound tree at every size around the node limits, lists
// that later inserts and removals resize as usual, and a refusal (index left empty) where a
// unique index would get a key twice or the pairs are not in order.
#include "database/DBLiteIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <random>
#include <utility>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<TDBLiteKey128, uint64_t>>;

// Keys 0..keys-1 spread by a multiplier (unsorted insert order), each with rowsPerKey rows.
Pairs MakePairs(uint64_t keys, uint32_t rowsPerKey, uint64_t seed) {
    Pairs pairs;
    std::mt19937_64 rng(seed);
    for (uint64_t k = 0; k < keys; ++k)
        for (uint32_t r = 0; r < rowsPerKey; ++r)
            pairs.emplace_back(TDBLiteKey128{k * 2654435761u % 1000003u, k % 3},
                               608 + 112 * (rng() % 1000000));
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    return pairs;
}

template <class Key>
void ExpectSameAsInserts(const Pairs &sorted, bool unique) {
    std::pmr::unsynchronized_pool_resource heap;
    TDBLiteBTree<Key> loaded(unique, &heap), inserted(unique, &heap);
    ASSERT_TRUE(loaded.Load(sorted));
    Pairs shuffled = sorted;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937_64(5));
    for (const auto &[key, row] : shuffled) inserted.Insert(key, row);
    ASSERT_STREQ(loaded.CheckStructure(), "");
    ASSERT_EQ(loaded.KeyCount(), inserted.KeyCount());
    for (const auto &[key, row] : sorted) {
        if (unique) {
            ASSERT_EQ(loaded.FindRowId(key), inserted.FindRowId(key));
            continue;
        }
        const auto a = loaded.FindList(key), b = inserted.FindList(key);
        ASSERT_FALSE(a.empty());
        ASSERT_EQ(std::vector<uint64_t>(a.begin(), a.end()),
                  std::vector<uint64_t>(b.begin(), b.end()));
        // A lone id stands in the leaf either way; a list has the capacity growth gave it.
        const Key k = TDBLiteBTree<Key>::FromKey128(key);
        const TDBLiteRowIdList *la = loaded.FindRowIdList(k), *lb = inserted.FindRowIdList(k);
        ASSERT_EQ(la == nullptr, lb == nullptr) << "count " << a.size();
        if (la) {
            ASSERT_EQ(la->Capacity, lb->Capacity) << "count " << a.size();
        }
    }
    // Changes after the load keep the tree sound.
    for (const auto &[key, row] : sorted) {
        ASSERT_EQ(loaded.Insert(key, row + 1), unique ? irKeyPresent : irDone);
        if (!unique) {
            ASSERT_EQ(loaded.Remove(key, row), irDone);
        }
    }
    for (uint64_t k = 0; k < 300; ++k) loaded.Insert(TDBLiteKey128{2000000 + k, 0}, 8 * k + 8);
    ASSERT_STREQ(loaded.CheckStructure(), "");
}

TEST(DBLiteIndexLoad, SameTreeContentsAsOneInsertPerRow) {
    // Sizes around one leaf, two leaves, one full internal level and the next level.
    const uint64_t sizes[] = {1, 20, 40, 41, 42, 81, 820, 1640, 1681, 1722, 60000};
    for (const uint64_t keys : sizes) {
        SCOPED_TRACE(keys);
        ExpectSameAsInserts<TDBLiteKey128>(MakePairs(keys, 1, keys), true);
        ExpectSameAsInserts<uint64_t>(MakePairs(keys, 1, keys + 1), true);
    }
    // Lists of many lengths, across the steps of the capacity schedule.
    for (const uint32_t rows : {1u, 2u, 3u, 5u, 9u, 12u, 29u, 95u}) {
        SCOPED_TRACE(rows);
        ExpectSameAsInserts<uint64_t>(MakePairs(97, rows, rows), false);
        ExpectSameAsInserts<uint32_t>(MakePairs(2000, rows, rows + 7), false);
    }
}

TEST(DBLiteIndexLoad, RefusesWhatInsertsWouldNotTakeAndLeavesTheIndexEmpty) {
    std::pmr::unsynchronized_pool_resource heap;
    const Pairs twice = {{{5, 0}, 608}, {{5, 0}, 720}, {{9, 0}, 832}};
    TDBLiteBTree<TDBLiteKey128> unique(true, &heap);
    EXPECT_FALSE(unique.Load(twice));
    EXPECT_EQ(unique.Root(), nullptr);
    EXPECT_EQ(unique.KeyCount(), 0u);
    // A key's rows out of order or twice.
    for (const Pairs &bad :
         {Pairs{{{5, 0}, 720}, {{5, 0}, 608}}, Pairs{{{5, 0}, 608}, {{5, 0}, 608}}}) {
        TDBLiteBTree<uint64_t> list(false, &heap);
        EXPECT_FALSE(list.Load(bad));
        EXPECT_EQ(list.Root(), nullptr);
        EXPECT_EQ(list.Insert({5, 0}, 608), irDone); // still usable
    }
    // A filled index is not loaded over; the ordered-map kinds are filled row by row.
    TDBLiteBTree<uint64_t> filled(true, &heap);
    filled.Insert({1, 0}, 608);
    EXPECT_FALSE(filled.Load(Pairs{{{2, 0}, 720}}));
    EXPECT_EQ(filled.KeyCount(), 1u);
    std::unique_ptr<TDBLiteIndex> map(CreateIndex(ikStdUnique, 8, nullptr));
    ASSERT_TRUE(map);
    EXPECT_FALSE(map->Load(Pairs{{{2, 0}, 720}}));
}

} // namespace
