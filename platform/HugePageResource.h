// Memory for large, short-lived or fast-growing arrays (index building, index node pools):
// blocks of 1 MiB and more are mapped on their own and the system is asked to back them with
// huge pages, so that filling them costs one page fault per 2 MiB instead of one per 4 KiB;
// smaller blocks come from the ordinary heap.
#pragma once

#include <memory_resource>

namespace platform {

// The process-wide resource (thread-safe; never destroyed).
std::pmr::memory_resource *HugePageResource();

} // namespace platform
