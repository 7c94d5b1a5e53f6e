// The small window that runs the file identification of a new scan: it deals the checked
// locations (or the compare files) to one identification thread per disk, shows their counters
// and current path, lets the user pause, cancel or start the comparison early, and tells its
// owner once when the phase is over. It stays hidden for the first second.
#pragma once

#include "scan/ScanList.h"
#include "scan/identify/IdentifyThread.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QPushButton;
class QTimer;
class QFrame;

// The scan and main-window side of the dialog.
class IdentificationOwner {
public:
    virtual ~IdentificationOwner() = default;
    // A pool takes an accepted file (identification thread).
    virtual void AddFile(int32_t kind, int32_t diskIndex, const identify::FoundFile &file) = 0;
    // The phase is over with its status (0 ran to its end, 1 started early, 2 cancelled,
    // 3 nothing to scan); delivered through the event loop.
    virtual void IdentificationEnded(int32_t status, int32_t foldersTotal) = 0;
    // What the walk could not reach (folders not walked, locations not found) and the files it
    // left out for the crash guard, before the end (see TDevicePathsTh::FoldersNotRead).
    // ownLeftOut: the locations that are the program's own folders, not walked.
    virtual void WalkGaps(int32_t foldersSkipped, const QStringList &missingLocations,
                          const QStringList &foldersNotRead, const QStringList &filesExcluded,
                          const QStringList &ownLeftOut) {
        Q_UNUSED(foldersSkipped);
        Q_UNUSED(missingLocations);
        Q_UNUSED(foldersNotRead);
        Q_UNUSED(filesExcluded);
        Q_UNUSED(ownLeftOut);
    }
    // The dialog deletes the scan of a cancelled or empty identification, once.
    virtual void DeleteScan() = 0;
    // A pause interval of the scan, in milliseconds.
    virtual void AddPauseTime(uint64_t ms) = 0;
    virtual bool MainWindowClosing() const { return false; }
    // The scan's portable-device client (null: none).
    virtual IScanDeviceClient *Devices() { return nullptr; }
    // The scan's duplicate-folder search when it runs in fast mode: the walk records the
    // folders for it (null: the search walks by itself, or there is none).
    virtual TDuplicateFolders *FastFolderSearch() { return nullptr; }
    // An owner that answers true takes files from several walking threads of one disk: the
    // costly part in PrepareFile on any of them, the pool's part in CommitFile on the disk's
    // thread in walk order (see identify::IdentifyHost). Others get AddFile alone.
    virtual bool PreparesConcurrently() const { return false; }
    virtual void *PrepareFile(int32_t kind, int32_t diskIndex, const identify::FoundFile &file) {
        AddFile(kind, diskIndex, file);
        return nullptr;
    }
    virtual void CommitFile(int32_t kind, int32_t diskIndex, void *prepared) {
        Q_UNUSED(kind);
        Q_UNUSED(diskIndex);
        Q_UNUSED(prepared);
    }
    virtual void ExpectCommits(int32_t kind, int32_t diskIndex, size_t count) {
        Q_UNUSED(kind);
        Q_UNUSED(diskIndex);
        Q_UNUSED(count);
    }
};

// The scan side of a dialog that runs for a scan of the scan list: files go to the scan's pools,
// the end goes to the main window as message 0x426 (wParam the dialog, lParam the status), and
// a cancelled or empty scan is deleted from the list, followed by message 0x425.
class TScanListOwner : public IdentificationOwner {
public:
    TScanListOwner(TScanList *list, TScan *scan, platform::MessageReceiver *mainWindow,
                   IPendingIdentification *dialog)
        : list_(list), scan_(scan), mainWindow_(mainWindow), dialog_(dialog) {}
    void AddFile(int32_t kind, int32_t diskIndex, const identify::FoundFile &file) override;
    bool PreparesConcurrently() const override { return true; }
    void *PrepareFile(int32_t kind, int32_t diskIndex, const identify::FoundFile &file) override;
    void CommitFile(int32_t kind, int32_t diskIndex, void *prepared) override;
    void ExpectCommits(int32_t kind, int32_t diskIndex, size_t count) override;
    void IdentificationEnded(int32_t status, int32_t foldersTotal) override;
    void WalkGaps(int32_t foldersSkipped, const QStringList &missingLocations,
                  const QStringList &foldersNotRead, const QStringList &filesExcluded,
                  const QStringList &ownLeftOut) override;
    void DeleteScan() override;
    void AddPauseTime(uint64_t ms) override;
    IScanDeviceClient *Devices() override;
    TDuplicateFolders *FastFolderSearch() override;
    TScan *Scan() const { return scan_; }

private:
    TScanList *list_;
    TScan *scan_;
    platform::MessageReceiver *mainWindow_;
    IPendingIdentification *dialog_;
};

