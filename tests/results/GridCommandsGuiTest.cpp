// The grid's commands over real fixture scans: the marking rules, the go-to cursor, highlighting
// by size and by colour, hiding and showing groups, the unique-files view, the refresh against
// the disk, the item commands, and the launcher, which hands a path over as one argument.
#include "results/GridCommands.h"
#include "results/ScanDrawGrid.h"

#include "core/ShellOps.h"
#include "scan/Scan.h"
#include "scan/ScanGroupItems.h"
#include "scan/ScanItem.h"
#include "scan/pools/ScanGroup.h"
#include "support/FixtureScan.h"
#include "support/TestEnv.h"

#include "ResultTestTexts.h"
#include "RecordedAnswers.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <unistd.h>

namespace gridcommandstest {

using nsScan::TGroupItems;
using qbtest::FixtureScan;

using Answers = qbtest::RecordedAnswers;

class GridCommandsGui : public ::testing::Test {
public:
    void Load(const QByteArray &json, std::initializer_list<int> poolSlots = {1}) {
        QString error;
        f_ = FixtureScan::Load(dir_.path(), json, &error);
        ASSERT_TRUE(f_) << error.toStdString();
        grid_ = std::make_unique<TScanDrawGrid>(&f_->Scan());
        grid_->resize(900, 600);
        for (int slot : poolSlots) {
            TGroupChanges *batch = f_->Batch(slot);
            grid_->AddGroups(*batch);
            batch->Free();
            delete batch;
        }
        cmd_ = std::make_unique<TGridCommands>(grid_.get());
        cmd_->Questions = &answers_;
    }
    void TearDown() override {
        cmd_.reset();
        grid_.reset();
        f_.reset();
    }
    TScanItem *I(const char *id) const {
        // By its id (the path as given), or by its name without the extension.
        TScanItem *item = f_->Item(QString::fromLatin1(id));
        for (TScanItem *i : f_->Items())
            if (!item && Id(i) == id) item = i;
        EXPECT_NE(item, nullptr) << id;
        return item;
    }
    // The marked items' ids, in marking order.
    std::string Marked() const {
        std::string out;
        for (const TScanItem *m : grid_->MarkedItems())
            for (const TScanItem *item : f_->Items())
                if (item == m) out += (out.empty() ? "" : " ") + Id(item);
        return out;
    }
    std::string Id(const TScanItem *item) const {
        return item->NameText().section('.', 0, 0).toStdString();
    }
    void Mark(std::initializer_list<const char *> ids) {
        for (const char *id : ids) grid_->MarkItem(I(id));
    }
    int Row(const char *id) const { return grid_->GetItemCell(I(id)).second; }

    qbtest::TempDir dir_;
    qbtest::FixtureCards cards_;
    resultstest::EnglishTexts texts_;
    Answers answers_;
    std::unique_ptr<FixtureScan> f_;
    std::unique_ptr<TScanDrawGrid> grid_;
    std::unique_ptr<TGridCommands> cmd_;
};

// Five groups: a hidden master in g5, an anomaly and a searched file in g2, a deleted file in g4
// and a single file in g3. Names are the ids.
const char *kFiveGroups = R"({"status": "Ended", "criteria": ["mode=1", "image=1"], "pools": [
  {"slot": 1, "groups": [
    {"items": [{"path": "p/a.jpg", "size": 10}, {"path": "p/b.jpg", "size": 10},
               {"path": "p/c.jpg", "size": 10, "hidden": true}]},
    {"items": [{"path": "q/d.jpg", "size": 20}, {"path": "q/e.jpg", "size": 20, "state": 1},
               {"path": "q/f.jpg", "size": 20, "searched": true}]},
    {"items": [{"path": "r/h.jpg", "size": 30}]},
    {"items": [{"path": "p/sub/i.jpg", "size": 40, "state": 3}, {"path": "p/sub/j.jpg", "size": 40}]},
    {"items": [{"path": "p2/k.jpg", "size": 50, "hidden": true}, {"path": "p2/l.jpg", "size": 50},
               {"path": "p2/m.jpg", "size": 50}]}]}]})";

