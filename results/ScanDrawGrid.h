// The results grid of a scan: one row per group (column 0 the group's number, file count and
// volume; column 1 its master file; further columns the copies), a title row, five zoom levels
// with thumbnails, marking with the mouse and the keyboard, reordering a group's files by
// dragging, the group orders and the locate command. Every cell is painted here; the slow
// reading (thumbnails, media facts) is done by the grid's worker threads.
//
// Groups come in batches while the scan runs (AddGroups); adding only appends to the lists and
// the row geometry, so a batch costs no more than its own groups.
#pragma once

#include "results/CellFolderText.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QPixmap>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

class TScan;
class TScanItem;
class TIconCache;
class TThumbnailWorker;
class TInfoWorker;
class TThumbnailLoader;
class TGridHover;
struct TGroupChanges;
namespace nsScan {
class TGroupItems;
}

class TScanDrawGrid : public QAbstractScrollArea {
    Q_OBJECT
public:
    // scan may be null only in tests of the geometry.
    explicit TScanDrawGrid(TScan *scan, QWidget *parent = nullptr);
    ~TScanDrawGrid() override;

    // ---- Groups and geometry ----
    // Takes the batch's groups in (the caller keeps the batch and frees it).
    void AddGroups(const TGroupChanges &batch);
    // Puts the groups on top, the last one of the list first.
    void InsertGroups(const std::vector<nsScan::TGroupItems *> &groups);
    void UpdateGridSize();
    void UpdateRowHeights();
    int RowCount() const { return int(rowHeights_.size()); }
    int ColCount() const { return int(colWidths_.size()); }
    int RowHeight(int row) const { return rowHeights_[size_t(row)]; }
    int ColWidth(int col) const { return colWidths_[size_t(col)]; }
    int TopRow() const;
    int LeftCol() const;
    void SetTopRow(int row);
    void SetLeftCol(int col);
    // Rows and columns that fit whole in the view from the top-left cell on.
    int VisibleRowCount() const;
    int VisibleColCount() const;
    nsScan::TGroupItems *GetGroupAt(int row) const;
    // The caption of a column title and the file count of a group row, as they are painted.
    QString ColumnTitleText(int col) const;
    QString GroupFilesText(int row) const;
    TScanItem *GetItemAt(int col, int row) const;
    // (column, row), or (-1, -1) when the item is not shown.
    std::pair<int, int> GetItemCell(const TScanItem *item) const;
    // The cell's rectangle in the viewport (also for cells outside it).
    QRect CalcCellRect(int col, int row) const;
    // The cell under a viewport point; -1 in a coordinate outside the cells.
    std::pair<int, int> CellAt(const QPoint &pos) const;
    void ScrollToItem(TScanItem *item, bool setCursor);
    void ScrollCellIntoView(int col, int row);

    // ---- Zoom ----
    int ZoomLevel() const { return zoom_; }
    void SetZoomLevel(int level);

    // ---- Marks ----
    void MarkItem(TScanItem *item);
    void UnmarkItem(TScanItem *item);
    void ClearMarks();
    void SelectAll();
    void MarkGroupRow(int row, bool mark);
    void MarkColumn(int col, bool mark);
    void MarkOnly(TScanItem *item, bool keepOthers);
    void MarkRange(int col1, int row1, int col2, int row2, bool clearFirst);
    // Arrow keys with one mark: moves it; the newly marked item, or null.
    TScanItem *MoveSingleMark(int key);
    void ClearOperationStates();
    void RefreshSelectionStatus();
    // In marking order.
    const std::vector<TScanItem *> &MarkedItems() const;
    int64_t MarkedCount() const { return markedCount_; }
    uint64_t MarkedSize() const { return markedSize_; }
    TScanItem *GoToCursor() const { return goTo_; }
    std::pair<int, int> DownCell() const { return downCell_; }

    // ---- Orders ----
    // Sorts the rows by the scan's group order code.
    void SortGroups();
    // Sorts every shown group's files by the scan's item order code.
    void SortDuplicates();

    // ---- Locate ----
    // The shown item with that path (a trailing '/' ignored; the exact spelling first, then
    // ignoring case); null when there is none or it is hidden.
    TScanItem *FindItemByPath(QString path) const;
    // The locate command: asks for a path (the clicked item's to start with) and goes there.
    void LocateItem();

    // ---- Counters ----
    int64_t GroupCount() const { return groupCount_; }
    int64_t FileCount() const { return fileCount_; }
    uint64_t TotalSize() const { return totalSize_; }
    uint64_t MastersVolume() const { return mastersVolume_; }
    int32_t NextGroupNumber() const { return nextNumber_; }
    // A group gets its number the first time it is shown and keeps it: whoever moves a group
    // into VisibleGroups by hand numbers it here.
    void AddToGroupNumbering(nsScan::TGroupItems *group);
    bool UniqueView() const { return uniqueView_; }

