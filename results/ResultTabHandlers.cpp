#include "results/ResultTabHandlers.h"

#include "core/Logs.h"
#include "mainwindow/Main.h"
#include "mainwindow/ScanResultTab.h"
#include "platform/ErrorCodes.h"
#include "platform/FileRead.h"
#include "platform/FileSystem.h"
#include "results/Export.h"
#include "results/FullScreen.h"
#include "results/GridMenu.h"
#include "results/ResultGrid.h"
#include "results/ResultSummaryPanel.h"
#include "results/ResultView.h"
#include "results/ScanDrawGrid.h"
#include "results/SettingsSummary.h"
#include "results/SideGridPanel.h"
#include "results/Viewer.h"
#include "scan/Scan.h"
#include "scan/ScanGroupItems.h"
#include "scan/ScanItem.h"
#include "scan/ScanList.h"
#include "scan/ScanReports.h"
#include "scan/pools/ScanGroup.h"
#include "startup/CommandLine.h"
#include "startup/Lang.h"
#include "ui/VisibleText.h"

#include <QAction>
#include <QComboBox>
#include <QMetaObject>
#include <QPointer>
#include <QSlider>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <map>
#include <cstdio>

using nsScan::TGroupItems;

namespace {

TResultSummaryPanel *PanelOf(const TScanResultTab &tab) {
    return qobject_cast<TResultSummaryPanel *>(tab.pLeft);
}

// The groups the tab shows: the grid's rows, or the scan's own list without a grid.
std::vector<TGroupItems *> ShownGroups(TScanResultTab &tab, TScan &scan) {
    if (TScanDrawGrid *grid = ScanDrawGridOf(tab.Grid())) return grid->VisibleGroups;
    return VisibleGroupsOfScan(scan);
}

void RefreshPanel(TScanResultTab &tab) {
    TResultSummaryPanel *panel = PanelOf(tab);
    TScan *scan = tab.Scan();
    if (!panel || !scan) return;
    const bool ended = scan->Status == gpsEnded || scan->Status == gpsAboarted;
    panel->Refresh(ShownGroups(tab, *scan), ended ? 100.0f : scan->LastProgress, scan->Now());
    if (ended) panel->RefreshCharts(ShownGroups(tab, *scan));
}

// The filters the scan ran with, as the settings summary lists them.
TSettingsSummaryFilters SummaryFilters(const TScanParams &p) {
    TSettingsSummaryFilters f;
    f.FileNameFilterMode = uint8_t(p.FilterFileNameMode);
    f.FileNameWildcards = p.FilterFileNameMasks;
    f.PathFilterMode = uint8_t(p.FilterPathMode);
    f.PathWildcards =
        p.FilterPathMasks.split(u'|', Qt::SkipEmptyParts).join(QStringLiteral("\r\n"));
    f.FileDateFilterMode = uint8_t(p.FilterFileDateMode);
    f.FileDateMin = ShownFilterFileTime(p.FilterFileDateMin);
    f.FileDateMax = ShownFilterFileTime(p.FilterFileDateMax);
    f.FileSizeFilterMode = uint8_t(p.FilterFileSizeMode);
    f.FileSizeMin = p.FilterFileSizeMin;
    f.FileSizeMax = p.FilterFileSizeMax;
    return f;
}

// The settings summary of a scan, its dates in the order the main window's date format gives
// (day first without a window).
QString SettingsSummaryOf(const TScan &scan, const QWidget *inside) {
    const auto *format =
        inside ? inside->window()->findChild<QComboBox *>(QStringLiteral("cbDateFormat")) : nullptr;
    const int32_t dateOrder = format ? std::max(0, format->currentIndex()) : 0;
    return BuildSettingsSummary(scan.Criteria, SummaryFilters(scan.Params), scan.LocationPaths,
                                dateOrder);
}

QWidget *MakePanel(QWidget *parent, TScan *scan) {
    auto *panel = new TResultSummaryPanel(*scan, parent);
    panel->SetSettingsSummary(SettingsSummaryOf(*scan, parent));
    return panel;
}

// The pool and display bit of a show button's kind.
struct KindBits {
    size_t pool;
    uint32_t bit;
};
KindBits BitsOfKind(int32_t kind, bool folders) {
    if (kind >= 1 && kind <= 3) return {size_t(kind), 1u};
    return {0, folders ? 2u : 1u};
}

void WireShowButtons(TScanResultTab &tab, TScan *scan) {
    struct Button {
        QToolButton *button;
        int32_t kind;
        bool folders;
    };
    for (const Button &b : {Button{tab.sbFilterFTimage, 1, false}, Button{tab.sbFilterFTvideo, 2, false},
                            Button{tab.sbFilterFTaudio, 3, false}, Button{tab.sbFilterFiles, 0, false}}) {
        if (!b.button) continue;
        QObject::connect(b.button, &QToolButton::clicked, b.button, [&tab, scan, b] {
            TScanDrawGrid *grid = ScanDrawGridOf(tab.Grid());
            if (!grid) return;
            // A button that is down shows its groups.
            FilterGroupsByMediaKind(*grid, *scan, b.kind, !b.button->isChecked(), b.folders);
            RefreshPanel(tab);
        });
    }
}

void WireZoom(TScanResultTab &tab) {
    TResultSummaryPanel *panel = PanelOf(tab);
    TScanDrawGrid *grid = ScanDrawGridOf(tab.Grid());
    if (!panel || !grid) return;
    QSlider *bar = panel->tbCellsSize;
    bar->setValue(grid->ZoomLevel());
    QObject::connect(bar, &QSlider::valueChanged, grid, [grid](int level) {
        grid->SetZoomLevel(level);
    });
    // The grid's own zoom keys move the bar with it.
    QPointer<QSlider> guarded(bar);
    grid->OnZoomChanged = [guarded](int level) {
        if (guarded && guarded->value() != level) guarded->setValue(level);
    };
}

void WirePanelRefresh(TScanResultTab &tab) {
    TResultSummaryPanel *panel = PanelOf(tab);
    if (!panel) return;
    // While the scan runs the counters and the duration follow it once a second; at the end
    // the panel takes the final figures and the charts.
    auto *timer = new QTimer(panel);
    timer->setInterval(1000);
    QObject::connect(timer, &QTimer::timeout, panel, [&tab] {
        if (tab.ResultVisible()) RefreshPanel(tab);
    });
    // A scan that has ended already (its status was applied as the tab was built) needs none.
    const int32_t status = tab.Scan() ? int32_t(tab.Scan()->Status) : int32_t(gpsEnded);
    if (status != gpsEnded && status != gpsAboarted) timer->start();
    tab.OnRecoveredVolume = [panel](uint64_t bytes) { panel->ShowRecoveredVolume(bytes); };
    // A group whose first copy changed (an order of its copies, a new master file, a drag, the
    // end of a file job) weighs its duplicates again: the counters follow at once. While the
    // scan runs the timer above counts them once a second instead of once per batch of groups.
    if (TScanDrawGrid *grid = ScanDrawGridOf(tab.Grid())) {
        auto previous = grid->OnCountersChanged;
        grid->OnCountersChanged = [previous, &tab, panel, guard = QPointer<TScanDrawGrid>(grid)] {
            if (previous) previous();
            const TScan *scan = tab.Scan();
            if (guard && scan && scan->Status != gpsRun) panel->UpdateCounters(guard->VisibleGroups);
        };
    }
    // Each progress the scan shows: the caption with the files done of the files to analyse.
    tab.OnProgressShown = [&tab, panel](float percent) {
        const TScan *scan = tab.Scan();
        if (scan && (scan->Status == gpsRun || scan->Status == gpsPause) && percent < 100.0f)
            panel->SetProgress(percent, scan->LastDone, scan->LastTotal);
    };
    tab.OnHeaderHook = [&tab, timer](eHeaderHook hook) {
        if (hook == eHeaderHook::Run)
            timer->start();
        else
            timer->stop();
        RefreshPanel(tab);
    };
}

void WireFullScreen(TScanResultTab &tab) {
    TScanDrawGrid *grid = ScanDrawGridOf(tab.Grid());
    TGridMenu *menu = grid ? GridMenuOf(grid) : nullptr;
    // The tab owns the grid and so the menu: the tab outlives the hook.
    if (menu) menu->FullScreen = [&tab] { RunFullScreenStep(FullScreenPartsOf(tab)); };
}

// Why a file cannot be opened for reading now: the system's code, 0 when it opens.
uint32_t OpeningFailure(const QString &path) {
    platform::TReadFile f;
    return f.Open(path, false, true) ? 0 : platform::GetLastError();
}

// What the scan of a run without a person left out, told to its caller: each folder it could
// not read or find, each location that is one of the program's own folders, each file whose
// content it could not read (the results are incomplete, which the exit code tells), and each
// file the crash guard kept out (one that stopped an earlier run, or one the user excluded).
// Files and folders of one kind are named up to a bound; the log names them all.
void TellScanGaps(const TScan &scan, TCommandLineOptions &options) {
    QStringList folders;
    for (const QString &entry : scan.FoldersNotRead) {
        // The reason holds no tab; the folder's name may.
        const qsizetype tab = entry.lastIndexOf(u'\t');
        folders << GetLangStringArgs(19626, VisibleName(entry.left(tab)), entry.mid(tab + 1));
    }
    TellUnattendedCallerBounded(folders);
    for (const QString &folder : scan.LocationsMissing)
        TellUnattendedCaller(GetLangStringArg(19664, VisibleName(folder)));
    QStringList own;
    for (const QString &folder : scan.OwnFoldersLeftOut)
        own << GetLangStringArg(19720, VisibleName(folder));
    TellUnattendedCallerBounded(own);
    // Files whose content could not be read, and media files whose reading or decoding failed
    // and that cannot be opened now (a damaged file that opens is no gap of the scan's).
    std::vector<TScanItem *> unread, failed;
    for (const auto &pool : scan.Pools)
        if (pool) pool->CollectFailedItems(unread, failed);
    std::vector<std::pair<QString, TScanItem *>> byPath;
    byPath.reserve(unread.size());
    for (TScanItem *item : unread) byPath.emplace_back(item->FullPath(), item);
    std::map<TScanItem *, uint32_t> known; // the reasons found already
    for (TScanItem *item : failed) {
        if (item->Archive() || item->DeviceObject()) continue;
        const QString path = item->FullPath();
        if (const uint32_t why = OpeningFailure(path); why != 0) {
            byPath.emplace_back(path, item);
            known.emplace(item, why);
        }
    }
    std::sort(byPath.begin(), byPath.end());
    QStringList files;
    for (size_t i = 0; i < byPath.size(); ++i) {
        const QString &path = byPath[i].first;
        TScanItem *item = byPath[i].second;
        if (qsizetype(i) >= kNamedForCaller) {
            files << VisibleName(path);
            continue;
        }
        // A member of an archive or a device's file is not opened again here; a file that
        // opens now failed in its reading.
        const bool plain = !item->Archive() && !item->DeviceObject();
        const auto at = known.find(item);
        uint32_t why = at != known.end() ? at->second : plain ? OpeningFailure(path) : 0;
        if (why == 0) why = platform::ERROR_IO_DEVICE_CODE;
        files << GetLangStringArgs(19721, VisibleName(path), SystemErrorReason(why));
    }
    TellUnattendedCallerBounded(files);
    QStringList excluded;
    for (const QString &file : scan.FilesExcluded)
        excluded << GetLangStringArg(19628, VisibleName(file));
    TellUnattendedCallerBounded(excluded);
    if (scan.FoldersSkipped > 0 || !scan.LocationsMissing.isEmpty() ||
        !scan.OwnFoldersLeftOut.isEmpty() || !byPath.empty())
        options.ScanIncomplete = true;
    if (options.ScanIncomplete) TellUnattendedCaller(GetLangString(19627));
}

void WireAutomation(TScanResultTab &tab, TScan *scan) {
    tab.OnAutomation = [&tab, scan] {
        TCommandLineOptions &options = CommandLineOptions;
        if (options.Profile.isEmpty() || options.AutomationDone) return;
        // Once: a duplicate-folders search comes back here after its own end.
        static bool gapsTold = false;
        if (!gapsTold && IsUnattendedRun(options)) {
            gapsTold = true;
            TellScanGaps(*scan, options);
        }
        TResultTabAutomation target(*scan, tab);
        TEndOfScanAutomation run(options, target);
        const bool identical = scan->Criteria.iMode == 0;
        // The duplicate-folders search, when asked for, ends in Ended again: that call goes on.
        const bool foldersHanded = !scan->Window || !scan->Window->ButtonEnabled(eScanButton::DuplicateFolders) ||
                                   scan->Window->ButtonDown(eScanButton::DuplicateFolders);
        auto state = run.Run(identical, foldersHanded);
        // The file jobs of this target have ended when they return.
        while (state == TEndOfScanAutomation::eState::WaitingForJob)
            state = run.OnJobEnded(target.LastJobOk());
        if (run.Failed()) options.AutomationFailed = true;
        // The caller of the command line reads what went wrong on the standard error: the
        // files a step left in place with their reasons (the first few; the log has them all),
        // then the records, the count of those files among them.
        for (const QString &line : target.Told()) TellUnattendedCaller(line);
        for (const QString &record : target.Records())
            if (!record.startsWith(QLatin1String("File left alone")))
                std::fprintf(stderr, "%s\n", qUtf8Printable(VisibleText(record)));
        std::fflush(stderr);
    };
}

} // namespace

