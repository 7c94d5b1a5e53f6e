// The grid's popup menu over real fixture scans: every entry with its object name, picture and
// caption, captions again after a language change, the entries shown and enabled for each kind
// of click, each key of the key table, and files sent to the Trash and moved to a folder through
// the menu (inside a folder of the test, with a sentinel outside it).
#include "results/FileJob.h"
#include "results/GridMenu.h"
#include "results/ScanDrawGrid.h"

#include "scan/Scan.h"
#include "scan/ScanGroupItems.h"
#include "scan/ScanItem.h"
#include "startup/Lang.h"
#include "support/FixtureScan.h"
#include "support/TestEnv.h"

#include "ResultTestTexts.h"
#include "RecordedAnswers.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDirIterator>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace gridmenutest {

using nsScan::TGroupItems;
using qbtest::FixtureScan;

using Answers = qbtest::RecordedAnswers;

// One scan with its grid and menu, in a folder of its own.
struct MenuEnv {
    // Loads the fixture scan into this environment's own temporary folder, builds a grid over it,
    // feeds it the groups of batch slots 0 to 3, then attaches the menu. If loading fails, the
    // failure is recorded and grid and menu stay null, so every test checks e.menu with
    // ASSERT_TRUE before using it.
    explicit MenuEnv(const QByteArray &json) {
        QString error;
        f = FixtureScan::Load(dir.path(), json, &error);
        EXPECT_TRUE(f) << error.toStdString();
        if (!f) return;
        grid = std::make_unique<TScanDrawGrid>(&f->Scan());
        // A fixed size gives every run the same layout, so counts that depend on it, such as the
        // visible rows read by the page-key test, have one basis.
        grid->resize(900, 600);
        // All four slots are read even when a fixture fills only some of them; kMedia uses slots 1
        // and 3, the identical-content cases use slot 0.
        for (int slot = 0; slot < 4; ++slot) {
            TGroupChanges *batch = f->Batch(slot);
            grid->AddGroups(*batch);
            // The grid has taken its groups from the batch by now, so the batch is released and
            // deleted right after AddGroups.
            batch->Free();
            delete batch;
        }
        // The menu is attached to the grid rather than held here: the destructor resets only the
        // grid and relies on the menu going with it, so this raw pointer must not be deleted.
        menu = AttachGridMenu(grid.get());
        // Every question the commands ask goes to the recorded answers instead of a dialog, so a
        // test can read what was asked and choose the reply. answers is declared before grid, so
        // it is destroyed after the grid and the menu.
        menu->Commands().Questions = &answers;
    }
    ~MenuEnv() {
        // A file job a test started ends before its scan goes: its end report writes into the
        // scan's files.
        if (grid && menu) {
            // Skipped when grid or menu is null, as in a failed load or a test that removed the
            // grid itself and cleared menu.
            EXPECT_TRUE(qbtest::PumpUntil([this] { return !menu->Commands().JobRunning(); }));
        }
        // The grid goes before the fixture because it was built over the fixture's scan; resetting
        // it afterwards would leave it pointing at a freed scan.
        grid.reset(); // the menu goes with it
        f.reset();
    }
    // Linear search by displayed name that returns the first match. An unknown name records a
    // non-fatal failure and returns null; callers dereference the result, so every name passed
    // must exist in the fixture.
    TScanItem *I(const char *name) const {
        for (TScanItem *item : f->Items())
            if (item->NameText() == QString::fromLatin1(name)) return item;
        ADD_FAILURE() << "no item " << name;
        return nullptr;
    }
    // Looks the entry up by object name through the menu. A missing entry is reported with its
    // name but the test goes on, so callers that loop over many entries skip a null instead of
    // stopping.
    QAction *A(const char *name) const {
        QAction *a = menu->Item(QString::fromLatin1(name));
        EXPECT_NE(a, nullptr) << name;
        return a;
    }
    // Sends a press and then a release straight to the grid. sendEvent delivers synchronously, so
    // whatever the key does has run by the time Key returns and the check can follow at once.
    void Key(int key, Qt::KeyboardModifiers mods = {}) {
        QKeyEvent press(QEvent::KeyPress, key, mods);
        QApplication::sendEvent(grid.get(), &press);
        QKeyEvent release(QEvent::KeyRelease, key, mods);
        QApplication::sendEvent(grid.get(), &release);
    }
    // Declared first, so it is destroyed last: the fixture files stay on disk until the grid, scan
    // and answers are gone.
    qbtest::TempDir dir;
    Answers answers;
    // Owns the scan and its items; I() and the tests read items and the scan's orders through it.
    std::unique_ptr<FixtureScan> f;
    std::unique_ptr<TScanDrawGrid> grid;
    // Non-owning; null when loading failed or after a test removed the grid by hand.
    TGridMenu *menu = nullptr;
};

// Each test gets fresh cards_ and texts_ objects, built before its body runs and destroyed after
// it.
class GridMenuGui : public ::testing::Test {
protected:
    qbtest::FixtureCards cards_;
    resultstest::EnglishTexts texts_;
};

// Two picture groups in slot 1 (three files, then two) and one audio group in slot 3 (two files):
// seven files in three groups. The key cases count on these numbers: Ctrl+A marks 7, Ctrl+W leaves
// out the three column-1 files for 4, and hiding b.jpg's group leaves 2 visible groups.
const char *kMedia = R"({"status": "Ended", "criteria": ["mode=1", "image=1", "video=1", "audio=1"],
  "pools": [
    {"slot": 1, "groups": [
      {"items": [{"path": "i/a.jpg", "size": 300}, {"path": "i/b.jpg", "size": 200},
                 {"path": "i/c.jpg", "size": 100}]},
      {"items": [{"path": "j/d.jpg", "size": 50}, {"path": "j/e.jpg", "size": 60}]}]},
    {"slot": 3, "groups": [
      {"items": [{"path": "s/f.mp3", "size": 70}, {"path": "s/g.mp3", "size": 70}]}]}]})";

// One expected menu entry: its object name, its picture index with -1 for an entry with no icon,
// and its English caption including any shortcut text.
struct TEntry {
    const char *name;
    int image;
    const char *caption;
};

