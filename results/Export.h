// Export of the marked items of a result view to CSV, HTML, XML or JSON: the grid's context menu
// and the end-of-scan automation call it with the view's visible groups in display order. Plain
// code without widgets: the caller shows the message the result names (unless the scan runs
// unattended) and asks before replacing a file.
//
// Every value is escaped for its format, so any file name reads back exactly: CSV fields are
// quoted where needed (RFC 4180), HTML and XML text escaped, JSON strings escaped. A name that
// is not valid UTF-8 (its bytes kept as U+DC80..U+DCFF, platform/FileNames.h) cannot be held by
// any of the formats' encodings, so every file stays valid for a strict reader: the name's text
// shows U+FFFD for each such byte and its exact bytes go beside it in hex (the last columns
// "Path (hex)" and "Filename (hex)" of a CSV that holds such a name, the keys "PathHex" and
// "FilenameHex" in JSON, attribute "Hex" in XML, which also marks a control character XML
// cannot hold). The HTML page is read by people: its name cells show names as the program's
// dialogs do (a bidi control, a control character or a byte that is not UTF-8 as a visible
// escape), and such a cell carries the exact bytes in "data-hex". The file is written under a
// temporary name and renamed over the destination only when every byte reached the disk: a
// failure leaves the previous file untouched and no partial file.
#pragma once

#include "platform/FileTime.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class TScan;
class TScanItem;
namespace nsScan {
class TGroupItems;
}

enum class eExportFormat : int32_t { None = -1, CSV = 0, HTML = 1, XML = 2, JSON = 3 };

// The format of a destination by its extension (from the last '.' after the last '/', any
// case): ".csv", ".html", ".xml", ".json"; anything else None (".htm" included).
eExportFormat ExportFormatOfPath(const QString &path);
// "csv", "html", "xml", "json": the save dialog's default extension.
QString ExportDefaultExtension(eExportFormat format);
// The save dialog's filter, in the "description|pattern|..." form.
QString ExportDialogFilter(eExportFormat format);

struct TExportSettings {
    // The text of the CSV separator setting: each "\t" (backslash, t) stands for a TAB; used
    // as it is otherwise, also when empty.
    QString CsvSeparator = QStringLiteral(",");
    // The date-order setting: 0 day/month/year, 1 year/month/day, 2 month/day/year; any other
    // value leaves the date texts empty.
    int32_t DateFormat = 0;
    // The search id of the scan, shown in the HTML and XML titles.
    int32_t SearchId = 0;
    // The times of an item's file, read at export time; empty: the file system's (statx, links
    // followed, no open). False: the times are unknown and their texts stay empty.
    std::function<bool(const TScanItem &item, platform::FileTimes &times)> ReadTimes;
};

struct TExportResult {
    // 0, or the system's error code of the creation, a write, the flush or the rename.
    uint32_t Error = 0;
    int64_t ItemsWritten = 0;
    int64_t GroupsWritten = 0; // groups with at least one written item
    bool Ok() const { return Error == 0; }
    // The interface string to show: 11495 "Operation successfully terminated." or 11288
    // "Impossible to create the file.".
    int32_t MessageId() const { return Ok() ? 11495 : 11288; }
};

// Writes the marked, not-hidden items of the groups (the view's visible groups, in display
// order; the group number is the position in this list from 1) to path in the format. Logs
// "Begin Export", then "End Export faild!" on failure, then "End Export".
TExportResult ExportGroups(eExportFormat format, const QString &path,
                           const std::vector<nsScan::TGroupItems *> &groups,
                           const TExportSettings &settings);

// The export text alone, as ExportGroups writes it (for previews and tests of the layout).
QByteArray ExportText(eExportFormat format, const std::vector<nsScan::TGroupItems *> &groups,
                      const TExportSettings &settings);

// The groups a scan shows when it has no grid (an unattended run): every group of the four
// pools that is not hidden, pool by pool in their order.
std::vector<nsScan::TGroupItems *> VisibleGroupsOfScan(const TScan &scan);
