#include "scan/pools/ContentHash.h"

#include "scan/ScanItem.h"

#include "core/ExceptionEx.h"
#include "core/Logs.h"
#include "database/DBLiteDatabase.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

THashCounters gHashCounters;

namespace {

thread_local const TReadingGate *tGate = nullptr;

bool Stopped(const std::atomic<bool> *stop) {
    return stop && stop->load(std::memory_order_acquire);
}

// Hashes one part of the item's file; counts the open and the bytes.
uint64_t HashFilePart(TScanItem &item, int part, const uint64_t *part1,
                      const THashSettings &settings, const std::atomic<bool> *stop) {
    const uint64_t size = EffectiveSize(item);
    if (size == 0) return 0;
    // Parts 2 and 3 continue from part 1 at offset 4096: nothing is left to read in a file of
    // at most 4096 bytes, and the value is the seed (part 2 = part 1 for every way of asking).
    if (part != 1 && part1 && size <= kFileHashFirstBytes) return *part1;
    const QString path = item.CacheFile4Analysis(true);
    gHashCounters.FilesOpened.fetch_add(1, std::memory_order_relaxed);
    int64_t bytes = 0;
    const TReadingGate *gate = part == 1 ? nullptr : tGate;
    const uint64_t value = ComputeFileHashPart(
        path, size, part, part1, settings, stop,
        [&bytes](uint64_t, uint64_t length) { bytes += int64_t(length); },
        gate ? std::function<void(int)>([gate, size](int fd) { (*gate)(fd, size); })
             : std::function<void(int)>());
    gHashCounters.BytesRead.fetch_add(bytes, std::memory_order_relaxed);
    return value;
}

// Parts 1 and 2 with one opening of the file where the algorithm allows it (true: done, or
// stopped with nothing set).
bool HashBothParts(TScanItem &item, const THashSettings &settings, const std::atomic<bool> *stop) {
    const uint64_t size = EffectiveSize(item);
    if (!HashPartsTogether(size, settings)) return false;
    const QString path = item.CacheFile4Analysis(true);
    gHashCounters.FilesOpened.fetch_add(1, std::memory_order_relaxed);
    int64_t bytes = 0;
    uint64_t p1 = 0, p2 = 0;
    const bool hashed =
        ComputeFileHashParts12(path, size, settings, stop, p1, p2,
                               [&bytes](uint64_t, uint64_t length) { bytes += int64_t(length); });
    gHashCounters.BytesRead.fetch_add(bytes, std::memory_order_relaxed);
    if (!hashed || Stopped(stop)) return hashed;
    TTFRowCore &r = item.Row;
    r.Hash1 = int64_t(p1);
    r.Hash2 = int64_t(p2);
    r.Hash1Stored = r.Hash2Stored = 1;
    return true;
}

// Parts stored by another algorithm are unknown: all flags drop together so that no part of
// the old algorithm is mixed with one of the new.
void DropForeignParts(TScanItem &item, uint8_t tag) {
    TTFRowCore &r = item.Row;
    if (r.ExtraByteA == int8_t(tag)) return;
    if (r.Hash1Stored || r.Hash2Stored || r.Hash3Stored) {
        r.Hash1Stored = r.Hash2Stored = r.Hash3Stored = 0;
        r.Hash1 = r.Hash2 = r.Hash3 = 0;
    }
    r.ExtraByteA = int8_t(tag);
}

} // namespace

void SetReadingGate(const TReadingGate *gate) {
    tGate = gate;
}

uint64_t EffectiveSize(const TScanItem &item) {
    return item.ContentSize();
}

uint8_t HashAlgoTag(const THashSettings &settings) {
    return uint8_t(HashAlgoChoice(settings.HashAlgo));
}

bool IsPartKnown(const TScanItem &item, int32_t k, const THashSettings &settings) {
    const TTFRowCore &r = item.Row;
    if (r.ExtraByteA != int8_t(HashAlgoTag(settings))) return false;
    switch (k) {
    case 1: return r.Hash1Stored != 0;
    case 2: return r.Hash2Stored != 0;
    case 3: return r.Hash3Stored != 0;
    case 12: return r.Hash1Stored != 0 && r.Hash2Stored != 0;
    default: return false;
    }
}

