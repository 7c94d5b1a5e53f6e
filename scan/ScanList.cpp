// The scan list and the main window's scan messages.
#include "scan/ScanList.h"

#include "scan/pools/ScanGroup.h"

#include "platform/Thread.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>

TScanList::TScanList(IScanListWindow *window) : window_(window) {}

TScanList::~TScanList() {
    while (!pending_.empty()) CancelPending(pending_.front().Phase);
    DeleteAllScans(false, true);
}

TScan *TScanList::AddScan(IPendingIdentification *pending, std::unique_ptr<TScan> scan) {
    TScan *s = scan.get();
    scans_.push_back(std::move(scan));
    // The alive flag is shared with the phase. The phase's destructor clears it, so the list can
    // later tell that the phase has already freed itself.
    if (pending) pending_.push_back({pending, s, pending->Alive()});
    ArrangeScanButtons();
    return s;
}

void TScanList::RemovePending(IPendingIdentification *pending) {
    pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                  [pending](const Pending &p) { return p.Phase == pending; }),
                   pending_.end());
}

void TScanList::CancelPending(IPendingIdentification *pending) {
    TScan *scan = ScanOf(pending);
    bool alive = true;
    // The flag is read before RemovePending drops the entry that holds it. A phase that freed
    // itself reads false and is not destroyed a second time.
    for (const Pending &p : pending_)
        if (p.Phase == pending) alive = *p.Alive;
    RemovePending(pending);
    if (alive) pending->Destroy();
    // The phase may have deleted its scan itself; a scan no longer listed is not touched.
    if (scan) DeleteScan(scan, false);
    ArrangeScanButtons();
}

TScan *TScanList::ScanOf(const IPendingIdentification *pending) const {
    for (const Pending &p : pending_)
        if (p.Phase == pending) return p.Scan;
    return nullptr;
}

IPendingIdentification *TScanList::PendingOf(const TScan *scan) const {
    for (const Pending &p : pending_)
        if (p.Scan == scan) return p.Phase;
    return nullptr;
}

int32_t TScanList::GetCount(bool all) const {
    // Only scans past identification are counted: with 3 scans, 1 of them still pending,
    // GetCount(false) is 2. This relies on each pending entry naming a distinct listed scan.
    return all ? int32_t(scans_.size()) : int32_t(scans_.size() - pending_.size());
}

TScan *TScanList::GetScan(int32_t index) const {
    return index >= 0 && size_t(index) < scans_.size() ? scans_[size_t(index)].get() : nullptr;
}

bool TScanList::Contains(const TScan *scan) const {
    for (const auto &s : scans_)
        if (s.get() == scan) return true;
    return false;
}

bool TScanList::Shown(const TScan *scan) {
    // A scan is on screen only when all three hold: it has a window, its tab is built and its
    // result is visible.
    return scan->Window && scan->Window->TabBuilt() && scan->Window->ResultVisible();
}

TScan *TScanList::GetVisibleScan() const {
    for (const auto &s : scans_)
        if (Shown(s.get())) return s.get();
    return nullptr;
}

int32_t TScanList::CountBusyScans() const {
    int32_t n = 0;
    for (const auto &s : scans_)
        if (!s->IsEnded(true)) ++n;
    return n;
}

int32_t TScanList::CountRunningScans() const {
    int32_t n = 0;
    for (const auto &s : scans_)
        if (!s->IsEnded(false)) ++n;
    return n;
}

int32_t TScanList::CountIdleScans() const {
    return int32_t(scans_.size()) - CountBusyScans();
}

int32_t TScanList::CountBusyGrids() const {
    int32_t n = 0;
    for (const auto &s : scans_)
        if (s->Window && s->Window->GridBusy()) ++n;
    return n;
}

void TScanList::ShowScan(TScan *scan) {
    // Any other scan on screen is hidden first, so switching through this method keeps one result
    // visible. A null scan only hides the current one, and the result page is still shown.
    TScan *shown = GetVisibleScan();
    if (shown && shown != scan) shown->Window->ShowResult(false);
    if (scan && scan->Window && scan->Window->TabBuilt()) scan->Window->ShowResult(true);
    ArrangeScanButtons();
    if (window_) window_->ShowResultPage(true);
}

bool TScanList::DeleteScan(TScan *scan, bool showNeighbour) {
    auto it = std::find_if(scans_.begin(), scans_.end(),
                           [scan](const std::unique_ptr<TScan> &s) { return s.get() == scan; });
    if (it == scans_.end()) return false;
    // The index is taken before erasing and picks the neighbour shown next: the scan before it, or
    // the new first for index 0. Deleting index 2 of 4 shows index 1.
    const size_t index = size_t(it - scans_.begin());
    std::unique_ptr<TScan> doomed = std::move(*it);
    scans_.erase(it);
    // The scan is destroyed only after it has left the list, so anything its destructor triggers
    // already sees the list without it.
    doomed.reset();
    if (showNeighbour) {
        // When only scans still being identified remain, or none at all, the result page is hidden
        // instead.
        if (scans_.size() == pending_.size()) {
            if (window_) window_->ShowResultPage(false);
        } else {
            ShowScan(scans_[index > 0 ? index - 1 : 0].get());
        }
    }
    ArrangeScanButtons();
    return true;
}

