#include "core/StringsBank.h"

#include <QArrayData>
#include <QHashFunctions>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <new>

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

std::atomic<uint64_t> gBankIds{1};

// The last two texts a thread got from one pool, in the pool's generation.
struct RecentTexts {
    uint64_t Bank = 0;
    uint64_t Generation = 0;
    TPooledText Last[2];
};
thread_local RecentTexts tRecent;

using TextData = QTypedArrayData<char16_t>;

// A block starts with one shared-data header for all its texts; an entry is a 32-bit word (the
// length and the way back to the block's start), the characters and a terminating 0, 8-byte
// aligned. A QString may point anywhere inside the data its header owns (Qt keeps free space
// before the characters the same way), so a QString made of an entry is an ordinary shared
// string, and the header costs 16 bytes a block instead of 16 bytes a text.
constexpr size_t kBlockHeader = 16;
static_assert(sizeof(QArrayData) <= kBlockHeader && alignof(QArrayData) <= 8);

bool IsLong(qsizetype length) {
    return uint64_t(length) >= TPooledText::kLongLength;
}

// Bytes of an entry: the long length's 8 bytes when needed, the word, the characters and 0.
size_t EntryBytes(qsizetype length) {
    const size_t lead = IsLong(length) ? 12 : 4;
    return (lead + size_t(length + 1) * sizeof(char16_t) + 7) & ~size_t(7);
}

// The pool pins two references of a block's header, so the count never falls to 0 (which would
// hand arena memory to free) and every change of a copy detaches it.
constexpr int kPoolRefs = 2;

// A shard's first blocks are small (a scan of a few folders takes a few KiB, not 64 per shard);
// each new block doubles up to the full size.
constexpr size_t kFirstBlockBytes = size_t(4) << 10;

// A block's position bits in an entry reference: 8-byte units inside a 64 KiB block. The same
// units lead from an entry's word back to its block's header.
constexpr uint32_t kPositionBits = 13;
static_assert((size_t(1) << (kPositionBits + 3)) == TStringsBank::kBlockBytes);
static_assert(kPositionBits == TPooledText::kBackBits);
constexpr uint32_t kMaxBlocks = (uint32_t(1) << (32 - kPositionBits)) - 1;

// Blocks a pool let go while a QString copy still shared a text in them: kept for the process's
// life (reachable, so a leak checker counts them as held).
std::mutex gKeptLock;
std::vector<char *> *gKept = nullptr;

QArrayData *HeaderOf(char *block) {
    return reinterpret_cast<QArrayData *>(block);
}

bool SameText(TPooledText pooled, QStringView text) {
    // An empty view may carry no pointer at all, which memcmp must not be given.
    const QStringView view = pooled.View();
    return view.size() == text.size() &&
           (text.isEmpty() ||
            std::memcmp(view.data(), text.data(), size_t(text.size()) * sizeof(char16_t)) == 0);
}

} // namespace

struct TStringsBank::Shard {
    std::mutex lock;
    // Slot: 0 empty, else the text hash's upper 32 bits (the tag) over the entry's reference
    // (block index and 8-byte position, plus 1). A table of 2^bits slots puts a text at the
    // tag's top bits, so growing needs no text read. At most seven eighths full: the tags
    // answer a probe without reading the text, so a long probe costs little, and the table is
    // a good part of a name's cost.
    std::vector<uint64_t> table;
    uint32_t bits = 0;
    size_t count = 0;
    std::vector<char *> blocks;
    std::vector<uint32_t> used; // bytes used per block, its header included
    std::vector<uint32_t> size; // bytes per block
};

QString TPooledText::Text() const {
    const qsizetype length = Size();
    if (length == 0) return QString();
    const char *word = reinterpret_cast<const char *>(chars_) - 4;
    const size_t back = size_t(Word() & ((uint32_t(1) << kBackBits) - 1)) * 8;
    auto *header = reinterpret_cast<TextData *>(const_cast<char *>(word - back));
    // The QString adopts one reference; the pool's own references keep the count above what
    // the release of every copy can bring it to, so a copy never frees arena memory and every
    // change of one detaches.
    header->ref();
    return QString(QStringPrivate(header, const_cast<char16_t *>(chars_), length));
}

TStringsBank::TStringsBank(bool threadSafe)
    : threadSafe_(threadSafe), id_(gBankIds.fetch_add(1)) {
    const size_t count = threadSafe ? 32 : 1;
    for (size_t i = 0; i < count; ++i) shards_.push_back(std::make_unique<Shard>());
}

TStringsBank::~TStringsBank() {
    Clear();
}

TPooledText TStringsBank::EntryAt(const Shard &shard, uint32_t ref) {
    const uint32_t r = ref - 1;
    const char *word = shard.blocks[r >> kPositionBits] +
                       size_t(r & ((1u << kPositionBits) - 1)) * 8;
    return TPooledText(reinterpret_cast<const char16_t *>(word + 4));
}

