// The program's pool of interned strings: each distinct text is stored once and its holders
// (the folder and file names of scan items) keep a pointer to the pooled copy. A pointer stays
// valid and its text unchanged until Clear or the pool's destruction.
//
// A scan of millions of files keeps one name per file here, so an entry is kept small: the
// pooled QString and its characters lie together in arena blocks (one allocation per 64 KiB, not
// one per name) under one shared-data header per block, and the look-up table holds 8 bytes per
// slot at up to seven eighths full.
#pragma once

#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class TStringsBank {
public:
    // A thread-safe pool serialises Add and Clear with its own lock; one without the lock must
    // stay on one thread.
    explicit TStringsBank(bool threadSafe);
    ~TStringsBank();
    TStringsBank(const TStringsBank &) = delete;
    TStringsBank &operator=(const TStringsBank &) = delete;

    // The pooled string equal to text (ordinal, case-sensitive), added when new. The pooled copy
    // owns its own buffer, never the caller's. Copies of a pooled string share its buffer (no
    // character is copied) and never change it: a change detaches the copy as usual.
    const QString *Add(const QString &text);
    // Frees every pooled string. Only when no holder of a pooled pointer is left. A block that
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
    static const QString *Store(Shard &shard, const QString &text);
    static const QString *EntryAt(const Shard &shard, uint32_t ref);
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