// Captions are compared as std::string, so each must match the menu character for character,
// including the two spaces before a bracketed shortcut and the ellipsis character.
const TEntry kEntries[] = {
    {"miOpen", 29, "Open"},
    {"miViewer", 42, "Viewer  [F10]"},
    {"miInternalPlayer", 55, "Internal player  [P]"},
    {"miExplorer", 40, "Open file location"},
    {"miShowProperties", 39, "Properties"},
    {"miRename", 25, "Rename this duplicate…"},
    {"miDeleteItem", 20, "Delete this duplicate"},
    {"miLocate", 24, "Locate a duplicate…  [Ctrl+F]"},
    {"miDeleteEmptyFolders", 22, "Delete empty folders"},
    {"miDefineAsMaster", 41, "Define as master file"},
    {"miSelection", 26, "Selection"},
    {"miSelect", 27, "Select"},
    {"miHighlight", 14, "Highlight"},
    {"miOrder", 23, "Order"},
    {"miPanelSize", 54, "Reduce the panel"},
    {"miShowSimilarity", -1, "Show the degree of similarity  [F2]"},
    {"miShowSingleItems", -1, "View unique files  [F3]"},
    {"miShowHidden", 34, "Display all the hidden duplicates  [F4]"},
    {"miRefreshDisplay", 38, "Refresh  [F5]"},
    {"miFullScreen", 16, "Full screen  [F11]"},
    {"miOpenSelected", 29, "Open  [Ctrl+O]"},
    {"miDelete", 20, "Delete"},
    {"miDeleteSelected", 21, "The selected duplicates  [DEL]"},
    {"miDeleteFolders", 22, "The selected duplicates folder"},
    {"miCopyTo", 30, "Copy to"},
    {"miCopyToFolder", 56, "A folder…  [Ctrl+C]"},
    {"miCopyToSeparateFolders", 58, "Separate folders…"},
    {"miCopyToDesktop", 59, "The desktop"},
    {"miMoveTo", 31, "Move to"},
    {"miMoveToFolder", 56, "A folder…  [Ctrl+M]"},
    {"miMoveToSeparateFolders", 58, "Separate folders…"},
    {"miMoveToDesktop", 59, "The desktop"},
    {"miMoveToStorageFolder", 57, "The storage folder  [Ctrl+Shift+M]"},
    {"miRenameSelected", 25, "Rename…"},
    {"miReplaceBy", 19, "Replace the duplicates with"},
    {"miReplaceBySymbolicLinks", -1, "Symbolic links to the file in column 1"},
    {"miReplaceByHardLinks", -1, "Hard links to the file in column 1"},
    {"miReplaceByShortcuts", -1, "Hard shortcuts to the file in column 1"},
    {"miGoTo", 18, "Go to"},
    {"miGoToPrevSelectedItem", 62, "The previous selected duplicate  [Ctrl+P]"},
    {"miGoToNextSelectedItem", 63, "The next selected duplicate  [Ctrl+N]"},
    {"miGoToPrevSelectedGroup", 64, "The previous selected group  [Ctrl+Shift+P]"},
    {"miGoToNextSelectedGroup", 65, "The next selected group  [Ctrl+Shift+N]"},
    {"miSimilarity", 17, "Similarity"},
    {"miForceAsNotSimilar", -1, "Force as never similar  [Ctrl+T]"},
    {"miResetAnomalyFlag", 67, "Reset \"Anomaly\" Flag (!)"},
    {"miDefineAsNewMasters", 41, "Define as new master files"},
    {"miCopyPathToClipboard", 53, "Copy the path + name in the clipboard  [Ctrl+Z]"},
    {"miExport", 28, "Export properties in file"},
    {"miHide", 35, "Hide"},
    {"miHideSelected", -1, "The selected duplicates  [Ctrl+H]"},
    {"miHideSelectedGroups", -1, "The groups with the selected duplicates  [Ctrl+Shift+H]"},
    {"miBlacklist", 66, "Blacklist"},
    {"miSelectDuplicates", 49, "Duplicates…  [Shift+S]"},
    {"miSelectAllExceptColumn1", 48, "All except column 1  [Ctrl+W]"},
    {"miSelectEntireGroups", 50, "Entire groups that already have duplicates selected  [Ctrl+Shift+A]"},
    {"miSelectSearchedFiles", 52, "The searched files"},
    {"miSelectFaultyDuplicates", 51, "All the duplicates in fault"},
    {"miSelectHighlighting", 14, "Highlighting"},
    {"miSelectAllHighlighted", 12, "All [Ctrl+*]"},
    {"miSelectAll", 43, "Select all  [Ctrl+A]"},
    {"miUnselectAll", 44, "Unselect all  [Ctrl+U]"},
    {"miReverseColumn", 45, "Reverse the column"},
    {"miReverseLine", 46, "Reverse the line"},
    {"miReverseAll", 47, "Reverse all  [Ctrl+I]"},
    {"miHighlightSamePath", -1, "Same path"},
    {"miHighlightSameName", -1, "Same file name"},
    {"miHighlightSameExtension", -1, "Same file extension"},
    {"miHighlightSameNameExtension", -1, "Same file name and extension"},
    {"miHighlightSameDate", -1, "Same date"},
    {"miHighlightSameSize", -1, "Same size"},
    {"miHighlightSameContent", -1, "Same content"},
    {"miHighlightSameDimensions", -1, "Same dimensions"},
    {"miHighlightSameDuration", -1, "Same duration"},
    {"miHighlightSameCodec", -1, "Same codec"},
    {"miHighlightSameRate", -1, "Same frame rate/sample rate"},
    {"miHighlightSameBitrate", -1, "Same bitrate"},
    {"miHighlightSelection", -1, "Selection"},
    {"miHighlightGroup", 13, "Group [*]"},
    {"miHighlightNone", 15, "Cancel [/]"},
    {"miOrderDuplicates", 60, "Duplicates"},
    {"miOrderByFileSize", -1, "By file size  [Ctrl+S]"},
    {"miOrderByFileDate", -1, "By file date  [Ctrl+D]"},
    {"miOrderByExtension", -1, "By file extension  [Ctrl+E]"},
    {"miOrderByPathName", -1, "By path and file name  [Ctrl+J]"},
    {"miOrderByFileName", -1, "By file name  [Ctrl+K]"},
    {"miOrderByDimensions", -1, "By dimensions  [Ctrl+R]"},
    {"miOrderByDuration", -1, "By duration"},
    {"miOrderByQuality", -1, "By quality  [Ctrl+Q]"},
    {"miOrderByBitrate", -1, "By bitrate"},
    {"miOrderByRate", -1, "By frame/sampling rate"},
    {"miOrderByMetadataDate", -1, "By date (Metadata)"},
    {"miOrderByModel", -1, "By model"},
    {"miOrderByTitle", -1, "By title"},
    {"miOrderByAlbum", -1, "By mucic album"},
    {"miOrderByArtist", -1, "By artist"},
    {"miOrderByGenre", -1, "By genre"},
    {"miOrderByYear", -1, "By year"},
    {"miReverseOrder", -1, "Reverse order  [Ctrl+X]"},
    {"miAscendingOrder", -1, "Ascending order  [Ctrl+ +]"},
    {"miDescendingOrder", -1, "Descending order  [Ctrl+ -]"},
    {"miOrderGroups", 61, "Groups"},
    {"miGroupOrderBySelectedCount", -1, "By number of selected files"},
    {"miGroupOrderByFileCount", -1, "By number of files  [Ctrl+Shift+Q]"},
    {"miGroupOrderByDuplicateVolume", -1, "By duplicate volume  [Ctrl+Shift+V]"},
    {"miGroupOrderByMasterSize", -1, "By size of master file  [Ctrl+Shift+S]"},
    {"miGroupOrderByMasterName", -1, "By name of master file  [Ctrl+Shift+K]"},
    {"miGroupOrderByMediaType", -1, "By media type  [Ctrl+Shift+E]"},
    {"miGroupOrderByDimensions", -1, "By dimensions  [Ctrl+Shift+R]"},
    {"miGroupAscendingOrder", -1, "Ascending order  [Ctrl+Shift+ +]"},
    {"miGroupDescendingOrder", -1, "Descending order  [Ctrl+Shift+ -]"},
    {"miCancelForceAsNotSimilar", -1, "Cancel \"Force as never similar\""},
    {"miExportCsv", -1, "CSV…"},
    {"miExportHtml", -1, "HTML…"},
    {"miExportXml", -1, "XML…"},
    {"miExportJson", -1, "JSON…"},
    {"miGroupOrderByMetadataDate", -1, "By date (Metadata)"},
    {"miGroupOrderByModel", -1, "By model"},
    {"miGroupOrderByTitle", -1, "By title"},
    {"miGroupOrderByAlbum", -1, "By mucic album"},
    {"miGroupOrderByArtist", -1, "By artist"},
    {"miGroupOrderByGenre", -1, "By genre"},
    {"miGroupOrderByYear", -1, "By year"},
};

