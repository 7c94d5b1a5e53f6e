#include "results/ResultGrid.h"

#include "results/Export.h"
#include "results/FileJob.h"
#include "results/GridMenu.h"
#include "results/ResultView.h"
#include "results/ScanDrawGrid.h"
#include "results/ResultSummary.h"
#include "results/ResultSummaryPanel.h"
#include "results/SideGridPanel.h"
#include "results/Viewer.h"
#include "ui/CanvasHelpers.h"
#include "scan/Scan.h"
#include "startup/Lang.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace {

// The hint box beside the hovered file, in the coordinates of the box's parent; the main
// window's "show the cell hint" option (when there is one) switches it off.
void ConnectCellHint(TScanDrawGrid *grid, TResultCellHint *hint, TScan *scan) {
    QPointer<TResultCellHint> box(hint);
    grid->OnShowCellHint = [grid, box, scan](TScanItem *item, const QRect &zone,
                                             const QPoint &pointer) {
        if (!box || !item) return;
        QWidget *area = box->parentWidget();
        const QPoint origin = grid->viewport()->mapTo(area, QPoint(0, 0));
        const QRect frame(grid->mapTo(area, QPoint(0, 0)), grid->size());
        box->ShowFor(*item, scan ? scan->Params.ItemDateType : 2, true, 0, origin.x() + pointer.x(),
                     origin.y() + zone.top(), origin.y() + zone.bottom() + 1, frame.right() + 1,
                     frame.bottom() + 1);
    };
    grid->OnHideCellHint = [box] {
        if (box) box->hide();
    };
    // Looked up once: the pointer moves often, the window's controls stay.
    grid->CellHintEnabled = [grid, option = QPointer<QAbstractButton>(), looked = false]() mutable {
        if (!looked) {
            option = grid->window()->findChild<QAbstractButton *>("cbShowCellHint");
            looked = true;
        }
        return !option || option->isChecked();
    };
}

// The menu's file commands take their settings from the main window's parameters at the time
// they run (the user may change them while the results are shown): the storage folder, the
// remembered answers, empty system folders, hiding processed groups and the limit of "Open".
// The answers a question remembers go back into their lists, where the next command and the
// saved settings find them. Without the window's controls the menu's own values stay.
void ConnectMainSettings(TScanDrawGrid *grid, TGridMenu *menu) {
    QPointer<TScanDrawGrid> guard(grid);
    auto window = [guard]() -> QWidget * { return guard ? guard->window() : nullptr; };
    static const std::pair<const char *, int TCommandSettings::*> kAnswers[] = {
        {"cbConfirmRemoveSystemFiles", &TCommandSettings::ConfirmRemoveSystemFiles},
        {"cbConfirmRemoveAllDupl", &TCommandSettings::ConfirmRemoveAllDupl},
        {"cbConfirmRemoveDupl", &TCommandSettings::ConfirmRemoveDupl},
        {"cbConfirmMove2StorageFolder", &TCommandSettings::ConfirmMove2StorageFolder},
        {"cbConfirmMasterFileReplacement", &TCommandSettings::ConfirmMasterFileReplacement},
    };
    menu->Commands().LoadSettings = [window](TCommandSettings &s) {
        QWidget *w = window();
        if (!w) return;
        if (auto *e = w->findChild<QLineEdit *>(QStringLiteral("eTrash"))) s.StorageFolder = e->text();
        if (auto *b = w->findChild<QAbstractButton *>(QStringLiteral("cbAlsoDeleteEmptySystemDirs")))
            s.AlsoDeleteEmptySystemDirs = b->isChecked();
        if (auto *b = w->findChild<QAbstractButton *>(QStringLiteral("cbAutoHideEmptyGroups")))
            s.AutoHideEmptyGroups = b->isChecked();
        for (const auto &[name, field] : kAnswers)
            if (auto *c = w->findChild<QComboBox *>(QString::fromLatin1(name)))
                s.*field = std::max(0, c->currentIndex());
    };
    menu->Commands().StoreAnswers = [window](const TCommandSettings &s) {
        QWidget *w = window();
        if (!w) return;
        for (const auto &[name, field] : kAnswers)
            if (auto *c = w->findChild<QComboBox *>(QString::fromLatin1(name)))
                if (s.*field != c->currentIndex() && s.*field >= 0 && s.*field < c->count())
                    c->setCurrentIndex(s.*field);
    };
    menu->LoadExportSettings = [window](TExportSettings &s) {
        ReadWindowExportSettings(window(), s);
    };
    // Without the edit the limit is the setting's own default.
    menu->OpenLimitText = [window] {
        QWidget *w = window();
        auto *e = w ? w->findChild<QLineEdit *>(QStringLiteral("leSelectionOpenMaxFiles")) : nullptr;
        return e ? e->text() : QStringLiteral("20");
    };
}

