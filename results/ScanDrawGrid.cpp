/*
 * Draws a scan's groups as a grid: row 0 holds the column titles, column 0 each group's summary,
 * and every other cell one visible file of the group in its row. Sizes live in colWidths_ and
 * rowHeights_, with index 0 the fixed title row and group column; row offsets are rebuilt lazily
 * into rowTops_, and a scroll bar value v means first data row or column v + 1. AddGroups and
 * InsertGroups bring groups in and keep the counters and row heights; marks collect in marked_ and
 * are compacted lazily. Pictures come from a loader that reads cache files on its own threads and
 * from two workers that make thumbnails and media data. All three report by posting TWorkerEvent
 * to the grid through the weak token self_, which the destructor clears first. Painting shows the
 * pictures it holds, asks for missing ones and prefetches rows around the frame.
 */
#include "results/ScanDrawGrid.h"

#include "results/GridHover.h"
#include "results/GridSort.h"
#include "results/GridWorkers.h"
#include "platform/FileSystem.h"
#include "results/IconCache.h"
#include "results/LocateItem.h"
#include "results/CellFolderText.h"
#include "results/FileJob.h"
#include "results/ResultCellHint.h"
#include "results/ThumbnailLoader.h"

#include "core/DateWord.h"
#include "core/NumText.h"
#include "filetypes/IdCards.h"
#include "scan/Scan.h"
#include "scan/ScanGroupItems.h"
#include "scan/ScanItem.h"
#include "scan/pools/ScanGroup.h"
#include "settings/GlobalSettings.h"
#include "startup/Lang.h"
#include "ui/VisibleText.h"
#include "ui/theme/Theme.h"
#include "ui/theme/ThemeValues.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDate>
#include <QFileInfo>
#include <QHelpEvent>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QDate>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QToolTip>
#include <QCursor>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

using nsScan::TGroupItems;

namespace {

// A text of several lines as the painter breaks it: the tables keep CR LF line ends and may end
// a line with a space.
QString GridLines(int id) {
    // trimmed() removes whitespace only at the two ends of the whole text, so a space before an
    // inner line break stays; only the final line loses its trailing space or line end.
    return GetLangString(id).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).trimmed();
}

// Zoom table: cell width and group-row height per pool kind (identical, images, videos, audio),
// the group column, the title row, then the cell layout.
const TScanDrawGrid::ZoomRow kZoom[5] = {
    {{70, 55, 55, 55}, {60, 45, 45, 84}, 105, 11, 32, 2, -2, -2, 5, 5, 3},
    {{120, 96, 96, 96}, {110, 90, 90, 125}, 120, 14, 64, 2, -1, -1, 5, 10, 5},
    {{180, 174, 174, 174}, {120, 187, 176, 235}, 145, 16, 128, 2, 0, -1, 8, 15, 6},
    {{200, 300, 300, 300}, {120, 150, 150, 235}, 270, 16, 256, 2, 1, 2, 5, 15, 8},
    {{200, 550, 550, 550}, {120, 150, 150, 235}, 530, 16, 512, 2, 2, 3, 5, 15, 10},
};

// DrawItemCell indexes this with SubGroup modulo 12, so sub-group 14 takes entry 2. Each entry is
// read with its lowest byte as red and its highest as blue.
const uint32_t kSubGroupPalette[12] = {0xD88181, 0x34E2D0, 0xFBDD8C, 0xC2BEDD,
                                       0xF29866, 0xF77BA1, 0xA1FCB7, 0xF7BAFD,
                                       0x9DDDFB, 0xC1FF18, 0xAFAFAF, 0x6C6C6C};

// Any of the three colours being non-zero counts as a loaded theme. When none is set, every
// ThemeColor returns its fallback, and CellFont and DrawEmpty skip the theme fonts.
bool ThemeLoaded() {
    return Theme.ColorCellBack != 0 || Theme.ColorTopBack != 0 || Theme.ColorCellFixedBack != 0;
}

// A negative value marks a colour the theme leaves unset; only a loaded theme with a value of zero
// or more goes through PlatformColor.
QColor ThemeColor(int32_t platform, QColor fallback) {
    if (!ThemeLoaded() || platform < 0) return fallback;
    return PlatformColor(platform);
}

// An event carrying a worker's report to the grid's thread.
class TWorkerEvent : public QEvent {
public:
    // The function-local static registers the type once, on the first call; every later call
    // returns that same number, so event() can tell worker reports from Qt's own events.
    static QEvent::Type Kind() {
        static const int type = QEvent::registerEventType();
        return QEvent::Type(type);
    }
    // The item pointer is carried as is and not owned; a report without an item, such as
    // kThumbnailsLoaded, carries null.
    TWorkerEvent(int msg, TScanItem *item) : QEvent(Kind()), Msg(msg), Item(item) {}
    int Msg;
    TScanItem *Item;
};

// The loader's report: pictures are ready (not one of the workers' messages).
constexpr int kThumbnailsLoaded = 0x4A0;

// A negative width, as from a very narrow cell, is clamped to 0 before eliding.
QString Ellipsized(const QFontMetrics &fm, const QString &text, int width) {
    return fm.elidedText(text, Qt::ElideRight, std::max(0, width));
}

} // namespace

// PaintCells takes one snapshot per paint, so a theme chosen meanwhile shows at the next paint.
// groupId, groupValues, groupDesc and message fall back to columnFont or pathFont, so those two
// must be set before them in Current.
struct TScanDrawGrid::Colors {
    QColor fixedBack, fixedBorder, columnFont, masterFont, cellBack, topBack, selectedBack,
        dataBack, nameFont, pathFont, sizeFont, dateFont, extraFont, cellBorder, sight, groupId,
        groupValues, groupDesc, message;
    static Colors Current() {
        Colors c;
        c.fixedBack = ThemeColor(Theme.ColorCellFixedBack, QColor(0xE4, 0xE9, 0xF2));
        c.fixedBorder = ThemeColor(Theme.ColorFixedBorder, QColor(0xB4, 0xBE, 0xCE));
        c.columnFont = ThemeColor(Theme.ColorColumnFont, QColor(0x44, 0x4C, 0x5C));
        c.masterFont = ThemeColor(Theme.ColorColumnMasterFileFont, QColor(0x1F, 0x4E, 0x9E));
        c.cellBack = ThemeColor(Theme.ColorCellBack, QColor(0xF7, 0xF8, 0xFA));
        c.topBack = ThemeColor(Theme.ColorTopBack, QColor(0xFF, 0xFF, 0xFF));
        c.selectedBack = ThemeColor(Theme.ColorCellSelectedBack, QColor(0xFF, 0xC8, 0x6E));
        c.dataBack = ThemeColor(Theme.ColorDataBack, QColor(0xEE, 0xF1, 0xF6));
        c.nameFont = ThemeColor(Theme.ColorDataFilenameFont, QColor(0x10, 0x10, 0x10));
        c.pathFont = ThemeColor(Theme.ColorDataPathFont, QColor(0x50, 0x58, 0x68));
        c.sizeFont = ThemeColor(Theme.ColorDataSizeFont, QColor(0x1F, 0x4E, 0x9E));
        c.dateFont = ThemeColor(Theme.ColorDataDateFont, QColor(0x50, 0x58, 0x68));
        c.extraFont = ThemeColor(Theme.ColorDataExtraFont, QColor(0x6A, 0x4C, 0x93));
        c.cellBorder = ThemeColor(Theme.ColorCellBorder, QColor(0xC4, 0xCA, 0xD4));
        c.sight = ThemeColor(Theme.ColorCellTargetSight, QColor(0xD0, 0x30, 0x30));
        c.groupId = ThemeColor(Theme.CellsFixedColGroupIdFont.Color, c.columnFont);
        c.groupValues = ThemeColor(Theme.CellsFixedColValuesFont.Color, c.columnFont);
        c.groupDesc = ThemeColor(Theme.CellsFixedColDescFont.Color, c.pathFont);
        c.message = ThemeColor(Theme.MessageFont.Color, c.columnFont);
        return c;
    }
};

// A day count, not a packed date word: read as one it gave months such as 13.
QString TScanDrawGrid::DayText(int32_t days, int order) {
    // Days count from 1 January 1601: 365 gives 1 January 1602 and 366 gives 2 January 1602. A
    // date QDate cannot hold leaves the text empty.
    const QDate d = QDate(1601, 1, 1).addDays(days);
    QString out;
    if (d.isValid()) AppendDateByOrder(out, d.day(), d.month(), d.year(), order);
    return out;
}

// Any level outside 0..4 reads the nearest row, so callers need not range-check.
const TScanDrawGrid::ZoomRow &TScanDrawGrid::Zoom(int level) {
    return kZoom[std::clamp(level, 0, 4)];
}

// The line count sets what DrawItemCell shows: 1 the name, 2 adds the folder, 3 adds size and
// date, and 4 adds media data, which only kinds other than 0 get.
int TScanDrawGrid::TextLines(int level, int kind) {
    if (level <= 0) return 1;
    if (level == 1) return 2;
    return kind == 0 ? 3 : 4;
}

// ---- Life ----

TScanDrawGrid::TScanDrawGrid(TScan *scan, QWidget *parent)
    : QAbstractScrollArea(parent), scan_(scan), icons_(std::make_unique<TIconCache>(48)),
      self_(std::make_shared<TScanDrawGrid *>(this)) {
    setObjectName(QStringLiteral("dgScan"));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    horizontalScrollBar()->setSingleStep(1);
    verticalScrollBar()->setSingleStep(1);
    // Builds the default workers and the loader. All of them post through self_, so self_ must
    // already exist, which the initialiser list ensures.
    ReplaceWorkers(nullptr, nullptr);
    // The hover helper reaches the grid only through these hooks: cell lookup, the text zone that
    // triggers the hint, and the show, hide and status callbacks.
    TGridHover::Hooks hooks;
    hooks.ItemAt = [this](int col, int row) { return GetItemAt(col, row); };
    hooks.TextZone = [this](int col, int row) { return HintZone(col, row); };
    // With no CellHintEnabled callback set, the hint is always enabled.
    hooks.Enabled = [this] { return !CellHintEnabled || CellHintEnabled(); };
    hooks.Markable = [](const TScanItem *item) { return Markable(item); };
    hooks.Status = [this](TScanItem *item) {
        if (OnItemStatus) OnItemStatus(item);
    };
    // The zone is passed on as given; the pointer is read fresh from the cursor and mapped into
    // viewport coordinates.
    hooks.Show = [this](TScanItem *item, int, int, const QRect &zone) {
        if (OnShowCellHint) OnShowCellHint(item, zone, viewport()->mapFromGlobal(QCursor::pos()));
    };
    hooks.Hide = [this] {
        if (OnHideCellHint) OnHideCellHint();
    };
    hover_ = std::make_unique<TGridHover>(std::move(hooks));
    // Show and hide delays come from the global settings.
    hover_->SetIntervals(GlobalSettings.TimerOn, GlobalSettings.TimerOff);
    // Column 0 and one data column, plus the title row and one group row. Index 1 therefore exists
    // even with no groups, and UpdateGridSize keeps at least two entries as well.
    colWidths_ = {FixedColumnWidth(), DataColumnWidth()};
    rowHeights_ = {FixedRowHeight(), Zoom(zoom_).height[1]};
    UpdateScrollBars();
}

