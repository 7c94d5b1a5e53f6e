// The check-box tree of scan locations: an owner-drawn tree whose rows carry an expander, an
// icon (by node kind), a check box of five states and a caption. The owner fills it (the
// location tree controller), loads children on demand through the tree's events and reads the
// checked locations as TScanPath records. Check states: 0 unchecked, 1 checked with
// sub-folders, 2 partly checked, 3 checked without sub-folders, 4 checked but not every
// sub-folder. Rows are laid out at fixed pitches (22 pixels, scaled) and drawn from three image
// lists. UI thread only; events reach the owner synchronously.
//
// Paths: components are joined with '/'; a parent whose full path ends in '/' (a root "/" node,
// a network node "//") is joined without another. Names compare exactly (file names on Linux
// are case-sensitive).
#pragma once

#include "ui/ImageData.h"
#include "ui/widgets/ScanPath.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QRect>
#include <QScrollArea>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class TTreeEx;
class TTreeExNode;
class TTreeExPaintBox;

// Event codes given to the owner's callback.
enum : int {
    teRepaint = 1,
    teExpandedNeedsFill = 2,
    teSelected = 4,
    teSelectionCleared = 5,
    teChecked = 6,
    teCheckedFolderOnly = 7,
    teUnchecked = 8,
    teDeleting = 9,
    teDroppingChildren = 10,
};
using TTreeExEvent = std::function<void(TTreeExNode *node, int code)>;

// Kinds the tree itself knows.
enum : int32_t {
    tnkThisPC = 1,
    tnkNetwork = 2,
    tnkServer = 9,
    tnkExternalDevices = 10,
    tnkCompareFiles = 34
};

struct TTreeExNodeFlags {
    uint8_t Visible = 1;
    uint8_t Sorted = 0;
    uint8_t Expandable = 1;
    uint8_t Spare = 1;
    uint8_t FreeChildrenOnCollapse = 0;
    uint8_t PathRoot = 0;
    uint8_t RefillOnExpand = 0;
};

// Row parts as the hit test gives them.
enum : int { rpNone = -1, rpExpander = 0, rpIcon = 1, rpCheckBox = 2, rpCaption = 3, rpRow = 4 };

struct TTreeExRow {
    int32_t RowIndex = 0;
    int32_t Depth = -1;
    int32_t Kind = 0;
    bool HasExpander = true;
    QRect Expander, Icon, CheckBox, Caption, Row;
    int32_t HoverPart = -1;
    bool Expanded = false;
    int32_t CheckState = 0;
    bool Checkable = true;
    // Cached caption extent (invalidated by text and font changes).
    QSize TextSize;
    int TextGeneration = -1;

    int HitTest(int x, int y) const;
};

class TTreeExNode {
public:
    TTreeExNode *Parent = nullptr;
    QString PathComponent;
    QString ObjectId;
    int32_t Kind = 0;
    bool HasExpander = true, Spare = true, FreeChildrenOnCollapse = false, PathRoot = false,
         RefillOnExpand = false;
    int32_t Depth = 0;
    bool Visible = true;
    int64_t LastExpandTime = 0, LastCollapseTime = 0;
    int32_t ExpansionCount = 0;
    TTreeExRow Row;
    TTreeEx *Tree = nullptr;
    void *Watcher = nullptr; // the owner's; never read by the tree

    QString GetCaption() const { return caption_; }
    void SetCaption(const QString &text);
    QString GetCaptionSuffix() const { return suffix_; }
    void SetCaptionSuffix(const QString &text);
    QString GetName() const { return PathComponent; }
    TTreeExNode *GetChild(int index) const;
    int GetChildCount() const { return int(children_.size()); }
    bool HasChildList() const { return hasList_; }
    TTreeExNode *FindChild(const QString &text) const;
    QString GetFullPath() const;
    int LevelsBelow(const TTreeExNode *ancestor) const;
    bool IsAncestorAt(const TTreeExNode *node, int n) const;
    TTreeExNode *FindAncestorAtDepth(int d);
    void ToggleExpand();
    void CycleCheck();
    int StateFromChildren() const;
    void SetSubtreeState(int state);
    QString GetDisplayText() const;

private:
    friend class TTreeEx;
    TTreeExNode() = default;
    ~TTreeExNode() = default;
    void Clear();
    void RecomputeAncestors();

    QString caption_, suffix_;
    std::vector<TTreeExNode *> children_;
    bool hasList_ = false;
};

class TTreeEx : public QScrollArea {
    Q_OBJECT
public:
    // Null lists take the program's: the arrows and folder icons of dmContainer, the theme's
    // check boxes.
    TTreeEx(QWidget *parent, TTreeExEvent callback, const TImageList *expanders = nullptr,
            const TImageList *icons = nullptr, const TImageList *checkBoxes = nullptr);
    ~TTreeEx() override;

