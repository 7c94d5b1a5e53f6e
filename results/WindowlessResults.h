// The result actions of a scan that has no grid (the developer tool, an unattended run without a
// window): marks over the scan's visible groups, exports to files, and the end-of-scan
// automation's target with its file jobs. The grid keeps its own marks list; here the items' mark
// flags alone.
#pragma once

#include "scan/EndOfScanAutomation.h"

#include <QString>
#include <QStringList>

#include <vector>

class TScan;
namespace nsScan {
class TGroupItems;
}

class TWindowlessResults : public IAutomationTarget {
public:
    explicit TWindowlessResults(TScan &scan) : scan_(scan) {}

    // The scan's own duplicate-folders button (as its status machine left it) and its press,
    // posted to the scan's dispatcher as the result view's button would.
    bool DuplicateFoldersEnabled() const override;
    void PressDuplicateFolders() override;
    bool ShowFilesEnabled() const override { return false; }
    void ToggleShowFiles() override {}
    // No grid, no display order to change: the groups keep the pools' order.
    void SortDuplicates(eAutomationSort, bool) override {}
    // Marks go to visible items of visible groups whose operation state allows a mark (below 2).
    void SelectAll() override;
    void ClearMarks() override;
    // Items whose folder matches the pattern ('*', '?', no case).
    void SelectByPathWildcard(const QString &pattern) override;
    void SelectAllExceptColumn1() override;
    void ReverseSelectionAll() override;
    // The marked items of the visible groups, format by the path's extension; false (and a log
    // record) for an unknown extension or a failed write.
    bool ExportToFile(const QString &path) override;
    // The file jobs run inline on the marked items, with the unattended answers; each has ended
    // when the call returns (the caller then reports the end: OnJobEnded(LastJobOk())). A marked
    // file the job left in place, for whatever reason (changed since the scan, the last copy of
    // its group, a refusal of the system), makes the job fail and is told (Told); so does a job
    // that could not start. Marked members inside archives stay there and are only counted.
    bool StartCopy(const QString &folder) override;
    bool StartMove(const QString &folder) override;
    bool StartDelete(bool recycleBin) override;
    bool LastJobOk() const { return lastJobOk_; }
    void CloseProgram() override { closed_ = true; }
    void Log(const QString &description, const QString &detail) override;

    bool Closed() const { return closed_; }
    // The records the automation and the exports gave, "description: detail".
    const QStringList &Records() const { return records_; }
    // What a file step tells its caller beside the records: the files it left in place, each
    // with its reason (the first kNamedForCaller of startup/CommandLine.h, then how many more;
    // the log names every one), and how many marked members inside archives stayed there.
    const QStringList &Told() const { return told_; }
    // The CSV separator and date order of the exports.
    QString CsvSeparator = QStringLiteral(",");
    int32_t DateFormat = 0;

protected:
    // Writes these groups in the format of the path's extension with the settings above; false
    // (and a log record) for an unknown extension or a failed write.
    bool ExportGroupsToFile(const QString &path, const std::vector<nsScan::TGroupItems *> &groups);

private:
    template <class Fn>
    void ForEachMarkable(Fn fn);
    TScan &scan_;
    bool RunFileSteps(const QString &copyTo, const QString &moveTo, bool del, bool recycleBin);
    void TellNamed(const QStringList &lines);
    bool closed_ = false;
    bool lastJobOk_ = true;
    QStringList records_, told_;
};