void RecaptionGridMenus(QWidget &root) {
    for (TScanDrawGrid *grid : root.findChildren<TScanDrawGrid *>())
        if (TGridMenu *menu = GridMenuOf(grid)) menu->SetMenuCaptions();
}

void InstallResultTabHandlers() {
    gResultPanelFactory = &MakePanel;
    TMainHooks &h = MainHooks();
    if (h.ResultHandlersWrapped) return;
    h.ResultHandlersWrapped = true;
    // The window's texts changed (a language switch): the grids' menus follow.
    auto refresh = h.RefreshSummaries;
    h.RefreshSummaries = [refresh](TfMain &w) {
        if (refresh) refresh(w);
        if (TScanList *list = w.ScanList())
            for (int32_t i = 0; i < list->GetCount(true); ++i)
                if (TScan *scan = list->GetScan(i))
                    if (auto *tab = dynamic_cast<TScanResultTab *>(scan->Window)) RefreshSummaryPanel(*tab);
        // Grids outside the scans' tabs (none in the program today) still follow.
        RecaptionGridMenus(w);
        // The result tabs' status bars take the colours of a theme chosen while they are shown.
        for (QWidget *bar : w.findChildren<QWidget *>(QStringLiteral("sbStatus")))
            ApplyResultStatusBarTheme(bar);
    };
    auto previous = h.BuildResultTab;
    h.BuildResultTab = [previous](TfMain &w, TScan *scan) {
        if (previous) previous(w, scan);
        if (auto *tab = dynamic_cast<TScanResultTab *>(scan->Window)) WireResultTab(*tab, scan);
    };
}