TEST_F(GridCommandsGui, SelectionRulesFollowTheirTable) {
    Load(kFiveGroups);
    struct Case {
        const char *rule;
        std::vector<const char *> before;
        std::function<void(GridCommandsGui &)> run;
        std::string after;
    };
    const std::vector<Case> cases = {
        {"unselect all", {"a", "d"}, [](GridCommandsGui &t) { t.cmd_->UnselectAll(); }, ""},
        // A hidden first file: the first visible one counts as column 1 and stays unmarked.
        {"all except column 1", {"h"}, [](GridCommandsGui &t) { t.cmd_->SelectAllExceptColumn1(); },
         "b e f j m"},
        {"entire groups", {"e"}, [](GridCommandsGui &t) { t.cmd_->SelectEntireGroups(); },
         "e d f"},
        {"searched files", {"a"}, [](GridCommandsGui &t) { t.cmd_->SelectSearchedFiles(); }, "f"},
        {"files in fault", {"a"}, [](GridCommandsGui &t) { t.cmd_->SelectFaultyDuplicates(); },
         "e"},
        // Column 2 is the second shown file of each row; the deleted i is never marked.
        {"reverse column 2", {"b"},
         [](GridCommandsGui &t) { t.cmd_->ReverseColumn(2); }, "e j m"},
        {"reverse column 0 changes nothing", {"b"},
         [](GridCommandsGui &t) { t.cmd_->ReverseColumn(0); }, "b"},
        {"reverse line", {"d"},
         [](GridCommandsGui &t) { t.cmd_->ReverseLine(t.Row("d")); }, "e f"},
        {"reverse line outside the groups", {"d"},
         [](GridCommandsGui &t) { t.cmd_->ReverseLine(99); }, "d"},
        {"reverse all", {"a", "d"}, [](GridCommandsGui &t) { t.cmd_->ReverseSelectionAll(); },
         "b e f h j l m"},
        // Exact folder match, and below it only across a '/': not "p2".
        {"by folder with subfolders", {},
         [this](GridCommandsGui &t) { t.cmd_->SelectByFolder(dir_.path() + "/p", true); }, "a b j"},
        {"by folder alone", {},
         [this](GridCommandsGui &t) { t.cmd_->SelectByFolder(dir_.path() + "/p", false); }, "a b"},
    };
    for (const Case &c : cases) {
        grid_->ClearMarks();
        for (const char *id : c.before) grid_->MarkItem(I(id));
        c.run(*this);
        EXPECT_EQ(Marked(), c.after) << c.rule;
        uint64_t size = 0;
        for (const TScanItem *m : grid_->MarkedItems()) size += m->Size;
        EXPECT_EQ(grid_->MarkedSize(), size) << c.rule;
    }
}

TEST_F(GridCommandsGui, GoToMovesThroughMarkedFilesAndWrapsAroundTheGroups) {
    Load(kFiveGroups);
    cmd_->GoTo(1); // nothing marked: nothing happens
    EXPECT_EQ(grid_->GoToCursor(), nullptr);
    Mark({"m", "d", "f"});
    cmd_->GoTo(3); // without a cursor: the earliest marked file, wherever it is
    EXPECT_EQ(grid_->GoToCursor(), I("m"));
    cmd_->GoTo(3); // the other group with marks, round the end of the list if need be
    EXPECT_EQ(grid_->GoToCursor(), I("d"));
    cmd_->GoTo(3);
    EXPECT_EQ(grid_->GoToCursor(), I("m"));
    cmd_->GoTo(2);
    EXPECT_EQ(grid_->GoToCursor(), I("d")) << "the first marked file of the previous group";
    cmd_->GoTo(1);
    EXPECT_EQ(grid_->GoToCursor(), I("f"));
    cmd_->GoTo(1); // past the last marked file of its group: into the next group with marks
    EXPECT_EQ(grid_->GoToCursor(), I("m"));
    cmd_->GoTo(0);
    EXPECT_EQ(grid_->GoToCursor(), I("f")) << "the last marked file of the previous group";

    // Marks in one group only: the next group is the same group, nothing changes.
    grid_->ClearMarks();
    Mark({"d"});
    cmd_->GoTo(1);
    EXPECT_EQ(grid_->GoToCursor(), I("d"));
    cmd_->GoTo(3);
    EXPECT_EQ(grid_->GoToCursor(), I("d"));
    cmd_->GoTo(1); // the last marked file of the only group: the cursor stays
    EXPECT_EQ(grid_->GoToCursor(), I("d"));
}