// Copies text into the shard's arena (its last block); the entry's reference for the table.
uint32_t TStringsBank::Store(Shard &shard, QStringView text) {
    const qsizetype length = text.size();
    const size_t bytes = EntryBytes(length);
    size_t block = shard.blocks.size();
    if (block != 0 && shard.used.back() + bytes <= shard.size.back()) {
        --block;
    } else {
        if (block >= kMaxBlocks) throw std::bad_alloc();
        // Blocks double from a small first one; a text longer than a block gets one of its own
        // (its entry is the block's only one, so its way back stays short).
        const size_t next =
            block == 0 ? kFirstBlockBytes : std::min<size_t>(shard.size.back() * 2, kBlockBytes);
        const size_t blockBytes = std::max(kBlockHeader + bytes, next);
        if (blockBytes > UINT32_MAX) throw std::bad_alloc();
        char *fresh = static_cast<char *>(std::malloc(blockBytes));
        if (!fresh) throw std::bad_alloc();
        QArrayData *header = new (fresh) QArrayData;
        header->ref_.storeRelaxed(kPoolRefs);
        header->flags = QArrayData::ArrayOptionDefault;
        header->alloc = qsizetype((blockBytes - kBlockHeader) / sizeof(char16_t));
        shard.blocks.push_back(fresh);
        shard.used.push_back(uint32_t(kBlockHeader));
        shard.size.push_back(uint32_t(blockBytes));
    }
    char *entry = shard.blocks[block] + shard.used[block];
    shard.used[block] += uint32_t(bytes);
    char *word = entry;
    uint32_t lengthBits = uint32_t(length);
    if (IsLong(length)) {
        const uint64_t longLength = uint64_t(length);
        std::memcpy(entry, &longLength, 8);
        word += 8;
        lengthBits = TPooledText::kLongLength;
    }
    const size_t back = size_t(word - shard.blocks[block]) / 8;
    const uint32_t wordValue = (lengthBits << kPositionBits) | uint32_t(back);
    std::memcpy(word, &wordValue, 4);
    auto *chars = reinterpret_cast<char16_t *>(word + 4);
    std::copy_n(text.utf16(), length, chars);
    chars[length] = 0;
    return ((uint32_t(block) << kPositionBits) | uint32_t(back)) + 1;
}

TPooledText TStringsBank::Add(QStringView text) {
    RecentTexts &recent = tRecent;
    const uint64_t generation = generation_.load(std::memory_order_acquire);
    if (recent.Bank != id_ || recent.Generation != generation) {
        recent = RecentTexts{id_, generation, {}};
    } else {
        if (!recent.Last[0].IsNull() && SameText(recent.Last[0], text)) return recent.Last[0];
        if (!recent.Last[1].IsNull() && SameText(recent.Last[1], text)) {
            std::swap(recent.Last[0], recent.Last[1]);
            return recent.Last[0];
        }
    }
    const size_t hash = qHash(text);
    const uint32_t tag = uint32_t(uint64_t(hash) >> 32);
    Shard &shard = ShardOf(hash);
    TPooledText found;
    {
        OptionalLock lock(threadSafe_ ? &shard.lock : nullptr);
        if ((shard.count + 1) * 8 > shard.table.size() * 7) Grow(shard);
        const size_t mask = shard.table.size() - 1;
        size_t at = size_t(tag >> (32 - shard.bits));
        for (;; at = (at + 1) & mask) {
            const uint64_t slot = shard.table[at];
            if (slot == 0) break;
            if (uint32_t(slot >> 32) != tag) continue;
            const TPooledText entry = EntryAt(shard, uint32_t(slot));
            if (SameText(entry, text)) {
                found = entry;
                break;
            }
        }
        if (found.IsNull()) {
            const uint32_t ref = Store(shard, text);
            shard.table[at] = (uint64_t(tag) << 32) | ref;
            ++shard.count;
            found = EntryAt(shard, ref);
        }
    }
    recent.Last[1] = recent.Last[0];
    recent.Last[0] = found;
    return found;
}

void TStringsBank::Grow(Shard &shard) {
    std::vector<uint64_t> old(std::max<size_t>(shard.table.size() * 2, 64));
    old.swap(shard.table);
    shard.bits = uint32_t(std::countr_zero(shard.table.size()));
    const size_t mask = shard.table.size() - 1;
    for (const uint64_t slot : old) {
        if (slot == 0) continue;
        size_t at = size_t(uint32_t(slot >> 32) >> (32 - shard.bits));
        while (shard.table[at]) at = (at + 1) & mask;
        shard.table[at] = slot;
    }
}

// Frees the shard's blocks, keeping any whose texts a copy still shares.
void TStringsBank::Release(Shard &shard) {
    for (size_t b = 0; b < shard.blocks.size(); ++b) {
        char *block = shard.blocks[b];
        // Every copy of a text in the block holds a reference of the block's header.
        const bool shared = HeaderOf(block)->ref_.loadAcquire() > kPoolRefs;
        if (!shared) {
            std::free(block);
            continue;
        }
        std::lock_guard<std::mutex> guard(gKeptLock);
        if (!gKept) gKept = new std::vector<char *>;
        gKept->push_back(block);
    }
    std::vector<char *>().swap(shard.blocks);
    std::vector<uint32_t>().swap(shard.used);
    std::vector<uint32_t>().swap(shard.size);
    std::vector<uint64_t>().swap(shard.table);
    shard.bits = 0;
    shard.count = 0;
}

void TStringsBank::Clear() {
    generation_.fetch_add(1, std::memory_order_acq_rel);
    for (auto &shard : shards_) {
        OptionalLock lock(threadSafe_ ? &shard->lock : nullptr);
        Release(*shard);
    }
}

int TStringsBank::Count() const {
    size_t count = 0;
    for (const auto &shard : shards_) {
        OptionalLock lock(threadSafe_ ? &shard->lock : nullptr);
        count += shard->count;
    }
    return int(count);
}

size_t TStringsBank::BytesHeld() const {
    size_t bytes = 0;
    for (const auto &shard : shards_) {
        OptionalLock lock(threadSafe_ ? &shard->lock : nullptr);
        bytes += shard->table.capacity() * sizeof(uint64_t);
        for (const uint32_t size : shard->size) bytes += size;
    }
    return bytes;
}
