// The program's pool of interned strings: each distinct text is stored once and its holders
// (the folder and file names of scan items) keep a pointer to the pooled copy. A pointer stays
// valid and its text unchanged until Clear or the pool's destruction.
#pragma once

#include <QString>

#include <memory>
#include <mutex>
#include <set>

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
    struct Less {
        using is_transparent = void;
        bool operator()(const std::unique_ptr<QString> &a,
                        const std::unique_ptr<QString> &b) const {
            return *a < *b;
        }
        bool operator()(const std::unique_ptr<QString> &a, const QString &b) const {
            return *a < b;
        }
        bool operator()(const QString &a, const std::unique_ptr<QString> &b) const {
            return a < *b;
        }
    };

    std::unique_ptr<std::mutex> lock_;
    std::set<std::unique_ptr<QString>, Less> entries_;
};

// The program-wide pool, created by the start-up and freed at shut-down.
extern TStringsBank *gStringsBank;
