// The sub-hash index of a media pool: which items were indexed under each short key, so that the
// grouping step compares an item only with those sharing a key. It refers to items and owns none;
// buckets come out in ascending key order and their items in the order they were added.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <unordered_set>
#include <vector>

class TScanItem;

// The items of one key: a growable array in insertion order and the set of the same pointers.
struct TSubHashBucket {
    std::vector<TScanItem *> Items;
    std::unordered_set<const TScanItem *> Members;

    // Appends item unless the bucket holds it already; true when added.
    bool Add(TScanItem *item) {
        if (!Members.insert(item).second) return false;
        Items.push_back(item);
        return true;
    }
    bool Contains(const TScanItem *item) const { return Members.count(item) != 0; }
    size_t Count() const { return Items.size(); }
};

template <class Key>
class TSubHashIndex {
public:
    using TBuckets = std::map<Key, TSubHashBucket>;

    // Finds the key's bucket or creates an empty one, then adds the item unless the bucket
    // holds it already. True when added.
    bool Add(Key key, TScanItem *item) { return buckets_[key].Add(item); }
    // The key's bucket, or null.
    TSubHashBucket *Find(Key key) {
        auto it = buckets_.find(key);
        return it == buckets_.end() ? nullptr : &it->second;
    }
    const TSubHashBucket *Find(Key key) const {
        auto it = buckets_.find(key);
        return it == buckets_.end() ? nullptr : &it->second;
    }
    // Ascending key order.
    const TBuckets &Buckets() const { return buckets_; }
    size_t KeyCount() const { return buckets_.size(); }
    void Clear() { buckets_.clear(); }

private:
    TBuckets buckets_;
};

// Images and audio index 16-bit keys, videos 32-bit keys.
using TSubHashIndex16 = TSubHashIndex<uint16_t>;
using TSubHashIndex32 = TSubHashIndex<uint32_t>;
