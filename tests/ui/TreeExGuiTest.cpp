// The check-box folder tree: nodes and paths, check states and their propagation, the checked
// locations and their pruning, events, and the row geometry, drawing and mouse.
#include "ui/ImageData.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/TreeEx.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace {

struct Event {
    QString node;
    int code;
    bool operator==(const Event &) const = default;
};

TImageList List(int w, int h, int count, const QColor &colour) {
    TImageList list;
    list.Size = {w, h};
    for (int i = 0; i < count; ++i) {
        QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(colour.red(), colour.green(), std::min(255, colour.blue() + i)));
        list.Images << image;
    }
    return list;
}

// A tree with This PC > / > data > {A > {x, y, z}, B}, Network > srv > share, External devices.
class TreeFixture : public ::testing::Test {
protected:
    void SetUp() override {
        tree = std::make_unique<TTreeEx>(
            nullptr,
            [this](TTreeExNode *n, int code) {
                events.append({n ? n->GetCaption() : QString(), code});
                if (code == teExpandedNeedsFill && onFill) onFill(n);
            },
            &arrows, &icons, &boxes);
        tree->Scale = 1.0f;
        root = tree->AddNode(nullptr, 0, "", "", "");
        pc = tree->AddNode(root, tnkThisPC, "This PC", "", "");
        net = tree->AddNode(root, tnkNetwork, "Network", "//", "");
        devices = tree->AddNode(root, tnkExternalDevices, "External devices", "", "");
        slash = tree->AddNode(pc, 5, "System", "/", "");
        data = tree->AddNode(slash, 6, "data", "data", "");
        a = tree->AddNode(data, 6, "A", "A", "");
        x = tree->AddNode(a, 6, "x", "x", "");
        y = tree->AddNode(a, 6, "y", "y", "");
        z = tree->AddNode(a, 6, "z", "z", "");
        b = tree->AddNode(data, 6, "B", "B", "");
        srv = tree->AddNode(net, tnkServer, "srv", "srv", "");
        share = tree->AddNode(srv, 6, "share", "share", "");
    }
    void TearDown() override { tree.reset(); } // its nodes report their deletion to events
    int State(TTreeExNode *n) const { return n->Row.CheckState; }
    // "|path": the folder's own files; ">path": the folder with its sub-folders.
    QString Listed() const {
        QStringList out;
        for (const TScanPath &p : tree->GetCheckedPaths())
            out << QString(p.WithSubFolders ? ">" : "|") + p.Path;
        return out.join(' ');
    }

    TImageList arrows = List(15, 15, 4, QColor(0, 0, 10));
    TImageList icons = List(16, 16, 35, QColor(0, 100, 0));
    TImageList boxes = List(15, 15, 10, QColor(200, 0, 0));
    std::unique_ptr<TTreeEx> tree;
    QList<Event> events;
    std::function<void(TTreeExNode *)> onFill;
    TTreeExNode *root, *pc, *net, *devices, *slash, *data, *a, *x, *y, *z, *b, *srv, *share;
};

TEST_F(TreeFixture, PathsAndLookUps) {
    EXPECT_EQ(z->GetFullPath(), "/data/A/z");
    EXPECT_EQ(slash->GetFullPath(), "/");
    EXPECT_EQ(share->GetFullPath(), "//srv/share");
    EXPECT_EQ(pc->GetFullPath(), "");
    EXPECT_EQ(TTreeEx::SplitPath("//srv/share/"), (QStringList{"", "", "srv", "share"}));
    EXPECT_EQ(TTreeEx::SplitPath("/data/A"), (QStringList{"/", "data", "A"}));
    EXPECT_EQ(tree->FindNodeByPath("/data/A/y", pc), y);
    EXPECT_EQ(tree->FindNodeByPath("/data/a/y", pc), nullptr); // names are exact
    EXPECT_EQ(tree->FindNodeByPath("", pc), pc);
    EXPECT_EQ(tree->GetRootForPath("//srv"), net);
    EXPECT_EQ(tree->GetRootForPath("/data"), pc);
    EXPECT_EQ(tree->GetRootForPath("#Phone/DCIM"), devices);
    EXPECT_EQ(tree->GetRootForPath("relative"), nullptr);
    EXPECT_EQ(z->LevelsBelow(data), 2);
    EXPECT_EQ(z->LevelsBelow(b), 0);
    EXPECT_TRUE(z->IsAncestorAt(data, 2));
    EXPECT_EQ(z->FindAncestorAtDepth(2), slash);
    EXPECT_EQ(z->FindAncestorAtDepth(9), nullptr);
    EXPECT_EQ(a->GetChild(3), nullptr);
    EXPECT_EQ(a->FindChild("y"), y);
    // Sorted insertion by lower-cased caption.
    TTreeExNodeFlags sorted;
    sorted.Sorted = 1;
    tree->AddNode(data, 6, "a0", "a0", "", &sorted);
    EXPECT_EQ(data->GetChild(1)->GetCaption(), "a0");
}

