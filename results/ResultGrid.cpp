#include "results/ResultGrid.h"

#include "results/GridMenu.h"
#include "results/ResultView.h"
#include "results/ScanDrawGrid.h"

#include <QPointer>

namespace {

class TResultGrid : public IResultGrid {
public:
    TResultGrid(QWidget *parent, TScan *scan) : grid_(new TScanDrawGrid(scan, parent)) {
        AttachGridMenu(grid_);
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
    return grid;
}
