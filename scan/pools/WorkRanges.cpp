// How pool workers get their work: ranges of a drive share's items for the media workers, and
// lists of runs (stretches of equal grouping key) of the merged share for the identical-content
// workers. A share's lock is taken once per hand-out, and no more workers than its budget take
// work of it at the same time.
#include "scan/pools/ScanGroup.h"

#include "scan/Scan.h"
#include "scan/ScanItem.h"
#include "scan/pools/ContentHash.h"

#include "platform/HeapTuning.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace {

// A list of words on pages of its own, resident from the start and given back when it goes.
// From the heap, a list the size of a large tree's items would be mapped apart by the heap, and
// freeing it would raise the heap's own thresholds to its size: from then on every thread's
// heap would keep up to twice that much of freed memory resident, through the whole pool.
class TMappedWords {
public:
    explicit TMappedWords(size_t count)
        : bytes_(count * sizeof(uint64_t)),
          words_(static_cast<uint64_t *>(platform::MapPages(bytes_, true))) {}
    ~TMappedWords() { platform::UnmapPages(words_, bytes_); }
    TMappedWords(const TMappedWords &) = delete;
    TMappedWords &operator=(const TMappedWords &) = delete;
    uint64_t *data() { return words_; }
    uint64_t &operator[](size_t i) { return words_[i]; }

private:
    size_t bytes_;
    uint64_t *words_;
};

struct TMediaCaps {
    int32_t Items;
    uint64_t Bytes;
};

TMediaCaps MediaCaps(int32_t index) {
    switch (index) {
    case 1: return {20, 100000000ull};
    case 2: return {1, 500000000ull};
    case 3: return {15, 80000000ull};
    default: return {INT32_MAX, UINT64_MAX};
    }
}

bool SameGroupKey(const TScanItem &a, const TScanItem &b) {
    return EffectiveSize(a) == EffectiveSize(b);
}

// Sorts distinct keys below 2^bits in place, a byte of the key at a time from the top (each
// byte's buckets laid out by counting, then the keys swapped into them), a few keys at the end
// by comparison: a few passes over the list where a comparison sort makes twenty on a large
// tree.
void SortKeysInPlace(uint64_t *keys, size_t n, int bits) {
    constexpr size_t kFew = 48;
    if (n <= kFew || bits <= 0) {
        std::sort(keys, keys + n);
        return;
    }
    const int shift = std::max(bits - 8, 0);
    auto digit = [shift](uint64_t key) { return size_t(key >> shift) & 0xFF; };
    size_t start[257] = {};
    for (size_t i = 0; i < n; ++i) ++start[digit(keys[i]) + 1];
    for (size_t d = 1; d <= 256; ++d) start[d] += start[d - 1];
    size_t next[256];
    std::copy(start, start + 256, next);
    for (size_t d = 0; d < 256; ++d) {
        while (next[d] < start[d + 1]) {
            uint64_t key = keys[next[d]];
            size_t to = digit(key);
            // The key goes to its bucket; the one it displaces goes on to its own.
            while (to != d) {
                std::swap(key, keys[next[to]++]);
                to = digit(key);
            }
            keys[next[d]++] = key;
        }
    }
    if (shift == 0) return;
    for (size_t d = 0; d < 256; ++d)
        if (start[d + 1] - start[d] > 1)
            SortKeysInPlace(keys + start[d], start[d + 1] - start[d], shift);
}

} // namespace

int32_t RunLimitBySize(uint64_t size) {
    if (size <= 1024) return 150;
    if (size <= 1048576) return 100;
    if (size <= 10485760) return 50;
    if (size <= 104857600) return 10;
    return 2;
}

// ---- Media hand-out ----

void TGroupPool::AssignThreadToDevice(TShareRange *cursor) {
    TGroopPoolDevice *own = cursor->Share;
    if (own) {
        own->TakeRange(cursor);
        if (cursor->Items) return;
    }
    TGroopPoolDevice *chosen = nullptr;
    int32_t best = 100;
    for (const auto &share : Shares) {
        std::lock_guard<std::mutex> lock(share->Lock);
        if (share->Items.empty() || share->State == 2) continue;
        const int32_t load = share->Assigned * 100 / std::max(share->Budget, 1);
        if (load < best) {
            best = load;
            chosen = share.get();
        }
    }
    if (chosen) {
        chosen->TakeRange(cursor);
        if (cursor->Items) return;
    }
    for (const auto &share : Shares) {
        if (share.get() == own || share.get() == chosen) continue;
        share->TakeRange(cursor);
        if (cursor->Items) return;
    }
}

