// The window side of a scan that runs without windows (the command line, the developer tool):
// the buttons keep the states the status machine sets, the grid counts the groups and files handed
// over and frees them, questions get a fixed answer.
#pragma once

#include "scan/ScanWindow.h"

#include <utility>

class TWindowlessScan : public IScanWindow {
public:
    // confirmAnswer: what Confirm returns (6 Yes, 7 No).
    explicit TWindowlessScan(QString caption = QString(), int32_t confirmAnswer = 7)
        : caption_(std::move(caption)), confirmAnswer_(confirmAnswer) {}

    bool TabBuilt() const override { return true; }
    void SetCursor(int32_t) override {}
    void SetButtonEnabled(eScanButton b, bool e) override { enabled_[int(b)] = e; }
    void SetButtonDown(eScanButton b, bool d) override { down_[int(b)] = d; }
    bool ButtonEnabled(eScanButton b) const override { return enabled_[int(b)]; }
    bool ButtonDown(eScanButton b) const override { return down_[int(b)]; }
    void ShowPausingBar(bool) override {}
    bool PausingBarVisible() const override { return false; }
    void SetPausingBar(int32_t, int32_t) override {}
    void HeaderHook(eHeaderHook) override {}
    QString CaptionText() const override { return caption_; }
    void ShowProgress(float, const QString &) override {}
    void ShowThreadsLabel(const QString &) override {}
    void GridTimer(bool) override {}
    void RefreshSelectionStatus() override {}
    bool GridBusy() const override { return false; }
    int64_t GridGroupNumbering() const override { return groups_; }
    int64_t GridGroupCount() const override { return groups_; }
    int64_t GridFileCount() const override { return files_; }
    int64_t GridDuplicateVolume() const override { return 0; }
    void AddGroups(TGroupChanges *batch) override;
    bool ShowHints() const override { return false; }
    void ShowWarning(const QString &) override {}
    int32_t Confirm(const QString &) override { return confirmAnswer_; }
    void RunAutomation() override {}

private:
    QString caption_;
    int32_t confirmAnswer_;
    bool enabled_[3] = {}, down_[3] = {};
    int64_t groups_ = 0, files_ = 0;
};
