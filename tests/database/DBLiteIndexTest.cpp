#include "database/DBLiteIndex.h"

#include "platform/HugePageResource.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory_resource>
#include <random>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

#ifdef QB_SANITIZED
constexpr int kRandomOps = 100000;
#else
constexpr int kRandomOps = 1000000;
#endif

template <class Key>
Key MakeKey(uint64_t v, uint64_t hi = 0) {
    if constexpr (std::is_same_v<Key, TDBLiteKey128>)
        return TDBLiteKey128{v, hi};
    else
        return static_cast<Key>(v);
}

template <class Key>
TDBLiteKey128 To128(const Key &k) {
    if constexpr (std::is_same_v<Key, TDBLiteKey128>)
        return k;
    else
        return TDBLiteKey128{static_cast<uint64_t>(k), 0};
}

// Every key of the tree, in leaf-chain order, with its row ids.
template <class Key>
std::vector<std::pair<Key, std::vector<uint64_t>>> Contents(const TDBLiteBTree<Key> &tree) {
    std::vector<std::pair<Key, std::vector<uint64_t>>> out;
    auto *n = tree.Root();
    if (!n) return out;
    while (!n->IsLeaf) n = n->Child(0);
    for (; n; n = n->NextLeaf)
        for (int i = 1; i <= n->Count; ++i) {
            std::vector<uint64_t> ids;
            if (tree.Unique())
                ids.push_back(n->Values[i]);
            else {
                const auto found = TDBLiteBTree<Key>::IdsOfValue(n->Values[i]);
                ids.assign(found.begin(), found.end());
            }
            out.emplace_back(n->Keys[i], ids);
        }
    return out;
}

// Random inserts and removals on a non-unique tree, mirrored in std::multimap (a key and a row
// id at most once), with the structure checked along the way and the contents compared at the end.
template <class Key>
void RandomAgainstMultimap(uint64_t keyRange, uint64_t seed) {
    std::pmr::unsynchronized_pool_resource heap;
    TDBLiteBTree<Key> tree(false, &heap);
    TDBLiteBTree<Key> unique(true, &heap);
    std::multimap<Key, uint64_t> model;
    std::map<Key, uint64_t> uniqueModel;
    std::mt19937_64 rng(seed);
    for (int op = 0; op < kRandomOps; ++op) {
        const uint64_t r = rng();
        const Key key = MakeKey<Key>(r % keyRange, (r >> 40) % 3);
        const uint64_t rowId = 608 + 112 * ((r >> 20) % 4);
        // Grow for the first half, then shrink, so splits and merges both run deep.
        const bool insert = (rng() % 100) < (op < kRandomOps / 2 ? 65 : 35);
        auto range = model.equal_range(key);
        auto it = range.first;
        while (it != range.second && it->second != rowId) ++it;
        const bool present = it != range.second;
        if (insert) {
            const int32_t rc = tree.InsertKey(key, rowId);
            ASSERT_EQ(rc, present ? irRowIdPresent : irDone);
            if (!present) model.emplace(key, rowId);
            const bool had = uniqueModel.count(key) != 0;
            ASSERT_EQ(unique.InsertKey(key, rowId), had ? irKeyPresent : irDone);
            uniqueModel.emplace(key, rowId);
        } else {
            ASSERT_EQ(tree.RemoveKey(key, rowId), present ? irDone : irKeyPresent);
            if (present) model.erase(it);
            ASSERT_EQ(unique.RemoveKey(key, 0), uniqueModel.erase(key) ? irDone : irKeyPresent);
        }
        if (op % 20000 == 0 || op == kRandomOps - 1) {
            ASSERT_STREQ(tree.CheckStructure(), "") << "op " << op;
            ASSERT_STREQ(unique.CheckStructure(), "") << "op " << op;
        }
    }
    std::vector<std::pair<Key, std::vector<uint64_t>>> expected;
    for (auto it = model.begin(); it != model.end();) {
        auto range = model.equal_range(it->first);
        std::vector<uint64_t> ids;
        for (auto j = range.first; j != range.second; ++j) ids.push_back(j->second);
        std::sort(ids.begin(), ids.end());
        expected.emplace_back(it->first, ids);
        it = range.second;
    }
    const auto actual = Contents(tree);
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        ASSERT_TRUE(actual[i].first == expected[i].first);
        ASSERT_EQ(actual[i].second, expected[i].second);
    }
    const auto uniqueActual = Contents(unique);
    ASSERT_EQ(uniqueActual.size(), uniqueModel.size());
    size_t i = 0;
    for (const auto &[k, v] : uniqueModel) {
        ASSERT_TRUE(uniqueActual[i].first == k);
        ASSERT_EQ(uniqueActual[i].second, std::vector<uint64_t>{v});
        bool found;
        ASSERT_EQ(unique.FindValue(k, found), v);
        ASSERT_TRUE(found);
        ++i;
    }
    tree.Release();
    EXPECT_EQ(tree.Root(), nullptr);
}

} // namespace

