/*
 * Drives the location tree's context menu, the file grid's menu and double click, and the path
 * filter's folder picker. When the tree asks for its menu, PrepareDirsMenu finds the node under
 * the point and stores it as a window property. It then sets the captions and applies the
 * visibility and enabled states that DirsMenuItems derives from a TDirsMenuNode snapshot of that
 * node. The commands that InstallLocationMenus connects read the stored node back through
 * DirsMenuNode, which returns null once the node has left the tree. Every desktop action goes
 * through the function table that LocationShell creates on first use.
 */
#include "mainwindow/LocationMenus.h"

#include "core/Logs.h"
#include "mainwindow/AddServerName.h"
#include "mainwindow/DiskView.h"
#include "mainwindow/Main.h"
#include "platform/FileNames.h"
#include "settings/GlobalSettings.h"
#include "startup/Lang.h"
#include "ui/FilePickers.h"
#include "ui/widgets/TreeEx.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTableWidget>
#include <QRegularExpression>
#include <QUrl>

#include <iterator>

namespace {

// The reading order that PrepareDirsMenu imposes on the menu, and the full set of items that
// DirsMenuItems returns states for.
const char *const kDirsItems[] = {
    "miDirsCheckNodeWOSubFolders", "miDirsUncheckNode", "miDirsUncheckAll", "miDirsSeparator1",
    "miDirsOpenExplorer",          "miDirsCopyToClipboard", "miDirsAddFiles2List",
    "miDirsClearFiles2List",       "miNetworkScan",     "miDirsAddHostName", "miRemoveHostName",
    "miDirsSeparator2",            "miDirsReLoadTreeEx"};

// Node kinds that stand for places rather than folders; for them the check, uncheck, open and copy
// items are hidden. The two list kinds are included, so list nodes hide those items too.
bool IsPlaceKind(int32_t kind) {
    switch (kind) {
    case tenComputer: case tenNetwork: case tenServer: case tenDevicesPortable:
    case tenLibraries: case tenDevice: case tenSearchFiles: case tenCompareFiles: return true;
    default: return false;
    }
}

// When there is no log, a failure is dropped without trace.
void LogShellFailure(const char *method, const QString &path) {
    if (gLogs)
        gLogs->Log(QStringLiteral("Main"), __LINE__, QString::fromLatin1(method),
                   QStringLiteral("ShellExecute failed!"), llWarning, path);
}

// The file manager's interface on the session bus (the file selected, or its properties).
bool FileManagerCall(const char *method, const QString &path) {
    // The FileManager1 methods take a list of file URLs and a startup id, which is left empty
    // here. send only queues the message, so true means it was sent, not that the file manager
    // acted on it.
    QDBusMessage m = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QString::fromLatin1(method));
    m << QStringList{QString::fromLatin1(platform::FileUrlOfName(path).toEncoded())} << QString();
    return QDBusConnection::sessionBus().send(m);
}

void Repaint(TfMain &w) {
    if (w.Tree()) w.Tree()->Repaint(true);
}

} // namespace

// Every item starts hidden and enabled, and the lambdas match items by name. With no node under
// the mouse, only "uncheck all", the second separator and "reload" show. For example, a network
// node (a place kind) hides check, uncheck, open, copy and both list items, and shows network scan
// and add host.
std::vector<TDirsMenuItem> DirsMenuItems(const TDirsMenuNode &node, bool discoveryRunning) {
    std::vector<TDirsMenuItem> items;
    for (const char *n : kDirsItems) items.push_back({n, false, true});
    auto set = [&items](const char *name, bool visible) {
        for (TDirsMenuItem &i : items)
            if (qstrcmp(i.Name, name) == 0) i.Visible = visible;
    };
    auto enable = [&items](const char *name, bool enabled) {
        for (TDirsMenuItem &i : items)
            if (qstrcmp(i.Name, name) == 0) i.Enabled = enabled;
    };
    set("miDirsSeparator2", true);
    set("miDirsUncheckAll", true);
    set("miDirsReLoadTreeEx", true);
    if (!node.Present) return items;
    const bool place = IsPlaceKind(node.Kind);
    const bool list = node.Kind == tenSearchFiles || node.Kind == tenCompareFiles;
    set("miDirsCheckNodeWOSubFolders", !place);
    set("miDirsCopyToClipboard", !place);
    set("miDirsUncheckNode", !place);
    // Folders of portable devices have no path the file manager could open.
    set("miDirsOpenExplorer", !place && !node.BelowExternalDevices);
    set("miDirsAddFiles2List", list);
    set("miDirsClearFiles2List", list);
    set("miDirsAddHostName", node.Kind == tenNetwork);
    set("miNetworkScan", node.Kind == tenNetwork);
    set("miRemoveHostName", node.ParentIsNetwork && node.ManualHost);
    set("miDirsSeparator1", true);
    // State 3 means the node is already checked for this folder only, so the item is disabled.
    // Uncheck is enabled only in states 1 and 3.
    enable("miDirsCheckNodeWOSubFolders", node.CheckState != 3);
    enable("miDirsUncheckNode", node.CheckState != 0 && node.CheckState != 2);
    // While discovery runs, the network items stay visible but cannot be chosen.
    for (const char *n : {"miNetworkScan", "miDirsAddHostName", "miRemoveHostName"})
        enable(n, !discoveryRunning);
    return items;
}

