// The location panel's menus on the real window: which tree items show for which node, files and
// folders dropped on the tree, servers added and removed, the file grid's commands handing their
// path to the desktop as one argument, and the path filter's folder picker.
#include "MainWindowHarness.h"

#include "mainwindow/FormParts.h"
#include "mainwindow/LocationMenus.h"
#include "mainwindow/ScanConfig.h"
#include "settings/GlobalSettings.h"
#include "ui/widgets/TreeEx.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <map>
#include <set>

using qbtest::MainWindowHarness;

namespace {

// Names of the visible items for a node.
std::set<std::string> VisibleDirsItems(const TDirsMenuNode &n, bool discovery = false) {
    // Only items flagged Visible are kept, and a set is returned so the comparison ignores the
    // order DirsMenuItems gives them in.
    std::set<std::string> out;
    for (const TDirsMenuItem &i : DirsMenuItems(n, discovery))
        if (i.Visible) out.insert(i.Name);
    return out;
}
// Every item is mapped, visible or not, to its Enabled flag; reading an absent name through
// operator[] inserts false, so a false expectation cannot tell a missing item from a disabled one.
std::map<std::string, bool> DirsItemsEnabled(const TDirsMenuNode &n, bool discovery) {
    std::map<std::string, bool> out;
    for (const TDirsMenuItem &i : DirsMenuItems(n, discovery)) out[i.Name] = i.Enabled;
    return out;
}

// Table of node kinds against the exact set of visible items: "always" is what empty space shows,
// and "node" adds miDirsSeparator1 for any hit node; the cases differ only in the
// brace-initialised TDirsMenuNode values, e.g. the two servers only in the fifth value, which
// alone brings miRemoveHostName.
TEST(LocationMenus, TreeMenuItemsByNode) {
    using S = std::set<std::string>;
    const S always{"miDirsUncheckAll", "miDirsSeparator2", "miDirsReLoadTreeEx"};
    const S node{"miDirsUncheckAll", "miDirsSeparator1", "miDirsSeparator2", "miDirsReLoadTreeEx"};
    // The set is taken by value, so each case extends its own copy and always and node stay
    // unchanged for the next case.
    auto plus = [](S s, std::initializer_list<const char *> more) {
        for (const char *m : more) s.insert(m);
        return s;
    };
    const struct {
        const char *what;
        TDirsMenuNode n;
        S visible;
    } cases[] = {
        {"empty space", {}, always},
        {"folder", {true, tenFolder, 0},
         plus(node, {"miDirsCheckNodeWOSubFolders", "miDirsCopyToClipboard", "miDirsUncheckNode",
                     "miDirsOpenExplorer"})},
        {"device folder", {true, tenFolder, 1, false, false, true},
         plus(node, {"miDirsCheckNodeWOSubFolders", "miDirsCopyToClipboard", "miDirsUncheckNode"})},
        {"search files", {true, tenSearchFiles, 0},
         plus(node, {"miDirsAddFiles2List", "miDirsClearFiles2List"})},
        {"compare files", {true, tenCompareFiles, 1},
         plus(node, {"miDirsAddFiles2List", "miDirsClearFiles2List"})},
        {"network", {true, tenNetwork, 0}, plus(node, {"miDirsAddHostName", "miNetworkScan"})},
        {"found server", {true, tenServer, 0, true, false}, node},
        {"added server", {true, tenServer, 0, true, true}, plus(node, {"miRemoveHostName"})},
        {"this computer", {true, tenComputer, 2}, node},
    };
    // Whole sets are compared, so an extra visible item fails as surely as a missing one; c.what
    // names the failing case.
    for (const auto &c : cases) EXPECT_EQ(c.visible, VisibleDirsItems(c.n)) << c.what;
    // Enabled states.
    EXPECT_FALSE(DirsItemsEnabled({true, tenFolder, 3}, false)["miDirsCheckNodeWOSubFolders"]);
    // With the third constructor value 3, the uncheck item is enabled and check-without-subfolders
    // is disabled; the loop below expects the reverse for 0 and 2, so that value alone decides
    // both flags for a folder.
    EXPECT_TRUE(DirsItemsEnabled({true, tenFolder, 3}, false)["miDirsUncheckNode"]);
    for (int state : {0, 2}) {
        EXPECT_FALSE(DirsItemsEnabled({true, tenFolder, state}, false)["miDirsUncheckNode"]) << state;
        EXPECT_TRUE(DirsItemsEnabled({true, tenFolder, state}, false)["miDirsCheckNodeWOSubFolders"]);
    }
    // The same network node with the discovery flag true disables all three items and with false
    // enables them; the flag reaches only DirsMenuItems.
    for (const char *n : {"miNetworkScan", "miDirsAddHostName", "miRemoveHostName"}) {
        EXPECT_FALSE(DirsItemsEnabled({true, tenNetwork, 0}, true)[n]) << n;
        EXPECT_TRUE(DirsItemsEnabled({true, tenNetwork, 0}, false)[n]) << n;
    }
}

// The memo text is split on line breaks and compared ignoring case: "/HOME/photos" matches
// "/home/Photos" and is dropped, "/data/New" is kept, and "/data/new" is dropped as a repeat of an
// earlier pick.
TEST(LocationMenus, PickedFoldersAlreadyInThePathFilterAreNotAddedAgain) {
    EXPECT_EQ(QStringList({"/data/New"}),
              FoldersToAdd("/home/Photos\r\n/tmp/x", {"/HOME/photos", "/data/New", "/data/new"}));
    // An empty memo adds nothing to compare against, and an empty pick is dropped, leaving only
    // "/a".
    EXPECT_EQ(QStringList({"/a"}), FoldersToAdd("", {"", "/a"}));
}

// Builds the real window with the scan configuration hooks installed and swaps every desktop call
// of LocationShell for a recorder, so menu commands can be checked without touching the desktop.
class LocationMenusGui : public ::testing::Test {
protected:
    // Manual host names are cleared before the window is built so servers stored by an earlier
    // test do not appear in the tree.
    LocationMenusGui() {
        GlobalSettings.EnumManualHostNames.Clear();
        harness = std::make_unique<MainWindowHarness>(
            QStringLiteral("QBK Blue"), [](MainWindowHarness &) { InstallScanConfigHooks(); });
        // The real shell is kept whole and put back in the destructor, so later tests get the
        // original callbacks.
        saved = LocationShell();
        LocationShell().Open = [this](const QString &p) { return Record("open", p); };
        LocationShell().OpenFolder = [this](const QString &p) { return Record("folder", p); };
        LocationShell().ShowInFolder = [this](const QString &p) { return Record("show", p); };
        LocationShell().Properties = [this](const QString &p) { return Record("properties", p); };
        // Both pickers return the same list; each test sets picked before it triggers the item.
        LocationShell().PickFiles = [this] { return picked; };
        LocationShell().PickFolders = [this] { return picked; };
        // Acts as a confirmed dialog: typed is written into the out parameter and true is
        // returned.
        LocationShell().AskServerName = [this](QString &t) {
            t = typed;
            return true;
        };
        LocationShell().CopyText = [this](const QString &t) { Record("copy", t); };
        // The window is sized, shown and switched to the scan configuration page so tree rows have
        // real geometry for the point-based menu and drop calls; processEvents lets the layout
        // settle.
        W().resize(1200, 800);
        W().show();
        W().PageControl("pcMain")->setCurrentWidget(W().Ctl("tsScanConfig"));
        QCoreApplication::processEvents();
    }
    ~LocationMenusGui() override {
        // The shell is restored before the harness is destroyed, and host names are cleared last
        // so servers added during the test do not reach the next one.
        LocationShell() = saved;
        harness.reset();
        GlobalSettings.EnumManualHostNames.Clear();
    }
    // Each call is appended as "what|path"; returning true answers the shell callbacks as a
    // success.
    bool Record(const char *what, const QString &p) {
        calls << QString::fromLatin1(what) + "|" + p;
        return true;
    }
    TfMain &W() { return harness->W(); }
    TDiskView &View() { return *W().DiskView(); }
    // A point of the tree's content on the node's row.
    QPoint OnNode(TTreeExNode *n) {
        // x = 40 lies inside the content; y is the row's top plus half a pitch, its middle: a row
        // top of 60 with a pitch of 20 gives (40, 70).
        TTreeEx *t = W().Tree();
        return {40, t->RowTop(n->Row.RowIndex) + t->RowPitch() / 2};
    }
    // OnDropFiles takes a window point, so a content point is mapped through the tree's widget, or
    // its viewport when it has none.
    QPoint InWindow(const QPoint &inContent) {
        QWidget *content = W().Tree()->widget() ? W().Tree()->widget() : W().Tree()->viewport();
        return content->mapTo(&W(), inContent);
    }
    // Only prepares the items for a point, without opening the menu; Shown then reads their
    // visibility.
    void Menu(const QPoint &at) { PrepareDirsMenu(W(), at); }
    bool Shown(const char *item) { return W().MenuItem(item)->isVisible(); }

