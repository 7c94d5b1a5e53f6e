/*
 * Builds the results grid's context menu from the kRows table, wires each entry to a command and
 * keeps the entries' checks, captions, visibility and enabled state in line with the scan and any
 * running job. TGridMenu watches the grid and its viewport for key presses and context-menu
 * requests. A request first runs PrepareForCell, which records the clicked file and shows, hides,
 * enables and disables entries, and then pops the menu up. The menu's entries and many keys lead
 * to the same order, highlight and file-command methods, which pass the work to TGridCommands and
 * the grid. One TGridMenu is registered per grid so that GridMenuOf can find it.
 */
#include "results/GridMenu.h"

#include "results/Cm2SubFoldersForm.h"
#include "results/Export.h"
#include "results/GridHover.h"
#include "results/Rename1Item.h"
#include "results/RenameNItems.h"
#include "results/ScanDrawGrid.h"
#include "results/SelectItemsForm.h"

#include "filetypes/IdCards.h"
#include "platform/FileSystem.h"
#include "platform/QtNames.h"
#include "platform/Registry.h"
#include "scan/Scan.h"
#include "scan/ScanGroupItems.h"
#include "scan/ScanItem.h"
#include "settings/RegistryRoot.h"
#include "sources/Places.h"
#include "startup/Lang.h"
#include "ui/FilePickers.h"
#include "ui/ImageData.h"
#include "ui/VisibleText.h"

#include <QAction>
#include <QActionGroup>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QRegularExpression>
#include <QKeyEvent>
#include <QMenu>
#include <QPixmap>
#include <QStandardPaths>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

using nsScan::TGroupItems;

// The selection form marks through the grid, so the grid's counters and cursor follow.
class TGridMarks : public IResultMarks {
public:
    // Holds the grid without owning it; the selection form reaches the grid only through the three
    // forwarding calls below.
    explicit TGridMarks(TScanDrawGrid *grid) : grid_(grid) {}
    void MarkItem(TScanItem *item) override { grid_->MarkItem(item); }
    void UnmarkItem(TScanItem *item) override { grid_->UnmarkItem(item); }
    void ClearMarks() override { grid_->ClearMarks(); }

private:
    TScanDrawGrid *grid_;
};

