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
    auto it = entries_.lower_bound(text);
    if (it != entries_.end() && **it == text) return it->get();
    auto copy = std::make_unique<QString>(text);
    copy->detach(); // its own buffer: the caller's string may change or go
    return entries_.insert(it, std::move(copy))->get();
}

void TStringsBank::Clear() {
    OptionalLock lock(lock_.get());
    entries_.clear();
}

int TStringsBank::Count() const {
    OptionalLock lock(lock_.get());
    return int(entries_.size());
}
