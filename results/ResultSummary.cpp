/*
 * Turns scan counters and times into the summary texts. It formats counts and sizes, picks counter
 * captions by display mode, and computes elapsed time from 64-bit ticks. The one piece of state is
 * TEstimateRing, owned by the caller per scan: UpdateDurationRow feeds it at each progress refresh
 * in remaining-time mode and reads back its weighted mean. Each Add first ages the stored
 * estimates by the time since the previous Add.
 */
#include "results/ResultSummary.h"

#include "core/NumText.h"
#include "scan/Scan.h"
#include "scan/ScanItem.h"
#include "scan/pools/ScanGroup.h"
#include "startup/Lang.h"

#include <algorithm>
#include <cmath>

namespace {

// Estimates beyond a hundred years mean nothing; holding them there keeps every sum in range.
constexpr int64_t kMaxEstimateMs = int64_t(100) * 365 * 24 * 3600 * 1000;

// Falls back to the given English text when the string table returns nothing for id.
QString Lang(int id, const char *english) {
    const QString text = GetLangString(id);
    return text.isEmpty() ? QString::fromUtf8(english) : text;
}

QString Two(int64_t v) {
    // Pads to two digits: 5 gives "05", while values of 100 or more are kept whole.
    return QString::number(v).rightJustified(2, u'0');
}

} // namespace

QString SummaryCountText(int64_t value) {
    return InsertThousandsSeparator(QString::number(value), QStringLiteral(" "));
}

QString SummaryVolumeText(uint64_t bytes) {
    // Sizes past the signed range do not exist on a disk; held at its top rather than wrapped.
    const int64_t size = bytes > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(bytes);
    return SizeToStr(size, 2, QStringLiteral(" ")) + Lang(11041, "B");
}

QString FormatDuration(int64_t ms, bool compact) {
    if (ms < 0) ms = 0;
    if (ms < 1000) return QString::number(ms) + QStringLiteral(" ms");
    // Rounds to the nearest second: 125 499 ms gives 125 s and 125 500 ms gives 126 s. The 6 000
    // 000 ms bound is tested on the unrounded value, so 5 999 600 ms rounds to 6000 s and prints
    // "100:00" in the minutes form.
    const int64_t seconds = (ms + 500) / 1000;
    if (ms < 6000000) {
        const int64_t m = seconds / 60, s = seconds % 60;
        return compact ? QString::number(m) + u':' + Two(s)
                       : QString::number(m) + QStringLiteral(" min  ") + Two(s) + QStringLiteral(" s");
    }
    // Example: 7 384 000 ms gives 7384 s, which is 2 h, 123 % 60 = 3 min and 4 s, shown as "2h 03m
    // 04s".
    const int64_t h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    return compact ? QString::number(h) + u':' + Two(m) + u':' + Two(s)
                   : QString::number(h) + QStringLiteral("h ") + Two(m) + QStringLiteral("m ") +
                         Two(s) + u's';
}

QString FormatCountText(int64_t value, int32_t width) {
    const QString digits = QString::number(value);
    // Value 123456 with width 6 gives " 123456"; with width 5 it gives "123456" with no blank.
    return digits.size() > width ? digits : u' ' + digits;
}

TSummaryCounterTexts SummaryCounterTexts(const TSummaryCounters &c) {
    TSummaryCounterTexts t;
    t.Groups = SummaryCountText(c.GroupsShown);
    // The duplicate modes apply only when content is compared; otherwise both rows show all the
    // files and the whole volume.
    const bool duplicates = c.CompareContent && c.FilesMode == 0;
    const bool duplicated = c.CompareContent && c.VolumeMode == 0;
    // One file per group is kept, so 10 files in 4 groups show 6 duplicates. The result is clamped
    // at 0 so it is never negative.
    t.Files = SummaryCountText(duplicates ? std::max<int64_t>(0, c.FilesShown - c.GroupsShown)
                                          : c.FilesShown);
    // The unsigned subtraction is guarded, so a kept volume above the total shows 0 rather than
    // wrapping to a huge size.
    t.Volume = SummaryVolumeText(duplicated ? (c.TotalVolume > c.KeptVolume
                                                   ? c.TotalVolume - c.KeptVolume
                                                   : 0)
                                            : c.TotalVolume);
    // Groups of duplicate folders count folders.
    t.FilesCaption = c.Folders ? (duplicates ? 19761 : 19763) : (duplicates ? 11169 : 11164);
    t.FilesHint = c.Folders ? (duplicates ? 19762 : 19764) : (duplicates ? 11159 : 11165);
    t.VolumeCaption = duplicated ? 11160 : 11176;
    t.VolumeHint = duplicated ? 11161 : 11166;
    return t;
}

int32_t ToggledCounterMode(bool compareContent, int32_t mode) {
    // With content compared, mode 1 becomes 0 and any other value becomes 1. Without it the mode
    // comes back unchanged, which the caller treats as no click.
    return compareContent ? 1 - (mode == 1 ? 1 : 0) : mode;
}

int64_t ScanElapsedMs(uint64_t identificationMs, uint64_t compareStart, uint64_t compareEnd,
                      uint64_t pausedMs, uint64_t now) {
    int64_t elapsed = int64_t(identificationMs);
    // A finished comparison adds its own span. While compareEnd is 0, a started comparison runs up
    // to now. An end before its start, or a now before the start, adds nothing.
    if (compareEnd != 0 && compareEnd >= compareStart)
        elapsed += int64_t(compareEnd - compareStart);
    else if (compareStart != 0 && now >= compareStart)
        elapsed += int64_t(now - compareStart);
    // The pauses can exceed the counted span; the clamp below then returns 0.
    elapsed -= int64_t(pausedMs);
    return std::max<int64_t>(0, elapsed);
}

