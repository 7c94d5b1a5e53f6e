/*
 * A checkable tree widget whose nodes own their children through unique_ptr vectors, while the
 * widget owns the root node. The root is not drawn and is always expanded. The rows are the
 * descendants with the Visible flag set, walked depth-first through expanded nodes. Painting and
 * mouse hit-testing both derive rows from VisibleNodes with the same row height, 2-pixel top
 * margin and 16-pixel indent per depth level, so the two must change together. Every notification
 * goes through OnEvent: deleting (children first, while the memory is still valid), expand-fill,
 * freeing children, selection and check changes.
 */
#include "mainwindow/TreeExStandIn.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace standin {

TTreeExNode *TTreeExNode::GetChild(int index) const {
    // An index out of range gives null.
    return index >= 0 && index < GetChildCount() ? Children[size_t(index)].get() : nullptr;
}

TTreeExNode *TTreeExNode::FindChild(const QString &text) const {
    // The first child whose name matches without regard to case wins.
    for (const auto &c : Children)
        if (c->Name.compare(text, Qt::CaseInsensitive) == 0) return c.get();
    return nullptr;
}

QString TTreeExNode::GetFullPath() const {
    // An empty name yields an empty path, so children of an unnamed node (such as the root) start
    // their path at their own name.
    if (Name.isEmpty()) return QString();
    if (Flags.PathRoot || !Parent) return Name;
    const QString parent = Parent->GetFullPath();
    if (parent.isEmpty()) return Name;
    // The network node's component is "/": its servers are "//host".
    if (Parent->Kind == 2) return QStringLiteral("//") + Name;
    // This avoids a doubled slash: "C:/" and "C:" both give "C:/Users" for a child "Users".
    return parent.endsWith(u'/') ? parent + Name : parent + u'/' + Name;
}

TTreeExNode *TTreeExNode::FindAncestorAtDepth(int depth) {
    TTreeExNode *n = this;
    while (n && n->Depth > depth) n = n->Parent;
    return n && n->Depth == depth ? n : nullptr;
}

bool TTreeExNode::IsBelow(const TTreeExNode *ancestor) const {
    // The check starts at the parent, so a node is not below itself.
    for (const TTreeExNode *p = Parent; p; p = p->Parent)
        if (p == ancestor) return true;
    return false;
}

TTreeEx::TTreeEx(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tvDirs"));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    // One row height serves painting, hit-testing and sizeHint.
    rowHeight_ = fontMetrics().height() + 6;
}

TTreeEx::~TTreeEx() {
    Clear();
}

TTreeExNode *TTreeEx::AddNode(TTreeExNode *parent, int32_t kind, const QString &caption,
                              const QString &name, const QString &objectId,
                              const TTreeExNodeFlags *flags) {
    auto node = std::make_unique<TTreeExNode>();
    node->Kind = kind;
    node->Caption = caption;
    node->Name = name;
    node->ObjectId = objectId;
    if (flags) node->Flags = *flags;
    TTreeExNode *raw = node.get();
    // A null parent makes the node the root at Depth 0, so its children are at depth 1 and paint
    // at x = 4.
    if (!parent) {
        node->Expanded = true; // the invisible root shows its children
        root_ = std::move(node);
        return raw;
    }
    node->Parent = parent;
    node->Depth = parent->Depth + 1;
    // A new child shows only under an expanded parent, and it is checked only if the parent is
    // fully checked (1). A partial state (2) leaves it unchecked.
    node->Flags.Visible = parent->Expanded ? 1 : 0;
    node->CheckState = parent->CheckState == 1 ? 1 : 0;
    auto &siblings = parent->Children;
    auto at = siblings.end();
    // The node's own Sorted flag picks insertion before the first sibling with a greater uppercase
    // caption, so equal captions keep their arrival order. This holds only while the siblings are
    // already sorted.
    if (node->Flags.Sorted) {
        const QString key = caption.toUpper();
        at = std::find_if(siblings.begin(), siblings.end(),
                          [&](const auto &s) { return s->Caption.toUpper() > key; });
    }
    siblings.insert(at, std::move(node));
    return raw;
}

// Post-order, so children are reported before their parent. The selection is cleared before the
// event so handlers never see a node that is about to be freed as selected.
void TTreeEx::FireDeleting(TTreeExNode *node) {
    for (auto &c : node->Children) FireDeleting(c.get());
    if (node == selected_) selected_ = nullptr;
    if (OnEvent) OnEvent(teDeleting, node);
}

void TTreeEx::DeleteNode(TTreeExNode *node) {
    if (!node) return;
    // The events fire before the erase, so handlers can still read the nodes.
    FireDeleting(node);
    if (node == root_.get()) {
        root_.reset();
    } else if (TTreeExNode *p = node->Parent) {
        auto &s = p->Children;
        s.erase(std::remove_if(s.begin(), s.end(), [&](const auto &c) { return c.get() == node; }),
                s.end());
    }
    Repaint(true);
}

void TTreeEx::DeleteChildren(TTreeExNode *node) {
    // Unlike DeleteNode, this does not repaint. Resetting the counter marks the node as never
    // expanded.
    for (auto &c : node->Children) FireDeleting(c.get());
    node->Children.clear();
    node->ExpansionCounter = 0;
}

void TTreeEx::Clear() {
    if (root_) FireDeleting(root_.get());
    root_.reset();
    selected_ = nullptr;
}

