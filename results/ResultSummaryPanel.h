// The left panel of a scan's result view (pLeft): the progress box, Stop and Pause, the filter
// buttons, the zoom bar and the statistics pages (files counters, the two extension charts, the
// folders counters). The texts come from ResultSummary.h, ResultStatistics.h and
// SettingsSummary.h; this class only copies them into its controls, which carry the names the
// rest of the program and the tests look them up by. Colours and fonts come from the current
// theme (Theme). UI thread only.
#pragma once

#include "results/ResultStatistics.h"
#include "results/ResultSummary.h"

#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QScrollArea;
class QMenu;
class QAction;
class QSlider;
class QTabWidget;
class QToolButton;
class TScan;
class TScanItem;
namespace nsScan {
class TGroupItems;
}

// The bars of one extension chart, drawn inside its scroll box (sbStatsHisto / sbStatsHisto2):
// its title, its bars and their captions, and the popup that switches between volume and
// number of files or copies the chart's text.
class TStatisticsChart : public QWidget {
    Q_OBJECT
public:
    // second: the "Duplicate types" chart (names ending in 2).
    TStatisticsChart(bool second, QWidget *parent);
    void SetBars(const TResultStatisticsData &data, bool byVolume);
    const std::vector<TStatisticsBar> &Bars() const { return bars_; }
    bool ByVolume() const;
    void ApplyColors();
    QString Text() const { return text_; }

    QLabel *lHistoTitle;
    QMenu *pmStatsHisto;
    QAction *miStatsHistoVolume, *miStatsHistoNumFiles, *miStatsHistoCopy;
    // A choice of the popup: refresh by volume (true) or by number of files.
    std::function<void(bool byVolume)> OnModeChosen;

protected:
    void paintEvent(QPaintEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool event(QEvent *event) override;

private:
    std::vector<TStatisticsBar> bars_;
    QString text_;
    QColor palette_[6];
};

class TResultSummaryPanel : public QWidget {
    Q_OBJECT
public:
    // The panel of a scan (not owned; it outlives the panel).
    explicit TResultSummaryPanel(TScan &scan, QWidget *parent = nullptr);

    // The whole panel from the scan: captions, counters over the groups shown, durations, the
    // settings summary, the charts of the pages already shown.
    void Refresh(const std::vector<nsScan::TGroupItems *> &groupsShown, float percent,
                 uint64_t now);
    void ShowNumFilesToScan(int64_t files);
    void UpdateCounters(const std::vector<nsScan::TGroupItems *> &groupsShown);
    void ShowRecoveredVolume(uint64_t bytes);
    void UpdateDuration(float percent, uint64_t now);
    // The track filled to percent; with a count of files to analyse the caption says how many
    // of them are done.
    void SetProgress(float percent, int64_t done = -1, int64_t total = 0);
    void SetSettingsSummary(const QString &text);
    // The folders page: shown once the duplicate-folders search has results.
    void ShowFoldersSummary(int64_t folders, int64_t groups, int64_t duplicates, uint64_t volume,
                            int64_t durationMs);
    void RefreshCharts(const std::vector<nsScan::TGroupItems *> &groupsShown);
    // Theme colours and fonts again (a change of theme).
    void ApplyTheme();

    // The display modes of the three clickable values, taken from the settings ModeNFDV,
    // ModeVFDV and ModeDFV when the panel is made; a click changes the mode, stores it in its
    // setting (the next view starts so) and reports it here.
    int32_t FilesMode = 0, VolumeMode = 0, DurationMode = 0;
    std::function<void(int32_t)> OnFilesModeChanged, OnVolumeModeChanged, OnDurationModeChanged;

    QTabWidget *pcStats;
    QWidget *tsStatsFiles, *tsStatsHisto, *tsStatsHisto2, *tsStatsFolders;
    QLabel *lNumFiles2Scan, *lNumFiles2ScanValue, *lNumGroupsFiles, *lNumGroupsFilesValue,
        *lNumFilesDupl, *lNumFilesDuplValue, *lVolumeFilesDupl, *lVolumeFilesDuplValue,
        *lVolumeRecov, *lVolumeRecovValue, *lDurationFiles, *lDurationFilesValue;
    QLabel *lNumFolders2Scan, *lNumFolders2ScanValue, *lNumGroupsFolders, *lNumGroupsFoldersValue,
        *lNumFoldersDupl, *lNumFoldersDuplValue, *lVolumeFoldersDupl, *lVolumeFoldersDuplValue,
        *lDurationFolders, *lDurationFoldersValue;
    QLabel *imNumFiles2Scan;
    QScrollArea *sbStatsHisto, *sbStatsHisto2;
    TStatisticsChart *chStatsHisto, *chStatsHisto2;
    QWidget *pProgress, *sProgress;
    QLabel *lProgress;
    QToolButton *sbStop, *sbPauseContinue, *sbFilterFTimage, *sbFilterFTvideo, *sbFilterFTaudio,
        *sbFilterFiles, *sbFilterFolders;
    QSlider *tbCellsSize;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void CaptionRows();
    void RefreshChart(TStatisticsChart *chart);
    TScan &scan_;
    std::vector<nsScan::TGroupItems *> groups_;
    std::vector<TScanItem *> allItems_;
    TEstimateRing estimates_;
    float percent_ = 0;
    uint64_t now_ = 0;
    bool compact_ = true;
};
