// The two charts of a result view's summary panel as plain data: files counted by extension
// (by number or by volume), sorted largest first, laid out as at most fifty bars and one more,
// "Σ", for all the smaller ones; and the text the chart puts on the clipboard. The chart
// widget places its shapes and labels where the bars say.
#pragma once

#include <QString>

#include <cstdint>
#include <map>
#include <vector>

class TScanItem;
namespace nsScan {
class TGroupItems;
}

struct TStatisticsEntry {
    QString Key; // the extension in upper case with its dot, "" without one
    int64_t Value = 0;
};

class TResultStatisticsData {
public:
    // The key of a file name: ".JPG" for photo.jpg, "" for a name without extension.
    static QString KeyOfName(const QString &name);
    // The key of the row that sums the smaller entries.
    static QString OthersKey();

    void Clear();
    void AddValue(const QString &key, int64_t value);
    // Every item of the groups (hidden items included): the "Duplicate types" chart over the
    // view's visible groups.
    void CountGroups(const std::vector<nsScan::TGroupItems *> &groups, bool byVolume);
    // The "Analyzed file types" chart over the scan's items.
    void CountItems(const std::vector<TScanItem *> &items, bool byVolume);
    // Sorts the entries greatest first (equal values in ascending key order) and computes the
    // greatest value and the total.
    void SortEntries();
    const std::vector<TStatisticsEntry> &Entries() const { return sorted_; }
    int64_t Greatest() const { return greatest_; }
    int64_t Total() const { return total_; }
    // One line per entry, greatest first: key, TAB, value; CR LF between lines, none after.
    QString GetText() const;

private:
    std::map<QString, int64_t> values_;
    std::vector<TStatisticsEntry> sorted_;
    int64_t greatest_ = 0, total_ = 0;
};

// Where the bar templates sit, in the chart's coordinates.
struct TStatisticsGeometry {
    int32_t BarLeft = 0, BarTop = 0, BarHeight = 100; // the bar template
    int32_t ExtLeft = 0, ValueLeft = 0;               // the two label templates
    double ScaleFactor = 1.0;                         // the screen's (a step of 38 px at 1.0)
    int32_t ScrollPosition = 0;                       // the scroll box's horizontal position
};

struct TStatisticsBar {
    QString Key;
    int64_t Value = 0;
    int32_t Left = 0, Top = 0, Height = 0;
    int32_t ExtLeft = 0, ValueLeft = 0;
    int32_t Palette = 0; // index of the theme's six colours
    QString ExtCaption, ExtHint, ValueCaption, BarHint;
    bool SmallValueFont = false; // a caption of six characters or more: a point smaller, 2 px lower
};

// The bars of a refresh: the topN greatest entries and, with withOthers, a last "Σ" bar for the
// rest when they sum to more than 0.
std::vector<TStatisticsBar> StatisticsBars(const TResultStatisticsData &data, int32_t topN,
                                           bool withOthers, bool byVolume,
                                           const TStatisticsGeometry &geometry);
// The palette walk 0, 1, 2, 3, 4, 5, 4, 3, 2, 1, 0, 1, ...
int32_t StatisticsPaletteIndex(int32_t bar);