TEST_F(GridCommandsGui, HighlightBySizeNumbersSharedValuesAndAColourTwiceRemovesIt) {
    Load(R"({"status": "Ended", "criteria": ["mode=1", "image=1"], "pools": [{"slot": 1, "groups": [
      {"items": [{"path": "s/1.jpg", "size": 10}, {"path": "s/2.jpg", "size": 20},
                 {"path": "s/3.jpg", "size": 10}, {"path": "s/4.jpg", "size": 30},
                 {"path": "s/5.jpg", "size": 20}]}]}]})");
    ASSERT_TRUE(cmd_->SetHighlight(4, 0));
    auto n = [&](const char *id) { return I(id)->Link->SubGroup; };
    EXPECT_EQ(n("s/1.jpg"), n("s/3.jpg"));
    EXPECT_EQ(n("s/2.jpg"), n("s/5.jpg"));
    EXPECT_NE(n("s/1.jpg"), n("s/2.jpg"));
    EXPECT_NE(n("s/1.jpg"), INT32_MAX);
    EXPECT_NE(n("s/2.jpg"), INT32_MAX);
    EXPECT_EQ(n("s/4.jpg"), INT32_MAX);

    // "All" marks every file that shares its value with another one.
    grid_->MarkItem(I("s/4.jpg"));
    cmd_->SelectHighlighted(-1);
    EXPECT_EQ(grid_->MarkedItems().size(), 5u);

    // A colour given twice to the one marked file takes it away again.
    grid_->ClearMarks();
    grid_->MarkItem(I("s/4.jpg"));
    cmd_->SetHighlight(13, 2);
    EXPECT_EQ(n("s/4.jpg"), 2);
    EXPECT_EQ(cmd_->HighlightMode(), 13);
    cmd_->SetHighlight(13, 2);
    EXPECT_EQ(n("s/4.jpg"), INT32_MAX);
    // With two marked files the second use keeps the colour.
    grid_->MarkItem(I("s/1.jpg"));
    cmd_->SetHighlight(13, 2);
    cmd_->SetHighlight(13, 2);
    EXPECT_EQ(n("s/4.jpg"), 2);
    EXPECT_EQ(n("s/1.jpg"), 2);
    cmd_->SetHighlight(0, 0);
    EXPECT_EQ(n("s/1.jpg"), INT32_MAX);
    EXPECT_EQ(cmd_->HighlightMode(), 0);
}

TEST_F(GridCommandsGui, ContentHighlightStopsWhenCancelledAndIsRefusedWhileBusy) {
    Load(R"({"status": "Ended", "criteria": ["mode=1", "image=1"], "pools": [{"slot": 1, "groups": [
      {"items": [{"path": "c/1.jpg", "content": "same bytes"}, {"path": "c/2.jpg", "content": "same bytes"},
                 {"path": "c/3.jpg", "content": "other byte"}]},
      {"items": [{"path": "d/1.jpg", "content": "xx"}, {"path": "d/2.jpg", "content": "xx"}]}]}]})");
    int shown = 0, hidden = 0;
    cmd_->ShowOverlay = [&](int max) {
        ++shown;
        EXPECT_EQ(max, 5);
    };
    cmd_->HideOverlay = [&] { ++hidden; };
    cmd_->OverlayProgress = [&](int position) {
        if (position > 0) cmd_->CancelFlag = 1; // the user presses cancel at the first step
    };
    EXPECT_FALSE(cmd_->SetHighlight(7, 0));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(hidden, 1);
    EXPECT_NE(cmd_->HighlightMode(), 7);
    EXPECT_EQ(I("d/1.jpg")->Link->SubGroup, INT32_MAX) << "groups after the cancel stay as they were";

    cmd_->OverlayProgress = nullptr;
    ASSERT_TRUE(cmd_->SetHighlight(7, 0));
    EXPECT_EQ(cmd_->HighlightMode(), 7);
    EXPECT_EQ(I("c/1.jpg")->Link->SubGroup, I("c/2.jpg")->Link->SubGroup);
    EXPECT_NE(I("c/1.jpg")->Link->SubGroup, INT32_MAX);
    EXPECT_EQ(I("c/3.jpg")->Link->SubGroup, INT32_MAX);
    EXPECT_NE(I("d/1.jpg")->Link->SubGroup, INT32_MAX);
    // The keys are known now: the next content highlight needs no overlay.
    ASSERT_TRUE(cmd_->SetHighlight(7, 0));
    EXPECT_EQ(shown, 2);

    cmd_->ExternalBusy = [] { return true; };
    EXPECT_FALSE(cmd_->SetHighlight(7, 0));
    ASSERT_EQ(answers_.asked.size(), 1);
    EXPECT_TRUE(answers_.asked[0].startsWith("A task is already in progress."));
}

