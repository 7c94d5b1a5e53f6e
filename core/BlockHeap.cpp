#include "core/BlockHeap.h"

#include "platform/HeapTuning.h"

#include <algorithm>
#include <new>

// A block starts with its head; the rest is cut into pieces.
struct TBlockHeap::Block {
    // Objects alive in the block, plus one per piece a thread still cuts from and one for each
    // object that piece may still give (taken when the piece is, so that cutting an object
    // writes nothing other threads share), plus one while pieces are still cut from it: the
    // block goes when this falls to 0.
    std::atomic<uint32_t> Refs{1};
    // Backed by huge pages: the first write makes the whole block resident.
    bool HugePages = false;
};

namespace {
constexpr size_t kHeadBytes = 64;
} // namespace

std::atomic<int32_t> TBlockHeap::blocksMapped_{0};

// The piece a thread cuts from, per heap. A thread that makes objects of several heaps in turn
// (an item, then its display record) keeps a piece of each: a single piece would be given up at
// every change of heap, and each new one wastes most of 64 KiB.
struct TBlockHeap::ThreadPiece {
    TBlockHeap *Heap = nullptr;
    Block *Owner = nullptr;
    char *Next = nullptr;
    char *End = nullptr;
    char *Resident = nullptr; // the pages before it are resident
    uint32_t Unused = 0;      // references taken for objects not cut yet
    ~ThreadPiece() {
        if (Owner) Release(Owner, 1 + Unused);
    }
};

TBlockHeap::TBlockHeap(uint32_t smallBlocks, uint32_t granularity, uint32_t hugeFirst)
    : smallBlocks_(smallBlocks), hugeFirst_(hugeFirst),
      granularity_(std::max<size_t>(granularity, 8)) {}

TBlockHeap::Block *TBlockHeap::NewBlock() {
    const bool huge = blocksMade_ < hugeFirst_ || blocksMade_ >= smallBlocks_;
    void *raw = platform::MapAlignedBlock(kBlockBytes, huge);
    if (!raw) throw std::bad_alloc();
    ++blocksMade_;
    blocksMapped_.fetch_add(1, std::memory_order_relaxed);
    Block *block = new (raw) Block;
    block->HugePages = huge;
    return block;
}

void TBlockHeap::Release(Block *block, uint32_t refs) {
    if (block->Refs.fetch_sub(refs, std::memory_order_acq_rel) != refs) return;
    block->~Block();
    platform::UnmapAlignedBlock(block, kBlockBytes);
    blocksMapped_.fetch_sub(1, std::memory_order_relaxed);
}

void TBlockHeap::TakePiece(ThreadPiece &piece) {
    if (piece.Owner) Release(piece.Owner, 1 + piece.Unused);
    piece.Owner = nullptr;
    piece.Unused = 0;
    std::lock_guard<std::mutex> guard(lock_);
    // The last piece of a block is short by the block's head: it is cut too (left uncut, it
    // would be a whole piece of every huge-page block resident for nothing).
    if (!current_ || currentUsed_ >= kBlockBytes) {
        Block *fresh = NewBlock();
        if (current_) Release(current_); // no more pieces from it
        current_ = fresh;
        currentUsed_ = kHeadBytes;
    }
    char *start = reinterpret_cast<char *>(current_) + currentUsed_;
    const size_t bytes = std::min(kPieceBytes, kBlockBytes - currentUsed_);
    // No object is smaller than the granularity.
    const uint32_t most = uint32_t(bytes / granularity_);
    current_->Refs.fetch_add(1 + most, std::memory_order_relaxed);
    piece.Unused = most;
    currentUsed_ += bytes;
    piece.Heap = this;
    piece.Owner = current_;
    piece.Next = start;
    piece.End = start + bytes;
    piece.Resident = current_->HugePages ? piece.End : start;
}

void *TBlockHeap::Allocate(size_t bytes) {
    static thread_local ThreadPiece pieces[kThreadPieces];
    static thread_local size_t evict = 0;
    bytes = (bytes + granularity_ - 1) & ~(granularity_ - 1);
    if (bytes > kPieceBytes / 16) throw std::bad_alloc();
    // This heap's piece, else a free slot, else the slots are given up in turn (always the same
    // one would leave the heaps beyond it taking that slot from each other at every object).
    ThreadPiece *found = nullptr;
    for (ThreadPiece &p : pieces)
        if (p.Heap == this || (!p.Heap && !found)) {
            found = &p;
            if (p.Heap == this) break;
        }
    ThreadPiece &piece = found ? *found : pieces[evict++ % kThreadPieces];
    if (piece.Heap != this || size_t(piece.End - piece.Next) < bytes) TakePiece(piece);
    if (piece.Next + bytes > piece.Resident) {
        // The pages the object reaches into made resident by a call: its first write would take
        // a page fault instead, which costs several times as much (many times in a virtual
        // machine). No page ahead of the objects: a thread's last piece holds nothing unused.
        constexpr uintptr_t kPage = 4096;
        const uintptr_t end = reinterpret_cast<uintptr_t>(piece.Next + bytes);
        char *const to = reinterpret_cast<char *>((end + kPage - 1) & ~(kPage - 1));
        platform::PrefaultRange(piece.Resident, size_t(to - piece.Resident));
        piece.Resident = to;
    }
    void *p = piece.Next;
    piece.Next += bytes;
    --piece.Unused;
    return p;
}

void TBlockHeap::Free(void *p) {
    if (!p) return;
    const uintptr_t at = reinterpret_cast<uintptr_t>(p) & ~uintptr_t(kBlockBytes - 1);
    Release(reinterpret_cast<Block *>(at));
}