TEST_F(TreeFixture, CheckStatesPropagate) {
    data->CycleCheck(); // 0 -> 1, the whole subtree too
    for (TTreeExNode *n : {data, a, x, y, z, b}) EXPECT_EQ(State(n), 1);
    EXPECT_EQ(State(slash), 2);
    EXPECT_EQ(State(pc), 2);
    EXPECT_EQ(events.last(), (Event{"data", teChecked}));
    y->CycleCheck(); // unchecking one sub-folder
    EXPECT_EQ(State(a), 4);
    EXPECT_EQ(State(data), 4);
    EXPECT_EQ(State(slash), 2); // ancestors in state 2 stay 2
    EXPECT_EQ(events.last(), (Event{"y", teUnchecked}));
    y->CycleCheck();
    EXPECT_EQ(State(a), 1);
    EXPECT_EQ(State(data), 1);
    // State 3 clicked gives 0 and unchecks its subtree; 2 gives 1.
    tree->CheckFolderOnly(a);
    EXPECT_EQ(State(a), 3);
    EXPECT_EQ(State(x), 1);
    EXPECT_EQ(State(data), 4);
    a->CycleCheck();
    for (TTreeExNode *n : {a, x, y, z}) EXPECT_EQ(State(n), 0);
    x->CycleCheck();
    EXPECT_EQ(State(a), 2);
    a->CycleCheck();
    EXPECT_EQ(State(a), 1);
    EXPECT_EQ(State(z), 1);
    // Unchecking the folder itself keeps what is below.
    tree->UpdateCheckState(a);
    EXPECT_EQ(State(a), 2);
    EXPECT_EQ(State(x), 1);
    EXPECT_EQ(events.last(), (Event{"A", teUnchecked}));
    tree->UncheckAll();
    for (TTreeExNode *n : {root, pc, data, a, x}) EXPECT_EQ(State(n), 0);
    // A node born under a checked parent is checked.
    b->CycleCheck();
    EXPECT_EQ(State(tree->AddNode(b, 6, "new", "new", "")), 1);
}

TEST_F(TreeFixture, CheckedLocations) {
    tree->CheckFolderOnly(a);
    x->CycleCheck();
    y->CycleCheck();
    EXPECT_EQ(Listed(), "|/data/A >/data/A/x >/data/A/y");
    a->Row.CheckState = 4;
    EXPECT_EQ(Listed(), "|/data/A >/data/A/x >/data/A/y");
    // A recursive folder covers its sub-folders, whichever comes first.
    tree->UncheckAll();
    data->CycleCheck();
    EXPECT_EQ(Listed(), ">/data");
    // Network, servers and device roots are never listed; a share below them is.
    tree->UncheckAll();
    net->CycleCheck();
    EXPECT_EQ(Listed(), ">//srv/share");
    // A subtree that is not checkable adds nothing.
    tree->SetCheckableExcept({}, true);
    srv->Row.Checkable = false;
    EXPECT_EQ(Listed(), "");
}