void WireResultTab(TScanResultTab &tab, TScan *scan) {
    if (!tab.TabBuilt()) return;
    WireShowButtons(tab, scan);
    WireZoom(tab);
    WirePanelRefresh(tab);
    WireAutomation(tab, scan);
    WireFullScreen(tab);
    RefreshPanel(tab);
}

void RefreshSummaryPanel(TScanResultTab &tab) {
    TScan *scan = tab.Scan();
    if (!tab.TabBuilt() || !scan) return;
    if (TScanDrawGrid *grid = ScanDrawGridOf(tab.Grid())) {
        // The side grid's row names are texts too: it starts again empty.
        if (TSideGridLink *link = SideGridLinkOf(grid)) link->ShowItemMetadata(nullptr);
        if (TGridMenu *menu = GridMenuOf(grid)) menu->SetMenuCaptions();
        RecaptionViewers(grid);
        grid->RefreshSelectionStatus();
    }
    if (tab.ScanTab) {
        tab.ScanTab->RefreshLook();
        tab.ScanTab->RefreshCaption();
    }
    if (TResultSummaryPanel *panel = PanelOf(tab)) {
        // A theme chosen while the tab is open reaches its panel as it would a new one.
        panel->ApplyTheme();
        panel->SetSettingsSummary(SettingsSummaryOf(*scan, panel));
        RefreshPanel(tab);
    }
}

