// The window side of a running scan: its header in the main window's strip of scan headers, the
// controls of its result tab that the scan's status machine drives (Stop, Pause/Continue, the
// filter buttons, the progress box, the pausing bar, the pool and thread label), and the strip
// with the main page control as the scan list sees them. The results grid sits right of the
// controls when the program installed its factory; without one the tab keeps only the counters
// of the batches of groups the pools hand over.
#pragma once

#include "scan/ScanWindow.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QAbstractButton;
class QLabel;
class QProgressBar;
class QStackedWidget;
class QToolButton;
class TScan;
class TScanList;

// The results grid as the result tab uses it. The grid lives in a library above this one; the
// program installs the factory (without one the tab keeps only the counters).
class IResultGrid {
public:
    virtual ~IResultGrid() = default;
    virtual QWidget *Widget() = 0;
    // The bar below the grid with the marked files' count and size and the pointed file's path
    // (null: none).
    virtual QWidget *StatusBar() { return nullptr; }
    // Takes the batch's groups in (the caller frees the batch).
    virtual void AddGroups(const TGroupChanges &batch) = 0;
    virtual int64_t GroupNumbering() const = 0;
    virtual int64_t GroupCount() const = 0;
    virtual int64_t FileCount() const = 0;
    virtual int64_t DuplicateVolume() const = 0;
    virtual bool Busy() const { return false; }
    virtual void RefreshSelection() {}
    // The scan goes: stop reading its items and forget them.
    virtual void Release() = 0;
};
using TResultGridFactory = std::unique_ptr<IResultGrid> (*)(QWidget *parent, TScan *scan);
extern TResultGridFactory gResultGridFactory;
// The tab's left panel (pLeft) with its counters, charts and zoom bar comes from the same library.
// The tab takes the controls it drives (sbStop, sbPauseContinue, the sbFilter buttons, pProgress,
// sProgress, lProgress) from that panel by their names and makes the ones it lacks; without a
// factory it makes a plain panel with them all.
using TResultPanelFactory = QWidget *(*)(QWidget *parent, TScan *scan);
extern TResultPanelFactory gResultPanelFactory;

// A scan's header: caption, close picture and a thin progress strip along the bottom edge;
// highlighted while its scan is the one shown. Clicking it shows the scan, clicking the close
// picture asks to delete it.
class TScanTab : public QWidget {
    Q_OBJECT
public:
    TScanTab(int32_t number, QWidget *strip);

    // "Result  [n]".
    QString GetCaptionText() const;
    // Writes the caption and sizes the header to it.
    void RefreshCaption();
    // The colours of the window's palette again (a new theme): the header's parts hold copies.
    void RefreshLook();
    void Select();
    void Deselect();
    bool Selected() const { return bSelected; }
    void SetProgress(int32_t percent);
    int32_t Progress() const { return progress_; }
    // The status machine's per-status hooks: nothing to do.
    void OnStatusRun() {}
    void OnStatusStopped() {}
    void OnStatusEnded() {}

    std::function<void()> OnTabClick;
    std::function<void()> OnCloseClick;

    QWidget *imBackground;
    QLabel *lCaption;
    QLabel *imClose;
    QWidget *pTabProgress;
    QWidget *sTabProgress;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void UpdateLook();
    int32_t number_;
    int32_t progress_ = 0;
    bool bSelected = false;
};

// One scan's result tab. Build it when the scan's identification has ended; the scan may own it
// (TScan::OwnedWindow), and then deleting the scan removes its header and its panel.
class TScanResultTab : public IScanWindow {
public:
    // rightPanel: the main window's pScanResultRight; strip: its pScanResultTabs. list: the scan
    // list the header's clicks go to (may be null).
    TScanResultTab(QWidget *rightPanel, QWidget *strip, TScanList *list = nullptr);
    ~TScanResultTab() override;
    TScanResultTab(const TScanResultTab &) = delete;
    TScanResultTab &operator=(const TScanResultTab &) = delete;

    // Creates the header and the result panel for the scan, wires the buttons to it and applies
    // its current status and progress.
    void Build(TScan *scan);