TScanDrawGrid::~TScanDrawGrid() {
    // The workers go before anything they reach: the items' links and this grid's window.
    // The loader first: its threads end before the life token they post through changes.
    loader_.reset();
    *self_ = nullptr;
    // The hover helper goes before the workers. Its hooks capture this and would reach a
    // half-destroyed grid.
    hover_.reset();
    thumbWorker_.reset();
    infoWorker_.reset();
    // Runs after the loader is gone, so its Clear is skipped; only the pictures the items still
    // hold are released.
    DropAllThumbnails();
}

void TScanDrawGrid::ReplaceWorkers(std::unique_ptr<TThumbnailWorker> thumbs,
                                   std::unique_ptr<TInfoWorker> info) {
    // The old workers are destroyed before the new ones are made, so the two never run side by
    // side.
    thumbWorker_.reset();
    infoWorker_.reset();
    // The lambda keeps only a weak reference. After the grid is gone, lock yields nothing; during
    // its destruction, the pointee is null. Either way the report is dropped instead of posted to
    // a dead object.
    std::weak_ptr<TScanDrawGrid *> token = self_;
    auto post = [token](int msg, TScanItem *item) {
        auto alive = token.lock();
        if (!alive || !*alive) return;
        TScanDrawGrid *grid = *alive;
        // postEvent queues the event for the grid's thread, and Qt takes ownership of it, so a
        // worker thread never touches the widget itself.
        QCoreApplication::postEvent(grid, new TWorkerEvent(msg, item));
    };
    // A worker passed in is taken over; a null one is replaced by a default worker that reports
    // through post.
    thumbWorker_ = thumbs ? std::move(thumbs) : std::make_unique<TThumbnailWorker>(post);
    infoWorker_ = info ? std::move(info) : std::make_unique<TInfoWorker>(post);
    // The loader is made only once. Later calls keep it, and its one callback posts
    // kThumbnailsLoaded with no item.
    if (!loader_)
        loader_ = std::make_unique<TThumbnailLoader>([post] { post(kThumbnailsLoaded, nullptr); });
}

// Offers the same guarded path as the post lambda to callers that hold the grid itself.
void TScanDrawGrid::PostFromWorker(int msg, TScanItem *item) {
    std::weak_ptr<TScanDrawGrid *> token = self_;
    auto alive = token.lock();
    if (alive && *alive) QCoreApplication::postEvent(*alive, new TWorkerEvent(msg, item));
}

// ---- Geometry ----

int TScanDrawGrid::GroupKind(const TGroupItems *group) const {
    // A missing group or owner counts as kind 0, and the owner's kind is clamped to 0..3 so it can
    // index the four-entry width and height arrays.
    return group && group->Owner ? std::clamp<int>(group->Owner->Kind, 0, 3) : 0;
}

// For example, 4 lines of 16 px with padding 5 and gap 2 give 64 + 10 + 6 = 80 px of text. A
// kind-0 row uses the 48 px icon, while other kinds use the smaller of the level's thumb and three
// quarters of their cell width: a 200 px cell with thumb 128 takes 128.
int TScanDrawGrid::GroupRowHeight(const TGroupItems *group) const {
    const ZoomRow &z = Zoom(zoom_);
    const int kind = GroupKind(group);
    // The table's height, at least what the picture box of the level and the text lines need.
    const int text = TextLines(zoom_, kind) * LineHeight() + 2 * z.padding +
                     (TextLines(zoom_, kind) - 1) * z.gap;
    const int picture = kind == 0 ? 48 : std::min(z.thumb, 3 * z.width[kind] / 4);
    return std::max(z.height[kind], 2 * z.margin + 2 * z.indent + picture + text);
}

// Every data column has one width: the identical-file width only when the scan runs mode 0 and
// compares content, otherwise width[1], whatever kinds the groups hold.
int TScanDrawGrid::DataColumnWidth() const {
    const bool content = scan_ && scan_->Criteria.iMode == 0 && scan_->Criteria.bCompareContent;
    return Zoom(zoom_).width[content ? 0 : 1];
}

// Levels 3 and 4 keep level 2's group-column width, and it never falls below 120 px.
int TScanDrawGrid::FixedColumnWidth() const {
    return std::max(Zoom(std::min(zoom_, 2)).groupColumn, 120);
}

// The title row is at least the widget font's height plus 6, so a large font never clips the
// column numbers.
int TScanDrawGrid::FixedRowHeight() const {
    return std::max(Zoom(zoom_).titleRow, fontMetrics().height() + 6);
}

// The +1 is the group column. This only ever grows, and new columns take the current data width.
void TScanDrawGrid::EnsureColumns(int items) {
    const int want = items + 1;
    if (want <= ColCount()) return;
    colWidths_.resize(size_t(want), DataColumnWidth());
}

// rowTops_[r] is row r's top measured from row 1, counting each 1-px line between rows; entries 0
// and 1 are both 0. Heights {title, 100, 80} give {0, 0, 101, 182}. CalcCellRect uses only
// differences of these, and int64 keeps the sum of many rows from overflowing.
void TScanDrawGrid::RebuildRowOffsets() const {
    if (!rowTopsDirty_) return;
    rowTops_.resize(rowHeights_.size() + 1);
    int64_t y = 0;
    rowTops_[0] = 0;
    rowTops_[1] = 0;
    for (size_t r = 1; r < rowHeights_.size(); ++r) {
        y += rowHeights_[r] + 1;
        rowTops_[r + 1] = y;
    }
    rowTopsDirty_ = false;
}

void TScanDrawGrid::UpdateScrollBars() {
    // The last top row (left column) is the one from which the rest fits the view, so the bars
    // show only when something lies outside it.
    auto lastStart = [](const std::vector<int> &sizes, int room) {
        // Walks back from the last entry while each size plus its line still fits. Sizes {t, 100,
        // 100, 100} in room 210 keep rows 3 and 2, stop at row 1 and return 2.
        int first = int(sizes.size()) - 1, used = 0;
        while (first >= 1 && used + sizes[size_t(first)] + 1 <= room)
            used += sizes[size_t(first--)] + 1;
        return std::clamp(first + 1, 1, std::max(1, int(sizes.size()) - 1));
    };
    // The room excludes the title row or group column and its line, which never scroll.
    const int lastTop = lastStart(rowHeights_, viewport()->height() - rowHeights_[0] - 1);
    const int lastLeft = lastStart(colWidths_, viewport()->width() - colWidths_[0] - 1);
    // A value v shows row v + 1 at the top, so the range ends at lastTop - 1; in the example
    // above, the bar runs 0..1.
    verticalScrollBar()->setRange(0, std::max(0, lastTop - 1));
    verticalScrollBar()->setPageStep(std::max(1, VisibleRowCount()));
    horizontalScrollBar()->setRange(0, std::max(0, lastLeft - 1));
    horizontalScrollBar()->setPageStep(std::max(1, VisibleColCount()));
}

// Scroll value 0 means data row 1 sits under the title row.
int TScanDrawGrid::TopRow() const {
    return verticalScrollBar()->value() + 1;
}

int TScanDrawGrid::LeftCol() const {
    return horizontalScrollBar()->value() + 1;
}

// Only the lower end is clamped here; setValue keeps the value within the bar's range.
void TScanDrawGrid::SetTopRow(int row) {
    verticalScrollBar()->setValue(std::max(0, row - 1));
}

void TScanDrawGrid::SetLeftCol(int col) {
    horizontalScrollBar()->setValue(std::max(0, col - 1));
}

// Counts only rows shown whole. With a 300 px viewport, a 30 px title row and 100 px rows, the
// bottoms reach 132 and 233, the next would reach 334 > 301, so the count is 2.
int TScanDrawGrid::VisibleRowCount() const {
    int y = rowHeights_[0] + 1, n = 0;
    const int h = viewport()->height();
    for (int r = TopRow(); r < RowCount(); ++r) {
        y += rowHeights_[size_t(r)] + 1;
        if (y > h + 1) break;
        ++n;
    }
    return n;
}

int TScanDrawGrid::VisibleColCount() const {
    int x = colWidths_[0] + 1, n = 0;
    const int w = viewport()->width();
    for (int c = LeftCol(); c < ColCount(); ++c) {
        x += colWidths_[size_t(c)] + 1;
        if (x > w + 1) break;
        ++n;
    }
    return n;
}

// For a column left of LeftCol, the second loop moves left past it, giving a negative x. Row tops
// are offsets relative to TopRow, so rows above it also land above the view. A column or row out
// of range gets zero width or height.
QRect TScanDrawGrid::CalcCellRect(int col, int row) const {
    int left = 0, top = 0;
    if (col > 0) {
        left = colWidths_[0] + 1;
        for (int i = LeftCol(); i < col && i < ColCount(); ++i) left += colWidths_[size_t(i)] + 1;
        for (int i = col; i < LeftCol(); ++i) left -= colWidths_[size_t(i)] + 1;
    }
    if (row > 0) {
        RebuildRowOffsets();
        top = rowHeights_[0] + 1 + int(rowTops_[size_t(row)] - rowTops_[size_t(TopRow())]);
    }
    const int w = col >= 0 && col < ColCount() ? colWidths_[size_t(col)] : 0;
    const int h = row >= 0 && row < RowCount() ? rowHeights_[size_t(row)] : 0;
    return QRect(left, top, w, h);
}

// The line after a cell counts as part of that cell, since both ends of the range are inclusive.
// The search stops once it passes the viewport's edge, and a point over no cell gives -1 in that
// coordinate.
std::pair<int, int> TScanDrawGrid::CellAt(const QPoint &pos) const {
    int col = -1, row = -1;
    if (pos.x() >= 0 && pos.x() <= colWidths_[0]) {
        col = 0;
    } else {
        int x = colWidths_[0] + 1;
        for (int c = LeftCol(); c < ColCount(); ++c) {
            if (pos.x() >= x && pos.x() <= x + colWidths_[size_t(c)]) {
                col = c;
                break;
            }
            x += colWidths_[size_t(c)] + 1;
            if (x > viewport()->width()) break;
        }
    }
    if (pos.y() >= 0 && pos.y() <= rowHeights_[0]) {
        row = 0;
    } else {
        int y = rowHeights_[0] + 1;
        for (int r = TopRow(); r < RowCount(); ++r) {
            if (pos.y() >= y && pos.y() <= y + rowHeights_[size_t(r)]) {
                row = r;
                break;
            }
            y += rowHeights_[size_t(r)] + 1;
            if (y > viewport()->height()) break;
        }
    }
    return {col, row};
}

