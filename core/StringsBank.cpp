#include "core/StringsBank.h"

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
        auto it = entries_.find(text);
        if (it == entries_.end()) {
            QString copy = text;
            copy.detach(); // its own buffer: the caller's string may change or go
            it = entries_.insert(std::move(copy)).first;
        }
        found = &*it;
    }
    last_[1] = last_[0];
    last_[0] = found;
    return found;
}

void TStringsBank::Clear() {
    OptionalLock lock(lock_.get());
    last_[0] = last_[1] = nullptr;
    entries_.clear();
}

int TStringsBank::Count() const {
    OptionalLock lock(lock_.get());
    return int(entries_.size());
}
