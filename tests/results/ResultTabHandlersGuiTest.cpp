// The result tab as the program builds it: the summary panel in place of the plain left panel,
// the show buttons hiding and showing the groups of one kind (pool flags, grid rows and marks
// together), the zoom bar and the grid's zoom in step, the counters after the scan ended, and
// the automation's marks and exports acting on the grid's rows.
#include "results/GridMenu.h"
#include "results/ResultGrid.h"
#include "results/ResultSummaryPanel.h"
#include "results/ResultTabHandlers.h"
#include "results/ScanDrawGrid.h"
#include "results/Viewer.h"

#include "mainwindow/ScanResultTab.h"
#include "scan/Scan.h"
#include "scan/ScanGroupItems.h"
#include "scan/ScanItem.h"
#include "scan/pools/ScanGroup.h"
#include "support/FixtureScan.h"
#include "startup/Lang.h"
#include "support/TestEnv.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace resulttabhandlers {

// Identical content: three file groups (2, 3 and 2 files) and one folder group; an image pool
// with two groups beside it.
const char kFixture[] = R"({"pools": [
  {"slot": 0, "groups": [
    {"items": [{"path": "a/1", "size": 300}, {"path": "b/1", "size": 300}]},
    {"items": [{"path": "a/2", "size": 200}, {"path": "b/2", "size": 200}, {"path": "c/2", "size": 200}]},
    {"items": [{"path": "a/3", "size": 100}, {"path": "c/3", "size": 100}]},
    {"kind": 2, "items": [{"path": "f1/x", "size": 50}, {"path": "f2/x", "size": 50}]}]},
  {"slot": 1, "groups": [
    {"items": [{"path": "i/1.jpg", "size": 40}, {"path": "j/1.jpg", "size": 40}]},
    {"items": [{"path": "i/2.jpg", "size": 30}, {"path": "j/2.jpg", "size": 30}]}]}]})";

class ResultTabHandlersGui : public ::testing::Test {
protected:
    void SetUp() override {
        fixture_ = qbtest::FixtureScan::Load(dir_.path(), kFixture);
        ASSERT_TRUE(fixture_);
        layout_ = new QVBoxLayout(&right_);
        strip_ = new QWidget(&right_);
        layout_->addWidget(strip_);
        right_.resize(1200, 700);
        right_.show();
        InstallResultGrid();
        InstallResultTabHandlers();
        tab_ = std::make_unique<TScanResultTab>(&right_, strip_);
        Scan().Window = tab_.get();
        tab_->Build(&Scan());
        WireResultTab(*tab_, &Scan());
        for (int slot : {0, 1}) {
            TGroupChanges *batch = fixture_->Batch(slot);
            tab_->AddGroups(batch);
        }
        tab_->ShowResult(true);
        grid_ = ScanDrawGridOf(tab_->Grid());
        ASSERT_TRUE(grid_);
    }
    void TearDown() override {
        tab_.reset();
        if (fixture_) Scan().Window = nullptr;
    }
    TScan &Scan() { return fixture_->Scan(); }
    size_t Shown(int slot) const {
        size_t n = 0;
        for (const nsScan::TGroupItems *g : grid_->VisibleGroups)
            n += g->Owner == &fixture_->Pool(slot);
        return n;
    }

    qbtest::FixtureCards cards_;
    qbtest::TempDir dir_;
    std::unique_ptr<qbtest::FixtureScan> fixture_;
    QWidget right_;
    QVBoxLayout *layout_ = nullptr;
    QWidget *strip_ = nullptr;
    std::unique_ptr<TScanResultTab> tab_;
    TScanDrawGrid *grid_ = nullptr;
};

TEST_F(ResultTabHandlersGui, TheTabTakesTheSummaryPanelsControls) {
    auto *panel = qobject_cast<TResultSummaryPanel *>(tab_->pLeft);
    ASSERT_TRUE(panel);
    // The tab drives the panel's own controls, not a second set of them.
    EXPECT_EQ(tab_->sbStop, panel->sbStop);
    EXPECT_EQ(tab_->sbFilterFiles, panel->sbFilterFiles);
    EXPECT_EQ(tab_->pProgress, panel->pProgress);
    EXPECT_EQ(tab_->lProgress, panel->lProgress);
    EXPECT_EQ(panel->findChildren<QToolButton *>("sbStop").size(), 1);
    ASSERT_EQ(tab_->imProgress, panel->sProgress);
    tab_->ShowProgress(50.0f, "50.0%");
    EXPECT_EQ(tab_->lProgress->text(), "50.0%");
    EXPECT_EQ(panel->sProgress->width(), panel->pProgress->width() / 2);
    // At the scan's end the counters show the groups the grid shows.
    tab_->HeaderHook(eHeaderHook::Ended);
    EXPECT_EQ(panel->lNumGroupsFilesValue->text(), "6");
}

