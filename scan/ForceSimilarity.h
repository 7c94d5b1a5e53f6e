// Pairs of files the user declared not similar, kept in the settings store across runs. A pair is
// named by a 64-character key made of the two files' 128-bit item keys, so it survives the scan
// that produced it; every media comparison of the same two files then finds them not similar.
#pragma once

#include "database/DBLiteIndex.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <set>
#include <shared_mutex>
#include <vector>

namespace platform {
class TRegistryStore;
}
class TScanItem;

// The pair key of two item keys: the greater key first (low halves compared first, the high
// halves only when they are equal; item2's key first when both are equal), each written as 32
// upper-case hexadecimal digits, high half first.
QString MakePairKey(const TDBLiteKey128 &key1, const TDBLiteKey128 &key2);
QString MakePairKey(const TScanItem *item1, const TScanItem *item2);

class TForceSimilarity {
public:
    // Creates the store key when missing; with load, reads the stored pair keys. Without a store
    // the process-wide one is used.
    explicit TForceSimilarity(bool load, platform::TRegistryStore *store = nullptr);
    TForceSimilarity(const TForceSimilarity &) = delete;
    TForceSimilarity &operator=(const TForceSimilarity &) = delete;

    // Path of the key below HKEY_CURRENT_USER.
    const QString &KeyPath() const { return keyPath_; }

    // Stores the pairs list1[i], list2[i] (nothing when the lists differ in length) and returns
    // one line per pair: both items' log texts, " -> " and the key. This object's keys do not
    // change: the pairs count from the next scan on.
    QString AddPairs(const std::vector<const TScanItem *> &list1,
                     const std::vector<const TScanItem *> &list2);
    // Deletes the stored pair (and forgets it here); returns its key.
    QString RemovePair(const TScanItem *item1, const TScanItem *item2);
    bool Contains(const TScanItem *item1, const TScanItem *item2) const;
    bool ContainsKey(const QString &pairKey) const;
    // Adds a pair to this object only, nothing stored (a scan put together in code).
    void Add(const TScanItem *item1, const TScanItem *item2);
    // Deletes every stored pair; this object's keys stay.
    void Clear();
    // The stored pair keys.
    void GetKeys(QStringList &keys) const;
    // Number of keys held; read without a lock before every comparison.
    int32_t Count() const { return count_.load(std::memory_order_relaxed); }

private:
    platform::TRegistryStore &store_;
    QString keyPath_;
    mutable std::shared_mutex lock_;
    std::set<QString> keys_; // exact text: keys that differ in case are two keys
    std::atomic<int32_t> count_{0};
};
