/*
 * Builds the data behind the extension charts. File names become upper-case extension keys, and
 * values are summed per key in an ordered map. SortEntries copies the sums into a vector ordered
 * by value, and StatisticsBars turns that vector into positioned bars with captions and hints.
 * Entries, Greatest, Total, GetText and StatisticsBars read only the sorted copy, so the counts
 * must be added and SortEntries called before any of them reflect the data.
 */
#include "results/ResultStatistics.h"

#include "core/NumText.h"
#include "scan/ScanGroupItems.h"
#include "scan/ScanItem.h"
#include "startup/Lang.h"

#include <algorithm>

QString TResultStatisticsData::KeyOfName(const QString &name) {
    // lastIndexOf takes the final dot, so "a.tar.gz" gives ".GZ". A leading dot counts too, so
    // ".profile" gives ".PROFILE", while "README" has no dot and gives the empty key.
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot).toUpper();
}

QString TResultStatisticsData::OthersKey() {
    // A dot before the sigma makes the remainder key look like an extension, so the bar code's
    // mid(1) strips it just as it does for real keys.
    return QStringLiteral(".") + QChar(0x03A3);
}

void TResultStatisticsData::Clear() {
    values_.clear();
    sorted_.clear();
    // Resets the sums and the sorted copy together, so a reused object starts from nothing.
    greatest_ = total_ = 0;
}

void TResultStatisticsData::AddValue(const QString &key, int64_t value) {
    // operator[] inserts a missing key at 0, so the first value starts the sum and later values
    // for the same key add to it.
    values_[key] += value;
}

void TResultStatisticsData::CountGroups(const std::vector<nsScan::TGroupItems *> &groups,
                                        bool byVolume) {
    // Every item of each group is counted, with no visibility check; byVolume adds the item's
    // content size, otherwise each item adds 1.
    for (const nsScan::TGroupItems *group : groups)
        for (const TScanItem *item : *group)
            AddValue(KeyOfName(item->NameText()), byVolume ? int64_t(item->ContentSize()) : 1);
}

void TResultStatisticsData::CountItems(const std::vector<TScanItem *> &items, bool byVolume) {
    for (const TScanItem *item : items)
        AddValue(KeyOfName(item->NameText()), byVolume ? int64_t(item->ContentSize()) : 1);
}

void TResultStatisticsData::SortEntries() {
    sorted_.clear();
    // The greatest value and the total are recomputed from values_ on each call, so they always
    // match the entries just sorted. Calling twice does not duplicate entries.
    greatest_ = total_ = 0;
    for (const auto &[key, value] : values_) {
        sorted_.push_back({key, value});
        greatest_ = std::max(greatest_, value);
        total_ += value;
    }
    // Stable over the keys' ascending order, so equal values keep it.
    std::stable_sort(sorted_.begin(), sorted_.end(),
                     [](const TStatisticsEntry &a, const TStatisticsEntry &b) {
                         return a.Value > b.Value;
                     });
}

QString TResultStatisticsData::GetText() const {
    QStringList lines;
    // Reads the sorted copy, so it returns an empty string until SortEntries has run.
    for (const TStatisticsEntry &e : sorted_) lines << e.Key + u'\t' + QString::number(e.Value);
    return lines.join(QStringLiteral("\r\n"));
}

int32_t StatisticsPaletteIndex(int32_t bar) {
    // Phases above 5 fold back: bar 7 gives 10 - 7 = 3, and bar 12 gives phase 2, hence 2.
    const int32_t phase = bar % 10;
    return phase <= 5 ? phase : 10 - phase;
}

std::vector<TStatisticsBar> StatisticsBars(const TResultStatisticsData &data, int32_t topN,
                                           bool withOthers, bool byVolume,
                                           const TStatisticsGeometry &g) {
    const std::vector<TStatisticsEntry> &entries = data.Entries();
    const int32_t n = int32_t(entries.size());
    // topN is clamped to 0..n, so a negative topN yields no ranked bars and a topN above n shows
    // every entry.
    int32_t rows = std::min(n, std::max(0, topN));
    int64_t others = 0;
    // Only entries past the ranked ones are summed; with 60 entries and topN 50, entries 50 to 59
    // go into the remainder. A remainder summing to 0 adds no bar.
    if (rows < n && withOthers)
        for (int32_t i = rows; i < n; ++i) others += entries[size_t(i)].Value;
    if (others != 0) ++rows;
    // The remainder can exceed every single entry, so it takes part in the scale. With greatest
    // 400 and others 1000, the Σ bar is full height and the 400 bar reaches 40 %.
    const int64_t scale = std::max(others, data.Greatest());
    // Truncated: at ScaleFactor 1.25 the bars are int(47.5) = 47 px apart.
    const int32_t step = int32_t(g.ScaleFactor * 38.0);
    QString bytes = GetLangString(11041);
    if (bytes.isEmpty()) bytes = QStringLiteral("B");

    std::vector<TStatisticsBar> bars;
    bars.reserve(size_t(rows));
    int32_t x = 0;
    for (int32_t i = 0; i < rows; ++i) {
        TStatisticsBar b;
        if (others != 0 && i == rows - 1) {
            b.Key = TResultStatisticsData::OthersKey();
            b.Value = others;
        } else {
            b.Key = entries[size_t(i)].Key;
            b.Value = entries[size_t(i)].Value;
        }
        b.Left = g.BarLeft + x - g.ScrollPosition;
        // Truncated ratio: a value of 400 with scale 1000 and BarHeight 150 gives 60 px. Top is
        // then BarTop + 150 - 60, so every bar stands on the same base line.
        b.Height = scale != 0 ? int32_t(double(b.Value) / double(scale) * g.BarHeight) : 0;
        b.Top = g.BarTop + g.BarHeight - b.Height;
        b.Palette = StatisticsPaletteIndex(i);
        if (byVolume) b.BarHint = QStringLiteral("\r\n") + SizeToStr(b.Value, 2, QString()) + u'B';
        if (data.Total() != 0)
            b.BarHint += QStringLiteral("\r\n(") +
                         FixedText(double(b.Value) * 100.0 / double(data.Total()), 2) +
                         QStringLiteral("%)");
        b.BarHint += QStringLiteral("\r\n");
        b.ExtLeft = g.ExtLeft + x - g.ScrollPosition;
        // The caption keeps at most four characters after the dot. Keys longer than five
        // characters, the dot included, also get the whole extension as ExtHint, so the cut
        // caption can be read in full.
        b.ExtCaption = b.Key.mid(1, 4);
        if (b.Key.size() > 5) b.ExtHint = QStringLiteral("\r\n") + b.Key.mid(1) + QStringLiteral("\r\n");
        b.ValueLeft = g.ValueLeft + x - g.ScrollPosition;
        b.ValueCaption = byVolume ? SizeToStr(b.Value, 0, QString()) + bytes : QString::number(b.Value);
        // Six characters or more switch the value caption to the smaller font.
        b.SmallValueFont = b.ValueCaption.size() >= 6;
        bars.push_back(std::move(b));
        x += step;
    }
    return bars;
}