TEST_F(GridMenuGui, EveryEntryHasItsNamePictureAndCaption) {
    MenuEnv e(kMedia);
    ASSERT_TRUE(e.menu);
    // The popup itself carries an object name, separate from the names of its entries.
    EXPECT_EQ(e.menu->Menu()->objectName(), "pmGrid");
    for (const TEntry &t : kEntries) {
        QAction *a = e.A(t.name);
        // A already recorded the missing entry, so the remaining checks for it are skipped rather
        // than dereferencing null.
        if (!a) continue;
        EXPECT_EQ(a->objectName(), t.name);
        EXPECT_EQ(a->property("imageIndex").toInt(), t.image) << t.name;
        // The icon is tied to the picture index: an entry has an icon exactly when its index is 0
        // or more.
        EXPECT_EQ(a->icon().isNull(), t.image < 0) << t.name;
        // toStdString gives UTF-8, which is how the table's ellipsis characters are compared.
        EXPECT_EQ(a->text().toStdString(), t.caption) << t.name;
    }
    // Twelve colours, 0 to 11, each with a select entry and a highlight entry. Only 0 to 9 carry a
    // key: Ctrl plus the digit to select, the bare digit to highlight, so colour 3 reads "Color 3
    // [Ctrl+3]" and "Color 3 [3]", while colour 11 is just "Color 11".
    for (int n = 0; n < 12; ++n) {
        QAction *s = e.A(QStringLiteral("miSelectHighlightColor%1").arg(n).toLatin1().constData());
        QAction *h = e.A(QStringLiteral("miHighlightColor%1").arg(n).toLatin1().constData());
        // Both entries are needed for the caption checks below, so a missing one stops the test
        // here.
        ASSERT_TRUE(s && h);
        const QString base = QStringLiteral("Color %1").arg(n);
        EXPECT_EQ(s->text(), n < 10 ? base + QStringLiteral(" [Ctrl+%1]").arg(n) : base);
        EXPECT_EQ(h->text(), n < 10 ? base + QStringLiteral(" [%1]").arg(n) : base);
        // Colour entries use their colour number as the picture index, so colour n shows picture n
        // in both sub-menus.
        EXPECT_EQ(s->property("imageIndex").toInt(), n);
        EXPECT_EQ(h->property("imageIndex").toInt(), n);
    }
    // Only the two descending orders are checked at first.
    for (QAction *a : e.menu->Menu()->findChildren<QAction *>()) {
        if (a->isChecked()) {
            EXPECT_TRUE(a->objectName() == "miDescendingOrder" ||
                        a->objectName() == "miGroupDescendingOrder")
                << a->objectName().toStdString();
        }
    }
    EXPECT_TRUE(e.A("miDescendingOrder")->isChecked());
    EXPECT_TRUE(e.A("miGroupDescendingOrder")->isChecked());
    // The sub-menus hold their entries.
    EXPECT_EQ(e.menu->SubMenu("miMoveTo")->actions().size(), 4);
    EXPECT_EQ(e.menu->SubMenu("miSelectHighlighting")->actions().size(), 14);
    EXPECT_EQ(e.menu->SubMenu("miHighlightSelection")->actions().size(), 12);
}

TEST_F(GridMenuGui, LanguageChangeRecaptionsEveryEntryAndKeepsTheChecks) {
    MenuEnv e(kMedia);
    ASSERT_TRUE(e.menu);
    // Picks a non-default order first, so the test can show that recaptioning leaves a checked
    // entry checked.
    e.A("miOrderByFileName")->trigger();
    ASSERT_TRUE(e.A("miOrderByFileName")->isChecked());
    // The language resources are global; a null pointer means no language has been loaded.
    TLangResources *lang = gLangResources.load();
    ASSERT_NE(lang, nullptr);
    ASSERT_TRUE(lang->SetSource(1)); // every text shows its id
    e.menu->SetMenuCaptions();
    // With ids as texts the shortcut suffix is still appended after the text, so "Viewer  [F10]"
    // becomes "<11213>  [F10]".
    EXPECT_EQ(e.A("miOpen")->text(), "<11200>");
    EXPECT_EQ(e.A("miViewer")->text(), "<11213>  [F10]");
    // The colour number is not part of the translated text: colour 3 shows one text id plus its
    // Ctrl+3 key, and colour 11 the same id with no key.
    EXPECT_EQ(e.A("miSelectHighlightColor3")->text(), "<11544> [Ctrl+3]");
    EXPECT_EQ(e.A("miHighlightColor11")->text(), "<11544>");
    // This caption is built from two texts, the second in parentheses, so two ids appear.
    EXPECT_EQ(e.A("miOrderByMetadataDate")->text(), "<11149> (<15950>)");
    EXPECT_EQ(e.A("miGroupOrderByYear")->text(), "<11150>");
    // Export format names are fixed strings, not texts, which is why the loop below leaves out
    // every miExport entry.
    EXPECT_EQ(e.A("miExportCsv")->text(), "CSV…");
    for (const TEntry &t : kEntries) {
        QAction *a = e.A(t.name);
        if (a && !a->objectName().startsWith("miExport")) {
            EXPECT_TRUE(a->text().startsWith('<')) << t.name;
        }
    }
    EXPECT_TRUE(e.A("miOrderByFileName")->isChecked());
    EXPECT_TRUE(e.A("miDescendingOrder")->isChecked());
    // The language is global state, so source 3 is set back and the English captions the other
    // tests compare against return; the check on miOpen shows it took effect.
    ASSERT_TRUE(lang->SetSource(3));
    e.menu->SetMenuCaptions();
    EXPECT_EQ(e.A("miOpen")->text(), "Open");
}

