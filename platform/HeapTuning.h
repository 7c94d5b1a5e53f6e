// Heap tuning for code that allocates and frees large blocks at a high rate (decoded video
// frames): such blocks are kept in the heap and reused instead of being mapped and unmapped for
// every frame, which costs a page fault per page each time.
#pragma once

#include <cstddef>

namespace platform {

// Blocks up to bytes come from the heap, and up to 4 x bytes of freed heap stay with the process.
// Call once, before worker threads start.
void KeepLargeBlocksInHeap(size_t bytes);

} // namespace platform
