// A group pool driven by the test: it starts, pauses, resumes and ends when the test says so,
// from whichever thread the test chooses, reporting its status changes as a real pool does.
#pragma once

#include "PoolTestEnv.h"

#include "scan/pools/ScanGroup.h"

#include <thread>

namespace pooltest {

// A pool whose ends come when the test says so.
class ScriptedPool : public TGroupPool {
public:
    ScriptedPool(TScan *scan, int8_t slot) : TGroupPool(scan, slot, slot) {}
    void StartScan() override {
        ++starts;
        startThread = std::this_thread::get_id();
        Status = gpsRun;
    }
    bool Abort() override {
        ++aborts;
        if (Status == gpsRun || Status == gpsPausing || Status == gpsPause) Status = gpsAborting;
        return Status == gpsAborting;
    }
    bool Pause() override {
        if (Status != gpsRun) return false;
        Status = gpsPausing;
        return true;
    }
    bool Resume() override {
        if (Status != gpsPause) return false;
        Status = gpsRun;
        return true;
    }
    // The last worker ended (normally or after an abort).
    void End() {
        std::lock_guard<TRecursiveLock> lock(StatusLock);
        Status = Status == gpsAborting ? gpsAboarted : gpsEnded;
        OnStatusChange(this, gpsEnded);
    }
    void AllPaused() {
        std::lock_guard<TRecursiveLock> lock(StatusLock);
        Status = gpsPause;
        OnStatusChange(this, gpsPause);
    }
    void Fill(int n) {
        for (int i = 0; i < n; ++i)
            AddFake(*Shares[0], "f" + QString::number(i) + ".jpg", uint64_t(1000 + i));
        ItemCount = -1;
    }
    int starts = 0, aborts = 0;
    std::thread::id startThread;
};

} // namespace pooltest