// Each case opens the menu on one cell of a fresh scan and lists the entries that must be shown,
// hidden, enabled or disabled. Lists left empty check nothing.
TEST_F(GridMenuGui, ContextMenuShowsAndEnablesEntriesForTheClickedCell) {
    // Audio is the only media kind searched, so picture-only entries such as the dimension orders
    // must be hidden.
    const QByteArray audioOnly = R"({"status": "Ended", "criteria": ["mode=1", "image=0", "video=0", "audio=1"],
      "pools": [{"slot": 3, "groups": [{"items": [{"path": "s/f.mp3"}, {"path": "s/g.mp3"}]}]}]})";
    // Searched by content in mode 0 with the same-content criterion off; the case below differs
    // only by that criterion.
    const QByteArray identical = R"({"status": "Ended", "criteria": ["mode=0", "content=0"],
      "pools": [{"slot": 0, "groups": [{"items": [{"path": "x/1.bin"}, {"path": "x/2.bin"}]}]}]})";
    const QByteArray identicalSame = R"({"status": "Ended", "criteria": ["mode=0", "content=1"],
      "pools": [{"slot": 0, "groups": [{"items": [{"path": "x/1.bin"}, {"path": "x/2.bin"}]}]}]})";
    // One picture group of two files, used for the replace-by entries with one file marked.
    const QByteArray inArchive = R"({"status": "Ended", "criteria": ["mode=1", "image=1"],
      "pools": [{"slot": 1, "groups": [{"items": [{"path": "i/a.jpg"}, {"path": "i/b.jpg"}]}]}]})";
    struct Case {
        const char *what;
        QByteArray json;
        // Cell as column then row: row 0 is the header row, column 0 the group cell, column 1 the
        // master and column 2 the first duplicate; {-1, -1} is a point below the last group.
        std::pair<int, int> cell;
        // Names of files marked through the grid before the menu opens.
        std::vector<const char *> marks;
        // When set, the commands are told an outside task is busy before the real opening.
        bool busy;
        std::vector<const char *> shown, hidden, enabled, disabled;
    };
    const std::vector<Case> cases = {
        {"header row", kMedia, {1, 0}, {}, false,
         {"miRefreshDisplay", "miFullScreen", "miHighlightSameContent"},
         {"miOpen", "miExplorer", "miSelection", "miSelect", "miHighlight", "miOrder",
          "miShowHidden", "miPanelSize", "miRename"},
         {}, {}},
        {"group cell", kMedia, {0, 1}, {}, false, {"miPanelSize", "miRefreshDisplay"},
         {"miOpen", "miSelection", "miOrder"}, {}, {}},
        {"below the last group", kMedia, {-1, -1}, {}, false,
         {"miOpen", "miViewer", "miExplorer", "miShowProperties", "miRename", "miSelection",
          "miOrder", "miShowHidden"},
         {"miPanelSize", "miDeleteItem"}, {"miSelect", "miOrder", "miHighlight"},
         {"miOpen", "miViewer", "miExplorer", "miShowProperties", "miRename",
          "miDefineAsMaster", "miSelection"}},
        {"the master", kMedia, {1, 1}, {}, false, {"miDefineAsMaster", "miViewer"}, {},
         {"miOpen", "miExplorer", "miShowProperties", "miRename", "miShowSingleItems"},
         {"miDefineAsMaster"}},
        {"column 2 with marks", kMedia, {2, 1}, {"b.jpg"}, false,
         {"miSimilarity", "miForceAsNotSimilar", "miShowSimilarity", "miOrderByQuality",
          "miGroupOrderByMediaType", "miHighlightSameDimensions", "miOrderByTitle"},
         {}, {"miDefineAsMaster", "miSelection", "miHighlightSelection", "miReplaceBy"},
         {"miCancelForceAsNotSimilar", "miResetAnomalyFlag", "miSelectFaultyDuplicates"}},
        {"a marked master", kMedia, {2, 1}, {"a.jpg"}, false, {}, {}, {}, {"miReplaceBy"}},
        {"identical content", identical, {2, 1}, {}, false, {"miHighlightSameContent"},
         {"miViewer", "miSimilarity", "miShowSimilarity", "miOrderByQuality",
          "miGroupOrderByMediaType", "miDefineAsMaster", "miGroupOrderByDuplicateVolume",
          "miGroupOrderByMasterSize"},
         {}, {}},
        {"identical with the same-content criterion", identicalSame, {2, 1}, {}, false,
         {"miDefineAsMaster", "miGroupOrderByDuplicateVolume", "miGroupOrderByMasterSize"},
         {"miHighlightSameContent"}, {}, {}},
        {"audio only", audioOnly, {2, 1}, {}, false,
         {"miHighlightSameDuration", "miHighlightSameCodec", "miHighlightSameRate",
          "miHighlightSameBitrate", "miOrderByTitle", "miOrderByDuration", "miInternalPlayer"},
         {"miHighlightSameDimensions", "miOrderByDimensions", "miOrderByMetadataDate",
          "miOrderByModel", "miGroupOrderByDimensions"},
         {}, {}},
        {"busy", kMedia, {2, 1}, {"b.jpg"}, true, {}, {},
         {"miOpen"},
         {"miSelection", "miSelect", "miOrder", "miHighlight", "miRefreshDisplay",
          "miShowSingleItems", "miRename", "miDefineAsMaster"}},
        // Opened on the header row while a job runs: nothing from an earlier opening stays.
        {"busy on the header row", kMedia, {1, 0}, {}, true, {}, {}, {},
         {"miRefreshDisplay", "miSelect", "miShowSingleItems"}},
        {"one marked file in archive-free groups", inArchive, {2, 1}, {"b.jpg"}, false, {}, {},
         {"miReplaceBy", "miReplaceByHardLinks"}, {}},
    };
    // A fresh scan for each case, so marks, checks and hidden entries from one case cannot leak
    // into the next.
    for (const Case &c : cases) {
        MenuEnv e(c.json);
        ASSERT_TRUE(e.menu) << c.what;
        for (const char *m : c.marks) e.grid->MarkItem(e.I(m));
        // An earlier opening on a cell left everything enabled.
        e.menu->PrepareForCell({2, 1});
        // Set after the priming opening, so only the case's own opening sees the busy state.
        if (c.busy) e.menu->Commands().ExternalBusy = [] { return true; };
        e.menu->PrepareForCell(c.cell);
        // QAction::isVisible reads the entry's own visible flag; the popup is never shown in this
        // test.
        for (const char *n : c.shown) EXPECT_TRUE(e.A(n)->isVisible()) << c.what << ": " << n;
        for (const char *n : c.hidden) EXPECT_FALSE(e.A(n)->isVisible()) << c.what << ": " << n;
        for (const char *n : c.enabled) EXPECT_TRUE(e.A(n)->isEnabled()) << c.what << ": " << n;
        for (const char *n : c.disabled) EXPECT_FALSE(e.A(n)->isEnabled()) << c.what << ": " << n;
    }
}

