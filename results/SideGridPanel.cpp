/*
 * Keeps a results grid's metadata side grid in step with the grid. The link wraps the grid's
 * selection callback, so each change of marks calls ShowItemMetadata. That call either shows rows
 * built from an attached record or asks the background worker for one. The worker's reports come
 * back as posted TMetadataEvent objects, and event() attaches the record to its item and shows it.
 * A shared box holding this pointer is emptied in the destructor, so reports that arrive later are
 * dropped.
 */
#include "results/SideGridPanel.h"

#include "media/metadata/MediaInfo.h"
#include "results/ItemMetadata.h"
#include "results/ScanDrawGrid.h"
#include "results/SideGrid.h"
#include "results/Viewer.h"
#include "scan/ScanItem.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>

#include <algorithm>
#include <tuple>

namespace {

class TMetadataEvent : public QEvent {
public:
    // The type is registered once, on the first call, and the same value is returned afterwards,
    // so event() can tell these reports apart.
    static QEvent::Type Kind() {
        static const int kind = QEvent::registerEventType();
        return QEvent::Type(kind);
    }
    TMetadataEvent(int msg, TScanItem *item) : QEvent(Kind()), Msg(msg), Item(item) {}
    int Msg;
    TScanItem *Item;
};

// A control of the main window by its name (null when there is no main window, as in tools).
template <typename T>
T *MainWindowControl(const char *name) {
    // Each top-level widget is checked itself and then its descendants; the first match in that
    // order is returned.
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (auto *self = qobject_cast<T *>(top); self && top->objectName() == QLatin1String(name))
            return self;
        if (T *control = top->findChild<T *>(QLatin1String(name))) return control;
    }
    return nullptr;
}

} // namespace

TSideGridLink::TSideGridLink(TScanDrawGrid *grid, TExifStringGrid *side)
    : QObject(grid), grid_(grid), side_(side), self_(std::make_shared<TSideGridLink *>(this)) {
    setObjectName(QStringLiteral("SideGridLink"));
    // This is done in the body, after self_ is set, because the default worker is given
    // PostFunction(), whose token is taken from self_.
    ReplaceWorker(nullptr);
    // The main window's "show metadata" box and date order; without a window: shown, order 0.
    ShowExifOption = [] {
        const auto *box = MainWindowControl<QCheckBox>("cbShowExif");
        return !box || box->isChecked();
    };
    DateOrder = [] {
        const auto *combo = MainWindowControl<QComboBox>("cbDateFormat");
        return combo ? std::max(0, combo->currentIndex()) : 0;
    };
    // Every change of marks refreshes the side grid after what the grid's owner does.
    auto previous = grid->OnSelectionChanged;
    // Passing null makes ShowItemMetadata fall back to the single marked item, so with the option
    // on, marking two items hides the grid.
    grid->OnSelectionChanged = [this, previous](int64_t count, uint64_t size) {
        if (previous) previous(count, size);
        ShowItemMetadata(nullptr);
    };
}

// The box is emptied before the worker goes, so any post function the worker still holds stops
// posting to this object.
TSideGridLink::~TSideGridLink() {
    *self_ = nullptr;
    worker_.reset();
}

// The token is weak: the function neither keeps the box alive nor posts once the box is gone or
// emptied.
std::function<void(int, TScanItem *)> TSideGridLink::PostFunction() {
    std::weak_ptr<TSideGridLink *> token = self_;
    return [token](int msg, TScanItem *item) {
        auto alive = token.lock();
        if (!alive || !*alive) return;
        QCoreApplication::postEvent(*alive, new TMetadataEvent(msg, item));
    };
}

// The old worker is destroyed before the new one is made or installed, so two never run side by
// side.
void TSideGridLink::ReplaceWorker(std::unique_ptr<TMetadataWorker> worker) {
    worker_.reset();
    worker_ = worker ? std::move(worker) : std::make_unique<TMetadataWorker>(PostFunction());
}

void TSideGridLink::HideExifGrid() {
    if (side_) side_->hide();
}

// With the option off nothing changes: the grid is neither filled nor hidden. An item without
// Link, or with a Link->State of 2 or more, hides it.
void TSideGridLink::ShowItemMetadata(TScanItem *item) {
    if (!side_) return;
    if (ShowExifOption && !ShowExifOption()) return;
    if (!item && grid_->MarkedItems().size() == 1) item = grid_->MarkedItems().front();
    if (!item || !item->Link || item->Link->State >= 2) {
        HideExifGrid();
        return;
    }
    const TMediaInfo *info = ItemMetadataOf(item);
    if (!info) {
        // The grid keeps what it shows until the record arrives.
        if (worker_) worker_->Request(item);
        return;
    }
    TItemMetadataRows rows =
        BuildItemMetadataRows(ItemMetadataFactsOf(*item), *info, DateOrder ? DateOrder() : 0);
    if (rows.Names.isEmpty()) {
        HideExifGrid();
        return;
    }
    if (rows.HasGps)
        side_->ShowMetadata(rows.Names, rows.Values, &rows.Latitude, &rows.Longitude);
    else
        side_->ShowMetadata(rows.Names, rows.Values, nullptr, nullptr);
}

bool TSideGridLink::eventFilter(QObject *watched, QEvent *event) {
    if (watched == grid_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_F10) {
        // The pressed cell is used first. Only when it holds no item and exactly one item is
        // marked does the marked item's cell take its place. F10 is consumed even when no viewer
        // opens.
        auto [column, row] = grid_->DownCell();
        if (!grid_->GetItemAt(column, row) && grid_->MarkedItems().size() == 1)
            std::tie(column, row) = grid_->GetItemCell(grid_->MarkedItems().front());
        if (const TScanItem *item = grid_->GetItemAt(column, row); item && ViewerOffered(*item))
            ShowViewerAt(grid_, column, row);
        return true;
    }
    return QObject::eventFilter(watched, event);
}

bool TSideGridLink::event(QEvent *event) {
    if (event->type() != TMetadataEvent::Kind()) return QObject::event(event);
    const auto *report = static_cast<TMetadataEvent *>(event);
    if (report->Msg == gridmsg::kMetadataReady && worker_) {
        // Take hands the record over to this link. The reported item is shown directly, even if
        // the marks have moved since the request.
        std::unique_ptr<TMediaInfo> info = worker_->Take(report->Item);
        if (info && report->Item->Link) {
            AttachItemMetadata(report->Item, std::move(info));
            ShowItemMetadata(report->Item);
        }
    }
    return true;
}

TSideGridLink *AttachSideGrid(TScanDrawGrid *grid, QWidget *sidePanel) {
    if (!grid) return nullptr;
    // A second call returns the existing link, found by its object name, and makes no second side
    // grid.
    if (TSideGridLink *old = SideGridLinkOf(grid)) return old;
    auto *side = new TExifStringGrid(sidePanel ? sidePanel : grid);
    side->setGeometry(2, 426, 196, 70);
    side->FitColumns();
    auto *link = new TSideGridLink(grid, side);
    // F10 opens the viewer on the grid's current cell (the cell of the last press).
    grid->installEventFilter(link);
    // The side grid may live in another panel: it goes with the grid.
    QObject::connect(grid, &QObject::destroyed, side, [side] { delete side; });
    return link;
}

TSideGridLink *SideGridLinkOf(const TScanDrawGrid *grid) {
    return grid ? grid->findChild<TSideGridLink *>(QStringLiteral("SideGridLink"),
                                                  Qt::FindDirectChildrenOnly)
                : nullptr;
}