TEST_F(ResultTabHandlersGui, ShowButtonsHideAndShowTheGroupsOfOneKind) {
    ASSERT_EQ(Shown(0), 4u);
    ASSERT_EQ(Shown(1), 2u);
    // A mark in a group about to go out of sight is dropped with it.
    TScanItem *marked = fixture_->Item("a/1");
    grid_->MarkItem(marked);
    grid_->MarkItem(fixture_->Item("i/1.jpg"));
    QToolButton *files = tab_->sbFilterFiles;
    ASSERT_TRUE(files && files->isChecked());
    files->click();
    EXPECT_FALSE(files->isChecked());
    EXPECT_EQ(fixture_->Pool(0).DisplayFlags.load(), 1u);
    EXPECT_EQ(Shown(0), 1u) << "the folder group stays";
    EXPECT_EQ(Shown(1), 2u);
    EXPECT_FALSE(marked->Link->Checked);
    // The button runs the grid's filter command, which drops every mark (the rows move).
    EXPECT_TRUE(grid_->MarkedItems().empty());
    EXPECT_EQ(grid_->RowCount(), 1 + 3);
    files->click();
    EXPECT_EQ(fixture_->Pool(0).DisplayFlags.load(), 0u);
    EXPECT_EQ(Shown(0), 4u);
    EXPECT_EQ(grid_->RowCount(), 1 + 6);

    // Each kind on its own bit or pool; showing again restores the first state.
    const struct {
        int kind;
        bool folders;
        int slot;
        uint32_t flags;
        size_t shownWhenHidden;
    } cases[] = {{1, false, 1, 1u, 0u}, {0, true, 0, 2u, 3u}, {0, false, 0, 1u, 1u}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind * 10 + c.folders);
        FilterGroupsByMediaKind(*grid_, Scan(), c.kind, true, c.folders);
        EXPECT_EQ(fixture_->Pool(c.slot).DisplayFlags.load(), c.flags);
        EXPECT_EQ(Shown(c.slot), c.shownWhenHidden);
        FilterGroupsByMediaKind(*grid_, Scan(), c.kind, false, c.folders);
        EXPECT_EQ(fixture_->Pool(c.slot).DisplayFlags.load(), 0u);
        EXPECT_EQ(Shown(0) + Shown(1), 6u);
    }
}

// A group the user hid stays hidden when its kind's button goes up and down again; only what
// the button hid comes back.
TEST_F(ResultTabHandlersGui, ShowingAKindAgainKeepsTheGroupsTheUserHid) {
    TGridMenu *menu = GridMenuOf(grid_);
    ASSERT_TRUE(menu);
    grid_->MarkItem(fixture_->Item("i/1.jpg"));
    menu->Commands().HideSelectedGroups();
    ASSERT_EQ(Shown(1), 1u);
    FilterGroupsByMediaKind(*grid_, Scan(), 1, true, false);
    EXPECT_EQ(Shown(1), 0u);
    FilterGroupsByMediaKind(*grid_, Scan(), 1, false, false);
    EXPECT_EQ(fixture_->Pool(1).DisplayFlags.load(), 0u);
    EXPECT_EQ(Shown(1), 1u);
    EXPECT_TRUE(fixture_->Item("i/1.jpg")->Link->Group->UserHidden);
    // "Show hidden groups" is the way back for the user's own.
    EXPECT_TRUE(menu->Commands().ShowHidden());
    EXPECT_EQ(Shown(1), 2u);
}

// Yes to every question; a question that can remember its answer gets "always" picked.
class RememberingAnswers : public IQuestionSeam {
public:
    int Ask(const TQuestion &q) override {
        if (q.Remember) {
            ++rememberable;
            *q.Remember = 1;
        }
        return kAnswerYes;
    }
    int rememberable = 0;
};