    // ---- IScanWindow ----
    bool TabBuilt() const override { return built_; }
    void SetCursor(int32_t cursor) override;
    void SetButtonEnabled(eScanButton button, bool enabled) override;
    void SetButtonDown(eScanButton button, bool down) override;
    bool ButtonEnabled(eScanButton button) const override;
    bool ButtonDown(eScanButton button) const override;
    void ShowPausingBar(bool visible) override;
    bool PausingBarVisible() const override;
    void SetPausingBar(int32_t max, int32_t position) override;
    void HeaderHook(eHeaderHook hook) override;
    QString CaptionText() const override;
    void ShowProgress(float percent, const QString &label) override;
    void ShowThreadsLabel(const QString &text) override;
    void ShowRecoveredVolume(uint64_t bytes) override {
        if (OnRecoveredVolume && Alive()) OnRecoveredVolume(bytes);
    }
    void GridTimer(bool run) override { gridTimer_ = run; }
    void RefreshSelectionStatus() override;
    bool GridBusy() const override { return grid_ && grid_->Busy(); }
    int64_t GridGroupNumbering() const override;
    int64_t GridGroupCount() const override;
    int64_t GridFileCount() const override;
    int64_t GridDuplicateVolume() const override;
    void AddGroups(TGroupChanges *batch) override;
    void ScanClosing() override;
    // The grid of this tab (null before Build, without a factory, or after the scan went).
    IResultGrid *Grid() const { return grid_.get(); }
    bool ShowHints() const override;
    void ShowWarning(const QString &text) override;
    int32_t Confirm(const QString &text) override;
    void RunAutomation() override;
    int32_t HeaderWidth() const override;
    int32_t HeaderHeight() const override;
    void MoveHeader(int32_t left, int32_t top) override;
    bool ResultVisible() const override;
    void ShowResult(bool visible) override;

    bool GridTimerRunning() const { return gridTimer_; }

    // The main window's "show hints" box (may be null: no tips) and its end-of-scan automation.
    QPointer<QAbstractButton> cbShowHint;
    std::function<void()> OnAutomation;
    // Told when the scan reaches a status of the header's hooks (counters and charts follow it).
    std::function<void(eHeaderHook)> OnHeaderHook;
    // Told the bytes freed by the tab's file jobs whenever a job adds to them.
    std::function<void(uint64_t bytes)> OnRecoveredVolume;
    // Told after each progress the scan shows (the summary panel adds its counts).
    std::function<void(float percent)> OnProgressShown;
    TScan *Scan() const { return scan_; }

    // The controls, named as their objects are.
    QPointer<QWidget> pScanResult;
    QPointer<TScanTab> ScanTab;
    QWidget *pLeft = nullptr;
    QWidget *pProgress = nullptr;
    QWidget *imProgress = nullptr; // the fill at a scale factor of 1.0
    QWidget *sProgress = nullptr;  // the fill at any other scale factor
    QLabel *lProgress = nullptr;
    QProgressBar *pbPausing = nullptr;
    QToolButton *sbStop = nullptr;
    QToolButton *sbPauseContinue = nullptr;
    QToolButton *sbFilterFTimage = nullptr;
    QToolButton *sbFilterFiles = nullptr;
    QToolButton *sbFilterFTvideo = nullptr;
    QToolButton *sbFilterFolders = nullptr;
    QToolButton *sbFilterFTaudio = nullptr;
    QLabel *lNumThreads = nullptr;

private:
    // The result panel and so its controls still exist (the main window may free its panels
    // before the scans).
    bool Alive() const { return built_ && pScanResult; }
    QToolButton *Button(eScanButton button) const;
    // The grid takes the keyboard when its tab is shown or its scan ends, unless the user is
    // typing into a field.
    void FocusGrid();
    QPointer<QWidget> rightPanel_;
    QPointer<QWidget> strip_;
    TScanList *list_;
    TScan *scan_ = nullptr;
    bool built_ = false;
    bool gridTimer_ = false;
    bool cursorHeld_ = false;
    int64_t groupNumbering_ = 0, groupCount_ = 0, fileCount_ = 0;
    std::unique_ptr<IResultGrid> grid_;
};

// The strip of scan headers and the main page control, as the scan list uses them. The strip's
// minimum height is its height with one row; the list makes it taller for more rows. A change of
// the strip's width lays the headers out again.
class TScanTabsStrip : public QObject, public IScanListWindow {
    Q_OBJECT
public:
    // pcMain shows configPage (tsScanConfig) or resultPage (tsScanResult).
    TScanTabsStrip(QWidget *strip, QStackedWidget *pcMain, QWidget *configPage,
                   QWidget *resultPage);
    // The list to lay out again when the strip's width changes.
    void SetList(TScanList *list) { list_ = list; }

    int32_t ContainerWidth() const override;
    int32_t ContainerMinHeight() const override { return minHeight_; }
    void SetContainerHeight(int32_t height) override;
    void ShowResultPage(bool result) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> strip_;
    QPointer<QStackedWidget> pcMain_;
    QPointer<QWidget> configPage_, resultPage_;
    TScanList *list_ = nullptr;
    int32_t minHeight_;
    int32_t lastWidth_ = -1;
    bool arranging_ = false;
};