void TGroopPoolDevice::TakeRange(TShareRange *cursor) {
    if (Items.empty()) {
        State = 2;
        *cursor = TShareRange{};
        return;
    }
    std::lock_guard<std::mutex> lock(Lock);
    bool next = false;
    if (cursor->Items == &Items) {
        Done += cursor->Last - cursor->First + 1;
        if (State == 2) {
            --Assigned;
            *cursor = TShareRange{};
        } else {
            next = true;
        }
    } else if (State == 2 || Assigned >= Budget) {
        *cursor = TShareRange{};
    } else {
        ++Assigned;
        next = true;
    }
    if (next) {
        cursor->First = Position + 1;
        NextRange();
        cursor->Last = Position;
        cursor->Items = &Items;
        cursor->Share = this;
    }
}

void TGroopPoolDevice::NextRange() {
    const int32_t count = int32_t(Items.size());
    if (Position >= count - 1) {
        Position = count - 1;
        State = 2;
        return;
    }
    ++Position;
    const TMediaCaps caps = MediaCaps(Pool ? Pool->PoolIndex : 0);
    int32_t n = std::max((count - Position) / std::max(Budget, 1), 1);
    n = std::min(n, caps.Items);
    int32_t i = Position, left = n - 1;
    uint64_t total = 0;
    for (;;) {
        total += Items[size_t(i)]->Size;
        if (left == 0 || total >= caps.Bytes) break;
        Position = i;
        ++i;
        --left;
        if (i >= count) break;
    }
    if (Position >= count - 1) {
        Position = count - 1;
        State = 2;
    }
}

void TGroopPoolDevice::ReleaseThread() {
    std::lock_guard<std::mutex> lock(Lock);
    if (Assigned > 0) --Assigned;
}

// ---- Identical-content hand-out ----

void TGroupPool::MergeShares() {
    TGroopPoolDevice *target = nullptr;
    for (const auto &share : Shares)
        if (!share->Items.empty() && (!target || share->Budget <= target->Budget))
            target = share.get();
    if (!target) {
        if (Shares.empty()) return;
        target = Shares.front().get();
    }
    size_t total = 0;
    for (const auto &share : Shares) total += share->Items.size();
    target->Items.reserve(total);
    for (const auto &share : Shares) {
        if (share.get() == target) continue;
        for (auto &item : share->Items) {
            item->Device = target;
            target->Items.push_back(std::move(item));
        }
        std::vector<std::unique_ptr<TScanItem>>().swap(share->Items);
    }
    // The list grew by doubling while the walk filled it: up to half of it may be empty room,
    // which the workers' peak would carry (the copy is made now, while little else is held).
    if (target->Items.capacity() - target->Items.size() > target->Items.size() / 8)
        target->Items.shrink_to_fit();
    if (GroupKey == 0) return;
    // Largest first; equal sizes keep their list order so that groups form in a stable order.
    // The sizes are read once into a key list (not through two items per comparison), and the
    // list position breaks ties, which makes the plain sort stable.
    auto &items = target->Items;
    const size_t n = items.size();
    if (n < 2) return;
    TMappedWords keys(n);
    uint64_t most = 0;
    for (size_t i = 0; i < n; ++i) {
        if (i + 8 < n) PrefetchRecord(items[i + 8].get(), sizeof(TScanItem));
        keys[i] = EffectiveSize(*items[i]);
        most = std::max(most, keys[i]);
    }
    const int positionBits = std::bit_width(n - 1);
    if (std::bit_width(most) + positionBits <= 64) {
        // Size and position in one word (the larger size the smaller word): sorted by digits.
        for (size_t i = 0; i < n; ++i) keys[i] = ((most - keys[i]) << positionBits) | i;
        // Sorted in place: a second list of keys would set the merge's peak on large trees.
        SortKeysInPlace(keys.data(), n, std::bit_width(((most << positionBits) | (n - 1))));
        const uint64_t mask = (uint64_t(1) << positionBits) - 1;
        for (size_t i = 0; i < n; ++i) keys[i] &= mask;
    } else {
        std::vector<std::pair<uint64_t, uint32_t>> pairs(n);
        for (size_t i = 0; i < n; ++i) pairs[i] = {keys[i], uint32_t(i)};
        std::sort(pairs.begin(), pairs.end(), [](const auto &x, const auto &y) {
            return x.first != y.first ? x.first > y.first : x.second < y.second;
        });
        for (size_t i = 0; i < n; ++i) keys[i] = pairs[i].second;
    }
    // The order applied in place: each position's item is taken out into the key list (reads
    // from anywhere, independent of each other), then put back in order; no second list of the
    // items is made.
    for (size_t j = 0; j < n; ++j) keys[j] = reinterpret_cast<uintptr_t>(items[keys[j]].release());
    for (size_t j = 0; j < n; ++j) items[j].reset(reinterpret_cast<TScanItem *>(keys[j]));
}