// The overlay of the grid's long tasks (reading the files' facts, the content highlight):
// "Collecting data", the progress of the files passed, and the cancel button that sets the
// commands' flag.
void ConnectOverlay(TGridMenu *menu, TResultOverlay *overlay) {
    if (!menu || !overlay) return;
    QPointer<TResultOverlay> box(overlay);
    TGridCommands &c = menu->Commands();
    auto maximum = std::make_shared<int>(0);
    c.ShowOverlay = [box, &c, maximum](int max) {
        if (!box) return;
        *maximum = max;
        box->ShowMessage(true, GetLangString(11314), &c.CancelFlag);
        box->SetProgress(0, max);
    };
    c.OverlayProgress = [box, maximum](int position) {
        if (box) box->SetProgress(position, *maximum);
    };
    // A file job: "Task running" without a cancel button, its bar following the files the job
    // has done (read from the job a few times a second; the job thread never waits for it).
    auto *poll = new QTimer(overlay);
    poll->setInterval(50);
    QObject::connect(poll, &QTimer::timeout, overlay, [box, &c, poll] {
        int32_t done = 0, total = 0;
        if (!box || !c.JobProgress(done, total)) {
            poll->stop();
            return;
        }
        box->SetProgress(done, total);
    });
    c.ShowJobOverlay = [box, &c, poll] {
        if (!box) return;
        box->ShowMessage(true, GetLangString(11304), nullptr);
        int32_t done = 0, total = 0;
        c.JobProgress(done, total);
        box->SetProgress(done, total);
        poll->start();
    };
    c.HideOverlay = [box, poll] {
        poll->stop();
        if (box) box->ShowMessage(false, QString(), nullptr);
    };
}

} // namespace

void ReadWindowExportSettings(const QWidget *window, TExportSettings &settings) {
    const QWidget *w = window ? window->window() : nullptr;
    if (!w) return;
    if (auto *e = w->findChild<QLineEdit *>(QStringLiteral("leCsvSeparator")))
        settings.CsvSeparator = e->text();
    if (auto *c = w->findChild<QComboBox *>(QStringLiteral("cbDateFormat")))
        settings.DateFormat = c->currentIndex();
}

namespace {

class TResultGrid : public IResultGrid {
public:
    TResultGrid(QWidget *parent, TScan *scan) : grid_(new TScanDrawGrid(scan, parent)) {
        // The metadata side grid goes in the tab's side panel, made before the grid.
        AttachSideGrid(grid_, parent ? parent->findChild<QWidget *>(QStringLiteral("pLeft"),
                                                                    Qt::FindDirectChildrenOnly)
                                     : nullptr);
        // The menu's viewer, player and side-grid entries (its keys come first: F10 is its).
        if (TGridMenu *menu = AttachGridMenu(grid_)) {
            QPointer<TScanDrawGrid> grid = grid_;
            menu->OpenViewer = [grid](TScanItem *item, int, int) {
                if (grid && item) ShowViewer(grid, item);
            };
            menu->PlayItem = [](TScanItem *item) { InternalPlayer(item); };
            menu->PlayerPlaying = [] { return MediaPlayerIsPlaying(); };
            menu->StopPlayer = [] { MediaPlayerStop(); };
            menu->HideMetadata = [grid] {
                if (!grid) return;
                if (TSideGridLink *link = SideGridLinkOf(grid)) link->HideExifGrid();
            };
            ConnectMainSettings(grid_, menu);
            // Centred on the grid, above its cells.
            ConnectOverlay(menu, new TResultOverlay(grid_));
        }
        if (parent) {
            hint_ = new TResultCellHint(parent);
            ConnectCellHint(grid_, hint_, scan);
            ConnectStatusBar(parent);
        }
        // Cells write dates in the order the main window's date format list gives (looked up
        // at the first paint that finds it: the grid paints often, the window's list stays).
        grid_->DateOrder = [grid = QPointer<TScanDrawGrid>(grid_),
                            combo = QPointer<QComboBox>()]() mutable {
            if (!combo && grid)
                combo = grid->window()->findChild<QComboBox *>(QStringLiteral("cbDateFormat"));
            return combo ? std::max(0, combo->currentIndex()) : 0;
        };
    }
    ~TResultGrid() override {
        delete grid_.data();
        delete hint_.data();
        delete status_.data();
    }