bool ComputeHashPart(TScanItem &item, int32_t k, const THashSettings &settings,
                     const std::atomic<bool> *stop, bool store) {
    if (IsPartKnown(item, k, settings)) return false;
    if (k != 1 && k != 2 && k != 3 && k != 12) return false;
    DropForeignParts(item, HashAlgoTag(settings));
    TTFRowCore &r = item.Row;
    bool changed = false;
    auto part1 = [&](bool smallCopy) {
        if (r.Hash1Stored) return true;
        const uint64_t v = HashFilePart(item, 1, nullptr, settings, stop);
        if (Stopped(stop)) return false;
        r.Hash1 = int64_t(v);
        r.Hash1Stored = 1;
        if (smallCopy && EffectiveSize(item) <= kFileHashFirstBytes) {
            r.Hash2 = r.Hash1;
            r.Hash2Stored = 1;
        }
        changed = true;
        return true;
    };
    auto part2 = [&]() {
        if (r.Hash2Stored) return true;
        if (r.Hash1Stored && EffectiveSize(item) <= kFileHashFirstBytes) {
            r.Hash2 = r.Hash1; // the whole file lies in part 1
            r.Hash2Stored = 1;
            changed = true;
            return true;
        }
        uint64_t seed = uint64_t(r.Hash1);
        const uint64_t v = HashFilePart(item, 2, r.Hash1Stored ? &seed : nullptr, settings, stop);
        if (Stopped(stop)) return false;
        r.Hash2 = int64_t(v);
        r.Hash2Stored = 1;
        changed = true;
        return true;
    };
    switch (k) {
    case 1: part1(true); break;
    case 2: part2(); break;
    case 3: {
        // Part 3 is seeded with part 1, which must be known: an unknown (zero or stale) seed
        // would give two identical files different parts 3.
        if (!part1(true)) break;
        uint64_t seed = uint64_t(r.Hash1);
        const uint64_t v = HashFilePart(item, 3, &seed, settings, stop);
        if (Stopped(stop)) break;
        r.Hash3 = int64_t(v);
        r.Hash3Stored = 1;
        changed = true;
        break;
    }
    case 12:
        // One reading for both parts where it pays; part 2 of a small file is part 1 here
        // too, as when the parts are asked one by one.
        if (!r.Hash1Stored && !r.Hash2Stored && HashBothParts(item, settings, stop)) {
            changed = true;
            break;
        }
        if (part1(true)) part2();
        break;
    }
    if (changed && store) item.WriteRow();
    return changed;
}

bool ComputeHashPartUnstored(TScanItem &item, int32_t k, const THashSettings &settings,
                             const std::atomic<bool> *stop) {
    if (IsPartKnown(item, k, settings)) return false;
    try {
        return ComputeHashPart(item, k, settings, stop, false);
    } catch (const ExceptionEx &e) {
        item.SetContentFailed();
        ExceptionEx again = e;
        again.Dump += "\r\n" + item.GetLogText(2);
        throw again;
    } catch (const std::exception &e) {
        item.SetContentFailed();
        throw ExceptionEx::FromException("ScanCompare2CRC", 184, "RetreiveData", e, llError,
                                         item.GetLogText(2));
    } catch (...) {
        item.SetContentFailed();
        throw ExceptionEx("ScanCompare2CRC", 190, "RetreiveData", "Exception...", llError,
                          item.GetLogText(2));
    }
}