// Unlike EnsureColumns, this can also shrink the grid. The widest visible group sets the column
// count, and at least one data column and one group row always remain.
void TScanDrawGrid::UpdateGridSize() {
    int widest = 0;
    for (const TGroupItems *g : VisibleGroups) widest = std::max(widest, g->CountVisibleItems());
    colWidths_.resize(size_t(std::max(widest + 1, 2)), DataColumnWidth());
    rowHeights_.resize(size_t(std::max<size_t>(VisibleGroups.size() + 1, 2)),
                       Zoom(zoom_).height[1]);
    UpdateRowHeights();
}

// Row r shows VisibleGroups[r - 1]. The spare row kept for an empty grid gets nullptr, and with it
// the kind-0 height.
void TScanDrawGrid::UpdateRowHeights() {
    for (size_t r = 1; r < rowHeights_.size(); ++r)
        rowHeights_[r] = GroupRowHeight(r - 1 < VisibleGroups.size() ? VisibleGroups[r - 1]
                                                                     : nullptr);
    rowTopsDirty_ = true;
    UpdateScrollBars();
    viewport()->update();
}

// Painting calls this when a cell's picture needs more height than the row has. Heights grown here
// last until UpdateRowHeights recomputes every row, as on zoom or sort.
void TScanDrawGrid::GrowRow(int row, int by) {
    if (row <= 0 || row >= RowCount() || by <= 0) return;
    rowHeights_[size_t(row)] += by;
    rowTopsDirty_ = true;
    viewport()->update();
}

// ---- Adding groups ----

void TScanDrawGrid::AddToGroupNumbering(TGroupItems *group) {
    // Numbers are given once, in admission order, and -1 means none yet; a group hidden at
    // admission gets no number.
    if (group->Number == -1) group->Number = nextNumber_++;
}

// A group hidden by its owner's filter goes to HiddenGroups but still counts in every counter.
// Listed records that it was admitted, so AddGroups does not admit it a second time through its
// updated items.
void TScanDrawGrid::Admit(TGroupItems *group) {
    const bool filtered = group->Owner && group->Owner->IsGroupHidden(*group);
    if (filtered) {
        HiddenGroups.push_back(group);
    } else {
        AddToGroupNumbering(group);
        VisibleGroups.push_back(group);
    }
    group->Listed = true;
    ++groupCount_;
    fileCount_ += group->Count();
    totalSize_ += group->Volume;
    if (group->Count() > 0) mastersVolume_ += group->At(0)->ContentSize();
}

// In the file-search mode, only groups of mixed origin are listed. A group first seen through an
// updated item is admitted once it turns mixed; any other updated item only adds itself to the
// file count and total size.
void TScanDrawGrid::AddGroups(const TGroupChanges &batch) {
    const bool searchFiles = scan_ && scan_->Params.CompareFilesMode;
    const size_t before = VisibleGroups.size();
    int maxItems = 0;
    auto sortInto = [&](TGroupItems *g) {
        // When an item order is set, the group is sorted and what SortDefault returns is added to
        // mastersVolume_. A group touched by several items in one batch is sorted each time.
        if (scan_ && scan_->ItemOrder != 0) mastersVolume_ += uint64_t(g->SortDefault());
        maxItems = std::max(maxItems, g->Count());
    };
    if (batch.NewGroups) {
        for (TGroupItems *g : *batch.NewGroups) {
            if (searchFiles && !g->IsMixedOrigin()) continue;
            Admit(g);
            sortInto(g);
        }
    }
    if (batch.UpdatedItems) {
        for (TScanItem *item : *batch.UpdatedItems) {
            TGroupItems *g = item->Link ? item->Link->Group : nullptr;
            if (!g) continue;
            if (searchFiles && !g->Listed) {
                if (!g->IsMixedOrigin()) continue;
                Admit(g);
            } else {
                ++fileCount_;
                totalSize_ += item->ContentSize();
            }
            sortInto(g);
        }
    }
    // Uses the largest full item count among the touched groups, not the visible count. Columns
    // only grow here.
    EnsureColumns(maxItems);
    // Rows of the new groups, in one step (a batch may hold thousands of groups).
    rowHeights_.resize(std::max<size_t>(VisibleGroups.size() + 1, 2), Zoom(zoom_).height[1]);
    // Only rows for the groups appended by this batch are measured; rows already shown keep their
    // heights.
    for (size_t r = before + 1; r <= VisibleGroups.size(); ++r)
        rowHeights_[r] = GroupRowHeight(VisibleGroups[r - 1]);
    rowTopsDirty_ = true;
    UpdateScrollBars();
    viewport()->update();
    if (OnCountersChanged) OnCountersChanged();
}

// Each group is put at the front, so {A, B} ends up as B, A, then the old rows. Inserted groups
// are numbered but not flagged Listed or counted in the totals.
void TScanDrawGrid::InsertGroups(const std::vector<TGroupItems *> &groups) {
    for (TGroupItems *g : groups) {
        AddToGroupNumbering(g);
        VisibleGroups.insert(VisibleGroups.begin(), g);
    }
    UpdateGridSize();
}

// ---- Cells and items ----

TGroupItems *TScanDrawGrid::GetGroupAt(int row) const {
    // Row 1 shows VisibleGroups[0]. Row 0 and rows past the last group give null.
    if (row <= 0 || size_t(row) > VisibleGroups.size()) return nullptr;
    return VisibleGroups[size_t(row - 1)];
}

// Column c shows the group's visible item at index c - 1; hidden members take no column.
TScanItem *TScanDrawGrid::GetItemAt(int col, int row) const {
    const TGroupItems *g = GetGroupAt(row);
    if (!g || col <= 0 || col > g->Count()) return nullptr;
    return g->GetVisibleItem(col - 1);
}

// The column is the item's place among the group's visible members, counting from 1. An unlinked
// or hidden item, or one whose group is not visible, gives {-1, -1}. The search is linear over the
// groups and then over the group.
std::pair<int, int> TScanDrawGrid::GetItemCell(const TScanItem *item) const {
    if (!item || !item->Link || !item->Link->Group) return {-1, -1};
    const TGroupItems *g = item->Link->Group;
    const auto it = std::find(VisibleGroups.begin(), VisibleGroups.end(), g);
    if (it == VisibleGroups.end() || TScanItemLink::IsHidden(item->Link.get())) return {-1, -1};
    int col = 0;
    for (const TScanItem *x : *g) {
        if (TScanItemLink::IsHidden(x->Link.get())) continue;
        ++col;
        if (x == item) return {col, int(it - VisibleGroups.begin()) + 1};
    }
    return {-1, -1};
}

// Scrolls only when the cell lies outside the frame, and then brings it to the top or left edge;
// an empty frame counts as one row or column wide.
void TScanDrawGrid::ScrollCellIntoView(int col, int row) {
    if (col >= 1 && (col < LeftCol() || col >= LeftCol() + std::max(1, VisibleColCount())))
        SetLeftCol(col);
    if (row >= 1 && (row < TopRow() || row >= TopRow() + std::max(1, VisibleRowCount())))
        SetTopRow(row);
}

// The status callback runs even when the item has no cell in the grid.
void TScanDrawGrid::ScrollToItem(TScanItem *item, bool setCursor) {
    if (setCursor) goTo_ = item;
    if (OnItemStatus) OnItemStatus(item);
    const auto [col, row] = GetItemCell(item);
    if (col > 0 && row > 0) ScrollCellIntoView(col, row);
    viewport()->update();
}

// ---- Zoom ----

QString TScanDrawGrid::DayText(int32_t criteriaDay) {
    // Order 0 is the same date order PaintCells falls back to when no DateOrder callback is set.
    return DayText(criteriaDay, 0);
}

// A collapsed group column (width 10) stays collapsed across zoom changes. Every data column is
// reset to one width, and UpdateRowHeights recomputes all rows and repaints.
void TScanDrawGrid::SetZoomLevel(int level) {
    level = std::clamp(level, 0, 4);
    if (level == zoom_) return;
    zoom_ = level;
    if (colWidths_[0] != 10) colWidths_[0] = FixedColumnWidth();
    for (size_t c = 1; c < colWidths_.size(); ++c) colWidths_[c] = DataColumnWidth();
    rowHeights_[0] = FixedRowHeight();
    UpdateRowHeights();
    if (OnZoomChanged) OnZoomChanged(zoom_);
}

// 10 is the collapsed width that SetZoomLevel keeps and DrawGroupCell tests: at that width no
// group text is drawn.
void TScanDrawGrid::SetGroupColumnCollapsed(bool collapse) {
    colWidths_[0] = collapse ? 10 : FixedColumnWidth();
    UpdateScrollBars();
    viewport()->update();
}

// ---- Marks ----

bool TScanDrawGrid::Markable(const TScanItem *item) {
    // Items in state 2 or above cannot be marked; states above 1 also show a message in place of
    // the picture.
    return item && item->Link && item->Link->State < 2;
}

// An item already checked is skipped, so counts and sizes are never added twice.
void TScanDrawGrid::MarkItem(TScanItem *item) {
    if (!Markable(item) || item->Link->Checked) return;
    item->Link->Checked = 1;
    // Its entry from an earlier mark may still be in the list.
    if (staleMarked_ != 0) remarked_ = true;
    marked_.push_back(item);
    ++markedCount_;
    markedSize_ += item->ContentSize();
}

// The entry stays in marked_, so unmarking needs no search of the list. staleMarked_ counts those
// entries until CompactMarked drops them.
void TScanDrawGrid::UnmarkItem(TScanItem *item) {
    if (!item || !item->Link || !item->Link->Checked) return;
    item->Link->Checked = 0;
    ++staleMarked_;
    --markedCount_;
    markedSize_ -= item->ContentSize();
}

// const because it runs from MarkedItems; the list and flags it changes are mutable. Without
// re-marks, dropping unchecked entries is enough.
void TScanDrawGrid::CompactMarked() const {
    if (staleMarked_ == 0) return;
    if (!remarked_) {
        std::erase_if(marked_,
                      [](const TScanItem *item) { return !item->Link || !item->Link->Checked; });
    } else {
        // An item marked again keeps its last place: walking from the end, the first entry of
        // a marked item is kept and flagged 2 so that its earlier entries go.
        std::vector<TScanItem *> kept;
        // markedCount_ counts exactly the checked items, so kept never reallocates.
        kept.reserve(size_t(markedCount_));
        // For example, with A marked, then B, then A unmarked and marked again, the list is [A, B,
        // A]. The walk keeps the last A and sets it to 2, keeps B, then skips the first A since it
        // is 2, and the list becomes [B, A].
        for (auto it = marked_.rbegin(); it != marked_.rend(); ++it)
            if ((*it)->Link && (*it)->Link->Checked == 1) {
                (*it)->Link->Checked = 2;
                kept.push_back(*it);
            }
        // Flag 2 served only as "seen" during the walk; every kept item is back to a plain mark
        // before anything else reads Checked.
        for (TScanItem *item : kept) item->Link->Checked = 1;
        marked_.assign(kept.rbegin(), kept.rend());
    }
    staleMarked_ = 0;
    remarked_ = false;
}

// Compacts first, so callers see each marked item once, in the order it was last marked.
const std::vector<TScanItem *> &TScanDrawGrid::MarkedItems() const {
    CompactMarked();
    return marked_;
}