bool TGroupPool::AssignThreadToDeviceX(TShareRuns *cursor, bool batch) {
    if (cursor->Share) return cursor->Share->TakeRangeX(cursor, batch);
    for (const auto &share : Shares)
        if (share->TakeRangeX(cursor, batch)) return true;
    cursor->Items = nullptr;
    cursor->Share = nullptr;
    return false;
}

bool TGroopPoolDevice::TakeRangeX(TShareRuns *cursor, bool batch) {
    if (Items.empty()) {
        std::lock_guard<std::mutex> lock(Lock);
        State = 2;
        cursor->Items = nullptr;
        cursor->Share = nullptr;
        return false;
    }
    std::lock_guard<std::mutex> lock(Lock);
    bool next = false;
    if (cursor->Items == &Items) {
        Done += cursor->Count;
        if (State == 2) {
            --Assigned;
            cursor->Items = nullptr;
            cursor->Share = nullptr;
        } else {
            next = true;
        }
    } else if (State == 2 || Assigned >= Budget) {
        cursor->Items = nullptr;
        cursor->Share = nullptr;
    } else {
        ++Assigned;
        next = true;
    }
    if (next) {
        NextRangeX(cursor);
        if (batch) {
            // Up to a share of what is left per worker slot, so that the last lists still
            // spread over the workers.
            constexpr int32_t kBatchItems = 2048;
            constexpr uint64_t kBatchBytes = 64ull << 20;
            const int32_t left = int32_t(Items.size()) - 1 - Position;
            const int32_t most = std::min(kBatchItems, left / (4 * std::max(Budget, 1)));
            uint64_t bytes = 0;
            for (const auto &[first, last] : cursor->Runs)
                bytes += EffectiveSize(*Items[size_t(first)]) * uint64_t(last - first + 1);
            TShareRuns more;
            while (State != 2 && cursor->Count < most && bytes < kBatchBytes) {
                NextRangeX(&more);
                for (const auto &[first, last] : more.Runs) {
                    cursor->Runs.emplace_back(first, last);
                    bytes += EffectiveSize(*Items[size_t(first)]) * uint64_t(last - first + 1);
                }
                cursor->Count += more.Count;
            }
        }
        cursor->Items = &Items;
        cursor->Share = this;
    }
    return cursor->Items != nullptr;
}

void TGroopPoolDevice::NextRangeX(TShareRuns *cursor) {
    const int32_t count = int32_t(Items.size());
    const int32_t old = Position;
    int32_t now = 0;
    cursor->Runs.clear();
    // A lone item (no neighbour with its key) is never handed out: the books count it here.
    auto lone = [this](int32_t i) {
        if (Items[size_t(i)]->IsProcessable())
            ++LoneUnique;
        else
            ++LoneSkipped;
    };
    if (old + 2 >= count) {
        for (int32_t i = old + 1; i < count; ++i) lone(i);
        now = old + 2;
    } else {
        const bool bySize = Scan && Scan->Criteria.bCompareContentWithSameCRC2;
        int32_t start = old + 1, total = 0;
        for (;;) {
            int32_t j = start + 1;
            // The items lie anywhere in memory: the next ones are asked for ahead.
            while (j < count && SameGroupKey(*Items[size_t(start)], *Items[size_t(j)])) {
                if (j + 8 < count) PrefetchRecord(Items[size_t(j + 8)].get(), sizeof(TScanItem));
                ++j;
            }
            if (j - start >= 2) {
                cursor->Runs.emplace_back(start, j - 1);
                total += j - start;
            } else {
                lone(start);
            }
            const int32_t limit =
                bySize ? RunLimitBySize(EffectiveSize(*Items[size_t(start)])) : 150;
            if (total >= limit) {
                now = j - 1;
                break;
            }
            if (j == count) {
                now = count - 1;
                break;
            }
            if (j + 1 < count) {
                start = j;
                continue;
            }
            lone(j); // the last item alone
            now = j + 1;
            break;
        }
    }
    cursor->Count = now - old;
    Position = now;
    if (now >= count - 1) {
        Position = count - 1;
        State = 2;
    }
}