void FilterGroupsByMediaKind(TScanDrawGrid &grid, TScan &scan, int32_t kind, bool hide,
                             bool folders) {
    const KindBits k = BitsOfKind(kind, folders);
    if (k.pool >= scan.Pools.size() || !scan.Pools[k.pool]) return;
    TGroupPool *pool = scan.Pools[k.pool].get();
    const uint32_t flags = pool->DisplayFlags.load(std::memory_order_relaxed);
    pool->DisplayFlags.store(hide ? (flags | k.bit) : (flags & ~k.bit), std::memory_order_relaxed);
    // The grid's own command knows what else keeps a group hidden (the user hid it, or it was
    // processed and empty groups are not shown), so showing a kind again brings back only the rest.
    if (TGridMenu *menu = GridMenuOf(&grid)) {
        menu->Commands().FilterGroupsByMediaKind(kind, hide, folders);
        return;
    }
    auto ofPool = [pool](const TGroupItems *g) { return g->Owner == pool; };
    if (hide) {
        std::vector<TGroupItems *> keep;
        keep.reserve(grid.VisibleGroups.size());
        for (TGroupItems *g : grid.VisibleGroups) {
            if (ofPool(g) && pool->IsGroupHidden(*g)) {
                // Nothing stays marked out of sight.
                for (TScanItem *item : *g) grid.UnmarkItem(item);
                grid.HiddenGroups.push_back(g);
            } else {
                keep.push_back(g);
            }
        }
        grid.VisibleGroups.swap(keep);
    } else {
        std::vector<TGroupItems *> still;
        for (TGroupItems *g : grid.HiddenGroups) {
            if (ofPool(g) && !pool->IsGroupHidden(*g)) {
                // Held back from its first batch on, it has no number yet.
                grid.AddToGroupNumbering(g);
                grid.VisibleGroups.push_back(g);
            } else {
                still.push_back(g);
            }
        }
        grid.HiddenGroups.swap(still);
        // The groups come back in the place the grid's order gives them.
        grid.SortGroups();
    }
    grid.UpdateGridSize();
    grid.RefreshSelectionStatus();
}

