// The end-of-scan automation's call order for command lines, its waits for file jobs (the close
// only after the last job), the duplicate-folders search first (and the run going on when the
// search is not available), and failures of steps reported by the run.
#include "scan/EndOfScanAutomation.h"

#include "startup/CommandLine.h"

#include <gtest/gtest.h>

namespace {

using State = TEndOfScanAutomation::eState;

// Records each call in order; answers as told.
class Recorder : public IAutomationTarget {
public:
    // Each flag is the answer the matching query or start call gives. All of them default to
    // success, so a case changes only the one it tests.
    bool foldersEnabled = true, showFilesEnabled = true, exportOk = true, jobsStart = true;
    // Every action the automation takes adds one text here, in call order. The tests compare the
    // whole list, so both the order and the number of calls matter.
    QStringList calls;

    bool DuplicateFoldersEnabled() const override { return foldersEnabled; }
    void PressDuplicateFolders() override { calls << "PressDuplicateFolders"; }
    bool ShowFilesEnabled() const override { return showFilesEnabled; }
    void ToggleShowFiles() override { calls << "ToggleShowFiles"; }
    // The order goes in as its enum number. By the expectations below, Sort=filesize gives "Sort 1
    // desc" with SortDesc=yes, and Sort=dimension gives "Sort 10 asc" without it.
    void SortDuplicates(eAutomationSort order, bool ascending) override {
        calls << QStringLiteral("Sort %1 %2").arg(int(order)).arg(ascending ? "asc" : "desc");
    }
    void SelectAll() override { calls << "SelectAll"; }
    void ClearMarks() override { calls << "ClearMarks"; }
    void SelectByPathWildcard(const QString &p) override { calls << "SelectByPathWildcard " + p; }
    void SelectAllExceptColumn1() override { calls << "SelectAllExceptColumn1"; }
    void ReverseSelectionAll() override { calls << "ReverseSelectionAll"; }
    bool ExportToFile(const QString &path) override {
        calls << "Export " + path;
        return exportOk;
    }
    bool StartCopy(const QString &folder) override {
        calls << "Copy " + folder;
        return jobsStart;
    }
    bool StartMove(const QString &folder) override {
        calls << "Move " + folder;
        return jobsStart;
    }
    bool StartDelete(bool recycleBin) override {
        calls << QStringLiteral("Delete %1").arg(recycleBin ? "trash" : "for good");
        return jobsStart;
    }
    void CloseProgram() override { calls << "Close"; }
    // Only the description is kept and the second argument is dropped, so the expected lists never
    // depend on it.
    void Log(const QString &description, const QString &) override { calls << "Log " + description; }
};

// Parses the whole text into fresh options the same way ParseCommandLine parses a program's
// command line.
TCommandLineOptions Options(const char *text) {
    TCommandLineOptions o;
    ParseCommandLine(o, QString::fromUtf8(text));
    return o;
}

TEST(EndOfScanAutomation, FullCommandLineRunsInOrderAndWaitsForEachJob) {
    TCommandLineOptions o = Options(
        "qb Profile=\"p\" HideFilesAll=yes Sort=filesize SortDesc=yes Export0=\"/o/all.csv\" "
        "SelectDir=\"*/keep/*\" SelectCol=all-1 SelectInv=yes Export1=\"/o/marked.JSON\" "
        "CopySel=\"/c\" MoveSel=\"/m\" DeleteSel=yes RecycleBin=yes Export2=\"/o/left.xml\" "
        "AutoClose=yes");
    Recorder r;
    // The test later reads AutomationDone from this same o, so the automation writes back into the
    // options it was given.
    TEndOfScanAutomation a(o, r);
    // Both arguments true means identical mode with the folder step already behind it. The run
    // goes as far as the first file job (Copy) and then waits, leaving Move, Delete, Export2 and
    // the close for later job ends.
    EXPECT_EQ(a.Run(true, true), State::WaitingForJob);
    // HideFilesAll becomes ToggleShowFiles. Export0 is wrapped in SelectAll and ClearMarks, so the
    // later selection steps start from no marks.
    EXPECT_EQ(r.calls, (QStringList{"ToggleShowFiles", "Sort 1 desc", "SelectAll",
                                    "Export /o/all.csv", "ClearMarks",
                                    "SelectByPathWildcard */keep/*", "SelectAllExceptColumn1",
                                    "ReverseSelectionAll", "Export /o/marked.JSON", "Copy /c"}));
    // Another end of the scan while the job runs starts nothing again.
    EXPECT_EQ(a.Run(true, true), State::WaitingForJob);
    // Cleared so each following check sees only what the job ends started.
    r.calls.clear();
    // Each successful job end starts only the next job and keeps waiting. No step after a job runs
    // before that job ends.
    EXPECT_EQ(a.OnJobEnded(true), State::WaitingForJob);
    EXPECT_EQ(r.calls, QStringList{"Move /m"});
    EXPECT_EQ(a.OnJobEnded(true), State::WaitingForJob);
    EXPECT_EQ(r.calls, (QStringList{"Move /m", "Delete trash"}));
    // The flag stays unset while any job is still to come.
    EXPECT_FALSE(o.AutomationDone);
    // The close comes only after the last job.
    EXPECT_EQ(a.OnJobEnded(true), State::Done);
    EXPECT_EQ(r.calls, (QStringList{"Move /m", "Delete trash", "Export /o/left.xml", "Close"}));
    // Set only when the run reaches Done.
    EXPECT_TRUE(o.AutomationDone);
    EXPECT_FALSE(a.Failed());
    // Once done, never again in this program run.
    r.calls.clear();
    // With AutomationDone set, another scan end returns Idle and calls nothing.
    EXPECT_EQ(a.Run(true, true), State::Idle);
    EXPECT_TRUE(r.calls.isEmpty());
}

TEST(EndOfScanAutomation, TableOfShortCommandLines) {
    struct Case {
        const char *line;
        QStringList calls;
    } cases[] = {
        {"qb Export0=\"/x.csv\" AutoClose=yes", {}}, // no profile: nothing
        {"qb Profile=\"p\"", {}},
        {"qb Profile=\"p\" Sort=FileSize", {}}, // the words are case-sensitive
        {"qb Profile=\"p\" Sort=dimension", {"Sort 10 asc"}},
        {"qb Profile=\"p\" SelectCol=all SelectInv=yes", {"SelectAll", "ReverseSelectionAll"}},
        {"qb Profile=\"p\" SelectCol=first", {}},
        {"qb Profile=\"p\" Export0=\"/a.json\" AutoClose=yes",
         {"SelectAll", "Export /a.json", "ClearMarks", "Close"}},
        {"qb Profile=\"p\" DeleteSel=yes", {"Delete for good"}},
    };
    // Each line gets a fresh recorder and automation. The loop answers every job with success
    // until the run stops waiting, so lines that start jobs also run to their end.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        TCommandLineOptions o = Options(c.line);
        Recorder r;
        TEndOfScanAutomation a(o, r);
        State s = a.Run(true, true);
        while (s == State::WaitingForJob) s = a.OnJobEnded(true);
        EXPECT_EQ(r.calls, c.calls);
        EXPECT_FALSE(a.Failed());
    }
    // The show button disabled: no toggle.
    TCommandLineOptions o = Options("qb Profile=\"p\" HideFilesAll=yes");
    Recorder r;
    r.showFilesEnabled = false;
    // Only the recorded calls are checked here. The state that Run returns is not.
    TEndOfScanAutomation(o, r).Run(true, true);
    EXPECT_TRUE(r.calls.isEmpty());
}