namespace {

// One line of the menu tree. Kinds: 'i' command, 's' sub-menu, '-' separator, '1' and '2' the
// sub-menu's first and second radio group, 'c' a check box. An empty parent is the top level.
struct TRow {
    // Object name of the action, separator or sub-menu; it is also the key under which Build files
    // it in items_ and menus_.
    const char *name;
    // Name of the sub-menu the row goes into. Build looks it up with menus_.at, so a parent's row
    // must come before every row that names it.
    const char *parent;
    // For '1' and '2', rows with the same parent share one exclusive action group, keyed by parent
    // name plus kind.
    char kind;
    // Index into the popup image list; Picture turns an out-of-range index into an empty icon.
    int image; // -1 none
    // A row with id 0 gets its caption in SetMenuCaptions from code, not from this column.
    int id;    // text id; 0 a fixed or composed caption
    // Appended to the language text, mostly to show the entry's key; GridKeyDown, not this text,
    // is what handles the key.
    const char *suffix;
};

// The order follows the menu from top to bottom.
const TRow kRows[] = {
    {"miOpen", "", 'i', 29, 11200, ""},
    {"miViewer", "", 'i', 42, 11213, "  [F10]"},
    {"miInternalPlayer", "", 'i', 55, 11217, "  [P]"},
    {"miExplorer", "", 'i', 40, 11201, ""},
    {"miShowProperties", "", 'i', 39, 11202, ""},
    {"N1", "", '-', -1, 0, ""},
    {"miRename", "", 'i', 25, 11205, "…"},
    {"miDeleteItem", "", 'i', 20, 11206, ""},
    {"miLocate", "", 'i', 24, 11219, "  [Ctrl+F]"},
    {"miDeleteEmptyFolders", "", 'i', 22, 11510, ""},
    {"miDefineAsMaster", "", 'i', 41, 11203, ""},
    {"N2", "", '-', -1, 0, ""},
    {"miSelection", "", 's', 26, 11220, ""},
    {"miOpenSelected", "miSelection", 'i', 29, 11015, "  [Ctrl+O]"},
    {"miDelete", "miSelection", 's', 20, 11250, ""},
    {"miDeleteSelected", "miDelete", 'i', 21, 11251, "  [DEL]"},
    {"miDeleteFolders", "miDelete", 'i', 22, 11252, ""},
    {"miCopyTo", "miSelection", 's', 30, 11231, ""},
    {"miCopyToFolder", "miCopyTo", 'i', 56, 11232, "  [Ctrl+C]"},
    {"miCopyToSeparateFolders", "miCopyTo", 'i', 58, 11234, ""},
    {"miCopyToDesktop", "miCopyTo", 'i', 59, 11235, ""},
    {"miMoveTo", "miSelection", 's', 31, 11230, ""},
    {"miMoveToFolder", "miMoveTo", 'i', 56, 11232, "  [Ctrl+M]"},
    {"miMoveToSeparateFolders", "miMoveTo", 'i', 58, 11234, ""},
    {"miMoveToDesktop", "miMoveTo", 'i', 59, 11235, ""},
    {"miMoveToStorageFolder", "miMoveTo", 'i', 57, 11233, "  [Ctrl+Shift+M]"},
    {"miRenameSelected", "miSelection", 'i', 25, 11478, "…"},
    {"miReplaceBy", "miSelection", 's', 19, 11480, ""},
    {"miReplaceBySymbolicLinks", "miReplaceBy", 'i', -1, 11482, ""},
    {"miReplaceByHardLinks", "miReplaceBy", 'i', -1, 11484, ""},
    {"miReplaceByShortcuts", "miReplaceBy", 'i', -1, 11486, ""},
    {"miGoTo", "miSelection", 's', 18, 11410, ""},
    {"miGoToPrevSelectedItem", "miGoTo", 'i', 62, 11413, "  [Ctrl+P]"},
    {"miGoToNextSelectedItem", "miGoTo", 'i', 63, 11412, "  [Ctrl+N]"},
    {"miGoToPrevSelectedGroup", "miGoTo", 'i', 64, 11415, "  [Ctrl+Shift+P]"},
    {"miGoToNextSelectedGroup", "miGoTo", 'i', 65, 11414, "  [Ctrl+Shift+N]"},
    {"miSimilarity", "miSelection", 's', 17, 11520, ""},
    {"miForceAsNotSimilar", "miSimilarity", 'i', -1, 11522, "  [Ctrl+T]"},
    {"miCancelForceAsNotSimilar", "miSimilarity", 'i', -1, 0, ""},
    {"miResetAnomalyFlag", "miSelection", 'i', 67, 11266, ""},
    {"miDefineAsNewMasters", "miSelection", 'i', 41, 11204, ""},
    {"N3", "miSelection", '-', -1, 0, ""},
    {"miCopyPathToClipboard", "miSelection", 'i', 53, 11330, "  [Ctrl+Z]"},
    {"miExport", "miSelection", 's', 28, 11218, ""},
    {"miExportCsv", "miExport", 'i', -1, 0, ""},
    {"miExportHtml", "miExport", 'i', -1, 0, ""},
    {"miExportXml", "miExport", 'i', -1, 0, ""},
    {"miExportJson", "miExport", 'i', -1, 0, ""},
    {"miHide", "miSelection", 's', 35, 11420, ""},
    {"miHideSelected", "miHide", 'i', -1, 11251, "  [Ctrl+H]"},
    {"miHideSelectedGroups", "miHide", 'i', -1, 11421, "  [Ctrl+Shift+H]"},
    {"miBlacklist", "miSelection", 'i', 66, 11560, ""},
    {"miSelect", "", 's', 27, 11400, ""},
    {"miSelectDuplicates", "miSelect", 'i', 49, 11403, "  [Shift+S]"},
    {"miSelectAllExceptColumn1", "miSelect", 'i', 48, 11226, "  [Ctrl+W]"},
    {"miSelectEntireGroups", "miSelect", 'i', 50, 11227, "  [Ctrl+Shift+A]"},
    {"miSelectSearchedFiles", "miSelect", 'i', 52, 11405, ""},
    {"miSelectFaultyDuplicates", "miSelect", 'i', 51, 11404, ""},
    {"miSelectHighlighting", "miSelect", 's', 14, 11546, ""},
    // (the twelve colour entries come here)
    {"N4", "miSelectHighlighting", '-', -1, 0, ""},
    {"miSelectAllHighlighted", "miSelectHighlighting", 'i', 12, 11548, " [Ctrl+*]"},
    {"N5", "miSelect", '-', -1, 0, ""},
    {"miSelectAll", "miSelect", 'i', 43, 11221, "  [Ctrl+A]"},
    {"miUnselectAll", "miSelect", 'i', 44, 11225, "  [Ctrl+U]"},
    {"miReverseColumn", "miSelect", 'i', 45, 11222, ""},
    {"miReverseLine", "miSelect", 'i', 46, 11223, ""},
    {"miReverseAll", "miSelect", 'i', 47, 11224, "  [Ctrl+I]"},
    {"miHighlight", "", 's', 14, 11540, ""},
    {"miHighlightSamePath", "miHighlight", '1', -1, 11574, ""},
    {"miHighlightSameName", "miHighlight", '1', -1, 11571, ""},
    {"miHighlightSameExtension", "miHighlight", '1', -1, 11572, ""},
    {"miHighlightSameNameExtension", "miHighlight", '1', -1, 11573, ""},
    {"miHighlightSameDate", "miHighlight", '1', -1, 11575, ""},
    {"miHighlightSameSize", "miHighlight", '1', -1, 11576, ""},
    {"N6", "miHighlight", '-', -1, 0, ""},
    {"miHighlightSameContent", "miHighlight", '1', -1, 11570, ""},
    {"miHighlightSameDimensions", "miHighlight", '1', -1, 11578, ""},
    {"miHighlightSameDuration", "miHighlight", '1', -1, 11579, ""},
    {"miHighlightSameCodec", "miHighlight", '1', -1, 11580, ""},
    {"miHighlightSameRate", "miHighlight", '1', -1, 11577, ""},
    {"miHighlightSameBitrate", "miHighlight", '1', -1, 11581, ""},
    {"N7", "miHighlight", '-', -1, 0, ""},
    {"miHighlightSelection", "miHighlight", 's', -1, 11220, ""},
    {"N8", "miHighlight", '-', -1, 0, ""},
    {"miHighlightGroup", "miHighlight", 'i', 13, 11542, " [*]"},
    {"miHighlightNone", "miHighlight", 'i', 15, 124, " [/]"},
    {"miOrder", "", 's', 23, 11120, ""},
    {"miOrderDuplicates", "miOrder", 's', 60, 11121, ""},
    {"miOrderByFileSize", "miOrderDuplicates", '1', -1, 11130, "  [Ctrl+S]"},
    {"miOrderByFileDate", "miOrderDuplicates", '1', -1, 11131, "  [Ctrl+D]"},
    {"miOrderByExtension", "miOrderDuplicates", '1', -1, 11136, "  [Ctrl+E]"},
    {"miOrderByPathName", "miOrderDuplicates", '1', -1, 11133, "  [Ctrl+J]"},
    {"miOrderByFileName", "miOrderDuplicates", '1', -1, 11134, "  [Ctrl+K]"},
    {"miOrderByDimensions", "miOrderDuplicates", '1', -1, 11135, "  [Ctrl+R]"},
    {"miOrderByDuration", "miOrderDuplicates", '1', -1, 11129, ""},
    {"miOrderByQuality", "miOrderDuplicates", '1', -1, 11132, "  [Ctrl+Q]"},
    {"miOrderByBitrate", "miOrderDuplicates", '1', -1, 11138, ""},
    {"miOrderByRate", "miOrderDuplicates", '1', -1, 11139, ""},
    {"miOrderByMetadataDate", "miOrderDuplicates", '1', -1, 0, ""},
    {"miOrderByModel", "miOrderDuplicates", '1', -1, 11148, ""},
    {"miOrderByTitle", "miOrderDuplicates", '1', -1, 11145, ""},
    {"miOrderByAlbum", "miOrderDuplicates", '1', -1, 11146, ""},
    {"miOrderByArtist", "miOrderDuplicates", '1', -1, 11147, ""},
    {"miOrderByGenre", "miOrderDuplicates", '1', -1, 11151, ""},
    {"miOrderByYear", "miOrderDuplicates", '1', -1, 11150, ""},
    {"N9", "miOrderDuplicates", '-', -1, 0, ""},
    {"miReverseOrder", "miOrderDuplicates", 'i', -1, 11137, "  [Ctrl+X]"},
    {"N10", "miOrderDuplicates", '-', -1, 0, ""},
    {"miAscendingOrder", "miOrderDuplicates", '2', -1, 12210, "  [Ctrl+ +]"},
    {"miDescendingOrder", "miOrderDuplicates", '2', -1, 12212, "  [Ctrl+ -]"},
    {"miOrderGroups", "miOrder", 's', 61, 11122, ""},
    {"miGroupOrderBySelectedCount", "miOrderGroups", '1', -1, 11127, ""},
    {"miGroupOrderByFileCount", "miOrderGroups", '1', -1, 11140, "  [Ctrl+Shift+Q]"},
    {"miGroupOrderByDuplicateVolume", "miOrderGroups", '1', -1, 11141, "  [Ctrl+Shift+V]"},
    {"miGroupOrderByMasterSize", "miOrderGroups", '1', -1, 11142, "  [Ctrl+Shift+S]"},
    {"miGroupOrderByMasterName", "miOrderGroups", '1', -1, 11128, "  [Ctrl+Shift+K]"},
    {"miGroupOrderByMediaType", "miOrderGroups", '1', -1, 11144, "  [Ctrl+Shift+E]"},
    {"miGroupOrderByDimensions", "miOrderGroups", '1', -1, 11135, "  [Ctrl+Shift+R]"},
    {"miGroupOrderByMetadataDate", "miOrderGroups", '1', -1, 0, ""},
    {"miGroupOrderByModel", "miOrderGroups", '1', -1, 0, ""},
    {"miGroupOrderByTitle", "miOrderGroups", '1', -1, 0, ""},
    {"miGroupOrderByAlbum", "miOrderGroups", '1', -1, 0, ""},
    {"miGroupOrderByArtist", "miOrderGroups", '1', -1, 0, ""},
    {"miGroupOrderByGenre", "miOrderGroups", '1', -1, 0, ""},
    {"miGroupOrderByYear", "miOrderGroups", '1', -1, 0, ""},
    {"N11", "miOrderGroups", '-', -1, 0, ""},
    {"miGroupAscendingOrder", "miOrderGroups", '2', -1, 12210, "  [Ctrl+Shift+ +]"},
    {"miGroupDescendingOrder", "miOrderGroups", '2', -1, 12212, "  [Ctrl+Shift+ -]"},
    {"N12", "", '-', -1, 0, ""},
    {"miPanelSize", "", 'i', 54, 0, ""},
    {"miShowSimilarity", "", 'c', -1, 11521, "  [F2]"},
    {"miShowSingleItems", "", 'c', -1, 11446, "  [F3]"},
    {"miShowHidden", "", 'i', 34, 11440, "  [F4]"},
    {"miRefreshDisplay", "", 'i', 38, 11209, "  [F5]"},
    {"miFullScreen", "", 'i', 16, 11208, "  [F11]"},
};

// Duplicate order codes by entry, and group order codes.
const std::pair<const char *, int> kItemOrders[] = {
    {"miOrderByPathName", 1},    {"miOrderByFileName", 2},     {"miOrderByFileDate", 3},
    {"miOrderByFileSize", 4},    {"miOrderByExtension", 5},    {"miOrderByQuality", 6},
    {"miOrderByDimensions", 7},  {"miOrderByBitrate", 8},      {"miOrderByRate", 9},
    {"miOrderByDuration", 10},   {"miOrderByMetadataDate", 11}, {"miOrderByTitle", 12},
    {"miOrderByAlbum", 13},      {"miOrderByArtist", 14},      {"miOrderByGenre", 15},
    {"miOrderByYear", 16},       {"miOrderByModel", 17}};
// Ctrl+letter orders the files by itemOrder; with Shift as well, the groups by groupOrder (0:
// the same as without Shift). groupNeedsMedia: the group order is not offered for identical
// content. A key whose itemOrder is 0 does nothing without Shift.
struct TOrderKey {
    // A Qt key code, compared with the key GridKeyDown receives.
    int key;
    // A code from kGroupOrders; 0 sends Ctrl+Shift+key on to the file order.
    int groupOrder;
    // A code from kItemOrders; 0 makes Ctrl+key return false so the key goes on to the grid.
    int itemOrder;
    // True keeps Ctrl+Shift+key from ordering the groups when the scan's mode is 0; the key is
    // still used up.
    bool groupNeedsMedia;
};
// Worked cases: Ctrl+S orders files by 4. Ctrl+Shift+S orders groups by 4. Ctrl+Shift+D has no
// group order, so it orders files by 3. Ctrl+V has no file order and returns false.
const TOrderKey kOrderKeys[] = {
    {Qt::Key_D, 0, 3, false}, {Qt::Key_E, 5, 5, true},  {Qt::Key_J, 0, 1, false},
    {Qt::Key_K, 6, 2, false}, {Qt::Key_Q, 2, 6, false}, {Qt::Key_R, 7, 7, false},
    {Qt::Key_S, 4, 4, false}, {Qt::Key_V, 3, 0, false},
};

// The codes are what GroupOrder stores, signed, in the scan's GroupOrder. GroupOrder treats codes
// 8 and up as needing metadata.
const std::pair<const char *, int> kGroupOrders[] = {
    {"miGroupOrderBySelectedCount", 1}, {"miGroupOrderByFileCount", 2},
    {"miGroupOrderByDuplicateVolume", 3}, {"miGroupOrderByMasterSize", 4},
    {"miGroupOrderByMediaType", 5},     {"miGroupOrderByMasterName", 6},
    {"miGroupOrderByDimensions", 7},    {"miGroupOrderByMetadataDate", 8},
    {"miGroupOrderByTitle", 9},         {"miGroupOrderByAlbum", 10},
    {"miGroupOrderByArtist", 11},       {"miGroupOrderByGenre", 12},
    {"miGroupOrderByYear", 13},         {"miGroupOrderByModel", 14}};
// Highlight entries by mode.
const std::pair<const char *, int> kHighlights[] = {
    {"miHighlightSamePath", 1},     {"miHighlightSameName", 2},
    {"miHighlightSameDate", 3},     {"miHighlightSameSize", 4},
    {"miHighlightSameExtension", 5}, {"miHighlightSameNameExtension", 6},
    {"miHighlightSameContent", 7},  {"miHighlightSameDimensions", 8},
    {"miHighlightSameDuration", 9}, {"miHighlightSameCodec", 10},
    {"miHighlightSameRate", 11},    {"miHighlightSameBitrate", 12}};

// Takes the shared container's image list when one exists. Otherwise it builds a function-local
// container once, on first use, and keeps it for the rest of the run.
const TImageList &MenuPictures() {
    if (dmContainer) return dmContainer->ilPopupMenuGrid;
    static const TdmContainer own;
    return own.ilPopupMenuGrid;
}

// Any index outside the list, -1 included, gives an empty icon, so rows without a picture need no
// special case.
QIcon Picture(int index) {
    const TImageList &list = MenuPictures();
    if (index < 0 || index >= list.Count()) return QIcon();
    return QIcon(QPixmap::fromImage(list.Images[index]));
}

// A menu text shows '&' as it is (the menu has no automatic accelerators).
QString Plain(QString text) {
    // Example: a caption "A & B" becomes "A && B", which the menu shows as "A & B" and does not
    // take as an accelerator mark.
    return text.replace(u'&', QStringLiteral("&&"));
}

// True when identical content is compared: mode 1, or mode 0 with the same-content criterion. Here
// the master entries and the volume and master-size group orders apply.
bool ContentCompared(const TScanCriteria &c) {
    return c.iMode == 1 || (c.iMode == 0 && c.bSameContent);
}

// Function-local static registry from each grid to its menu; the constructor adds to it, the
// destructor erases from it and GridMenuOf reads it.
std::map<TScanDrawGrid *, TGridMenu *> &Menus() {
    static std::map<TScanDrawGrid *, TGridMenu *> menus;
    return menus;
}

} // namespace