TEST_F(GridCommandsGui, HiddenGroupsComeBackOnTopInReverseOrderOfHiding) {
    Load(kFiveGroups);
    f_->Scan().GroupOrder = 0; // no group order: the returning groups stay as they come back
    const std::vector<TGroupItems *> before = grid_->VisibleGroups;
    TGroupItems *gq = I("d")->Link->Group, *gp2 = I("l")->Link->Group;
    Mark({"l", "d"});
    cmd_->HideSelectedGroups();
    EXPECT_TRUE(grid_->MarkedItems().empty());
    EXPECT_EQ(grid_->VisibleGroups.size(), before.size() - 2);
    EXPECT_EQ(std::count(grid_->VisibleGroups.begin(), grid_->VisibleGroups.end(), gq), 0);

    // Hiding the marked files of a group keeps the group with fewer files.
    Mark({"b"});
    cmd_->HideSelected();
    EXPECT_TRUE(I("b")->Link->Hidden);
    EXPECT_EQ(grid_->VisibleGroups.size(), before.size() - 2);

    EXPECT_TRUE(cmd_->ShowHidden());
    ASSERT_EQ(grid_->VisibleGroups.size(), before.size());
    // Hidden in row order; each returning group goes on top, so the one hidden last is first.
    const bool qEarlier = std::find(before.begin(), before.end(), gq) <
                          std::find(before.begin(), before.end(), gp2);
    EXPECT_EQ(grid_->VisibleGroups[0], qEarlier ? gp2 : gq);
    EXPECT_EQ(grid_->VisibleGroups[1], qEarlier ? gq : gp2);
    EXPECT_FALSE(I("b")->Link->Hidden);
    EXPECT_FALSE(cmd_->ShowHidden()) << "nothing left to show";
}

TEST_F(GridCommandsGui, MediaFilterHidesAKindAndBringsBackWhatTheUserDidNotHide) {
    Load(R"({"status": "Ended", "criteria": ["mode=1", "image=1", "video=1"], "pools": [
      {"slot": 1, "groups": [{"items": [{"path": "a/1.jpg"}, {"path": "a/2.jpg"}]},
                             {"items": [{"path": "b/1.jpg"}, {"path": "b/2.jpg"}]}]},
      {"slot": 2, "groups": [{"items": [{"path": "v/1.mp4"}, {"path": "v/2.mp4"}]}]}]})",
         {1, 2});
    TGroupItems *a = I("a/1.jpg")->Link->Group, *b = I("b/1.jpg")->Link->Group,
                *v = I("v/1.mp4")->Link->Group;
    ASSERT_EQ(grid_->VisibleGroups.size(), 3u);
    Mark({"b/2.jpg"});
    cmd_->HideSelectedGroups(); // the user hides b
    Mark({"a/2.jpg"});
    f_->Pool(1).DisplayFlags = 1; // the image button goes up
    cmd_->FilterGroupsByMediaKind(1, true, false);
    EXPECT_EQ(grid_->VisibleGroups, std::vector<TGroupItems *>{v});
    EXPECT_TRUE(grid_->MarkedItems().empty());
    // Display all brings back what the user hid, not what the filter holds back.
    EXPECT_TRUE(cmd_->ShowHidden());
    EXPECT_EQ(grid_->VisibleGroups.size(), 2u);
    EXPECT_EQ(std::count(grid_->VisibleGroups.begin(), grid_->VisibleGroups.end(), a), 0);
    Mark({"b/2.jpg"});
    cmd_->HideSelectedGroups();
    f_->Pool(1).DisplayFlags = 0; // down again: the group the user hid stays hidden
    cmd_->FilterGroupsByMediaKind(1, false, false);
    EXPECT_EQ(grid_->VisibleGroups.size(), 2u);
    EXPECT_EQ(std::count(grid_->VisibleGroups.begin(), grid_->VisibleGroups.end(), a), 1);
    EXPECT_EQ(std::count(grid_->VisibleGroups.begin(), grid_->VisibleGroups.end(), b), 0);
}

