// qbtool scan: a whole scan without windows, shared by qbtool's two programs. The front program
// runs it for the identical-content mode with the options that mode alone uses; the whole tool
// fills in the parts that need the media, results and window libraries (similar mode, exports,
// the end-of-scan automation, file jobs) and serves every other form of the command.
#pragma once

#include "media/pools/SimilarScan.h"
#include "scan/Scan.h"

#include <QString>
#include <QStringList>

namespace qbtool {

extern const char kScanUsage[];

struct ScanOptions {
    QStringList paths; // absolute
    QString work, mode = QStringLiteral("identical"), automation;
    QStringList exports; // absolute
    int threads = 0, walkers = -1, stp = -1;
    bool hidden = false;
    QString select, job;
    nsScan::TSimilarScanOptions similar;
    // The media parameters the window's scan page will set: margin, search mode, duration
    // checks, EXIF thumbnails, video analysis mode.
    TScanParams params;
    // Some option of the similar search or of its media parameters was given.
    bool mediaOptions = false;
};

// The command's arguments; false when they do not make a valid command (the caller prints the
// usage).
bool ParseScanOptions(const QStringList &args, ScanOptions &options);

// True when the command needs nothing beyond the identical-content search: no similar or folder
// search, no media option, no export, automation or file job.
bool NeedsOnlyIdenticalSearch(const ScanOptions &options);

// What the whole tool adds; the front program leaves every part empty and serves only commands
// for which NeedsOnlyIdenticalSearch holds.
struct ScanExtras {
    // Similar mode: the criteria of the options, with the media readers installed.
    void (*SimilarCriteria)(const ScanOptions &options, TScanCriteria &criteria) = nullptr;
    // Waits for the media pools' workers once the scan has ended.
    void (*WaitForMediaPools)(TScan &scan) = nullptr;
    // Similar mode: the lines after the summary (each kind's files, groups and status; the
    // decoding counts).
    void (*SimilarSummary)(TScan &scan) = nullptr;
    // Exports, the automation and the file job over the scan once its groups are written; the
    // exit code they ask for (0 when all went well).
    int (*AfterGroups)(TScan &scan, const ScanOptions &options) = nullptr;
};

// Runs the scan of the options and prints it; the command's exit code.
int RunWholeScan(const ScanOptions &options, const ScanExtras &extras);

} // namespace qbtool
