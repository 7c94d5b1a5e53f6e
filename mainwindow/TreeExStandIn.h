// A minimal stand-in for the themed check-box folder tree that the location tree drives: nodes
// with kinds, path components, object ids, the seven creation flags, check states, expansion
// counters and a watcher pair; a widget that paints the visible nodes (expander, check box,
// caption and suffix) and reports expansions, selections and deletions as the tree's numbered
// events. The full control lives in ui/; this one keeps the same operations so that TDiskView
// moves over to it unchanged.
#pragma once

#include "sources/DiskWatcher.h"

#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace standin {

// Visible, Sorted, Expandable, Spare, FreeChildrenOnCollapse, PathRoot, RefillOnExpand.
struct TTreeExNodeFlags {
    uint8_t Visible = 1, Sorted = 0, Expandable = 1, Spare = 1, FreeChildrenOnCollapse = 0,
            PathRoot = 0, RefillOnExpand = 0;
};

// Tree events given to the owner's handler.
enum eTreeExEvent : int {
    teRepaint = 1,
    teExpandFill = 2,
    teSelected = 4,
    teSelectionRemoved = 5,
    teCheckChanged = 6,
    teDeleting = 9,
    teFreeChildren = 10
};

class TTreeExNode {
public:
    TTreeExNode *Parent = nullptr;
    std::vector<std::unique_ptr<TTreeExNode>> Children;
    int32_t Kind = 0;
    QString Caption, CaptionSuffix, Name, ObjectId;
    TTreeExNodeFlags Flags;
    int Depth = 0;
    bool Expanded = false;
    int ExpansionCounter = 0;
    int CheckState = 0; // 0 unchecked, 1 checked with sub-folders, 2 partly, 3/4 without
    TNodeWatchers *Watchers = nullptr;

    TTreeExNode *GetChild(int index) const;
    int GetChildCount() const { return int(Children.size()); }
    // The first child whose path component equals text, without regard to case.
    TTreeExNode *FindChild(const QString &text) const;
    // The components of the node and its ancestors joined by '/', stopping at a path root.
    QString GetFullPath() const;
    const QString &GetName() const { return Name; }
    TTreeExNode *FindAncestorAtDepth(int depth);
    bool IsBelow(const TTreeExNode *ancestor) const;
    void SetCaption(const QString &text) { Caption = text; }
    void SetCaptionSuffix(const QString &text) { CaptionSuffix = text; }
};

class TTreeEx : public QWidget {
    Q_OBJECT
public:
    explicit TTreeEx(QWidget *parent = nullptr);
    ~TTreeEx() override;

    std::function<void(int event, TTreeExNode *node)> OnEvent;

    TTreeExNode *AddNode(TTreeExNode *parent, int32_t kind, const QString &caption,
                         const QString &name, const QString &objectId,
                         const TTreeExNodeFlags *flags);
    void DeleteNode(TTreeExNode *node);
    void Clear();
    TTreeExNode *Root() const { return root_.get(); }
    void Expand(TTreeExNode *node);
    void Collapse(TTreeExNode *node);
    void Select(TTreeExNode *node);
    TTreeExNode *GetSelected() const { return selected_; }
    void Repaint(bool relayout);
    // Visible nodes in drawing order (the root itself is never drawn).
    std::vector<TTreeExNode *> VisibleNodes() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;

private:
    void DeleteChildren(TTreeExNode *node);
    void FireDeleting(TTreeExNode *node);
    std::unique_ptr<TTreeExNode> root_;
    TTreeExNode *selected_ = nullptr;
    int rowHeight_ = 20;
};

} // namespace standin