    // ---- For the popup menu's commands (GridCommands.h) ----
    // The masters' volume follows a change of first items the caller made.
    void AddMastersVolume(int64_t delta) { mastersVolume_ += uint64_t(delta); }
    void SetUniqueView(bool on) { uniqueView_ = on; }
    // Collapses the group column to 10 pixels (collapse) or gives it its width back.
    void SetGroupColumnCollapsed(bool collapse);
    void SetDownCell(std::pair<int, int> cell) { downCell_ = cell; }
    TScan *Scan() const { return scan_; }

    // ---- Thumbnails ----
    static constexpr int kHeldThumbnailsMax = 60;
    // Bytes the held pictures may take beyond those of the frame on screen (at the largest zoom
    // on a dense screen a picture takes some 4 MB).
    static constexpr qint64 kHeldBytesMax = 128ll << 20;
    int HeldThumbnails() const { return int(held_.size()); }
    TThumbnailWorker *ThumbnailWorker() const { return thumbWorker_.get(); }
    TInfoWorker *InfoWorker() const { return infoWorker_.get(); }
    TIconCache *IconCache() const { return icons_.get(); }
    // Reads the cached thumbnails for the window's paints off this thread (PaintOffscreen
    // reads them itself).
    TThumbnailLoader *ThumbnailLoader() const { return loader_.get(); }
    // Every paint reads the cache files itself (a benchmark's comparison).
    void SetThumbnailReadsInline(bool on) { inlineAlways_ = on; }
    // Puts the grid's workers in place of the default ones (tests); stops the old ones first.
    void ReplaceWorkers(std::unique_ptr<TThumbnailWorker> thumbs,
                        std::unique_ptr<TInfoWorker> info);
    // Safe from any thread: the worker's report, handled on the grid's thread.
    void PostFromWorker(int msg, TScanItem *item);
    // Paints every row into an image without showing the grid (the prefetch and tests use it).
    void PaintOffscreen(QPainter &p, const QRect &area);

    // The shown groups, row r showing element r - 1.
    std::vector<nsScan::TGroupItems *> VisibleGroups;
    std::vector<nsScan::TGroupItems *> HiddenGroups;

    // Told after marks changed (count, size) and after the counters changed.
    std::function<void(int64_t count, uint64_t size)> OnSelectionChanged;
    std::function<void()> OnCountersChanged;
    // Told after the zoom level changed (the result tab's zoom bar follows the grid's keys).
    std::function<void(int level)> OnZoomChanged;
    // The status line: the item under the pointer or the go-to item (null clears it).
    std::function<void(TScanItem *)> OnItemStatus;
    // The locate dialog (tests answer it): in, the starting text; false when cancelled.
    std::function<bool(QString &path)> AskLocatePath;
    // The cell hint: shown for an item after the pointer rested on its text (zone and pointer in
    // the viewport's coordinates), hidden again; the user's option to show it (none: shown).
    std::function<void(TScanItem *item, const QRect &zone, const QPoint &pointer)> OnShowCellHint;
    std::function<void()> OnHideCellHint;
    std::function<bool()> CellHintEnabled;
    TGridHover *Hover() const { return hover_.get(); }
    // The text lines of an item cell, inside their indents and padding (viewport coordinates).
    QRect HintZone(int col, int row) const;
    // The "!" of a file the last job left in place, in the cell of rectangle cell.
    QRect AnomalyBadge(const QRect &cell) const;
    // The order of the cells' dates (0 day first, 1 year first, 2 month first); none: day first.
    std::function<int()> DateOrder;
    // The "duplicate file not found" message (tests catch it).
    std::function<void(const QString &)> ShowMessage;