TEST_F(GridMenuGui, EachKeyRunsItsAction) {
    using M = Qt::KeyboardModifiers;
    // kp marks a key from the keypad; the zoom, slash, asterisk and keypad Ctrl+plus/minus cases
    // depend on it.
    const M ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier,
            cs = Qt::ControlModifier | Qt::ShiftModifier, kp = Qt::KeypadModifier;
    struct Case {
        const char *what;
        int key;
        M mods;
        std::function<void(MenuEnv &)> setup;
        std::function<void(MenuEnv &)> check;
    };
    // Counts the files currently marked in the grid.
    auto marked = [](MenuEnv &e) { return e.grid->MarkedItems().size(); };
    // Builds a setup step that marks the named files before the key is sent.
    auto mark = [](std::vector<const char *> names) {
        return [names](MenuEnv &e) {
            for (const char *n : names) e.grid->MarkItem(e.I(n));
        };
    };
    auto none = [](MenuEnv &) {};
    // Orders are signed codes: the size is the kind (1 path, 2 name, 3 date, 4 size, 5 extension,
    // 6 quality, 7 dimensions) and the sign the direction. Descending is checked at start, so
    // Ctrl+S gives -4; choosing ascending turns it into 4.
    auto itemOrder = [](int code) {
        return [code](MenuEnv &e) { EXPECT_EQ(e.f->Scan().ItemOrder, code); };
    };
    // Same scheme for groups: 2 file count, 3 duplicate volume, 4 master size, 5 media type, 6
    // master name, 7 dimensions, negative while descending.
    auto groupOrder = [](int code) {
        return [code](MenuEnv &e) { EXPECT_EQ(e.f->Scan().GroupOrder, code); };
    };
    // One counter shared by every hook counting installs; counting resets it so each case starts
    // from zero.
    int calls = 0;
    // Replaces each outside action a key may start (viewer, selection form, full screen, player,
    // folder picker, locate prompt) with a counter, so a case can tell whether its key reached one
    // of them without opening a window.
    auto counting = [&calls](MenuEnv &e) {
        calls = 0;
        e.menu->OpenViewer = [&calls](TScanItem *, int, int) { ++calls; };
        e.menu->OpenSelectionForm = [&calls] { ++calls; };
        e.menu->FullScreen = [&calls] { ++calls; };
        e.menu->PlayItem = [&calls](TScanItem *) { ++calls; };
        // Returns an empty path; the count of calls is all that is checked, not what the menu does
        // next.
        e.menu->PickFolder = [&calls](bool) {
            ++calls;
            return QString();
        };
        // Returns false; only the call is counted.
        e.grid->AskLocatePath = [&calls](QString &) {
            ++calls;
            return false;
        };
    };
    // Builds a check that expects exactly n hook calls.
    auto called = [&calls](int n) { return [&calls, n](MenuEnv &) { EXPECT_EQ(calls, n); }; };
    const std::vector<Case> cases = {
        {"Ctrl+A marks all", Qt::Key_A, ctrl, none, [&](MenuEnv &e) { EXPECT_EQ(marked(e), 7u); }},
        {"Ctrl+U unmarks all", Qt::Key_U, ctrl, mark({"a.jpg", "b.jpg"}),
         [&](MenuEnv &e) { EXPECT_EQ(marked(e), 0u); }},
        {"Ctrl+I reverses all", Qt::Key_I, ctrl, mark({"a.jpg"}),
         [&](MenuEnv &e) { EXPECT_EQ(marked(e), 6u); }},
        {"Ctrl+W all but column 1", Qt::Key_W, ctrl, none,
         [&](MenuEnv &e) { EXPECT_EQ(marked(e), 4u); }},
        {"Ctrl+Shift+A whole groups with marks", Qt::Key_A, cs, mark({"e.jpg"}),
         [&](MenuEnv &e) { EXPECT_EQ(marked(e), 2u); }},
        {"7 highlights the marked files with colour 7", Qt::Key_7, {}, mark({"b.jpg"}),
         [](MenuEnv &e) {
             // SubGroup holds the highlight colour of the marked file; the bare digit 7 sets
             // colour 7 on it.
             EXPECT_EQ(e.I("b.jpg")->Link->SubGroup, 7);
             // Highlighting the marked files also checks the entry for highlighting by selection.
             EXPECT_TRUE(e.A("miHighlightSelection")->isChecked());
         }},
        {"Ctrl+7 marks the files of colour 7", Qt::Key_7, ctrl,
         [](MenuEnv &e) { e.I("c.jpg")->Link->SubGroup = 7; },
         [](MenuEnv &e) { EXPECT_TRUE(e.I("c.jpg")->Link->Checked); }},
        {"Ctrl+Shift+7 as Ctrl+7", Qt::Key_7, cs,
         [](MenuEnv &e) { e.I("c.jpg")->Link->SubGroup = 7; },
         [](MenuEnv &e) { EXPECT_TRUE(e.I("c.jpg")->Link->Checked); }},
        {"keypad / cancels the highlight", Qt::Key_Slash, kp,
         [](MenuEnv &e) {
             // A marked file and a highlight are both needed, so the slash has a colour to cancel.
             e.grid->MarkItem(e.I("b.jpg"));
             // After the cancel, the marked file's SubGroup holds INT32_MAX.
             e.menu->Commands().SetHighlight(13, 3);
         },
         [](MenuEnv &e) { EXPECT_EQ(e.I("b.jpg")->Link->SubGroup, INT32_MAX); }},
        {"keypad Ctrl+* marks every highlighted file", Qt::Key_Asterisk, ctrl | kp,
         [](MenuEnv &e) { e.I("c.jpg")->Link->SubGroup = 4; },
         [](MenuEnv &e) { EXPECT_TRUE(e.I("c.jpg")->Link->Checked); }},
        {"keypad + zooms in", Qt::Key_Plus, kp, none,
         [](MenuEnv &e) { EXPECT_EQ(e.grid->ZoomLevel(), 3); }},
        {"keypad - zooms out", Qt::Key_Minus, kp, none,
         [](MenuEnv &e) { EXPECT_EQ(e.grid->ZoomLevel(), 1); }},
        {"= returns to zoom level 2", Qt::Key_Equal, {}, [](MenuEnv &e) { e.grid->SetZoomLevel(4); },
         [](MenuEnv &e) { EXPECT_EQ(e.grid->ZoomLevel(), 2); }},
        {"Ctrl+S by size", Qt::Key_S, ctrl, none,
         [](MenuEnv &e) {
             // -4: the size kind, negative because descending is checked at start; the size entry
             // becomes the checked order.
             EXPECT_EQ(e.f->Scan().ItemOrder, -4);
             EXPECT_TRUE(e.A("miOrderByFileSize")->isChecked());
         }},
        {"Alt+Ctrl+S still by size", Qt::Key_S, ctrl | Qt::AltModifier, none, itemOrder(-4)},
        {"Ctrl+D by date", Qt::Key_D, ctrl, none, itemOrder(-3)},
        {"Ctrl+E by extension", Qt::Key_E, ctrl, none, itemOrder(-5)},
        {"Ctrl+J by path", Qt::Key_J, ctrl, none, itemOrder(-1)},
        {"Ctrl+K by name", Qt::Key_K, ctrl, none, itemOrder(-2)},
        {"Ctrl+Q by quality", Qt::Key_Q, ctrl, none, itemOrder(-6)},
        {"Ctrl+R by dimensions", Qt::Key_R, ctrl, none, itemOrder(-7)},
        {"Ctrl+Shift+D still orders the files by date", Qt::Key_D, cs, none, itemOrder(-3)},
        {"Ctrl+Shift+J still orders the files by path", Qt::Key_J, cs, none, itemOrder(-1)},
        {"Ctrl+V orders nothing", Qt::Key_V, ctrl,
         [](MenuEnv &e) {
             // Orders set by hand beforehand; Ctrl+V must leave both exactly as they are.
             e.f->Scan().ItemOrder = 4;
             e.f->Scan().GroupOrder = 2;
         },
         [](MenuEnv &e) {
             EXPECT_EQ(e.f->Scan().ItemOrder, 4);
             EXPECT_EQ(e.f->Scan().GroupOrder, 2);
         }},
        {"keypad Ctrl++ ascending", Qt::Key_Plus, ctrl | kp,
         [](MenuEnv &e) { e.A("miOrderByFileSize")->trigger(); },
         [](MenuEnv &e) {
             // The size order was picked first at -4; ascending flips its sign to 4 and checks the
             // ascending entry.
             EXPECT_EQ(e.f->Scan().ItemOrder, 4);
             EXPECT_TRUE(e.A("miAscendingOrder")->isChecked());
         }},
        {"keypad Ctrl+Shift+- groups descending", Qt::Key_Minus, cs | kp,
         [](MenuEnv &e) { e.f->Scan().GroupOrder = 2; }, groupOrder(-2)},
        {"Ctrl+X reverses and drops the order", Qt::Key_X, ctrl,
         [](MenuEnv &e) { e.A("miOrderByFileSize")->trigger(); },
         [](MenuEnv &e) {
             // Reversing leaves no named order: ItemOrder becomes 0 and the size entry is no
             // longer checked.
             EXPECT_EQ(e.f->Scan().ItemOrder, 0);
             EXPECT_FALSE(e.A("miOrderByFileSize")->isChecked());
         }},
        {"Ctrl+Shift+S groups by master size", Qt::Key_S, cs, none,
         [](MenuEnv &e) {
             // Group code 4 is the master size, negative while groups are descending.
             EXPECT_EQ(e.f->Scan().GroupOrder, -4);
             EXPECT_TRUE(e.A("miGroupOrderByMasterSize")->isChecked());
         }},
        {"Ctrl+Shift+Q groups by count", Qt::Key_Q, cs, none, groupOrder(-2)},
        {"Ctrl+Shift+V groups by volume", Qt::Key_V, cs, none, groupOrder(-3)},
        {"Ctrl+Shift+E groups by media type", Qt::Key_E, cs,
         [](MenuEnv &e) { e.f->Scan().GroupOrder = 1; }, groupOrder(-5)},
        {"Ctrl+Shift+K groups by master name", Qt::Key_K, cs, none, groupOrder(-6)},
        {"Ctrl+Shift+R groups by dimensions", Qt::Key_R, cs, none, groupOrder(-7)},
        {"Ctrl+Shift+Y sizes and master sizes", Qt::Key_Y, cs, none,
         [](MenuEnv &e) {
             // One key sets both orders to their size kind, each negative while descending.
             EXPECT_EQ(e.f->Scan().ItemOrder, -4);
             EXPECT_EQ(e.f->Scan().GroupOrder, -4);
         }},
        {"Ctrl+Shift+X reverses the rows", Qt::Key_X, cs,
         [](MenuEnv &e) { e.grid->setProperty("first", QVariant::fromValue<void *>(e.grid->VisibleGroups.front())); },
         [](MenuEnv &e) {
             // The first visible group was saved in a dynamic property before the key; after
             // reversal it must be the last.
             EXPECT_EQ(static_cast<void *>(e.grid->VisibleGroups.back()),
                       e.grid->property("first").value<void *>());
         }},
        {"Ctrl+H hides the marked files", Qt::Key_H, ctrl, mark({"b.jpg"}),
         [](MenuEnv &e) { EXPECT_TRUE(e.I("b.jpg")->Link->Hidden); }},
        {"Ctrl+Shift+H hides their groups", Qt::Key_H, cs, mark({"b.jpg"}),
         [](MenuEnv &e) { EXPECT_EQ(e.grid->VisibleGroups.size(), 2u); }},
        {"F4 shows what was hidden", Qt::Key_F4, {},
         [](MenuEnv &e) {
             // The file is hidden through the commands directly, so F4 has something to show
             // again.
             e.grid->MarkItem(e.I("b.jpg"));
             e.menu->Commands().HideSelected();
         },
         [](MenuEnv &e) { EXPECT_FALSE(e.I("b.jpg")->Link->Hidden); }},
        {"F3 shows the unique files", Qt::Key_F3, {}, none,
         [](MenuEnv &e) {
             // The grid's unique view and the menu's checked entry must agree after F3.
             EXPECT_TRUE(e.grid->UniqueView());
             EXPECT_TRUE(e.A("miShowSingleItems")->isChecked());
         }},
        {"F5 refreshes", Qt::Key_F5, {},
         [](MenuEnv &e) { QFile::remove(e.I("c.jpg")->FullPath()); },
         [](MenuEnv &e) { EXPECT_EQ(e.I("c.jpg")->Link->State, 3); }},
        {"F2 toggles the degrees", Qt::Key_F2, {}, none,
         [](MenuEnv &e) { EXPECT_TRUE(e.A("miShowSimilarity")->isChecked()); }},
        {"Ctrl+N next marked file", Qt::Key_N, ctrl, mark({"e.jpg"}),
         [](MenuEnv &e) { EXPECT_EQ(e.grid->GoToCursor(), e.I("e.jpg")); }},
        {"Ctrl+Shift+N next group", Qt::Key_N, cs, mark({"e.jpg"}),
         [](MenuEnv &e) { EXPECT_EQ(e.grid->GoToCursor(), e.I("e.jpg")); }},
        {"Ctrl+P previous marked file", Qt::Key_P, ctrl, mark({"c.jpg"}),
         [](MenuEnv &e) { EXPECT_EQ(e.grid->GoToCursor(), e.I("c.jpg")); }},
        {"Ctrl+Shift+P previous group", Qt::Key_P, cs, mark({"c.jpg"}),
         [](MenuEnv &e) { EXPECT_EQ(e.grid->GoToCursor(), e.I("c.jpg")); }},
        {"Ctrl+Z copies the paths", Qt::Key_Z, ctrl, mark({"c.jpg", "e.jpg"}),
         [](MenuEnv &e) {
             // The marked files' full paths, in grid order, joined by CRLF, with no separator
             // after the last.
             EXPECT_EQ(QApplication::clipboard()->text(),
                       e.I("c.jpg")->FullPath() + "\r\n" + e.I("e.jpg")->FullPath());
         }},
        {"Ctrl+T forces the marked as never similar", Qt::Key_T, ctrl, mark({"b.jpg", "c.jpg"}),
         [](MenuEnv &e) { EXPECT_EQ(e.answers.asked, QStringList{"Do you confirm this operation?"}); }},
        {"Ctrl+O opens the marked files", Qt::Key_O, ctrl,
         [](MenuEnv &e) {
             e.grid->MarkItem(e.I("b.jpg"));
             // Opening is replaced by a recorder that writes "open" and the path into the asked
             // list and reports success, so the check sees exactly which files were opened.
             e.menu->Commands().Launcher.Open = [&e](const QString &p, bool) {
                 e.answers.asked << "open " + p;
                 return true;
             };
         },
         [](MenuEnv &e) { EXPECT_EQ(e.answers.asked, QStringList{"open " + e.I("b.jpg")->FullPath()}); }},
        {"Esc clears the marks", Qt::Key_Escape, {}, mark({"b.jpg"}),
         [&](MenuEnv &e) { EXPECT_EQ(marked(e), 0u); }},
        {"Esc while playing stops the player and keeps the marks", Qt::Key_Escape, {},
         [&](MenuEnv &e) {
             e.grid->MarkItem(e.I("b.jpg"));
             calls = 0;
             // The player reports that it is playing, so Esc goes to the player and leaves the
             // mark on b.jpg.
             e.menu->PlayerPlaying = [] { return true; };
             e.menu->StopPlayer = [&calls] { ++calls; };
         },
         [&](MenuEnv &e) {
             EXPECT_EQ(marked(e), 1u);
             EXPECT_EQ(calls, 1);
         }},
        {"Space with one mark opens the viewer", Qt::Key_Space, {},
         [&](MenuEnv &e) {
             // counting must come first: it resets the counter and installs the hooks before the
             // key can reach them.
             counting(e);
             e.grid->MarkItem(e.I("b.jpg"));
         },
         called(1)},
        {"Space with two marks does nothing", Qt::Key_Space, {},
         [&](MenuEnv &e) {
             // With two marked files Space must reach none of the counted hooks.
             counting(e);
             e.grid->MarkItem(e.I("b.jpg"));
             e.grid->MarkItem(e.I("c.jpg"));
         },
         called(0)},
        {"P plays the marked audio file", Qt::Key_P, {},
         [&](MenuEnv &e) {
             // f.mp3 is in the audio group, so P hands it to the player hook.
             counting(e);
             e.grid->MarkItem(e.I("f.mp3"));
         },
         called(1)},
        {"P on a picture does nothing", Qt::Key_P, {},
         [&](MenuEnv &e) {
             // b.jpg is a picture, so P must not reach the player.
             counting(e);
             e.grid->MarkItem(e.I("b.jpg"));
         },
         called(0)},
        {"Shift+S opens the selection form", Qt::Key_S, shift, counting, called(1)},
        {"F11 full screen", Qt::Key_F11, {}, counting, called(1)},
        {"Ctrl+F locates", Qt::Key_F, ctrl, counting, called(1)},
        {"Ctrl+C copies to a folder", Qt::Key_C, ctrl,
         [&](MenuEnv &e) {
             // The folder picker is counted once; it returns an empty path.
             counting(e);
             e.grid->MarkItem(e.I("b.jpg"));
         },
         called(1)},
        {"Ctrl+M moves to a folder", Qt::Key_M, ctrl,
         [&](MenuEnv &e) {
             // Same as Ctrl+C, through the move command.
             counting(e);
             e.grid->MarkItem(e.I("b.jpg"));
         },
         called(1)},
        {"Ctrl+Shift+M moves to the storage folder", Qt::Key_M, cs,
         [](MenuEnv &e) {
             e.grid->MarkItem(e.I("b.jpg"));
             // A folder name inside the test's folder that does not exist yet, so the move must
             // create it.
             e.menu->Commands().Settings.StorageFolder = e.dir.file("no such folder");
         },
         [](MenuEnv &e) {
             // The move asked a question first; the recorded answers reply with their default.
             EXPECT_FALSE(e.answers.asked.isEmpty());
             // The storage folder is made on first use; the file then lies below it under its
             // own folder's path, once the job is over.
             const QString origin = e.I("b.jpg")->FullPath();
             ASSERT_TRUE(qbtest::PumpUntil([&e] { return !e.menu->Commands().JobRunning(); }));
             EXPECT_FALSE(QFile::exists(origin));
             // origin is an absolute path, so appending it keeps the file's whole folder path
             // below the storage folder.
             EXPECT_TRUE(QFile::exists(e.dir.file("no such folder") + origin));
         }},
        {"Del asks before deleting", Qt::Key_Delete, {},
         [](MenuEnv &e) {
             e.grid->MarkItem(e.I("b.jpg"));
             // The delete question is answered no, so no job starts and the file stays.
             e.answers.answer = kAnswerNo;
         },
         [](MenuEnv &e) {
             EXPECT_FALSE(e.answers.asked.isEmpty());
             EXPECT_FALSE(e.menu->Commands().JobRunning());
             EXPECT_TRUE(QFile::exists(e.I("b.jpg")->FullPath()));
         }},
        {"Ctrl+Up does nothing", Qt::Key_Up, ctrl, mark({"b.jpg"}),
         [](MenuEnv &e) {
             // Ctrl+Up leaves the single mark on b.jpg as it was.
             EXPECT_EQ(e.grid->MarkedItems().size(), 1u);
             EXPECT_EQ(e.grid->MarkedItems()[0], e.I("b.jpg"));
         }},
    };
    // Each case gets a fresh scan, so marks, orders, hooks and zoom from one case never reach the
    // next.
    for (const Case &c : cases) {
        MenuEnv e(kMedia);
        ASSERT_TRUE(e.menu) << c.what;
        c.setup(e);
        e.Key(c.key, c.mods);
        // The trace covers only the check; a failure during setup or the key press is reported
        // without the case's name.
        SCOPED_TRACE(c.what);
        c.check(e);
    }
}