// Walks stale entries too, but unchecking an already unchecked item does no harm. The go-to cursor
// goes as well.
void TScanDrawGrid::ClearMarks() {
    for (TScanItem *item : marked_)
        if (item->Link) item->Link->Checked = 0;
    marked_.clear();
    staleMarked_ = 0;
    remarked_ = false;
    markedCount_ = 0;
    markedSize_ = 0;
    goTo_ = nullptr;
}

// MarkItem skips unmarkable items, so only visible items in states 0 and 1 end up marked. The
// caller refreshes the status afterwards, as Ctrl+A and the corner click do.
void TScanDrawGrid::SelectAll() {
    ClearMarks();
    for (TGroupItems *g : VisibleGroups)
        for (TScanItem *item : *g)
            if (!TScanItemLink::IsHidden(item->Link.get())) MarkItem(item);
    goTo_ = nullptr;
}

// Refreshes the status itself, so the counters shown stay in step after a group-cell click.
void TScanDrawGrid::MarkGroupRow(int row, bool mark) {
    TGroupItems *g = GetGroupAt(row);
    if (!g) return;
    for (TScanItem *item : *g) {
        if (TScanItemLink::IsHidden(item->Link.get())) continue;
        if (mark)
            MarkItem(item);
        else
            UnmarkItem(item);
    }
    RefreshSelectionStatus();
}

// Covers column col of every visible group; groups with fewer visible items than col add nothing.
void TScanDrawGrid::MarkColumn(int col, bool mark) {
    for (size_t r = 1; r <= VisibleGroups.size(); ++r) {
        TScanItem *item = GetItemAt(col, int(r));
        if (!item) continue;
        if (mark)
            MarkItem(item);
        else
            UnmarkItem(item);
    }
    RefreshSelectionStatus();
}

// With keepOthers, the earlier marks stay and only this item is added.
void TScanDrawGrid::MarkOnly(TScanItem *item, bool keepOthers) {
    if (!keepOthers) ClearMarks();
    MarkItem(item);
}

// A coordinate of 0, the title row or group column, cancels the range. A -1 row from a press
// outside any cell becomes the lower bound, finds no group and ends the loop at once. Within a
// row, marking stops at the first column without an item.
void TScanDrawGrid::MarkRange(int col1, int row1, int col2, int row2, bool clearFirst) {
    if (col1 == 0 || row1 == 0 || col2 == 0 || row2 == 0) return;
    if (clearFirst) ClearMarks();
    for (int r = std::min(row1, row2); r <= std::max(row1, row2); ++r) {
        const TGroupItems *g = GetGroupAt(r);
        if (r == -1 || !g) break;
        for (int c = std::min(col1, col2); c <= std::max(col1, col2) && c <= g->Count(); ++c) {
            TScanItem *item = GetItemAt(c, r);
            if (!item) break;
            MarkItem(item);
        }
    }
}

// Works only while exactly one item is marked. An arrow pointing off the grid, or into a shorter
// group, finds no item, and the mark stays put.
TScanItem *TScanDrawGrid::MoveSingleMark(int key) {
    if (markedCount_ != 1) return nullptr;
    TScanItem *current = MarkedItems().front();
    auto [col, row] = GetItemCell(current);
    if (col < 0) return nullptr;
    switch (key) {
    case Qt::Key_Left: --col; break;
    case Qt::Key_Up: --row; break;
    case Qt::Key_Right: ++col; break;
    case Qt::Key_Down: ++row; break;
    default: break;
    }
    TScanItem *next = GetItemAt(col, row);
    if (!next || next == current) return nullptr;
    UnmarkItem(current);
    MarkItem(next);
    ScrollCellIntoView(col, row);
    RefreshSelectionStatus();
    return next;
}

// State 1 is the file the last job left in place, drawn with the "!" badge; this resets it and its
// result code, but only in visible groups.
void TScanDrawGrid::ClearOperationStates() {
    for (TGroupItems *g : VisibleGroups)
        for (TScanItem *item : *g)
            if (item->Link && item->Link->State == 1) {
                item->Link->State = 0;
                item->Link->ResultCode = 0;
            }
    viewport()->update();
}

// Compacts before reporting, so the count and size passed on match the list MarkedItems returns.
void TScanDrawGrid::RefreshSelectionStatus() {
    CompactMarked();
    viewport()->update();
    if (OnSelectionChanged) OnSelectionChanged(markedCount_, markedSize_);
}

// ---- Orders ----

void TScanDrawGrid::SortGroups() {
    // Row heights are recomputed because each row now shows a different group.
    if (!scan_) return;
    SortGroupList(VisibleGroups, scan_->GroupOrder);
    UpdateRowHeights();
}

// Item order 0 means no sort. What each group's SortDefault returns is added to mastersVolume_,
// and the counters callback runs.
void TScanDrawGrid::SortDuplicates() {
    if (!scan_ || scan_->ItemOrder == 0) return;
    for (TGroupItems *g : VisibleGroups) mastersVolume_ += uint64_t(g->SortDefault());
    viewport()->update();
    if (OnCountersChanged) OnCountersChanged();
}

// ---- Locate ----

TScanItem *TScanDrawGrid::FindItemByPath(QString path) const {
    // Leading and trailing spaces and trailing slashes go, but a lone "/" stays. An exact match
    // returns at once, even when hidden, which gives null. Otherwise the first case-insensitive
    // match is used: with "/a/b.jpg" and "/a/B.jpg" both present, "/a/B.jpg" finds the second.
    path = path.trimmed();
    while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
    if (path.isEmpty()) return nullptr;
    // The exact spelling wins: two files may differ only in case here.
    TScanItem *folded = nullptr;
    for (const TGroupItems *g : VisibleGroups)
        for (TScanItem *item : *g) {
            const QString full = item->FullPath();
            if (full == path)
                return TScanItemLink::IsHidden(item->Link.get()) ? nullptr : item;
            if (!folded && full.compare(path, Qt::CaseInsensitive) == 0) folded = item;
        }
    if (folded && TScanItemLink::IsHidden(folded->Link.get())) return nullptr;
    return folded;
}

// The path offered starts as the file in the last pressed cell. AskLocatePath, when set, takes the
// dialog's place; a found item becomes the go-to cursor and is scrolled into view.
void TScanDrawGrid::LocateItem() {
    const TScanItem *clicked = GetItemAt(downCell_.first, downCell_.second);
    QString path = clicked ? clicked->FullPath() : QString();
    const bool ok = AskLocatePath ? AskLocatePath(path) : ShowLocateItemDialog(this, path);
    if (!ok) return;
    if (TScanItem *item = FindItemByPath(path)) {
        ScrollToItem(item, true);
    } else {
        const QString text = GetLangString(19953);
        if (ShowMessage)
            ShowMessage(text);
        else
            ShowLocateMessage(this, text);
    }
    viewport()->update();
}

// ---- Thumbnails ----

void TScanDrawGrid::Hold(TScanItem *item) {
    // Keeps held_ ordered from least to most recently drawn by moving the item to the back. The
    // byte total is recounted over the whole list each call; the oldest pictures are released
    // while the list is over HeldLimit, or over the byte cap once it holds more than one frame's
    // cells.
    const auto it = std::find(held_.begin(), held_.end(), item);
    if (it != held_.end()) held_.erase(it);
    held_.push_back(item);
    qint64 bytes = 0;
    for (const TScanItem *h : held_)
        if (h->Link && h->Link->Thumbnail()) bytes += h->Link->Thumbnail()->sizeInBytes();
    while (int(held_.size()) > HeldLimit() ||
           (int(held_.size()) > frameCells_ && bytes > kHeldBytesMax)) {
        TScanItem *old = held_.front();
        held_.pop_front();
        if (old->Link && old->Link->Thumbnail()) bytes -= old->Link->Thumbnail()->sizeInBytes();
        loadedFor_.erase(old);
        if (old->Link) old->Link->SetThumbnail(nullptr);
    }
}

int TScanDrawGrid::HeldLimit() const {
    // Never fewer than the cells of a frame: a frame would otherwise drop pictures it shows and
    // read them again at the next paint, over and over.
    return std::max(kHeldThumbnailsMax, frameCells_);
}

// Also forgets the size the picture was read for, so the next paint treats the item as never
// loaded.
void TScanDrawGrid::DropThumbnail(TScanItem *item) {
    const auto it = std::find(held_.begin(), held_.end(), item);
    if (it != held_.end()) held_.erase(it);
    loadedFor_.erase(item);
    if (item->Link) item->Link->SetThumbnail(nullptr);
}

// Releases every held picture and the loader's pending work; items not in held_ keep whatever they
// hold.
void TScanDrawGrid::DropAllThumbnails() {
    for (TScanItem *item : held_)
        if (item->Link) item->Link->SetThumbnail(nullptr);
    held_.clear();
    loadedFor_.clear();
    if (loader_) loader_->Clear();
}

// The box is in logical pixels and want in device pixels: a 128 × 128 box at ratio 2 asks for 256
// × 256. A held picture is kept when it is within 1 px of want on one side, or when an earlier
// read for at least this size gave no more.
const QImage *TScanDrawGrid::HeldThumbnail(TScanItem *item, const QSize &box, bool *loading) {
    TScanItemLink &link = *item->Link;
    const qreal dpr = devicePixelRatioF();
    const QSize want = box * dpr;
    const bool held = link.Thumbnail() && !link.Thumbnail()->isNull();
    if (held) {
        const QSize have = link.Thumbnail()->size();
        const auto asked = loadedFor_.find(item);
        // Loaded for a smaller cell: read again at the new size (a file smaller than the cell
        // once is enough; it is then made again larger where the file allows).
        if (have.width() >= want.width() - 1 || have.height() >= want.height() - 1 ||
            (asked != loadedFor_.end() && asked->second.width() >= want.width() &&
             asked->second.height() >= want.height())) {
            // Even a picture that is kept may lead to a request that the cache file be made again
            // sharper.
            AskSharper(item, want);
            Hold(item);
            return link.Thumbnail();
        }
    }
    if (!inlineLoads_ && !inlineAlways_ && loader_) {
        // A picture of the wrong size goes to the loader's threads. Only this branch sets
        // *loading, so callers must start it at false.
        loader_->Request(item, item->GetThumbnailCachePath(), want, true);
        *loading = true;
        // The smaller picture stands in until the sharper one is read.
        if (!held) return nullptr;
        Hold(item);
        return link.Thumbnail();
    }
    // The synchronous path, used by PaintOffscreen or when inlineAlways_ is set, reads the file on
    // this thread; loadedFor_ remembers the size asked for.
    QImage image = ReadThumbnailFile(item->GetThumbnailCachePath(), want);
    if (image.isNull()) return nullptr;
    image.setDevicePixelRatio(dpr);
    link.SetThumbnail(std::make_unique<QImage>(std::move(image)));
    loadedFor_[item] = want;
    AskSharper(item, want);
    Hold(item);
    return link.Thumbnail();
}