TEST_F(GridCommandsGui, UniqueFilesViewShowsFilesOfNoGroupAndSwitchesBack) {
    // Slot 2's files belong to no group: the pool left them single.
    Load(R"({"status": "Ended", "criteria": ["mode=1", "image=1", "video=1"], "pools": [
      {"slot": 1, "groups": [{"items": [{"path": "a/1.jpg"}, {"path": "a/2.jpg"}]}]},
      {"slot": 2, "groups": [{"items": [{"path": "v/1.mp4"}, {"path": "v/2.mp4"}]}]}]})");
    for (TScanItem *item : f_->Items())
        if (item->NameText().endsWith(".mp4")) item->Link->Group = nullptr;
    const std::vector<TGroupItems *> duplicates = grid_->VisibleGroups;
    grid_->MarkItem(I("a/2.jpg"));

    const int32_t ended = f_->Scan().Status;
    f_->Scan().Status = 0; // not ended: only the log record
    EXPECT_FALSE(cmd_->ToggleUniqueView());
    EXPECT_EQ(grid_->VisibleGroups, duplicates);
    f_->Scan().Status = ended;
    ASSERT_TRUE(cmd_->ToggleUniqueView());
    EXPECT_TRUE(grid_->UniqueView());
    ASSERT_EQ(grid_->VisibleGroups.size(), 1u);
    const TGroupItems *single = grid_->VisibleGroups[0];
    EXPECT_EQ(single->Kind, 1);
    ASSERT_EQ(single->Count(), 2);
    EXPECT_EQ(single->At(0), I("v/1.mp4"));
    EXPECT_EQ(grid_->MarkedItems().size(), 1u) << "marks survive the switch";

    ASSERT_TRUE(cmd_->ToggleUniqueView());
    EXPECT_FALSE(grid_->UniqueView());
    EXPECT_EQ(grid_->VisibleGroups, duplicates);
    ASSERT_TRUE(cmd_->ToggleUniqueView()); // built once: the same group again
    EXPECT_EQ(grid_->VisibleGroups.size(), 1u);
    EXPECT_EQ(grid_->VisibleGroups[0], single);
}

