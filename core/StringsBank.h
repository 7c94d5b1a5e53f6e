// The program's pool of interned strings: each distinct text is stored once and its holders
// (the folder and file names of scan items) keep a pointer to the pooled copy. A pointer stays
// valid and its text unchanged until Clear or the pool's destruction.
#pragma once

#include <QHash>
#include <QString>

#include <atomic>
#include <deque>
#include <limits>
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
    // owns its own buffer, never the caller's.
    const QString *Add(const QString &text);
    // Frees every pooled string. Only when no holder is left.
    void Clear();
    int Count() const;

private:
    // Open addressing with linear probing: a slot holds the text's hash and its pooled copy, so
    // that a look-up reads one slot (and the text only when the hashes agree) instead of
    // following a chain of nodes, and growing moves slots, never texts.
    struct Slot {
        size_t hash = 0;
        const QString *text = nullptr;
    };
    // A thread-safe pool is cut into shards by hash, each with its own lock, so that the
    // threads that walk one disk together rarely wait for each other.
    struct Shard {
        std::mutex lock;
        std::vector<Slot> table; // size a power of two, at most half full
        // The pooled copies: a deque never moves its elements when it grows.
        std::deque<QString> texts;
    };
    static void Grow(Shard &shard);
    // The shard comes from the hash's top bits and a slot from its low bits: taken from bits a
    // table index also uses, every text of a shard would share those index bits, and the
    // shard's texts would crowd into a thirty-second of its slots in long probe runs.
    Shard &ShardOf(size_t hash) {
        return *shards_[(hash >> (std::numeric_limits<size_t>::digits - 8)) & (shards_.size() - 1)];
    }

    const bool threadSafe_;
    std::vector<std::unique_ptr<Shard>> shards_; // a power of two of them
    // Bumped by Clear: the texts each thread gave out last (a folder comes again for each of
    // its files, its names between) are forgotten.
    std::atomic<uint64_t> generation_{0};
    const uint64_t id_; // tells the pools apart in the threads' memory of their last texts
};

// The program-wide pool, created by the start-up and freed at shut-down.
extern TStringsBank *gStringsBank;