class TfPrepareGroopPool : public QDialog,
                           public identify::IdentifyHost,
                           public IPendingIdentification {
public:
    // The dialog of a new scan of the list: creates the scan through the list (pending until
    // the end report), runs the identification into its pools and frees itself when closed.
    // The scan keeps the parameters part of identifyParams: the identification and the pools
    // read the same options.
    static TfPrepareGroopPool *
    CreateForScan(QWidget *owner, TScanList *list, platform::MessageReceiver *mainWindow,
                  IScanWindow *scanWindow, const TScanCriteria &criteria,
                  const identify::IdentifyParams &identifyParams,
                  std::vector<identify::ScanPath> paths, QStringList compareFiles,
                  int32_t diskCount, std::function<int32_t(const QString &)> diskOf,
                  const std::vector<std::vector<TShareDesc>> &shares, bool commandLineRun);
    // IPendingIdentification: the scan list frees a dialog still pending.
    void Destroy() override { delete this; }

    // diskOf gives a path's disk index (-1 none); diskCount threads are made, one per disk.
    TfPrepareGroopPool(QWidget *owner, IdentificationOwner *scanSide,
                       const identify::IdentifyParams &params,
                       std::vector<identify::ScanPath> paths, QStringList compareFiles,
                       int32_t diskCount, std::function<int32_t(const QString &)> diskOf,
                       int32_t searchId);
    ~TfPrepareGroopPool() override;

    // Starts the threads with work; true when nothing was started (nothing to scan).
    bool StartIdentification();

    int32_t Status() const { return status_; }
    int32_t RunningThreads() const { return runningThreads_; }
    int32_t MaxPathChars() const { return maxPathChars_; }

    QPushButton *bCancel;
    QPushButton *bScan;
    QPushButton *bPause;
    QFrame *pTop;
    QLabel *lNumFiles;
    QLabel *lNumFilesValue;
    QLabel *lNumItems;
    QLabel *lNumItemsValue;
    QLabel *lFileInProgress;
    QLabel *imProgress;
    QLabel *imNumFiles;
    QLabel *imNumItems;
    QTimer *tStatus;
    QTimer *tProgress;

    // IdentifyHost, UI thread: counters and the end reports.
    void UpdateCounters(int32_t files, int32_t folders, int32_t items, const QString &folder,
                        const QString &file) override;
    void ThreadDone(identify::TDevicePathsTh *thread) override;

    void bPauseClick();
    void bScanClick();
    void bCancelClick();

protected:
    void closeEvent(QCloseEvent *e) override;
    void reject() override {} // Esc does nothing; Cancel is the button

private:
    // IdentifyHost, identification threads.
    void AddFile(int32_t kind, int32_t diskIndex, const identify::FoundFile &file) override;
    bool PreparesConcurrently() const override { return scanSide_->PreparesConcurrently(); }
    void *PrepareFile(int32_t kind, int32_t diskIndex, const identify::FoundFile &file) override {
        return scanSide_->PrepareFile(kind, diskIndex, file);
    }
    void CommitFile(int32_t kind, int32_t diskIndex, void *prepared) override {
        scanSide_->CommitFile(kind, diskIndex, prepared);
    }
    void ExpectCommits(int32_t kind, int32_t diskIndex, size_t count) override {
        scanSide_->ExpectCommits(kind, diskIndex, count);
    }
    int32_t ArchiveKind(const QString &fullName) override;
    TDuplicateFolders *FastFolderSearch() override { return scanSide_->FastFolderSearch(); }
    // The extension's card decides a file's media kind (the pool it goes to) and whether the
    // mode excludes it; the tables are complete before a scan starts and only read here.
    void FileType(const QString &ext, int8_t &excluded, int8_t &kind) override;
    bool ListArchive(const QString &path, std::vector<identify::ArchiveMember> &members) override;
    int32_t WalkDevice(const QString &device, const QString &objectId,
                       const std::function<void(const identify::DeviceFile &)> &fn) override;

    bool CreateDevicesPath();
    void InitForm();
    void ShowDialog();
    void tProgressTimer();
    void StopThreads();
    void ClosePause();
    void End(int32_t status);

    IdentificationOwner *scanSide_;
    std::unique_ptr<IdentificationOwner> ownSide_; // the scan-list side, when it is ours
    identify::IdentifyParams params_;
    std::vector<identify::ScanPath> paths_;
    QStringList compareFiles_;
    int32_t diskCount_;
    std::function<int32_t(const QString &)> diskOf_;
    std::vector<std::unique_ptr<identify::TDevicePathsTh>> threads_;
    int32_t status_ = 0;
    int32_t maxPathChars_ = 0;
    int32_t runningThreads_ = 0;
    int32_t filesTotal_ = 0, foldersTotal_ = 0, itemsTotal_ = 0;
    int32_t foldersSkipped_ = 0;
    QStringList missingLocations_, foldersNotRead_, filesExcluded_, ownLeftOut_;
    uint64_t pauseStart_ = 0;
    bool paused_ = false;
    bool scanDeleted_ = false;
    bool destroying_ = false;
};
