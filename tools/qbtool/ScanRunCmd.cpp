// qbtool scan in the whole tool: the scan itself is shared with the front program (WholeScan.h);
// here are the parts that need the media, results and window libraries: the similar search's
// criteria, readers and pools, exports, the end-of-scan automation and the file jobs.
#include "Command.h"
#include "MediaReaders.h"
#include "WholeScan.h"

#include "media/pools/MediaHashStep.h"
#include "media/pools/MediaPool.h"
#include "media/pools/SimilarScan.h"
#include "results/AutoSelect.h"
#include "results/FileCommands.h"
#include "results/KilledRuns.h"
#include "results/UnattendedFileSteps.h"
#include "results/WindowlessResults.h"
#include "scan/EndOfScanAutomation.h"
#include "scan/Scan.h"
#include "scan/pools/ScanGroup.h"
#include "startup/CommandLine.h"
#include "startup/Folders.h"

#include <QDir>

#include <chrono>

namespace {

using qbtool::err;
using qbtool::out;
using qbtool::ScanOptions;

// The file job of --job over the identical-content groups, marked by --select, inline and with
// the unattended answers (every group keeps its last present copy).
bool RunFileJob(TScan &scan, const QString &select, const QString &job) {
    const auto started = std::chrono::steady_clock::now();
    TCommandView view;
    view.Scan = &scan;
    for (size_t g = 0; g < scan.Pools[0]->GroupCount(); ++g)
        if (scan.Pools[0]->Group(g)->Kind == 0)
            view.VisibleGroups.push_back(scan.Pools[0]->Group(g));
    TMarkList marks;
    ApplySelectColumn(SelectColumnValue(select.isEmpty() ? QStringLiteral("all-1") : select),
                      view.VisibleGroups, marks);
    view.MarkedItems = marks.Items();
    TUnattendedAnswers answers;
    view.Questions = &answers;
    TUnattendedFileSteps steps;
    if (job == "trash" || job == "delete") {
        steps.Delete = true;
        steps.ToRecycleBin = job == "trash";
    } else if (job.startsWith("copy=")) {
        steps.CopyTo = QDir(job.mid(5)).absolutePath();
    } else if (job.startsWith("move=")) {
        steps.MoveTo = QDir(job.mid(5)).absolutePath();
    } else if (job == "hardlink" || job == "symlink" || job == "shortcut") {
        steps.Links = job == "hardlink" ? lkHard : job == "symlink" ? lkSymbolic : lkShortcut;
    } else {
        err() << "usage: qbtool " << qbtool::kScanUsage << '\n';
        return false;
    }
    const TUnattendedReport report = RunUnattendedFileSteps(steps, view);
    const int32_t done = report.Deleted + report.Copied + report.Moved + report.Linked;
    for (const QString &line : answers.Told) err() << "job message: " << line << '\n';
    for (const QString &line : report.LeftAlone) err() << "left alone: " << line << '\n';
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    out() << "job: marked " << marks.Items().size() << ", done " << done << ", left alone "
          << report.LeftAlone.size() << ", bytes freed " << report.BytesFreed << ", seconds "
          << QString::number(seconds, 'f', 2);
    // Marked members inside archives stay there: neither done nor a failure.
    if (report.InArchives > 0) out() << ", inside archives " << report.InArchives;
    out() << '\n';
    // A file the job was asked to act on and did not (refused, failed, the last copy of its
    // group, changed since the scan) fails the job: the caller asked for it.
    return answers.Told.isEmpty() && report.LeftAlone.isEmpty() &&
           (qsizetype(marks.Items().size()) == report.InArchives || done > 0);
}

// The --automation text as a shell splits a command line into words, so that it takes what a
// shell user types after the program's name: blanks part words outside quotes, a backslash
// outside quotes keeps the next character, single quotes keep everything up to the next one,
// and inside double quotes a backslash keeps a following quote, backslash, '$' or '`'. False
// for a quote left open or a backslash at the end.
bool ShellWords(const QString &text, QStringList &words) {
    QString word;
    bool inWord = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u' ' || c == u'\t' || c == u'\n') {
            if (inWord) words << word;
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        if (c == u'\\') {
            if (++i >= text.size()) return false;
            word += text[i];
        } else if (c == u'\'') {
            const qsizetype end = text.indexOf(u'\'', i + 1);
            if (end < 0) return false;
            word += text.mid(i + 1, end - i - 1);
            i = end;
        } else if (c == u'"') {
            for (++i;; ++i) {
                if (i >= text.size()) return false;
                if (text[i] == u'"') break;
                if (text[i] == u'\\' && i + 1 < text.size() &&
                    QStringView(u"\"\\$`").contains(text[i + 1]))
                    ++i;
                word += text[i];
            }
        } else {
            word += c;
        }
    }
    if (inWord) words << word;
    return true;
}

