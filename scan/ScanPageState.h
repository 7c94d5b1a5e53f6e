// The scan configuration page as a plain record, and the rules over it: what the page's controls
// say (copied in by the window), the checks a start must pass (bad numbers, dates and masks
// refused with a message the user sees), and the records a scan is built from (its parameters,
// the identification's parameters and the criteria). No widgets: the window copies its controls
// into a TScanPageState and calls these functions.
#pragma once

#include "core/ScanPath.h"
#include "scan/Scan.h"
#include "scan/ScanCriteria.h"
#include "scan/identify/IdentifyThread.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

// One criterion row of the page: its check box, the value (an integer) and the item of its unit
// list. The unit list of each row is in the row table (ScanPageRows).
struct TPageCrit {
    bool On = false;
    int32_t Value = 0;
    int32_t UnitIndex = 0;
};

struct TScanPageState {
    // Mode page.
    int32_t Mode = 0;          // 0 identical content, 1 similar media, 2 media by properties
    bool Images = true, Videos = true, Audios = true;
    int32_t SliderPosition = 3; // 0 (top, most sensitive) .. 6; sensibility = 6 - position
    // Criteria: identical content and file properties.
    bool AllowDifferentContents = false; // cbCritAllFilesCRC
    TPageCrit FileName, FileExt, FilePath, FileDay, FileDateTime, FileSize;
    // Image criteria.
    bool ImageRot = false, ImageSym = false, ImageNegative = false;
    bool ImageOrientation = false, ImageAngle = false;
    // The other criteria of the image, video and audio tabs by their box's name (the row table's
    // names): on, the tolerance and the unit list's item.
    QMap<QString, TPageCrit> MediaCrit;
    // Filters of the properties page: the four toggles, their values and their "Rev." boxes.
    bool NameFilter = false, NameInvert = false;
    QString NameMasks; // masks separated by "|" or ";"
    bool PathFilter = false, PathInvert = false;
    QString PathMasks; // one mask a line
    bool DateFilter = false, DateInvert = false;
    QDateTime DateFrom, DateTo;
    bool SizeFilter = false, SizeInvert = false;
    QString SizeMinText = QStringLiteral("0"), SizeMaxText = QStringLiteral("0");
    int32_t SizeMinUnit = 0, SizeMaxUnit = 0; // B, KB, MB, GB
    // The filter rows of the image, video and audio tabs by control name: a row's box holds "1"
    // when ticked; an edit holds its text, a list its item index in decimals, a date picker its
    // shown date and time as "yyyy-MM-ddTHH:mm:ss" (the names are the row table's).
    QMap<QString, QString> MediaFilt;
    bool DisplayGroupsWith1Item = false;
    // Scan options (parameters page).
    int32_t MaxThreadsIndex = 0; // 0 no limit
    bool ScanHiddenFolders = false, ScanHiddenFiles = false, ScanSystemFolders = false;
    bool FollowJunctionPoints = false, ProcessExcludedFiles = false;
    int32_t ItemDateType = 2;
    bool ScanArchives = false, ArchivesUnalterable = false, ArchivesLikeFolder = false;
    // Largest archive opened and largest member kept: text and unit item (B, KB, MB, GB).
    QString ArchivesSizeMaxText = QStringLiteral("100"),
            ArchivesFileSizeMaxText = QStringLiteral("10");
    int32_t ArchivesSizeMaxUnit = 2, ArchivesFileSizeMaxUnit = 2;
    int32_t ImageMarginValue = 0, ImageMarginMode = 0;
    int32_t VideoAnalysisMode = 0;        // 0 default, 1 thorough
    int32_t SimilarContentSearchMode = 0; // 0 default, 1 thorough
    bool DuplFoldersFastMode = false, RegroupEmptyMetadata = true, CompareCodecByFamily = true;
    bool CompareDurationVideo = true, CompareDurationAudio = true;
    // Settings the start reads beside the page: hidden folders skipped whatever the page says,
    // and the size window of portable-device files (0 for the upper bound: none).
    bool SkipHiddenDir = false;
    int64_t FileSizeSlowMin = 0, FileSizeSlowMax = 104857600;
    // Locations checked in the tree, and the lists of the "Search for files" / "Compare files"
    // nodes when those are fully checked (empty otherwise).
    std::vector<TScanPath> Locations;
    QStringList SearchFiles, CompareFiles;
};