// Select > Duplicates… opens the selection form once; it marks through the grid.
TEST_F(GridMenuGui, SelectionFormOpensOnceAndMarksThroughTheGrid) {
    MenuEnv e(kMedia);
    ASSERT_TRUE(e.menu);
    // Counts the visible top-level selection forms, whatever else is open.
    auto forms = [] {
        int n = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            n += w->inherits("TfSelectItems") && w->isVisible();
        return n;
    };
    // A baseline is taken because earlier tests may have left such forms behind.
    const int before = forms();
    e.menu->PrepareForCell({2, 1});
    e.A("miSelectDuplicates")->trigger();
    // The second trigger must bring back the same form rather than open another, so the count
    // rises by one only.
    e.A("miSelectDuplicates")->trigger();
    EXPECT_EQ(forms(), before + 1);
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->inherits("TfSelectItems") && w->isVisible()) {
            // The form's unselect-all button is found by object name; the grid gets a mark after
            // the form is open, so clearing it proves the form acts on this grid.
            auto *bUnselectAll = w->findChild<QWidget *>("bUnselectAll");
            e.grid->MarkItem(e.I("b.jpg"));
            ASSERT_NE(bUnselectAll, nullptr);
            // click is a slot of the button, so it can be called by name without the button's
            // type.
            QMetaObject::invokeMethod(bUnselectAll, "click");
            EXPECT_TRUE(e.grid->MarkedItems().empty());
            w->close();
        }
    // Lets queued events run so the closed form counts as gone.
    QApplication::processEvents();
    EXPECT_EQ(forms(), before);
}

