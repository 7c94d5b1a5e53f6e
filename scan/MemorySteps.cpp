/*
 * Each step first goes to the time-step log and then, only when enabled, reads four
 * resident-memory figures from /proc/self/status and the C heap's totals, printing them on one
 * stderr line with the block heap's mapped block count.
 */
#include "scan/MemorySteps.h"

#include "core/BlockHeap.h"
#include "platform/TimeSteps.h"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace nsScan {

namespace {

bool Enabled() {
    // The environment is read once per process, at the first call; setting or clearing the
    // variable later changes nothing.
    static const bool enabled = std::getenv("QB_MEMORY_STEPS") != nullptr;
    return enabled;
}

} // namespace

void NoteMemoryStep(const char *step) {
    platform::NoteTimeStep(step);
    if (!Enabled()) return;
    long hwm = 0, rss = 0, anon = 0, file = 0;
    if (FILE *f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            // Lines are matched by prefix; a figure stays 0 when the file cannot be opened or its
            // line is absent.
            long *to = std::strncmp(line, "VmHWM:", 6) == 0      ? &hwm
                       : std::strncmp(line, "VmRSS:", 6) == 0    ? &rss
                       : std::strncmp(line, "RssAnon:", 8) == 0  ? &anon
                       : std::strncmp(line, "RssFile:", 8) == 0  ? &file
                                                                 : nullptr;
            // strtol skips the blanks after the colon and stops at the " kB" unit, so each figure
            // is in KiB.
            if (to) *to = std::strtol(std::strchr(line, ':') + 1, nullptr, 10);
        }
        std::fclose(f);
    }
    // Heap used is arena bytes in use plus mmapped chunks; mapped is arena size plus mmapped
    // chunks, both shifted to KiB.
    const struct mallinfo2 m = mallinfo2();
    std::fprintf(stderr,
                 "memory %-22s peak %8ld KiB  rss %8ld KiB  anon %8ld KiB  file %8ld KiB  "
                 "heap used %8zu KiB  heap mapped %8zu KiB  blocks %4d\n",
                 step, hwm, rss, anon, file, (m.uordblks + m.hblkhd) >> 10,
                 (m.arena + m.hblkhd) >> 10, TBlockHeap().BlocksMapped());
}

} // namespace nsScan