void TTreeEx::Expand(TTreeExNode *node) {
    if (!node || !node->Flags.Expandable || node->Expanded) return;
    node->Expanded = true;
    ++node->ExpansionCounter;
    for (auto &c : node->Children) c->Flags.Visible = 1;
    // The fill runs when there are no children yet or the node asks to be refilled on each expand.
    if ((node->Children.empty() || node->Flags.RefillOnExpand) && OnEvent)
        OnEvent(teExpandFill, node);
    // Visibility is set again after the fill so children that the handler added or changed are
    // shown.
    for (auto &c : node->Children) c->Flags.Visible = 1;
    Repaint(true);
}

void TTreeEx::Collapse(TTreeExNode *node) {
    if (!node || !node->Expanded) return;
    node->Expanded = false;
    for (auto &c : node->Children) c->Flags.Visible = 0;
    if (node->Flags.FreeChildrenOnCollapse) {
        // The children are kept if any is selected, has children of its own, or is checked or
        // partial. Otherwise they are freed, so the next Expand finds none and fills again.
        const bool keep = std::any_of(node->Children.begin(), node->Children.end(), [&](auto &c) {
            return c.get() == selected_ || !c->Children.empty() || c->CheckState != 0;
        });
        if (!keep) {
            if (OnEvent) OnEvent(teFreeChildren, node);
            DeleteChildren(node);
        }
    }
    Repaint(true);
}

void TTreeEx::Select(TTreeExNode *node) {
    if (node == selected_) return;
    if (selected_ && OnEvent) OnEvent(teSelectionRemoved, selected_);
    selected_ = node;
    if (node && OnEvent) OnEvent(teSelected, node);
    update();
}

void TTreeEx::Repaint(bool relayout) {
    if (relayout) updateGeometry();
    update();
}

std::vector<TTreeExNode *> TTreeEx::VisibleNodes() const {
    std::vector<TTreeExNode *> out;
    // A std::function is used so the lambda can recurse. The root itself is never a row.
    std::function<void(TTreeExNode *)> walk = [&](TTreeExNode *n) {
        for (auto &c : n->Children) {
            if (!c->Flags.Visible) continue;
            out.push_back(c.get());
            if (c->Expanded) walk(c.get());
        }
    };
    if (root_) walk(root_.get());
    return out;
}

QSize TTreeEx::sizeHint() const {
    // The hint is never below 200 pixels high.
    return QSize(320, std::max(200, int(VisibleNodes().size()) * rowHeight_ + 4));
}

void TTreeEx::paintEvent(QPaintEvent *) {
    QPainter p(this);
    int y = 2;
    for (TTreeExNode *n : VisibleNodes()) {
        const int x = 4 + (n->Depth - 1) * 16;
        const QRect row(0, y, width(), rowHeight_);
        if (n == selected_) p.fillRect(row, QColor(0xCC, 0xE4, 0xF7));
        p.setPen(QColor(0x55, 0x55, 0x55));
        if (n->Flags.Expandable) {
            const int cy = y + rowHeight_ / 2;
            QPolygon tri;
            if (n->Expanded)
                tri << QPoint(x, cy - 3) << QPoint(x + 8, cy - 3) << QPoint(x + 4, cy + 2);
            else
                tri << QPoint(x + 2, cy - 4) << QPoint(x + 2, cy + 4) << QPoint(x + 7, cy);
            p.setBrush(QColor(0x55, 0x55, 0x55));
            p.drawPolygon(tri);
            p.setBrush(Qt::NoBrush);
        }
        const QRect box(x + 12, y + (rowHeight_ - 12) / 2, 12, 12);
        p.drawRect(box);
        // State 1 draws a check mark, and state 2 fills an inner square.
        if (n->CheckState == 1) p.drawText(box, Qt::AlignCenter, QStringLiteral("✓"));
        if (n->CheckState == 2) p.fillRect(box.adjusted(3, 3, -2, -2), QColor(0x55, 0x55, 0x55));
        p.setPen(Qt::black);
        p.drawText(QRect(x + 30, y, width() - x - 30, rowHeight_), Qt::AlignVCenter,
                   n->Caption + n->CaptionSuffix);
        y += rowHeight_;
    }
}

void TTreeEx::mousePressEvent(QMouseEvent *e) {
    const std::vector<TTreeExNode *> rows = VisibleNodes();
    // This inverts the paint layout (top = 2 + i × rowHeight). With rowHeight 20, y 45 gives (43)
    // / 20 = 2, the third row. Integer division truncates, so y 0 or 1 still maps to row 0.
    const int index = (int(e->position().y()) - 2) / rowHeight_;
    if (index < 0 || index >= int(rows.size())) return;
    TTreeExNode *n = rows[size_t(index)];
    const int x = 4 + (n->Depth - 1) * 16;
    const int px = int(e->position().x());
    // x to x+9 toggles expansion, and x+12 to x+23 toggles the check box. The gap at x+10 and
    // x+11, and everything to the right, selects.
    if (px >= x && px < x + 10) {
        n->Expanded ? Collapse(n) : Expand(n);
    } else if (px >= x + 12 && px < x + 24) {
        // A click turns both 1 and 2 into 0 and turns 0 into 1. Children's states are not touched
        // here.
        n->CheckState = n->CheckState == 0 ? 1 : 0;
        if (OnEvent) OnEvent(teCheckChanged, n);
        update();
    } else {
        Select(n);
    }
}

} // namespace standin
