/*
 * Records every live block in blocks_, so Free and ReAlloc act only on this heap's pointers and
 * the destructor frees the rest; Alloc is ReAlloc of null.
 */
#include "platform/PrivateHeap.h"

#include <cstdlib>
#include <new>

namespace platform {

TPrivateHeap::~TPrivateHeap() {
    for (void *b : blocks_) std::free(b);
}

void *TPrivateHeap::Alloc(size_t bytes) {
    return ReAlloc(nullptr, bytes);
}

void *TPrivateHeap::ReAlloc(void *block, size_t bytes) {
    if (fail_) return nullptr;
    if (block && blocks_.count(block) == 0) return nullptr; // not a block of this heap
    try {
        blocks_.reserve(blocks_.size() + 1); // the only step below that could throw
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    // A zero size becomes one byte, so a zero-size request still yields a block of its own.
    void *grown = std::realloc(block, bytes == 0 ? 1 : bytes);
    if (!grown) return nullptr;
    // Only a moved block changes the record: the old pointer is dropped and the new one added.
    if (grown != block) {
        if (block) blocks_.erase(block);
        blocks_.insert(grown);
    }
    return grown;
}

void TPrivateHeap::Free(void *block) {
    if (block && blocks_.erase(block) != 0) std::free(block);
}

} // namespace platform
