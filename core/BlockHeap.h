// Memory for objects made by the hundred thousand that mostly go together (scan items): they are
// cut from blocks of 2 MiB, each thread cutting from its own 64 KiB piece, so that making one
// takes no lock and adds no heap header, and a large scan takes its memory in huge pages (one
// page fault per 2 MiB instead of one per 4 KiB). A block goes back to the system when its last
// object is freed. Objects are freed from any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>

// Sanitizer builds keep the plain heap for such objects, whose every object the sanitizers watch.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kObjectsInBlockHeaps = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kObjectsInBlockHeaps = false;
#else
inline constexpr bool kObjectsInBlockHeaps = true;
#endif
#else
inline constexpr bool kObjectsInBlockHeaps = true;
#endif

class TBlockHeap {
public:
    // Blocks after the first smallBlocks ask for huge pages; the first ones keep small pages,
    // so that a small scan does not take a huge page for a few objects, except the first
    // hugeFirst blocks, which a heap that always fills a few blocks gives huge pages too. Objects
    // are cut at multiples of granularity (a power of two, 8 or more), also their alignment.
    explicit TBlockHeap(uint32_t smallBlocks = 2, uint32_t granularity = 16,
                        uint32_t hugeFirst = 0);
    TBlockHeap(const TBlockHeap &) = delete;
    TBlockHeap &operator=(const TBlockHeap &) = delete;

    // bytes at most kPieceBytes / 16; aligned to the heap's granularity. Throws std::bad_alloc.
    void *Allocate(size_t bytes);
    static void Free(void *p);
    // Blocks now mapped (tests).
    int32_t BlocksMapped() const { return blocksMapped_.load(); }

    static constexpr size_t kBlockBytes = size_t(2) << 20;
    static constexpr size_t kPieceBytes = size_t(64) << 10;
    // Heaps a thread keeps a piece of at the same time.
    static constexpr size_t kThreadPieces = 4;

private:
    struct Block;
    struct ThreadPiece;
    Block *NewBlock();
    static void Release(Block *block, uint32_t refs = 1);
    void TakePiece(ThreadPiece &piece);

    std::mutex lock_;
    Block *current_ = nullptr; // the block pieces are cut from
    size_t currentUsed_ = 0;
    uint32_t blocksMade_ = 0;
    const uint32_t smallBlocks_;
    const uint32_t hugeFirst_;
    const size_t granularity_;
    static std::atomic<int32_t> blocksMapped_;
};

// The operator new and delete of a class whose objects come from a block heap; a null heap (as
// sanitizer builds have) means the plain heap.
inline void *AllocateIn(TBlockHeap *heap, size_t bytes) {
    return heap ? heap->Allocate(bytes) : ::operator new(bytes);
}
inline void FreeIn(const TBlockHeap *heap, void *p) {
    if (heap)
        TBlockHeap::Free(p);
    else
        ::operator delete(p);
}