TEST(TreeExTest, PruningTable) {
    struct Case {
        QList<TScanPath> in;
        QList<TScanPath> out;
    } cases[] = {
        // A folder and one of its sub-folders, both recursive: only the folder, either order.
        {{{"/a", true}, {"/a/x", true}}, {{"/a", true}}},
        {{{"/a/x", true}, {"/a", true}}, {{"/a", true}}},
        // The sub-folder is not covered by a folder listed for its own files.
        {{{"/a", false}, {"/a/x", true}}, {{"/a", false}, {"/a/x", true}}},
        // Equal paths are one entry, at the earlier place, recursive when either is.
        {{{"/a", true}, {"/a", true}}, {{"/a", true}}},
        {{{"/a", true}, {"/a", false}}, {{"/a", true}}},
        {{{"/a", false}, {"/b", false}, {"/a", true}}, {{"/a", true}, {"/b", false}}},
        {{{"/a", false}, {"/a", false}}, {{"/a", false}}},
        // Whole components only, exact letter case.
        {{{"/a", true}, {"/ab", true}, {"/A/x", true}},
         {{"/a", true}, {"/ab", true}, {"/A/x", true}}},
        // A network share lies under no local folder, not even the root.
        {{{"/", true}, {"//srv/share", true}, {"//srv/share/x", false}},
         {{"/", true}, {"//srv/share", true}}},
        {{{"/", true}, {"/data", false}, {"#Phone/DCIM", true}},
         {{"/", true}, {"#Phone/DCIM", true}}},
        // A dropped entry never drops another.
        {{{"//srv/share", false}, {"/a/x", true}, {"/a", true}},
         {{"//srv/share", false}, {"/a", true}}},
    };
    for (Case &c : cases) {
        QList<TScanPath> list = c.in;
        TTreeEx::PruneCheckedPaths(list);
        EXPECT_EQ(list, c.out) << c.in.first().Path.toStdString();
    }
}

TEST_F(TreeFixture, SetPathCheckExpandsAndLoadsFirst) {
    // The owner loads the children on event 2: "/data" gets a new folder "C" only then.
    TTreeExNode *c = nullptr;
    onFill = [&](TTreeExNode *n) {
        if (n == b) c = tree->AddNode(b, 6, "C", "C", "");
    };
    EXPECT_EQ(tree->SetPathCheck("/data/B/C", true), c);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(State(c), 1);
    const int fill = int(events.indexOf(Event{"B", teExpandedNeedsFill}));
    const int check = int(events.indexOf(Event{"C", teChecked}));
    EXPECT_GE(fill, 0);
    EXPECT_GT(check, fill);
    EXPECT_TRUE(pc->Row.Expanded && slash->Row.Expanded && data->Row.Expanded);
    EXPECT_EQ(tree->SetPathCheck("//srv/share", false), share);
    EXPECT_EQ(State(share), 3);
    EXPECT_EQ(events.last(), (Event{"share", teCheckedFolderOnly}));
    tree->CheckFolderOnly(a);
    EXPECT_EQ(tree->SetPathCheck("/data/A", true), a);
    EXPECT_EQ(State(a), 1);
    EXPECT_EQ(tree->SetPathCheck("/nowhere", true), nullptr);
    EXPECT_EQ(tree->SetPathChecks({{"/data/A/x", false}, {"/missing", true}}), 1);
}

TEST_F(TreeFixture, ExpansionDropsChildrenWhenAllowed) {
    TTreeExNodeFlags drop;
    drop.FreeChildrenOnCollapse = 1;
    TTreeExNode *f = tree->AddNode(data, 6, "F", "F", "", &drop);
    TTreeExNode *g = tree->AddNode(f, 6, "G", "G", "");
    f->ToggleExpand(); // has children: repaint only
    EXPECT_EQ(events.last(), (Event{"F", teRepaint}));
    EXPECT_EQ(f->ExpansionCount, 1);
    tree->Select(g);
    events.clear();
    f->ToggleExpand(); // collapse with the only child selected: kept
    EXPECT_EQ(f->GetChildCount(), 1);
    EXPECT_EQ(events, (QList<Event>{{"F", teRepaint}}));
    EXPECT_FALSE(g->Visible);
    f->ToggleExpand();
    tree->ClearSelection();
    events.clear();
    f->ToggleExpand();
    EXPECT_EQ(f->GetChildCount(), 0);
    EXPECT_EQ(f->ExpansionCount, 0);
    EXPECT_EQ(events,
              (QList<Event>{{"F", teDroppingChildren}, {"G", teDeleting}, {"F", teRepaint}}));
    f->ToggleExpand(); // no children now: the owner must fill
    EXPECT_EQ(events.last(), (Event{"F", teExpandedNeedsFill}));
}

TEST_F(TreeFixture, DeletingTheSelectedNodeFiresNoSelectionEvent) {
    tree->Select(a);
    EXPECT_EQ(events.last(), (Event{"A", teSelected}));
    x->CycleCheck();
    EXPECT_EQ(State(a), 2);
    events.clear();
    tree->DeleteNode(a);
    EXPECT_EQ(tree->GetSelected(), nullptr);
    EXPECT_EQ(
        events,
        (QList<Event>{{"A", teDeleting}, {"x", teDeleting}, {"y", teDeleting}, {"z", teDeleting}}));
    EXPECT_EQ(State(data), 0); // recomputed from the children that remain
    tree->ClearSelection();
    EXPECT_EQ(events.size(), 4);
}