TEST_F(GridCommandsGui, RefreshMarksOnlyFilesThatAreGoneAsDeletedAndWaitsForJobs) {
    Load(R"({"status": "Ended", "criteria": ["mode=1", "image=1"], "pools": [{"slot": 1, "groups": [
      {"items": [{"path": "r/keep.jpg"}, {"path": "r/gone.jpg"}, {"path": "locked/in.jpg"}]}]}]})");
    grid_->MarkItem(I("r/gone.jpg"));
    ASSERT_TRUE(QFile::remove(dir_.file("r/gone.jpg")));
    // A folder that cannot be read says nothing about whether its file is there.
    const QString locked = dir_.file("locked");
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::Permissions()));
    const bool permissionsApply = geteuid() != 0;

    cmd_->ExternalBusy = [] { return true; };
    EXPECT_FALSE(cmd_->Refresh()) << "a running job owns the states";
    EXPECT_EQ(I("r/gone.jpg")->Link->State, 0);

    cmd_->ExternalBusy = nullptr;
    cmd_->RefreshMask = 1; // re-check without turning missing files into deleted ones
    I("r/keep.jpg")->Link->ThumbState = 2;
    EXPECT_TRUE(cmd_->Refresh());
    EXPECT_EQ(I("r/gone.jpg")->Link->State, 0);
    EXPECT_EQ(I("r/keep.jpg")->Link->ThumbState, 0) << "thumbnails are asked for again";

    cmd_->RefreshMask = 3;
    EXPECT_TRUE(cmd_->Refresh());
    EXPECT_EQ(I("r/gone.jpg")->Link->State, 3);
    EXPECT_EQ(I("r/keep.jpg")->Link->State, 0);
    if (permissionsApply) {
        EXPECT_EQ(I("locked/in.jpg")->Link->State, 0);
    }
    EXPECT_TRUE(grid_->MarkedItems().empty()) << "a deleted file keeps no mark";
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                      QFileDevice::ExeOwner);
}

TEST_F(GridCommandsGui, ItemCommandsOnMarkedFiles) {
    Load(kFiveGroups);
    // Paths in marking order, CR LF between, none after the last.
    Mark({"d", "a", "l"});
    EXPECT_EQ(cmd_->MarkedPathsText(), dir_.file("q/d.jpg") + "\r\n" + dir_.file("p/a.jpg") +
                                           "\r\n" + dir_.file("p2/l.jpg"));
    cmd_->CopyPathsToClipboard();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), cmd_->MarkedPathsText());

    // Opening the marked files honours the limit; a limit that is no number opens nothing.
    QStringList opened;
    cmd_->Launcher.Open = [&](const QString &path, bool) {
        opened << path;
        return true;
    };
    cmd_->OpenSelected("2");
    EXPECT_EQ(opened, (QStringList{dir_.file("q/d.jpg"), dir_.file("p/a.jpg")}));
    opened.clear();
    cmd_->OpenSelected("0");
    EXPECT_EQ(opened.size(), 3);
    opened.clear();
    cmd_->OpenSelected("");
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(answers_.asked.size(), 1);

    // Master of its group: the volume follows the new first file.
    const uint64_t volume = grid_->MastersVolume();
    TGroupItems *g = I("m")->Link->Group;
    const uint64_t oldFirst = g->At(0)->Size;
    cmd_->DefineAsMaster(I("m"));
    EXPECT_EQ(g->At(0), I("m"));
    EXPECT_EQ(grid_->MastersVolume(), volume + I("m")->Size - oldFirst);

    // Two marked present files in one group refuse new masters.
    grid_->ClearMarks();
    Mark({"d", "f"});
    answers_.asked.clear();
    EXPECT_FALSE(cmd_->DefineAsNewMasters());
    ASSERT_EQ(answers_.asked.size(), 1);
    EXPECT_TRUE(answers_.asked[0].startsWith("Impossible to define the new master files."));

    // An anomaly is reset on every shown file.
    cmd_->ResetAnomalyFlag();
    EXPECT_EQ(I("e")->Link->State, 0);
}

