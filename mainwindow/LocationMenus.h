// The menus of the location panel: the tree's menu (check this folder only, uncheck, open the
// folder, copy its path, the two hand-built file lists, network servers, rebuild), the file
// grid's menu and double click (open, show in its folder, properties), and the folder picker of
// the path filter. What reaches the desktop (opening files and folders, the file manager, the
// pickers, the server-name dialog, the clipboard) goes through TLocationShell, which tests
// replace; it never builds a command line from a path.
#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

class TfMain;
class TTreeExNode;

// What the tree's menu needs to know of the node under the mouse.
struct TDirsMenuNode {
    bool Present = false;     // false: the mouse is over empty tree space
    int32_t Kind = 0;         // node kind of the location tree
    int32_t CheckState = 0;   // 0 unchecked, 1 with sub-folders, 2 partly, 3 this folder only
    bool ParentIsNetwork = false;
    bool ManualHost = false;  // "\\" + caption is one of the servers the user added
    bool BelowExternalDevices = false;
};
struct TDirsMenuItem {
    const char *Name;
    bool Visible, Enabled;
};
// Every item of the tree's menu with its state for that node (the second separator is always
// shown).
std::vector<TDirsMenuItem> DirsMenuItems(const TDirsMenuNode &node, bool discoveryRunning);

// The folders of a picker's choice that the path filter's lines do not hold yet, compared without
// regard to case, each once.
QStringList FoldersToAdd(const QString &memoText, const QStringList &folders);

// The full path of the file grid's current row ("" without a selected node or a file row).
QString SelectedFilePath(const TfMain &w);

struct TLocationShell {
    std::function<bool(const QString &path)> Open;          // the file with its program
    std::function<bool(const QString &folder)> OpenFolder;  // the folder in the file manager
    std::function<bool(const QString &path)> ShowInFolder;  // its folder, the file selected
    std::function<bool(const QString &path)> Properties;    // the file manager's properties
    std::function<QStringList()> PickFiles;
    std::function<QStringList()> PickFolders;
    std::function<bool(QString &typed)> AskServerName;      // false: cancelled
    std::function<void(const QString &text)> CopyText;
};
// The desktop's by default; tests give their own.
TLocationShell &LocationShell();

// Wires the menus to the window (called once the tree and the grid exist).
void InstallLocationMenus(TfMain &w);
// The tree menu's preparation for the node at a point of the tree's content (also remembered as
// the node the menu's commands act on).
void PrepareDirsMenu(TfMain &w, const QPoint &inContent);
TTreeExNode *DirsMenuNode(const TfMain &w);
