// The program's pool of interned strings: each distinct text is stored once and its holders
// (the folder and file names of scan items) keep a pointer to the pooled copy. A pointer stays
// valid and its text unchanged until Clear or the pool's destruction.
#pragma once

#include <QHash>
#include <QString>

#include <memory>
#include <mutex>
#include <unordered_set>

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
    struct Hash {
        size_t operator()(const QString &text) const noexcept { return qHash(text); }
    };

    std::unique_ptr<std::mutex> lock_;
    // Node-based: a pooled string never moves when the table grows.
    std::unordered_set<QString, Hash> entries_;
    // The last two texts given out: a folder comes again for each of its files, its names
    // between.
    const QString *last_[2] = {nullptr, nullptr};
};

// The program-wide pool, created by the start-up and freed at shut-down.
extern TStringsBank *gStringsBank;