// Size text and unit item (0 B, 1 KB, 2 MB, 3 GB) in bytes; false for a text that is not a
// whole number of zero or more, or a size beyond the filter's range.
bool PageSizeBytes(const QString &text, int32_t unitIndex, uint64_t *bytes);

// FILETIME (100 ns since 1601, UTC) of a date as the page shows it (in its own time zone).
uint64_t PageFileTime(const QDateTime &shown);

// What keeps the page from starting a scan: one line per fault, in the words the user reads
// (empty: the page may start). Checks negative or malformed sizes, a maximum below the minimum,
// dates out of range or in the wrong order, masks that cannot be used, an empty location list
// and locations that no longer exist (ticked, then removed before Start).
QStringList CheckScanPage(const TScanPageState &state);

// Groups of one file can be shown only where contents are not compared: in the media mode by
// properties, or in the identical mode with different contents allowed.
bool GroupsWith1ItemAvailable(const TScanPageState &state);

// The records a scan is built from. Call CheckScanPage first: these take the page as valid.
// threadsAsked: 0 for the page's choice; crashMode forces one thread; cores stands for the
// machine's physical cores.
TScanParams BuildScanParams(const TScanPageState &state, int32_t searchId, int32_t threadsAsked,
                            bool crashMode, int32_t cores);
// The scan's parameters with what the identification adds (its kinds, its walkers).
identify::IdentifyParams BuildIdentifyParams(const TScanPageState &state,
                                             const TScanParams &params);
TScanCriteria BuildScanCriteria(const TScanPageState &state);

// The unit of item `index` of a criterion row's unit list (the row of its check box name), or
// cuNone for an unknown row or item.
int32_t PageRowUnit(const char *checkBox, int32_t index);

// The rows of the criteria and filter pages: each row's check box and the controls it enables
// (the controls the page builds for the row, in order, with their kinds as the page builder reads
// them: "C:box N:edit K:list=a|b"). The page and the tests read this one table.
struct TPageRow {
    const char *Page;       // tab page object name
    const char *Spec;       // the row as the page builder reads it
};
const std::vector<TPageRow> &ScanPageRows();
// The controls a row's box enables (every named control on the row after the box, except the
// labels that are not part of a value). Empty for a row without a leading check box.
QStringList RowDependents(const TPageRow &row);
// The check box leading a row, or an empty text.
QString RowBox(const TPageRow &row);

// The count of switched-on criteria or filters a tab caption shows: the circled number ① to ⑳
// (⑳ for more than 20), empty for none.
QString CountBadge(int count);
// The caption with its badge replaced by the one of count (a blank, the badge, before the
// caption's trailing blanks); without a badge for 0.
QString CaptionWithBadge(const QString &caption, int count);

// The start request's guards: Ctrl or Alt held ignores a request; within 1500 ms of the last
// accepted request another is ignored unless Esc is held. The tick of an accepted request is
// kept even when the database then refuses the start.
struct TStartGate {
    uint32_t LastTick = 0;
    bool Accept(uint32_t nowTick, bool ctrl, bool alt, bool esc);
};

// Waits for the signature database of a command-line start: true as soon as ready() says so;
// false once 10001 ms have passed (the time-out logged as an error). Each unready round logs a
// warning and sleeps 200 ms. now() gives milliseconds; sleep(ms) waits.
bool WaitDatabaseReady(const std::function<bool()> &ready, const std::function<uint64_t()> &now,
                       const std::function<void(uint32_t)> &sleep);