void TScanDrawGrid::AskSharper(TScanItem *item, const QSize &want) {
    TScanItemLink &link = *item->Link;
    const QImage *have = link.Thumbnail();
    if (!thumbWorker_ || !have || have->isNull()) return;
    // Sharp when it fills the cell's device pixels on one side; a few pixels short is rounding.
    if (have->width() >= want.width() - 2 || have->height() >= want.height() - 2) return;
    // For example, want 256 × 256 with a held 128 × 96 picture: both sides fall short of 254, so
    // the side is 256, capped at kThumbnailSideMax.
    const int side = std::min(std::max(want.width(), want.height()), kThumbnailSideMax);
    // Asked once per size: a file smaller than the cell gives no more pixels a second time.
    if (link.ThumbSide >= side) return;
    // Only pictures in the grid's own cache are made again; ThumbSide is raised before the
    // request, so one size is asked once.
    if (ThumbStateOf(item).load() != tsInOwnCache) return;
    link.ThumbSide = uint16_t(side);
    thumbWorker_->RequestSharper(item, true);
}

// Runs on the grid's thread after the loader's kThumbnailsLoaded report. A failed read resets a
// cached state to tsNone and asks the worker to make the picture again. The viewport is repainted
// once at the end if anything changed.
void TScanDrawGrid::TakeLoadedThumbnails() {
    if (!loader_) return;
    bool any = false;
    const qreal dpr = devicePixelRatioF();
    for (TThumbnailLoader::Loaded &l : loader_->TakeLoaded()) {
        TScanItem *item = l.Item;
        if (!item->Link) continue;
        if (l.Image.isNull()) {
            // The cache file went away or cannot be read: made again by the worker, as a paint
            // that read it itself would have asked.
            auto state = ThumbStateOf(item);
            const uint8_t s = state.load();
            if (s == tsInOwnCache || s == tsInDesktopCache) {
                state.store(tsNone);
                if (thumbWorker_) thumbWorker_->Request(item, true);
                any = true;
            }
            continue;
        }
        l.Image.setDevicePixelRatio(dpr);
        item->Link->SetThumbnail(std::make_unique<QImage>(std::move(l.Image)));
        loadedFor_[item] = l.For;
        Hold(item);
        any = true;
    }
    if (any) viewport()->update();
}

// Uses the same box as DrawItemCell, the cell width less margins and indents, capped at the
// level's thumb, in device pixels. A prefetched picture thus matches the size a paint asks for and
// is not read again.
QSize TScanDrawGrid::ThumbnailWant(int col, int row) const {
    const ZoomRow &z = Zoom(zoom_);
    const QRect r = CalcCellRect(col, row);
    const int box = r.width() - 2 * z.margin - 2 * z.indent;
    const int S = std::min(z.thumb, std::max(box, 1));
    return QSize(S, S) * devicePixelRatioF();
}

// Scroll direction comes from comparing TopRow with the one at the previous paint. Up to 10 rows
// beyond the frame, within its columns, are queued with the loader. The budget is what the held
// pictures may take beside the frame's own, so a frame of kHeldThumbnailsMax cells or more
// prefetches nothing.
void TScanDrawGrid::PrefetchAhead() {
    if (!loader_ || VisibleGroups.empty()) return;
    const int top = TopRow();
    const int down = lastTopRow_ < 0 || top >= lastTopRow_ ? 1 : -1;
    lastTopRow_ = top;
    // What the held pictures may still take beside the frame's own.
    int budget = kHeldThumbnailsMax - frameCells_;
    // Starts one row past the frame's counted rows, which skips a partly shown last row.
    const int visible = VisibleRowCount() + 1;
    int row = down > 0 ? top + visible : top - 1;
    const int first = LeftCol(), last = std::min(ColCount() - 1, first + VisibleColCount());
    for (int step = 0; budget > 0 && step < 10 && row >= 1 && row < RowCount();
         ++step, row += down) {
        const TGroupItems *g = GetGroupAt(row);
        if (!g || GroupKind(g) == 0) continue;
        for (int c = first; c <= last && budget > 0; ++c) {
            // Only items whose picture is already in a cache file are read; a request the loader
            // does not take uses no budget.
            TScanItem *item = GetItemAt(c, row);
            if (!item) break;
            if (!item->Link || item->Link->Thumbnail() || item->Size == 0) continue;
            const uint8_t s = ThumbStateOf(item).load();
            if (s != tsInOwnCache && !(s == tsNone && item->HasCachedThumbnail())) continue;
            if (loader_->Request(item, item->GetThumbnailCachePath(), ThumbnailWant(c, row),
                                 false))
                --budget;
        }
    }
}

// Returns 0 when drawn, 1 when the caller should draw the icon, 2 while the loader reads the
// picture, and a negative number of pixels the row lacks. A zero-size file is marked failed; a
// pending item waits until its retry tick.
int TScanDrawGrid::DrawThumbnail(QPainter &p, TScanItem *item, const QRect &box, bool front) {
    TScanItemLink &link = *item->Link;
    auto state = ThumbStateOf(item);
    if (item->Size == 0) {
        state.store(tsFailed);
        return 1;
    }
    uint8_t s = state.load();
    if (s == tsPending && GridTickMs() < link.RetryTick()) return 1;
    const int S = std::min(Zoom(zoom_).thumb, std::max(box.width(), 1));
    const QImage *image = nullptr;
    if (s == tsNone && !link.Thumbnail() && item->HasCachedThumbnail())
        state.store(s = tsInOwnCache);
    bool loading = false;
    if (s == tsInOwnCache || s == tsInDesktopCache || link.Thumbnail())
        image = HeldThumbnail(item, QSize(S, S), &loading);
    // Read on the loader's thread: the picture area stays empty until it is there.
    if (!image && loading) return 2;
    if (!image) {
        if (s == tsInOwnCache || s == tsInDesktopCache) state.store(tsNone); // file went away
        if (thumbWorker_) thumbWorker_->Request(item, front);
        return 1;
    }
    // Up to the thumbnail's own pixel size in logical units: on a dense screen the cached
    // picture then fills its box as on any other (it was read at the device's resolution).
    QSizeF fit = QSizeF(image->size());
    // Only scaled down: a picture smaller than S is drawn at its own size, centred.
    if (fit.width() > S || fit.height() > S) fit.scale(S, S, Qt::KeepAspectRatio);
    // For example, a box 100 px high with a 128 px picture returns -28; DrawItemCell grows the row
    // by 28 and stops, and the repaint that follows draws the picture.
    if (box.height() < int(fit.height())) return box.height() - int(std::ceil(fit.height()));
    const QRectF target(box.left() + (box.width() - fit.width()) / 2.0,
                        box.top() + (box.height() - fit.height()) / 2.0, fit.width(),
                        fit.height());
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (item->Card && item->Card->Transparent) {
        // A checkerboard behind pictures with transparency.
        p.setClipRect(target);
        // 10 px squares alternate with (x + y) / 10, clipped to the picture's rectangle and one
        // square past it to cover the edges.
        for (int y = 0; y < int(fit.height()) + 10; y += 10)
            for (int x = 0; x < int(fit.width()) + 10; x += 10)
                p.fillRect(QRectF(target.left() + x, target.top() + y, 10, 10),
                           ((x + y) / 10) % 2 ? QColor(0xDD, 0xDD, 0xDD)
                                              : QColor(0xC8, 0xF6, 0xF5));
        p.setClipping(false);
    }
    p.drawImage(target, *image);
    p.restore();
    return 0;
}

// The 48 × 48 icon is centred in the area, one pixel right and down, the same 48 px that
// GroupRowHeight and DrawItemCell reserve.
void TScanDrawGrid::DrawIcon(QPainter &p, TScanItem *item, const QRect &area) {
    const QPixmap icon = icons_->GetIcon(*item);
    if (icon.isNull()) return;
    const QRect r(area.center().x() - 24 + 1, area.center().y() - 24 + 1, 48, 48);
    p.drawPixmap(r, icon);
}

// Runs on the worker's kThumbnailsDone report. It asks for pictures in up to 10 rows below the
// frame, across all columns, for files with no cache picture, and stops at the first request that
// returns non-zero.
void TScanDrawGrid::PrefetchRowsBelow() {
    if (!thumbWorker_) return;
    const int first = TopRow() + VisibleRowCount();
    for (int r = first; r < first + 10 && r < RowCount(); ++r) {
        const TGroupItems *g = GetGroupAt(r);
        if (!g || GroupKind(g) == 0) continue;
        for (int c = 1; c <= g->Count(); ++c) {
            TScanItem *item = GetItemAt(c, r);
            if (!item) break;
            const uint8_t s = ThumbStateOf(item).load();
            if (s == tsNone && item->Size != 0 && !item->HasCachedThumbnail())
                if (thumbWorker_->Request(item, false) != 0) return;
        }
    }
}

// ---- Painting ----

QFont TScanDrawGrid::CellFont() const {
    // The theme's cell font is used when a theme is loaded and names a face. The zoom level's step
    // is then added, never below 6 pt.
    QFont f = font();
    if (ThemeLoaded() && !Theme.CellsMobileFont.Face.isEmpty()) {
        QColor unused;
        ApplyThemeFont(f, &unused, Theme.CellsMobileFont, tfFace | tfSize | tfStyle, 1.0f);
    }
    f.setPointSizeF(std::max(6.0, f.pointSizeF() + Zoom(zoom_).fontStep));
    return f;
}

int TScanDrawGrid::LineHeight() const {
    // The height is cached per zoom level in lineHeight_, where a negative entry means not yet
    // measured.
    int &h = lineHeight_[zoom_];
    if (h < 0) h = QFontMetrics(CellFont()).height();
    return h;
}

// Prefetch runs after the paint, since PaintCells has just set frameCells_ for the current frame.
void TScanDrawGrid::paintEvent(QPaintEvent *event) {
    QPainter p(viewport());
    PaintCells(p, event->rect(), true);
    p.end();
    PrefetchAhead();
}

// inlineLoads_ makes HeldThumbnail read pictures synchronously, so the picture painted is
// complete; nothing is queued at the front.
void TScanDrawGrid::PaintOffscreen(QPainter &p, const QRect &area) {
    inlineLoads_ = true;
    PaintCells(p, area, false);
    inlineLoads_ = false;
}