// The order is needed: Wire looks entries up by name and uses the colour-entry lists that Build
// fills, and SetMenuCaptions writes the text of entries that must already exist.
TGridMenu::TGridMenu(TScanDrawGrid *grid) : grid_(grid), commands_(grid) {
    Build();
    Wire();
    SetMenuCaptions();
    // Keys can reach either the grid or its viewport, so both are filtered; context-menu events
    // are taken only from the viewport.
    grid_->installEventFilter(this);
    grid_->viewport()->installEventFilter(this);
    Menus()[grid_] = this;
}

// The popup has no parent widget, so it is deleted here. The registry entry goes first so that
// GridMenuOf never returns a menu that is being destroyed.
TGridMenu::~TGridMenu() {
    Menus().erase(grid_);
    delete selectForm_;
    delete pmGrid_;
}

// Returns null for an unknown name. Show, Enable and SetCaption test for that; the direct
// Item(...)-> calls elsewhere depend on the name being in kRows.
QAction *TGridMenu::Item(const QString &name) const {
    auto it = items_.find(name);
    return it == items_.end() ? nullptr : it->second;
}

QMenu *TGridMenu::SubMenu(const QString &name) const {
    auto it = menus_.find(name);
    return it == menus_.end() ? nullptr : it->second;
}

// The action is created with empty text, because SetMenuCaptions writes every caption afterwards.
// The image index is kept as a property even when it is -1.
QAction *TGridMenu::Add(QMenu *menu, const char *name, int image) {
    QAction *a = menu->addAction(QString());
    a->setObjectName(QString::fromLatin1(name));
    if (image >= 0) a->setIcon(Picture(image));
    a->setIconVisibleInMenu(true);
    a->setProperty("imageIndex", image);
    items_[a->objectName()] = a;
    return a;
}

// The sub-menu's own action is filed in items_ as well as in menus_, so Show, Enable and
// SetCaption work on a sub-menu by its name in the same way as on an entry.
QMenu *TGridMenu::AddSub(QMenu *menu, const char *name, int image) {
    auto *sub = new QMenu(menu);
    sub->setObjectName(QString::fromLatin1(name));
    QAction *a = sub->menuAction();
    a->setObjectName(QString::fromLatin1(name));
    if (image >= 0) a->setIcon(Picture(image));
    a->setProperty("imageIndex", image);
    menu->addMenu(sub);
    items_[a->objectName()] = a;
    menus_[a->objectName()] = sub;
    return sub;
}

// Reads kRows top to bottom, so every entry's place follows the row order. Each radio group is
// created on first use and owned by this object.
void TGridMenu::Build() {
    // The menu is not a child widget of the grid (a popup of its own), but goes with it.
    pmGrid_ = new QMenu();
    pmGrid_->setObjectName(QStringLiteral("pmGrid"));
    std::map<QString, QActionGroup *> groups;
    // Key example: parent "miOrderGroups" with kind '1' gives "miOrderGroups1". Every '1' row
    // under that sub-menu joins this one group.
    auto group = [&](const char *parent, char kind) {
        const QString key = QString::fromLatin1(parent) + QChar(kind);
        QActionGroup *&g = groups[key];
        if (!g) {
            g = new QActionGroup(this);
            g->setExclusive(true);
        }
        return g;
    };
    for (const TRow &r : kRows) {
        // An empty parent means the top-level popup. Otherwise the parent must already have been
        // built by an earlier 's' row, or at() throws.
        QMenu *parent = r.parent[0] ? menus_.at(QString::fromLatin1(r.parent)) : pmGrid_;
        switch (r.kind) {
        case '-': {
            QAction *s = parent->addSeparator();
            s->setObjectName(QString::fromLatin1(r.name));
            items_[s->objectName()] = s;
            break;
        }
        case 's': AddSub(parent, r.name, r.image); break;
        default: {
            QAction *a = Add(parent, r.name, r.image);
            if (r.kind == '1' || r.kind == '2' || r.kind == 'c') a->setCheckable(true);
            if (r.kind == '1' || r.kind == '2') group(r.parent, r.kind)->addAction(a);
            break;
        }
        }
        // The twelve colour entries of the Select > Highlighting sub-menu come first in it.
        if (qstrcmp(r.name, "miSelectHighlighting") == 0) {
            // Added straight after the sub-menu row, so these twelve come before the separator and
            // the rows that follow in kRows.
            QMenu *m = menus_.at(QStringLiteral("miSelectHighlighting"));
            for (int n = 0; n < 12; ++n) {
                // Add files the action under the shared name first. The next lines rename it, drop
                // that shared key and file it under the numbered name, so only
                // "miSelectHighlightColor0" to "11" are left in items_.
                QAction *a = Add(m, "miSelectHighlightColor", n);
                a->setObjectName(QStringLiteral("miSelectHighlightColor%1").arg(n));
                items_.erase(QStringLiteral("miSelectHighlightColor"));
                items_[a->objectName()] = a;
                // The colour number travels in the action's data and is read back when the entry
                // is triggered.
                a->setData(n);
                selectColorItems_.push_back(a);
            }
        }
        if (qstrcmp(r.name, "miHighlightSelection") == 0) {
            QMenu *m = menus_.at(QStringLiteral("miHighlightSelection"));
            QAction *sel = m->menuAction();
            // The sub-menu's own action becomes one of the highlight-mode radios, so
            // SyncHighlightChecks can check it for mode 13, meaning a selection colour.
            sel->setCheckable(true);
            group("miHighlight", '1')->addAction(sel);
            for (int n = 0; n < 12; ++n) {
                QAction *a = Add(m, "miHighlightColor", n);
                a->setObjectName(QStringLiteral("miHighlightColor%1").arg(n));
                items_.erase(QStringLiteral("miHighlightColor"));
                items_[a->objectName()] = a;
                a->setData(n);
                highlightColorItems_.push_back(a);
            }
        }
    }
    // These at() calls throw if kRows has no '1' or '2' rows under these sub-menus, so the tables
    // and these keys must stay matched.
    orderCrit_ = groups.at(QStringLiteral("miOrderDuplicates1"));
    orderDir_ = groups.at(QStringLiteral("miOrderDuplicates2"));
    groupCrit_ = groups.at(QStringLiteral("miOrderGroups1"));
    groupDir_ = groups.at(QStringLiteral("miOrderGroups2"));
    highlightModes_ = groups.at(QStringLiteral("miHighlight1"));
    // A radio group of the platform menu may have no entry checked.
    for (QActionGroup *g : {orderCrit_, groupCrit_, highlightModes_})
        g->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    // Descending is in force from the start, so an order chosen before any direction is stored
    // with a negative code.
    Item("miDescendingOrder")->setChecked(true);
    Item("miGroupDescendingOrder")->setChecked(true);
}

// Unknown names are ignored; the text goes through Plain so an '&' in a translation shows as
// written.
void TGridMenu::SetCaption(const char *name, const QString &text) {
    if (QAction *a = Item(QString::fromLatin1(name))) a->setText(Plain(text));
}

