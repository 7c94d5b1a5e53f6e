// The main window TfMain: its pages (one builder per page, Page*.h), its ordered creation
// (MainCreate), its message table (MainMessages.h), its texts (MainTexts.cpp) and its look
// (MainTheme.cpp). It owns the program-wide objects that live as long as it does: the crash
// guard, the file-type tables, the disk list, the location tree with its controller and the
// cloud editor, the themes object, the sound player, the scan list and the progress timer.
//
// What later parts of the program add to the window (the scan configuration's rules, the result
// views, profiles, the parameters' persistence, tips, help and the deferred network steps)
// reaches it through TMainHooks, filled before the window is created; every hook may be empty,
// and the window then does the least that keeps it working.
#pragma once

#include "mainwindow/MainMessages.h"
#include "scan/ScanBusy.h"
#include "scan/ScanWindow.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <future>
#include <memory>

class QMenu;
class QUrl;
class QTabWidget;
class TCloudFolders;
class TCrashFiles;
class TDiskList;
class TDiskView;
class TPageControl;
class TScan;
class TScanList;
class TSensibilitySlider;
class TThemes;
class TTimerEx;
namespace platform {
class TTaskbarProgress;
}
class TTreeEx;
class TTreeExNode;
class TfMain;
class TExtIdCards;
class TCodecIdCards;

// The file-type tables while they are built beside the window's creation.
struct TFileTypeTables {
    std::unique_ptr<TExtIdCards> Ext;
    std::unique_ptr<TCodecIdCards> Codec;
    TFileTypeTables();
    TFileTypeTables(TFileTypeTables &&) noexcept;
    TFileTypeTables &operator=(TFileTypeTables &&) noexcept;
    ~TFileTypeTables();
};

struct TMainHooks {
    // Scan configuration (criteria panels, default configuration, summary, wildcard hints, mode
    // change, the command line's automatic start).
    std::function<void(TfMain &)> CreateCriteriaPanels;
    std::function<void(TfMain &)> ScanConfigDefault;
    std::function<void(TfMain &)> UpdateScanConfig;
    std::function<void(TfMain &)> UpdateWildcardHints;
    std::function<void(TfMain &, int mode)> SetScanMode;
    // Whatever starts a scan calls TfMain::WaitFileTypeTables first (the automatic start does).
    std::function<void(TfMain &)> CmdLineAutoStart;
    std::function<void(TfMain &)> OnProgressTick;
    // Parameters: restore at creation (RegistryLoadStep2) and save at close.
    std::function<void(TfMain &)> RegistryLoadStep2;
    std::function<void(TfMain &)> RegistrySaveStep2;
    // Crash recovery, profiles, configuration checks, release warnings.
    std::function<void(TfMain &)> ManageCrashFiles;
    std::function<void(TfMain &)> PrepareProfile;
    std::function<void(TfMain &)> ConfigIssues;
    std::function<void(TfMain &)> ReleaseWarnings;
    // Result views: the tab of a scan whose identification ended with a result, and the
    // refresh of the summary panels after a change of texts.
    std::function<void(TfMain &, TScan *)> BuildResultTab;
    std::function<void(TfMain &)> RefreshSummaries;
    // Set once the result views' own handlers are wrapped around the two above, so that a second
    // install leaves them as they are and a fresh record takes them again.
    bool ResultHandlersWrapped = false;
    // Profiles and scan starts reached by the keyboard shortcuts: the profile at a position of
    // the profiles menu (false when there is none), the profiles dialog, a quick save of the
    // checked profile, and a scan start (threads 1: one analysis thread, 0: as set).
    std::function<bool(TfMain &, int index)> LoadProfileByIndex;
    std::function<void(TfMain &)> OpenProfilesDialog;
    std::function<void(TfMain &)> SaveCheckedProfile;
    std::function<void(TfMain &, int threads)> StartScanQuery;
    // Tips (wParam of WM_ShowTip) and the first activation's deferred steps.
    std::function<void(TfMain &, int tip)> ShowTip;
    std::function<void(TfMain &)> FirstActivation;
    // Location tree: where drives, libraries, clouds and devices come from (tests give a fixed
    // set; empty: the machine's).
    std::function<void(TfMain &, struct TDiskViewEnvironment &)> DiskViewEnvironment;
    // The location tree's menu, before it opens at a point of the tree's content.
    std::function<void(TfMain &, const QPoint &inContent)> PrepareDirsMenu;
};
TMainHooks &MainHooks();

// Opens an http or https address in the desktop's browser; anything else is logged and left.
void OpenWebLink(const QString &address);
// What opens a checked web address (tests record; empty: the desktop's browser).
std::function<void(const QUrl &)> &WebLinkOpener();

class TfMain : public QMainWindow, public IScanListWindow {
    Q_OBJECT
public:
    // Builds the form, then runs MainCreate. An exception leaves the constructor.
    explicit TfMain(QWidget *parent = nullptr);
    ~TfMain() override;