// Whole pages of rows with one row of overlap; Ctrl alone on Up and Down does nothing.
TEST_F(GridMenuGui, PageKeysScrollByRowsWithOneRowOfOverlap) {
    // Twenty one-group pages, each with two files in its own folder r0 to r19, so there are more
    // rows than the 900 by 600 grid shows.
    QByteArray json = R"({"status": "Ended", "criteria": ["mode=1", "image=1"], "pools": [{"slot": 1, "groups": [)";
    for (int g = 0; g < 20; ++g)
        json += QStringLiteral(R"(%1{"items": [{"path": "r%2/a.jpg"}, {"path": "r%2/b.jpg"}]})")
                    .arg(g ? "," : "")
                    .arg(g)
                    .toUtf8();
    // Closes the group array, the pool and the pool array opened in the first line.
    MenuEnv e(json + "]}]}");
    ASSERT_TRUE(e.menu);
    const int visible = e.grid->VisibleRowCount();
    ASSERT_GE(visible, 1);
    // The page moves below need room: more than a page plus three rows keeps them clear of the
    // last row.
    ASSERT_GT(e.grid->RowCount(), visible + 3);
    e.Key(Qt::Key_Down, Qt::ControlModifier);
    // Row 0 is the header row, so row 1 is the top a scrolled grid can reach, which Home also
    // gives below; Ctrl+Down stays there.
    EXPECT_EQ(e.grid->TopRow(), 1);
    e.Key(Qt::Key_Down, Qt::ControlModifier | Qt::ShiftModifier);
    // A page is one row less than the visible count: with 10 visible rows, rows 1 to 10 are shown
    // and the next page starts at row 10.
    EXPECT_EQ(e.grid->TopRow(), visible) << "the last row of the page is the first of the next";
    e.grid->SetTopRow(2);
    e.Key(Qt::Key_Up, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(e.grid->TopRow(), 2);
    e.Key(Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(e.grid->TopRow(), 2);
    e.Key(Qt::Key_Home);
    EXPECT_EQ(e.grid->TopRow(), 1);
    e.Key(Qt::Key_End);
    // End scrolls to the bottom, so the top row moves past 1; its exact value depends on the
    // grid's height.
    EXPECT_GT(e.grid->TopRow(), 1);
}

// Files marked in the grid go to the Trash and to a folder through the menu; the questions are
// answered by the test. Everything happens inside the scan's folder; a sentinel beside it stays.
TEST_F(GridMenuGui, MarkedFilesGoToTheTrashAndToAFolderThroughTheMenu) {
    // A folder outside the scan's folder, holding a file no command in this test may touch.
    qbtest::TempDir outside;
    const QString sentinel = outside.file("sentinel.jpg");
    qbtest::WriteFile(sentinel, "keep me");
    // Two groups of two files with equal contents, so the trash and the move each take one file of
    // a group and leave its partner.
    MenuEnv e(R"({"status": "Ended", "criteria": ["mode=1", "image=1"], "pools": [{"slot": 1, "groups": [
      {"items": [{"path": "t/master.jpg", "content": "one"}, {"path": "t/copy.jpg", "content": "one"}]},
      {"items": [{"path": "m/first.jpg", "content": "two"}, {"path": "m/second.jpg", "content": "two"}]}]}]})");
    ASSERT_TRUE(e.menu);
    TScanItem *copy = e.I("copy.jpg");
    // The path is read before the delete so the check below still has it.
    const QString copyPath = copy->FullPath();

    // Marked by a click's rule, then Selection > Delete > The selected duplicates.
    e.grid->MarkItem(copy);
    // GetItemCell turns the file into its grid cell, so the menu is prepared exactly as for a
    // click on that file.
    e.menu->PrepareForCell(e.grid->GetItemCell(copy));
    ASSERT_TRUE(e.A("miSelection")->isEnabled());
    // The delete asks first; the recorded answers give the default reply and the job starts.
    e.A("miDeleteSelected")->trigger();
    EXPECT_FALSE(e.answers.asked.isEmpty()) << "the delete question";
    ASSERT_TRUE(qbtest::PumpUntil([&] { return !e.menu->Commands().JobRunning(); }));
    EXPECT_FALSE(QFile::exists(copyPath));
    EXPECT_TRUE(QFile::exists(e.I("master.jpg")->FullPath()));
    // State 3 is also what the F5 refresh gives a file that vanished from disk.
    EXPECT_EQ(copy->Link->State, 3);
    EXPECT_TRUE(e.grid->MarkedItems().empty());
    bool inTrash = false;
    // The Trash is looked for under XDG_DATA_HOME, in its files folder; a match must end in
    // copy.jpg and hold the file's content "one".
    QDirIterator it(qEnvironmentVariable("XDG_DATA_HOME") + "/Trash/files", QDir::Files);
    while (it.hasNext()) {
        const QString trashed = it.next();
        if (trashed.endsWith("copy.jpg") && qbtest::ReadFile(trashed) == "one") inTrash = true;
    }
    EXPECT_TRUE(inTrash);

    // Selection > Move to > A folder…, the folder picked by the test.
    const QString target = e.dir.file("moved");
    ASSERT_TRUE(QDir().mkpath(target));
    // The folder picker returns the test's target; the move must ask in move mode, not copy mode.
    e.menu->PickFolder = [&](bool copyMode) {
        EXPECT_FALSE(copyMode);
        return target;
    };
    TScanItem *second = e.I("second.jpg");
    const QString secondPath = second->FullPath();
    e.grid->MarkItem(second);
    // Cleared so the export check below starts from an empty list.
    e.answers.asked.clear();
    e.A("miMoveToFolder")->trigger();
    ASSERT_TRUE(qbtest::PumpUntil([&] { return !e.menu->Commands().JobRunning(); }));
    EXPECT_FALSE(QFile::exists(secondPath));
    // The moved file lands directly in the target under its own name, with its content unchanged.
    EXPECT_EQ(qbtest::ReadFile(target + "/second.jpg"), "two");
    EXPECT_TRUE(QFile::exists(e.I("first.jpg")->FullPath()));
    // The sentinel outside the scan's folder still holds its text after both jobs.
    EXPECT_EQ(qbtest::ReadFile(sentinel), "keep me");

    // Selection > Export properties in file > CSV…: the marked file's line in the chosen file.
    const QString csv = e.dir.file("marked.csv");
    // The export path picker returns this file and must be asked for the csv format.
    e.menu->PickExportPath = [&](const QString &format) {
        EXPECT_EQ(format, "csv");
        return csv;
    };
    e.grid->MarkItem(e.I("first.jpg"));
    e.answers.asked.clear();
    e.A("miExportCsv")->trigger();
    // The message names the file written.
    EXPECT_EQ(e.answers.asked, QStringList{GetLangString(11495) + "\r\n\r\n" +
                                           GetLangStringArg(11493, csv)});
    // Skips the file's first two bytes and reads the rest as UTF-16 code units: a 100-byte file
    // gives 49 units.
    EXPECT_TRUE(QString::fromUtf16(reinterpret_cast<const char16_t *>(qbtest::ReadFile(csv).constData() + 2),
                                   (qbtest::ReadFile(csv).size() - 2) / 2)
                    .contains("first.jpg"));
}