void StoreHashParts(const std::vector<TScanItem *> &items, const THashSettings &settings) {
    TDBLiteTable *tf = DbLite ? DbLite->pTF : nullptr;
    if (!tf || items.empty()) return;
    const int8_t tag = int8_t(HashAlgoTag(settings));
    const uint32_t self = TDBLiteTable::CallingThreadId();
    // Each key computed once (an item computes it from its path), outside the table's lock; in
    // key order the look-ups and inserts of the table's index stay near each other.
    std::vector<std::pair<TDBLiteKey128, TScanItem *>> keyed;
    keyed.reserve(items.size());
    // The items were hashed a while ago and lie anywhere in memory: each is asked for a few
    // items ahead of its turn, here and in the writes below.
    constexpr size_t kAhead = 8;
    for (size_t n = 0; n < items.size(); ++n) {
        if (n + kAhead < items.size()) PrefetchRecord(items[n + kAhead], sizeof(TScanItem));
        TScanItem *item = items[n];
        const TTFRowCore &r = item->Row;
        if (r.ExtraByteA != tag || !(r.Hash1Stored || r.Hash2Stored || r.Hash3Stored)) continue;
        keyed.emplace_back(item->Key(), item);
    }
    std::sort(keyed.begin(), keyed.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    tf->BeginWrite();
    try {
        for (size_t n = 0; n < keyed.size(); ++n) {
            if (n + kAhead < keyed.size())
                PrefetchRecord(keyed[n + kAhead].second, sizeof(TScanItem));
            const auto &entry = keyed[n];
            const TDBLiteKey128 &key = entry.first;
            TScanItem *item = entry.second;
            TTFRowCore &r = item->Row;
            uint8_t *row = nullptr;
            if (item->RowId != 0) {
                try {
                    row = tf->RowFromId(item->RowId);
                } catch (const ExceptionEx &) {
                    row = nullptr;
                }
                if (row) {
                    TTFRow head;
                    tf->ReadRowData(row, &head, 16);
                    if (TDBLiteTable::Hdr(row)->Status != kRowNormal || head.KeyLo != key.Lo ||
                        head.KeyHi != key.Hi)
                        row = nullptr;
                }
            }
            auto insert = [&] {
                TTFRow fresh = item->TableRow(key);
                item->StampRow(fresh);
                fresh.FileId = 0;
                if (fresh.Status == dsExcluded) fresh.Status = dsNone;
                uint8_t *made = tf->InsertRow(&fresh, sizeof fresh, false);
                if (made) {
                    item->RowId = tf->IdFromRow(made);
                    item->StampRow();
                    r.FileId = int32_t(tf->GetFieldValue(made, 24));
                }
                return made != nullptr;
            };
            // An item that found no row when it was made almost never has one now: the insert
            // comes first, and its key clash (the same path made twice) sends it to the look-up.
            if (!row && item->RowId == 0 && insert()) continue;
            if (!row) row = tf->FindRowByKey128(0, key);
            if (!row) {
                insert();
                continue;
            }
            const uint32_t owner = TDBLiteTable::Hdr(row)->OwnerThreadId;
            if (owner != 0 && owner != self) continue;
            TTFRow now;
            tf->ReadRowData(row, &now, sizeof now);
            // A row of another version of the file is the business of the row look-up.
            if (!item->RowIsOfFile(now)) continue;
            const TTFRow was = now;
            if (now.ExtraByteA != tag) {
                now.Hash1 = now.Hash2 = now.Hash3 = 0;
                now.Hash1Stored = now.Hash2Stored = now.Hash3Stored = 0;
                now.ExtraByteA = tag;
            }
            if (r.Hash1Stored) {
                now.Hash1 = r.Hash1;
                now.Hash1Stored = 1;
            }
            if (r.Hash2Stored) {
                now.Hash2 = r.Hash2;
                now.Hash2Stored = 1;
            }
            if (r.Hash3Stored) {
                now.Hash3 = r.Hash3;
                now.Hash3Stored = 1;
            }
            // A row that holds these parts already (written with an earlier entry of the item)
            // is left as it is: nothing is new, and the write would dirty its page again.
            if (std::memcmp(&was, &now, sizeof now) != 0) tf->UpdateRow(row, &now);
            item->RowId = tf->IdFromRow(row);
            item->StampRow();
            r.FileId = now.FileId;
        }
    } catch (...) {
        tf->EndWrite();
        throw;
    }
    tf->EndWrite();
}

void RetreiveData(TScanItem &item, int32_t k, const THashSettings &settings,
                  const std::atomic<bool> *stop) {
    if (IsPartKnown(item, k, settings)) return;
    TDBLiteTable *tf = DbLite ? DbLite->pTF : nullptr;
    bool locked = false;
    try {
        if (tf) {
            // A row made now is ours (inserted locked).
            if (item.RowId == 0) {
                locked = item.CreateDbRow(true, false);
                if (!locked) item.FindDbRowShared();
            }
            if (item.RowId != 0 && !locked) {
                // Another thread may be hashing the same file: wait for it, then take its
                // result from the row.
                locked = tf->LockRow(item.RowId, 0, [stop] { return Stopped(stop); });
                if (locked) item.FindDbRow(true);
            }
        }
        if (Stopped(stop)) {
            if (locked) tf->UnlockRow(item.RowId, false);
            return;
        }
        if (!IsPartKnown(item, k, settings)) ComputeHashPart(item, k, settings, stop);
        if (locked) tf->UnlockRow(item.RowId, false);
    } catch (const ExceptionEx &e) {
        item.SetContentFailed();
        if (locked) tf->UnlockRow(item.RowId, false);
        ExceptionEx again = e;
        again.Dump += "\r\n" + item.GetLogText(2);
        throw again;
    } catch (const std::exception &e) {
        item.SetContentFailed();
        if (locked) tf->UnlockRow(item.RowId, false);
        throw ExceptionEx::FromException("ScanCompare2CRC", 184, "RetreiveData", e, llError,
                                         item.GetLogText(2));
    } catch (...) {
        item.SetContentFailed();
        if (locked) tf->UnlockRow(item.RowId, false);
        throw ExceptionEx("ScanCompare2CRC", 190, "RetreiveData", "Exception...", llError,
                          item.GetLogText(2));
    }
}

bool CompareContent(TScanItem &a, TScanItem &b, int32_t mode, const THashSettings &settings,
                    const std::atomic<bool> *stop) {
    if (EffectiveSize(a) != EffectiveSize(b)) return false;
    RetreiveData(a, 1, settings, stop);
    RetreiveData(b, 1, settings, stop);
    if (Stopped(stop)) return false;
    if (a.Row.Hash1 != b.Row.Hash1) return false;
    if (EffectiveSize(a) < kFileHashFirstBytes + 1) return true;
    if (mode == 0) {
        if (IsPartKnown(a, 3, settings) && IsPartKnown(b, 3, settings) &&
            a.Row.Hash3 != b.Row.Hash3)
            return false;
        RetreiveData(a, 2, settings, stop);
        RetreiveData(b, 2, settings, stop);
        if (Stopped(stop)) return false;
        return a.Row.Hash2 == b.Row.Hash2;
    }
    if (IsPartKnown(a, 2, settings) && IsPartKnown(b, 2, settings))
        return a.Row.Hash2 == b.Row.Hash2;
    RetreiveData(a, 3, settings, stop);
    RetreiveData(b, 3, settings, stop);
    if (Stopped(stop)) return false;
    return a.Row.Hash3 == b.Row.Hash3;
}
