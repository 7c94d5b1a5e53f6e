// The kernel's id of the calling thread, as the log shows it beside each record.
#pragma once

#include <cstdint>

namespace platform {

uint32_t CurrentThreadId();
// Gives the calling thread the lowest scheduling priority (nice 19), as background threads
// that must not slow the program down run; false when the system refused.
bool LowerCurrentThreadPriority();

} // namespace platform
