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
#include <type_traits>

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

// A block starts with one shared-data header for all its texts; an entry is a short Latin-1
// one (a length byte and the characters) or a 32-bit word (the length, the form and the way back
// to the block's start) and the characters, UTF-16 with a terminating 0 or Latin-1 without (see
// pooled:: in the header). A QString may point anywhere inside the data its header owns (Qt
// keeps free space before the characters the same way), so a QString made of a UTF-16 entry is
// an ordinary shared string, and the header costs 16 bytes a block instead of 16 bytes a text.
constexpr size_t kBlockHeader = 16;
static_assert(sizeof(QArrayData) <= kBlockHeader && alignof(QArrayData) <= 8);

bool IsLong(qsizetype length) {
    return uint64_t(length) >= pooled::kLongLength;
}

bool IsShort(qsizetype length, bool latin1) {
    return latin1 && length <= pooled::kMaxShortLatin1;
}

// Bytes of an entry that starts at an offset of the given parity: the short form's length byte,
// or the padding to 2 bytes, the long length's 8 bytes when needed and the word; the characters.
size_t EntryBytes(qsizetype length, bool latin1, size_t at) {
    if (IsShort(length, latin1)) return 1 + size_t(length);
    const size_t lead = (at & 1) + (IsLong(length) ? 12 : 4);
    return lead + (latin1 ? size_t(length) : size_t(length + 1) * sizeof(char16_t));
}

bool FitsLatin1(QStringView text) {
    const char16_t *s = text.utf16();
    char16_t any = 0;
    for (qsizetype i = 0, n = text.size(); i < n; ++i) any |= s[i];
    return any < 0x100;
}

// The pool pins two references of a block's header, so the count never falls to 0 (which would
// hand arena memory to free) and every change of a copy detaches it.
constexpr int kPoolRefs = 2;

// An arena's first blocks are small (a scan of a few folders takes a few KiB, not 64 per shard);
// each new block doubles up to the full size.
constexpr size_t kFirstBlockBytes = size_t(4) << 10;

// A block's position bits in an entry reference: 2-byte units inside a 64 KiB block. The same
// units lead from an entry's word back to its block's header.
constexpr uint32_t kPositionBits = pooled::kBackBits;
static_assert((size_t(1) << (kPositionBits + 1)) == TStringsBank::kBlockBytes);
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

// The number of the calling thread among the users of the name arenas.
std::atomic<uint32_t> gNameThreads{0};
thread_local uint32_t tNameThread = gNameThreads.fetch_add(1, std::memory_order_relaxed);

} // namespace

// Each on cache lines of its own: every walking thread fills its arena, and a neighbour's
// writes on a shared line would make each of those fills wait.
struct alignas(64) TStringsBank::Arena {
    std::mutex lock;
    std::vector<char *> blocks;
    std::vector<uint32_t> used; // bytes used per block, its header included
    std::vector<uint32_t> size; // bytes per block
    size_t count = 0;
};

struct TStringsBank::Shard : TStringsBank::Arena {
    // Slot: 0 empty, else the text hash's upper 32 bits (the tag) over the entry's reference
    // (block index and 4-byte position, plus 1). A table of 2^bits slots puts a text at the
    // tag's top bits, so growing needs no text read. At most seven eighths full: the tags
    // answer a probe without reading the text, so a long probe costs little, and the table is
    // a good part of a text's cost.
    std::vector<uint64_t> table;
    uint32_t bits = 0;
};

QString pooled::SharedText(const char *chars, qsizetype length) {
    if (length == 0) return QString();
    const char *word = chars - 4;
    const size_t back = size_t(WordOf(chars) & ((uint32_t(1) << kBackBits) - 1)) * 2;
    auto *header = reinterpret_cast<TextData *>(const_cast<char *>(word - back));
    // The QString adopts one reference; the pool's own references keep the count above what
    // the release of every copy can bring it to, so a copy never frees arena memory and every
    // change of one detaches.
    header->ref();
    auto *data = reinterpret_cast<char16_t *>(const_cast<char *>(chars));
    return QString(QStringPrivate(header, data, length));
}

QString TPooledName::Text() const {
    if (!chars_) return QString();
    const qsizetype length = Size();
    if (pooled::IsLatin1(chars_)) return QString(QLatin1StringView(chars_, length));
    return pooled::SharedText(chars_, length);
}

TUtf16Of::TUtf16Of(QAnyStringView text) {
    text.visit([this](auto view) {
        using View = decltype(view);
        if constexpr (std::is_same_v<View, QStringView>) {
            view_ = view;
        } else if constexpr (std::is_same_v<View, QLatin1StringView>) {
            room_.resize(view.size());
            WidenLatin1(view.data(), view.size(), room_.data());
            view_ = QStringView(room_.data(), room_.size());
        } else {
            decoded_ = view.toString();
            view_ = decoded_;
        }
    });
}

TStringsBank::TStringsBank(bool threadSafe)
    : threadSafe_(threadSafe), id_(gBankIds.fetch_add(1)) {
    const size_t count = threadSafe ? 32 : 1;
    for (size_t i = 0; i < count; ++i) shards_.push_back(std::make_unique<Shard>());
    const size_t arenas = threadSafe ? 16 : 1;
    for (size_t i = 0; i < arenas; ++i) names_.push_back(std::make_unique<Arena>());
}

TStringsBank::~TStringsBank() {
    Clear();
}

const char *TStringsBank::EntryAt(const Arena &arena, uint32_t ref) {
    const uint32_t r = ref - 1;
    const char *word =
        arena.blocks[r >> kPositionBits] + size_t(r & ((1u << kPositionBits) - 1)) * 2;
    return word + 4;
}

