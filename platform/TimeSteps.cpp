#include "platform/TimeSteps.h"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {

double BootMs() {
    timespec t{};
    clock_gettime(CLOCK_BOOTTIME, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

// Taken when the program's static data is set up (after the shared libraries' own).
const double gLoadMs = BootMs();

bool Enabled() {
    static const bool enabled = std::getenv("QB_TIME_STEPS") != nullptr;
    return enabled;
}

} // namespace

void NoteTimeStep(const char *step) {
    if (!Enabled()) return;
    std::fprintf(stderr, "time %8.2f ms  tid %6ld  %s\n", BootMs() - gLoadMs,
                 long(syscall(SYS_gettid)), step);
}

} // namespace platform
