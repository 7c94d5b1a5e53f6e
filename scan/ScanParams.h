// The parameters of one scan: built from the scan page when the scan starts, then read by the
// identification (what is walked and what is kept) and by the pools (how items are compared).
// One record for both, so an option of the page cannot reach one side and miss the other.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

// FILETIME of 9999-12-31 00:00:00: the date filter's "no upper bound".
constexpr uint64_t kFileDateNoMax = 0x24C85995A7568000ull;
// The size filter's "no upper bound".
constexpr uint64_t kFileSizeNoMax = 0x7FFFFFFFFFFFFFFFull;

struct TScanParams {
    // Number of the scan since the program started (the first is 1).
    int32_t SearchId = 0;
    // Worker threads per pool; 0: the processor count.
    int32_t NumMaxThread = 0;

    // ---- What the identification walks and keeps ----
    // The "Search for files" and "Compare files" lists of the location tree are in use.
    bool SearchFilesMode = false;
    bool CompareFilesMode = false;
    bool ScanHiddenFolders = false;
    bool ScanHiddenFiles = false;
    bool ScanSystemFolders = false;
    bool FollowJunctionPoints = false;
    // The program's folders beside its data, settings and cache folders (the storage folder of
    // the Parameters page): never walked, like those, whatever name leads to them.
    QStringList ProgramFolders;
    // The "process excluded files" choice as it stood when the scan started.
    bool ProcessExcludedFiles = false;
    // Archives are opened and their members scanned; archives that cannot be written back
    // too with ScanArchivesUnalterable; with ArchivesLikeFolder the archive itself is no item.
    bool ScanArchives = false;
    bool ScanArchivesUnalterable = false;
    bool ArchivesLikeFolder = false;
    uint64_t ArchivesSizeMax = UINT64_MAX;     // an archive of this size is still listed
    uint64_t ArchivesFileSizeMax = UINT64_MAX; // a member of this size is skipped
    // The file time the date filter and the date criteria read: 0 creation, 1 last access,
    // any other last write.
    int32_t ItemDateType = 2;
    // Filter modes: 0 off, 1 keep only what matches, -1 reject what matches (255 in reports).
    int8_t FilterFileNameMode = 0;
    int8_t FilterPathMode = 0;
    int8_t FilterFileDateMode = 0;
    int8_t FilterFileSizeMode = 0;
    QString FilterFileNameMasks; // masks separated by "|"
    QString FilterPathMasks;
    // FILETIMEs as the page shows them; both bounds are kept.
    uint64_t FilterFileDateMin = 0;
    uint64_t FilterFileDateMax = kFileDateNoMax;
    uint64_t FilterFileSizeMin = 0;
    uint64_t FilterFileSizeMax = kFileSizeNoMax;
    // Portable-device files outside this size range are never items (no mode: always on).
    uint64_t FilterFileSizeSlowMin = 0;
    uint64_t FilterFileSizeSlowMax = kFileSizeNoMax;

    // ---- How the pools compare ----
    bool DuplicateFoldersFastMode = false;
    bool bCompareCodecByFamily = false;
    // Items whose metadata value is missing on both sides match each other.
    bool bRegroupEmptyMetadata = false;
    // The image margin cut off each picture before its grid is filled: percentage and mode
    // (0 each side from its own length, 1 from the shorter side, 2 from the longer side).
    int32_t ImageMargin100Value = 0;
    int32_t ImageMargin100Mode = 0;
    // Durations compared before the full test of a pair.
    bool bCompareDurationAudio = false;
    bool bCompareDurationVideo = false;
    // True: the default search (sub-hash index); false: the thorough one (every earlier item).
    bool SimilarContentSearchDefault = true;
    // JPEG and TIFF files may be hashed from their EXIF thumbnails.
    bool bExifThumbnailHash = false;
    // The video analysis mode: 0 default, 1 thorough.
    int32_t VideoAnalysisMode = 0;
};
