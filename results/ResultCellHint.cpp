/*
 * Builds what the result grid's cell hint shows for one item, and where its box goes.
 * CellHintFacts reads the file's facts from disk on each call, so the time and state icons follow
 * the file's present state, while name, folder and size come from the item. CellHintPlace is plain
 * arithmetic over the pointer, box size and cell lines.
 */
#include "results/ResultCellHint.h"

#include "core/DateTimeText.h"
#include "core/NumText.h"
#include "filetypes/IdCards.h"
#include "platform/FileSystem.h"
#include "scan/ScanItem.h"
#include "sources/Zip.h"
#include "startup/Lang.h"

#include <algorithm>

uint64_t ShownSize(const TScanItem &item) {
    return item.ContentSize();
}

TCellHintFacts CellHintFacts(const TScanItem &item, int32_t dateKind, bool scanArchives,
                             int32_t dateOrder) {
    TCellHintFacts h;
    h.Name = item.NameText();
    h.Folder = item.FolderText();
    // The size in bytes, with spaces between thousands, followed by a unit word from the language
    // table.
    h.Size = InsertThousandsSeparator(QString::number(ShownSize(item)), QStringLiteral(" ")) +
             u' ' + GetLangString(11040);
    const bool folder = item.Card && item.Card->FF == 0x8000;
    platform::FileFacts facts;
    // The link itself, not its target: a link shows as a link.
    if (platform::GetFileFacts(item.FullPath(), facts, false) == 0) {
        h.Readable = true;
        // Any dateKind other than 0 or 1 picks the last write time.
        const uint64_t t = dateKind == 0   ? facts.creationTime
                           : dateKind == 1 ? facts.lastAccessTime
                                           : facts.lastWriteTime;
        const platform::FILETIME ft = platform::FileTimeRecord(t);
        QString date;
        FileTimeToDateParts(ft, &date, nullptr, dateOrder);
        h.Time = date + u' ' + FileTimeToStr(ft, false, true);
        h.VisibleIcon = facts.attributes & platform::FA_HIDDEN ? 2 : 1;
        h.ReadOnlyIcon = facts.attributes & platform::FA_READONLY ? 4 : 3;
        // Hard-link count to icon: 1 gives 6, 8 gives 13 and more than 8 gives 14, with 0 counted
        // as 1. Folders get no link icon unless they are reparse points.
        if (facts.attributes & platform::FA_REPARSE_POINT)
            h.LinkIcon = 5;
        else if (!folder && !facts.isDir)
            h.LinkIcon = facts.links > 8 ? 14 : int32_t(5 + std::max<uint64_t>(1, facts.links));
    }
    if (scanArchives && item.Archive())
        h.ArchiveIcon = GetArchiveKind(item.GetArchivePath()) == 1 ? 15 : 16;
    // The code is written in upper-case hex, so 26 gives "0x1A".
    if (item.Link && item.Link->State == 1)
        h.Anomaly = GetLangString(15036) + QStringLiteral(": 0x") +
                    QString::number(item.Link->ResultCode, 16).toUpper();
    return h;
}

TCellHintPlace CellHintPlace(int32_t x, int32_t width, int32_t height, int32_t right,
                             int32_t bottom, int32_t cellUpper, int32_t cellLower) {
    TCellHintPlace p;
    // Example: x 500, width 200 and right 650 give 465 + 200, which passes 650, so Left is 650 -
    // 200 - 25 = 425.
    p.Left = x - 35 + width <= right ? x - 35 : std::max(0, right - width - 25);
    p.Top = cellLower + 8 + height > bottom ? cellUpper - height - 5 : cellLower + 8;
    return p;
}
