#include "platform/ThreadId.h"

#include <cerrno>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

uint32_t CurrentThreadId() {
    // Asked once per thread: the id never changes for the thread's life.
    thread_local const uint32_t id = uint32_t(::syscall(SYS_gettid));
    return id;
}

bool LowerCurrentThreadPriority() {
    // On Linux the nice value belongs to the thread named by its kernel id.
    return ::setpriority(PRIO_PROCESS, id_t(CurrentThreadId()), 19) == 0;
}

bool SetCurrentThreadNiceNotAboveProcess(int n) {
    errno = 0;
    const int process = ::getpriority(PRIO_PROCESS, id_t(::getpid()));
    if (errno == 0 && process > n) n = process;
    return ::setpriority(PRIO_PROCESS, id_t(CurrentThreadId()), n) == 0;
}

} // namespace platform
