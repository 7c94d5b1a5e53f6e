// The kernel's id of the calling thread, as the log shows it beside each record.
#pragma once

#include <cstdint>

namespace platform {

uint32_t CurrentThreadId();
// Gives the calling thread the lowest scheduling priority (nice 19), as background threads
// that must not slow the program down run; false when the system refused.
bool LowerCurrentThreadPriority();
// Gives the calling thread the nice value n, or the process's own (its main thread's) when that
// is higher: a program the user started niced keeps its workers at or below its own priority,
// even where the system would let a thread raise itself. False when the system refused.
bool SetCurrentThreadNiceNotAboveProcess(int n);

} // namespace platform