TEST(EndOfScanAutomation, DuplicateFoldersFirstOrWithoutThem) {
    TCommandLineOptions o = Options("qb Profile=\"p\" SearchDuplFolders=yes Export2=\"/e.xml\"");
    Recorder r;
    TEndOfScanAutomation a(o, r);
    // In identical mode, before the folder step, the run only presses the search button and waits,
    // leaving AutomationDone unset.
    EXPECT_EQ(a.Run(true, false), State::WaitingForFolders);
    EXPECT_EQ(r.calls, QStringList{"PressDuplicateFolders"});
    EXPECT_FALSE(o.AutomationDone);
    // The scan ends again after the search: the whole run.
    EXPECT_EQ(a.Run(true, true), State::Done);
    EXPECT_EQ(r.calls, (QStringList{"PressDuplicateFolders", "Export /e.xml"}));

    // Not in identical mode: no search.
    TCommandLineOptions media = Options("qb Profile=\"p\" SearchDuplFolders=yes Export2=\"/m.csv\"");
    Recorder rm;
    // With the first argument false, SearchDuplFolders is ignored and the run goes straight to its
    // steps.
    EXPECT_EQ(TEndOfScanAutomation(media, rm).Run(false, false), State::Done);
    EXPECT_EQ(rm.calls, QStringList{"Export /m.csv"});

    // The button disabled (compare-files mode, a scan started early): the run goes on and closes.
    TCommandLineOptions off =
        Options("qb Profile=\"p\" SearchDuplFolders=yes Export2=\"/e.xml\" AutoClose=yes");
    Recorder ro;
    ro.foldersEnabled = false;
    // A disabled button is logged instead of pressed, and the run finishes at once rather than
    // waiting for folders.
    EXPECT_EQ(TEndOfScanAutomation(off, ro).Run(true, false), State::Done);
    EXPECT_EQ(ro.calls, (QStringList{"Log Automation: duplicate folders not available",
                                     "Export /e.xml", "Close"}));
}

TEST(EndOfScanAutomation, FailedStepsMarkTheRunFailedAndTheRestStillRuns) {
    {
        TCommandLineOptions o = Options("qb Profile=\"p\" Export1=\"/a.htm\" AutoClose=yes");
        Recorder r;
        r.exportOk = false;
        TEndOfScanAutomation a(o, r);
        // A failed export is logged and marks the run failed, yet the run still reaches Done and
        // closes the program.
        EXPECT_EQ(a.Run(true, true), State::Done);
        EXPECT_TRUE(a.Failed());
        EXPECT_EQ(r.calls,
                  (QStringList{"Export /a.htm", "Log Automation: export failed", "Close"}));
    }
    {
        TCommandLineOptions o = Options("qb Profile=\"p\" CopySel=\"/c\" MoveSel=\"/m\" AutoClose=yes");
        Recorder r;
        // Neither job starts. Each refusal is logged and the next step follows at once, so Run
        // returns Done without any job to wait for.
        r.jobsStart = false;
        TEndOfScanAutomation a(o, r);
        EXPECT_EQ(a.Run(true, true), State::Done);
        EXPECT_TRUE(a.Failed());
        EXPECT_EQ(r.calls, (QStringList{"Copy /c", "Log Automation: job not started", "Move /m",
                                        "Log Automation: job not started", "Close"}));
    }
    {
        TCommandLineOptions o = Options("qb Profile=\"p\" CopySel=\"/c\" AutoClose=yes");
        Recorder r;
        TEndOfScanAutomation a(o, r);
        EXPECT_EQ(a.Run(true, true), State::WaitingForJob);
        // A job that ends unsuccessfully marks the run failed but still lets it close. The
        // expected calls show that no log line is written for it.
        EXPECT_EQ(a.OnJobEnded(false), State::Done);
        EXPECT_TRUE(a.Failed());
        EXPECT_EQ(r.calls, (QStringList{"Copy /c", "Close"}));
    }
}

} // namespace
