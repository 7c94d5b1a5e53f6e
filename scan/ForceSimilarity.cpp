/*
 * Keeps the forced pairs as value names below one key of the settings store, each value written as
 * 0, plus an in-memory set that the comparisons read. The constructor makes sure the key exists
 * and, when asked, loads the names into the set. AddPairs, Clear and GetKeys work on the store
 * only, Add works on the set only, and RemovePair works on both. Every store exception is caught
 * and dropped, so a broken store gives empty results rather than errors. count_ follows the set
 * size after each change so that Contains can skip the lock when the set is empty.
 */
#include "scan/ForceSimilarity.h"

#include "platform/Registry.h"
#include "scan/ScanItem.h"
#include "settings/RegistryRoot.h"

#include <mutex>

using platform::ERegistryException;
using platform::TRegistry;
using platform::TRegistryStore;

namespace {

QString Hex64(uint64_t v) {
    // Field width 16 with '0' fill keeps every half at 16 digits: 255 gives 00000000000000FF.
    return QStringLiteral("%1").arg(v, 16, 16, QLatin1Char('0')).toUpper();
}

QString KeyText(const TDBLiteKey128 &k) {
    return Hex64(k.Hi) + Hex64(k.Lo);
}

} // namespace

QString MakePairKey(const TDBLiteKey128 &key1, const TDBLiteKey128 &key2) {
    // key2 < key1 compares the low halves first.
    return key2 < key1 ? KeyText(key1) + KeyText(key2) : KeyText(key2) + KeyText(key1);
}

QString MakePairKey(const TScanItem *item1, const TScanItem *item2) {
    return MakePairKey(item1->Key(), item2->Key());
}

TForceSimilarity::TForceSimilarity(bool load, TRegistryStore *store)
    : store_(store ? *store : TRegistryStore::Default()),
      keyPath_(RegistrySubKeyPath(QStringLiteral("ForceSimilarity"))) {
    try {
        {
            // This scoped handle only creates the key; the loading below opens a handle of its
            // own.
            TRegistry reg(platform::KEY_READ, store_);
            if (!reg.KeyExists(QLatin1Char('\\') + keyPath_))
                reg.CreateKey(QLatin1Char('\\') + keyPath_);
        }
        if (load) {
            TRegistry reg(platform::KEY_READ, store_);
            if (reg.OpenKeyReadOnly(QLatin1Char('\\') + keyPath_))
                for (const QString &name : reg.GetValueNames()) keys_.insert(name);
        }
    } catch (const ERegistryException &) {
        // Nothing reported: a store that cannot be read gives no forced pairs.
    }
    // Set after the try, so count_ also matches the set when reading threw partway.
    count_ = int32_t(keys_.size());
}

QString TForceSimilarity::AddPairs(const std::vector<const TScanItem *> &list1,
                                   const std::vector<const TScanItem *> &list2) {
    QString text;
    // Lists of different lengths store nothing and give an empty text.
    if (list1.size() != list2.size()) return text;
    try {
        TRegistry reg(platform::KEY_ALL_ACCESS, store_);
        if (!reg.OpenKey(QLatin1Char('\\') + keyPath_, true)) return text;
        for (size_t i = 0; i < list1.size(); ++i) {
            const QString key = MakePairKey(list1[i], list2[i]);
            // A pair already stored is written again under the same name, so a repeated pair stays
            // one value.
            reg.WriteInteger(key, 0);
            text += list1[i]->GetLogText(2) + QLatin1Char(' ') + list2[i]->GetLogText(2) +
                    QStringLiteral(" -> ") + key + QStringLiteral("\r\n");
        }
    } catch (const ERegistryException &) {
    }
    return text;
}

QString TForceSimilarity::RemovePair(const TScanItem *item1, const TScanItem *item2) {
    const QString key = MakePairKey(item1, item2);
    try {
        TRegistry reg(platform::KEY_ALL_ACCESS, store_);
        if (reg.OpenKey(QLatin1Char('\\') + keyPath_, true)) reg.DeleteValue(key);
    } catch (const ERegistryException &) {
    }
    // The in-memory set is updated even when the store deletion threw.
    std::unique_lock lock(lock_);
    keys_.erase(key);
    count_ = int32_t(keys_.size());
    return key;
}

bool TForceSimilarity::Contains(const TScanItem *item1, const TScanItem *item2) const {
    // The relaxed count read avoids building the key and taking the lock in the common case of no
    // forced pairs.
    if (Count() == 0) return false;
    return ContainsKey(MakePairKey(item1, item2));
}

bool TForceSimilarity::ContainsKey(const QString &pairKey) const {
    std::shared_lock lock(lock_);
    return keys_.count(pairKey) != 0;
}

void TForceSimilarity::Add(const TScanItem *item1, const TScanItem *item2) {
    const QString key = MakePairKey(item1, item2);
    std::unique_lock lock(lock_);
    keys_.insert(key);
    count_ = int32_t(keys_.size());
}

void TForceSimilarity::Clear() {
    try {
        TRegistry reg(platform::KEY_ALL_ACCESS, store_);
        // Deleting and recreating the key removes all values at once; keys_ is left as it is, so
        // this object still treats the cleared pairs as forced.
        reg.DeleteKey(QLatin1Char('\\') + keyPath_);
        reg.CreateKey(QLatin1Char('\\') + keyPath_);
    } catch (const ERegistryException &) {
    }
}

void TForceSimilarity::GetKeys(QStringList &keys) const {
    keys.clear();
    try {
        TRegistry reg(platform::KEY_READ, store_);
        // Reads the store, not keys_: pairs stored by AddPairs in this run are included, and pairs
        // added only by Add are not.
        if (reg.OpenKeyReadOnly(QLatin1Char('\\') + keyPath_)) reg.GetValueNames(keys);
    } catch (const ERegistryException &) {
    }
}