// frameCells_ counts one extra row and column for the partly shown ones. The area is first filled
// with the border colour, which then shows through the 1 px gaps between cells as grid lines.
void TScanDrawGrid::PaintCells(QPainter &p, const QRect &area, bool queueFront) {
    const Colors c = Colors::Current();
    dateOrder_ = DateOrder ? DateOrder() : 0;
    const int w = viewport()->width(), h = viewport()->height();
    frameCells_ = (VisibleRowCount() + 1) * (VisibleColCount() + 1);
    p.fillRect(area, c.fixedBorder);
    const bool any = !VisibleGroups.empty() || !HiddenGroups.empty();
    // An ended search without groups has no columns to head: only its message.
    const int32_t status = scan_ ? scan_->Status.load() : gpsEnded;
    // A scan that is absent counts as ended. Hidden groups alone still show the grid's title row.
    if (!any && (status == gpsAboarted || status == gpsEnded)) {
        p.fillRect(QRect(0, 0, w, h), c.cellBack);
        DrawEmpty(p, QRect(0, 0, w, h), c);
        return;
    }
    // Title row.
    QRect corner(0, 0, colWidths_[0], rowHeights_[0]);
    // The corner cell above the group column gets no text.
    p.fillRect(corner, c.fixedBack);
    for (int col = LeftCol(); col < ColCount(); ++col) {
        const QRect r = CalcCellRect(col, 0);
        if (r.left() > w) break;
        DrawTitleCell(p, col, r, c);
    }
    // A running scan with no groups yet shows the title row and, below it, its message.
    if (!any) {
        const QRect r(colWidths_[0] + 1, rowHeights_[0] + 1, w, h);
        p.fillRect(QRect(0, rowHeights_[0] + 1, w, h), c.cellBack);
        DrawEmpty(p, r, c);
        return;
    }
    for (int row = TopRow(); row < RowCount(); ++row) {
        const QRect rr = CalcCellRect(0, row);
        if (rr.top() > h) break;
        // Rows outside the dirty rectangle are skipped; the loop ends only past the viewport's
        // bottom.
        if (rr.bottom() < area.top() || rr.top() > area.bottom()) continue;
        DrawGroupCell(p, row, rr, c);
        for (int col = LeftCol(); col < ColCount(); ++col) {
            const QRect r = CalcCellRect(col, row);
            if (r.left() > w) break;
            DrawItemCell(p, col, row, r, c, queueFront);
        }
    }
    // Below the last row and right of the last column: the background.
    const QRect last = CalcCellRect(ColCount() - 1, std::min(RowCount() - 1, TopRow()));
    // Measured from row TopRow, or the last row when fewer; the space right of the last column
    // gets the cell background.
    if (last.right() + 1 < w) p.fillRect(QRect(last.right() + 2, 0, w, h), c.cellBack);
    const QRect bottom = CalcCellRect(0, RowCount() - 1);
    if (RowCount() - 1 >= TopRow() && bottom.bottom() + 1 < h)
        p.fillRect(QRect(0, bottom.bottom() + 2, w, h), c.cellBack);
}

// Column 1 adds a label at level 2 and above when the scan compares content.
QString TScanDrawGrid::ColumnTitleText(int col) const {
    QString text = QString::number(col);
    const bool content = scan_ && scan_->Criteria.bCompareContent;
    if (col == 1 && zoom_ >= 2 && content)
        text += QStringLiteral(" (") + GetLangString(11270) + QStringLiteral(")");
    return text;
}

// The folder wording is used when the group's first item is a directory; the count is the full
// item count.
QString TScanDrawGrid::GroupFilesText(int row) const {
    const TGroupItems *g = GetGroupAt(row);
    if (!g) return QString();
    // A group of the duplicate-folder search holds folders.
    const bool folders = g->Count() > 0 && (g->At(0)->Attributes & platform::FA_DIRECTORY);
    return GetLangStringArg(folders ? 19851 : 19850, QString::number(g->Count()));
}

void TScanDrawGrid::DrawTitleCell(QPainter &p, int col, const QRect &r, const Colors &c) {
    p.fillRect(r, c.fixedBack);
    const QString text = ColumnTitleText(col);
    QFont f = font();
    f.setBold(col == 1);
    p.setFont(f);
    p.setPen(col == 1 ? c.masterFont : c.columnFont);
    p.drawText(r, Qt::AlignCenter, text);
}

// The "#" number is the row number, zero-padded to three digits: row 7 shows "#007". It therefore
// changes with sorting. The volume is the group's total less its first item's size, never below
// zero: 300 MB with a 100 MB first file shows 200 MB.
void TScanDrawGrid::DrawGroupCell(QPainter &p, int row, const QRect &r, const Colors &c) {
    p.fillRect(r, c.fixedBack);
    const TGroupItems *g = GetGroupAt(row);
    if (colWidths_[0] <= 10 || !g) return;
    QFont f = font();
    const QFontMetrics fmBase(f);
    // Number, top right; count and duplicate volume on the left.
    QFont big = f;
    // The number is one point larger than the widget font, two from level 3.
    big.setBold(true);
    big.setPointSizeF(f.pointSizeF() + (zoom_ >= 3 ? 2 : 1));
    p.setFont(big);
    p.setPen(c.groupId);
    const QRect inner = r.adjusted(6, 4, -6, -4);
    p.drawText(inner, Qt::AlignRight | Qt::AlignTop,
               QStringLiteral("#%1").arg(row, 3, 10, QChar(u'0')));
    const int lh = fmBase.height();
    int y = inner.top() + QFontMetrics(big).height() + 2;
    p.setFont(f);
    const bool content = scan_ && scan_->Criteria.bCompareContent;
    const uint64_t master = g->Count() > 0 ? g->At(0)->ContentSize() : 0;
    const QString files = GroupFilesText(row);
    const QString volume =
        SizeToStr(int64_t(g->Volume - std::min(g->Volume, master)), 2, QStringLiteral(" ")) +
        GetLangString(11041);
    p.setPen(c.groupValues);
    if (y + lh <= r.bottom()) p.drawText(QRect(inner.left(), y, inner.width(), lh),
                                         Qt::AlignLeft | Qt::AlignVCenter, files);
    y += lh;
    if (y + lh <= r.bottom()) {
        p.setPen(c.groupDesc);
        const QString label = content ? GetLangString(11174) : GetLangString(11176);
        // The label beside the value where the column leaves room for both; else (a longer
        // label of some languages) on a line of its own above the value, where the cell has it.
        const QString labelled = label + QStringLiteral(" ") + volume;
        // Labels show only at levels 2 and 3; elsewhere only the value is drawn.
        const bool labels = zoom_ == 2 || zoom_ == 3;
        const bool room = labels && fmBase.horizontalAdvance(labelled) <= inner.width();
        if (labels && !room && y + 2 * lh <= r.bottom()) {
            p.drawText(QRect(inner.left(), y, inner.width(), lh), Qt::AlignLeft | Qt::AlignVCenter,
                       fmBase.elidedText(label, Qt::ElideRight, inner.width()));
            y += lh;
        }
        p.drawText(QRect(inner.left(), y, inner.width(), lh), Qt::AlignLeft | Qt::AlignVCenter,
                   fmBase.elidedText(room ? labelled : volume, Qt::ElideRight, inner.width()));
    }
    y += lh + 4;
    // The media kind's picture below the values.
    const int kind = GroupKind(g);
    // The picture is chosen by the group's kind from the theme's list, the normal size above level
    // 1. It is centred between the text's end and the cell's bottom, sized in logical pixels.
    const TImageList &list = zoom_ > 1 ? Theme.ilIconGPNormal : Theme.ilIconGPSmall;
    if (kind < list.Count() && y < r.bottom()) {
        const QImage &pic = list.Images[kind];
        const QSizeF s = QSizeF(pic.size()) / pic.devicePixelRatio();
        if (y + s.height() <= r.bottom())
            p.drawImage(QPointF(r.center().x() - s.width() / 2,
                                (y + r.bottom()) / 2.0 - s.height() / 2),
                        pic);
    }
}

