#include "results/ResultGrid.h"

#include "results/FileJob.h"
#include "results/GridMenu.h"
#include "results/ResultView.h"
#include "results/ScanDrawGrid.h"
#include "results/ResultSummaryPanel.h"
#include "results/SideGridPanel.h"
#include "results/Viewer.h"
#include "ui/CanvasHelpers.h"

#include <QPointer>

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
        }
    }
    ~TResultGrid() override { delete grid_.data(); }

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
    bool Busy() const override { return TJobTh::RunningCount() > 0; }
    void RefreshSelection() override {
        if (grid_) grid_->RefreshSelectionStatus();
    }
    void Release() override {
        // Its workers stop and its thumbnails go with it; the panel loses an empty place.
        delete grid_.data();
    }
    TScanDrawGrid *Grid() const { return grid_; }

private:
    QPointer<TScanDrawGrid> grid_;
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
    AttachGridMenu(grid);
    view.SetGrid(grid);
    grid->OnSelectionChanged = [&view](int64_t count, uint64_t size) {
        view.ShowSelectionStatus(count, size);
    };
    grid->OnItemStatus = [&view](TScanItem *item) { view.ShowItemStatus(item, QString()); };
    AttachSideGrid(grid, view.pLeft);
    return grid;
}