// One case per key width, so each runs as its own test process.
TEST(DBLiteIndex, RandomOperationsAgreeWithMultimap1Byte) {
    RandomAgainstMultimap<uint8_t>(256, 1);
}
TEST(DBLiteIndex, RandomOperationsAgreeWithMultimap2Bytes) {
    RandomAgainstMultimap<uint16_t>(20000, 2);
}
TEST(DBLiteIndex, RandomOperationsAgreeWithMultimap4Bytes) {
    RandomAgainstMultimap<uint32_t>(30000, 3);
}
TEST(DBLiteIndex, RandomOperationsAgreeWithMultimap8Bytes) {
    RandomAgainstMultimap<uint64_t>(30000, 4);
}
TEST(DBLiteIndex, RandomOperationsAgreeWithMultimap16Bytes) {
    RandomAgainstMultimap<TDBLiteKey128>(30000, 5);
}

TEST(DBLiteIndex, SplitMergeAndBorrowFollowTheNodeRules) {
    std::pmr::unsynchronized_pool_resource heap;
    TDBLiteBTree<uint32_t> tree(true, &heap);
    for (uint32_t k = 1; k <= 41; ++k) ASSERT_EQ(tree.InsertKey(k, k * 10), irDone);
    // 41 ascending keys: leaves of 20 and 21 under a root holding key 21.
    auto *root = tree.Root();
    ASSERT_FALSE(root->IsLeaf);
    ASSERT_EQ(root->Count, 1);
    EXPECT_EQ(root->Keys[1], 21u);
    EXPECT_EQ(root->Child(0)->Count, 20);
    EXPECT_EQ(root->Child(1)->Count, 21);
    EXPECT_EQ(root->Child(0)->NextLeaf, root->Child(1));
    // Removing the first key of a non-leftmost leaf moves the separator.
    ASSERT_EQ(tree.RemoveKey(21, 0), irDone);
    EXPECT_EQ(tree.Root()->Keys[1], 22u);
    // Removing the first key of the leftmost leaf touches no ancestor.
    ASSERT_EQ(tree.RemoveKey(1, 0), irDone); // left leaf 19, right 20: merge into one leaf of 39
    EXPECT_TRUE(tree.Root()->IsLeaf);
    EXPECT_EQ(tree.Root()->Count, 39);
    EXPECT_STREQ(tree.CheckStructure(), "");

    // Borrow: a leaf of 20 whose left sibling holds 25 leaves 22 and 22.
    TDBLiteBTree<uint32_t> b(true, &heap);
    for (uint32_t k = 1; k <= 41; ++k) b.InsertKey(k * 2, k);
    for (uint32_t k = 0; k < 5; ++k)
        b.InsertKey(3 + 2 * k, 100 + k); // five more keys into the left leaf: 25 and 21
    b.RemoveKey(82, 0);                  // right leaf: 20
    ASSERT_EQ(b.Root()->Child(0)->Count, 25);
    ASSERT_EQ(b.Root()->Child(1)->Count, 20);
    b.RemoveKey(80, 0);
    EXPECT_EQ(b.Root()->Child(0)->Count, 22);
    EXPECT_EQ(b.Root()->Child(1)->Count, 22);
    EXPECT_STREQ(b.CheckStructure(), "");
}