// Every row with a text id gets language text plus suffix. The rows with id 0 are filled by the
// lines after the loop, so any new id-0 row needs a line here.
void TGridMenu::SetMenuCaptions() {
    for (const TRow &r : kRows)
        if (r.id && r.kind != '-') SetCaption(r.name, GetLangString(r.id) + QString::fromUtf8(r.suffix));
    SetCaption("miCancelForceAsNotSimilar",
               GetLangStringArg(11523, u'"' + GetLangString(11522) + u'"'));
    const QString metaDate =
        GetLangString(11149) + QStringLiteral(" (") + GetLangString(15950) + u')';
    SetCaption("miOrderByMetadataDate", metaDate);
    // The group orders without their own id copy the file order's caption. This has to come after
    // the loop and after the metadata-date line, or it would copy empty text.
    const std::pair<const char *, const char *> same[] = {
        {"miGroupOrderByMetadataDate", "miOrderByMetadataDate"},
        {"miGroupOrderByModel", "miOrderByModel"},   {"miGroupOrderByTitle", "miOrderByTitle"},
        {"miGroupOrderByAlbum", "miOrderByAlbum"},   {"miGroupOrderByArtist", "miOrderByArtist"},
        {"miGroupOrderByGenre", "miOrderByGenre"},   {"miGroupOrderByYear", "miOrderByYear"}};
    for (const auto &[group, item] : same)
        Item(QString::fromLatin1(group))->setText(Item(QString::fromLatin1(item))->text());
    // Both colour lists hold twelve entries from Build. Only colours 0 to 9 name a key in their
    // caption, because GridKeyDown handles just the ten digit keys.
    for (int n = 0; n < 12; ++n) {
        const QString base = GetLangStringArg(11544, QString::number(n));
        selectColorItems_[size_t(n)]->setText(
            Plain(n < 10 ? base + QStringLiteral(" [Ctrl+%1]").arg(n) : base));
        highlightColorItems_[size_t(n)]->setText(
            Plain(n < 10 ? base + QStringLiteral(" [%1]").arg(n) : base));
    }
    // The caption follows the group column's state: a width of 10 counts as reduced.
    // ReduceGroupColumn and RestoreGroupColumn keep the same rule.
    SetCaption("miPanelSize", GetLangString(grid_->ColWidth(0) == 10 ? 11352 : 11350));
    SetCaption("miExportCsv", QStringLiteral("CSV…"));
    SetCaption("miExportHtml", QStringLiteral("HTML…"));
    SetCaption("miExportXml", QStringLiteral("XML…"));
    SetCaption("miExportJson", QStringLiteral("JSON…"));
}

// Collapses the column and switches the panel-size caption, so the next click on that entry
// restores it.
void TGridMenu::ReduceGroupColumn() {
    grid_->SetGroupColumnCollapsed(true);
    SetCaption("miPanelSize", GetLangString(11352));
}

void TGridMenu::RestoreGroupColumn() {
    grid_->SetGroupColumnCollapsed(false);
    SetCaption("miPanelSize", GetLangString(11350));
}

// Unknown names are ignored, so a name missing from kRows hides nothing and raises no error.
void TGridMenu::Show(const char *name, bool visible) {
    if (QAction *a = Item(QString::fromLatin1(name))) a->setVisible(visible);
}

void TGridMenu::Enable(const char *name, bool enabled) {
    if (QAction *a = Item(QString::fromLatin1(name))) a->setEnabled(enabled);
}

// Example: a file is right-clicked in group G, then a batch moves it to group H. Its Link group no
// longer equals clickedGroup_, so the result is null and no command acts on it.
TScanItem *TGridMenu::ClickedItem() const {
    // A batch that arrived since the click may have re-sorted the group: act only on the file
    // that was clicked, and only while it is still shown in that group.
    if (!clicked_ || !clicked_->Link || clicked_->Link->Group != clickedGroup_) return nullptr;
    TGroupItems *g = clicked_->Link->Group;
    if (std::find(grid_->VisibleGroups.begin(), grid_->VisibleGroups.end(), g) ==
            grid_->VisibleGroups.end() ||
        TScanItemLink::IsHidden(clicked_->Link.get()))
        return nullptr;
    return clicked_;
}

// Runs before every popup. It records the clicked cell and file, which the commands read through
// downCell_ and ClickedItem, and then fits the entries to that cell and to the scan.
void TGridMenu::PrepareForCell(std::pair<int, int> cell) {
    downCell_ = cell;
    grid_->SetDownCell(cell);
    TScanItem *item = grid_->GetItemAt(cell.first, cell.second);
    clicked_ = item;
    clickedGroup_ = item && item->Link ? item->Link->Group : nullptr;

    TScan *scan = grid_->Scan();
    // Without a scan, default criteria stand in, so the visibility rules below still have values
    // to test.
    TScanCriteria none;
    const TScanCriteria &c = scan ? scan->Criteria : none;
    const int mode = c.iMode;
    // A click in column 0 or row 0 is not on a file cell and hides most entries. The panel-size
    // entry is the opposite case, shown only for column 0 below the first row.
    const bool onCell = cell.first != 0 && cell.second != 0;
    const bool images = c.IsMediaEnabled(1), videos = c.IsMediaEnabled(2),
               audio = c.IsMediaEnabled(3);
    const bool busy = commands_.Busy();
    const auto &marked = grid_->MarkedItems();
    const bool isAudio = item && item->Card && item->Card->FT == FtAudio;

    Show("miOpen", onCell);
    Show("miViewer", onCell && mode != 0);
    Show("miInternalPlayer", isAudio);
    Show("miExplorer", onCell);
    Show("miShowProperties", onCell);
    Show("miLocate", onCell);
    Show("N1", onCell);
    Show("miRename", onCell);
    Show("miDeleteItem", false);
    Show("miDeleteEmptyFolders", onCell);
    Show("miDefineAsMaster", onCell && ContentCompared(c));
    Show("N2", onCell);
    Show("miSelection", onCell);
    Show("miDelete", onCell);
    Show("miCopyTo", onCell);
    Show("miResetAnomalyFlag", onCell);
    Show("miSimilarity", onCell && mode != 0);
    Show("miForceAsNotSimilar", onCell && mode == 1);
    Show("miCancelForceAsNotSimilar", onCell && mode != 0);
    Show("miSelect", onCell);
    Show("miSelectSearchedFiles", onCell && scan && scan->Params.CompareFilesMode);
    Show("miSelectFaultyDuplicates", onCell);
    Show("miHighlight", onCell);
    Show("miHighlightSameContent", mode != 0 || !c.bSameContent);
    Show("miHighlightSameDimensions", onCell && (images || videos));
    for (const char *n : {"miHighlightSameDuration", "miHighlightSameCodec", "miHighlightSameRate",
                          "miHighlightSameBitrate"})
        Show(n, onCell && (videos || audio));
    Show("miOrder", onCell);
    Show("miOrderByQuality", onCell && mode != 0);
    for (const char *n : {"miOrderByDimensions", "miOrderByMetadataDate", "miOrderByModel",
                          "miGroupOrderByDimensions", "miGroupOrderByMetadataDate",
                          "miGroupOrderByModel"})
        Show(n, onCell && (images || videos));
    for (const char *n : {"miOrderByBitrate", "miOrderByRate", "miOrderByDuration"})
        Show(n, onCell && (videos || audio));
    for (const char *n : {"miOrderByTitle", "miOrderByAlbum", "miOrderByArtist", "miOrderByGenre",
                          "miOrderByYear", "miGroupOrderByTitle", "miGroupOrderByAlbum",
                          "miGroupOrderByArtist", "miGroupOrderByGenre", "miGroupOrderByYear"})
        Show(n, onCell && audio);
    Show("miGroupOrderBySelectedCount", onCell);
    Show("miGroupOrderByFileCount", onCell);
    Show("miGroupOrderByMediaType", onCell && mode != 0);
    Show("miGroupOrderByDuplicateVolume", onCell && ContentCompared(c));
    Show("miGroupOrderByMasterSize", onCell && ContentCompared(c));
    Show("N12", onCell);
    Show("miPanelSize", cell.first == 0 && cell.second > 0);
    Show("miShowSimilarity", onCell && mode == 1);
    Show("miShowSingleItems", onCell && !(mode == 2 && c.bDisplayGroupsWith1Item));
    Show("miShowHidden", onCell);

    // The two toggles show their check state through a picture as well. Each time the menu opens,
    // that picture is picked again from the check.
    Item("miShowSingleItems")->setIcon(Picture(Item("miShowSingleItems")->isChecked() ? 36 : 37));
    Item("miShowSimilarity")->setIcon(Picture(Item("miShowSimilarity")->isChecked() ? 32 : 33));
    SetCaption("miPanelSize", GetLangString(grid_->ColWidth(0) == 10 ? 11352 : 11350));

    // What depends on a running job is decided at every opening, wherever the click was, so
    // that no entry stays enabled from before a job started.
    const bool ended = commands_.ScanEnded();
    Enable("miShowSingleItems", ended && !busy);
    Enable("miRefreshDisplay", !busy);
    Enable("miSelect", !busy);
    Enable("miOrder", !busy);
    Enable("miHighlight", !busy);
    // The Selection sub-menu is disabled while nothing is marked, so none of the commands on
    // marked files can be reached with an empty selection.
    Enable("miSelection", !marked.empty() && !busy);
    if (busy) {
        Enable("miDefineAsMaster", false);
        Enable("miDeleteItem", false);
        Enable("miRename", false);
    }
    // The remaining states only matter for entries that are shown on a file cell; outside one they
    // are hidden anyway.
    if (!onCell) return;

    Enable("miOpen", item && !(item->Card && item->Card->FF == FfFolder));
    Enable("miViewer", item != nullptr);
    Enable("miExplorer", item != nullptr);
    Enable("miShowProperties", item != nullptr);
    // Needs a listed file whose Link state is below 2, in column 2 or further right, and no
    // running job.
    Enable("miDefineAsMaster",
           item && item->Link && item->Link->State < 2 && cell.first >= 2 && !busy);
    Enable("miDeleteItem", item && !busy);
    Enable("miRename", item && !busy);
    Enable("miHighlightSelection", !marked.empty());
    bool single = false;
    // A single visible group holding only one file is enough to disable forcing as not similar for
    // all groups.
    for (TGroupItems *g : grid_->VisibleGroups) single = single || g->Count() == 1;
    Enable("miForceAsNotSimilar", !single);
    Enable("miCancelForceAsNotSimilar", commands_.CanCancelForceAsNotSimilar());
    bool masterMarked = false, remote = false, folder = false, anomalyMarked = false,
         anomaly = false;
    for (TGroupItems *g : grid_->VisibleGroups) {
        // A marked file in the first slot of any visible group disables Replace by. So does any
        // marked file on a device or in an archive, found in the loop over marked files below.
        if (g->Count() > 0 && g->At(0)->Link && g->At(0)->Link->Checked) masterMarked = true;
        for (const TScanItem *i : *g) {
            if (!i->Link) continue;
            if (i->Link->State == 1) {
                anomaly = true;
                if (i->Link->Checked) anomalyMarked = true;
            }
        }
    }
    // Marked files whose Link state is 2 or more, or with no Link, are skipped, so they neither
    // block Replace by nor hard links.
    for (const TScanItem *i : marked) {
        if (!i->Link || i->Link->State >= 2) continue;
        if (i->DeviceObject() || i->Archive()) remote = true;
        if (i->Card && i->Card->FF == FfFolder) folder = true;
    }
    Enable("miReplaceBy", !masterMarked && !remote);
    Enable("miReplaceByHardLinks", !folder);
    Enable("miResetAnomalyFlag", anomalyMarked);
    Enable("miSelectFaultyDuplicates", anomaly);
}

