// Heap tuning for code that allocates and frees large blocks at a high rate (decoded video
// frames): such blocks are kept in the heap and reused instead of being mapped and unmapped for
// every frame, which costs a page fault per page each time.
#pragma once

#include <cstddef>

namespace platform {

// Blocks up to bytes come from the heap, and up to 4 x bytes of freed heap stay with the process.
// Call once, before worker threads start.
void KeepLargeBlocksInHeap(size_t bytes);

// Gives the pages of freed heap memory back to the system (every thread's heap). For the end of
// a step that freed much before a step that takes its memory elsewhere (mapped blocks): without
// it the freed pages stay resident beside the new ones.
void ReturnFreeHeap();
// The same for the end of a step over `items` items (files): a small piece of work frees a few
// MiB at most, less than the trim costs (each stretch given back makes every processor drop its
// address translations, and the pages come back one fault each when the heap grows again).
void ReturnFreeHeapAfter(size_t items);

// Makes the pages of [p, p + bytes) resident at once, for memory about to be written through:
// one call for all of them costs a small part of the page faults the first writes would take
// one page at a time. Every page holding a byte of the range (which must be writable memory
// of the process); where the system cannot, the pages come with the writes as before.
void PrefaultRange(void *p, size_t bytes);

} // namespace platform

namespace platform {

// Memory for many small objects made at a high rate: a block of `bytes` (a power of two of at
// least 2 MiB) aligned to its size, zero-filled, so that an object finds its block by masking
// its address. With hugePages the system is asked to back it with huge pages: one page fault
// per 2 MiB instead of one per 4 KiB. Null when the system refuses.
void *MapAlignedBlock(size_t bytes, bool hugePages);
void UnmapAlignedBlock(void *block, size_t bytes);

// Zero-filled pages of their own for one large, short-lived array: unmapped, they go back to
// the system at once, where from the heap they would raise its thresholds and stay resident in
// it. With resident, every page is made resident by the one call (for an array about to be
// written through). Throws std::bad_alloc when the system refuses.
void *MapPages(size_t bytes, bool resident);
void UnmapPages(void *p, size_t bytes);

} // namespace platform
