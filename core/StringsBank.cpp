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

TStringsBank::TStringsBank(bool threadSafe) {
    if (threadSafe) lock_ = std::make_unique<std::mutex>();
}

TStringsBank::~TStringsBank() {
    Clear();
}

const QString *TStringsBank::Add(const QString &text) {
    OptionalLock lock(lock_.get());
    if (last_[0] && *last_[0] == text) return last_[0];
    const QString *found = last_[1] && *last_[1] == text ? last_[1] : nullptr;
    if (!found) {
        if ((texts_.size() + 1) * 2 > slots_.size()) Grow();
        const size_t hash = qHash(text);
        const size_t mask = slots_.size() - 1;
        size_t at = hash & mask;
        for (;; at = (at + 1) & mask) {
            const Slot &slot = slots_[at];
            if (!slot.text || (slot.hash == hash && *slot.text == text)) break;
        }
        if (!slots_[at].text) {
            QString &copy = texts_.emplace_back(text);
            copy.detach(); // its own buffer: the caller's string may change or go
            slots_[at] = {hash, &copy};
        }
        found = slots_[at].text;
    }
    last_[1] = last_[0];
    last_[0] = found;
    return found;
}

void TStringsBank::Grow() {
    std::vector<Slot> old(std::max<size_t>(slots_.size() * 2, 64));
    old.swap(slots_);
    const size_t mask = slots_.size() - 1;
    for (const Slot &slot : old) {
        if (!slot.text) continue;
        size_t at = slot.hash & mask;
        while (slots_[at].text) at = (at + 1) & mask;
        slots_[at] = slot;
    }
}

void TStringsBank::Clear() {
    OptionalLock lock(lock_.get());
    last_[0] = last_[1] = nullptr;
    std::vector<Slot>().swap(slots_);
    std::deque<QString>().swap(texts_);
}

int TStringsBank::Count() const {
    OptionalLock lock(lock_.get());
    return int(texts_.size());
}