// The menu's commands take the window's parameters as they are when a command runs (they may
// change after the grid was made), and an answer remembered in a question goes back into the
// window's list, where the next command finds it and the user can reset it.
TEST_F(ResultTabHandlersGui, TheGridMenuTakesTheWindowsParametersWhenACommandRuns) {
    auto *storage = new QLineEdit(&right_);
    storage->setObjectName("eTrash");
    auto *limit = new QLineEdit(&right_);
    limit->setObjectName("leSelectionOpenMaxFiles");
    auto *autoHide = new QCheckBox(&right_);
    autoHide->setObjectName("cbAutoHideEmptyGroups");
    auto *confirm = new QComboBox(&right_);
    confirm->setObjectName("cbConfirmMove2StorageFolder");
    confirm->addItems({"Always ask", "Always yes"});
    TGridMenu *menu = GridMenuOf(grid_);
    ASSERT_TRUE(menu);
    RememberingAnswers answers;
    menu->Commands().Questions = &answers;

    for (const char *text : {"3", "0", ""}) {
        limit->setText(text);
        EXPECT_EQ(menu->OpenLimitText(), QString(text));
    }

    auto moveToStorage = [&](const char *item, const QString &folder) {
        storage->setText(folder);
        const QString source = fixture_->Item(item)->FullPath();
        grid_->ClearMarks();
        grid_->MarkItem(fixture_->Item(item));
        menu->Item("miMoveToStorageFolder")->trigger();
        EXPECT_TRUE(qbtest::PumpUntil([&] { return !menu->Commands().JobRunning(); }));
        // The storage folder keeps the file's folders below it.
        EXPECT_TRUE(QFileInfo::exists(folder + source)) << item;
        EXPECT_FALSE(QFileInfo::exists(source)) << item;
    };
    moveToStorage("b/1", dir_.path() + "/store1");
    EXPECT_EQ(answers.rememberable, 1);
    EXPECT_EQ(confirm->currentIndex(), 1) << "the remembered answer is the window's";
    // Another folder typed in the edit; the remembered answer stands, no question.
    moveToStorage("b/2", dir_.path() + "/store2");
    EXPECT_EQ(answers.rememberable, 1);
    // The user puts the list back on "Always ask": the next move asks again.
    confirm->setCurrentIndex(0);
    moveToStorage("c/2", dir_.path() + "/store3");
    EXPECT_EQ(answers.rememberable, 2);

    // With empty groups not shown, a group whose files all went leaves the grid.
    autoHide->setChecked(true);
    nsScan::TGroupItems *group = fixture_->Item("a/3")->Link->Group;
    grid_->ClearMarks();
    grid_->MarkItem(fixture_->Item("a/3"));
    grid_->MarkItem(fixture_->Item("c/3"));
    menu->Item("miDeleteSelected")->trigger();
    ASSERT_TRUE(qbtest::PumpUntil([&] { return !menu->Commands().JobRunning(); }));
    EXPECT_FALSE(QFileInfo::exists(fixture_->Item("a/3")->FullPath()));
    EXPECT_EQ(std::count(grid_->VisibleGroups.begin(), grid_->VisibleGroups.end(), group), 0);
}

// A language change puts the new captions on the menu of every grid below the window.
TEST_F(ResultTabHandlersGui, ALanguageChangeRecaptionsTheGridMenus) {
    TGridMenu *menu = GridMenuOf(grid_);
    ASSERT_TRUE(menu);
    QAction *item = menu->Item("miDeleteSelected");
    ASSERT_TRUE(item);
    const QString caption = item->text();
    ASSERT_FALSE(caption.isEmpty());
    item->setText("stale");
    RecaptionGridMenus(right_);
    EXPECT_EQ(item->text(), caption);
}

TEST_F(ResultTabHandlersGui, TheZoomBarAndTheGridMoveTogether) {
    auto *panel = qobject_cast<TResultSummaryPanel *>(tab_->pLeft);
    ASSERT_TRUE(panel);
    QSlider *bar = panel->tbCellsSize;
    EXPECT_EQ(bar->value(), grid_->ZoomLevel());
    bar->setValue(4);
    EXPECT_EQ(grid_->ZoomLevel(), 4);
    grid_->SetZoomLevel(1); // the grid's Ctrl+- and Ctrl++ go this way
    EXPECT_EQ(bar->value(), 1);
    const struct {
        int start, step, expected;
    } steps[] = {{1, 0, 2}, {4, 0, 2}, {2, 1, 3}, {3, -2, 1}, {4, 3, 4}, {0, -1, 0}};
    for (const auto &s : steps) {
        bar->setValue(s.start);
        StepZoom(*tab_, s.step);
        EXPECT_EQ(bar->value(), s.expected) << s.start << ' ' << s.step;
        EXPECT_EQ(grid_->ZoomLevel(), s.expected);
    }
}

TEST_F(ResultTabHandlersGui, TheSummaryToggleReducesToTenPixelsAndEnlargesFromThere) {
    QAction item(nullptr);
    QWidget *panel = tab_->pLeft;
    const struct {
        int before, after;
    } steps[] = {{202, 10}, {10, 202}, {11, 10}, {10, 202}};
    for (const auto &s : steps) {
        panel->setFixedWidth(s.before);
        ToggleSummaryPanel(*tab_, 202, &item);
        EXPECT_EQ(panel->width(), s.after) << s.before;
        EXPECT_EQ(item.text(), GetLangString(s.after == 10 ? 11352 : 11350));
    }
}