// A grid closed while its file job still runs (its scan may go right after it): the job's end
// report writes nothing into the scan's files. The job has done its work on disk before the
// grid goes; its end report can only run once events are processed, after that.
TEST_F(GridMenuGui, AJobWhoseGridWentWritesNothingIntoTheScansFiles) {
    MenuEnv e(R"({"status": "Ended", "criteria": ["mode=1", "image=1"], "pools": [{"slot": 1, "groups": [
      {"items": [{"path": "t/master.jpg", "content": "one"}, {"path": "t/copy.jpg", "content": "one"}]}]}]})");
    ASSERT_TRUE(e.menu);
    TScanItem *copy = e.I("copy.jpg");
    const QString copyPath = copy->FullPath();
    e.grid->MarkItem(copy);
    e.menu->PrepareForCell(e.grid->GetItemCell(copy));
    // Triggering starts the delete job; the question is answered by the recorded answers' default.
    e.A("miDeleteSelected")->trigger();
    // The job is still running right after the trigger, so the grid can be closed while it runs.
    ASSERT_TRUE(e.menu->Commands().JobRunning());
    // Waits up to twenty seconds without processing events, so the file can go while the job's end
    // report cannot run yet.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (QFile::exists(copyPath) && std::chrono::steady_clock::now() < limit)
        std::this_thread::yield();
    ASSERT_FALSE(QFile::exists(copyPath));
    // Removes the grid, and the menu with it, while the job has not reported; menu is cleared so
    // the destructor does not wait on a menu that is gone.
    e.grid.reset();
    e.menu = nullptr;
    // Processing events now lets the job's end report run and every job thread finish.
    ASSERT_TRUE(qbtest::PumpUntil([] { return TJobTh::RunningCount() == 0; }));
    // 0 where a grid that stayed would have written 3, as in the trash test above.
    EXPECT_EQ(copy->Link->State, 0) << "the record of the scan's file was left as it was";
}

} // namespace gridmenutest
