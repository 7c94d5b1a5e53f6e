#include "sources/DiskWatcher.h"

#include "core/Logs.h"
#include "core/WaitForObjects.h"
#include "platform/DirWatch.h"

#include <exception>

namespace {

void Log(int line, uint32_t level, const QString &dump, int32_t code = -1) {
    if (gLogs)
        gLogs->Log(QStringLiteral("DiskWatcher"), line, QStringLiteral("CreateWatcher"),
                   QStringLiteral("CreateWatcher failed!"), level, dump, code);
}

// Starts (or wakes) the waiter's thread; false, logged, when no thread could be made (the
// system is out of threads or memory).
bool StartWaiting(TWaitForObjects &wait) {
    try {
        wait.StartWaiting();
    } catch (const std::exception &e) {
        Log(__LINE__, llError,
            QStringLiteral("The watcher thread could not start: ") +
                QString::fromLocal8Bit(e.what()));
        return false;
    }
    return true;
}

} // namespace

TDiskWatchers::TDiskWatchers(TSignal onSignal) : onSignal_(std::move(onSignal)) {}

TDiskWatchers::~TDiskWatchers() {
    while (!live_.empty()) CloseWatcher(live_.begin()->second);
    StopWatching();
}

bool TDiskWatchers::EnsureWaiter() {
    if (wait_ && !wait_->Finished()) return true;
    if (wait_ && gLogs)
        gLogs->Log(QStringLiteral("DiskWatcher"), __LINE__, QStringLiteral("CreateWatcher"),
                   QStringLiteral("Watcher thread ended; starting a new one."), llWarning);
    wait_.reset();
    wait_ = TWaitForObjects::CreateOwned(
        -1, TWaitForObjects::aeIdle,
        [this](int fd, void *n, int32_t report) {
            if (report != TWaitForObjects::rkTimeout) OnWatcherSignalled(fd, n);
        },
        nullptr, false);
    // The watchers that outlived an ended thread are followed again.
    for (const auto &[fd, w] : live_)
        if (wait_->AddHandle(fd, w->Node, true) != TWaitForObjects::hrDone) return false;
    return live_.empty() || StartWaiting(*wait_);
}

TDirWatcher *TDiskWatchers::CreateWatcher(const QString &path, int32_t kind, void *node) {
    if (!EnsureWaiter()) return nullptr;
    if (wait_->HandleCount() >= kMaxWatchers + 1) {
        Log(__LINE__, llWarning, QStringLiteral("No more Free place."));
        return nullptr;
    }
    uint32_t error = 0;
    const int fd = platform::OpenDirWatch(path.isEmpty() ? QStringLiteral("/") : path, &error);
    if (fd < 0) {
        Log(__LINE__, llError, QStringLiteral("CreateFileW failed!"), int32_t(error));
        return nullptr;
    }
    if (wait_->AddHandle(fd, node, true) != TWaitForObjects::hrDone) {
        platform::CloseDirWatch(fd);
        return nullptr;
    }
    if (!StartWaiting(*wait_)) {
        // No thread for the waiter: the folder is not followed, and the waiter stays never
        // started.
        wait_->RemoveHandle(fd, true);
        platform::CloseDirWatch(fd);
        return nullptr;
    }
    auto *w = new TDirWatcher{kind, fd, node, path};
    live_[fd] = w;
    return w;
}

void TDiskWatchers::CloseWatcher(TDirWatcher *watcher) {
    if (!watcher) return;
    if (wait_) {
        wait_->RemoveHandle(watcher->Fd, true);
        // Only a waiter that runs has a set to take again; one never started is not started
        // for that (a watcher is also closed while its owner goes).
        if (wait_->Started()) wait_->StartWaiting();
    }
    live_.erase(watcher->Fd);
    platform::CloseDirWatch(watcher->Fd);
    delete watcher;
}

void TDiskWatchers::SetWatcher(TDirWatcher *&slot, TDirWatcher *watcher) {
    if (slot && slot != watcher) CloseWatcher(slot);
    slot = watcher;
}

void TDiskWatchers::CloseNodeWatchers(TNodeWatchers *pair, uint8_t flags) {
    if (!pair) return;
    if (flags & 1) {
        CloseWatcher(pair->SubFolders);
        pair->SubFolders = nullptr;
    }
    if (flags & 2) {
        CloseWatcher(pair->Files);
        pair->Files = nullptr;
    }
}

void TDiskWatchers::RemoveNodeWatchers(TNodeWatchers *&pair) {
    if (!pair) return;
    CloseNodeWatchers(pair, 3);
    delete pair;
    pair = nullptr;
}

void TDiskWatchers::StopWatching() {
    wait_.reset(); // stops the thread and waits for its end
}

void TDiskWatchers::OnWatcherSignalled(int fd, void *node) {
    // Only a live watcher of that node: a closed one's report is dropped.
    auto it = live_.find(fd);
    if (it == live_.end() || it->second->Node != node) {
        if (wait_) wait_->StartWaiting();
        return;
    }
    TDirWatcher *w = it->second;
    const platform::DirWatchEvents seen = platform::DrainDirWatch(fd); // re-arms
    if (wait_) wait_->StartWaiting();
    const bool relevant =
        w->Kind == dwkSubFolders ? (seen.folders || seen.self) : (seen.files || seen.self);
    if (relevant && onSignal_) onSignal_(node, w->Kind);
}