    // Declared before harness, so it is destroyed after the window that may still refer to its
    // files.
    qbtest::TempDir box;
    std::unique_ptr<MainWindowHarness> harness;
    TLocationShell saved;
    QStringList calls, picked;
    QString typed;
};

TEST_F(LocationMenusGui, EmptyTreeSpaceShowsOnlyUncheckAllAndRefresh) {
    // A point 200 below the content lies in empty space, so no node is recorded.
    Menu(QPoint(5, W().Tree()->ContentHeight() + 200));
    EXPECT_EQ(nullptr, DirsMenuNode(W()));
    for (const char *n : {"miDirsUncheckAll", "miDirsSeparator2", "miDirsReLoadTreeEx"})
        EXPECT_TRUE(Shown(n)) << n;
    for (const char *n : {"miDirsCheckNodeWOSubFolders", "miDirsUncheckNode", "miDirsSeparator1",
                          "miDirsOpenExplorer", "miDirsCopyToClipboard", "miDirsAddFiles2List",
                          "miDirsClearFiles2List", "miNetworkScan", "miDirsAddHostName",
                          "miRemoveHostName"})
        EXPECT_FALSE(Shown(n)) << n;
    // Preparing again on a node must replace what the empty-space call set.
    Menu(OnNode(View().CompareFiles));
    EXPECT_EQ(View().CompareFiles, DirsMenuNode(W()));
    EXPECT_TRUE(Shown("miDirsAddFiles2List"));
    EXPECT_FALSE(Shown("miDirsOpenExplorer"));
}

TEST_F(LocationMenusGui, AFolderDroppedOnCompareFilesListsItsFilesAndSelectsTheNode) {
    // One of the three files sits in a subfolder, so a count of 3 shows that a dropped folder is
    // listed with its subfolders.
    QDir().mkpath(box.file("drop/sub"));
    for (const char *n : {"drop/a.jpg", "drop/b.jpg", "drop/sub/c.jpg"}) {
        QFile f(box.file(n));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    W().OnDropFiles({box.file("drop")}, InWindow(OnNode(View().CompareFiles)));
    EXPECT_EQ(3, View().CompareList().size());
    EXPECT_TRUE(View().CompareList().contains(box.file("drop/sub/c.jpg")));
    EXPECT_EQ(View().CompareFiles, W().Tree()->GetSelected());
    auto *grid = W().Ctl<QTableWidget>("sgFiles");
    ASSERT_EQ(3, grid->rowCount());
    // Clearing the list empties the grid that shows it.
    Menu(OnNode(View().CompareFiles));
    // The menu is first prepared on the compare files node, which makes it the node the action
    // works on.
    W().MenuItem("miDirsClearFiles2List")->trigger();
    EXPECT_TRUE(View().CompareList().isEmpty());
    EXPECT_EQ(0, grid->rowCount());
    // Files picked for the search list.
    picked = {box.file("drop/a.jpg"), box.file("drop/b.jpg")};
    // PickFiles returns picked, which must arrive unchanged and in order in the search list.
    Menu(OnNode(View().SearchFiles));
    W().MenuItem("miDirsAddFiles2List")->trigger();
    EXPECT_EQ(picked, View().SearchList());
    // A folder dropped elsewhere on the tree is checked, a file there is ignored.
    W().OnDropFiles({box.file("drop/sub"), box.file("drop/a.jpg")},
                    InWindow(QPoint(5, W().Tree()->ContentHeight() + 100)));
    // Dropped below every row, the folder becomes the only checked path and the file is left out.
    const QList<TScanPath> checked = W().Tree()->GetCheckedPaths();
    ASSERT_EQ(1, checked.size());
    EXPECT_EQ(box.file("drop/sub"), checked[0].Path);
}

TEST_F(LocationMenusGui, AServerAddedTwiceIsStoredOnceAndCanBeRemoved) {
    // Three spellings of one server, including one already prefixed with two backslashes and one
    // in upper case, must give a single stored "\\nas"; the menu is prepared on the network node
    // before each trigger.
    for (const char *t : {"nas", "\\\\nas", "NAS"}) {
        typed = QString::fromLatin1(t);
        Menu(OnNode(View().Network));
        ASSERT_TRUE(Shown("miDirsAddHostName"));
        W().MenuItem("miDirsAddHostName")->trigger();
    }
    EXPECT_EQ(QStringList{"\\\\nas"}, GlobalSettings.EnumManualHostNames.Items());
    // The node is found by the bare name, without the backslashes it is stored with.
    TTreeExNode *server = View().FindServerNode("nas");
    ASSERT_NE(nullptr, server);
    // The network node is expanded and the tree repainted so the server has a row that OnNode can
    // aim at.
    if (!View().Network->Row.Expanded) View().Network->ToggleExpand();
    W().Tree()->Repaint(true);
    Menu(OnNode(server));
    ASSERT_EQ(server, DirsMenuNode(W()));
    EXPECT_TRUE(Shown("miRemoveHostName"));
    // Removal must drop both the stored name and the tree node.
    W().MenuItem("miRemoveHostName")->trigger();
    EXPECT_TRUE(GlobalSettings.EnumManualHostNames.Items().isEmpty());
    EXPECT_EQ(nullptr, View().FindServerNode("nas"));
}

// The desktop gets the path as one argument, whatever characters the name holds.
TEST_F(LocationMenusGui, FileCommandsHandTheirPathToTheDesktop) {
    // Quotes, a semicolon and $(...) in the name would run "touch x" if the path went through a
    // shell; the last check looks for that file.
    const QString name = "a \"b\"; $(touch x).txt";
    QFile f(box.file(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // The file is listed and its node selected so the grid shows one row for it.
    View().AddToSearchList(box.file(name));
    W().Tree()->Select(View().SearchFiles);
    View().ShowSearchFilesList();
    auto *grid = W().Ctl<QTableWidget>("sgFiles");
    ASSERT_EQ(1, grid->rowCount());
    // Selecting the cell is what SelectedFilePath reads the path from.
    grid->setCurrentCell(0, 0);
    EXPECT_EQ(box.file(name), SelectedFilePath(W()));
    // The explorer item records "show", so it goes through ShowInFolder, not OpenFolder; the
    // double-click below adds a second "open".
    for (const char *n : {"miFilesOpen", "miFilesExplorer", "miFilesProperties"})
        W().MenuItem(n)->trigger();
    emit grid->cellDoubleClicked(0, 0);
    EXPECT_EQ(QStringList({"open|" + box.file(name), "show|" + box.file(name),
                           "properties|" + box.file(name), "open|" + box.file(name)}),
              calls);
    // The file that "$(touch x)" would create must not exist.
    EXPECT_FALSE(QFile::exists(box.file("x")));
}

TEST_F(LocationMenusGui, PickedFoldersJoinThePathFilterOnce) {
    auto *memo = W().Ctl<QPlainTextEdit>("mPathWildcards");
    // "/data/photos" matches the memo line ignoring case and is skipped; only "/data/music" is
    // appended, after a "\n".
    memo->setPlainText("/Data/Photos");
    picked = {"/data/photos", "/data/music"};
    W().MenuItem("miPathWildcardsAddFolders")->trigger();
    EXPECT_EQ("/Data/Photos\n/data/music", memo->toPlainText());
}

} // namespace