// The text depends on state: one for a running scan, and two for an ended one, chosen by
// uniqueView_. Both escaped and real line ends become spaces. An ended scan's text wraps over up
// to two lines inset 24 px; a running scan's is centred in a box the size of the first cell, at
// least 240 × 120.
void TScanDrawGrid::DrawEmpty(QPainter &p, const QRect &r, const Colors &c) {
    const int32_t status = scan_ ? scan_->Status.load() : gpsEnded;
    QFont f = font();
    if (ThemeLoaded() && !Theme.MessageFont.Face.isEmpty()) {
        QColor unused;
        ApplyThemeFont(f, &unused, Theme.MessageFont, tfFace | tfSize | tfStyle, 1.0f);
    }
    f.setPointSizeF(f.pointSizeF() + Zoom(zoom_).fontStep + 4);
    p.setFont(f);
    p.setPen(c.message);
    const bool ended = status == gpsAboarted || status == gpsEnded;
    QString text = GetLangString(!ended ? 11260 : uniqueView_ ? 11264 : 11261);
    text.replace(QStringLiteral("\\r\\n"), QStringLiteral(" "));
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (ended) {
        // One line across the grid's width, where the first groups would have been.
        p.drawText(QRect(r.left() + 24, r.top() + 24, std::max(0, r.width() - 48),
                         2 * p.fontMetrics().height()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text);
        return;
    }
    const QRect box(r.left(), r.top(), std::max(colWidths_.size() > 1 ? colWidths_[1] : 0, 240),
                    std::max(rowHeights_.size() > 1 ? rowHeights_[1] : 0, 120));
    p.drawText(box, Qt::AlignCenter, text);
}

// The cell is r inset by the margin; a text block of TB pixels sits at its bottom, and the picture
// area takes the rest. A file without a pool counts as kind 0. The fill order matters: the
// sub-group colour covers the whole cell, then the mark colour, inset by markedInset, leaves it as
// a frame.
void TScanDrawGrid::DrawItemCell(QPainter &p, int col, int row, const QRect &r,
                                 const Colors &c, bool queueFront) {
    p.fillRect(r, c.cellBack);
    TScanItem *item = GetItemAt(col, row);
    if (!item || !item->Link) return;
    const TScanItemLink &link = *item->Link;
    const ZoomRow &z = Zoom(zoom_);
    const int kind = item->Device && item->Device->Pool ? item->PoolKind() : 0;
    const int n = TextLines(zoom_, kind);
    const int H = LineHeight();
    const int TB = n * H + 2 * z.padding + (n - 1) * z.gap;
    const QRect cell = r.adjusted(z.margin, z.margin, -z.margin, -z.margin);
    const QRect area(cell.left(), cell.top(), cell.width(), std::max(0, cell.height() - TB));
    // Marks and sub-groups: the whole cell in the marked colour, the sub-group's colour as a
    // frame around it.
    if (link.SubGroup != INT32_MAX) {
        // A SubGroup of INT32_MAX means no sub-group and skips this fill.
        const uint32_t bgr = kSubGroupPalette[uint32_t(link.SubGroup) % 12];
        p.fillRect(r, QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int(bgr >> 16)));
    }
    if (link.Checked)
        p.fillRect(link.SubGroup != INT32_MAX ? r.adjusted(z.markedInset, z.markedInset,
                                                           -z.markedInset, -z.markedInset)
                                              : r,
                   c.selectedBack);
    if (!link.Checked) p.fillRect(area, c.topBack);
    // The picture.
    if (link.State > 1) {
        // States 3 and 4 get a message in the picture area; other states above 1 leave it empty.
        QFont f = font();
        f.setPointSizeF(f.pointSizeF() + z.fontStep + 1);
        p.setFont(f);
        p.setPen(c.message);
        const QString text = link.State == 3   ? GridLines(11285)
                             : link.State == 4 ? GridLines(11286)
                                               : QString();
        p.drawText(area, Qt::AlignCenter, text);
    } else {
        // Identical-file groups, and any scan in mode 0 comparing content, show the type icon
        // instead of a thumbnail.
        const bool identical = kind == 0 || (scan_ && scan_->Criteria.iMode == 0 &&
                                             scan_->Criteria.bCompareContent);
        const QRect box = area.adjusted(z.indent, z.indent, -z.indent, -z.indent);
        // 1, the icon, remains the result when no thumbnail is tried, as for a box 4 px wide or
        // less.
        int result = 1;
        if (!identical && box.width() > 4) result = DrawThumbnail(p, item, box, queueFront);
        if (result < 0) {
            GrowRow(row, -result);
            return;
        }
        if (result == 1) {
            // The icon needs 48 px plus the indents. A shorter row grows by the difference and the
            // cell is left for the repaint GrowRow schedules.
            if (box.height() < 48 && area.height() < 48 + 2 * z.indent) {
                GrowRow(row, 48 + 2 * z.indent - area.height());
                return;
            }
            DrawIcon(p, item, area);
        }
    }
    // Text lines.
    const QFont cf = CellFont();
    // The text block gets dataBack only when the item is unmarked, so a marked cell shows its mark
    // colour from edge to edge.
    p.setFont(cf);
    const QFontMetrics fm(cf);
    const QRect text(cell.left(), cell.bottom() + 1 - TB, cell.width(), TB);
    if (!link.Checked) p.fillRect(text, c.dataBack);
    const int tw = cell.width() - 2 * z.indent;
    auto line = [&](int k) {
        return QRect(cell.left() + z.indent, text.top() + z.padding + k * (H + z.gap), tw, H);
    };
    p.setPen(c.nameFont);
    // Names as the hint and the dialogs show them: a bidi control cannot reorder the shown
    // extension, a byte that is not UTF-8 reads as "\xE9", and a line break stays on its line.
    p.drawText(line(0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               Ellipsized(fm, VisibleName(item->NameText()), tw));
    if (n > 1) {
        // PartingOf finds where this folder parts from the group's other copies, and
        // FittedFolderText keeps that part in sight when the path is cut.
        p.setPen(c.pathFont);
        // The folder where the group's copies part stays in sight, with the last ones.
        p.drawText(line(1), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   FittedFolderText(fm, VisibleName(item->FolderText()), PartingOf(item), tw));
    }
    if (n > 2) {
        const QString date = DayText(item->CriteriaDay(), dateOrder_);
        const int dw = fm.horizontalAdvance(date);
        if (item->Size != UINT64_MAX) {
            p.setPen(c.sizeFont);
            p.drawText(line(2).adjusted(0, 0, -dw - 6, 0), Qt::AlignLeft | Qt::AlignVCenter,
                       SizeToStr(int64_t(ShownSize(*item)), 2, QStringLiteral(" ")) +
                           GetLangString(11041));
        }
        p.setPen(c.dateFont);
        p.drawText(line(2), Qt::AlignRight | Qt::AlignVCenter, date);
    }
    if (n > 3 && kind != 0) {
        p.setPen(c.extraFont);
        QString left, right;
        // Media data not yet read is asked for unless bit 0 of GridFlags is set; the kInfoDone
        // report repaints the cell.
        if (item->NeedsInfo()) {
            if (!(link.GridFlags & 1) && infoWorker_) infoWorker_->Request(item);
        } else if (kind == 1 || kind == 2) {
            if (item->Media().Width && item->Media().Height)
                left = QStringLiteral("%1 x %2").arg(item->Media().Width).arg(item->Media().Height);
            if (kind == 2 && item->Media().DurationMs) {
                // Durations round to the nearest second: 3,723,600 ms gives 3724 s, shown as
                // "1:02:04".
                const uint32_t s = (uint32_t(item->Media().DurationMs) + 500) / 1000;
                right = QStringLiteral("%1:%2:%3")
                            .arg(s / 3600)
                            .arg(s / 60 % 60, 2, 10, QChar(u'0'))
                            .arg(s % 60, 2, 10, QChar(u'0'));
            }
        } else if (kind == 3) {
            left = QStringLiteral("%1 kbps").arg(item->GetBitrate() / 1000);
            // Audio shows hours only from one hour on: 245 s shows "04:05". The bit rate is shown
            // in whole kbps.
            const uint32_t s = (uint32_t(item->Media().DurationMs) + 500) / 1000;
            right = s >= 3600 ? QStringLiteral("%1:%2:%3")
                                    .arg(s / 3600)
                                    .arg(s / 60 % 60, 2, 10, QChar(u'0'))
                                    .arg(s % 60, 2, 10, QChar(u'0'))
                              : QStringLiteral("%1:%2")
                                    .arg(s / 60, 2, 10, QChar(u'0'))
                                    .arg(s % 60, 2, 10, QChar(u'0'));
        }
        p.drawText(line(3), Qt::AlignLeft | Qt::AlignVCenter, left);
        p.drawText(line(3), Qt::AlignRight | Qt::AlignVCenter, right);
    }
    // The go-to cursor's corner bars.
    if (goTo_ == item) {
        // Eight bars, 25 px long and 3 px thick, two at each corner of the whole cell.
        const int t = 3, len = 25;
        const QRect s = r;
        for (const QRect &bar :
             {QRect(s.left(), s.top(), len, t), QRect(s.left(), s.top(), t, len),
              QRect(s.right() - len + 1, s.top(), len, t), QRect(s.right() - t + 1, s.top(), t, len),
              QRect(s.right() - len + 1, s.bottom() - t + 1, len, t),
              QRect(s.right() - t + 1, s.bottom() - len + 1, t, len),
              QRect(s.left(), s.bottom() - t + 1, len, t),
              QRect(s.left(), s.bottom() - len + 1, t, len)})
            p.fillRect(bar, c.sight);
    }
    // A file the last job left alone carries the "!" the job's summary speaks of, at every zoom
    // level (the hint and the status line give its reason).
    if (link.State == 1) {
        // The badge's place comes from AnomalyBadge, which the tooltip in viewportEvent also uses,
        // so the hover area matches what is drawn.
        const QRect badge = AnomalyBadge(r);
        const int d = badge.width();
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::white, 1.5));
        p.setBrush(QColor(0xD9, 0x3B, 0x1C));
        p.drawEllipse(QRectF(badge).adjusted(0.75, 0.75, -0.75, -0.75));
        QFont bold = cf;
        bold.setBold(true);
        bold.setPixelSize(std::max(10, d * 3 / 4));
        p.setFont(bold);
        p.drawText(badge, Qt::AlignCenter, QStringLiteral("!"));
        p.restore();
    }
    // The frame: dashed for the files searched for.
    QPen pen(c.cellBorder);
    // The rectangle is drawn inside the margins, one pixel in on the right and bottom, so the line
    // stays within the cell.
    pen.setStyle(item->IsSearchedFile() ? Qt::DashLine : Qt::SolidLine);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(cell.adjusted(0, 0, -1, -1));
}

// ---- Events ----

