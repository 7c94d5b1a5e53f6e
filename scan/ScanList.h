// The main window's list of scans and of the identification phases still collecting files for
// one of them: it creates and deletes scans, lays out their header buttons and chooses the scan
// on screen. Also the main window's handling of the scan messages (status changed, delete this
// scan, identification ended), kept here so that every front end runs scans the same way.
#pragma once

#include "scan/Scan.h"

#include "platform/Messages.h"

#include <functional>
#include <memory>
#include <vector>

// An identification phase that collects files for a scan (the identification dialog).
class IPendingIdentification {
public:
    virtual ~IPendingIdentification() { *alive_ = false; }
    // Frees the phase (stops and joins its threads).
    virtual void Destroy() = 0;
    // False once the phase is freed: a phase may free itself at its end before the list has
    // handled that end (the program closing in between), and is then not freed again.
    std::shared_ptr<const bool> Alive() const { return alive_; }

private:
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class TScanList {
public:
    explicit TScanList(IScanListWindow *window);
    // Cancels every pending phase, then deletes every scan (waiting for running ones).
    ~TScanList();
    TScanList(const TScanList &) = delete;
    TScanList &operator=(const TScanList &) = delete;

    // Takes the scan over; the phase (may be null) becomes pending.
    TScan *AddScan(IPendingIdentification *pending, std::unique_ptr<TScan> scan);
    void RemovePending(IPendingIdentification *pending);
    void CancelPending(IPendingIdentification *pending);
    // The scan of a pending phase; null when the phase is not pending.
    TScan *ScanOf(const IPendingIdentification *pending) const;
    IPendingIdentification *PendingOf(const TScan *scan) const;

    // all: every scan; else the scans whose identification has ended.
    int32_t GetCount(bool all) const;
    TScan *GetScan(int32_t index) const;
    bool Contains(const TScan *scan) const;
    TScan *GetVisibleScan() const;
    // Scans still running (a scan that ended counts as idle here even while its grid runs a
    // job): the window's end-of-scan steps decide on these.
    int32_t CountRunningScans() const;
    int32_t CountBusyScans() const;
    int32_t CountIdleScans() const;
    int32_t CountBusyGrids() const;

    void ShowScan(TScan *scan);
    // Deletes the scan when it is in the list (a second request for the same scan finds nothing
    // and returns false).
    bool DeleteScan(TScan *scan, bool showNeighbour);
    void DeleteAllScans(bool show, bool wait);
    void ArrangeScanButtons();

private:
    static bool Shown(const TScan *scan);
    IScanListWindow *window_;
    std::vector<std::unique_ptr<TScan>> scans_;
    struct Pending {
        IPendingIdentification *Phase;
        TScan *Scan;
        std::shared_ptr<const bool> Alive;
    };
    std::vector<Pending> pending_;
};

// The main window's answers to the scan messages: status changes go back to their scan, a
// delete request deletes a scan still in the list, an ended identification builds the scan's
// tab and starts it. The hooks let the window add its own work.
class TScanMessageHandler : public platform::MessageReceiver {
public:
    explicit TScanMessageHandler(TScanList *list) : List(list) {}
    void Dispatch(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;

    TScanList *List;
    // Set while the list is destroyed (the window closes): the end of a stopped scan still
    // reaches it, as the list waits for it, but nothing else is done (no other status, so no
    // end-of-scan work; no tab built, no scan deleted or started).
    bool ListClosing = false;
    // The tab of a scan whose identification ended with a result is built (before it starts).
    std::function<void(TScan *)> OnBuildTab;
    // After a status change of 4 (stopped) or 6 (ended) was handed to the scan.
    std::function<void(TScan *, int32_t status)> OnScanStopped;
    // An identification ended with status 3: nothing to scan.
    std::function<void()> OnNothingToScan;
    // A cancelled or empty scan was deleted by its identification.
    std::function<void()> OnIdentificationGone;
    // After a scan whose tab was closed was deleted.
    std::function<void()> OnScanDeleted;
    std::function<void(int32_t tip)> OnTip;
};