TEST(DBLiteIndex, KeysCompareUnsignedAndRowIdListsStaySorted) {
    std::pmr::unsynchronized_pool_resource heap;
    TDBLiteBTree<uint32_t> t(false, &heap);
    // A signed -1 sorts after 2147483647.
    t.InsertKey(0xFFFFFFFFu, 608);
    t.InsertKey(0x7FFFFFFFu, 608);
    auto *leaf = t.Root();
    EXPECT_EQ(leaf->Keys[1], 0x7FFFFFFFu);
    EXPECT_EQ(leaf->Keys[2], 0xFFFFFFFFu);
    // Row ids come back ascending; a repeated one gives 2; row id 0 removes the whole key.
    for (uint64_t id : {832u, 608u, 720u}) EXPECT_EQ(t.InsertKey(5, id), irDone);
    EXPECT_EQ(t.InsertKey(5, 720), irRowIdPresent);
    const auto list = t.FindList(TDBLiteKey128{5, 0});
    EXPECT_EQ(std::vector<uint64_t>(list.begin(), list.end()),
              (std::vector<uint64_t>{608, 720, 832}));
    EXPECT_EQ(t.RemoveKey(5, 999), irKeyPresent);
    EXPECT_EQ(t.RemoveKey(5, 0), irDone);
    EXPECT_TRUE(t.FindList(TDBLiteKey128{5, 0}).empty());
    // A 128-bit key whose first eight bytes are smaller sorts first.
    TDBLiteBTree<TDBLiteKey128> w(true, &heap);
    w.InsertKey({2, 0}, 1);
    w.InsertKey({1, ~0ull}, 2);
    EXPECT_EQ(w.Root()->Keys[1].Lo, 1u);
}

TEST(DBLiteIndex, CapacityScheduleAndListResizing) {
    struct Case {
        int64_t count;
        uint32_t capacity;
    };
    for (const Case &c : {Case{1, 1},
                          {2, 2},
                          {4, 4},
                          {5, 6},
                          {6, 0},
                          {7, 8},
                          {9, 9},
                          {10, 11},
                          {12, 13},
                          {14, 19},
                          {20, 28},
                          {1695944113, 2147483647},
                          {0, 0}})
        EXPECT_EQ(RowIdListCapacity(c.count), c.capacity) << c.count;
    std::pmr::unsynchronized_pool_resource heap;
    TDBLiteRowIdList list;
    for (uint64_t id = 1; id <= 20; ++id) ASSERT_EQ(RowIdListAdd(list, &heap, id), irDone);
    EXPECT_EQ(list.Capacity, 28u);
    ASSERT_TRUE(RowIdListRemove(list, &heap, 7));
    EXPECT_EQ(list.Capacity, 19u);
    EXPECT_EQ(list.Count, 19);
    heap.deallocate(list.Entries, list.Capacity * sizeof(uint64_t), alignof(uint64_t));
}

namespace {
// A heap that refuses every allocation after a given number.
class LimitedHeap : public std::pmr::memory_resource {
public:
    explicit LimitedHeap(int allowed) : allowed_(allowed) {}
    int allowed_;

private:
    void *do_allocate(size_t bytes, size_t align) override {
        if (allowed_-- <= 0) throw std::bad_alloc();
        return std::pmr::new_delete_resource()->allocate(bytes, align);
    }
    void do_deallocate(void *p, size_t bytes, size_t align) override {
        std::pmr::new_delete_resource()->deallocate(p, bytes, align);
    }
    bool do_is_equal(const memory_resource &o) const noexcept override { return this == &o; }
};
} // namespace

TEST(DBLiteIndex, ListThatCannotGrowReportsTheFailure) {
    LimitedHeap heap(1000);
    TDBLiteBTree<uint64_t> t(false, &heap);
    ASSERT_EQ(t.InsertKey(9, 608), irDone);
    ASSERT_EQ(t.InsertKey(9, 720), irDone);
    heap.allowed_ = 0;
    // The list is full at capacity 2: growing fails, and the insert says so.
    EXPECT_EQ(t.InsertKey(9, 832), irNoMemory);
    EXPECT_EQ(t.FindList(TDBLiteKey128{9, 0}).size(), 2u);
    // A new key's lone id needs no memory of its own; its second id needs a list that cannot
    // be had, and the key keeps its one id.
    EXPECT_EQ(t.InsertKey(10, 832), irDone);
    EXPECT_EQ(t.InsertKey(10, 944), irNoMemory);
    const auto left = t.FindList(TDBLiteKey128{10, 0});
    EXPECT_EQ(std::vector<uint64_t>(left.begin(), left.end()), std::vector<uint64_t>{832});
    EXPECT_STREQ(t.CheckStructure(), "");
    heap.allowed_ = 1000;
    t.Release();
}

namespace {
// A heap that frees everything when it goes, counting what is handed back before that.
class CountingHeap : public std::pmr::memory_resource {
public:
    int frees = 0;
    size_t held = 0;

private:
    std::pmr::unsynchronized_pool_resource pool_;
    void *do_allocate(size_t bytes, size_t align) override {
        held += bytes;
        return pool_.allocate(bytes, align);
    }
    void do_deallocate(void *p, size_t bytes, size_t align) override {
        ++frees;
        held -= bytes;
        pool_.deallocate(p, bytes, align);
    }
    bool do_is_equal(const memory_resource &o) const noexcept override { return this == &o; }
};
} // namespace

