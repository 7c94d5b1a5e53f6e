// The texts of a result view's summary panel and status bar as plain functions: counters with
// their display modes, volumes, durations, the elapsed time and the remaining-time estimate of a
// running scan, and the selection and item status lines. The summary widgets copy these texts
// into their labels; nothing here touches a widget.
//
// All times are 64-bit milliseconds of the scan's one monotonic clock (ScanTickMs), so nothing
// jumps when a 32-bit tick would wrap; the estimate's sums are 64-bit and its display saturates.
#pragma once

#include <QString>

#include <array>
#include <cstdint>

class TScan;
class TScanItem;

// "1 234 567": a count grouped by threes with a space.
QString SummaryCountText(int64_t value);
// "1.25 MB", "512 B": the binary-unit size with 2 decimals, a space and "B" (string 11041).
QString SummaryVolumeText(uint64_t bytes);
// "850 ms" below a second; minutes and seconds below 100 minutes ("2:05" compact, else
// "2 min  05 s"); hours beyond ("2:05:00" compact, else "2h 05m 00s"); rounded to the second.
// compact: the theme's StatsDurationFormat is 1. A negative duration counts as 0.
QString FormatDuration(int64_t ms, bool compact);
// " 123456" (one leading blank) when the value has at most width digits, else the digits alone:
// the counts of the end-of-scan log lines.
QString FormatCountText(int64_t value, int32_t width);

// Rows 2 to 4 of the files page. The modes (the value labels' tags, remembered in ModeNFDV and
// ModeVFDV) matter only when the criteria compare content.
struct TSummaryCounters {
    int64_t GroupsShown = 0;
    int64_t FilesShown = 0;
    uint64_t TotalVolume = 0; // of the groups shown
    uint64_t KeptVolume = 0;  // of their first items
    bool CompareContent = false;
    int32_t FilesMode = 0;  // 0 duplicates, 1 all files
    int32_t VolumeMode = 0; // 0 duplicated volume, 1 all the volume
    bool Folders = false;   // the groups shown are groups of duplicate folders
};
struct TSummaryCounterTexts {
    QString Groups, Files, Volume;
    // Interface string ids of the captions and the value hints of rows 3 and 4.
    int32_t FilesCaption = 0, FilesHint = 0, VolumeCaption = 0, VolumeHint = 0;
};
TSummaryCounterTexts SummaryCounterTexts(const TSummaryCounters &c);
// A click on the duplicates or volume value: the new mode, or the same when the criteria do not
// compare content (the click does nothing then).
int32_t ToggledCounterMode(bool compareContent, int32_t mode);

// Elapsed milliseconds of a scan: the identification, plus the comparison phase up to its end
// (or up to now while it runs), less the pauses; never below 0.
int64_t ScanElapsedMs(uint64_t identificationMs, uint64_t compareStart, uint64_t compareEnd,
                      uint64_t pausedMs, uint64_t now);
int64_t ScanElapsedMs(const TScan &scan, uint64_t now);

// The remaining-time estimates of one scan: the last ten, each aged by the time since it was
// made, shown as their mean weighted towards the newest once five exist.
class TEstimateRing {
public:
    static constexpr int32_t kCapacity = 10;
    static constexpr int32_t kMinimum = 5;
    // Ages the stored estimates to now (never below 0) and stores total - elapsed, the total
    // being elapsed * 100 / percent.
    void Add(int64_t elapsedMs, double percent, uint64_t now);
    int32_t Count() const { return count_; }
    // The weighted mean (newest weight n, oldest 1); -1 while fewer than kMinimum are stored.
    int64_t Mean() const;

private:
    std::array<int64_t, kCapacity> values_{};
    int32_t write_ = 0, count_ = 0;
    uint64_t lastTick_ = 0;
};

// Row 6 of the files page at a progress refresh. mode: the value label's tag (0 elapsed, 1
// remaining); a progress of exactly 100 returns to the elapsed mode.
struct TDurationRow {
    int32_t Mode = 0;
    int32_t Caption = 11156; // 11156 "Search duration", 11170 "Remaining time"
    QString Text;
};
TDurationRow UpdateDurationRow(float percent, int32_t mode, int64_t elapsedMs, TEstimateRing &ring,
                               uint64_t now, bool compact);
// The text shown while no estimate can be given: seven blanks and an hourglass.
QString DurationWaitingText();
// Whether a click on the duration value switches its mode: not for an ended or stopped scan
// whose grid is idle.
bool DurationModeClickable(int32_t scanStatus, bool gridBusy);

// Status bar panel 0: "1.25 MB (3)" for three marked files of 1.25 MiB; empty for none.
QString SelectionStatusText(int64_t count, uint64_t size);
// Status bar panel 1: the item's path, " -> " and the link target for a link, and for a failed
// last operation "  Err=\"" + errorText + "\"" (errorText: the system's text of its code).
QString ItemStatusText(const TScanItem *item, const QString &errorText);
// The overlay's progress fill: trunc(position / maximum * (trackWidth - 2)), 0 for a maximum
// of 0 or less, never below 0 nor past the track.
int32_t OverlayFillWidth(int64_t position, int64_t maximum, int32_t trackWidth);
