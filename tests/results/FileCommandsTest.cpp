// The file commands' questions through an answer script: the delete sequence with its system-file
// question and whole-group warning, remembered answers, the unattended path (no question, and no
// group loses its last copy), move and copy questions, links, the busy message, the summary and
// the new-master question.
#include "../scan/ScanTestEnv.h"
#include "ResultTestTexts.h"
#include "JobTestEnv.h"

#include "results/FileCommands.h"
#include "results/ResultSummary.h"
#include "scan/ScanGroupItems.h"
#include "startup/Lang.h"

#include <deque>

namespace filecommandstest {

using nsScan::TGroupItems;

// Answers questions from a list (Yes when the list runs out) and keeps what was asked; an
// answer may also pick "always" in the question's list.
class AnswerScript : public IQuestionSeam {
public:
    struct Answer {
        int answer = kAnswerYes;
        int remember = 0; // the list index the user picks with the answer
    };
    explicit AnswerScript(std::deque<Answer> answers = {}) : answers_(std::move(answers)) {}
    int Ask(const TQuestion &q) override {
        asked.push_back(q.Text);
        kinds.push_back(q.Kind);
        if (answers_.empty()) return kAnswerYes;
        const Answer a = answers_.front();
        answers_.pop_front();
        if (q.Remember && a.remember) *q.Remember = a.remember;
        return a.answer;
    }
    QStringList asked;
    std::vector<eQuestionKind> kinds;

private:
    std::deque<Answer> answers_;
};

QString T(int id) {
    return GetLangString(id);
}

// A view over made-up files: group 0 = {~/u/a, ~/u/b}; group 1 = {/usr/lib/x, ~/u/y}, x a system
// file; group 2 = {~/u/p, ~/u/q}.
struct CommandFixture {
    explicit CommandFixture(bool identical = true)
        : scan(identical ? QStringList{"content=1"} : QStringList{"mode=2"}, identical ? 0 : 1) {
        const QString home = platform::HomeFolder() + "/u";
        g0 = Group({{home, "a"}, {home, "b"}});
        g1 = Group({{"/usr/lib", "x"}, {home, "y"}});
        g2 = Group({{home, "p"}, {home, "q"}});
        view.Scan = &scan.scan;
        view.VisibleGroups = {g0, g1, g2};
        view.Settings = &settings;
        view.Questions = &script;
    }
    TGroupItems *Group(std::vector<std::pair<QString, QString>> files) {
        TGroupItems *g = scan.pool.AddGroup(nullptr, nullptr, 0);
        for (auto [folder, name] : files) g->AddItem(scan.Add(folder, name, 1000));
        return g;
    }
    void Mark(std::vector<TScanItem *> items) {
        view.MarkedItems = items;
        for (TScanItem *i : items) i->Link->Checked = 1;
    }
    resultstest::EnglishTexts english;
    scantest::TestScan scan;
    TGroupItems *g0, *g1, *g2;
    TCommandSettings settings;
    AnswerScript script;
    TCommandView view;
};


TEST(FileCommands, DeleteQuestionSequencesWithRememberedAnswers) {
    struct Case {
        const char *what;
        bool system, wholeGroup, unattended;
        int rememberSystem, rememberAll, rememberDelete;
        std::deque<AnswerScript::Answer> answers;
        std::vector<int> expectedTexts; // ids; 0 stands for the system-files question, 1 for
                                        // the whole-group warning
        bool starts;
    } cases[] = {
        {"plain delete: one question", false, false, false, 0, 0, 0, {}, {11280}, true},
        {"plain delete refused", false, false, false, 0, 0, 0, {{kAnswerNo}}, {11280}, false},
        {"system files named, then the delete question", true, false, false, 0, 0, 0, {},
         {0, 11280}, true},
        {"system files refused", true, false, false, 0, 0, 0, {{kAnswerNo}}, {0}, false},
        {"system files then the whole group, Yes starts without a third", true, true, false, 0,
         0, 0, {}, {0, 1}, true},
        {"whole group refused", false, true, false, 0, 0, 0, {{kAnswerNo}}, {1}, false},
        {"whole group agreed: no delete question", false, true, false, 0, 0, 0, {}, {1}, true},
        {"whole-group warning off: the delete question even after the system question", true,
         true, false, 0, 1, 0, {}, {0, 11280}, true},
        {"all three on always yes: no dialog", true, true, false, 1, 1, 1, {}, {}, true},
        {"unattended: no dialog whatever the settings", true, true, true, 0, 0, 0, {}, {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CommandFixture f;
        f.settings.ConfirmRemoveSystemFiles = c.rememberSystem;
        f.settings.ConfirmRemoveAllDupl = c.rememberAll;
        f.settings.ConfirmRemoveDupl = c.rememberDelete;
        f.script = AnswerScript(c.answers);
        f.view.Unattended = c.unattended;
        std::vector<TScanItem *> marked{f.g0->At(1)};
        if (c.system) marked.push_back(f.g1->At(0));
        if (c.wholeGroup) marked.insert(marked.end(), {f.g2->At(0), f.g2->At(1)});
        f.Mark(marked);
        const TCommandDecision d = DecideDelete(f.view, true, true);
        QStringList expected;
        // The system file by its path; the delete question, or the whole-group warning that
        // stands for it, with the count and size of what goes to the Trash.
        const QString count = GetLangStringArgs(11302, QString::number(marked.size()),
                                                SummaryVolumeText(1000 * marked.size()));
        for (int id : c.expectedTexts)
            expected << (id == 0 ? T(11298) + "\r\n\r\n" + GetLangStringArg(11300, "1") +
                                       "\r\n/usr/lib/x\r\n\r\n" + T(12214)
                         : id == 1 ? T(11297) + "\r\n" + count + "\r\n\r\n" + T(12214)
                                   : T(id) + "\r\n\r\n" + count);
        EXPECT_EQ(f.script.asked, expected);
        EXPECT_EQ(d.Start, c.starts);
        if (!d.Start) continue;
        EXPECT_EQ(d.Type, jtDeleteFiles);
        EXPECT_TRUE(d.Params.ToRecycleBin);
        EXPECT_EQ(d.Params.Items.size(), marked.size());
        // Only a whole-group warning answered Yes confirms that group for the job.
        const bool confirmed = d.Params.WholeGroupsConfirmed.count(f.g2) != 0;
        EXPECT_EQ(confirmed, c.wholeGroup && !c.unattended && c.rememberAll == 0);
    }
}

// Many system files: the first five by their paths and how many more, in marked order; a name
// that is not UTF-8 shows its bytes.
TEST(FileCommands, TheSystemFilesQuestionNamesTheFirstFilesAndCountsTheRest) {
    CommandFixture f;
    std::vector<std::pair<QString, QString>> files;
    for (int i = 0; i < 7; ++i) files.push_back({"/usr/lib", QString("s%1").arg(i)});
    files[0].second = QString("f") + QChar(0xDCF6) + "to";
    TGroupItems *g = f.Group(files);
    std::vector<TScanItem *> marked;
    for (int i = 0; i < 7; ++i) marked.push_back(g->At(i));
    f.Mark(marked);
    f.script = AnswerScript(std::deque<AnswerScript::Answer>{{kAnswerNo}});
    EXPECT_FALSE(DecideDelete(f.view, true, true).Start);
    ASSERT_EQ(f.script.asked.size(), 1);
    EXPECT_EQ(f.script.asked[0], T(11298) + "\r\n\r\n" + GetLangStringArg(11300, "7") +
                                     "\r\n/usr/lib/f\\xF6to\r\n/usr/lib/s1\r\n/usr/lib/s2"
                                     "\r\n/usr/lib/s3\r\n/usr/lib/s4\r\n" +
                                     GetLangStringArg(11301, "2") + "\r\n\r\n" + T(12214));
}

TEST(FileCommands, AnAnswerRememberedOnceIsNotAskedAgain) {
    CommandFixture f;
    f.script = AnswerScript({{kAnswerYes, 1}});
    f.Mark({f.g0->At(1)});
    EXPECT_TRUE(DecideDelete(f.view, false, true).Start);
    EXPECT_EQ(f.settings.ConfirmRemoveDupl, 1);
    EXPECT_TRUE(DecideDelete(f.view, false, true).Start);
    EXPECT_EQ(f.script.asked.size(), 1);
}

TEST(FileCommands, UnattendedDeleteNeverTakesTheLastCopyOfAGroup) {
    qbtest::Sandbox box;
    const QString w = box.work();
    jobtest::Groups g(true);
    for (const char *n : {"/a1", "/a2", "/b1", "/b2", "/single"})
        jobtest::Put(w + n, QByteArray(1, n[1]));
    TGroupItems *a = g.Group({w + "/a1", w + "/a2"});
    TGroupItems *b = g.Group({w + "/b1", w + "/b2"});
    AnswerScript script;
    TCommandView v;
    v.Scan = &g.Scan().scan;
    v.Unattended = true;
    v.VisibleGroups = g.Rows();
    v.Questions = &script;
    // Every file of a is marked (as a selection rule might do), and b's copy.
    v.MarkedItems = {a->At(0), a->At(1), b->At(1)};
    const TCommandDecision d = DecideDelete(v, true, false);
    ASSERT_TRUE(d.Start);
    EXPECT_FALSE(d.Threaded);
    TJobCounters c;
    StartDecidedJob(d, {}, &c);
    EXPECT_TRUE(script.asked.isEmpty());
    EXPECT_TRUE(jobtest::Exists(w + "/a1"));
    EXPECT_TRUE(jobtest::Exists(w + "/a2"));
    EXPECT_TRUE(jobtest::Exists(w + "/b1"));
    EXPECT_FALSE(jobtest::Exists(w + "/b2"));
    EXPECT_TRUE(jobtest::Exists(w + "/single"));
    EXPECT_EQ(jobtest::Code(a->At(0)), jobcode::kLastCopy);
}

TEST(FileCommands, MoveCopyAndLinkQuestions) {
    qbtest::TempDir dest;
    {
        // Moving system files asks even in an unattended scan; copying asks nothing.
        CommandFixture f;
        f.view.Unattended = true;
        f.Mark({f.g1->At(0)});
        TCommandDecision d = DecideMove(f.view, dest.path(), false, nullptr, false);
        EXPECT_TRUE(d.Start);
        EXPECT_EQ(f.script.asked, QStringList{T(11299) + "\r\n\r\n" + T(12214)});
        f.script.asked.clear();
        d = DecideCopy(f.view, dest.path(), false, nullptr);
        EXPECT_TRUE(d.Start);
        EXPECT_TRUE(f.script.asked.isEmpty());
        // A destination that is not a folder is refused with a message naming it; an empty one
        // silently.
        EXPECT_FALSE(DecideCopy(f.view, dest.file("none"), true, nullptr).Start);
        EXPECT_EQ(f.script.asked, QStringList{T(10870) + " \"" + dest.file("none") + '"'});
        // The system-files question comes first; an empty destination then ends the command.
        EXPECT_FALSE(DecideMove(f.view, QString(), true, nullptr, false).Start);
        EXPECT_EQ(f.script.asked.size(), 2);
    }
    {
        // The storage folder: its question, remembered; the destination is the setting.
        CommandFixture f;
        f.Mark({f.g0->At(1)});
        f.settings.StorageFolder = dest.file("store");
        f.script = AnswerScript({{kAnswerYes, 1}});
        TCommandDecision d = DecideMove(f.view, "/ignored", true, nullptr, true);
        EXPECT_TRUE(d.Start);
        EXPECT_EQ(d.Params.DestPath, dest.file("store"));
        EXPECT_TRUE(d.Params.ToStorageFolder);
        EXPECT_EQ(f.script.asked, QStringList{T(11282)});
        EXPECT_TRUE(DecideMove(f.view, "/ignored", true, nullptr, true).Start);
        EXPECT_EQ(f.script.asked.size(), 1);
    }
    {
        // Links: a marked master is an error; in a group not proved identical, a refusal.
        CommandFixture f;
        f.Mark({f.g0->At(0)});
        EXPECT_FALSE(DecideLinks(f.view, lkHard).Start);
        EXPECT_EQ(f.script.asked, QStringList{T(11490)});
        EXPECT_EQ(f.script.kinds.back(), qkError);
        f.g0->At(0)->Link->Checked = 0;
        f.Mark({f.g0->At(1)});
        const TCommandDecision d = DecideLinks(f.view, lkSymbolic);
        EXPECT_TRUE(d.Start);
        EXPECT_EQ(d.Params.LinkKind, lkSymbolic);
        CommandFixture similar(false);
        similar.Mark({similar.g0->At(1)});
        EXPECT_FALSE(DecideLinks(similar.view, lkHard).Start);
        EXPECT_EQ(similar.script.asked, QStringList{JobResultText(jobcode::kNotIdentical)});
    }
}

TEST(FileCommands, ASecondCommandWhileBusyGetsTheBusyMessage) {
    CommandFixture f;
    f.Mark({f.g0->At(1)});
    f.view.Busy = true;
    const QString busy = T(11498) + "\r\n\r\n" + T(11499);
    EXPECT_EQ(BusyMessageText(), busy);
    EXPECT_FALSE(DecideDelete(f.view, true, true).Start);
    EXPECT_FALSE(DecideCopy(f.view, "/tmp", true, nullptr).Start);
    EXPECT_FALSE(DecideDeleteEmptyFolders(f.view).Start);
    EXPECT_FALSE(DecideLinks(f.view, lkHard).Start);
    EXPECT_EQ(f.script.asked, QStringList(4, busy));
    EXPECT_EQ(f.script.kinds.front(), qkWarning);
}

TEST(FileCommands, SummaryTextsAfterAJob) {
    CommandFixture f;
    eQuestionKind kind = qkConfirmation;
    EXPECT_EQ(JobSummaryText(f.view, jtDeleteFiles, false, {}, &kind), QString());
    EXPECT_EQ(JobSummaryText(f.view, jtCopy, false, {}, &kind), T(11495));
    EXPECT_EQ(kind, qkInformation);
    EXPECT_EQ(JobSummaryText(f.view, jtDeleteEmptyDir, false,
                             GetLangStringArg(11511, "3"), &kind),
              T(11495) + "\r\n\r\n3 folders have been deleted.");
    EXPECT_EQ(JobSummaryText(f.view, jtMove, true, {}, &kind), QString());
    // A failed item counts only while it is marked.
    f.g0->At(1)->Link->State = 1;
    EXPECT_EQ(JobSummaryText(f.view, jtCopy, false, {}, &kind), T(11495));
    f.g0->At(1)->Link->Checked = 1;
    EXPECT_EQ(JobSummaryText(f.view, jtDeleteFiles, false, {}, &kind),
              T(11494) + " " + T(11496) + "\r\n" + T(11497));
    EXPECT_EQ(kind, qkWarning);
}

TEST(FileCommands, NewMasterQuestionAfterTheMasterWasDeleted) {
    struct Case {
        const char *what;
        bool contentScan;
        int remember;
        std::deque<AnswerScript::Answer> answers;
        int asked;
        int replaced;
    } cases[] = {
        {"asked once for every group, Yes", true, 0, {}, 1, 2},
        {"answered No", true, 0, {{kAnswerNo}}, 1, 0},
        {"always no: never asked", true, 1, {}, 0, 0},
        {"always yes: not asked, replaced", true, 2, {}, 0, 2},
        {"a scan of media by their properties", false, 0, {}, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CommandFixture f(c.contentScan);
        f.settings.ConfirmMasterFileReplacement = c.remember;
        f.script = AnswerScript(c.answers);
        f.g0->At(0)->Link->State = 3;
        f.g2->At(0)->Link->State = 3;
        TScanItem *oldMaster = f.g0->At(0);
        ASSERT_EQ(f.view.Scan->Criteria.bCompareContent, c.contentScan);
        ASSERT_EQ(f.g0->IsFirstVisibleUnreadable(), true);
        EXPECT_EQ(AskReplaceMasterFiles(f.view, nullptr), c.replaced);
        EXPECT_EQ(f.script.asked.size(), c.asked);
        if (c.asked) {
            EXPECT_EQ(f.script.asked.front(), T(11364));
        }
        EXPECT_EQ(f.g0->At(0) != oldMaster, c.replaced > 0);
    }
    // The one-group form asks with its own text.
    CommandFixture f;
    f.g0->At(0)->Link->State = 3;
    EXPECT_EQ(AskReplaceMasterFiles(f.view, f.g0), 1);
    EXPECT_EQ(f.script.asked, QStringList{T(11362)});
}

} // namespace filecommandstest

namespace filecommandstest {

// The end of a threaded delete of a master: the volume goes to the scan, no summary after a
// delete without faults, and the new-master question puts the remaining copy in front.
TEST(FileCommandsThreaded, TheEndOfADeleteJobOffersANewMaster) {
    resultstest::EnglishTexts english;
    qbtest::Sandbox box;
    const QString w = box.work();
    jobtest::Groups g(true);
    jobtest::Put(w + "/master", "same bytes");
    jobtest::Put(w + "/copy", "same bytes");
    TGroupItems *grp = g.Group({w + "/master", w + "/copy"});
    TCommandSettings settings;
    AnswerScript script;
    TCommandView v;
    v.Scan = &g.Scan().scan;
    v.VisibleGroups = g.Rows();
    v.Settings = &settings;
    v.Questions = &script;
    v.MarkedItems = {grp->At(0)};
    grp->At(0)->Link->Checked = 1;
    const TCommandDecision d = DecideDelete(v, false, true);
    ASSERT_TRUE(d.Start);
    TJobEndReport report;
    bool ended = false;
    StartDecidedJob(d, [&](TFileJob &job) {
        report = JobEnded(v, job);
        ended = true;
    });
    ASSERT_TRUE(qbtest::PumpUntil([&] { return ended; }));
    EXPECT_FALSE(jobtest::Exists(w + "/master"));
    EXPECT_EQ(report.AddVolume, 10u);
    EXPECT_TRUE(report.Summary.isEmpty());
    EXPECT_EQ(script.asked,
              (QStringList{T(11280) + "\r\n\r\n" +
                               GetLangStringArgs(11305, "1", SummaryVolumeText(10)),
                           T(11364)}));
    EXPECT_EQ(report.MastersReplaced, 1);
    EXPECT_EQ(grp->At(0)->FullPath(), w + "/copy");
}

} // namespace filecommandstest