// The memo is split on any line ending and compared in lower case. Each accepted folder joins the
// lines, so a repeat within the picker's choice is dropped too. Example: memo "/home/A\n/tmp" and
// folders ["/home/a", "/srv", "/SRV", ""] give ["/srv"].
QStringList FoldersToAdd(const QString &memoText, const QStringList &folders) {
    QStringList lines;
    for (const QString &l : memoText.split(QRegularExpression(QStringLiteral("\r\n|\n|\r"))))
        lines << l.toLower();
    QStringList out;
    for (const QString &f : folders) {
        if (f.isEmpty() || lines.contains(f.toLower())) continue;
        lines << f.toLower();
        out << f;
    }
    return out;
}

// This gives "" when there is no selected node, no view or grid, no current row, or no cell in
// column 0. For the search and compare list nodes the cell text is returned as is. Other nodes
// join it to the node's path with exactly one slash, so "/data" and "a.jpg" give "/data/a.jpg".
QString SelectedFilePath(const TfMain &w) {
    TTreeEx *tree = w.Tree();
    TDiskView *view = w.DiskView();
    auto *grid = w.Ctl<QTableWidget>("sgFiles");
    TTreeExNode *node = tree ? tree->GetSelected() : nullptr;
    if (!node || !view || !grid || grid->currentRow() < 0) return {};
    QTableWidgetItem *cell = grid->item(grid->currentRow(), 0);
    if (!cell) return {};
    if (node == view->SearchFiles || node == view->CompareFiles) return cell->text();
    QString folder = node->GetFullPath();
    if (!folder.endsWith(u'/')) folder += u'/';
    return folder + cell->text();
}

TLocationShell &LocationShell() {
    // A function-local static filled by a lambda that runs once. The returned reference is not
    // const, so tests can replace single members.
    static TLocationShell shell = [] {
        TLocationShell s;
        s.Open = [](const QString &p) {
            return QDesktopServices::openUrl(platform::FileUrlOfName(p));
        };
        // This copies the current Open, so assigning a new Open later leaves OpenFolder unchanged.
        s.OpenFolder = s.Open;
        s.ShowInFolder = [](const QString &p) { return FileManagerCall("ShowItems", p); };
        s.Properties = [](const QString &p) { return FileManagerCall("ShowItemProperties", p); };
        s.PickFiles = [] { return PickOpenFiles(nullptr); };
        s.PickFolders = [] {
            const QString d = PickExistingFolder(nullptr, QString(), QString());
            // An empty folder from the picker is taken as a cancel and gives no folders.
            return d.isEmpty() ? QStringList() : QStringList{d};
        };
        // Only a form result of 1 counts as confirmed.
        s.AskServerName = [](QString &typed) { return ShowAddServerNameForm(typed) == 1; };
        s.CopyText = [](const QString &t) { QGuiApplication::clipboard()->setText(t); };
        return s;
    }();
    return shell;
}

namespace {
// A depth-first search of the whole subtree. It compares addresses only, so the node looked for is
// never dereferenced.
bool InTree(const TTreeExNode *root, const TTreeExNode *node) {
    if (!root) return false;
    if (root == node) return true;
    for (int i = 0; i < root->GetChildCount(); ++i)
        if (InTree(root->GetChild(i), node)) return true;
    return false;
}
} // namespace

TTreeExNode *DirsMenuNode(const TfMain &w) {
    // The tree may have changed since the menu opened (a rebuild, a folder removed on disk):
    // a node no longer in it is not acted on.
    auto *node = static_cast<TTreeExNode *>(w.property("qbDirsMenuNode").value<void *>());
    // The stored pointer is used only once it has been found among the tree's current nodes.
    return node && w.Tree() && InTree(w.Tree()->Root(), node) ? node : nullptr;
}

