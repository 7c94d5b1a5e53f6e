// The two text reports of a scan's set-up: the parameters report headed "sScanParams:" (logged
// in full when a scan starts) and the criteria and parameters report (kept brief with the crash
// guard when the pools start). CR LF line ends; booleans "true"/"false".
#pragma once

#include <QString>

#include <cstdint>

class TScanCriteria;
struct TScanParams;

// The values the parameters report shows (the scan start fills them from its pages; modes 0 off,
// 1 keep what matches, 255 drop what matches; dates are FILETIMEs shown as they are).
struct TScanParamsReport {
    int32_t SearchId = 0;
    bool SearchFilesMode = false, CompareFilesMode = false, DuplicateFoldersFastMode = false;
    int32_t FileNameFilterMode = 0;
    QString FileNameWildcards;
    int32_t PathFilterMode = 0;
    QString PathWildcards;
    int32_t FileDateFilterMode = 0;
    uint64_t FileDateMin = 0, FileDateMax = 0;
    int32_t FileSizeFilterMode = 0;
    uint64_t FileSizeMin = 0, FileSizeMax = 0;
    uint64_t FileSizeSlowMin = 0, FileSizeSlowMax = 0;
    uint64_t ArchivesSizeMax = 0, ArchivesFileSizeMax = 0;
    bool ScanHiddenFolders = false, ScanHiddenFiles = false, ScanSystemFolders = false,
         FollowJunctionPoints = false, ProcessExcludedFiles = false, ScanArchives = false,
         ScanArchivesUnalterable = false;
    int32_t NumMaxThread = 0;

    // The report of a scan's parameters as the scan runs them.
    static TScanParamsReport From(const TScanParams &params);
};

// A file time of the date filter as the page showed it: the filter compares UTC file times, the
// reports show the wall-clock time the user chose. The filter's "no upper bound" stays as it is.
uint64_t ShownFilterFileTime(uint64_t utc);

// Brief: the four header lines (the fourth followed by an empty line) and "NumMaxThread:".
QString GetScanParamsText(const TScanParamsReport &params, bool brief);
// "sCriteria:" and its underline, the criteria report, then "sScanParams:", its underline and
// the parameters report.
QString GetCriteriaAndParamsText(const TScanCriteria &criteria, const TScanParamsReport &params,
                                 bool brief);
