// The results grid's popup menu and its keys: the menu tree (objects named as the program's
// controls, pictures from the grid's picture list, radio groups and checks), the captions in the
// current language with their shortcut hints, which entries show and which are enabled for the
// clicked cell, the key table, and the file commands the entries start (to the Trash, move,
// copy, links, renames) through FileCommands.h.
//
// AttachGridMenu puts one on a grid; it watches the grid's keys and right clicks itself, so the
// grid needs no knowledge of it. The viewer, the player and the metadata side grid belong to
// other windows and are reached through the hooks below.
#pragma once

#include "results/GridCommands.h"

#include <QDialog>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <utility>

class IResultMarks;
class QAction;
class QActionGroup;
class QKeyEvent;
class QMenu;
class TScanDrawGrid;
class TScanItem;
struct TExportSettings;
namespace nsScan {
class TGroupItems;
}

class TGridMenu : public QObject {
    Q_OBJECT
public:
    explicit TGridMenu(TScanDrawGrid *grid);
    ~TGridMenu() override;

    TScanDrawGrid *Grid() const { return grid_; }
    TGridCommands &Commands() { return commands_; }
    QMenu *Menu() const { return pmGrid_; }
    // The entry of that object name (a sub-menu's entry too); null when there is none.
    QAction *Item(const QString &name) const;
    QMenu *SubMenu(const QString &name) const;

    // Captions from the current language (construction and every language change).
    void SetMenuCaptions();
    // Decides what shows and what is enabled for a right click at a viewport point, and takes
    // the clicked cell and its file as the ones the item commands act on.
    void PrepareForCell(std::pair<int, int> cell);
    // The key handler; true when the key ran a command.
    bool GridKeyDown(int key, Qt::KeyboardModifiers mods, bool keypad);
    // The group column (column 0) collapsed to 10 pixels or at its width for the zoom level;
    // the column's entry then names the next press.
    void ReduceGroupColumn();
    void RestoreGroupColumn();

    // ---- Hooks filled by the windows around the grid (empty: nothing happens) ----
    std::function<void(TScanItem *item, int col, int row)> OpenViewer;
    std::function<void(TScanItem *item)> PlayItem;
    std::function<bool()> PlayerPlaying;
    std::function<void()> StopPlayer;
    std::function<void()> HideMetadata;
    // The full-screen cycle of the window around the grid (F11).
    std::function<void()> FullScreen;
    std::function<void(int step)> StepZoom; // +1, -1, 0 (level 2)
    // The file an export of the marked files goes to ("csv", "html", "xml", "json"; empty:
    // cancelled); default a save dialog.
    std::function<QString(const QString &format)> PickExportPath;
    // The folder a copy or move goes to (empty: cancelled); default a folder dialog.
    std::function<QString(bool copy)> PickFolder;
    // The folder picker of the selection form's "..." buttons, opened on start.
    std::function<QString(const QString &start)> PickFolderFrom;
    // The sub-folder names of a copy or move into separate folders; false when cancelled.
    std::function<bool(bool copy, QString &destination, QStringList &names)> AskSubFolders;
    // Opens the automatic-selection form (default: the form, modeless).
    std::function<void()> OpenSelectionForm;
    // The limit of "Open" on the marked files (the main window's edit).
    std::function<QString()> OpenLimitText;
    // The user's CSV separator and date order for an export, read when it starts (the main
    // window's settings); empty: the writers' defaults.
    std::function<void(TExportSettings &settings)> LoadExportSettings;
    // The batch rename dialog over the shown groups (default the modal dialog).
    std::function<void(const QList<nsScan::TGroupItems *> &groups, int32_t scanMode)>
        ShowRenameNItems;
    // Whether deleting goes to the Trash (default yes).
    bool DeleteToTrash = true;

    // Deletes one file (the clicked cell's entry, the viewer's Delete key) with the questions
    // of the menu's delete; nothing while a job runs.
    void DeleteItem(TScanItem *item);

    // The file the single-item commands act on: the one clicked when the menu opened, as long
    // as it is still shown in the same group.
    TScanItem *ClickedItem() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAction *Add(QMenu *menu, const char *name, int image);
    QMenu *AddSub(QMenu *menu, const char *name, int image);
    void Build();
    void Wire();
    void SetCaption(const char *name, const QString &text);
    void Show(const char *name, bool visible);
    void Enable(const char *name, bool enabled);
    void OrderItems(int code);
    void OrderDirection(bool ascending);
    void GroupOrder(int code);
    void GroupDirection(bool ascending);
    void ReverseOrder();
    void SyncHighlightChecks();
    void DeleteSelected();
    // While a file job runs: the busy message, and true (the command then does nothing).
    bool RefuseBusy();
    void CopyOrMove(bool copy, int where); // 0 folder, 1 separate folders, 2 desktop, 3 storage
    void RenameOne();
    void RenameSelected();
    void SelectDuplicates();

    TScanDrawGrid *grid_;
    TGridCommands commands_;
    QMenu *pmGrid_ = nullptr;
    std::map<QString, QAction *> items_;
    std::map<QString, QMenu *> menus_;
    std::vector<QAction *> selectColorItems_, highlightColorItems_;
    QActionGroup *orderCrit_ = nullptr, *orderDir_ = nullptr, *groupCrit_ = nullptr,
                 *groupDir_ = nullptr, *highlightModes_ = nullptr;
    std::pair<int, int> downCell_{-1, -1};
    TScanItem *clicked_ = nullptr;
    void *clickedGroup_ = nullptr;
    // The selection form while it is open (its owner window may delete it first).
    QPointer<QDialog> selectForm_;
    std::unique_ptr<IResultMarks> marks_;
};

// Puts a popup menu on the grid (owned by the grid) and returns it.
TGridMenu *AttachGridMenu(TScanDrawGrid *grid);
// The save dialog of an export ("csv", "html", "xml", "json"), owned by owner's window: the
// format's file filters, and its extension added to a name typed without one. Empty: cancelled.
// It opens in ExportStartFolder.
QString AskExportPath(QWidget *owner, const QString &format);
// The folder of the last export from a grid when it still exists, else the user's Documents
// folder, else the home.
QString ExportStartFolder();
// Kept in the settings store for the next export's dialog.
void KeepExportFolder(const QString &folder);
// The grid's menu, or null.
TGridMenu *GridMenuOf(TScanDrawGrid *grid);
