// The scan's archive access over TZip: member lists and member extraction with TZip's rules
// (unsafe member names refused, literal member names, time limit, extraction slots, a missing or
// linked file is a failure). The program installs one process-wide instance as the scan's
// default (InstallZipArchiveAccess).
#pragma once

#include "scan/ScanSources.h"

#include <atomic>

class TZipArchiveAccess : public IScanArchiveAccess {
public:
    // Folders are not listed: every member is a file with a safe path.
    bool List(const QString &archive, std::vector<TArchiveMember> &members) override;
    int32_t ExtractAndWait(const QString &archive, const QString &memberPath,
                           const QString &outFolder, int64_t listedSize) override;
    // Calls so far (tests and qbtool see whether a cached copy was reused).
    int32_t Runs() const { return runs_.load(); }

private:
    std::atomic<int32_t> runs_{0};
};

// The process-wide instance, and its installation as the scan's default archive access.
TZipArchiveAccess &ZipArchiveAccess();
void InstallZipArchiveAccess();
