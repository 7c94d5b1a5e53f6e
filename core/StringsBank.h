// The program's pool of interned strings: each distinct text is stored once and its holders
// (the folder and file names of scan items) keep a reference to the pooled copy. A reference
// stays valid and its text unchanged until Clear or the pool's destruction.
//
// A scan of millions of files keeps one name per file here, so an entry is kept small: its
// length and its characters only (no QString object), in arena blocks (one allocation per
// 64 KiB, not one per name) under one shared-data header per block, and the look-up table holds
// 8 bytes per slot at up to seven eighths full. A holder asks for a QStringView (nothing
// touched) or a QString that shares the block's characters (one reference count, no copy).
#pragma once

#include <QString>
#include <QStringView>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// A reference to a pooled text: one pointer, trivially copyable. Within one pool two references
// are equal exactly when their texts are equal; the default one is null and reads as empty.
class TPooledText {
public:
    constexpr TPooledText() = default;

    bool IsNull() const { return chars_ == nullptr; }
    qsizetype Size() const;
    bool IsEmpty() const { return Size() == 0; }
    // The characters without a reference count (valid while the pool holds them).
    QStringView View() const { return QStringView(chars_, Size()); }
    // A QString sharing the pooled characters: no allocation, no character copied. It stays
    // readable after the pool is cleared, and a change of it detaches as usual.
    QString Text() const;

    friend bool operator==(TPooledText a, TPooledText b) { return a.chars_ == b.chars_; }
    friend bool operator!=(TPooledText a, TPooledText b) { return a.chars_ != b.chars_; }

    // The entry's word before the characters: length << kBackBits | the 8-byte units from the
    // block's start to the word. Lengths from kLongLength on keep the real length in the 8
    // bytes before the word.
    static constexpr uint32_t kBackBits = 13;
    static constexpr uint32_t kLongLength = (uint32_t(1) << (32 - kBackBits)) - 1;

private:
    friend class TStringsBank;
    explicit TPooledText(const char16_t *chars) : chars_(chars) {}

    uint32_t Word() const {
        uint32_t word;
        std::memcpy(&word, reinterpret_cast<const char *>(chars_) - 4, 4);
        return word;
    }

    friend struct std::hash<TPooledText>;
    const char16_t *chars_ = nullptr;
};

// Hashes the reference, not the text: equal references within one pool are equal texts.
template <>
struct std::hash<TPooledText> {
    size_t operator()(TPooledText t) const noexcept { return std::hash<const void *>()(t.chars_); }
};

inline qsizetype TPooledText::Size() const {
    if (!chars_) return 0;
    const uint32_t length = Word() >> kBackBits;
    if (length != kLongLength) return qsizetype(length);
    uint64_t longLength;
    std::memcpy(&longLength, reinterpret_cast<const char *>(chars_) - 12, 8);
    return qsizetype(longLength);
}

class TStringsBank {
public:
    // A thread-safe pool serialises Add and Clear with its own lock; one without the lock must
    // stay on one thread.
    explicit TStringsBank(bool threadSafe);
    ~TStringsBank();
    TStringsBank(const TStringsBank &) = delete;
    TStringsBank &operator=(const TStringsBank &) = delete;

    // The pooled text equal to text (ordinal, case-sensitive), added when new. The pooled copy
    // owns its own characters, never the caller's.
    TPooledText Add(QStringView text);
    TPooledText Add(const QString &text) { return Add(QStringView(text)); }
    // Frees every pooled text. Only when no holder of a pooled reference is left. A block that
    // still holds a text some QString copy shares is kept (never reused) so that the copy stays
    // readable.
    void Clear();
    int Count() const;
    // Bytes the pool holds now: arena blocks and look-up tables.
    size_t BytesHeld() const;

    static constexpr size_t kBlockBytes = size_t(64) << 10;

private:
    struct Shard;
    static void Grow(Shard &shard);
    static uint32_t Store(Shard &shard, QStringView text);
    static TPooledText EntryAt(const Shard &shard, uint32_t ref);
    static void Release(Shard &shard);
    Shard &ShardOf(size_t hash) { return *shards_[(hash >> 7) & (shards_.size() - 1)]; }

    const bool threadSafe_;
    std::vector<std::unique_ptr<Shard>> shards_; // a power of two of them
    // Bumped by Clear: the texts each thread gave out last (a folder comes again for each of
    // its files, its names between) are forgotten.
    std::atomic<uint64_t> generation_{0};
    const uint64_t id_; // tells the pools apart in the threads' memory of their last texts
};

// The program-wide pool, created by the start-up and freed at shut-down.
extern TStringsBank *gStringsBank;