void TScanDrawGrid::resizeEvent(QResizeEvent *event) {
    // The scroll ranges depend on the viewport's size, so they are recomputed after every resize.
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

// dx and dy go unused: the whole viewport is repainted from the scroll values.
void TScanDrawGrid::scrollContentsBy(int, int) {
    // Another cell lies under the pointer now: its hint starts over.
    if (hover_) hover_->Reset();
    viewport()->update();
}

// The press is sorted by cell: both coordinates non-zero, which includes -1 from a press outside
// any cell, counts as an item cell, and only (0, 0) is the corner. anchorCell_ is set after the
// click, so a Shift-click ranges from the previous press.
void TScanDrawGrid::mousePressEvent(QMouseEvent *event) {
    setFocus();
    // A click (and the menu a right click opens) puts the cell hint away.
    if (hover_) hover_->Leave();
    downPoint_ = event->position().toPoint();
    downCell_ = CellAt(downPoint_);
    leftDown_ = event->button() == Qt::LeftButton;
    const Qt::KeyboardModifiers mods = event->modifiers();
    const auto [col, row] = downCell_;
    if (col != 0 && row != 0)
        ClickItemCell(event->button(), mods);
    else if (row == 0 && col != 0)
        ClickHeaderCell(event->button(), mods);
    else if (col == 0 && row != 0)
        ClickGroupCell(event->button(), mods);
    else
        ClickCornerCell();
    viewport()->update();
    anchorCell_ = downCell_;
}

// A drag starts only after a Ctrl-click on an item has armed it and the pointer has moved 4 px
// (Manhattan). While dragging, the cursor shows whether a drop is allowed and hover is skipped.
void TScanDrawGrid::mouseMoveEvent(QMouseEvent *event) {
    const QPoint pos = event->position().toPoint();
    if (dragArmed_ && (pos - downPoint_).manhattanLength() >= 4) dragging_ = true;
    if (dragging_) {
        dragPos_ = pos;
        std::pair<int, int> cell;
        viewport()->setCursor(DropAllowed(pos, cell) ? Qt::DragMoveCursor : Qt::ForbiddenCursor);
        return;
    }
    const auto [col, row] = CellAt(pos);
    hover_->Move(col, row, pos, VisibleGroups.empty());
}

// Offsets are per zoom level. The diameter is at least 16 px, 20 from level 2, and grows with the
// line height.
QRect TScanDrawGrid::AnomalyBadge(const QRect &cell) const {
    static const QPoint kAnomalyOffset[5] = {{8, 2}, {8, 5}, {1, 10}, {1, 10}, {1, 10}};
    const int m = Zoom(zoom_).margin;
    const QPoint at = cell.topLeft() + QPoint(m, m) + kAnomalyOffset[std::clamp(zoom_, 0, 4)];
    const int d = std::max(zoom_ >= 2 ? 20 : 16, LineHeight() + 4);
    return QRect(at, QSize(d, d));
}

namespace {

// Why the last job left a file in place, in words.
QString AnomalyReasonText(const TScanItem &item) {
    // A non-zero result code names the job's result; zero gives the general text.
    const uint32_t code = item.Link ? item.Link->ResultCode : 0;
    return code != 0 ? GetLangStringArg(19741, JobResultText(code)) : GetLangString(19742);
}

} // namespace

bool TScanDrawGrid::viewportEvent(QEvent *event) {
    if (event->type() == QEvent::Leave && hover_) hover_->Leave();
    if (event->type() == QEvent::ToolTip) {
        // The "!" of a file the last job left in place says why when the pointer rests on it.
        const auto *help = static_cast<QHelpEvent *>(event);
        // Only the badge of a state-1 file gets a tooltip. Everywhere else any tooltip is hidden
        // and the event ignored; true is returned either way, so the scroll area does not handle
        // it further.
        const auto [col, row] = CellAt(help->pos());
        const TScanItem *item = GetItemAt(col, row);
        if (item && item->Link && item->Link->State == 1) {
            const QRect badge = AnomalyBadge(CalcCellRect(col, row));
            if (badge.contains(help->pos())) {
                QToolTip::showText(help->globalPos(), AnomalyReasonText(*item), viewport(), badge);
                return true;
            }
        }
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

TPartingRange TScanDrawGrid::PartingOf(const TScanItem *item) const {
    std::vector<QStringView> others;
    if (const TGroupItems *g = item->Link ? item->Link->Group : nullptr) {
        // The folders of every other member of the group are gathered, as views, to find where
        // this file's folder parts from them.
        others.reserve(size_t(g->Count()));
        for (const TScanItem *member : *g)
            if (member != item) others.push_back(member->FolderView());
    }
    return PartingRange(item->FolderView(), others);
}

// The hover zone is the cell's text block inside its padding and indents, matching the lines
// DrawItemCell draws; cells without an item give an empty zone.
QRect TScanDrawGrid::HintZone(int col, int row) const {
    const TScanItem *item = GetItemAt(col, row);
    if (!item) return {};
    const ZoomRow &z = Zoom(zoom_);
    const int kind = item->Device && item->Device->Pool ? item->PoolKind() : 0;
    const int n = TextLines(zoom_, kind);
    if (n <= 0) return {};
    const int TB = n * LineHeight() + 2 * z.padding + (n - 1) * z.gap;
    const QRect cell = CalcCellRect(col, row).adjusted(z.margin, z.margin, -z.margin, -z.margin);
    const int top = cell.bottom() + 1 - TB + z.padding, bottom = cell.bottom() + 1 - z.padding;
    return QRect(QPoint(cell.left() + z.indent, top),
                 QPoint(cell.right() - z.indent, bottom - 1));
}

// A drop happens only if the move passed the 4 px threshold; every drag flag and the cursor are
// reset in any case.
void TScanDrawGrid::mouseReleaseEvent(QMouseEvent *event) {
    if (dragging_) Drop(event->position().toPoint());
    dragging_ = dragArmed_ = false;
    leftDown_ = false;
    viewport()->unsetCursor();
}

// Only item cells emit; a double click on a fixed or empty cell does nothing.
void TScanDrawGrid::mouseDoubleClickEvent(QMouseEvent *event) {
    const auto [col, row] = CellAt(event->position().toPoint());
    if (TScanItem *item = GetItemAt(col, row)) emit itemActivated(item, event->modifiers());
}

// One 120-unit notch moves one row, or one column with Shift. Smaller deltas give 0 and are
// ignored.
void TScanDrawGrid::wheelEvent(QWheelEvent *event) {
    const int steps = event->angleDelta().y() / 120;
    if (steps == 0) return;
    QScrollBar *bar = event->modifiers() & Qt::ShiftModifier ? horizontalScrollBar()
                                                             : verticalScrollBar();
    bar->setValue(bar->value() - steps);
    event->accept();
}

// Arrows move a single mark; with Ctrl, or more marks, they fall through to the scroll area. Home
// always goes to column 1 and, with Ctrl, row 1; End only acts with Ctrl. Zoom keys go through
// SetZoomLevel, which clamps the level.
void TScanDrawGrid::keyPressEvent(QKeyEvent *event) {
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (!ctrl && markedCount_ == 1) {
            MoveSingleMark(event->key());
            return;
        }
        break;
    case Qt::Key_PageDown: SetTopRow(TopRow() + std::max(1, VisibleRowCount())); return;
    case Qt::Key_PageUp: SetTopRow(TopRow() - std::max(1, VisibleRowCount())); return;
    case Qt::Key_Home:
        if (ctrl) SetTopRow(1);
        SetLeftCol(1);
        return;
    case Qt::Key_End:
        if (ctrl) SetTopRow(RowCount() - 1);
        return;
    case Qt::Key_A:
        if (ctrl) {
            SelectAll();
            RefreshSelectionStatus();
            return;
        }
        break;
    case Qt::Key_F:
        if (ctrl) {
            LocateItem();
            return;
        }
        break;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        if (ctrl) {
            SetZoomLevel(zoom_ + 1);
            return;
        }
        break;
    case Qt::Key_Minus:
        if (ctrl) {
            SetZoomLevel(zoom_ - 1);
            return;
        }
        break;
    default: break;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

// Every worker report is consumed, including unknown messages; other events go to the scroll area.
bool TScanDrawGrid::event(QEvent *event) {
    if (event->type() != TWorkerEvent::Kind()) return QAbstractScrollArea::event(event);
    const auto *report = static_cast<TWorkerEvent *>(event);
    switch (report->Msg) {
    case gridmsg::kThumbnailReady:
        // A cache picture made again larger: the held one, read from the smaller file, is read
        // again at the next paint (it stands in meanwhile).
        loadedFor_.erase(report->Item);
        viewport()->update();
        break;
    case gridmsg::kInfoDone: viewport()->update(); break;
    case gridmsg::kThumbnailsDone: PrefetchRowsBelow(); break;
    case kThumbnailsLoaded: TakeLoadedThumbnails(); break;
    default: break;
    }
    return true;
}

// ---- Clicks ----

void TScanDrawGrid::ClickCornerCell() {
    // Toggles: when every visible markable item is already marked, or the grid is empty, the marks
    // are cleared; otherwise everything is selected.
    bool complete = true;
    for (const TGroupItems *g : VisibleGroups) {
        for (const TScanItem *item : *g)
            if (!TScanItemLink::IsHidden(item->Link.get()) && Markable(item) &&
                !item->Link->Checked) {
                complete = false;
                break;
            }
        if (!complete) break;
    }
    if (complete)
        ClearMarks();
    else
        SelectAll();
    RefreshSelectionStatus();
}

// Only a plain or Ctrl left click acts. When the row has marks and all its markable items are
// marked, the row is unmarked, otherwise marked: 3 of 3 marked unmarks, 2 of 3 marks all. The
// counts are taken before ClearMarks runs.
void TScanDrawGrid::ClickGroupCell(Qt::MouseButton button, Qt::KeyboardModifiers mods) {
    TGroupItems *g = GetGroupAt(downCell_.second);
    if (button != Qt::LeftButton || (mods & Qt::ShiftModifier) || !g) {
        RefreshSelectionStatus();
        return;
    }
    int markable = 0, markedVisible = 0, markedMarkable = 0;
    for (const TScanItem *item : *g) {
        if (TScanItemLink::IsHidden(item->Link.get())) continue;
        if (Markable(item)) ++markable;
        if (item->Link->Checked) {
            ++markedVisible;
            if (Markable(item)) ++markedMarkable;
        }
    }
    if (!(mods & Qt::ControlModifier)) ClearMarks();
    // Without Ctrl the other marks are already cleared, so unmarking leaves nothing marked.
    MarkGroupRow(downCell_.second, !(markedVisible > 0 && markedMarkable == markable));
}

// The column is counted only when something is marked; with no marks, both counts stay 0 and the
// click marks the column.
void TScanDrawGrid::ClickHeaderCell(Qt::MouseButton button, Qt::KeyboardModifiers mods) {
    const int col = downCell_.first;
    if (button != Qt::LeftButton || (mods & Qt::ShiftModifier) || col <= 0) {
        RefreshSelectionStatus();
        return;
    }
    int total = 0, markedCount = 0;
    if (markedCount_ != 0)
        for (size_t r = 1; r <= VisibleGroups.size(); ++r) {
            const TScanItem *item = GetItemAt(col, int(r));
            if (!Markable(item)) continue;
            ++total;
            if (item->Link->Checked) ++markedCount;
        }
    if (!(mods & Qt::ControlModifier)) ClearMarks();
    MarkColumn(col, !(markedCount != 0 && markedCount == total));
}

// Buttons other than left only refresh, so a right click keeps the marks. Shift adds the range
// from the previous press; Ctrl toggles the item and arms a drag. A plain click on the only marked
// item unmarks it, on another item makes it the only mark, and on an empty cell clears all marks.
void TScanDrawGrid::ClickItemCell(Qt::MouseButton button, Qt::KeyboardModifiers mods) {
    TScanItem *item = GetItemAt(downCell_.first, downCell_.second);
    if (button != Qt::LeftButton) {
        RefreshSelectionStatus();
        return;
    }
    if (mods & Qt::ShiftModifier) {
        MarkRange(anchorCell_.first, anchorCell_.second, downCell_.first, downCell_.second,
                  false);
    } else if (mods & Qt::ControlModifier) {
        if (item) {
            dragArmed_ = true;
            if (item->Link->Checked)
                UnmarkItem(item);
            else
                MarkItem(item);
        } else if (OnItemStatus) {
            OnItemStatus(nullptr);
        }
    } else if (item && item->Link->Checked && markedCount_ == 1) {
        UnmarkItem(item);
    } else if (item) {
        ClearMarks();
        MarkOnly(item, false);
    } else {
        ClearMarks();
    }
    RefreshSelectionStatus();
}

// ---- Drag within a group ----

bool TScanDrawGrid::DropAllowed(const QPoint &pos, std::pair<int, int> &cell) const {
    // A drop must land in the same row, in another column, within 20 px of a cell's edge. For a
    // direct neighbour only the far edge counts, since its near edge would leave the order
    // unchanged.
    cell = CellAt(pos);
    const auto [c, r] = cell;
    if (c <= 0 || r <= 0 || !GetItemAt(c, r)) return false;
    if (r != downCell_.second || c == downCell_.first) return false;
    const QRect rect = CalcCellRect(c, r);
    const int x = pos.x();
    if (c == downCell_.first + 1) return x >= rect.right() + 1 - 20;
    if (c == downCell_.first - 1) return x <= rect.left() + 20;
    return (x >= rect.left() && x <= rect.left() + 20) ||
           (x >= rect.right() + 1 - 20 && x <= rect.right() + 1);
}

void TScanDrawGrid::Drop(const QPoint &pos) {
    std::pair<int, int> cell;
    if (!DropAllowed(pos, cell)) return;
    const auto [c, r] = cell;
    const QRect rect = CalcCellRect(c, r);
    const int middle = rect.left() + rect.width() / 2;
    const int d = downCell_.first;
    // place is a visible index. Dragging column 2 onto the right half of column 5 gives place 4,
    // column 5's item; its left half gives 3. Dragging column 5 onto column 2's left half gives
    // place 1, and onto its right half place 2.
    const int place = pos.x() < middle ? (d < c ? c - 2 : c - 1) : (d < c ? c - 1 : c);
    TGroupItems *g = GetGroupAt(r);
    TScanItem *target = g ? g->GetVisibleItem(place) : nullptr;
    TScanItem *dragged = g ? g->GetVisibleItem(d - 1) : nullptr;
    if (!target || !dragged) return;
    const TScanItem *oldMaster = g->At(0);
    // MoveItem takes indices in the full member list; a non-zero result leaves the grid unchanged.
    if (g->MoveItem(g->IndexOf(dragged), g->IndexOf(target)) != 0) return;
    if (g->At(0) != oldMaster) {
        // When a new file becomes the group's first, the masters volume moves by the difference
        // between the new and old first files' sizes.
        mastersVolume_ += g->At(0)->ContentSize() - oldMaster->ContentSize();
        if (OnCountersChanged) OnCountersChanged();
    }
    viewport()->update();
}
