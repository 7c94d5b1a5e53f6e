// A private heap: blocks allocated from it are released all at once when the heap is destroyed,
// without freeing them one by one. It has no lock of its own (the owner serializes its use), as
// the structures of one search that live in it are used only under that search's lock.
#pragma once

#include <cstddef>
#include <unordered_set>

namespace platform {

class TPrivateHeap {
public:
    TPrivateHeap() = default;
    // Releases every block still allocated.
    ~TPrivateHeap();
    TPrivateHeap(const TPrivateHeap &) = delete;
    TPrivateHeap &operator=(const TPrivateHeap &) = delete;

    // A block of bytes (at least 1), or null when it cannot be had.
    void *Alloc(size_t bytes);
    // The block grown or shrunk to bytes with its content kept (as far as it fits); null when it
    // cannot be had, the old block then stays as it was. A null block is a new allocation.
    void *ReAlloc(void *block, size_t bytes);
    // Frees one block of this heap (null is ignored).
    void Free(void *block);
    size_t BlockCount() const { return blocks_.size(); }
    // A test may make every allocation fail, to take the failure paths.
    void SetFailAllocations(bool fail) { fail_ = fail; }

private:
    std::unordered_set<void *> blocks_;
    bool fail_ = false;
};

} // namespace platform