// ---- Orders ----

namespace {

// Puts a criterion group's check back on the order in force (none for 0) after a command that
// did not change it.
template <size_t N>
void CheckOrder(QActionGroup *group, const std::pair<const char *, int> (&table)[N], int code,
                const std::function<QAction *(const QString &)> &item) {
    // Code 0, the state after ReverseOrder, matches no row because the tables start at 1, so the
    // group ends with nothing checked.
    if (QAction *c = group->checkedAction()) c->setChecked(false);
    for (const auto &[name, k] : table)
        if (k == std::abs(code)) item(QString::fromLatin1(name))->setChecked(true);
}

} // namespace

// Codes 6 to 10 need media facts and 11 to 17 need metadata. A load that was cancelled or refused
// makes LoadAll return true, and then nothing is re-sorted.
void TGridMenu::OrderItems(int code) {
    TScan *scan = grid_->Scan();
    if (!scan) return;
    // The media orders read the facts the scan left unread first; a cancelled read changes
    // nothing.
    const bool info = code >= 6 && code <= 10, meta = code >= 11 && code <= 17;
    if ((info && commands_.InfoPreloadApplies() && commands_.LoadAllMediaInfo()) ||
        (meta && commands_.MetadataPreloadApplies() && commands_.LoadAllMetadata())) {
        // Qt has already checked the triggered entry, so the check is put back on the order that
        // stays in force.
        CheckOrder(orderCrit_, kItemOrders, scan->ItemOrder,
                   [this](const QString &name) { return Item(name); });
        return;
    }
    // Checks the entry here as well, because keys call this method without triggering the action.
    for (const auto &[name, k] : kItemOrders)
        if (k == code) Item(QString::fromLatin1(name))->setChecked(true);
    // Example: file size is code 4; with ascending checked it is stored as 4, with descending as
    // -4. The same signed value also becomes the sort column.
    const int signed_ = Item("miAscendingOrder")->isChecked() ? code : -code;
    scan->ItemOrder = signed_;
    scan->ItemSortColumn = signed_;
    grid_->SortDuplicates();
}

// Keeps the criterion and flips only the sign. Example: ItemOrder -7 and ascending gives 7. An
// order of 0 stays 0.
void TGridMenu::OrderDirection(bool ascending) {
    TScan *scan = grid_->Scan();
    if (!scan) return;
    Item(ascending ? "miAscendingOrder" : "miDescendingOrder")->setChecked(true);
    const int a = std::abs(scan->ItemOrder);
    scan->ItemOrder = ascending ? a : -a;
    scan->ItemSortColumn = scan->ItemOrder;
    grid_->SortDuplicates();
}

void TGridMenu::GroupOrder(int code) {
    TScan *scan = grid_->Scan();
    if (!scan) return;
    // Codes 8 and up are the metadata group orders. A cancelled or refused metadata load puts the
    // check back and leaves the groups as they were.
    if (code >= 8 && commands_.MetadataPreloadApplies() && commands_.LoadAllMetadata()) {
        CheckOrder(groupCrit_, kGroupOrders, scan->GroupOrder,
                   [this](const QString &name) { return Item(name); });
        return;
    }
    // The check is moved only once the scan has ended; the new code is stored and sorted whether
    // or not it ended.
    if (commands_.ScanEnded())
        for (const auto &[name, k] : kGroupOrders)
            if (k == code) Item(QString::fromLatin1(name))->setChecked(true);
    scan->GroupOrder = Item("miGroupAscendingOrder")->isChecked() ? code : -code;
    grid_->SortGroups();
    grid_->viewport()->update();
}

void TGridMenu::GroupDirection(bool ascending) {
    TScan *scan = grid_->Scan();
    if (!scan) return;
    Item(ascending ? "miGroupAscendingOrder" : "miGroupDescendingOrder")->setChecked(true);
    const int a = std::abs(scan->GroupOrder);
    scan->GroupOrder = ascending ? a : -a;
    grid_->SortGroups();
    grid_->viewport()->update();
}

// Puts the files of each visible group in reverse, which matches no named criterion. The stored
// order becomes 0 and no criterion stays checked.
void TGridMenu::ReverseOrder() {
    TScan *scan = grid_->Scan();
    if (scan) {
        scan->ItemOrder = 0;
        scan->ItemSortColumn = 0;
    }
    if (QAction *c = orderCrit_->checkedAction()) c->setChecked(false);
    // Whatever each group's Reverse returns is passed to the grid's masters volume, and then the
    // counters are reported once for all groups.
    for (TGroupItems *g : grid_->VisibleGroups) grid_->AddMastersVolume(g->Reverse());
    if (grid_->OnCountersChanged) grid_->OnCountersChanged();
    grid_->viewport()->update();
}

// Mode 0 clears every check, 13 checks the selection-colour sub-menu's own action, and 1 to 12
// check the kHighlights row with that mode.
void TGridMenu::SyncHighlightChecks() {
    const int mode = commands_.HighlightMode();
    if (mode == 0) {
        if (QAction *c = highlightModes_->checkedAction()) c->setChecked(false);
        return;
    }
    if (mode == 13) {
        Item("miHighlightSelection")->setChecked(true);
        return;
    }
    for (const auto &[name, m] : kHighlights)
        if (m == mode) Item(QString::fromLatin1(name))->setChecked(true);
}

// ---- File commands ----

bool TGridMenu::RefuseBusy() {
    if (!commands_.Busy()) return false;
    AskQuestion(commands_.Questions, {BusyMessageText(), qkWarning, nullptr, false});
    return true;
}

// Deletion is decided on a view whose marked files are only this one file. The extra text id is
// passed on to DecideDelete for this single-file case.
void TGridMenu::DeleteItem(TScanItem *item) {
    if (!item || RefuseBusy()) return;
    TCommandView v = commands_.MakeView();
    v.MarkedItems = {item};
    commands_.RunJob(DecideDelete(v, DeleteToTrash, true, 11283));
}

void TGridMenu::DeleteSelected() {
    if (RefuseBusy() || grid_->MarkedItems().empty()) return;
    TCommandView v = commands_.MakeView();
    commands_.RunJob(DecideDelete(v, DeleteToTrash, true));
}

// where: 0 asks for a folder, 1 asks for per-group sub-folders, 2 uses the desktop, and any other
// value uses the storage folder. A move passes where == 3 on to DecideMove.
void TGridMenu::CopyOrMove(bool copy, int where) {
    if (RefuseBusy() || grid_->MarkedItems().empty()) return;
    QString destination;
    QStringList names;
    QStringList *subFolders = nullptr;
    switch (where) {
    case 0:
        destination = PickFolder ? PickFolder(copy) : QString();
        break;
    case 1:
        // The sub-folder dialog can be refused, or can end with no names. Either way nothing runs,
        // and the names list is handed on only when it is used.
        if (!AskSubFolders || !AskSubFolders(copy, destination, names)) return;
        subFolders = &names;
        break;
    case 2:
        destination = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        break;
    default: destination = commands_.Settings.StorageFolder; break;
    }
    TCommandView v = commands_.MakeView();
    commands_.RunJob(copy ? DecideCopy(v, destination, true, subFolders)
                          : DecideMove(v, destination, true, subFolders, where == 3));
}

// Acts only on the clicked file while ClickedItem still returns it; the grid is repainted only
// when the dialog returns 1.
void TGridMenu::RenameOne() {
    TScanItem *item = ClickedItem();
    if (!item || RefuseBusy()) return;
    if (ShowRename1ItemDialog(item, commands_.Questions) == 1) grid_->viewport()->update();
}