// Closing at exit: an abandoned index hands back no node one by one (its heap is destroyed whole
// right after; under the leak checker nothing is left over), while a released one hands back all.
TEST(DBLiteIndex, AbandonedIndexHandsBackNothingNodeByNode) {
    for (const bool unique : {true, false}) {
        SCOPED_TRACE(unique);
        for (const bool abandon : {true, false}) {
            CountingHeap heap;
            {
                TDBLiteBTree<TDBLiteKey128> t(unique, &heap);
                for (uint64_t k = 1; k <= 5000; ++k)
                    ASSERT_EQ(t.InsertKey(TDBLiteKey128{unique ? k : k % 2000, 7}, 608 + k * 112),
                              irDone);
                const int before = heap.frees;
                abandon ? t.Abandon() : t.Release();
                EXPECT_EQ(t.KeyCount(), 0u);
                EXPECT_EQ(t.Root(), nullptr);
                if (abandon) {
                    EXPECT_EQ(heap.frees, before);
                } else {
                    EXPECT_GT(heap.frees, before);
                    EXPECT_EQ(heap.held, 0u); // every node and list handed back
                }
            }
        }
    }
}

// A key of a non-unique tree keeps a lone row id in its leaf and takes a list only at its second
// id; the list goes again when one id is left. Each step is checked against a multimap: the
// result, the key's ids in order, whether a list stands behind the key, and the tree's rules.
TEST(DBLiteIndex, LoneRowIdStandsInItsLeafUntilASecondComes) {
    constexpr uint64_t kTop = uint64_t(1) << 63; // a row id no file offset can be
    enum Op { Add, Del };
    struct Step {
        Op op;
        uint64_t key, id;
        int32_t rc;
    };
    const Step
        steps[] =
            {
                {Add, 7, 720, irDone},         // 0 -> 1: in the leaf
                {Add, 7, 720, irRowIdPresent}, // the same id again
                {Del, 7, 608, irKeyPresent},   // an id the key does not hold
                {Add, 7, 608, irDone},         // 1 -> 2: a list, the smaller id first
                {Add, 7, 832, irDone},         // 2 -> 3
                {Del, 7, 720, irDone},         // 3 -> 2
                {Del, 7, 608, irDone},         // 2 -> 1: back into the leaf
                {Del, 7, 832, irDone},         // 1 -> 0: the key goes
                {Del, 7, 832, irKeyPresent},   // absent key
                {Add, 9, 944, irDone},         // 1 -> 2 -> 1 -> 2 -> 0 (whole key by id 0)
                {Add, 9, 1056, irDone},
                {Del, 9, 1056, irDone},
                {Add, 9, 1168, irDone},
                {Del, 9, 0, irDone},
                {Add, 5, kTop | 5, irDone}, // a top-bit id stays in a list even alone
                {Add, 5, 608, irDone},
                {Del, 5, 608, irDone},
                {Del, 5, kTop | 5, irDone},
                {Add, 5, 0, irDone}, // row id 0 is a value like any other
                {Add, 5, 608, irDone},
                {Del, 5, 0, irDone}, // ... but removing by 0 takes the whole key
            };
    std::pmr::unsynchronized_pool_resource heap;
    TDBLiteBTree<uint64_t> tree(false, &heap);
    // Neighbours, so that the keys of the steps share a leaf with others and move in splits.
    std::multimap<uint64_t, uint64_t> model;
    for (uint64_t k = 100; k < 400; ++k) {
        ASSERT_EQ(tree.InsertKey(k, 608 + k), irDone);
        model.emplace(k, 608 + k);
    }
    int n = 0;
    for (const Step &s : steps) {
        SCOPED_TRACE(n++);
        auto range = model.equal_range(s.key);
        if (s.op == Add) {
            ASSERT_EQ(tree.InsertKey(s.key, s.id), s.rc);
            if (s.rc == irDone) model.emplace(s.key, s.id);
        } else {
            ASSERT_EQ(tree.RemoveKey(s.key, s.id), s.rc);
            if (s.rc == irDone) {
                if (s.id == 0)
                    model.erase(s.key);
                else
                    for (auto it = range.first; it != range.second; ++it)
                        if (it->second == s.id) {
                            model.erase(it);
                            break;
                        }
            }
        }
        std::vector<uint64_t> expected;
        range = model.equal_range(s.key);
        for (auto it = range.first; it != range.second; ++it) expected.push_back(it->second);
        std::sort(expected.begin(), expected.end());
        const auto found = tree.FindList(TDBLiteKey128{s.key, 0});
        EXPECT_EQ(std::vector<uint64_t>(found.begin(), found.end()), expected);
        const bool list = expected.size() > 1 || (expected.size() == 1 && (expected[0] & kTop));
        EXPECT_EQ(tree.FindRowIdList(s.key) != nullptr, list);
        ASSERT_STREQ(tree.CheckStructure(), "");
        std::set<uint64_t> keys;
        for (const auto &kv : model) keys.insert(kv.first);
        ASSERT_EQ(tree.KeyCount(), keys.size());
    }
    // The ids of every key still agree with the model, read back through the leaves.
    std::vector<std::pair<uint64_t, std::vector<uint64_t>>> expected;
    for (const auto &[k, id] : model) {
        if (expected.empty() || expected.back().first != k) expected.push_back({k, {}});
        expected.back().second.push_back(id);
    }
    for (auto &e : expected) std::sort(e.second.begin(), e.second.end());
    EXPECT_EQ(Contents(tree), expected);
}