    // Layout values of a zoom level, in pixels.
    struct ZoomRow {
        int width[4], height[4];
        int groupColumn, titleRow;
        int thumb, padding, fontStep, gap, indent, margin;
        int markedInset;
    };
    static const ZoomRow &Zoom(int level);
    // The date of a cell: an item's day (whole days since 1601-01-01, local time) in a date
    // order (0 day first, 1 year first, 2 month first).
    static QString DayText(int32_t days, int order);
    // Text lines under the picture for a pool kind at a zoom level.
    static int TextLines(int level, int kind);
    // The same, day first ("dd/mm/yyyy").
    static QString DayText(int32_t criteriaDay);

signals:
    // A double click on an item cell (the keys held then: Shift asks for the program the
    // file's extension is registered with).
    void itemActivated(TScanItem *item, Qt::KeyboardModifiers modifiers);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    struct Colors;
    void Admit(nsScan::TGroupItems *group);
    int GroupKind(const nsScan::TGroupItems *group) const;
    int GroupRowHeight(const nsScan::TGroupItems *group) const;
    int DataColumnWidth() const;
    int FixedColumnWidth() const;
    int FixedRowHeight() const;
    void EnsureColumns(int items);
    void UpdateScrollBars();
    void RebuildRowOffsets() const;
    int LineHeight() const;
    QFont CellFont() const;
    void PaintCells(QPainter &p, const QRect &area, bool queueFront);
    void DrawTitleCell(QPainter &p, int col, const QRect &r, const Colors &c);
    void DrawGroupCell(QPainter &p, int row, const QRect &r, const Colors &c);
    void DrawItemCell(QPainter &p, int col, int row, const QRect &r, const Colors &c,
                      bool queueFront);
    void DrawEmpty(QPainter &p, const QRect &r, const Colors &c);
    // 0 drawn; 1 nothing to draw (icon instead); -d the box is d pixels too low.
    int DrawThumbnail(QPainter &p, TScanItem *item, const QRect &box, bool queueFront);
    void DrawIcon(QPainter &p, TScanItem *item, const QRect &area);
    // loading: set when the picture is being read for this paint (the cell waits for it).
    const QImage *HeldThumbnail(TScanItem *item, const QSize &box, bool *loading);
    // A held picture with fewer pixels than its cell shows: the cache picture is made again at
    // the cell's size, once per size.
    void AskSharper(TScanItem *item, const QSize &want);
    void Hold(TScanItem *item);
    void DropThumbnail(TScanItem *item);
    void DropAllThumbnails();
    void PrefetchRowsBelow();
    // The pictures the loader read: attached to their items, then one repaint.
    void TakeLoadedThumbnails();
    // Asks the loader for the cached pictures of the rows the scroll moves towards.
    void PrefetchAhead();
    QSize ThumbnailWant(int col, int row) const;
    int HeldLimit() const;
    void ClickItemCell(Qt::MouseButton button, Qt::KeyboardModifiers mods);
    void ClickHeaderCell(Qt::MouseButton button, Qt::KeyboardModifiers mods);
    void ClickGroupCell(Qt::MouseButton button, Qt::KeyboardModifiers mods);
    void ClickCornerCell();
    bool DropAllowed(const QPoint &pos, std::pair<int, int> &cell) const;
    void Drop(const QPoint &pos);
    static bool Markable(const TScanItem *item);
    void GrowRow(int row, int by);

    TScan *scan_;
    std::unique_ptr<TIconCache> icons_;
    std::unique_ptr<TThumbnailWorker> thumbWorker_;
    std::unique_ptr<TInfoWorker> infoWorker_;
    // The grid's own life token: reports of workers arriving after the grid went are dropped.
    std::shared_ptr<TScanDrawGrid *> self_;

    std::vector<int> colWidths_{0, 0};
    std::vector<int> rowHeights_{0, 0};
    mutable std::vector<int64_t> rowTops_; // row offsets of rows >= 1, from row 1
    mutable bool rowTopsDirty_ = true;
    int zoom_ = 2;
    bool uniqueView_ = false;

    // Marking order. An item's flag says whether it is marked: unmarking only clears the flag and
    // leaves its entry here until the list is next read, so reversing 200,000 marks does not
    // search the list 200,000 times.
    void CompactMarked() const;
    mutable std::vector<TScanItem *> marked_;
    mutable size_t staleMarked_ = 0; // entries of unmarked items still in marked_
    mutable bool remarked_ = false;  // an item may stand twice in marked_
    int64_t markedCount_ = 0;
    uint64_t markedSize_ = 0;
    int dateOrder_ = 0; // of the paint under way
    TScanItem *goTo_ = nullptr;
    // Where the item's folder parts from the folders of the other files of its group.
    TPartingRange PartingOf(const TScanItem *item) const;
    std::pair<int, int> downCell_{-1, -1};
    std::pair<int, int> anchorCell_{1, 1};
    QPoint downPoint_;
    bool leftDown_ = false, dragArmed_ = false, dragging_ = false;
    QPoint dragPos_;

    int32_t nextNumber_ = 0;
    int64_t groupCount_ = 0, fileCount_ = 0;
    uint64_t totalSize_ = 0, mastersVolume_ = 0;

    std::deque<TScanItem *> held_; // least recently drawn first
    // The size each held picture was read for: a cache file smaller than its cell is not read
    // again at every paint.
    std::unordered_map<const TScanItem *, QSize> loadedFor_;
    std::unique_ptr<TThumbnailLoader> loader_;
    std::unique_ptr<TGridHover> hover_;
    bool inlineLoads_ = false; // PaintOffscreen: read on this thread
    bool inlineAlways_ = false;
    int frameCells_ = 0;       // item cells of the last full frame
    int lastTopRow_ = -1;
    bool repaintPosted_ = false;
    mutable int lineHeight_[5] = {-1, -1, -1, -1, -1};

public:
    // The popup menu and its commands (GridMenu.h). Declared last so that it goes first, while
    // the group lists it puts back still exist.
    std::unique_ptr<QObject> MenuOwner;
};
