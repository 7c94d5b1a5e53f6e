// Connects a results grid to its metadata side grid: after every change of marks, and when a
// file's metadata arrives from the background reader, the side grid shows the rows of the one
// marked (or given) file, or hides. Also opens the viewer with the grid's F10 key. Created by
// AttachSideGrid as a child of the grid, so it lives exactly as long as the grid.
#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QWidget;
class TExifStringGrid;
class TMetadataWorker;
class TScanDrawGrid;
class TScanItem;

class TSideGridLink : public QObject {
    Q_OBJECT
public:
    TSideGridLink(TScanDrawGrid *grid, TExifStringGrid *side);
    ~TSideGridLink() override;

    // Builds the rows of item (none: the only marked item) and hands them to the side grid;
    // asks the background reader first when the item's record has not arrived yet.
    void ShowItemMetadata(TScanItem *item);
    void HideExifGrid();

    TExifStringGrid *SideGrid() const { return side_; }
    TMetadataWorker *Worker() const { return worker_.get(); }
    // Puts another reader in place (tests); stops the old one first.
    void ReplaceWorker(std::unique_ptr<TMetadataWorker> worker);
    // The post function a replacement worker must be given.
    std::function<void(int, TScanItem *)> PostFunction();

    // The main window's "show metadata" option and date order (read at each call).
    std::function<bool()> ShowExifOption;
    std::function<int()> DateOrder;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TScanDrawGrid *grid_;
    TExifStringGrid *side_;
    std::unique_ptr<TMetadataWorker> worker_;
    std::shared_ptr<TSideGridLink *> self_;
};

// Makes the side grid in the side panel (below the panel's own controls) and links it to the
// grid; F10 in the grid opens the viewer. Returns the link (owned by the grid).
TSideGridLink *AttachSideGrid(TScanDrawGrid *grid, QWidget *sidePanel);
// The link of a grid, or null.
TSideGridLink *SideGridLinkOf(const TScanDrawGrid *grid);