// Keys that come in random order leave the leaves about four fifths full (splitting alone leaves
// two thirds), and the nodes cost their own size: the slabs they are cut from hold little more.
TEST(DBLiteIndex, RandomKeysFillTheLeavesAndSlabsHoldLittleMoreThanTheNodes) {
    std::pmr::unsynchronized_pool_resource heap;
    TDBLiteBTree<TDBLiteKey128> tree(true, &heap);
    std::mt19937_64 rng(17);
    constexpr int kKeys = 200000;
    for (int i = 0; i < kKeys; ++i) ASSERT_EQ(tree.InsertKey({rng(), rng()}, 608 + i), irDone);
    ASSERT_STREQ(tree.CheckStructure(), "");
    size_t leaves = 0, nodes = 0;
    std::vector<const TDBLiteBTree<TDBLiteKey128>::Node *> stack{tree.Root()};
    while (!stack.empty()) {
        const auto *n = stack.back();
        stack.pop_back();
        ++nodes;
        if (n->IsLeaf)
            ++leaves;
        else
            for (int i = 0; i <= n->Count; ++i) stack.push_back(n->Child(i));
    }
    const double fill = double(kKeys) / double(leaves * TDBLiteBTree<TDBLiteKey128>::kMaxKeys);
    EXPECT_GT(fill, 0.8);
    EXPECT_LT(double(tree.SlabBytes()),
              1.15 * double(nodes * sizeof(TDBLiteBTree<TDBLiteKey128>::Node)));
}

// Rows as the file-key table reads them back: row id to the key the row holds.
using TRowKeys = std::unordered_map<uint64_t, TDBLiteKey128>;

class TFakeRows final : public TDBLiteRowKeys {
public:
    explicit TFakeRows(const TRowKeys &rows) : rows_(rows) {}
    bool KeyOfRowId(uint64_t rowId, TDBLiteKey128 &key) const override {
        const auto it = rows_.find(rowId);
        if (it == rows_.end()) return false;
        key = it->second;
        return true;
    }

private:
    const TRowKeys &rows_;
};