void TGridMenu::RenameSelected() {
    if (RefuseBusy()) return;
    // The name patterns may use metadata and media facts: both are read first, each on its
    // own (cancelling the first does not skip the second); either cancelled, no dialog.
    bool cancelled = false;
    if (commands_.MetadataPreloadApplies()) cancelled = commands_.LoadAllMetadata();
    if (commands_.InfoPreloadApplies() && commands_.LoadAllMediaInfo()) cancelled = true;
    if (cancelled) return;
    TScan *scan = grid_->Scan();
    // The dialog takes a QList copy of the visible groups, so the grid's vector is not handed to
    // it.
    QList<TGroupItems *> groups(grid_->VisibleGroups.begin(), grid_->VisibleGroups.end());
    const int32_t mode = scan ? scan->Criteria.iMode : 0;
    if (ShowRenameNItems)
        ShowRenameNItems(groups, mode);
    else
        ShowRenameNItemsDialog(grid_, groups, mode, [this] { grid_->ClearOperationStates(); });
    grid_->viewport()->update();
}

// At most one selection form at a time. The form clears selectForm_ through Forget and deletes
// itself when closed, which lets a later call open a new one.
void TGridMenu::SelectDuplicates() {
    if (OpenSelectionForm) {
        OpenSelectionForm();
        return;
    }
    if (selectForm_) return;
    TScan *scan = grid_->Scan();
    TSelectItemsHost host;
    host.VisibleGroups = &grid_->VisibleGroups;
    // Created once and kept, so every form opened later marks through the same forwarding object.
    if (!marks_) marks_ = std::make_unique<TGridMarks>(grid_);
    host.Marks = marks_.get();
    host.Refresh = [this] { grid_->RefreshSelectionStatus(); };
    host.GoTo = [this](int which) { commands_.GoTo(which); };
    host.Forget = [this] { selectForm_ = nullptr; };
    host.SimilarMode = scan && scan->Criteria.iMode == 1;
    host.Sensitivity = scan ? scan->Criteria.iSensibility : 0;
    // When the clicked file is still valid, its name and folder are passed in as the form's
    // starting values.
    if (TScanItem *item = ClickedItem()) {
        host.SeedName = item->NameText();
        host.SeedFolder = item->FolderText();
    }
    host.PickFolder = [this](const QString &start) {
        return PickFolderFrom ? PickFolderFrom(start) : QString();
    };
    auto *form = new TfSelectItems(grid_->window(), std::move(host));
    form->setAttribute(Qt::WA_DeleteOnClose);
    selectForm_ = form;
    form->show();
}

// ---- Wiring ----

void TGridMenu::Wire() {
    // Connects an entry's triggered signal to fn, with this object as context, so the connection
    // ends when the menu is destroyed.
    auto on = [this](const char *name, std::function<void()> fn) {
        connect(Item(QString::fromLatin1(name)), &QAction::triggered, this, [fn] { fn(); });
    };
    // Lambdas capture this reference to the commands_ member; it stays valid for as long as the
    // connections live.
    TGridCommands &c = commands_;
    on("miOpen", [this] { commands_.OpenItem(ClickedItem(), false); });
    // A double click opens the file, with Shift through the program its extension is
    // registered with.
    connect(grid_, &TScanDrawGrid::itemActivated, this,
            [this](TScanItem *item, Qt::KeyboardModifiers mods) {
                commands_.OpenItem(item, mods.testFlag(Qt::ShiftModifier));
            });
    // Only when the scan's mode is not 0; the viewer gets the clicked file and the cell recorded
    // by PrepareForCell.
    on("miViewer", [this] {
        TScan *s = grid_->Scan();
        if (OpenViewer && s && s->Criteria.iMode != 0)
            OpenViewer(ClickedItem(), downCell_.first, downCell_.second);
    });
    on("miInternalPlayer", [this] {
        if (PlayItem && ClickedItem()) PlayItem(ClickedItem());
    });
    on("miExplorer", [this] { commands_.ShowLocation(ClickedItem()); });
    on("miShowProperties", [this] { commands_.ShowProperties(ClickedItem()); });
    on("miRename", [this] { RenameOne(); });
    on("miDeleteItem", [this] { DeleteItem(ClickedItem()); });
    on("miLocate", [this] { grid_->LocateItem(); });
    on("miDeleteEmptyFolders", [this] {
        if (RefuseBusy()) return;
        TCommandView v = commands_.MakeView();
        commands_.RunJob(DecideDeleteEmptyFolders(v));
    });
    on("miDefineAsMaster", [this] {
        if (!RefuseBusy()) commands_.DefineAsMaster(ClickedItem());
    });
    on("miOpenSelected", [this] { commands_.OpenSelected(OpenLimitText ? OpenLimitText() : "0"); });
    on("miDeleteSelected", [this] { DeleteSelected(); });
    on("miDeleteFolders", [this] {
        if (RefuseBusy() || grid_->MarkedItems().empty()) return;
        TCommandView v = commands_.MakeView();
        commands_.RunJob(DecideDeleteFolders(v, DeleteToTrash));
    });
    on("miCopyToFolder", [this] { CopyOrMove(true, 0); });
    on("miCopyToSeparateFolders", [this] { CopyOrMove(true, 1); });
    on("miCopyToDesktop", [this] { CopyOrMove(true, 2); });
    on("miMoveToFolder", [this] { CopyOrMove(false, 0); });
    on("miMoveToSeparateFolders", [this] { CopyOrMove(false, 1); });
    on("miMoveToDesktop", [this] { CopyOrMove(false, 2); });
    on("miMoveToStorageFolder", [this] { CopyOrMove(false, 3); });
    on("miRenameSelected", [this] { RenameSelected(); });
    // One entry per link kind; each runs DecideLinks on the marked files unless a job is busy or
    // nothing is marked.
    const std::pair<const char *, eLinkKind> links[] = {{"miReplaceBySymbolicLinks", lkSymbolic},
                                                        {"miReplaceByHardLinks", lkHard},
                                                        {"miReplaceByShortcuts", lkShortcut}};
    for (const auto &[name, kind] : links)
        on(name, [this, kind = kind] {
            if (RefuseBusy() || grid_->MarkedItems().empty()) return;
            TCommandView v = commands_.MakeView();
            commands_.RunJob(DecideLinks(v, kind));
        });
    on("miGoToPrevSelectedItem", [&c] { c.GoTo(0); });
    on("miGoToNextSelectedItem", [&c] { c.GoTo(1); });
    on("miGoToPrevSelectedGroup", [&c] { c.GoTo(2); });
    on("miGoToNextSelectedGroup", [&c] { c.GoTo(3); });
    on("miForceAsNotSimilar", [&c] { c.ForceAsNotSimilar(); });
    on("miCancelForceAsNotSimilar", [&c] { c.CancelForceAsNotSimilar(); });
    on("miResetAnomalyFlag", [&c] { c.ResetAnomalyFlag(); });
    on("miDefineAsNewMasters", [&c] { c.DefineAsNewMasters(); });
    on("miCopyPathToClipboard", [&c] { c.CopyPathsToClipboard(); });
    // The literals outlive the lambdas, so f can be captured as a plain pointer. The format name
    // is its lower-case form, for example "Csv" becomes "csv".
    for (const char *f : {"Csv", "Html", "Xml", "Json"})
        on(QByteArray("miExport").append(f).constData(), [this, f] {
            const QString format = QString::fromLatin1(f).toLower();
            // An empty path, from a cancelled dialog or because no picker is set, ends the export
            // before any settings are loaded.
            const QString path = PickExportPath ? PickExportPath(format) : QString();
            if (path.isEmpty()) return;
            const eExportFormat kind = format == "csv"    ? eExportFormat::CSV
                                       : format == "html" ? eExportFormat::HTML
                                       : format == "xml"  ? eExportFormat::XML
                                                          : eExportFormat::JSON;
            TExportSettings settings;
            if (LoadExportSettings) LoadExportSettings(settings);
            if (TScan *s = grid_->Scan()) settings.SearchId = s->Params.SearchId;
            const TExportResult r = ExportGroups(kind, path, grid_->VisibleGroups, settings);
            QString message = GetLangString(r.MessageId());
            if (r.Ok()) {
                // After a successful export, the chosen file's folder, meaning the part before its
                // last '/', becomes the start folder of the next export dialog.
                KeepExportFolder(path.left(path.lastIndexOf(u'/')));
                message += QStringLiteral("\r\n\r\n") + GetLangStringArg(11493, VisibleName(path));
            }
            AskQuestion(commands_.Questions, {message, r.Ok() ? qkInformation : qkError});
        });
    on("miHideSelected", [&c] { c.HideSelected(); });
    on("miHideSelectedGroups", [&c] { c.HideSelectedGroups(); });
    on("miBlacklist", [&c] { c.Blacklist(); });
    on("miSelectDuplicates", [this] { SelectDuplicates(); });
    on("miSelectAllExceptColumn1", [&c] { c.SelectAllExceptColumn1(); });
    on("miSelectEntireGroups", [&c] { c.SelectEntireGroups(); });
    on("miSelectSearchedFiles", [&c] { c.SelectSearchedFiles(); });
    on("miSelectFaultyDuplicates", [&c] { c.SelectFaultyDuplicates(); });
    // Each colour entry reads its own number from its data, so all twelve share one handler.
    for (QAction *a : selectColorItems_)
        connect(a, &QAction::triggered, this,
                [this, a] { commands_.SelectHighlighted(a->data().toInt()); });
    on("miSelectAllHighlighted", [&c] { c.SelectHighlighted(-1); });
    on("miSelectAll", [&c] { c.SelectAll(); });
    on("miUnselectAll", [&c] { c.UnselectAll(); });
    on("miReverseColumn", [this] { commands_.ReverseColumn(downCell_.first); });
    on("miReverseLine", [this] { commands_.ReverseLine(downCell_.second); });
    on("miReverseAll", [&c] { c.ReverseSelectionAll(); });
    // After every highlight change the radio checks are set from the mode the commands report, not
    // from the entry that was triggered.
    for (const auto &[name, mode] : kHighlights)
        on(name, [this, mode = mode] {
            commands_.SetHighlight(mode, 0);
            SyncHighlightChecks();
        });
    for (QAction *a : highlightColorItems_)
        connect(a, &QAction::triggered, this, [this, a] {
            commands_.SetHighlight(13, a->data().toInt());
            SyncHighlightChecks();
        });
    on("miHighlightGroup", [&c] { c.HighlightGroup(); });
    on("miHighlightNone", [this] {
        commands_.SetHighlight(0, 0);
        SyncHighlightChecks();
    });
    for (const auto &[name, code] : kItemOrders)
        on(name, [this, code = code] { OrderItems(code); });
    for (const auto &[name, code] : kGroupOrders)
        on(name, [this, code = code] { GroupOrder(code); });
    on("miReverseOrder", [this] { ReverseOrder(); });
    on("miAscendingOrder", [this] { OrderDirection(true); });
    on("miDescendingOrder", [this] { OrderDirection(false); });
    on("miGroupAscendingOrder", [this] { GroupDirection(true); });
    on("miGroupDescendingOrder", [this] { GroupDirection(false); });
    // A group column of width 10 is taken as collapsed, which matches the caption rule in
    // SetMenuCaptions.
    on("miPanelSize", [this] {
        if (grid_->ColWidth(0) == 10)
            RestoreGroupColumn();
        else
            ReduceGroupColumn();
    });
    // The toggles keep their check as the command leaves it.
    on("miShowSimilarity", [this] {
        // Qt toggles the check itself. It is cleared again unless the scan's mode is 1, then the
        // grid repaints with the new state.
        TScan *s = grid_->Scan();
        if (!s || s->Criteria.iMode != 1) Item("miShowSimilarity")->setChecked(false);
        grid_->viewport()->update();
    });
    // The check is copied back from the command's state, so it shows what the command did rather
    // than Qt's own toggle.
    on("miShowSingleItems", [this] {
        commands_.ToggleUniqueView();
        Item("miShowSingleItems")->setChecked(commands_.UniqueView());
    });
    on("miShowHidden", [&c] { c.ShowHidden(); });
    on("miRefreshDisplay", [&c] { c.Refresh(); });
    on("miFullScreen", [this] {
        if (FullScreen) FullScreen();
    });
    // Default hooks, installed here unless one is already set; an owner may replace them
    // afterwards.
    if (!PickFolder)
        PickFolder = [this](bool) {
            return PickExistingFolder(grid_, QString(), QString(), QFileDialog::ShowDirsOnly);
        };
    if (!PickFolderFrom)
        PickFolderFrom = [this](const QString &start) {
            return PickExistingFolder(grid_, QString(), start, QFileDialog::ShowDirsOnly);
        };
    if (!PickExportPath)
        PickExportPath = [this](const QString &format) { return AskExportPath(grid_, format); };
    if (!AskSubFolders)
        AskSubFolders = [this](bool copy, QString &destination, QStringList &names) {
            TScan *s = grid_->Scan();
            if (!s) return false;
            TfCM2SubFolders form(grid_, copy, destination, names, s->Criteria,
                                 grid_->VisibleGroups, s->Params.bCompareCodecByFamily,
                                 commands_.Questions);
            // True only when the dialog is accepted and leaves at least one sub-folder name;
            // CopyOrMove stops otherwise.
            return form.exec() == QDialog::Accepted && !names.isEmpty();
        };
}

