// The result tab of a scan in the main window, past what the tab itself builds: its left panel
// (counters, charts, settings summary, zoom bar), the show buttons that hide or show the groups of
// one kind, the zoom bar and the grid's zoom keys kept in step, and the end-of-scan automation of
// a command-line run acting on the tab's grid.
#pragma once

#include "results/WindowlessResults.h"

#include <cstdint>

class QAction;
class QWidget;
class TScan;
class TScanDrawGrid;
class TScanResultTab;

// Installs the panel factory and wraps the main window's result-tab build. Call after the scan
// page's hooks are installed (the build step it wraps must exist).
void InstallResultTabHandlers();
// Wires a built tab of that scan: its show buttons, zoom bar, panel refresh and automation.
void WireResultTab(TScanResultTab &tab, TScan *scan);

// Puts the captions of the current language on the menu of every results grid below root.
void RecaptionGridMenus(QWidget &root);
// A language change on a built tab, in this order: the metadata side grid empty again, the
// grid's menu and any viewer open on the grid re-captioned, the status bar, the tab header,
// the settings summary rebuilt, then the panel's captions and figures.
void RefreshSummaryPanel(TScanResultTab &tab);

// Hides (or shows again) the groups of one kind: kind 1 to 3 the image, video and audio pools, 0
// the identical-content pool's file groups (folders false) or its folder groups (folders true).
// The pool's display flags take the state, so exports and unattended steps see the same groups;
// marks of groups that go out of sight are dropped.
void FilterGroupsByMediaKind(TScanDrawGrid &grid, TScan &scan, int32_t kind, bool hide,
                             bool folders);

// The zoom bar of the tab moved by step; step 0 puts it back on the middle level.
void StepZoom(TScanResultTab &tab, int32_t step);

// The summary panel's enlarge and reduce toggle: a panel exactly 10 pixels wide takes the width
// of the main window's reference panel (referenceWidth), any other is reduced to 10. The menu
// item (may be null) then names the next press: "Reduce the panel" or "Enlarge the panel".
void ToggleSummaryPanel(TScanResultTab &tab, int32_t referenceWidth, QAction *menuItem);

// The automation's target in the window: the marks, the order, the exports and the show button
// act on the tab's grid; file jobs run as the windowless ones do, then the grid and the panel
// show their outcome; the close closes the main window.
class TResultTabAutomation : public TWindowlessResults {
public:
    TResultTabAutomation(TScan &scan, TScanResultTab &tab);

    bool ShowFilesEnabled() const override;
    void ToggleShowFiles() override;
    void SortDuplicates(eAutomationSort order, bool ascending) override;
    void SelectAll() override;
    void ClearMarks() override;
    void SelectByPathWildcard(const QString &pattern) override;
    void SelectAllExceptColumn1() override;
    void ReverseSelectionAll() override;
    bool ExportToFile(const QString &path) override;
    bool StartCopy(const QString &folder) override;
    bool StartMove(const QString &folder) override;
    bool StartDelete(bool recycleBin) override;
    void CloseProgram() override;

private:
    TScanDrawGrid *Grid() const;
    void AfterJob();
    TScan &scan_;
    TScanResultTab &tab_;
};

// The sort word's column code of the grid (0 for none).
int32_t ItemOrderOfAutomationSort(eAutomationSort order);