// The file-key table against an ordered map, through growth, removals that shift runs back,
// keys alike in one half, clustered small keys, keys that share their hash bits (so only the
// rows tell them apart) and row ids too large for a slot.
TEST(DBLiteKeyHash, RandomOperationsAgreeWithAMapAndKeepThePlacementRules) {
    std::pmr::unsynchronized_pool_resource heap;
    struct Case {
        const char *name;
        uint64_t keySpace;
        bool sameLo; // keys differ in the high half only
        int hashBits;
    };
    const int full = TDBLiteKeyHash::kHashBits;
    for (const Case c :
         {Case{"small keys", 3000, false, full}, Case{"wide keys", 1ull << 62, false, full},
          Case{"high half only", 5000, true, full}, Case{"few hash bits", 3000, false, 4},
          Case{"one hash bit", 800, true, 1}}) {
        SCOPED_TRACE(c.name);
        TRowKeys rows;
        TDBLiteKeyHash index(&heap, std::make_unique<TFakeRows>(rows), c.hashBits);
        std::map<std::pair<uint64_t, uint64_t>, uint64_t> model;
        std::mt19937_64 rng(42);
        auto keyOf = [&](uint64_t v) {
            return c.sameLo ? TDBLiteKey128{7, v} : TDBLiteKey128{v, v % 3};
        };
        const int ops = kRandomOps / 5;
        int absentReads = 0;
        for (int op = 0; op < ops; ++op) {
            const uint64_t v = rng() % c.keySpace;
            const TDBLiteKey128 key = keyOf(v);
            const auto mk = std::make_pair(key.Lo, key.Hi);
            const auto it = model.find(mk);
            switch (rng() % 5) {
            case 0:
            case 1: {
                // One row in 16 lies beyond what a slot can name.
                const uint64_t id =
                    (op % 16 == 5 ? TDBLiteKeyHash::kRowMask + 1 : 608) + 8 * uint64_t(op);
                // The row holds its key before the index hears of it, as in the table.
                rows[id] = key;
                ASSERT_EQ(index.Insert(key, id), it == model.end() ? irDone : irKeyPresent);
                if (it == model.end())
                    model.emplace(mk, id);
                else
                    rows.erase(id);
                break;
            }
            case 2:
                ASSERT_EQ(index.Remove(key, it == model.end() ? 1 : it->second),
                          it == model.end() ? irKeyPresent : irDone);
                if (it != model.end()) {
                    rows.erase(it->second);
                    model.erase(it);
                }
                break;
            case 3: {
                // Only the entry that names the row goes; a row id it does not name (no row's:
                // the caller's row holds the key) leaves it.
                const uint64_t id = it == model.end() ? 608 : it->second;
                ASSERT_EQ(index.RemoveOfRow(key, id + 4), irKeyPresent);
                ASSERT_EQ(index.FindRowId(key), it == model.end() ? 0 : id);
                ASSERT_EQ(index.RemoveOfRow(key, id), it == model.end() ? irKeyPresent : irDone);
                if (it != model.end()) {
                    rows.erase(it->second);
                    model.erase(it);
                }
                break;
            }
            default: {
                const uint64_t want = it == model.end() ? 0 : it->second;
                ASSERT_EQ(index.FindRowId(key), want);
                // The same through a caller's own reading of the rows.
                struct Check {
                    const TRowKeys *Rows;
                    int Reads = 0;
                } check{&rows};
                auto holds = [](const void *context, uint64_t rowId, const TDBLiteKey128 &k) {
                    auto &c = *const_cast<Check *>(static_cast<const Check *>(context));
                    ++c.Reads;
                    const auto row = c.Rows->find(rowId);
                    return row != c.Rows->end() && row->second == k;
                };
                ASSERT_EQ(index.FindRowIdCheckedBy(key, holds, &check), want);
                // With all hash bits a present key in a slot reads its own row alone, and an
                // absent one rarely any (once in 2^kHashBits / keys).
                if (c.hashBits == full && want != 0 && want <= TDBLiteKeyHash::kRowMask)
                    ASSERT_EQ(check.Reads, 1);
                if (want == 0) absentReads += check.Reads;
                // The likely row of a present key is its own; of an absent key, none or a row
                // that holds another key (its reader tells them apart).
                const uint64_t likely = index.FindLikelyRowId(key);
                if (want != 0)
                    ASSERT_EQ(likely, want);
                else if (likely != 0)
                    ASSERT_FALSE(rows.at(likely) == key);
                break;
            }
            }
            if (op % 20011 == 0) {
                ASSERT_STREQ(index.CheckStructure(), "");
            }
        }
        ASSERT_STREQ(index.CheckStructure(), "");
        ASSERT_EQ(index.KeyCount(), model.size());
        EXPECT_GT(index.WideKeys(), 0u);
        if (c.hashBits == full) EXPECT_LE(absentReads, 10);
        for (const auto &[k, id] : model) ASSERT_EQ(index.FindRowId({k.first, k.second}), id);
        // Many keys looked up at once, present and absent ones mixed (the look-up asks for
        // the slots of keys ahead while it reads one): each gets what a look-up of its own
        // gives, the last ones of the list too.
        {
            std::vector<TDBLiteKey128> keys;
            for (const auto &[k, id] : model) {
                keys.push_back({k.first, k.second});
                if (keys.size() % 3 == 0) keys.push_back(keyOf(c.keySpace + keys.size()));
            }
            for (size_t n : {keys.size(), size_t(5), size_t(0)}) {
                std::vector<uint64_t> ids(n + 1, 99);
                index.FindLikelyRowIds({keys.data(), n}, ids.data());
                for (size_t i = 0; i < n; ++i) ASSERT_EQ(ids[i], index.FindLikelyRowId(keys[i])) << i;
                ASSERT_EQ(ids[n], 99u) << "nothing written past the list";
            }
        }
        // A row whose bytes name another key is not found under its old one, and a key with
        // the hash bits of a stored one but another row is not taken for it.
        if (!model.empty()) {
            const auto [k, id] = *model.begin();
            rows[id] = TDBLiteKey128{~k.first, ~k.second};
            EXPECT_EQ(index.FindRowId({k.first, k.second}), 0u);
            rows[id] = TDBLiteKey128{k.first, k.second};
        }
        // Everything out again: the table is empty and finds nothing.
        for (const auto &[k, id] : model) ASSERT_EQ(index.Remove({k.first, k.second}, id), irDone);
        EXPECT_EQ(index.KeyCount(), 0u);
        EXPECT_STREQ(index.CheckStructure(), "");
        EXPECT_EQ(index.FindRowId(keyOf(1)), 0u);
    }
}

