#include "core/StringsBank.h"

#include <algorithm>

TStringsBank *gStringsBank = nullptr;

namespace {

// Locks the pool's mutex when it has one.
class OptionalLock {
public:
    explicit OptionalLock(std::mutex *m) : m_(m) {
        if (m_) m_->lock();
    }
    ~OptionalLock() {
        if (m_) m_->unlock();
    }

private:
    std::mutex *m_;
};

} // namespace

namespace {

std::atomic<uint64_t> gBankIds{1};

// The last two texts a thread got from one pool, in the pool's generation.
struct RecentTexts {
    uint64_t Bank = 0;
    uint64_t Generation = 0;
    const QString *Last[2] = {nullptr, nullptr};
};
thread_local RecentTexts tRecent;

} // namespace

TStringsBank::TStringsBank(bool threadSafe)
    : threadSafe_(threadSafe), id_(gBankIds.fetch_add(1)) {
    const size_t count = threadSafe ? 32 : 1;
    for (size_t i = 0; i < count; ++i) shards_.push_back(std::make_unique<Shard>());
}

TStringsBank::~TStringsBank() {
    Clear();
}

const QString *TStringsBank::Add(const QString &text) {
    RecentTexts &recent = tRecent;
    const uint64_t generation = generation_.load(std::memory_order_acquire);
    if (recent.Bank != id_ || recent.Generation != generation) {
        recent = RecentTexts{id_, generation, {nullptr, nullptr}};
    } else {
        if (recent.Last[0] && *recent.Last[0] == text) return recent.Last[0];
        if (recent.Last[1] && *recent.Last[1] == text) {
            std::swap(recent.Last[0], recent.Last[1]);
            return recent.Last[0];
        }
    }
    const size_t hash = qHash(text);
    Shard &shard = ShardOf(hash);
    const QString *found;
    {
        OptionalLock lock(threadSafe_ ? &shard.lock : nullptr);
        if ((shard.texts.size() + 1) * 2 > shard.table.size()) Grow(shard);
        const size_t mask = shard.table.size() - 1;
        size_t at = hash & mask;
        for (;; at = (at + 1) & mask) {
            const Slot &slot = shard.table[at];
            if (!slot.text || (slot.hash == hash && *slot.text == text)) break;
        }
        if (!shard.table[at].text) {
            QString &copy = shard.texts.emplace_back(text);
            copy.detach(); // its own buffer: the caller's string may change or go
            shard.table[at] = {hash, &copy};
        }
        found = shard.table[at].text;
    }
    recent.Last[1] = recent.Last[0];
    recent.Last[0] = found;
    return found;
}

void TStringsBank::Grow(Shard &shard) {
    std::vector<Slot> old(std::max<size_t>(shard.table.size() * 2, 64));
    old.swap(shard.table);
    const size_t mask = shard.table.size() - 1;
    for (const Slot &slot : old) {
        if (!slot.text) continue;
        size_t at = slot.hash & mask;
        while (shard.table[at].text) at = (at + 1) & mask;
        shard.table[at] = slot;
    }
}

void TStringsBank::Clear() {
    generation_.fetch_add(1, std::memory_order_acq_rel);
    for (auto &shard : shards_) {
        OptionalLock lock(threadSafe_ ? &shard->lock : nullptr);
        std::vector<Slot>().swap(shard->table);
        std::deque<QString>().swap(shard->texts);
    }
}

int TStringsBank::Count() const {
    size_t count = 0;
    for (const auto &shard : shards_) {
        OptionalLock lock(threadSafe_ ? &shard->lock : nullptr);
        count += shard->texts.size();
    }
    return int(count);
}