TEST_F(GridCommandsGui, NeverSimilarPairsAreRecordedInGroupOrderAndCancelled) {
    Load(R"({"status": "Ended", "criteria": ["mode=1", "image=1"], "pools": [{"slot": 1, "groups": [
      {"items": [{"path": "n/1.jpg"}, {"path": "n/2.jpg"}, {"path": "n/3.jpg"}]},
      {"items": [{"path": "o/1.jpg"}, {"path": "o/2.jpg"}]}]}]})");
    // One group holding a single mark: nothing is asked.
    Mark({"n/1.jpg", "n/2.jpg", "o/1.jpg"});
    EXPECT_TRUE(cmd_->ForceAsNotSimilar().isEmpty());
    EXPECT_TRUE(answers_.asked.isEmpty());
    grid_->ClearMarks();
    Mark({"n/3.jpg", "n/1.jpg", "n/2.jpg"});
    answers_.answer = kAnswerNo;
    EXPECT_TRUE(cmd_->ForceAsNotSimilar().isEmpty());
    answers_.answer = kAnswerYes;
    const QStringList lines = cmd_->ForceAsNotSimilar().split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    auto in = [&](int line, const char *a, const char *b) {
        const int pa = lines[line].indexOf(dir_.file(a)), pb = lines[line].indexOf(dir_.file(b));
        return pa >= 0 && pb > pa;
    };
    EXPECT_TRUE(in(0, "n/1.jpg", "n/2.jpg"));
    EXPECT_TRUE(in(1, "n/1.jpg", "n/3.jpg"));
    EXPECT_TRUE(in(2, "n/2.jpg", "n/3.jpg"));

    // The recorded pairs count from the next scan on; a pair this scan read at its start:
    f_->Scan().ForceSimilarity.Add(I("n/2.jpg"), I("n/3.jpg"));
    EXPECT_FALSE(cmd_->CanCancelForceAsNotSimilar()) << "three marks";
    grid_->ClearMarks();
    Mark({"n/2.jpg", "n/3.jpg"});
    ASSERT_TRUE(cmd_->CanCancelForceAsNotSimilar());
    EXPECT_TRUE(cmd_->CancelForceAsNotSimilar());
    EXPECT_FALSE(cmd_->CanCancelForceAsNotSimilar());
}

// The program registered for ".jpg" records its arguments; a name that a shell would run as a
// command must reach it as one argument and run nothing.
TEST_F(GridCommandsGui, LauncherHandsTheNameOverAsOneArgumentAndRunsNothing) {
    const QByteArray name = "$(touch pwned);`touch pwned2`;.jpg";
    Load(QByteArray(R"({"status": "Ended", "criteria": ["mode=1", "image=1"], "pools": [{"slot": 1, "groups": [
      {"items": [{"id": "evil", "path": "l/)") + name + R"("}, {"path": "l/plain.jpg"}]}]}]})");
    qbtest::TempDir apps;
    const QString record = apps.file("argv.txt");
    const QString script = apps.file("recorder.sh");
    qbtest::WriteFile(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                  record.toUtf8() + ".part'\nmv '" + record.toUtf8() + ".part' '" +
                                  record.toUtf8() + "'\n");
    ASSERT_TRUE(QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    ASSERT_FALSE(dataHome.isEmpty());
    ASSERT_FALSE(configHome.isEmpty());
    qbtest::WriteFile(dataHome + "/applications/qbrecorder.desktop",
                      "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + script.toUtf8() +
                          " %f\nMimeType=image/jpeg;\n");
    qbtest::WriteFile(configHome + "/mimeapps.list",
                      "[Default Applications]\nimage/jpeg=qbrecorder.desktop\n");

    TScanItem *evil = f_->Item("evil");
    ASSERT_NE(evil, nullptr);
    cmd_->OpenItem(evil, true); // Shift + double click: the registered program
    ASSERT_TRUE(qbtest::PumpUntil([&] { return QFile::exists(record); }));
    EXPECT_EQ(qbtest::ReadFile(record), evil->FullPath().toUtf8() + "\n");
    for (const QString &folder : {QDir::currentPath(), dir_.path(), dir_.file("l"), apps.path()})
        for (const char *sentinel : {"pwned", "pwned2"})
            EXPECT_FALSE(QFile::exists(folder + '/' + sentinel)) << folder.toStdString();

    // Location and properties get the path alone too.
    QStringList calls;
    cmd_->Launcher.ShowLocation = [&](const QString &p) {
        calls << "location:" + p;
        return true;
    };
    cmd_->Launcher.ShowProperties = [&](const QString &p) {
        calls << "properties:" + p;
        return true;
    };
    cmd_->ShowLocation(evil);
    cmd_->ShowProperties(evil);
    cmd_->ShowLocation(nullptr);
    EXPECT_EQ(calls, (QStringList{"location:" + evil->FullPath(), "properties:" + evil->FullPath()}));
    QFile::remove(dataHome + "/applications/qbrecorder.desktop");
    QFile::remove(configHome + "/mimeapps.list");
}

} // namespace gridcommandstest