// The --automation text in the form the program's own command line has, or an empty text (and
// the reason on the error stream) when it would do nothing or holds a word that is no key.
QString AutomationCommandLine(const QString &text) {
    static const QStringList keys = {"Uninstall", "Profile",      "Export0",          "Export1",
                                     "Export2",   "Sort",         "SortDesc",         "SelectDir",
                                     "SelectCol", "HideFilesAll", "SelectInv",        "RecycleBin",
                                     "CopySel",   "MoveSel",      "DeleteSel",        "AutoStart",
                                     "AutoClose", "WindowState",  "SearchDuplFolders"};
    QStringList words;
    if (!ShellWords(text, words)) {
        err() << "qbtool scan: --automation: a quote is not closed\n";
        return QString();
    }
    for (const QString &word : words) {
        const qsizetype eq = word.indexOf(u'=');
        if (eq <= 0 || !keys.contains(word.left(eq))) {
            err() << "qbtool scan: --automation: not a key=value of the command line: " << word
                  << '\n';
            return QString();
        }
    }
    const QString line = BuildCommandLine(words);
    TCommandLineOptions options;
    ParseCommandLine(options, line);
    // Without a profile the automation does not run at all.
    if (options.Profile.isEmpty()) {
        err() << "qbtool scan: --automation runs only with Profile=\"NAME\"\n";
        return QString();
    }
    return line;
}

void SimilarCriteria(const ScanOptions &options, TScanCriteria &criteria) {
    criteria = nsScan::SimilarScanCriteria(options.similar);
    qbtool::InstallMediaReaders();
    nsScan::ResetMediaHashCounters();
}

void WaitForMediaPools(TScan &scan) {
    for (size_t slot = 1; slot < scan.Pools.size(); ++slot)
        if (auto *m = dynamic_cast<nsScan::TMediaGroupPool *>(scan.Pools[slot].get()))
            m->WaitForWorkers();
}

void SimilarSummary(TScan &scan) {
    static const char *const kinds[4] = {"", "images", "videos", "audio"};
    for (size_t slot = 1; slot <= 3 && slot < scan.Pools.size(); ++slot)
        out() << kinds[slot] << ": files " << scan.Pools[slot]->GetItemCount() << ", groups "
              << scan.Pools[slot]->GroupCount() << ", status "
              << GetGroupPoolStatusName(scan.Pools[slot]->Status) << '\n';
    const nsScan::TMediaHashCounters n = nsScan::GetMediaHashCounters();
    out() << "decoded " << n.Decoded << ", from cache " << n.FromCache << ", copied from twin "
          << n.FromTwin << ", failed " << n.DecodeFailed << '\n';
}

// Exports and the automation over the scan's groups, as an unattended run makes them, then the
// file job; a later step's failure gives the exit code.
int AfterGroups(TScan &scan, const ScanOptions &o) {
    int exitCode = 0;
    TWindowlessResults results(scan);
    for (const QString &path : o.exports) {
        results.SelectAll();
        if (!results.ExportToFile(path)) exitCode = 4;
        results.ClearMarks();
    }
    if (!o.automation.isEmpty()) {
        TCommandLineOptions options;
        ParseCommandLine(options, o.automation);
        TEndOfScanAutomation run(options, results);
        // The windowless file jobs have ended when they return: their end goes on at once.
        auto state = run.Run(o.mode != "similar", true);
        while (state == TEndOfScanAutomation::eState::WaitingForJob)
            state = run.OnJobEnded(results.LastJobOk());
        if (run.Failed()) exitCode = 4;
    }
    for (const QString &line : results.Told()) err() << line << '\n';
    for (const QString &record : results.Records()) err() << record << '\n';
    if (!o.job.isEmpty() && scan.Status == gpsEnded && !RunFileJob(scan, o.select, o.job))
        exitCode = 2;
    return exitCode;
}

int RunScan(const QStringList &args) {
    ScanOptions options;
    if (!qbtool::ParseScanOptions(args, options)) {
        err() << "usage: qbtool " << qbtool::kScanUsage << '\n';
        return 2;
    }
    if (!options.automation.isEmpty()) {
        options.automation = AutomationCommandLine(options.automation);
        if (options.automation.isEmpty()) return 2;
    }
    qbtool::ScanExtras extras;
    extras.SimilarCriteria = SimilarCriteria;
    extras.WaitForMediaPools = WaitForMediaPools;
    extras.SimilarSummary = SimilarSummary;
    extras.AfterGroups = AfterGroups;
    // A run that changes or writes the user's files starts as the program does: what killed
    // runs of either left is put right, and this one lists its own places in the program's
    // data folder.
    const bool writes =
        !options.job.isEmpty() || !options.automation.isEmpty() || !options.exports.isEmpty();
    if (writes) {
        const platform::TJournalCleanup done = PutRightKilledRunsAndJournal(GetWorkingFolder());
        if (done.DeadRuns > 0)
            err() << "qbtool scan: what " << done.DeadRuns
                  << (done.DeadRuns == 1 ? " interrupted run" : " interrupted runs")
                  << " left was put right (removed " << done.Removed
                  << ", links " << done.Links << ", rename folders " << done.RenameFolders
                  << ", kept for later " << done.Kept << ")\n";
        for (const QString &aside : done.SetAside)
            err() << "qbtool scan: journal set aside unread: " << qbtool::PathText(aside) << '\n';
    }
    const int code = qbtool::RunWholeScan(options, extras);
    if (writes) platform::CloseTempJournal();
    return code;
}

} // namespace

QB_COMMAND("scan", qbtool::kScanUsage, RunScan);
