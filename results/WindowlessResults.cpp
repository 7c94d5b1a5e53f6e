#include "results/WindowlessResults.h"

#include "core/Logs.h"
#include "platform/ErrorCodes.h"
#include "platform/FileSystem.h"
#include "results/Export.h"
#include "results/UnattendedFileSteps.h"
#include "scan/Scan.h"
#include "scan/ScanGroupItems.h"
#include "scan/ScanItem.h"
#include "scan/pools/ScanGroup.h"
#include "startup/CommandLine.h"
#include "startup/Lang.h"
#include "ui/VisibleText.h"

#include <algorithm>
#include <vector>

template <class Fn>
void TWindowlessResults::ForEachMarkable(Fn fn) {
    for (nsScan::TGroupItems *group : VisibleGroupsOfScan(scan_)) {
        int32_t column = 0;
        for (int32_t i = 0; i < group->Count(); ++i) {
            TScanItem *item = group->GetVisibleItem(i);
            if (!item) break;
            if (item->Link && item->Link->State < 2) fn(*item, *item->Link, column);
            ++column;
        }
    }
}

bool TWindowlessResults::DuplicateFoldersEnabled() const {
    return scan_.Window && scan_.Window->ButtonEnabled(eScanButton::DuplicateFolders);
}

void TWindowlessResults::PressDuplicateFolders() {
    scan_.PostToDispatcher(scanmsg::kAutoDuplicateFolders, 0, 0);
}

void TWindowlessResults::SelectAll() {
    ForEachMarkable([](TScanItem &, TScanItemLink &link, int32_t) { link.Checked = 1; });
}

void TWindowlessResults::ClearMarks() {
    // Every mark, also of hidden items: nothing stays marked out of sight.
    for (const auto &pool : scan_.Pools)
        if (pool)
            for (size_t g = 0; g < pool->GroupCount(); ++g)
                for (TScanItem *item : *pool->Group(g))
                    if (item->Link) item->Link->Checked = 0;
}

void TWindowlessResults::SelectByPathWildcard(const QString &pattern) {
    ForEachMarkable([&pattern](TScanItem &item, TScanItemLink &link, int32_t) {
        if (platform::MatchFindMask(item.FolderText(), pattern)) link.Checked = 1;
    });
}

void TWindowlessResults::SelectAllExceptColumn1() {
    ForEachMarkable([](TScanItem &, TScanItemLink &link, int32_t column) {
        link.Checked = column == 0 ? 0 : 1;
    });
}

void TWindowlessResults::ReverseSelectionAll() {
    ForEachMarkable([](TScanItem &, TScanItemLink &link, int32_t) { link.Checked = !link.Checked; });
}

bool TWindowlessResults::ExportToFile(const QString &path) {
    return ExportGroupsToFile(path, VisibleGroupsOfScan(scan_));
}

bool TWindowlessResults::ExportGroupsToFile(const QString &path,
                                            const std::vector<nsScan::TGroupItems *> &groups) {
    const eExportFormat format = ExportFormatOfPath(path);
    if (format == eExportFormat::None) {
        Log(QStringLiteral("Export: no format for this extension"), path);
        return false;
    }
    TExportSettings settings;
    settings.CsvSeparator = CsvSeparator;
    settings.DateFormat = DateFormat;
    settings.SearchId = scan_.Params.SearchId;
    const TExportResult r = ExportGroups(format, path, groups, settings);
    if (!r.Ok()) {
        // The export's own record is in the log; the caller reads what failed and why.
        const QString reason = platform::WinErrorText(r.Error);
        records_ << GetLangString(11288) + QStringLiteral(" ") + path +
                        (reason.isEmpty() ? QString() : QStringLiteral(" (") + reason + u')');
    }
    return r.Ok();
}

void TWindowlessResults::TellNamed(const QStringList &lines) {
    // The log has each one already (the job's records); the caller reads the first few and the
    // count of the rest.
    for (qsizetype i = 0; i < lines.size() && i < kNamedForCaller; ++i) told_ << lines[i];
    if (lines.size() > kNamedForCaller) told_ << MoreInTheLogText(lines.size() - kNamedForCaller);
}

void TWindowlessResults::Log(const QString &description, const QString &detail) {
    records_ << description + QStringLiteral(": ") + detail;
    if (gLogs) gLogs->Log(QStringLiteral("Scan"), 0, QStringLiteral("Automation"), description,
                          llWarning, detail);
}

