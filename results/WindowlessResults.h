// The result actions of a scan that has no grid (the developer tool, an unattended run without a
// window): marks over the scan's visible groups, exports to files, and the end-of-scan
// automation's target. The grid keeps its own marks list; here the items' mark flags alone.
#pragma once

#include "scan/EndOfScanAutomation.h"

#include <QString>
#include <QStringList>

class TScan;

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
    // File jobs need the result view's job thread: not offered here.
    bool StartCopy(const QString &) override { return false; }
    bool StartMove(const QString &) override { return false; }
    bool StartDelete(bool) override { return false; }
    void CloseProgram() override { closed_ = true; }
    void Log(const QString &description, const QString &detail) override;

    bool Closed() const { return closed_; }
    // The records the automation and the exports gave, "description: detail".
    const QStringList &Records() const { return records_; }
    // The CSV separator and date order of the exports.
    QString CsvSeparator = QStringLiteral(",");
    int32_t DateFormat = 0;

private:
    template <class Fn>
    void ForEachMarkable(Fn fn);
    TScan &scan_;
    bool closed_ = false;
    QStringList records_;
};