TEST_F(TreeFixture, GeometryAtScaleOneAndOneAndAHalf) {
    for (TTreeExNode *n : {pc, slash, data}) n->ToggleExpand();
    tree->Repaint(true);
    // Rows: This PC 0, System 1, data 2, A 3, B 4, Network 5, External devices 6.
    EXPECT_EQ(pc->Row.Row.top(), 6);
    EXPECT_EQ(a->Row.Row.top(), 22 * 3 + 6);
    EXPECT_EQ(pc->Row.Expander, QRect(5, 6, 15, 15));
    EXPECT_EQ(pc->Row.Icon.left(), 23);
    EXPECT_EQ(pc->Row.Icon.right() + 1, 39);
    EXPECT_EQ(pc->Row.CheckBox.topLeft(), QPoint(46, 7));
    EXPECT_EQ(pc->Row.Caption.left(), 46 + 15 + 3);
    EXPECT_EQ(slash->Row.Expander.left(), 20); // one level deeper: 15 further
    EXPECT_EQ(tree->ContentHeight(), devices->Row.Row.bottom() + 1 + 6);
    EXPECT_EQ(tree->PaintBox()->height(), tree->ContentHeight());

    tree->Scale = 1.5f;
    tree->Repaint(true);
    EXPECT_EQ(slash->Row.Row.top(), 37); // 1.35 x 28
    EXPECT_EQ(pc->Row.Expander.width(), 22);
    EXPECT_EQ(pc->Row.Icon.left() - (pc->Row.Expander.right() + 1), 5);
    EXPECT_EQ(pc->Row.CheckBox.left() - (pc->Row.Icon.right() + 1), 11);
    EXPECT_EQ(pc->Row.Caption.left() - (pc->Row.CheckBox.right() + 1), 5);

    // An empty tree leaves the box's size alone.
    TTreeEx empty(nullptr, nullptr, &arrows, &icons, &boxes);
    empty.PaintBox()->resize(33, 44);
    empty.Repaint(true);
    EXPECT_EQ(empty.PaintBox()->size(), QSize(33, 44));
}

TEST_F(TreeFixture, ClicksAndHovering) {
    for (TTreeExNode *n : {pc, slash}) n->ToggleExpand();
    tree->Repaint(true);
    events.clear();
    const QPoint box = data->Row.CheckBox.center();
    EXPECT_EQ(tree->MouseClick(Qt::RightButton, box.x(), box.y()), data);
    EXPECT_EQ(State(data), 0);
    EXPECT_TRUE(events.isEmpty());
    tree->MouseClick(Qt::LeftButton, box.x(), box.y());
    EXPECT_EQ(State(data), 1);
    const QPoint caption = data->Row.Caption.center();
    tree->MouseClick(Qt::LeftButton, caption.x(), caption.y());
    EXPECT_EQ(tree->GetSelected(), data);
    EXPECT_EQ(events.mid(events.size() - 2),
              (QList<Event>{{"data", teSelected}, {"data", teRepaint}}));
    // Between the parts of a row: nothing; below the last row: the selection goes.
    const int gap = data->Row.Icon.right() + 3;
    tree->MouseClick(Qt::LeftButton, gap, data->Row.Icon.center().y());
    EXPECT_EQ(tree->GetSelected(), data);
    tree->MouseClick(Qt::LeftButton, 10, tree->ContentHeight() + 50);
    EXPECT_EQ(tree->GetSelected(), nullptr);
    EXPECT_EQ(events.last(), (Event{"data", teSelectionCleared}));
    // The expander toggles.
    const QPoint expander = data->Row.Expander.center();
    tree->MouseClick(Qt::LeftButton, expander.x(), expander.y());
    EXPECT_TRUE(data->Row.Expanded);
    // Hovering the caption, then another row, then leaving.
    tree->MouseMove(caption.x(), caption.y());
    EXPECT_EQ(tree->GetHovered(), data);
    EXPECT_EQ(data->Row.HoverPart, rpCaption);
    tree->MouseMove(slash->Row.Icon.center().x(), slash->Row.Icon.center().y());
    EXPECT_EQ(data->Row.HoverPart, -1);
    EXPECT_EQ(slash->Row.HoverPart, rpIcon);
    tree->MouseLeave();
    EXPECT_EQ(tree->GetHovered(), nullptr);
    EXPECT_EQ(slash->Row.HoverPart, -1);
    // A row that is not checkable ignores its check box.
    tree->SetCompareModeCheckable(b, true); // not the compare node: nothing
    EXPECT_TRUE(b->Row.Checkable);
    TTreeExNode *compare = tree->AddNode(root, tnkCompareFiles, "Compare files", "", "");
    tree->SetCompareModeCheckable(compare, true);
    EXPECT_FALSE(data->Row.Checkable);
    EXPECT_TRUE(compare->Row.Checkable);
    tree->MouseClick(Qt::LeftButton, box.x(), box.y());
    EXPECT_EQ(State(data), 1);
    EXPECT_TRUE(tree->DoubleClick(caption.x(), caption.y()));
    EXPECT_FALSE(data->Row.Expanded);
}

