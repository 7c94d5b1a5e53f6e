// The window side of a scan as the engine sees it: the result tab's controls (buttons, progress,
// labels, header), the grid's counters and the main window's page, reduced to the few calls the
// scan and the scan list make. The windows implement it; tests and the command line give their
// own stand-ins. Also the numbers of the messages the scan posts.
#pragma once

#include <QString>

#include <cstdint>

struct TGroupChanges;

namespace scanmsg {
// To the main window.
constexpr uint32_t kStatusChanged = 0x421;       // wParam the TScan, lParam 2, 4 or 6
constexpr uint32_t kDeleteScan = 0x424;          // wParam the TScan
constexpr uint32_t kIdentificationGone = 0x425;  // 0, 0: a cancelled or empty scan was deleted
constexpr uint32_t kIdentificationEnded = 0x426; // wParam the dialog's scan, lParam its status
constexpr uint32_t kShowTip = 0x428;             // wParam the tip number
// To the scan's dispatcher.
constexpr uint32_t kPoolThreads = 0x422; // wParam threads, lParam paused threads
constexpr uint32_t kStartPool = 0x425;   // wParam the TGroupPool
constexpr uint32_t kAutoDuplicateFolders = 0x426;
} // namespace scanmsg

// The buttons of a scan's result tab that the status machine sets.
enum class eScanButton : int32_t { Stop = 0, PauseResume = 1, DuplicateFolders = 2 };
// The header's per-status operations.
enum class eHeaderHook : int32_t { Run = 0, Stopped = 1, Ended = 2 };
// Cursors: the default one and the hourglass.
constexpr int32_t kCursorDefault = 0;
constexpr int32_t kCursorHourGlass = -11;

class IScanWindow {
public:
    virtual ~IScanWindow() = default;

    // ---- Result tab ----
    // Whether the tab was built (before that, the scan has no controls to set).
    virtual bool TabBuilt() const = 0;
    virtual void SetCursor(int32_t cursor) = 0;
    virtual void SetButtonEnabled(eScanButton button, bool enabled) = 0;
    virtual void SetButtonDown(eScanButton button, bool down) = 0;
    virtual bool ButtonEnabled(eScanButton button) const = 0;
    virtual bool ButtonDown(eScanButton button) const = 0;
    // The pausing progress bar.
    virtual void ShowPausingBar(bool visible) = 0;
    virtual bool PausingBarVisible() const = 0;
    virtual void SetPausingBar(int32_t max, int32_t position) = 0;
    virtual void HeaderHook(eHeaderHook hook) = 0;
    virtual QString CaptionText() const = 0;
    // The percentage label, the fill bar, the header's progress and the duration label.
    virtual void ShowProgress(float percent, const QString &label) = 0;
    // The pool and thread label of the debug display.
    virtual void ShowThreadsLabel(const QString &text) = 0;
    // The bytes the tab's file jobs have freed so far (its "Recovered Volume" row).
    virtual void ShowRecoveredVolume(uint64_t bytes) { (void)bytes; }

    // ---- Grid ----
    virtual void GridTimer(bool run) = 0;
    virtual void RefreshSelectionStatus() = 0;
    virtual bool GridBusy() const = 0;
    virtual int64_t GridGroupNumbering() const = 0;
    virtual int64_t GridGroupCount() const = 0;
    virtual int64_t GridFileCount() const = 0;
    virtual int64_t GridDuplicateVolume() const = 0;
    // Takes a batch of new groups over (UI thread).
    virtual void AddGroups(TGroupChanges *batch) = 0;
    // The scan is being freed: first thing, before its pools and items go. A view that reads
    // the items (or has threads reading them) lets go of them here.
    virtual void ScanClosing() {}

    // ---- Main window ----
    virtual bool ShowHints() const = 0;
    virtual void ShowWarning(const QString &text) = 0;
    // A Yes/No question; 6 for Yes.
    virtual int32_t Confirm(const QString &text) = 0;
    // The end-of-scan automation (runs only when the command line named a profile).
    virtual void RunAutomation() = 0;

    // ---- Header button (the scan list lays them out) ----
    virtual int32_t HeaderWidth() const { return 0; }
    virtual int32_t HeaderHeight() const { return 0; }
    virtual void MoveHeader(int32_t left, int32_t top) { (void)left, (void)top; }
    // The result panel: shown while this scan is the one on screen.
    virtual bool ResultVisible() const { return false; }
    virtual void ShowResult(bool visible) { (void)visible; }
};

// What the scan list needs of the main window.
class IScanListWindow {
public:
    virtual ~IScanListWindow() = default;
    virtual int32_t ContainerWidth() const = 0;
    virtual int32_t ContainerMinHeight() const = 0;
    virtual void SetContainerHeight(int32_t height) = 0;
    // The main page: false the configuration page, true the result page.
    virtual void ShowResultPage(bool result) = 0;
};
