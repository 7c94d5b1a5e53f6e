/*
 * Holds the process-wide default archive access in an atomic pointer, so any thread can install or
 * read it without a lock.
 */
#include "scan/ScanSources.h"

namespace {

// Starts null, so DefaultArchiveAccess returns null until SetDefaultArchiveAccess is called.
std::atomic<IScanArchiveAccess *> gDefaultArchives{nullptr};

} // namespace

void SetDefaultArchiveAccess(IScanArchiveAccess *access) {
    gDefaultArchives.store(access);
}

IScanArchiveAccess *DefaultArchiveAccess() {
    return gDefaultArchives.load();
}