TEST_F(TreeFixture, DrawingShowsTheStatePicturesAndRolloverColours) {
    const TThemeData saved = Theme;
    Theme.TreeExCaptionFont = ParseThemeFont("(DejaVu Sans, 9, 0x00, 0x000000)");
    Theme.ColorTreeExCaptionBack = WebToPlatformColor(0xFFFFFF);
    Theme.ColorTreeExCaptionRolloverBack = WebToPlatformColor(0x00FF00);
    Theme.ColorTreeExCaptionRolloverFont = WebToPlatformColor(0x000000);
    tree->resize(300, 400);
    pc->ToggleExpand();
    tree->RefreshFont();
    tree->show();
    data->Row.Checkable = true;
    slash->CycleCheck();
    auto probe = [&](QPoint p) { return tree->PaintBox()->grab().toImage().pixelColor(p); };
    // The check box shows picture "state" of the list: blue channel 0 + state.
    EXPECT_EQ(probe(slash->Row.CheckBox.topLeft() + QPoint(2, 2)), QColor(200, 0, 1));
    slash->Row.Checkable = false;
    EXPECT_EQ(probe(slash->Row.CheckBox.topLeft() + QPoint(2, 2)), QColor(200, 0, 6)); // 1 + 10 / 2
    EXPECT_EQ(probe(slash->Row.Caption.topLeft() + QPoint(1, 1)), QColor(255, 255, 255));
    tree->MouseMove(slash->Row.Caption.center().x(), slash->Row.Caption.center().y());
    EXPECT_EQ(probe(slash->Row.Caption.topLeft() + QPoint(1, 1)), QColor(0, 255, 0));
    // Hovering the expander shows its hovered picture (index 1 when collapsed).
    tree->MouseMove(pc->Row.Expander.center().x(), pc->Row.Expander.center().y());
    EXPECT_EQ(probe(pc->Row.Expander.topLeft() + QPoint(2, 2)), QColor(0, 0, 10 + 2 + 1));
    Theme = saved;
}

TEST_F(TreeFixture, RowsOutsideTheWindowAreNotDrawnAtAnyScale) {
    TTreeExNodeFlags flags;
    for (int i = 0; i < 200; ++i)
        tree->AddNode(b, 6, QString("f%1").arg(i), QString("f%1").arg(i), "", &flags);
    for (TTreeExNode *n : {pc, slash, data, b}) n->ToggleExpand();
    tree->Scale = 2.0f;
    tree->resize(300, 200);
    tree->show();
    tree->Repaint(true);
    QApplication::processEvents();
    // Row 40 starts 26 pixels above the window; its 30-pixel pictures still reach into it.
    TTreeExNode *row40 = b->GetChild(40 - 8); // A's children are visible too (no flags given)
    ASSERT_EQ(row40->Row.RowIndex, 40);
    const int P = tree->RowTop(40) + 26;
    tree->verticalScrollBar()->setValue(P);
    QApplication::processEvents();
    const QImage strip = tree->PaintBox()->grab(QRect(0, P, 300, 3)).toImage();
    EXPECT_EQ(strip.pixelColor(row40->Row.CheckBox.left() + 2, 1), QColor(200, 0, 0));
    // Only the rows in the window are drawn.
    tree->PaintBox()->repaint();
    EXPECT_GT(tree->LastPaintedRows(), 0);
    EXPECT_LT(tree->LastPaintedRows(), 10);
}

} // namespace