    QWidget *Widget() override { return grid_; }
    void AddGroups(const TGroupChanges &batch) override {
        if (grid_) grid_->AddGroups(batch);
    }
    int64_t GroupNumbering() const override { return grid_ ? grid_->NextGroupNumber() : 0; }
    int64_t GroupCount() const override { return grid_ ? grid_->GroupCount() : 0; }
    int64_t FileCount() const override { return grid_ ? grid_->FileCount() : 0; }
    int64_t DuplicateVolume() const override {
        return grid_ ? int64_t(grid_->TotalSize() - grid_->MastersVolume()) : 0;
    }
    // A file job runs: the window does not close under it (jobs are not yet told apart by
    // the grid that started them, so any running job makes every grid busy).
    bool Busy() const override {
        if (TJobTh::RunningCount() > 0) return true;
        // A long grid task pumps events under its overlay: the window waits for it too.
        TGridMenu *menu = grid_ ? GridMenuOf(grid_) : nullptr;
        return menu && menu->Commands().Busy();
    }
    void RefreshSelection() override {
        if (grid_) grid_->RefreshSelectionStatus();
    }
    void Release() override {
        // Its workers stop and its thumbnails go with it; the panel loses an empty place.
        delete grid_.data();
        delete hint_.data();
        delete status_.data();
    }
    TScanDrawGrid *Grid() const { return grid_; }
    QWidget *StatusBar() override { return status_; }

private:
    // Every change of marks ends with the count and size in panel 0 (after what the side grid
    // does with it); the file under the pointer or at the go-to cursor goes to panel 1.
    void ConnectStatusBar(QWidget *parent) {
        QLabel *count = nullptr, *path = nullptr;
        status_ = MakeResultStatusBar(parent, &count, &path);
        auto previous = grid_->OnSelectionChanged;
        grid_->OnSelectionChanged = [previous, count = QPointer<QLabel>(count)](int64_t n,
                                                                                uint64_t size) {
            if (previous) previous(n, size);
            if (count) count->setText(SelectionStatusText(n, size));
        };
        grid_->OnItemStatus = [path = QPointer<QLabel>(path)](TScanItem *item) {
            if (path) path->setText(ItemStatusLine(item));
        };
    }

    QPointer<TScanDrawGrid> grid_;
    QPointer<TResultCellHint> hint_;
    QPointer<QWidget> status_;
};

std::unique_ptr<IResultGrid> MakeResultGrid(QWidget *parent, TScan *scan) {
    return std::make_unique<TResultGrid>(parent, scan);
}

} // namespace

void InstallResultGrid() {
    gResultGridFactory = &MakeResultGrid;
}

TScanDrawGrid *ScanDrawGridOf(IResultGrid *grid) {
    auto *own = dynamic_cast<TResultGrid *>(grid);
    return own ? own->Grid() : nullptr;
}

TScanDrawGrid *PutGridInView(TResultView &view, TScan *scan) {
    auto *grid = new TScanDrawGrid(scan, &view);
    ConnectOverlay(AttachGridMenu(grid), view.pJobRunning);
    view.SetGrid(grid);
    grid->OnSelectionChanged = [&view](int64_t count, uint64_t size) {
        view.ShowSelectionStatus(count, size);
    };
    grid->OnItemStatus = [&view](TScanItem *item) { view.ShowItemStatus(item, QString()); };
    AttachSideGrid(grid, view.pLeft);
    ConnectCellHint(grid, view.pCellHint, scan);
    return grid;
}