void PrepareDirsMenu(TfMain &w, const QPoint &inContent) {
    TTreeEx *tree = w.Tree();
    TDiskView *view = w.DiskView();
    TTreeExNode *node = tree ? tree->NodeAt(inContent.x(), inContent.y()) : nullptr;
    // The node is stored even when it is null, so after a click on empty space the node commands
    // get null and do nothing.
    w.setProperty("qbDirsMenuNode", QVariant::fromValue<void *>(node));
    TDirsMenuNode n;
    if (node) {
        n.Present = true;
        n.Kind = node->Kind;
        n.CheckState = node->Row.CheckState;
        n.ParentIsNetwork = view && node->Parent && node->Parent == view->Network;
        // Manual host names are stored with two leading backslashes, so a caption "srv" is looked
        // up as "\\srv".
        n.ManualHost = GlobalSettings.EnumManualHostNames.Contains(QStringLiteral("\\\\") +
                                                                  node->GetCaption());
        // All ancestors are walked, and the flag is set if any one of them is the external-devices
        // node.
        for (TTreeExNode *p = node->Parent; p && view; p = p->Parent)
            if (p == view->ExternalDevices) n.BelowExternalDevices = true;
    }
    const bool discovery = view && view->DiscoveryRunning();
    const QString dirsCaption = GetLangString(11255) + QStringLiteral(" (") +
                                GetLangString(11257) + QStringLiteral(" )");
    const struct {
        const char *name;
        QString caption;
    } captions[] = {{"miDirsCheckNodeWOSubFolders", dirsCaption},
                    {"miDirsUncheckNode", GetLangString(11256)},
                    {"miDirsUncheckAll", GetLangString(11215)},
                    {"miDirsOpenExplorer", GetLangString(11216)},
                    {"miDirsCopyToClipboard", GetLangString(11207)},
                    {"miDirsAddFiles2List", GetLangString(11214) + QStringLiteral("…")},
                    {"miDirsClearFiles2List", GetLangString(11212)},
                    {"miNetworkScan", GetLangString(13720)},
                    {"miDirsAddHostName", GetLangString(13700) + QStringLiteral("…")},
                    {"miRemoveHostName", GetLangString(13706)},
                    {"miDirsReLoadTreeEx", GetLangString(11209) + QStringLiteral("  [F5]")}};
    // The captions are set again at every opening, so texts from a language change show the next
    // time the menu opens.
    for (const auto &c : captions)
        if (QAction *a = w.MenuItem(c.name)) a->setText(c.caption);
    for (const TDirsMenuItem &i : DirsMenuItems(n, discovery))
        if (QAction *a = w.MenuItem(i.Name)) {
            a->setVisible(i.Visible);
            a->setEnabled(i.Enabled);
        }
    // The menu lists its items in the order the window made them; put them in reading order.
    if (QAction *first = w.MenuItem("miDirsUncheckAll"))
        if (auto *menu = qobject_cast<QMenu *>(first->parent())) {
            bool ordered = true;
            const QList<QAction *> now = menu->actions();
            // Only the first entries, up to the shorter of the two lists, are compared. On any
            // difference each known item is removed and appended in kDirsItems order. BuildMenus
            // makes the items in another order, so the first opening reorders them and later
            // openings find them already in order.
            for (int i = 0; i < now.size() && i < int(std::size(kDirsItems)); ++i)
                ordered = ordered && now[i]->objectName() == QLatin1String(kDirsItems[i]);
            if (!ordered)
                for (const char *name : kDirsItems)
                    if (QAction *a = w.MenuItem(name)) {
                        menu->removeAction(a);
                        menu->addAction(a);
                    }
        }
}