void StepZoom(TScanResultTab &tab, int32_t step) {
    if (TResultSummaryPanel *panel = PanelOf(tab)) {
        QSlider *bar = panel->tbCellsSize;
        bar->setValue(step == 0 ? 2 : bar->value() + step);
    } else if (TScanDrawGrid *grid = ScanDrawGridOf(tab.Grid())) {
        grid->SetZoomLevel(step == 0 ? 2 : grid->ZoomLevel() + step);
    }
}

void ToggleSummaryPanel(TScanResultTab &tab, int32_t referenceWidth, QAction *menuItem) {
    QWidget *panel = tab.pLeft;
    if (!panel) return;
    const bool enlarge = panel->width() == 10;
    SetSummaryPanelWidth(panel, enlarge ? std::max(referenceWidth, 10) : kCollapsedWidth);
    if (menuItem) menuItem->setText(GetLangString(enlarge ? 11350 : 11352));
}

int32_t ItemOrderOfAutomationSort(eAutomationSort order) {
    switch (order) {
    case eAutomationSort::None: return 0;
    case eAutomationSort::PathFileName: return 1;
    case eAutomationSort::FileName: return 2;
    case eAutomationSort::FileDate: return 3;
    case eAutomationSort::FileSize: return 4;
    case eAutomationSort::FileExt: return 5;
    case eAutomationSort::Quality: return 6;
    case eAutomationSort::Dimension: return 7;
    case eAutomationSort::Bitrate: return 8;
    case eAutomationSort::Rate: return 9;
    case eAutomationSort::Duration: return 10;
    }
    return 0;
}

// ---- Automation target ----

TResultTabAutomation::TResultTabAutomation(TScan &scan, TScanResultTab &tab)
    : TWindowlessResults(scan), scan_(scan), tab_(tab) {
    // The exports of the automation follow the user's separator and date order, as the grid
    // menu's do.
    TExportSettings settings;
    settings.CsvSeparator = CsvSeparator;
    settings.DateFormat = DateFormat;
    ReadWindowExportSettings(tab_.pLeft, settings);
    CsvSeparator = settings.CsvSeparator;
    DateFormat = settings.DateFormat;
}

TScanDrawGrid *TResultTabAutomation::Grid() const {
    return ScanDrawGridOf(tab_.Grid());
}

bool TResultTabAutomation::ShowFilesEnabled() const {
    const QToolButton *b = tab_.sbFilterFiles;
    return b && b->isVisibleTo(tab_.pLeft) && b->isEnabled() && b->isChecked();
}

