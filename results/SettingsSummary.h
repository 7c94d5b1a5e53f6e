// The hint of the picture beside the files-to-analyse counter: how a scan was configured (mode,
// sensitivity, each criterion that is on with its tolerance, the filters, the folders searched),
// built from the scan's criteria, its filters and its locations in the interface language.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

class TScanCriteria;

// The name, path, date and size filters of a scan start (modes: 0 off, 1 keep what matches,
// 255 drop what matches).
struct TSettingsSummaryFilters {
    int32_t FileNameFilterMode = 0;
    QString FileNameWildcards;
    int32_t PathFilterMode = 0;
    QString PathWildcards; // one pattern a line (CR LF between)
    int32_t FileDateFilterMode = 0;
    uint64_t FileDateMin = 0, FileDateMax = 0; // FILETIMEs, shown as they are (no zone change)
    int32_t FileSizeFilterMode = 0;
    uint64_t FileSizeMin = 0, FileSizeMax = 0;
};

// The unit name of a criterion value's display unit ("%", "px", "ms", "MB"...; "" for a plain
// number, a day, a text and any unknown code).
QString UnitText(int32_t unit);

// The whole hint. dateOrder: 0 day first, 1 year first, 2 month first.
QString BuildSettingsSummary(const TScanCriteria &criteria, const TSettingsSummaryFilters &filters,
                             const QStringList &locations, int32_t dateOrder);