// Growth from empty, as the first scan's inserts make it: the table takes about ten bytes a key
// at any time, and the keys stay found through every growth.
TEST(DBLiteKeyHash, GrowsFromEmptyAtAboutTenBytesAKey) {
    std::pmr::unsynchronized_pool_resource heap;
    TRowKeys rows;
    TDBLiteKeyHash index(&heap, std::make_unique<TFakeRows>(rows));
    std::mt19937_64 rng(7);
    std::vector<std::pair<TDBLiteKey128, uint64_t>> added;
    uint64_t growths = 0, capacity = 0;
    for (uint64_t k = 0; k < 200000; ++k) {
        const TDBLiteKey128 key{rng(), rng()};
        const uint64_t id = 608 + 96 * k;
        rows[id] = key;
        ASSERT_EQ(index.Insert(key, id), irDone);
        added.emplace_back(key, id);
        if (index.Capacity() != capacity) {
            ++growths;
            capacity = index.Capacity();
            ASSERT_STREQ(index.CheckStructure(), "") << k;
        }
        // An array of a MiB or more fills the whole huge pages it is mapped in anyway.
        const double mapped = std::ceil(13.5 * double(k + 1) / double(2 << 20)) * double(2 << 20);
        if (k > 1000) {
            ASSERT_LE(double(index.Bytes()), std::max(13.5 * double(k + 1), mapped)) << k;
        }
    }
    EXPECT_GT(growths, 10u);
    for (const auto &[key, id] : added) ASSERT_EQ(index.FindRowId(key), id);
}

// A first scan grows the index from empty while it writes its files' rows, after a walk that
// freed large blocks; from then on the process's heap serves arrays of up to a few MiB from its
// own memory and keeps there what is freed. The index, made as the cache makes it, leaves no old
// array of its growth behind in the heap (they came to more than the index itself, resident to
// the end of the process).
TEST(DBLiteKeyHash, GrowthLeavesNoOldArrayInTheHeap) {
    if (qbtest::kSanitizerHeap) GTEST_SKIP() << "a sanitizer's allocator keeps its own books";
    {
        std::vector<char> walk(size_t(8) << 20, 1); // a large block, freed as the walk's are
    }
    std::pmr::unsynchronized_pool_resource heap(platform::HugePageResource());
    constexpr uint64_t kKeys = 120000; // past 900 KB of slots, short of the MiB mapped anyway
    TRowKeys rows;
    rows.reserve(kKeys);
    TDBLiteKeyHash index(&heap, std::make_unique<TFakeRows>(rows));
    std::mt19937_64 rng(11);
    // As a scan's worker: in a thread of its own (its own part of the heap), reading each file
    // into a buffer of its own and keeping a little of what it finds (its groups' lists).
    std::vector<std::unique_ptr<char[]>> kept;
    kept.reserve(kKeys / 16);
    const int64_t freeBefore = int64_t(mallinfo2().fordblks);
    std::thread worker([&] {
        for (uint64_t k = 0; k < kKeys; ++k) {
            const TDBLiteKey128 key{rng(), rng()};
            const uint64_t id = 608 + 96 * k;
            rows[id] = key;
            ASSERT_EQ(index.Insert(key, id), irDone);
            auto buffer = std::make_unique<char[]>(16384);
            buffer[k % 16384] = 1;
            if (k % 16 == 0) kept.push_back(std::make_unique<char[]>(64));
        }
    });
    worker.join();
    const int64_t left = int64_t(mallinfo2().fordblks) - freeBefore;
    std::printf("%lld bytes left free in the heap\n", static_cast<long long>(left));
    EXPECT_LT(left, int64_t(128) << 10) << "bytes of old arrays left free in the heap";
    EXPECT_STREQ(index.CheckStructure(), "");
    rng.seed(11);
    for (uint64_t k = 0; k < kKeys; ++k) {
        const TDBLiteKey128 key{rng(), rng()};
        ASSERT_EQ(index.FindRowId(key), 608 + 96 * k);
    }
}