void TResultTabAutomation::ToggleShowFiles() {
    if (tab_.sbFilterFiles) tab_.sbFilterFiles->click();
}

void TResultTabAutomation::SortDuplicates(eAutomationSort order, bool ascending) {
    const int32_t code = ItemOrderOfAutomationSort(order);
    TScanDrawGrid *grid = Grid();
    if (code == 0 || !grid) return;
    // The order the grid's menu would set: the items' sort reads the column.
    scan_.ItemOrder = ascending ? code : -code;
    scan_.ItemSortColumn = scan_.ItemOrder;
    grid->SortDuplicates();
}

void TResultTabAutomation::SelectAll() {
    TScanDrawGrid *grid = Grid();
    if (!grid) return TWindowlessResults::SelectAll();
    grid->SelectAll();
    grid->RefreshSelectionStatus();
}

void TResultTabAutomation::ClearMarks() {
    if (TScanDrawGrid *grid = Grid()) {
        grid->ClearMarks();
        grid->RefreshSelectionStatus();
    }
    // Also the marks of hidden groups.
    TWindowlessResults::ClearMarks();
}

template <class Fn>
static void ForEachShownItem(TScanDrawGrid &grid, Fn fn) {
    for (TGroupItems *g : grid.VisibleGroups) {
        int32_t column = 0;
        for (int32_t i = 0; i < g->Count(); ++i) {
            TScanItem *item = g->GetVisibleItem(i);
            if (!item) break;
            fn(*item, column++);
        }
    }
}

void TResultTabAutomation::SelectByPathWildcard(const QString &pattern) {
    TScanDrawGrid *grid = Grid();
    if (!grid) return TWindowlessResults::SelectByPathWildcard(pattern);
    ForEachShownItem(*grid, [&](TScanItem &item, int32_t) {
        if (platform::MatchFindMask(item.FolderText(), pattern)) grid->MarkItem(&item);
    });
    grid->RefreshSelectionStatus();
}

void TResultTabAutomation::SelectAllExceptColumn1() {
    TScanDrawGrid *grid = Grid();
    if (!grid) return TWindowlessResults::SelectAllExceptColumn1();
    ForEachShownItem(*grid, [&](TScanItem &item, int32_t column) {
        if (column == 0)
            grid->UnmarkItem(&item);
        else
            grid->MarkItem(&item);
    });
    grid->RefreshSelectionStatus();
}

void TResultTabAutomation::ReverseSelectionAll() {
    TScanDrawGrid *grid = Grid();
    if (!grid) return TWindowlessResults::ReverseSelectionAll();
    ForEachShownItem(*grid, [&](TScanItem &item, int32_t) {
        if (item.Link && item.Link->Checked)
            grid->UnmarkItem(&item);
        else
            grid->MarkItem(&item);
    });
    grid->RefreshSelectionStatus();
}

bool TResultTabAutomation::ExportToFile(const QString &path) {
    TScanDrawGrid *grid = Grid();
    if (!grid) return TWindowlessResults::ExportToFile(path);
    // The grid's rows in their order, as the user sees them.
    return ExportGroupsToFile(path, grid->VisibleGroups);
}

void TResultTabAutomation::AfterJob() {
    if (TScanDrawGrid *grid = Grid()) {
        grid->RefreshSelectionStatus();
        grid->viewport()->update();
    }
    RefreshPanel(tab_);
}

bool TResultTabAutomation::StartCopy(const QString &folder) {
    const bool started = TWindowlessResults::StartCopy(folder);
    AfterJob();
    return started;
}

bool TResultTabAutomation::StartMove(const QString &folder) {
    const bool started = TWindowlessResults::StartMove(folder);
    AfterJob();
    return started;
}

bool TResultTabAutomation::StartDelete(bool recycleBin) {
    const bool started = TWindowlessResults::StartDelete(recycleBin);
    AfterJob();
    return started;
}

void TResultTabAutomation::CloseProgram() {
    // Queued: the automation returns into the scan's status change before the window goes.
    if (QWidget *top = tab_.pLeft ? tab_.pLeft->window() : nullptr)
        QMetaObject::invokeMethod(top, &QWidget::close, Qt::QueuedConnection);
}