bool TWindowlessResults::RunFileSteps(const QString &copyTo, const QString &moveTo, bool del,
                                      bool recycleBin) {
    TCommandView view;
    view.Scan = &scan_;
    view.Unattended = true;
    view.VisibleGroups = VisibleGroupsOfScan(scan_);
    ForEachMarkable([&view](TScanItem &item, TScanItemLink &link, int32_t) {
        if (link.Checked) view.MarkedItems.push_back(&item);
    });
    TUnattendedAnswers answers;
    view.Questions = &answers;
    TUnattendedFileSteps steps;
    steps.CopyTo = copyTo;
    steps.MoveTo = moveTo;
    steps.Delete = del;
    steps.ToRecycleBin = recycleBin;
    const TUnattendedReport r = RunUnattendedFileSteps(steps, view);
    for (const QString &line : r.LeftAlone) Log(QStringLiteral("File left alone"), line);
    for (const QString &text : answers.Told) Log(QStringLiteral("File job refused"), text);
    // Every marked file a step left in place, whatever the reason (the last copy of its group,
    // changed since the scan, refused by the system), means the step did less than it was asked:
    // the caller learns which files and why. Members inside archives are no such files: no step
    // takes one out of its archive, so they are only counted. A step stopped from outside left in
    // place every file it had not acted on when it stopped.
    lastJobOk_ = answers.Told.isEmpty() && r.LeftAlone.isEmpty() && !r.Stopped;
    const qsizetype marked = qsizetype(view.MarkedItems.size()) - r.InArchives;
    const int32_t done = r.Copied + r.Moved + r.Deleted;
    const qsizetype left = r.Stopped ? std::max<qsizetype>(r.LeftAlone.size(), marked - done)
                                     : r.LeftAlone.size();
    if (!r.LeftAlone.isEmpty()) {
        // In the order of their paths, as a listing shows them.
        std::vector<qsizetype> order(size_t(r.LeftAlonePaths.size()));
        for (size_t i = 0; i < order.size(); ++i) order[i] = qsizetype(i);
        std::stable_sort(order.begin(), order.end(), [&r](qsizetype a, qsizetype b) {
            return r.LeftAlonePaths[a] < r.LeftAlonePaths[b];
        });
        QStringList named;
        for (const qsizetype i : order) {
            QString text = GetLangStringArgs(19723, VisibleName(r.LeftAlonePaths[i]),
                                             JobResultText(r.LeftAloneCodes[size_t(i)]));
            // Without the language table (the developer tool) the path and the reason.
            if (text.isEmpty()) text = r.LeftAlone[i];
            named << text;
        }
        TellNamed(named);
    }
    if (left > 0) {
        const QString step = !copyTo.isEmpty()   ? QStringLiteral("CopySel")
                             : !moveTo.isEmpty() ? QStringLiteral("MoveSel")
                                                 : QStringLiteral("DeleteSel");
        const QStringList counts = {step, QString::number(left), QString::number(marked),
                                    QString::number(done)};
        const QString text = GetLangStringArgList(19605, counts);
        if (text.isEmpty()) {
            // Without the language table (the developer tool, which counts the job itself) the
            // counts stand alone in the records.
            Log(QStringLiteral("File step: marked files left in place"), counts.join(u' '));
        } else {
            // The caller reads the count in the program's language after the files it names.
            told_ << text;
            if (gLogs)
                gLogs->Log(QStringLiteral("Scan"), 0, QStringLiteral("Automation"),
                           QStringLiteral("File step: marked files left in place"), llWarning,
                           text);
        }
    }
    if (r.InArchives > 0) {
        QString text = GetLangStringArg(19724, QString::number(r.InArchives));
        if (text.isEmpty())
            text = QString::number(r.InArchives) + QStringLiteral(" marked files inside archives");
        told_ << text;
        if (gLogs)
            gLogs->Log(QStringLiteral("Scan"), 0, QStringLiteral("Automation"),
                       QStringLiteral("Marked members inside archives stay"), llInfo, text);
    }
    return answers.Told.isEmpty();
}

bool TWindowlessResults::StartCopy(const QString &folder) {
    return RunFileSteps(folder, QString(), false, false);
}

bool TWindowlessResults::StartMove(const QString &folder) {
    return RunFileSteps(QString(), folder, false, false);
}

bool TWindowlessResults::StartDelete(bool recycleBin) {
    return RunFileSteps(QString(), QString(), true, recycleBin);
}