TEST(DBLiteKeyHash, LoadTakesPairsInAnyOrderAndRefusesAKeyTwice) {
    std::pmr::unsynchronized_pool_resource heap;
    std::vector<std::pair<TDBLiteKey128, uint64_t>> pairs;
    TRowKeys rows;
    for (uint64_t k = 0; k < 50000; ++k) {
        pairs.emplace_back(TDBLiteKey128{k * 2654435761u % 1000003u, k % 5}, 608 + 112 * k);
        rows[pairs.back().second] = pairs.back().first;
    }
    TDBLiteKeyHash loaded(&heap, std::make_unique<TFakeRows>(rows));
    ASSERT_TRUE(loaded.LoadsUnsorted());
    ASSERT_TRUE(loaded.Load(pairs));
    EXPECT_STREQ(loaded.CheckStructure(), "");
    EXPECT_EQ(loaded.KeyCount(), pairs.size());
    for (const auto &[key, id] : pairs) ASSERT_EQ(loaded.FindRowId(key), id);
    EXPECT_EQ(loaded.FindRowId({1000004, 0}), 0u);
    // Room is left for the rows a scan adds: the next eighth does not grow the table.
    const uint64_t capacity = loaded.Capacity();
    for (uint64_t k = 0; k < pairs.size() / 8; ++k) {
        rows[100000000 + 8 * k] = TDBLiteKey128{2000000 + k, 0};
        ASSERT_EQ(loaded.Insert({2000000 + k, 0}, 100000000 + 8 * k), irDone);
    }
    EXPECT_EQ(loaded.Capacity(), capacity);
    EXPECT_LT(double(loaded.Bytes()) / double(pairs.size()), 11.0);
    // A loaded index takes no second load; a key twice leaves a fresh one empty.
    EXPECT_FALSE(loaded.Load(pairs));
    pairs.push_back(pairs[123]);
    pairs.back().second = 1;
    rows[1] = pairs[123].first;
    TDBLiteKeyHash refused(&heap, std::make_unique<TFakeRows>(rows));
    EXPECT_FALSE(refused.Load(pairs));
    EXPECT_EQ(refused.KeyCount(), 0u);
    EXPECT_EQ(refused.FindRowId(pairs[0].first), 0u);
}

// A load reads no row, even where keys share their hash bits: a key twice is told from two
// keys alike in their bits by the pairs alone. The rows are only there after the load.
TEST(DBLiteKeyHash, LoadReadsNoRowWhereHashBitsAreAlike) {
    std::pmr::unsynchronized_pool_resource heap;
    TRowKeys rows;
    std::vector<std::pair<TDBLiteKey128, uint64_t>> pairs;
    for (uint64_t k = 0; k < 4000; ++k)
        pairs.emplace_back(TDBLiteKey128{k * 0x9E3779B97F4A7C15ull, k}, 608 + 136 * k);
    // A row beyond what a slot names, loaded beside the others.
    pairs.emplace_back(TDBLiteKey128{5, 5}, TDBLiteKeyHash::kRowMask + 9);
    for (const int bits : {TDBLiteKeyHash::kHashBits, 6}) {
        SCOPED_TRACE(bits);
        rows.clear();
        TDBLiteKeyHash loaded(&heap, std::make_unique<TFakeRows>(rows), bits);
        ASSERT_TRUE(loaded.Load(pairs));
        for (const auto &[key, id] : pairs) rows[id] = key;
        ASSERT_STREQ(loaded.CheckStructure(), "");
        for (const auto &[key, id] : pairs) {
            ASSERT_EQ(loaded.FindRowId(key), id);
            ASSERT_EQ(loaded.FindLikelyRowId(key), id);
        }
        // The same key under a second row, among keys alike in their bits: refused.
        auto twice = pairs;
        twice.emplace_back(pairs[1234].first, 608 + 136 * 5000);
        rows.clear();
        TDBLiteKeyHash refused(&heap, std::make_unique<TFakeRows>(rows), bits);
        EXPECT_FALSE(refused.Load(twice));
        EXPECT_EQ(refused.KeyCount(), 0u);
    }
}