    void SetEventCallback(TTreeExEvent callback) { callback_ = std::move(callback); }
    TTreeExNode *Root() const { return root_; }
    TTreeExNode *AddNode(TTreeExNode *parent, int32_t kind, const QString &caption,
                         const QString &pathComponent, const QString &objectId,
                         const TTreeExNodeFlags *flags = nullptr);
    void DeleteNode(TTreeExNode *node);
    void Clear();
    TTreeExNode *GetSelected() const { return selected_; }
    TTreeExNode *GetHovered() const { return hovered_; }
    void Select(TTreeExNode *node);
    void ClearSelection();
    TTreeExNode *FindNodeByPath(const QString &path, TTreeExNode *start) const;
    TTreeExNode *GetRootForPath(const QString &path) const;
    TTreeExNode *SetPathCheck(const QString &path, bool withSubFolders);
    int SetPathChecks(const QList<TScanPath> &paths);
    QList<TScanPath> GetCheckedPaths() const;
    void CheckFolderOnly(TTreeExNode *node);
    void UpdateCheckState(TTreeExNode *node);
    void UncheckAll();
    void SetCompareModeCheckable(TTreeExNode *node, bool checked);
    void SetCheckableExcept(const QList<TTreeExNode *> &except, bool checkable);

    // Layout and drawing.
    void Repaint(bool relayout = true);
    void RefreshFont();
    TTreeExNode *NodeAt(int x, int y) const;
    TTreeExNode *MouseClick(Qt::MouseButton button, int x, int y);
    void MouseMove(int x, int y);
    void MouseLeave();
    bool DoubleClick(int x, int y);

    // The scale of the layout (screen pixels per inch / 96); set before the first layout.
    float Scale = 1.0f;
    int ContentWidth() const { return contentWidth_; }
    int ContentHeight() const { return contentHeight_; }
    QWidget *PaintBox() const;
    // Row top of row index r at the current scale, and the row pitch.
    int RowTop(int r) const;
    int RowPitch() const;
    // Rows drawn by the last paint (rows outside the visible window are skipped).
    int LastPaintedRows() const { return lastPainted_; }

    const TImageList *Expanders() const { return expanders_; }
    const TImageList *Icons() const { return icons_; }
    const TImageList *CheckBoxes() const { return checkBoxes_; }

    // Splits a path into components: '/' separates; a leading "//" gives two empty components,
    // a single leading '/' the component "/"; a trailing '/' adds nothing.
    static QStringList SplitPath(const QString &path);
    // Prunes entries covered by others (see GetCheckedPaths); equal paths keep one entry, the
    // earlier, with the with-sub-folders flag of either.
    static void PruneCheckedPaths(QList<TScanPath> &list);

signals:
    void TreeEvent(TTreeExNode *node, int code);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    // Typing selects the next shown row whose caption starts with the typed text (letters typed
    // in quick succession make one text; the same letter again goes on to the next such row);
    // Space ticks or unticks the selected row.
    void keyPressEvent(QKeyEvent *event) override;

private:
    friend class TTreeExNode;
    friend class TTreeExPaintBox;
    void Fire(TTreeExNode *node, int code);
    void LayoutRow(TTreeExNode *node, int depth, int row);
    void LayoutRows(TTreeExNode *node, int depth);
    void Paint(QPainter &painter, const QRect &exposed);
    void PaintRows(QPainter &painter, TTreeExNode *node, int depth, int top, int bottom);
    void DrawRow(QPainter &painter, TTreeExNode *node);
    void RedrawRow(TTreeExNode *node);
    TTreeExNode *NodeAtIn(TTreeExNode *node, int x, int y) const;
    void CollectChecked(TTreeExNode *node, QList<TScanPath> &list) const;
    void CollectShown(TTreeExNode *node, std::vector<TTreeExNode *> &rows) const;
    bool TypeAhead(const QString &text);
    void ForgetNode(TTreeExNode *node);
    int ScaledCeil(float v) const;
    int ScaledTrunc(int v) const;

    TTreeExEvent callback_;
    TTreeExNode *root_ = nullptr;
    TTreeExNode *selected_ = nullptr;
    TTreeExNode *hovered_ = nullptr;
    const TImageList *expanders_, *icons_, *checkBoxes_;
    TTreeExPaintBox *paintBox_;
    QFont captionFont_;
    QColor captionColour_;
    int textGeneration_ = 0;
    int contentWidth_ = 0, contentHeight_ = 0, rowCounter_ = 0;
    int lastPainted_ = 0;
    QString typed_;
    int64_t typedAt_ = -1;
};