namespace {

// The export settings key sits under the program's registry root.
QString ExportKey() {
    return GetRegistryRoot() + QStringLiteral("\\Export");
}

} // namespace

// Uses the stored last folder when it can be read and still exists as a folder. Otherwise it takes
// the Documents library, and the home folder when there is no such library.
QString ExportStartFolder() {
    QString last;
    try {
        platform::TRegistry reg(platform::KEY_READ);
        reg.SetRootKey(platform::HKEY_CURRENT_USER);
        if (reg.OpenKeyReadOnly(ExportKey())) last = reg.ReadString(QStringLiteral("LastFolder"));
    } catch (...) {
        last.clear();
    }
    if (!last.isEmpty() && platform::IsExistingDir(last)) return last;
    for (const TPlace &p : Libraries())
        if (p.Kind == pkDocuments) return p.Path;
    return platform::HomeFolder();
}

// An empty folder is not stored. OpenKey is called with true, which lets the key be created on the
// first export.
void KeepExportFolder(const QString &folder) {
    if (folder.isEmpty()) return;
    try {
        platform::TRegistry reg(platform::KEY_ALL_ACCESS);
        reg.SetRootKey(platform::HKEY_CURRENT_USER);
        if (reg.OpenKey(ExportKey(), true)) reg.WriteString(QStringLiteral("LastFolder"), folder);
    } catch (...) {
        // Not kept: the next export starts in the Documents folder.
    }
}

QString AskExportPath(QWidget *owner, const QString &format) {
    // The formats' own filters first, then every file; a CSV table may also be named .txt.
    const QString all = GetLangString(19608) + QStringLiteral(" (*)");
    // Example: "csv" gives the CSV filter, then the text-file filter and then all files; a format
    // with no case of its own, such as "json", gets "JSON (*.json)" and all files.
    QStringList filters;
    if (format == QLatin1String("csv"))
        filters = {GetLangString(19606) + QStringLiteral(" (*.csv)"),
                   GetLangString(19607) + QStringLiteral(" (*.txt)"), all};
    else if (format == QLatin1String("html"))
        filters = {QStringLiteral("HTML (*.html *.htm)"), all};
    else
        filters = {format.toUpper() + QStringLiteral(" (*.") + format + u')', all};
    // The program's picker: a name whose bytes are not UTF-8 is asked about before it is saved
    // over, and one that Qt shows alike for several files is refused.
    TFilePicker dialog(owner ? owner->window() : nullptr);
    dialog.setObjectName(QStringLiteral("dlgExport"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(filters);
    dialog.setDefaultSuffix(format);
    // A name typed without an extension takes the one of the filter picked (.txt for the text
    // files); every file keeps the format's own.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog, format](const QString &filter) {
                         // Built once. It captures the first extension after "(*.": "(*.html
                         // *.htm)" gives html, "(*.txt)" gives txt, and "(*)" gives no match,
                         // which falls back to the format.
                         static const QRegularExpression ext(QStringLiteral("\\(\\*\\.(\\w+)"));
                         const QRegularExpressionMatch m = ext.match(filter);
                         dialog.setDefaultSuffix(m.hasMatch() ? m.captured(1) : format);
                     });
    // Never the process's working folder: the last export's folder, else Documents or the home.
    dialog.setDirectory(platform::NameForQt(ExportStartFolder()));
    // A cancelled dialog or an empty pick gives an empty path, which the export handler takes as
    // stop.
    if (dialog.exec() != QDialog::Accepted) return QString();
    const QStringList picked = PickedNames(dialog);
    return picked.isEmpty() ? QString() : picked.constFirst();
}

// ---- Keys ----