// Copies text into the arena (its last block); where its characters start. ref: the entry's
// reference for a look-up table (entries with a word only).
const char *TStringsBank::Store(Arena &arena, QStringView text, bool latin1, uint32_t *ref) {
    const qsizetype length = text.size();
    size_t block = arena.blocks.size();
    size_t bytes = 0;
    if (block != 0) bytes = EntryBytes(length, latin1, arena.used.back());
    if (block != 0 && arena.used.back() + bytes <= arena.size.back()) {
        --block;
    } else {
        if (block >= kMaxBlocks) throw std::bad_alloc();
        bytes = EntryBytes(length, latin1, kBlockHeader);
        // Blocks double from a small first one; a text longer than a block gets one of its own
        // (its entry is the block's only one, so its way back stays short).
        const size_t next =
            block == 0 ? kFirstBlockBytes : std::min<size_t>(arena.size.back() * 2, kBlockBytes);
        const size_t blockBytes = std::max(kBlockHeader + bytes, next);
        if (blockBytes > UINT32_MAX) throw std::bad_alloc();
        char *fresh = static_cast<char *>(std::malloc(blockBytes));
        if (!fresh) throw std::bad_alloc();
        QArrayData *header = new (fresh) QArrayData;
        header->ref_.storeRelaxed(kPoolRefs);
        header->flags = QArrayData::ArrayOptionDefault;
        header->alloc = qsizetype((blockBytes - kBlockHeader) / sizeof(char16_t));
        arena.blocks.push_back(fresh);
        arena.used.push_back(uint32_t(kBlockHeader));
        arena.size.push_back(uint32_t(blockBytes));
    }
    char *entry = arena.blocks[block] + arena.used[block];
    arena.used[block] += uint32_t(bytes);
    ++arena.count;
    const char16_t *s = text.utf16();
    if (IsShort(length, latin1)) {
        entry[0] = char(pooled::kShortLatin1 + length);
        for (qsizetype i = 0; i < length; ++i) entry[1 + i] = char(s[i]);
        return entry + 1;
    }
    char *word = entry + (size_t(entry - arena.blocks[block]) & 1);
    uint32_t lengthBits = uint32_t(length);
    if (IsLong(length)) {
        const uint64_t longLength = uint64_t(length);
        std::memcpy(word, &longLength, 8);
        word += 8;
        lengthBits = pooled::kLongLength;
    }
    const size_t back = size_t(word - arena.blocks[block]) / 2;
    const uint32_t wordValue =
        (lengthBits << pooled::kLengthShift) | (latin1 ? pooled::kLatin1Bit : 0) | uint32_t(back);
    std::memcpy(word, &wordValue, 4);
    char *chars = word + 4;
    if (latin1) {
        for (qsizetype i = 0; i < length; ++i) chars[i] = char(s[i]);
    } else {
        // An empty view may carry no pointer at all, which memcpy must not be given.
        if (length != 0) std::memcpy(chars, s, size_t(length) * sizeof(char16_t));
        const char16_t zero = 0;
        std::memcpy(chars + size_t(length) * sizeof(char16_t), &zero, sizeof zero);
    }
    if (ref) *ref = ((uint32_t(block) << kPositionBits) | uint32_t(back)) + 1;
    return chars;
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
            const TPooledText entry(EntryAt(shard, uint32_t(slot)));
            if (SameText(entry, text)) {
                found = entry;
                break;
            }
        }
        if (found.IsNull()) {
            // Interned texts stay UTF-16: their QStrings share the block, and a probe compares
            // them with memcmp.
            uint32_t ref = 0;
            found = TPooledText(Store(shard, text, false, &ref));
            shard.table[at] = (uint64_t(tag) << 32) | ref;
        }
    }
    recent.Last[1] = recent.Last[0];
    recent.Last[0] = found;
    return found;
}

TPooledName TStringsBank::AddName(QStringView text) {
    const bool latin1 = FitsLatin1(text);
    Arena &arena = *names_[tNameThread & (names_.size() - 1)];
    OptionalLock lock(threadSafe_ ? &arena.lock : nullptr);
    return TPooledName(Store(arena, text, latin1, nullptr));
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

// Frees the arena's blocks, keeping any whose texts a copy still shares.
void TStringsBank::Release(Arena &arena) {
    for (size_t b = 0; b < arena.blocks.size(); ++b) {
        char *block = arena.blocks[b];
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
    std::vector<char *>().swap(arena.blocks);
    std::vector<uint32_t>().swap(arena.used);
    std::vector<uint32_t>().swap(arena.size);
    arena.count = 0;
}

void TStringsBank::Clear() {
    generation_.fetch_add(1, std::memory_order_acq_rel);
    for (auto &shard : shards_) {
        OptionalLock lock(threadSafe_ ? &shard->lock : nullptr);
        Release(*shard);
        std::vector<uint64_t>().swap(shard->table);
        shard->bits = 0;
    }
    for (auto &arena : names_) {
        OptionalLock lock(threadSafe_ ? &arena->lock : nullptr);
        Release(*arena);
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

int TStringsBank::NameCount() const {
    size_t count = 0;
    for (const auto &arena : names_) {
        OptionalLock lock(threadSafe_ ? &arena->lock : nullptr);
        count += arena->count;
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
    for (const auto &arena : names_) {
        OptionalLock lock(threadSafe_ ? &arena->lock : nullptr);
        for (const uint32_t size : arena->size) bytes += size;
    }
    return bytes;
}