void InstallLocationMenus(TfMain &w) {
    // The tree's context-menu handler in TfMain calls this hook before it pops up the menu, so the
    // states are current each time the menu opens.
    MainHooks().PrepareDirsMenu = [](TfMain &win, const QPoint &at) { PrepareDirsMenu(win, at); };
    // Actions that are not found are skipped. Each handler looks the node up again when it is
    // triggered, and the window is the connection's context, so the connections end with the
    // window.
    auto on = [&w](const char *name, std::function<void(TTreeExNode *)> run) {
        if (QAction *a = w.MenuItem(name))
            QObject::connect(a, &QAction::triggered, &w, [&w, run] { run(DirsMenuNode(w)); });
    };
    on("miDirsCheckNodeWOSubFolders", [&w](TTreeExNode *n) {
        if (n && w.Tree()) w.Tree()->CheckFolderOnly(n);
    });
    on("miDirsUncheckNode", [&w](TTreeExNode *n) {
        if (n && w.Tree()) w.Tree()->UpdateCheckState(n);
    });
    on("miDirsUncheckAll", [&w](TTreeExNode *) {
        if (w.Tree()) w.Tree()->UncheckAll();
    });
    on("miDirsOpenExplorer", [](TTreeExNode *n) {
        if (!n) return;
        const QString path = n->GetFullPath();
        // Only an existing folder is opened, and a failure is logged only when the opener returns
        // false. A path that is not a folder is skipped without a log entry.
        if (QFileInfo(path).isDir() && !LocationShell().OpenFolder(path))
            LogShellFailure("miDirsOpenExplorerClick", path);
    });
    on("miDirsCopyToClipboard", [](TTreeExNode *n) {
        if (n) LocationShell().CopyText(n->GetFullPath());
    });
    on("miDirsAddFiles2List", [&w](TTreeExNode *n) {
        TDiskView *view = w.DiskView();
        // Only the two list nodes take files. A cancelled or empty pick leaves the list and the
        // grid unchanged.
        if (!n || !view || (n != view->SearchFiles && n != view->CompareFiles)) return;
        const QStringList files = LocationShell().PickFiles();
        if (files.isEmpty()) return;
        for (const QString &f : files)
            n == view->SearchFiles ? view->AddToSearchList(f) : view->AddToCompareList(f);
        n == view->SearchFiles ? view->ShowSearchFilesList() : view->ShowCompareFilesList();
    });
    on("miDirsClearFiles2List", [&w](TTreeExNode *n) {
        if (TDiskView *view = w.DiskView()) view->ClearFilesList(n);
    });
    on("miNetworkScan", [&w](TTreeExNode *) {
        if (TDiskView *view = w.DiskView()) view->NetworkDiscovery(true);
        Repaint(w);
    });
    on("miDirsAddHostName", [&w](TTreeExNode *) {
        TDiskView *view = w.DiskView();
        QString typed;
        if (!view || !LocationShell().AskServerName(typed)) return;
        // The tree is repainted only when the host was really added.
        if (AddHostByName(*view, typed)) Repaint(w);
    });
    on("miRemoveHostName", [&w](TTreeExNode *n) {
        if (!n || !w.Tree()) return;
        // The node is deleted only if its name was in the manual list. The stored pointer is then
        // cleared, because it would point at the deleted node.
        if (!GlobalSettings.EnumManualHostNames.Remove(QStringLiteral("\\\\") + n->GetCaption()))
            return;
        w.Tree()->DeleteNode(n);
        w.setProperty("qbDirsMenuNode", QVariant::fromValue<void *>(nullptr));
        Repaint(w);
    });
    on("miDirsReLoadTreeEx", [&w](TTreeExNode *) {
        if (TDiskView *view = w.DiskView()) {
            auto *format = w.Ctl<QComboBox>("cbDateFormat");
            // Without the date-format box, index 0 is used. The grid is emptied whether or not a
            // view exists.
            view->Rebuild(format ? format->currentIndex() : 0);
        }
        if (auto *grid = w.Ctl<QTableWidget>("sgFiles")) grid->setRowCount(0);
    });
    // The file grid.
    auto file = [&w](const char *method, bool (*run)(const QString &)) {
        const QString path = SelectedFilePath(w);
        if (path.isEmpty()) return;
        if (!run(path)) LogShellFailure(method, path);
    };
    if (QAction *a = w.MenuItem("miFilesOpen"))
        QObject::connect(a, &QAction::triggered, &w, [file] {
            file("miFilesOpenClick", [](const QString &p) { return LocationShell().Open(p); });
        });
    if (QAction *a = w.MenuItem("miFilesExplorer"))
        QObject::connect(a, &QAction::triggered, &w, [file] {
            file("miFilesExplorerClick",
                 [](const QString &p) { return LocationShell().ShowInFolder(p); });
        });
    if (QAction *a = w.MenuItem("miFilesProperties"))
        QObject::connect(a, &QAction::triggered, &w, [file] {
            file("miFilesPropertiesClick",
                 [](const QString &p) { return LocationShell().Properties(p); });
        });
    if (auto *grid = w.Ctl<QTableWidget>("sgFiles"))
        QObject::connect(grid, &QTableWidget::cellDoubleClicked, &w, [&w] {
            const QString path = SelectedFilePath(w);
            if (!path.isEmpty()) LocationShell().Open(path);
        });
    // The path filter's folder picker.
    if (QAction *a = w.MenuItem("miPathWildcardsAddFolders"))
        QObject::connect(a, &QAction::triggered, &w, [&w] {
            auto *memo = w.Ctl<QPlainTextEdit>("mPathWildcards");
            if (!memo) return;
            // Only folders the memo does not hold yet are appended, one per line. A cancelled pick
            // appends nothing.
            for (const QString &f : FoldersToAdd(memo->toPlainText(), LocationShell().PickFolders()))
                memo->appendPlainText(f);
        });
}
