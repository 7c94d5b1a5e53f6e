// The statistics report of one table: size, row counts against the header, where the rows lie,
// how far the file has grown, the room left, and the locked rows. Read-only.
#include "database/DBLite.h"

#include <QStringList>

#include <cmath>
#include <cstdlib>

namespace {

// Upper-case hex padded with zeros to eight digits; longer values keep every digit. For example,
// 0x1A0 gives "000001A0".
QString Hex8(uint64_t v) {
    return QString::number(v, 16).toUpper().rightJustified(8, u'0');
}

// Allocation granularity of the format's views: a view is ten of these.
constexpr uint64_t kGranularity = kMapViewSize / 10;

} // namespace

// States 0 and 3 give one line and return before the read lock is taken. With asOpened, the row
// counts come from the opening's check when it is still valid, so no second walk is needed.
void TDBLiteTable::GetTableInfo(QStringList &lines, bool asOpened) {
    const int32_t state = State;
    if (state == 0) {
        lines << QStringLiteral("Table closed!!!");
        return;
    }
    if (state == 3) {
        lines << QStringLiteral("Table busy!!!");
        return;
    }
    lines << QStringLiteral("Table opened Level %1").arg(state);
    // Holds the table's read lock for the rest of the report; the destructor ends the read even
    // when a mapping call throws.
    struct SharedSection {
        TDBLiteTable &t;
        explicit SharedSection(TDBLiteTable &table) : t(table) { t.BeginRead(); }
        ~SharedSection() { t.EndRead(); }
    } section(*this);
    const TDBLiteHeader *p = Map->pHeader;
    const uint64_t fileSize = Map->FileSize;
    // The size's sign is dropped; its magnitude sizes the slot counts below.
    const uint64_t maxRow = static_cast<uint64_t>(std::abs(MaxRowSize));
    lines << QStringLiteral("Filesize: %1 bytes").arg(fileSize);

    // Visits every row of the chain with the calling thread's own view.
    auto walk = [&](auto &&visit) {
        // An empty chain (first row id 0) visits nothing. The first row's view is its offset
        // divided by the view size, and NextRow with crossViews set moves this thread's view along
        // the chain.
        if (p->tFirstRowID == 0) return;
        TDBLiteView *view = Map->CurrentView(CallingThreadId());
        const int32_t viewId =
            static_cast<int32_t>(p->tFirstRowID / static_cast<uint64_t>(Map->MapViewSize));
        Map->MapView(viewId, view);
        uint8_t *row = view->pMap + (p->tFirstRowID - static_cast<uint64_t>(view->BeginView));
        while (row) {
            visit(Hdr(row));
            row = Map->NextRow(row, true, view);
        }
    };
    uint64_t normal = 0, link = 0, locked = 0;
    // On this path locked stays 0, so the "# LR" line reports no locked rows.
    if (asOpened && checkedRows_.Valid) {
        // The opening's check walked every row a moment ago and released every row lock.
        normal = checkedRows_.Normal;
        link = checkedRows_.Link;
    } else {
        walk([&](const TDBLiteRowHeader *h) {
            if (h->Status == kRowNormal)
                ++normal;
            else if (h->Status == kRowLink)
                ++link;
            if (h->OwnerThreadId != 0) ++locked;
        });
        // The walk read every row; nobody needs the rows resident for the report.
        Map->DropResidentPages();
    }
    QString rowLine =
        QStringLiteral("# Row normal (Header/Count): %1/%2").arg(p->iRowCount).arg(normal);
    if (normal != p->iRowCount) rowLine += QStringLiteral(" !!!!!");
    lines << rowLine;
    lines << QStringLiteral("# Row link (Count): %1").arg(link);
    // Four 8-digit hex fields run together: BeginRows, first, last and search row ids.
    lines << QStringLiteral("BFLS=") + Hex8(static_cast<uint64_t>(BeginRows)) +
                 Hex8(p->tFirstRowID) + Hex8(p->tLastRowID) + Hex8(p->tSearchRowID);
    lines << QStringLiteral("# ExtendId: %1")
                 .arg(ExtendId(MaxRowSize, static_cast<int64_t>(fileSize)));
    const float viewsQ = static_cast<float>(fileSize) / static_cast<float>(10 * kGranularity);
    lines << QStringLiteral("File size: %1 bytes. %2 kb. (%3 MapViews)")
                 .arg(fileSize)
                 .arg(fileSize / 1024)
                 .arg(static_cast<int64_t>(std::ceil(viewsQ)));
    // n counts the max-size row slots from BeginRows through the last row. For example, BeginRows
    // 1000, last row 5000 and maxRow 1000 give n = 5; 4 rows give 100·(1−4/5) = 20%. More rows
    // than slots gives a negative figure.
    int64_t percent = 0;
    if (p->tLastRowID != 0 && maxRow != 0) {
        const uint64_t n = (p->tLastRowID - static_cast<uint64_t>(BeginRows) + maxRow) / maxRow;
        if (n != 0)
            percent = static_cast<int64_t>(
                100.0 * (1.0 - static_cast<double>(static_cast<float>(p->iRowCount)) /
                                   static_cast<double>(n)));
    }
    lines << QStringLiteral("Free place b/t rows: %1%").arg(percent);
    // With no rows, all of the file after the header counts as free. Otherwise it is the gap
    // behind the last row: the 16-byte header plus its fields are used, up to the next row place
    // or the end of that row's view. For example, a row at 4096 with 100 field bytes in a view
    // 0..65536 leaves 65536−4096−116 = 61324.
    int64_t freeBytes = static_cast<int64_t>(fileSize) - BeginRows;
    if (p->iRowCount != 0 && p->tLastRowID != 0) {
        TDBLiteView *view = Map->CurrentView(CallingThreadId());
        Map->MapView(static_cast<int32_t>(p->tLastRowID / static_cast<uint64_t>(Map->MapViewSize)),
                     view);
        uint8_t *row = view->pMap + (p->tLastRowID - static_cast<uint64_t>(view->BeginView));
        const TDBLiteRowHeader *h = Hdr(row);
        const int64_t used = 16 + static_cast<int64_t>(h->uiRowFieldsSize);
        freeBytes = h->uiNextRowOff != 0 ? static_cast<int64_t>(h->uiNextRowOff) - used
                                         : view->BeginView + static_cast<int64_t>(view->SizeView) -
                                               static_cast<int64_t>(p->tLastRowID) - used;
    }
    lines << QStringLiteral("Free place at end of file: %1 bytes. (%2 rows.)")
                 .arg(freeBytes)
                 .arg(maxRow ? freeBytes / static_cast<int64_t>(maxRow) : 0);
    lines << QString();
    lines << QStringLiteral("# LR=%1").arg(locked);
}