void TScanList::DeleteAllScans(bool show, bool wait) {
    // The loop walks from the end. The messages pumped while waiting may delete other scans, so an
    // index past the shrunk list is skipped.
    for (size_t i = scans_.size(); i-- > 0;) {
        if (i >= scans_.size()) continue;
        TScan *s = scans_[i].get();
        if (!s->IsEnded(true) && wait && s->Status != gpsWaitingRun) {
            // The flag is cleared before the stop; this method erases the scan itself once it has
            // ended.
            s->DeleteWhenStopped = false;
            // A scan that is pausing is stopped as well: its pause may never be reported now.
            bool stopped = false;
            // The stop is sent only once. Later rounds pump queued calls and events so the status
            // messages that end the scan get handled, with a 100 ms sleep between rounds.
            while (Contains(s) && !s->IsEnded(true)) {
                if (!stopped &&
                    (s->Status == gpsRun || s->Status == gpsPausing || s->Status == gpsPause)) {
                    s->OnStopClick();
                    stopped = true;
                    continue;
                }
                platform::CheckSynchronize();
                QCoreApplication::processEvents();
                if (!s->IsEnded(true)) QThread::msleep(100);
            }
            if (!Contains(s)) continue;
        }
        // A scan that never started has no pool running: there is nothing to wait for. The
        // messages handled while waiting may have deleted other scans: the scan is found again.
        if (s->IsEnded(true) || (wait && s->Status == gpsWaitingRun && !PendingOf(s))) {
            scans_.erase(
                std::find_if(scans_.begin(), scans_.end(),
                             [s](const std::unique_ptr<TScan> &x) { return x.get() == s; }));
            ArrangeScanButtons();
        }
    }
    if (!show) return;
    // With show set, a scan that is already on screen stays there. Otherwise the first scan is
    // shown, or the result page is hidden when no scan is left.
    if (!scans_.empty()) {
        if (!GetVisibleScan()) ShowScan(scans_.front().get());
    } else if (window_) {
        window_->ShowResultPage(false);
    }
}

void TScanList::ArrangeScanButtons() {
    // Built headers are laid out left to right and wrap when the next one would pass the container
    // width. With width 300 and headers 100 wide, x runs 0, 103, 206; the fourth wraps to y =
    // header height + 2 and adds that much to the container height.
    if (!window_) return;
    int32_t height = window_->ContainerMinHeight();
    int32_t x = 0, y = 0;
    const int32_t width = window_->ContainerWidth();
    for (const auto &s : scans_) {
        IScanWindow *w = s->Window;
        if (!w || !w->TabBuilt()) continue;
        const int32_t hw = w->HeaderWidth(), hh = w->HeaderHeight();
        if (x + hw > width) {
            y += hh + 2;
            height += hh + 2;
            x = 0;
        }
        w->MoveHeader(x, y + 1);
        x += hw + 3;
    }
    window_->SetContainerHeight(height);
}

void TScanMessageHandler::Dispatch(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    // While the list is closing, only status changes get through, and of those only the stop that
    // DeleteAllScans waits for.
    if (ListClosing && msg != scanmsg::kStatusChanged) return;
    switch (msg) {
    case scanmsg::kStatusChanged: {
        auto *scan = reinterpret_cast<TScan *>(wParam);
        if (!List->Contains(scan) || (ListClosing && lParam != gpsAborting)) return;
        // A stop may be reported twice (by the stop itself and by a pool whose last worker
        // ended as the stop came): the scan ends once.
        if (lParam == gpsAborting && scan->IsEnded(false)) return;
        scan->OnChangeStatus(int32_t(lParam));
        if (ListClosing) return;
        // The scan is checked again after OnChangeStatus, so the hook is never called with a scan
        // that is no longer listed.
        if ((lParam == gpsAborting || lParam == gpsEnding) && OnScanStopped && List->Contains(scan))
            OnScanStopped(scan, int32_t(lParam));
        return;
    }
    case scanmsg::kDeleteScan:
        // Two requests for one scan may be queued; the second finds it gone.
        List->DeleteScan(reinterpret_cast<TScan *>(wParam), true);
        if (OnScanDeleted) OnScanDeleted();
        return;
    case scanmsg::kIdentificationEnded: {
        auto *phase = reinterpret_cast<IPendingIdentification *>(wParam);
        // The scan is looked up before RemovePending drops the link. Removing the link before
        // Start makes GetCount(false) count the scan.
        TScan *scan = List->ScanOf(phase);
        List->RemovePending(phase);
        if (!scan) return;
        // Statuses 0 and 1 both build the tab and start the scan; only status 1 passes true to
        // Start.
        if (lParam == 0 || lParam == 1) {
            if (OnBuildTab) OnBuildTab(scan);
            scan->TabBuilt();
            scan->Start(lParam == 1);
        } else if (lParam == 3 && OnNothingToScan) {
            OnNothingToScan();
        }
        return;
    }
    case scanmsg::kIdentificationGone:
        if (OnIdentificationGone) OnIdentificationGone();
        return;
    case scanmsg::kShowTip:
        if (OnTip) OnTip(int32_t(wParam));
        return;
    default: return;
    }
}