TEST_F(ResultTabHandlersGui, TheAutomationMarksAndExportsTheGridsRows) {
    TResultTabAutomation target(Scan(), *tab_);
    target.SelectAllExceptColumn1();
    // 13 files in 6 groups: all but the first of each.
    EXPECT_EQ(grid_->MarkedItems().size(), 7u);
    EXPECT_FALSE(fixture_->Item("a/2")->Link->Checked);
    target.ReverseSelectionAll();
    EXPECT_EQ(grid_->MarkedItems().size(), 6u);
    target.ClearMarks();
    EXPECT_TRUE(grid_->MarkedItems().empty());
    target.SelectByPathWildcard(dir_.path() + "/c");
    EXPECT_EQ(grid_->MarkedItems().size(), 2u);

    // Hidden image groups are not exported; the rows keep the grid's order.
    FilterGroupsByMediaKind(*grid_, Scan(), 1, true, false);
    target.SelectAll();
    const QString out = dir_.file("out.json");
    ASSERT_TRUE(target.ExportToFile(out));
    const QJsonArray groups =
        QJsonDocument::fromJson(qbtest::ReadFile(out)).object().value("Export").toArray();
    ASSERT_EQ(groups.size(), 4);
    for (int i = 0; i < groups.size(); ++i)
        EXPECT_EQ(groups[i].toObject().value("Num").toString().toInt(),
                  grid_->VisibleGroups[size_t(i)]->Count());
    EXPECT_FALSE(target.ExportToFile(dir_.file("out.unknown")));
}

// The grid's date line shows the file's day (a day count since 1601), not a packed date word
// read from that count (which showed days such as "21/13/2017").
TEST(ResultTabGridDate, TheCellsDateIsTheFilesDay) {
    const struct {
        QDate day;
        const char *text;
    } cases[] = {{QDate(2024, 3, 5), "05/03/2024"},
                 {QDate(2026, 12, 12), "12/12/2026"},
                 {QDate(1970, 1, 1), "01/01/1970"},
                 {QDate(2000, 2, 29), "29/02/2000"}};
    for (const auto &c : cases)
        EXPECT_EQ(TScanDrawGrid::DayText(int32_t(QDate(1601, 1, 1).daysTo(c.day))), c.text);
}

// A language change reaches every text of the tab that came from the language, a viewer open on
// the grid included: each caption below changes.
TEST_F(ResultTabHandlersGui, ALanguageChangeRecaptionsTheTabAndAViewerOpenOnItsGrid) {
    auto *panel = qobject_cast<TResultSummaryPanel *>(tab_->pLeft);
    ASSERT_TRUE(panel);
    TLangResources *lang = gLangResources.load();
    ASSERT_NE(lang, nullptr);
    // A file deleted since the scan shows a message in the viewer; a second viewer stands on a
    // file that is still there.
    TScanItem *gone = grid_->GetItemAt(2, 1);
    ASSERT_TRUE(gone && gone->Link);
    gone->Link->State = 3;
    TfViewer onGone(2, 1, grid_, nullptr);
    TfViewer onFile(1, 2, grid_, nullptr);
    onGone.ShowItem(2, 1);
    onFile.ShowItem(1, 2);
    ASSERT_EQ(onGone.CurrentItem(), gone);
    struct Caption {
        const char *what;
        std::function<QString()> text;
    };
    const Caption captions[] = {
        {"grid menu entry", [&] { return GridMenuOf(grid_)->Item("miOpen")->text(); }},
        {"group column entry", [&] { return GridMenuOf(grid_)->Item("miPanelSize")->text(); }},
        {"viewer message of a deleted file", [&] { return onGone.lMessage->text(); }},
        {"viewer size", [&] { return onFile.lSize->text(); }},
        {"tab header", [&] { return tab_->CaptionText(); }},
        {"panel row", [&] { return panel->lNumGroupsFiles->text(); }},
        {"settings summary", [&] { return panel->imNumFiles2Scan->toolTip(); }},
    };
    std::vector<QString> before;
    for (const Caption &c : captions) before.push_back(c.text());
    ASSERT_TRUE(lang->SetSource(1)); // every text shows its id
    RefreshSummaryPanel(*tab_);
    for (size_t i = 0; i < std::size(captions); ++i) {
        SCOPED_TRACE(captions[i].what);
        const QString after = captions[i].text();
        EXPECT_NE(after, before[i]);
        EXPECT_TRUE(after.contains(u'<')) << after.toStdString();
    }
    // The viewer keeps the file it shows.
    EXPECT_EQ(onGone.CurrentItem(), gone);
    ASSERT_TRUE(lang->SetSource(3));
    RefreshSummaryPanel(*tab_);
    EXPECT_EQ(captions[0].text(), before[0]);
}

} // namespace resulttabhandlers
