/*
 * Keeps an owner-drawn tree of nodes, each owning its children through a pointer vector, with the
 * widget owning the root. A child widget inside the scroll area forwards its paint and mouse
 * events to the tree, so row rectangles and mouse coordinates share one coordinate space.
 * Repaint(true) walks the visible nodes depth first, gives each a row index and part rectangles,
 * and sizes that widget. Painting, hit tests and hover all read the layout, so it must be redone
 * after nodes change. A check change spreads down to descendants and is then rederived up the
 * ancestors. Every change reaches the owner through Fire, which calls the callback and then emits
 * the signal.
 */
#include "ui/widgets/TreeEx.h"

#include "core/PathText.h"
#include "ui/CanvasHelpers.h"
#include "ui/theme/Theme.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSet>
#include <QHash>

#include <algorithm>
#include <cmath>

namespace {

// Returns milliseconds since the first call. The static timer starts once, on first use, and gives
// the expand and collapse stamps and the type-ahead gap.
int64_t TickCount() {
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

const QChar kSep(u'/');

} // namespace

// Fills the scroll area and hands its paint and mouse events to the tree. Mouse tracking sends
// moves without a pressed button, which hover needs.
class TTreeExPaintBox : public QWidget {
public:
    explicit TTreeExPaintBox(TTreeEx *tree) : QWidget(nullptr), tree_(tree) {
        setObjectName(QStringLiteral("pbDirs"));
        setMouseTracking(true);
    }

protected:
    void paintEvent(QPaintEvent *event) override {
        QPainter p(this);
        tree_->Paint(p, event->rect());
    }
    // A click acts on release, not on press.
    void mouseReleaseEvent(QMouseEvent *e) override {
        tree_->MouseClick(e->button(), int(e->position().x()), int(e->position().y()));
    }
    void mouseMoveEvent(QMouseEvent *e) override {
        tree_->MouseMove(int(e->position().x()), int(e->position().y()));
    }
    void leaveEvent(QEvent *) override { tree_->MouseLeave(); }
    void mouseDoubleClickEvent(QMouseEvent *e) override {
        tree_->DoubleClick(int(e->position().x()), int(e->position().y()));
    }

private:
    TTreeEx *tree_;
};

// ---- rows ----

int TTreeExRow::HitTest(int x, int y) const {
    // Depth stays -1 until the row is laid out, so the root and rows not yet laid out never hit.
    // Parts are tried left to right. A point in the row's bounding box but in no part, such as a
    // gap, gives rpRow.
    if (Depth < 0 || !Row.contains(x, y)) return rpNone;
    if (Expander.contains(x, y)) return rpExpander;
    if (Icon.contains(x, y)) return rpIcon;
    if (CheckBox.contains(x, y)) return rpCheckBox;
    if (Caption.contains(x, y)) return rpCaption;
    return rpRow;
}

// ---- nodes ----

void TTreeExNode::SetCaption(const QString &text) {
    caption_ = text;
    // -1 never equals the tree's generation, which starts at 0 and only rises, so the next layout
    // measures the text again.
    Row.TextGeneration = -1;
}

void TTreeExNode::SetCaptionSuffix(const QString &text) {
    suffix_ = text;
    Row.TextGeneration = -1;
}

QString TTreeExNode::GetDisplayText() const {
    // One space pads each side, and the measured width includes both.
    return QChar(u' ') + caption_ + suffix_ + QChar(u' ');
}

TTreeExNode *TTreeExNode::GetChild(int index) const {
    if (index < 0 || index >= int(children_.size())) return nullptr;
    return children_[size_t(index)];
}

// Compares exactly and returns the first child that matches, or null.
TTreeExNode *TTreeExNode::FindChild(const QString &text) const {
    for (TTreeExNode *c : children_)
        if (c->PathComponent == text) return c;
    return nullptr;
}

// A parent path ending in the separator is joined without another. For example, a "/" node, then
// "home", then "me" gives "/home", then "/home/me". A node with an empty component has an empty
// path, and its children start a fresh path.
QString TTreeExNode::GetFullPath() const {
    if (PathComponent.isEmpty()) return {};
    if (PathRoot || !Parent) return PathComponent;
    const QString parent = Parent->GetFullPath();
    if (parent.isEmpty()) return PathComponent;
    if (parent.endsWith(kSep)) return parent + PathComponent;
    return parent + kSep + PathComponent;
}

// Counts the steps up to the ancestor, so a grandparent gives 2. Gives 0 when the node is not an
// ancestor.
int TTreeExNode::LevelsBelow(const TTreeExNode *ancestor) const {
    int n = 0;
    for (const TTreeExNode *p = Parent; p; p = p->Parent) {
        ++n;
        if (p == ancestor) return n;
    }
    return 0;
}

// True only when exactly n steps up land on the node. n of 0 or less always gives false.
bool TTreeExNode::IsAncestorAt(const TTreeExNode *node, int n) const {
    const TTreeExNode *p = this;
    for (int i = 0; i < n && p; ++i) p = p->Parent;
    return p && n > 0 && p == node;
}

// Relies on Depth falling by one per parent. d equal to the node's own depth returns the node
// itself.
TTreeExNode *TTreeExNode::FindAncestorAtDepth(int d) {
    if (d < 0 || d > Depth) return nullptr;
    TTreeExNode *p = this;
    while (p && p->Depth > d) p = p->Parent;
    return p;
}

// The result depends on the node's own state as well as its children's. For example, state 1 with
// children {1, 0} gives 4, and state 0 with a child in 3 gives 2. Without children, 0 and 2 give 0
// and both 1 and 4 give 1. State 3 is never changed by its children.
int TTreeExNode::StateFromChildren() const {
    bool any = false, all1 = true, all0 = true;
    for (const TTreeExNode *c : children_) {
        const int s = c->Row.CheckState;
        if (s != 0) any = true;
        if (s != 1) all1 = false;
        if (s != 0) all0 = false;
    }
    switch (Row.CheckState) {
    case 0: return any ? 2 : 0;
    case 1:
    case 4: return all1 ? 1 : 4;
    case 2: return all0 ? 0 : 2;
    case 3: return 3;
    default: return 0;
    }
}

// Works from the parent upwards, so each ancestor reads its child's new state.
void TTreeExNode::RecomputeAncestors() {
    for (TTreeExNode *p = Parent; p; p = p->Parent) p->Row.CheckState = p->StateFromChildren();
}

// Sets every descendant, but not the node itself.
void TTreeExNode::SetSubtreeState(int state) {
    for (TTreeExNode *c : children_) {
        c->Row.CheckState = state;
        c->SetSubtreeState(state);
    }
}

// Records the time and, on expanding, the count. Then it may drop the children and sets their
// visibility. Last, it fires one event: a fill request or a repaint.
void TTreeExNode::ToggleExpand() {
    Row.Expanded = !Row.Expanded;
    if (Row.Expanded) {
        ++ExpansionCount;
        LastExpandTime = TickCount();
    } else {
        LastCollapseTime = TickCount();
    }
    if (!Row.Expanded && FreeChildrenOnCollapse) {
        // Children are kept when the state derived from them is not 0, when one is selected, or
        // when one has children of its own.
        bool keep = StateFromChildren() != 0;
        for (TTreeExNode *c : children_)
            if (c == Tree->selected_ || !c->children_.empty()) keep = true;
        if (!keep) {
            // Fired before the children are deleted, so the owner can still reach them.
            Tree->Fire(this, teDroppingChildren);
            std::vector<TTreeExNode *> children;
            // The children are moved out first. Each child then has no parent while it is cleared,
            // so it never erases itself from the vector being iterated.
            children.swap(children_);
            for (TTreeExNode *c : children) {
                c->Parent = nullptr;
                c->Clear();
                delete c;
            }
            // With the list gone, the next expand finds no children and asks for a fill again.
            hasList_ = false;
            ExpansionCount = 0;
        }
    }
    // Only direct children change visibility. Layout stops at a hidden node, which hides
    // everything below it.
    for (TTreeExNode *c : children_) c->Visible = Row.Expanded;
    if (Row.Expanded && (children_.empty() || RefillOnExpand))
        Tree->Fire(this, teExpandedNeedsFill);
    else
        Tree->Fire(this, teRepaint);
}

void TTreeExNode::CycleCheck() {
    // Indexed by the old state: 0 and 2 become 1, while 1, 3 and 4 become 0. A state outside 0..4
    // is left unchanged.
    static const int next[5] = {1, 0, 1, 0, 0};
    const int old = Row.CheckState;
    const int state = old >= 0 && old <= 4 ? next[old] : old;
    Row.CheckState = state;
    // Only a full tick or untick is pushed down to the subtree.
    if (state == 1 || state == 0) SetSubtreeState(state);
    RecomputeAncestors();
    if (state == 1) Tree->Fire(this, teChecked);
    if (state == 0) Tree->Fire(this, teUnchecked);
}

// Unlinks the node and empties its subtree but does not delete the node itself; the caller does
// that. teDeleting goes out while the node is still linked. Forgetting it first stops the tree
// keeping a pointer to it as selected or hovered.
void TTreeExNode::Clear() {
    Tree->Fire(this, teDeleting);
    Tree->ForgetNode(this);
    if (Parent) {
        auto &siblings = Parent->children_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
        // The parent's state, and each further ancestor's, follows the children that remain.
        for (TTreeExNode *p = Parent; p; p = p->Parent) p->Row.CheckState = p->StateFromChildren();
        Parent = nullptr;
    }
    std::vector<TTreeExNode *> children;
    children.swap(children_);
    for (TTreeExNode *c : children) {
        c->Parent = nullptr;
        c->Clear();
        delete c;
    }
    hasList_ = false;
    ExpansionCount = 0;
    caption_.clear();
    suffix_.clear();
}

// ---- tree ----

TTreeEx::TTreeEx(QWidget *parent, TTreeExEvent callback, const TImageList *expanders,
                 const TImageList *icons, const TImageList *checkBoxes)
    : QScrollArea(parent), callback_(std::move(callback)) {
    // Used when neither the caller nor dmContainer gives a list. Check boxes always fall back to
    // the theme's.
    static const TImageList empty;
    expanders_ = expanders ? expanders : dmContainer ? &dmContainer->ilTreeExArrow : &empty;
    icons_ = icons ? icons : dmContainer ? &dmContainer->ilTreeExDirs : &empty;
    checkBoxes_ = checkBoxes ? checkBoxes : &Theme.ilTreeExCheckBox;
    setObjectName(QStringLiteral("sbDirs"));
    Scale = ThemeScreenScale();
    paintBox_ = new TTreeExPaintBox(this);
    setWidget(paintBox_);
    // The paint box's size comes from the layout in Repaint, so the scroll bars follow the rows.
    setWidgetResizable(false);
    setBackgroundRole(QPalette::Base);
    // One wheel notch scrolls that many unscaled 22-pixel rows.
    verticalScrollBar()->setSingleStep(QApplication::wheelScrollLines() * 22);
    captionFont_ = font();
    captionColour_ = palette().color(QPalette::Text);
}

TTreeEx::~TTreeEx() {
    Clear();
}

QWidget *TTreeEx::PaintBox() const {
    return paintBox_;
}

// Both calls are synchronous: the callback runs first, then the signal.
void TTreeEx::Fire(TTreeExNode *node, int code) {
    if (callback_) callback_(node, code);
    emit TreeEvent(node, code);
}

void TTreeEx::ForgetNode(TTreeExNode *node) {
    if (selected_ == node) selected_ = nullptr;
    if (hovered_ == node) hovered_ = nullptr;
}

// The first node ever added becomes the root at depth 0, whatever parent is passed. Later nodes
// with a null parent go under the root. Nothing is laid out here.
TTreeExNode *TTreeEx::AddNode(TTreeExNode *parent, int32_t kind, const QString &caption,
                              const QString &pathComponent, const QString &objectId,
                              const TTreeExNodeFlags *flags) {
    const TTreeExNodeFlags f = flags ? *flags : TTreeExNodeFlags{};
    auto *node = new TTreeExNode;
    node->Tree = this;
    node->Kind = kind;
    node->caption_ = caption;
    node->PathComponent = pathComponent;
    node->ObjectId = objectId;
    node->Visible = f.Visible;
    node->HasExpander = f.Expandable;
    node->Spare = f.Spare;
    node->FreeChildrenOnCollapse = f.FreeChildrenOnCollapse;
    node->PathRoot = f.PathRoot;
    node->RefillOnExpand = f.RefillOnExpand;
    node->Row.Kind = kind;
    node->Row.HasExpander = f.Expandable;
    if (!root_) {
        root_ = node;
        node->Depth = 0;
        node->Row.CheckState = 0;
        node->Row.Checkable = true;
        return node;
    }
    if (!parent) parent = root_;
    node->Parent = parent;
    node->Depth = parent->Depth + 1;
    // A new child starts checked only under a fully checked parent; a partly checked or
    // folder-only parent gives it 0.
    node->Row.CheckState = parent->Row.CheckState == 1 ? 1 : 0;
    node->Row.Checkable = parent->Row.Checkable;
    auto &list = parent->children_;
    parent->hasList_ = true;
    auto pos = list.end();
    // The node is placed before the first sibling whose lower-cased caption is greater, so equal
    // captions go after the existing ones. For example, siblings "a" and "C" take "b" between
    // them. Unsorted adds append.
    if (f.Sorted) {
        const QString key = caption.toLower();
        pos = std::find_if(list.begin(), list.end(), [&key](const TTreeExNode *c) {
            return c->caption_.toLower().compare(key) > 0;
        });
    }
    list.insert(pos, node);
    return node;
}

// Clear unlinks the node and rederives its ancestors' states before it is deleted; the root
// pointer is reset only after that.
void TTreeEx::DeleteNode(TTreeExNode *node) {
    if (!node) return;
    const bool isRoot = node == root_;
    node->Clear();
    delete node;
    if (isRoot) root_ = nullptr;
    Repaint(true);
}

void TTreeEx::Clear() {
    if (!root_) return;
    // Clear and delete the root, then reset all three node pointers. No layout or repaint happens
    // here.
    TTreeExNode *root = root_;
    root->Clear();
    delete root;
    root_ = nullptr;
    selected_ = hovered_ = nullptr;
}

void TTreeEx::Select(TTreeExNode *node) {
    // A null node is ignored, so ClearSelection is the only way to unselect. Choosing the same
    // node again fires nothing.
    if (!node || node == selected_) return;
    selected_ = node;
    Fire(node, teSelected);
}

void TTreeEx::ClearSelection() {
    if (!selected_) return;
    TTreeExNode *old = selected_;
    // The selection is emptied before the event, and the event carries the old node.
    selected_ = nullptr;
    Fire(old, teSelectionCleared);
}

// Examples: "//host/share" gives ["", "", "host", "share"]; "/home/me/" gives ["/", "home", "me"];
// "a//b" gives ["a", "", "b"]. An empty path gives an empty list.
QStringList TTreeEx::SplitPath(const QString &path) {
    QStringList parts;
    if (path.isEmpty()) return parts;
    qsizetype start = 0;
    if (path.startsWith(QStringLiteral("//"))) {
        parts << QString() << QString();
        start = 2;
    } else if (path.startsWith(kSep)) {
        parts << QString(kSep);
        start = 1;
    }
    while (start < path.size()) {
        qsizetype end = path.indexOf(kSep, start);
        if (end < 0) end = path.size();
        parts << path.mid(start, end - start);
        start = end + 1;
    }
    return parts;
}

// Each component must match a child's PathComponent exactly, "/" included. An empty path returns
// start itself.
TTreeExNode *TTreeEx::FindNodeByPath(const QString &path, TTreeExNode *start) const {
    if (!start || !root_) return nullptr;
    TTreeExNode *node = start;
    for (const QString &part : SplitPath(path)) {
        node = node->FindChild(part);
        if (!node) return nullptr;
    }
    return node;
}

TTreeExNode *TTreeEx::GetRootForPath(const QString &path) const {
    if (!root_) return nullptr;
    int kind = -1;
    // Device paths are tested first. "//" is tested before a single '/' because it also starts
    // with '/'. A path of none of these forms has no root.
    if (IsWpdPath(path))
        kind = tnkExternalDevices;
    else if (path.startsWith(QStringLiteral("//")))
        kind = tnkNetwork;
    else if (path.startsWith(kSep))
        kind = tnkThisPC;
    if (kind < 0) return nullptr;
    // The first top-level node of that kind is returned.
    for (TTreeExNode *c : root_->children_)
        if (c->Kind == kind) return c;
    return nullptr;
}

// Expands every node on the path except the last; an expand with no children fires
// teExpandedNeedsFill. The next FindChild only finds children the owner added during that event.
// Nodes already expanded stay expanded when a component is missing and null is returned.
TTreeExNode *TTreeEx::SetPathCheck(const QString &path, bool withSubFolders) {
    const QStringList parts = SplitPath(path);
    TTreeExNode *node = GetRootForPath(path);
    if (!node || parts.isEmpty()) return nullptr;
    if (!node->Row.Expanded) node->ToggleExpand();
    // The network node stands for the two empty components that "//" produces, so the lookup
    // starts at the host.
    qsizetype first = node->Kind == tnkNetwork ? 2 : 0;
    for (qsizetype i = first; i < parts.size(); ++i) {
        node = node->FindChild(parts[i]);
        if (!node) return nullptr;
        if (i + 1 < parts.size() && !node->Row.Expanded) node->ToggleExpand();
    }
    // With sub-folders, the node and its whole subtree are set to 1. Otherwise the node alone is
    // set to 3. Nothing happens when the node already has that state.
    if (withSubFolders) {
        if (node->Row.CheckState != 1) {
            node->Row.CheckState = 1;
            node->SetSubtreeState(1);
            node->RecomputeAncestors();
            Fire(node, teChecked);
        }
    } else if (node->Row.CheckState != 3) {
        node->Row.CheckState = 3;
        node->RecomputeAncestors();
        Fire(node, teCheckedFolderOnly);
    }
    return node;
}

// Counts the paths that reached a node; paths that did not are skipped.
int TTreeEx::SetPathChecks(const QList<TScanPath> &paths) {
    int found = 0;
    for (const TScanPath &p : paths)
        if (SetPathCheck(p.Path, p.WithSubFolders)) ++found;
    return found;
}

// A non-checkable node ends its whole branch. A fully checked node gives one recursive entry and
// its branch is not searched further. Folder-only and not-fully-checked nodes give a plain entry
// and are still searched. Partly checked nodes are only searched. Container kinds and nodes
// without a component list nothing, but a fully checked one of them is still searched, so its
// checked descendants each give an entry.
void TTreeEx::CollectChecked(TTreeExNode *node, QList<TScanPath> &list) const {
    if (!node->Row.Checkable) return;
    const bool listable = !node->PathComponent.isEmpty() && node->Kind != tnkNetwork &&
                          node->Kind != tnkServer && node->Kind != tnkExternalDevices;
    switch (node->Row.CheckState) {
    case 1:
        if (listable) {
            list.append(NewScanPathEntry(node->GetFullPath(), true));
            return;
        }
        break;
    case 3:
    case 4:
        if (listable) list.append(NewScanPathEntry(node->GetFullPath(), false));
        break;
    case 2: break;
    default: return;
    }
    for (TTreeExNode *c : node->children_) CollectChecked(c, list);
}

void TTreeEx::PruneCheckedPaths(QList<TScanPath> &list) {
    // Each path once with a trailing separator, so nesting is a prefix on whole components.
    const qsizetype n = list.size();
    QStringList norm;
    norm.reserve(n);
    // For example, "/home" recursive, "/home/me" and "/homework" become "/home/", "/home/me/" and
    // "/homework/". The second holds the prefix "/home/" and goes. The third keeps, since no
    // prefix of it ending at a separator is "/home/".
    for (const TScanPath &p : list) norm << (p.Path.endsWith(kSep) ? p.Path : p.Path + kSep);
    std::vector<bool> dropped(size_t(n), false);
    // Equal paths from different nodes become one entry: the earlier, recursive when either is.
    QHash<QString, qsizetype> first;
    for (qsizetype i = 0; i < n; ++i) {
        // Empty paths are never merged or dropped; they pass through as they are.
        if (list[i].Path.isEmpty()) continue;
        const auto it = first.constFind(norm[i]);
        if (it == first.constEnd()) {
            first.insert(norm[i], i);
        } else {
            list[*it].WithSubFolders = list[*it].WithSubFolders || list[i].WithSubFolders;
            dropped[size_t(i)] = true;
        }
    }
    // An entry goes when another entry with its sub-folders holds it. The pairwise rule (an
    // entry already dropped drops nothing) comes to the same, since holding is transitive: so
    // each entry's ancestors are looked up instead of every pair compared.
    QSet<QString> recursive;
    for (qsizetype i = 0; i < n; ++i)
        if (!dropped[size_t(i)] && !list[i].Path.isEmpty() && list[i].WithSubFolders)
            recursive.insert(norm[i]);
    for (qsizetype i = 0; i < n; ++i) {
        if (dropped[size_t(i)] || list[i].Path.isEmpty()) continue;
        const QString &path = norm[i];
        // A network path ("//host/share") lies under no local folder, not even "/".
        const qsizetype from = path.startsWith(QStringLiteral("//")) ? 2 : 0;
        // Tests each prefix that ends at a separator, except the whole path, since its final
        // separator is the last character. For "//host/share/" the first prefix tested is
        // "//host/".
        for (qsizetype p = path.indexOf(kSep, from); p >= 0 && p < path.size() - 1;
             p = path.indexOf(kSep, p + 1))
            if (recursive.contains(path.left(p + 1))) {
                dropped[size_t(i)] = true;
                break;
            }
    }
    QList<TScanPath> kept;
    for (qsizetype i = 0; i < n; ++i)
        if (!dropped[size_t(i)]) kept.append(list[i]);
    // The surviving entries keep their original order.
    list = kept;
}

QList<TScanPath> TTreeEx::GetCheckedPaths() const {
    QList<TScanPath> list;
    // Nothing is collected without a root, and pruning an empty list leaves it empty.
    if (root_) CollectChecked(root_, list);
    PruneCheckedPaths(list);
    return list;
}

void TTreeEx::CheckFolderOnly(TTreeExNode *node) {
    // Marks only this node as checked without sub-folders; its children are left unchanged and
    // nothing is repainted.
    if (!node || node->Row.CheckState == 3) return;
    node->Row.CheckState = 3;
    node->RecomputeAncestors();
    Fire(node, teCheckedFolderOnly);
}

// Unticks only a node that is ticked (1, 3 or 4). It becomes 0 when all its children are 0,
// otherwise 2. For example, 1 with children {1, 1} becomes 2. Children are left unchanged.
void TTreeEx::UpdateCheckState(TTreeExNode *node) {
    if (!node) return;
    const int s = node->Row.CheckState;
    if (s != 1 && s != 3 && s != 4) return;
    bool all0 = true;
    for (const TTreeExNode *c : node->children_)
        if (c->Row.CheckState != 0) all0 = false;
    node->Row.CheckState = all0 ? 0 : 2;
    node->RecomputeAncestors();
    Fire(node, teUnchecked);
}

// Sets every node to 0 without firing events, then lays the rows out again.
void TTreeEx::UncheckAll() {
    if (!root_) return;
    root_->Row.CheckState = 0;
    root_->SetSubtreeState(0);
    Repaint(true);
}

void TTreeEx::SetCheckableExcept(const QList<TTreeExNode *> &except, bool checkable) {
    // A std::function, because the lambda calls itself.
    std::function<void(TTreeExNode *)> walk = [&](TTreeExNode *n) {
        if (!except.contains(n)) n->Row.Checkable = checkable;
        for (TTreeExNode *c : n->children_) walk(c);
    };
    if (root_) walk(root_);
}

void TTreeEx::SetCompareModeCheckable(TTreeExNode *node, bool checked) {
    // Ticking a compare-files node makes every other node uncheckable, and unticking makes them
    // checkable again. The node keeps its own checkability.
    if (!node || node->Kind != tnkCompareFiles) return;
    SetCheckableExcept({node}, !checked);
    Repaint(true);
}

// ---- layout ----

int TTreeEx::ScaledCeil(float v) const {
    // Rounds up, so a small gap never shrinks to 0. At scale 1.5, 3 gives 5.
    return int(std::ceil(v * Scale));
}
// Rounds toward zero; at scale 1.5, 16 gives 24.
int TTreeEx::ScaledTrunc(int v) const {
    return int(float(v) * Scale);
}

// Rows are 22 pixels apart below a 6-pixel top margin. The factor is at least 1, so scales up to
// about 1.11 keep the unscaled pitch. At scale 2 the factor is 1.8 and row 1 starts at 50.
int TTreeEx::RowTop(int r) const {
    const int y = 22 * r + 6;
    if (Scale == 1.0f) return y;
    return int(std::max(0.9f * Scale, 1.0f) * float(y));
}

int TTreeEx::RowPitch() const {
    // At scale 2 this is ceil(39.6), which is 40.
    return Scale == 1.0f ? 22 : int(std::ceil(std::max(0.9f * Scale, 1.0f) * 22.0f));
}

// The indent is 15 unscaled pixels per depth plus 5, so depth 2 starts at 35. The expander, icon,
// check box and caption follow with scaled gaps of 3, 7 and 3. The check box sits 1 pixel lower
// and 1 pixel shorter.
void TTreeEx::LayoutRow(TTreeExNode *node, int d, int r) {
    TTreeExRow &row = node->Row;
    row.Depth = d;
    row.RowIndex = r;
    row.Kind = node->Kind;
    row.HasExpander = node->HasExpander;
    const int y = RowTop(r);
    const int x0 = 15 * d + 5;
    row.Expander =
        QRect(x0, y, ScaledTrunc(expanders_->Size.width()), ScaledTrunc(expanders_->Size.height()));
    const int il = row.Expander.x() + row.Expander.width() + ScaledCeil(3.0f);
    row.Icon = QRect(il, y, ScaledTrunc(icons_->Size.width()), ScaledTrunc(icons_->Size.height()));
    const int cl = row.Icon.x() + row.Icon.width() + ScaledCeil(7.0f);
    row.CheckBox = QRect(cl, y + 1, ScaledTrunc(checkBoxes_->Size.width()),
                         ScaledTrunc(checkBoxes_->Size.height()) - 1);
    const int tl = row.CheckBox.x() + row.CheckBox.width() + ScaledCeil(3.0f);
    // Text is measured again only when the node's caption or the tree's font has changed since the
    // last measurement.
    if (row.TextGeneration != textGeneration_) {
        const QFontMetrics fm(captionFont_);
        row.TextSize = QSize(fm.horizontalAdvance(node->GetDisplayText()), fm.height());
        row.TextGeneration = textGeneration_;
    }
    row.Caption = QRect(QPoint(tl, y), row.TextSize);
    // The union is the box used for hit tests and for the band a row redraw covers.
    row.Row = row.Expander.united(row.Icon).united(row.CheckBox).united(row.Caption);
    contentWidth_ = std::max(contentWidth_, row.Row.x() + row.Row.width());
    // Rows are laid out top to bottom, so the last row's bottom is the content height.
    contentHeight_ = row.Row.y() + row.Row.height();
}

// The root is never a row, which is why it is walked at depth -1. Row indices follow depth-first
// pre-order, which is also the screen order. A hidden node hides its whole subtree.
void TTreeEx::LayoutRows(TTreeExNode *node, int depth) {
    if (!node->Visible) return;
    if (node != root_) LayoutRow(node, depth, rowCounter_++);
    for (TTreeExNode *c : node->children_) LayoutRows(c, depth + 1);
}

void TTreeEx::Repaint(bool relayout) {
    if (!root_) return;
    if (relayout) {
        // Width only grows within one pass, so it is reset first.
        rowCounter_ = contentWidth_ = contentHeight_ = 0;
        LayoutRows(root_, -1);
        // A bottom margin matching the 6-pixel top margin.
        contentHeight_ += 6;
        paintBox_->resize(contentWidth_, contentHeight_);
    }
    paintBox_->update();
}

// The theme font is applied over the current one. The generation bump invalidates every cached
// text size before the relayout.
void TTreeEx::RefreshFont() {
    QFont font = captionFont_;
    QColor colour = captionColour_;
    ApplyThemeFont(font, &colour, Theme.TreeExCaptionFont, tfAll, 1.0f);
    captionFont_ = font;
    captionColour_ = colour;
    ++textGeneration_;
    Repaint(true);
}

// ---- drawing ----

void TTreeEx::Paint(QPainter &painter, const QRect &exposed) {
    lastPainted_ = 0;
    // The background is filled even when there is no root, and the painted-row count is reset
    // first.
    painter.fillRect(exposed, palette().color(QPalette::Base));
    if (!root_) return;
    // The visible window of the scroll area; rows outside it are not drawn.
    const int P = verticalScrollBar()->value();
    const int V = viewport()->height();
    // QRect's bottom is inclusive, hence the +1.
    PaintRows(painter, root_, -1, std::max(P, exposed.top()),
              std::min(P + V, exposed.bottom() + 1));
}

// Each row's position comes from its row index in the last layout. Hidden subtrees are skipped.
void TTreeEx::PaintRows(QPainter &painter, TTreeExNode *node, int depth, int top, int bottom) {
    if (!node->Visible) return;
    if (node != root_) {
        const int y = RowTop(node->Row.RowIndex);
        // The scaled pitch, so a row partly above the window is still drawn at any scale.
        if (!(y + RowPitch() < top || y > bottom)) {
            DrawRow(painter, node);
            ++lastPainted_;
        }
    }
    for (TTreeExNode *c : node->children_) PaintRows(painter, c, depth + 1, top, bottom);
}

void TTreeEx::DrawRow(QPainter &painter, TTreeExNode *node) {
    const TTreeExRow &row = node->Row;
    // Indexes outside the list, and a null list, draw nothing.
    auto draw = [&](const TImageList *list, int index, const QRect &r) {
        if (!list || index < 0 || index >= list->Count()) return;
        // Into the cell's rectangle: a picture never draws outside its cell.
        if (Scale == 1.0f)
            painter.drawImage(list->Cell(index, r.topLeft()), list->Images[index]);
        else
            DrawImageListAlpha(*list, index, painter, r, 1);
    };
    // Expander pictures: 0 collapsed, 1 collapsed under the mouse, 2 expanded, 3 expanded under
    // the mouse.
    if (row.HasExpander)
        draw(expanders_, 2 * (row.Expanded ? 1 : 0) + (row.HoverPart == rpExpander ? 1 : 0),
             row.Expander);
    draw(icons_, row.Kind, row.Icon);
    // Non-checkable rows use the second half of the list. For example, with 10 pictures state 3
    // draws picture 8.
    const int box = row.Checkable ? row.CheckState : row.CheckState + checkBoxes_->Count() / 2;
    draw(checkBoxes_, box, row.CheckBox);
    // Caption colours by selection and mouse-over of the caption.
    const bool sel = node == selected_;
    const bool hover = row.HoverPart == rpCaption;
    int32_t fore, back;
    // A theme colour of -1 means the caption colour taken from the palette and font.
    const int32_t normal = Theme.TreeExCaptionFont.Color == -1 ? ToPlatformColor(captionColour_)
                                                               : Theme.TreeExCaptionFont.Color;
    if (!sel && !hover) {
        fore = normal;
        back = Theme.ColorTreeExCaptionBack;
    } else if (!sel) {
        fore = Theme.ColorTreeExCaptionRolloverFont;
        back = Theme.ColorTreeExCaptionRolloverBack;
    } else if (!hover) {
        fore = Theme.ColorTreeExCaptionSelectedFont;
        back = Theme.ColorTreeExCaptionSelectedBack;
    } else {
        fore = Theme.ColorTreeExCaptionRolloverSelectedFont;
        back = Theme.ColorTreeExCaptionRolloverSelectedBack;
    }
    painter.fillRect(row.Caption, PlatformColor(back));
    painter.setFont(captionFont_);
    painter.setPen(PlatformColor(fore));
    painter.drawText(row.Caption, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     node->GetDisplayText());
}

void TTreeEx::RedrawRow(TTreeExNode *node) {
    // Repaints the full-width band of a row that has been laid out.
    if (node && node->Row.Depth >= 0)
        paintBox_->update(QRect(0, node->Row.Row.y(), paintBox_->width(), node->Row.Row.height()));
}

// ---- mouse ----

TTreeExNode *TTreeEx::NodeAtIn(TTreeExNode *node, int x, int y) const {
    if (!node->Visible) return nullptr;
    if (node != root_ && node->Row.HitTest(x, y) != rpNone) return node;
    for (TTreeExNode *c : node->children_)
        if (TTreeExNode *hit = NodeAtIn(c, x, y)) return hit;
    return nullptr;
}

TTreeExNode *TTreeEx::NodeAt(int x, int y) const {
    return root_ ? NodeAtIn(root_, x, y) : nullptr;
}

TTreeExNode *TTreeEx::MouseClick(Qt::MouseButton button, int x, int y) {
    TTreeExNode *node = NodeAt(x, y);
    // Any other button only reports the node under the mouse; the caller acts on it.
    if (button != Qt::LeftButton) return node;
    if (!node) {
        ClearSelection();
        return nullptr;
    }
    switch (node->Row.HitTest(x, y)) {
    case rpExpander: node->ToggleExpand(); break;
    case rpCheckBox:
        if (node->Row.Checkable) node->CycleCheck();
        break;
    case rpIcon:
    case rpCaption:
        Select(node);
        Fire(node, teRepaint);
        break;
    // A click in a gap between parts does nothing.
    default: break;
    }
    return node;
}

void TTreeEx::MouseMove(int x, int y) {
    // While the mouse stays on the hovered node, the row is redrawn only when the part under the
    // mouse changes. Leaving the node clears its hover mark before the new node is looked up.
    if (hovered_) {
        const int part = hovered_->Row.HitTest(x, y);
        if (part != rpNone) {
            if (part != hovered_->Row.HoverPart) {
                hovered_->Row.HoverPart = part;
                RedrawRow(hovered_);
            }
            return;
        }
        hovered_->Row.HoverPart = -1;
        RedrawRow(hovered_);
        hovered_ = nullptr;
    }
    hovered_ = NodeAt(x, y);
    if (hovered_) {
        hovered_->Row.HoverPart = hovered_->Row.HitTest(x, y);
        RedrawRow(hovered_);
    }
}

void TTreeEx::MouseLeave() {
    if (!hovered_) return;
    hovered_->Row.HoverPart = -1;
    RedrawRow(hovered_);
    hovered_ = nullptr;
}

// Only the icon or caption expands or collapses. The result tells the caller whether the
// double-click was used.
bool TTreeEx::DoubleClick(int x, int y) {
    TTreeExNode *node = NodeAt(x, y);
    if (!node) return false;
    const int part = node->Row.HitTest(x, y);
    if (part != rpIcon && part != rpCaption) return false;
    node->ToggleExpand();
    return true;
}

// ---- keys ----

void TTreeEx::CollectShown(TTreeExNode *node, std::vector<TTreeExNode *> &rows) const {
    if (!node->Visible) return;
    if (node != root_) rows.push_back(node);
    for (TTreeExNode *c : node->children_) CollectShown(c, rows);
}

bool TTreeEx::TypeAhead(const QString &text) {
    if (!root_) return false;
    const int64_t now = TickCount();
    // Text arriving after a gap longer than the platform's key interval starts a new name.
    if (typedAt_ < 0 || now - typedAt_ > QApplication::keyboardInputInterval()) typed_.clear();
    typedAt_ = now;
    typed_ += text;
    // The same letter again goes on to the next row; a longer text stays on the row if it
    // still fits.
    const bool sameLetter = typed_.count(typed_.front()) == typed_.size();
    const QString wanted = sameLetter ? typed_.left(1) : typed_;
    std::vector<TTreeExNode *> rows;
    CollectShown(root_, rows);
    if (rows.empty()) return false;
    const auto at = std::find(rows.begin(), rows.end(), selected_);
    size_t start = at == rows.end() ? 0 : size_t(at - rows.begin());
    if (at != rows.end() && (sameLetter || typed_.size() == 1)) ++start;
    for (size_t i = 0; i < rows.size(); ++i) {
        TTreeExNode *n = rows[(start + i) % rows.size()];
        // Captions are trimmed and compared case-insensitively.
        if (!n->GetCaption().trimmed().startsWith(wanted, Qt::CaseInsensitive)) continue;
        Select(n);
        Fire(n, teRepaint);
        RedrawRow(n);
        const QRect r = n->Row.Row;
        // Scrolls so the row's centre is in view, with a margin of one row height above and below.
        ensureVisible(r.x(), r.center().y(), 0, r.height());
        return true;
    }
    return false;
}

void TTreeEx::keyPressEvent(QKeyEvent *event) {
    // Shift and keypad are ignored, so capitals and keypad digits still type.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    const QString text = event->text();
    // A stale buffer is cleared before the space test below, so an old name never decides what a
    // space does.
    if (typedAt_ >= 0 && TickCount() - typedAt_ > QApplication::keyboardInputInterval())
        typed_.clear();
    // Space ticks the current row at once, also right after letters typed to reach it (as in
    // Qt's item views); the next letter starts a new name.
    if (mods == Qt::NoModifier && event->key() == Qt::Key_Space && selected_) {
        if (selected_->Row.Checkable) selected_->CycleCheck();
        typed_.clear();
        event->accept();
        return;
    }
    // Reached by a space only when nothing is selected. A space then continues a name being typed,
    // and a space with no name typed goes to the scroll area.
    if (mods == Qt::NoModifier && !text.isEmpty() && text.front().isPrint() &&
        !(text == QStringLiteral(" ") && typed_.isEmpty())) {
        TypeAhead(text);
        event->accept();
        return;
    }
    QScrollArea::keyPressEvent(event);
}

void TTreeEx::mouseReleaseEvent(QMouseEvent *event) {
    // A click on the scroll area outside the rows' box clears the selection.
    if (event->button() == Qt::LeftButton) ClearSelection();
    QScrollArea::mouseReleaseEvent(event);
}