int64_t ScanElapsedMs(const TScan &scan, uint64_t now) {
    return ScanElapsedMs(scan.IdentificationDuration, scan.PoolsStartTick, scan.EndTick,
                         scan.TimePaused, now);
}

void TEstimateRing::Add(int64_t elapsedMs, double percent, uint64_t now) {
    // The stored values are remaining times, so each shrinks by the time since the last Add. The
    // first Add has lastTick_ 0 and ages nothing, and a now not later than lastTick_ ages nothing
    // either.
    const int64_t aged = lastTick_ != 0 && now > lastTick_ ? int64_t(now - lastTick_) : 0;
    for (int32_t i = 0; i < count_; ++i) values_[size_t(i)] = std::max<int64_t>(0, values_[size_t(i)] - aged);
    // Example: 30 000 ms elapsed at 20 % gives a total of 150 000 ms, so the estimate is 120 000
    // ms. A percent of 0 or less gives a total of 0 and an estimate clamped to 0.
    double total = percent > 0 ? double(elapsedMs) * 100.0 / percent : 0;
    // The negated test also catches infinity from a tiny percent and holds it at the hundred-year
    // cap.
    if (!(total < double(kMaxEstimateMs))) total = double(kMaxEstimateMs);
    const int64_t estimate = std::clamp<int64_t>(int64_t(total) - elapsedMs, 0, kMaxEstimateMs);
    // write_ always names the next slot; once ten are stored it overwrites the oldest.
    values_[size_t(write_)] = estimate;
    count_ = std::min(count_ + 1, kCapacity);
    write_ = (write_ + 1) % kCapacity;
    lastTick_ = now;
}

int64_t TEstimateRing::Mean() const {
    if (count_ < kMinimum) return -1;
    int64_t sum = 0, weights = 0;
    // Walks backwards from the newest: k = 1 is the slot just before write_.
    int32_t index = write_;
    for (int32_t k = 1; k <= count_; ++k) {
        index = (index + kCapacity - 1) % kCapacity;
        // With five stored, the weights run 5, 4, 3, 2, 1 from newest to oldest and sum to 15.
        // Estimates 100, 200, 300, 400 and 500 from newest to oldest give 3500 / 15 = 233,
        // truncated.
        const int64_t weight = count_ - k + 1;
        sum += values_[size_t(index)] * weight;
        weights += weight;
    }
    return sum / weights;
}

QString DurationWaitingText() {
    return QStringLiteral("       ") + QChar(0x23F3);
}

TDurationRow UpdateDurationRow(float percent, int32_t mode, int64_t elapsedMs, TEstimateRing &ring,
                               uint64_t now, bool compact) {
    TDurationRow row;
    // Exactly 100 forces elapsed mode whatever the tag; any tag other than 1 counts as elapsed.
    row.Mode = percent == 100.0f ? 0 : (mode == 1 ? 1 : 0);
    row.Caption = row.Mode == 0 ? 11156 : 11170;
    if (row.Mode == 0) {
        row.Text = FormatDuration(elapsedMs, compact);
        return row;
    }
    // At 0 % no estimate can be formed, so the ring is neither fed nor aged.
    if (percent == 0.0f) {
        row.Text = DurationWaitingText();
        return row;
    }
    // The ring is fed only in remaining mode at a progress between 0 and 100, so the first four
    // such refreshes still show the waiting text.
    ring.Add(elapsedMs, percent, now);
    const int64_t mean = ring.Mean();
    row.Text = mean < 0 ? DurationWaitingText() : u'-' + FormatDuration(mean, compact);
    return row;
}

bool DurationModeClickable(int32_t scanStatus, bool gridBusy) {
    // Refused only for an aborted (gpsAboarted) or ended scan whose grid is idle; any other
    // status, or a busy grid, lets the mode switch.
    return !((scanStatus == gpsAboarted || scanStatus == gpsEnded) && !gridBusy);
}

QString SelectionStatusText(int64_t count, uint64_t size) {
    // No marked items give an empty panel text, whatever size is passed.
    if (count == 0) return QString();
    return SummaryVolumeText(size) + QStringLiteral(" (") + QString::number(count) + u')';
}

QString ItemStatusText(const TScanItem *item, const QString &errorText) {
    if (!item) return QString();
    QString text = item->FullPath();
    // A link without a resolved target shows only its own path.
    if (item->IsLink() && item->LinkTarget())
        text += QStringLiteral(" -> ") + item->LinkTarget()->Path;
    // The error text is appended only when the item's link record has state 1 and a non-zero
    // result code.
    if (item->Link && item->Link->State == 1 && item->Link->ResultCode != 0)
        text += QStringLiteral("  Err=\"") + errorText + u'"';
    return text;
}

int32_t OverlayFillWidth(int64_t position, int64_t maximum, int32_t trackWidth) {
    // The fill spans the track less 2 px. Every degenerate input, including a non-positive
    // position, gives 0.
    if (maximum <= 0 || trackWidth <= 2 || position <= 0) return 0;
    const int64_t inner = trackWidth - 2;
    if (position >= maximum) return int32_t(inner);
    // The integer path is exact while position * inner cannot overflow: 3 of 8 over a 102 px track
    // gives 3 * 100 / 8 = 37. Beyond that bound the double path avoids the overflow.
    if (maximum <= INT64_MAX / inner) return int32_t(position * inner / maximum);
    return int32_t(double(position) / double(maximum) * double(inner));
}