bool TGridMenu::GridKeyDown(int key, Qt::KeyboardModifiers mods, bool keypad) {
    const bool ctrl = mods & Qt::ControlModifier;
    const bool shift = mods & Qt::ShiftModifier;
    TGridCommands &c = commands_;
    TScan *scan = grid_->Scan();
    const int mode = scan ? scan->Criteria.iMode : 0;
    const auto &marked = grid_->MarkedItems();
    // Every command a key reaches waits while a file job changes the files.
    const bool busy = c.Busy();
    // Triggers the entry as a click would, so its handler and any check change run; the named
    // entry must exist.
    auto trigger = [this](const char *name) {
        Item(QString::fromLatin1(name))->trigger();
        return true;
    };

    // A plain digit n highlights with selection colour n (mode 13); Ctrl+digit selects the files
    // highlighted in colour n. While a job is busy the digit is used up with nothing done.
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        if (busy) return true;
        const int n = key - Qt::Key_0;
        if (ctrl)
            c.SelectHighlighted(n);
        else {
            c.SetHighlight(13, n);
            SyncHighlightChecks();
        }
        return true;
    }
    switch (key) {
    case Qt::Key_Escape:
        // Escape stops a playing player first. Only when nothing plays does it clear the marks,
        // hide the metadata and refresh the selection status.
        if (PlayerPlaying && PlayerPlaying()) {
            if (StopPlayer) StopPlayer();
        } else if (!marked.empty()) {
            grid_->ClearMarks();
            if (HideMetadata) HideMetadata();
            grid_->RefreshSelectionStatus();
        }
        return true;
    case Qt::Key_Space:
    case Qt::Key_F10:
        // Needs exactly one marked file and a mode other than 0. The viewer opens on the file in
        // the grid's down cell, not on the marked one.
        if (marked.size() == 1 && mode != 0 && OpenViewer) {
            const auto [col, row] = grid_->DownCell();
            OpenViewer(grid_->GetItemAt(col, row), col, row);
        }
        return true;
    case Qt::Key_Asterisk:
        // Only the keypad's '*', '/', '+' and '-' act here; the same characters from the main
        // keyboard return false.
        if (!keypad) return false;
        if (busy) return true;
        if (ctrl)
            c.SelectHighlighted(-1);
        else
            c.HighlightGroup();
        return true;
    case Qt::Key_Slash:
        if (!keypad) return false;
        if (busy) return true;
        c.SetHighlight(0, 0);
        SyncHighlightChecks();
        return true;
    case Qt::Key_Plus:
    case Qt::Key_Minus: {
        if (!keypad) return false;
        const bool plus = key == Qt::Key_Plus;
        // Without Ctrl, the keypad + and - step the zoom by one level. With Ctrl they set the
        // direction, and with Shift as well the direction of the group order. A busy job blocks
        // only the direction.
        if (!ctrl) {
            if (StepZoom)
                StepZoom(plus ? 1 : -1);
            else
                grid_->SetZoomLevel(grid_->ZoomLevel() + (plus ? 1 : -1));
        } else if (!busy) {
            if (shift)
                GroupDirection(plus);
            else
                OrderDirection(plus);
        }
        return true;
    }
    case Qt::Key_Equal:
        // StepZoom(0) when an owner supplies it; otherwise the grid is set to zoom level 2.
        if (StepZoom)
            StepZoom(0);
        else
            grid_->SetZoomLevel(2);
        return true;
    case Qt::Key_F2:
        // Toggles the check directly instead of triggering the entry, and only when the scan's
        // mode is 1.
        if (mode == 1) {
            QAction *a = Item("miShowSimilarity");
            a->setChecked(!a->isChecked());
            grid_->viewport()->update();
        }
        return true;
    case Qt::Key_F3: return trigger("miShowSingleItems");
    case Qt::Key_F4:
        if (!busy) c.ShowHidden();
        return true;
    case Qt::Key_F5:
        c.Refresh();
        return true;
    case Qt::Key_F11: return trigger("miFullScreen");
    case Qt::Key_Delete:
        DeleteSelected();
        return true;
    default: break;
    }
    // Scrolling by whole rows and columns; the platform grid scrolls by itself otherwise.
    const int top = grid_->TopRow(), left = grid_->LeftCol();
    switch (key) {
    case Qt::Key_Home:
        if (shift)
            grid_->SetLeftCol(1);
        else if (top != 1)
            grid_->SetTopRow(1);
        return true;
    case Qt::Key_End:
        if (shift)
            grid_->SetLeftCol(grid_->ColCount());
        else
            grid_->SetTopRow(grid_->RowCount());
        return true;
    case Qt::Key_Left:
        if (!ctrl) return false;
        // Example: left 5 with 3 visible columns. Ctrl+Shift+Left moves by min(3, 4) = 3 to column
        // 2; Ctrl+Left moves one column to 4.
        if (left > 1)
            grid_->SetLeftCol(shift ? left - std::min(grid_->VisibleColCount(), left - 1)
                                    : left - 1);
        return true;
    case Qt::Key_Right: {
        if (!ctrl) return false;
        // r counts the columns beyond the visible ones. Example: 10 columns, left 2, 3 visible
        // gives r = 5, so Ctrl+Shift+Right moves to column 5 and Ctrl+Right to 3.
        const int r = grid_->ColCount() - (left + grid_->VisibleColCount());
        if (r > 0) grid_->SetLeftCol(shift ? left + std::min(grid_->VisibleColCount(), r) : left + 1);
        return true;
    }
    case Qt::Key_Up:
        if (!ctrl) return false;
        // Ctrl alone does nothing; with Shift a page up keeping one row of overlap.
        if (shift && top > 1) grid_->SetTopRow(top + 1 - std::min(grid_->VisibleRowCount(), top - 1));
        return true;
    case Qt::Key_Down: {
        if (!ctrl) return false;
        // Example: 100 rows, top 11, 10 visible gives r = 79, and the new top is 11 - 1 + min(10,
        // 79) = 20.
        const int r = grid_->RowCount() - (top + grid_->VisibleRowCount());
        if (shift && r > 0) grid_->SetTopRow(top - 1 + std::min(grid_->VisibleRowCount(), r));
        return true;
    }
    default: break;
    }
    // P without Ctrl plays the file only when exactly one is marked and it is audio, and the key
    // is used up either way. Ctrl+P is handled with the letter keys below.
    if (key == Qt::Key_P && !ctrl) {
        if (marked.size() == 1 && marked[0]->Card && marked[0]->Card->FT == FtAudio && PlayItem)
            PlayItem(marked[0]);
        return true;
    }
    if (key == Qt::Key_S && shift && !ctrl) {
        if (!busy) SelectDuplicates();
        return true;
    }
    // From here on only Ctrl combinations are handled; any other key goes back to the grid.
    if (!ctrl) return false;
    if (busy) {
        // A command's key says why nothing happens; Ctrl alone or an unused letter says nothing.
        bool command = key >= Qt::Key_A && key <= Qt::Key_Z &&
                       std::strchr("ACFHIMNOPTUWXYZ", char(key)) != nullptr;
        for (const TOrderKey &k : kOrderKeys) command = command || k.key == key;
        if (command) RefuseBusy();
        return true;
    }
    // The order keys: Ctrl+Shift orders the groups where the key has a group order (else it
    // orders the files as without Shift); Ctrl alone orders the files of every group.
    for (const TOrderKey &k : kOrderKeys) {
        if (k.key != key) continue;
        // Example: Ctrl+Shift+E in mode 0 needs media and is used up with nothing done.
        // Ctrl+Shift+V orders the groups by code 3, and Ctrl+V returns false.
        if (shift && k.groupOrder) {
            if (!k.groupNeedsMedia || mode != 0) GroupOrder(k.groupOrder);
            return true;
        }
        if (k.itemOrder) OrderItems(k.itemOrder);
        return k.itemOrder != 0;
    }
    switch (key) {
    case Qt::Key_A:
        if (shift)
            c.SelectEntireGroups();
        else {
            c.SelectAll();
            if (HideMetadata) HideMetadata();
        }
        return true;
    case Qt::Key_C: CopyOrMove(true, 0); return true;
    case Qt::Key_F: grid_->LocateItem(); return true;
    case Qt::Key_H:
        if (shift)
            c.HideSelectedGroups();
        else
            c.HideSelected();
        return true;
    case Qt::Key_I: c.ReverseSelectionAll(); return true;
    case Qt::Key_M: CopyOrMove(false, shift ? 3 : 0); return true;
    case Qt::Key_N: c.GoTo(shift ? 3 : 1); return true;
    case Qt::Key_O: trigger("miOpenSelected"); return true;
    case Qt::Key_P: c.GoTo(shift ? 2 : 0); return true;
    case Qt::Key_T: c.ForceAsNotSimilar(); return true;
    case Qt::Key_U: c.UnselectAll(); return true;
    case Qt::Key_W: c.SelectAllExceptColumn1(); return true;
    case Qt::Key_X:
        if (shift) {
            // Ctrl+Shift+X reverses the order of the visible groups, not of the files within them,
            // so the row heights are worked out again for the new order.
            std::reverse(grid_->VisibleGroups.begin(), grid_->VisibleGroups.end());
            grid_->UpdateRowHeights();
            grid_->viewport()->update();
        } else {
            ReverseOrder();
        }
        return true;
    case Qt::Key_Y:
        // Only after the scan has ended: orders the files and then the groups by code 4. The
        // return value is shift, so Ctrl+Y alone goes back to the grid.
        if (shift && c.ScanEnded()) {
            OrderItems(4);
            if (c.ScanEnded()) GroupOrder(4);
        }
        return shift;
    case Qt::Key_Z: c.CopyPathsToClipboard(); return true;
    default: return false;
    }
}

bool TGridMenu::eventFilter(QObject *watched, QEvent *event) {
    if ((watched == grid_ || watched == grid_->viewport()) && event->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(event);
        // Qt reports Ctrl+Shift+digit with the shifted symbol on some layouts; the native
        // virtual key still names the digit.
        int key = k->key();
        const quint32 vk = k->nativeVirtualKey();
        // Applies only with Ctrl. Example: Ctrl+Shift+1 reported as '!' still carries the native
        // key '1' and becomes Key_1.
        if (vk >= '0' && vk <= '9' && (k->modifiers() & Qt::ControlModifier)) key = Qt::Key_0 + int(vk - '0');
        return GridKeyDown(key, k->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier),
                           k->modifiers() & Qt::KeypadModifier);
    }
    if (watched == grid_->viewport() && event->type() == QEvent::ContextMenu) {
        auto *e = static_cast<QContextMenuEvent *>(event);
        // A keyboard request has no pointer position, so the centre of the grid's down cell is
        // used to find the cell.
        const QPoint pos = e->reason() == QContextMenuEvent::Mouse
                               ? e->pos()
                               : grid_->CalcCellRect(grid_->DownCell().first,
                                                     grid_->DownCell().second)
                                     .center();
        // The menu is fitted to the cell before it pops up, so each opening reflects the current
        // job and selection.
        PrepareForCell(grid_->CellAt(pos));
        // The hint of the cell under the pointer would stay painted under the menu.
        if (TGridHover *hover = grid_->Hover()) hover->Leave();
        // popup does not block; the entries' handlers run later and read the cell and file that
        // were recorded just above.
        pmGrid_->popup(e->globalPos());
        return true;
    }
    return QObject::eventFilter(watched, event);
}

// The grid takes ownership through MenuOwner; the constructor has already registered the menu for
// GridMenuOf.
TGridMenu *AttachGridMenu(TScanDrawGrid *grid) {
    auto *menu = new TGridMenu(grid);
    grid->MenuOwner.reset(menu);
    return menu;
}

// Returns null for a grid that has no menu, or whose menu has already been destroyed.
TGridMenu *GridMenuOf(TScanDrawGrid *grid) {
    auto it = Menus().find(grid);
    return it == Menus().end() ? nullptr : it->second;
}