    // A control of the form by its name (null when there is none of that class).
    template <class T = QWidget>
    T *Ctl(const char *name) const {
        return findChild<T *>(QString::fromLatin1(name));
    }
    QAction *MenuItem(const char *name) const;

    // Creation.
    void PrepareWorkingDirectoryStep3();
    void PrepareLogsStep3();
    void OnLocationTreeEvent(TTreeExNode *node, int code);

    // Texts, theme, fonts.
    void ApplyTexts();
    void RefreshTheme(bool full);
    void ApplyThemeToControls();
    void UpdateStartButton();
    void AdaptTabFontToLanguage();
    void cbThemesChange();
    void cbLangChange();
    void imFondMouseEnter();

    // The scan mode 0 identical files, 1 similar media, 2 media by properties.
    void SetScanMode(int mode);
    int ScanMode() const;
    // The progress tick runs from the start of the first running scan to the end of the last;
    // the cache buttons and the theme list wait for that end. OnScanEnded takes the scan that
    // ended (null: only the state of the window is brought up to date). OnScanStarted takes the
    // scan whose pools start: the crash guard marks it running until the last scan ends.
    void OnScanStarted(TScan *scan = nullptr);
    void OnScanEnded(TScan *scan = nullptr);
    // The span of busy time of the running scans.
    TBusySpan BusySpan;
    platform::TTaskbarProgress *Taskbar() const { return taskbar_.get(); }
    // After a scan has ended or been stopped: the count-down to sleep when the scans ran longer
    // than the parameters page's threshold (the last busy scan, ended normally).
    void SleepAfterScan(TScan *ended);
    // The clock and the count-down step (tests put a fast clock here).
    std::function<int64_t()> SleepClock;
    int SleepTickMs = 1000;
    static int64_t TickCountMs();

    // Waits for the file-type tables (gExtIdCards, gCodecIdCards) when they are still being
    // built. Whatever starts a scan or reads the tables calls it first.
    void WaitFileTypeTables();

    // Drops: the paths (local, decoded) at pos in window coordinates.
    void OnDropFiles(const QStringList &paths, const QPoint &pos);

    // The window's message receiver (give it to posters) and its table.
    platform::MessageReceiver *Receiver() { return messages_.get(); }
    TMainMessages &Messages() { return *messages_; }

    TTreeEx *Tree() const { return tree_; }
    TDiskView *DiskView() const { return diskView_.get(); }
    TCloudFolders *CloudFolders() const { return clouds_.get(); }
    TScanList *ScanList() const { return scanList_.get(); }
    TSensibilitySlider *Slider() const { return slider_.get(); }
    TTimerEx *ProgressTimer() const { return progressTimer_; }
    const QList<QMenu *> &PopupMenus() const { return popupMenus_; }
    TPageControl *PageControl(const char *name) const;

    // Members the other parts read and write.
    int32_t SearchCounter = 0;
    bool FirstActivationDone = false;
    uint32_t LastStartTick = 0;
    bool DebugMode = false;
    int64_t ScanStartTick = 0;
    int32_t HelpPageValue = 0;
    bool Closing = false;
    // The periodic network refresh (made at the first activation; frees itself once terminated).
    TTimerEx *NetRefreshTimer = nullptr;

    // IScanListWindow: the strip of scan headers on the result page.
    int32_t ContainerWidth() const override;
    int32_t ContainerMinHeight() const override;
    void SetContainerHeight(int32_t height) override;
    void ShowResultPage(bool result) override;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void BuildForm();
    void BuildMenus();
    void MainCreate();
    // The tear-down of the destructor, also run when the constructor fails.
    void TearDown();
    void ApplyPlacement();
    void ApplyOwnerDrawTabs();
    void StepBegin(const char *method);
    void StepEnd(const char *method);

    std::unique_ptr<TMainMessages> messages_;
    std::future<TFileTypeTables> fileTypeTables_;
    // The tables this window built and installed; tables someone else installed before the
    // window existed stay theirs.
    TFileTypeTables ownTables_;
    QList<QMenu *> popupMenus_;
    TTimerEx *progressTimer_ = nullptr; // frees itself once terminated
    std::unique_ptr<TSensibilitySlider> slider_;
    TTreeEx *tree_ = nullptr;
    std::unique_ptr<TCrashFiles> crashFiles_;
    std::unique_ptr<TDiskList> diskList_;
    std::unique_ptr<TCloudFolders> clouds_;
    std::unique_ptr<TDiskView> diskView_;
    std::unique_ptr<TThemes> themes_;
    std::unique_ptr<class TMediaPlayerEx> player_;
    std::unique_ptr<platform::TTaskbarProgress> taskbar_;
    std::unique_ptr<TScanList> scanList_;
    // First-seen font sizes of the six page controls; tops of the three filter labels.
    std::vector<std::pair<QPointer<QWidget>, int>> pageFontSizes_;
    bool labelTopsTaken_ = false;
    int stripHeight_ = 34;
};
