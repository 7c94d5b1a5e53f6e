#include "mainwindow/Main.h"

#include "mainwindow/CloudFolders.h"
#include "mainwindow/Closing.h"
#include "platform/TermSignal.h"
#include "mainwindow/DiskView.h"
#include "mainwindow/FormParts.h"
#include "mainwindow/MainCache.h"
#include "mainwindow/MainDebug.h"
#include "mainwindow/MainKeys.h"
#include "mainwindow/MainParams.h"
#include "mainwindow/PageAbout.h"
#include "mainwindow/PageDebug.h"
#include "mainwindow/MainHelp.h"
#include "mainwindow/MainParamsActions.h"
#include "mainwindow/PageHelp.h"
#include "mainwindow/PageParams.h"
#include "mainwindow/PageScanConfig.h"
#include "mainwindow/PageScanResult.h"
#include "mainwindow/SensibilitySlider.h"
#include "mainwindow/SleepMode.h"

#include "core/Logs.h"
#include "core/TextConv.h"
#include "core/TimerEx.h"
#include "filetypes/IdCards.h"
#include "platform/TaskbarProgress.h"
#include "scan/Crashfiles.h"
#include "scan/ScanReports.h"
#include "scan/ForceSimilarity.h"
#include "scan/Scan.h"
#include "scan/ScanList.h"
#include "startup/Lang.h"
#include "ui/Msgdlg.h"
#include "scan/pools/ScanGroup.h"
#include "settings/GlobalSettings.h"
#include "settings/StartupStep.h"
#include "startup/CommandLine.h"
#include "startup/Folders.h"
#include "startup/Lang.h"
#include "startup/Quellbrook.h"
#include "startup/StartFile.h"
#include "startup/SysInfo.h"
#include "ui/CanvasHelpers.h"
#include "core/DateTimeText.h"
#include "ui/Msgdlg.h"
#include "ui/Hint.h"
#include "ui/ImageData.h"
#include "ui/theme/ThemeApplier.h"
#include "ui/widgets/TreeEx.h"

#include <QApplication>
#include <QKeyEvent>
#include <QResizeEvent>

#include <chrono>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QToolButton>
#include <QDesktopServices>
#include <QDirIterator>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QDateTime>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include <QTimer>

#include <algorithm>

namespace {

const QString kUnit = QStringLiteral("Main");

void LogInit(int line, const QString &method, const QString &description,
             const QString &dump = QString()) {
    if (gLogs) gLogs->Log(kUnit, line, method, description, llInit, dump);
}

// The sound player's back end is made on the first sound: Qt Multimedia takes a noticeable
// moment to start, which the window's start should not wait for.
class TLazyMediaBackend : public IMediaBackend {
public:
    bool Open(const QString &fileName, QString &error) override {
        return Real().Open(fileName, error);
    }
    bool Play(QString &error) override { return Real().Play(error); }
    void Stop() override {
        if (real_) real_->Stop();
    }
    void Close() override {
        if (real_) real_->Close();
    }
    int Mode() const override { return real_ ? real_->Mode() : 0; }

private:
    IMediaBackend &Real() {
        if (!real_) real_ = MakeQtMediaBackend();
        return *real_;
    }
    std::unique_ptr<IMediaBackend> real_;
};

// A dropped folder contributes every file beneath it; links are not followed, so a loop of
// links cannot keep the walk going.
void AppendFilesBelow(const QString &folder, QStringList &out) {
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) out.append(it.next());
}

} // namespace

TFileTypeTables::TFileTypeTables() = default;
TFileTypeTables::TFileTypeTables(TFileTypeTables &&) noexcept = default;
TFileTypeTables &TFileTypeTables::operator=(TFileTypeTables &&) noexcept = default;
TFileTypeTables::~TFileTypeTables() = default;

TMainHooks &MainHooks() {
    static TMainHooks hooks;
    return hooks;
}

TfMain::TfMain(QWidget *parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("fMain"));
    // A window that cannot be made is taken down as a closing one is: its widgets, deleted by
    // QWidget's destructor after the members, must no longer call into it.
    try {
        BuildForm();
        MainCreate();
    } catch (...) {
        TearDown();
        throw;
    }
}

QAction *TfMain::MenuItem(const char *name) const {
    for (QMenu *menu : popupMenus_)
        if (auto *a = menu->findChild<QAction *>(QString::fromLatin1(name))) return a;
    return findChild<QAction *>(QString::fromLatin1(name));
}

TPageControl *TfMain::PageControl(const char *name) const {
    return findChild<TPageControl *>(QString::fromLatin1(name));
}

void TfMain::BuildForm() {
    // The form's design size; its minimum once created.
    resize(800, 600);
    auto *central = MakePanel(this, "pMain");
    auto *col = new QVBoxLayout(central);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto *ribbon = MakePanel(central, "pRibbon");
    ribbon->setFixedHeight(44);
    ribbon->setContextMenuPolicy(Qt::CustomContextMenu);
    auto *rl = new QHBoxLayout(ribbon);
    rl->setContentsMargins(0, 0, 12, 0);
    auto *img = MakeControl<QLabel>(ribbon, "imgRibbon");
    img->setScaledContents(false);
    rl->addWidget(img);
    {
        // Below the name in the theme's picture: a text of the language tables, so that it reads
        // in the user's language. A double click goes through it to the picture.
        auto *subtitle = MakeControl<QLabel>(img, "lRibbonSubtitle");
        subtitle->setAttribute(Qt::WA_TransparentForMouseEvents);
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(11);
        subtitle->setFont(f);
        QPalette p = subtitle->palette();
        p.setColor(QPalette::WindowText, QColor(255, 255, 255, 190));
        subtitle->setPalette(p);
        subtitle->move(68, 34);
    }
    rl->addStretch(1);
    auto *ready = MakeControl<QLabel>(ribbon, "lReady4Release");
    ready->setStyleSheet(QStringLiteral("color: #FFD27F;"));
    rl->addWidget(ready);
    col->addWidget(ribbon);
    auto *pcMain = new TPageControl(central, "pcMain");
    col->addWidget(pcMain, 1);
    BuildScanConfigPage(pcMain);
    BuildScanResultPage(pcMain);
    BuildParamsPage(pcMain);
    BuildHelpPage(pcMain);
    BuildAboutPage(pcMain);
    BuildDebugPage(pcMain);
    // The page tabs carry their picture index in the theme's main-tab list.
    for (int i = 0; i < pcMain->count(); ++i) pcMain->tabBar()->setTabData(i, i);
    setCentralWidget(central);
    BuildMenus();
    // The mode page's background resets every highlight when the mouse reaches it.
    if (auto *fond = Ctl<QLabel>("imFond")) {
        fond->setAttribute(Qt::WA_Hover);
        fond->installEventFilter(this);
    }
}

// Links of the window's texts open in the desktop's browser; only web addresses do, since the
// texts come from language tables and any other scheme could start a program or open a file.
std::function<void(const QUrl &)> &WebLinkOpener() {
    static std::function<void(const QUrl &)> opener;
    return opener;
}

void OpenWebLink(const QString &address) {
    const QUrl url(address);
    if (url.isValid() && !url.host().isEmpty() &&
        (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))) {
        if (WebLinkOpener())
            WebLinkOpener()(url);
        else
            QDesktopServices::openUrl(url);
        return;
    }
    if (gLogs)
        gLogs->Log(kUnit, __LINE__, QStringLiteral("OpenWebLink"),
                   QStringLiteral("Link not opened (not a web address)"), llWarning, address);
}

void TfMain::BuildMenus() {
    auto menu = [this](const char *name) {
        auto *m = new QMenu(this);
        m->setObjectName(QString::fromLatin1(name));
        return m;
    };
    QMenu *pmFiles = menu("pmFiles");
    for (const char *n : {"miFilesOpen", "miFilesExplorer", "miFilesProperties"})
        AddMenuItem(pmFiles, n);
    QMenu *pmDirs = menu("pmDirs");
    for (const char *n :
         {"miDirsUncheckNode", "miDirsCheckNodeWOSubFolders", "miDirsUncheckAll",
          "miDirsSeparator1", "miDirsReLoadTreeEx", "miDirsOpenExplorer", "miDirsCopyToClipboard",
          "miDirsAddFiles2List", "miDirsClearFiles2List", "miDirsSeparator2", "miDirsAddHostName",
          "miRemoveHostName", "miNetworkScan"})
        AddMenuItem(pmDirs, n);
    QMenu *pmRibbon = menu("pmRibbon");
    AddMenuItem(pmRibbon, "miHideRibbon");
    QMenu *pmLogs = menu("pmLogs");
    AddMenuItem(pmLogs, "miLogsCopy");
    QMenu *pmClearExcludedFiles = menu("pmClearExcludedFiles");
    for (const char *n : {"miExcludedFilesClearBlackListOnly", "miExcludedFilesClearCrashOnly",
                          "miExcludedFilesClearProcessingOnly"})
        AddMenuItem(pmClearExcludedFiles, n);
    QMenu *pmSelectParams = menu("pmSelectParams");
    AddMenuItem(pmSelectParams, "miScanConfigDefault");
    QMenu *profiles = AddSubMenu(pmSelectParams, "miProfiles");
    for (const char *n : {"miProfilesLoad", "miProfilesManage", "miProfileCurrentUpdate"})
        AddMenuItem(profiles, n);
    AddMenuItem(pmSelectParams, "miCriteriaFiltersUnselectAll");
    QMenu *pmClearCaches = menu("pmClearCaches");
    for (const char *n :
         {"miClearCacheDbLite", "miClearCacheForceSimilarity", "miClearCacheExcludedFiles"})
        AddMenuItem(pmClearCaches, n);
    QMenu *pmPathWildcards = menu("pmPathWildcards");
    AddMenuItem(pmPathWildcards, "miPathWildcardsAddFolders");
    popupMenus_ = {pmFiles,        pmDirs,        pmRibbon,       pmLogs, pmClearExcludedFiles,
                   pmSelectParams, pmClearCaches, pmPathWildcards};
    // The split buttons drop their menus; the tree, grid, ribbon and pages open theirs.
    if (auto *b = Ctl<QToolButton>("bClearCacheAll")) b->setMenu(pmClearCaches);
    if (auto *b = Ctl<QToolButton>("bClearExcludedFiles")) b->setMenu(pmClearExcludedFiles);
    auto popup = [](QWidget *w, QMenu *m) {
        if (!w) return;
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(w, &QWidget::customContextMenuRequested, m,
                         [w, m](const QPoint &at) { m->popup(w->mapToGlobal(at)); });
    };
    popup(Ctl("sgFiles"), pmFiles);
    popup(Ctl("pRibbon"), pmRibbon);
    popup(Ctl("pcConfig"), pmSelectParams);
    popup(Ctl("mPathWildcards"), pmPathWildcards);
    popup(Ctl("mExcludedFiles"), pmLogs);
    if (QAction *hide = MenuItem("miHideRibbon"))
        connect(hide, &QAction::triggered, this, [this] {
            if (auto *cb = Ctl<QCheckBox>("cbRibbonVisible")) cb->setChecked(false);
            if (auto *r = Ctl("pRibbon")) r->hide();
        });
    if (auto *cb = Ctl<QCheckBox>("cbRibbonVisible"))
        connect(cb, &QCheckBox::toggled, this, [this](bool on) {
            if (auto *r = Ctl("pRibbon")) r->setVisible(on);
        });
    if (auto *cb = Ctl<QCheckBox>("cbShowParamsExpert")) {
        connect(cb, &QCheckBox::toggled, this, [this](bool on) {
            if (auto *pc = PageControl("pcParams")) pc->SetTabShown(Ctl("tsParamsExpert"), on);
        });
        // Ticked by the user (not by the restored settings), the tab just shown is the one
        // opened, so that the user sees what the box brought.
        connect(cb, &QCheckBox::clicked, this, [this](bool on) {
            if (auto *pc = PageControl("pcParams"); pc && on)
                pc->setCurrentWidget(Ctl("tsParamsExpert"));
        });
    }
    for (const char *name : {"llHelpUserGuide", "llBestPractices", "llBlabla"})
        if (auto *l = Ctl<QLabel>(name)) connect(l, &QLabel::linkActivated, this, &OpenWebLink);
    if (auto *b = Ctl<QPushButton>("bHide_tsDebug"))
        connect(b, &QPushButton::clicked, this, [this] {
            if (auto *pc = PageControl("pcMain")) pc->SetTabShown(Ctl("tsDebug"), false);
        });
    // The cache, excluded-files and storage-folder controls of the parameters pages.
    ConnectCacheControls(*this);
    ConnectDebugControls(*this);
    ConnectParamsControls(*this);
    mainhelp::ConnectHelpAboutControls(*this);
    paramsactions::ConnectParamsHandlers(*this);
    // The shortcuts see key presses before the focused control (any control of this window).
    qApp->installEventFilter(this);
}

void TfMain::StepBegin(const char *method) {
    LogStepBegin(kUnit, __LINE__, QString::fromLatin1(method));
}

void TfMain::StepEnd(const char *method) {
    LogStepEnd(kUnit, __LINE__, QString::fromLatin1(method));
}

void TfMain::MainCreate() {
    const QString method = QStringLiteral("MainCreate");
    // 1. Members start as declared.
    SearchCounter = 0;
    FirstActivationDone = false;
    ScanStartTick = 0;
    LastStartTick = 0;
    HelpPageValue = 0;
    Closing = false;
    DebugMode = false;
    messages_ = std::make_unique<TMainMessages>();
    messages_->setParent(nullptr);
    // 2. The popup menus were made with the form (BuildMenus), in their fixed order.
    // 3. Pages.
    TPageControl *pcMain = PageControl("pcMain");
    pcMain->setCurrentWidget(Ctl("tsScanConfig"));
    PageControl("pcParams")->setCurrentWidget(Ctl("tsParamsGeneral"));
    PageControl("pcParamsExpert")->setCurrentWidget(Ctl("tsParamsExpert0"));
    PageControl("pcParams")->SetTabShown(Ctl("tsParamsExpert"), false);
    for (const char *name : {"sbCritImage", "sbCritVideo", "sbCritAudio", "sbFiltProperties",
                             "sbFiltImage", "sbFiltVideo", "sbFiltAudio"})
        if (auto *area = Ctl<QScrollArea>(name)) area->verticalScrollBar()->setValue(0);
    // 4. Criteria panels.
    if (MainHooks().CreateCriteriaPanels) MainHooks().CreateCriteriaPanels(*this);
    // 5. Window state asked on the command line.
    if (CommandLineOptions.WindowState == -1)
        setWindowState(Qt::WindowMinimized);
    else if (CommandLineOptions.WindowState == 1)
        setWindowState(Qt::WindowMaximized);
    // 6. Hover hints (one window for the program). 7: tool tips keep Qt's own timing.
    if (!fHint) fHint = new TfHint(nullptr);
    // 8. Task-bar progress of the window (nothing without a session bus).
    taskbar_ = std::make_unique<platform::TTaskbarProgress>(platform::TTaskbarProgress::DefaultAppUri(), true);
    // 9. Crash guard.
    crashFiles_ = std::make_unique<TCrashFiles>();
    gCrashFiles = crashFiles_.get();
    // 10. Thread counts: "0" (automatic) up to the smaller of the cores and the setting.
    if (auto *threads = Ctl<QComboBox>("cbMaxThreads")) {
        threads->clear();
        const int n = std::min<int>(GetPhysicalCoreCount(), GlobalSettings.Misc.NumMaxThreadsX32.load());
        for (int i = 0; i <= n; ++i) threads->addItem(QString::number(i));
        if (threads->count()) threads->setCurrentIndex(0);
    }
    // 11. Saved parameters.
    if (MainHooks().RegistryLoadStep2) MainHooks().RegistryLoadStep2(*this);
    // 12. Crash recovery.
    if (MainHooks().ManageCrashFiles) MainHooks().ManageCrashFiles(*this);
    // 13. The user's "not similar" pairs, listed in the log.
    {
        TForceSimilarity force(true);
        QStringList keys;
        force.GetKeys(keys);
        QString dump;
        for (int i = 0; i < keys.size(); ++i)
            dump += QStringLiteral("Key") + PadLeft(QString::number(i), 4, QLatin1Char('0')) +
                    QLatin1Char(':') + keys[i] + QStringLiteral("\r\n");
        LogInit(__LINE__, method, QStringLiteral("Force similarity"),
                keys.isEmpty() ? QStringLiteral("Empty list") : dump);
    }
    // 14. File-type tables. Listing the system's media types takes a quarter of a second, so
    // the tables are built beside the window's creation and taken over as soon as they are
    // ready (at the latest by WaitFileTypeTables, before anything scans).
    StepBegin("MainCreate");
    if (!gExtIdCards || !gCodecIdCards) {
        const bool ext = !gExtIdCards, codec = !gCodecIdCards;
        fileTypeTables_ = std::async(std::launch::async, [ext, codec] {
            TFileTypeTables t;
            if (ext) t.Ext = std::make_unique<TExtIdCards>();
            if (codec) t.Codec = std::make_unique<TCodecIdCards>();
            return t;
        });
        auto *poll = new QTimer(this);
        poll->setInterval(20);
        connect(poll, &QTimer::timeout, this, [this, poll] {
            if (!fileTypeTables_.valid() ||
                fileTypeTables_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
                WaitFileTypeTables();
                poll->deleteLater();
            }
        });
        poll->start();
    } else {
        StepEnd("MainCreate");
    }
    // 15. The files grid holds its header only.
    if (auto *grid = Ctl<QTableWidget>("sgFiles")) grid->setRowCount(0);
    // 16.
    PrepareWorkingDirectoryStep3();
    // 17. The database's debug views belong to the debug page (filled when it is shown).
    // 18, 19. Rollover labels transparent; the slider.
    imFondMouseEnter();
    slider_ = std::make_unique<TSensibilitySlider>(Ctl<QLabel>("lSensibilityRollover"),
                                                   Ctl<TShape>("sSensibilityVert"),
                                                   Ctl<TShape>("sSensibilityCursor"), 7);
    // 20. Disk list.
    StepBegin("MainCreate");
    diskList_ = std::make_unique<TDiskList>();
    StepEnd("MainCreate");
    // 21. Location tree in its slot of the location panel.
    StepBegin("MainCreate");
    tree_ = new TTreeEx(Ctl("pDirsTree"),
                        [this](TTreeExNode *node, int code) { OnLocationTreeEvent(node, code); });
    tree_->setObjectName(QStringLiteral("sbDirs"));
    if (tree_->widget()) tree_->widget()->setObjectName(QStringLiteral("pbDirs"));
    tree_->Scale = ScreenScaleFactor > 0 ? ScreenScaleFactor : 1.0f;
    Ctl("pDirsTree")->layout()->addWidget(tree_);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tree_, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        if (MainHooks().PrepareDirsMenu) {
            QWidget *content = tree_->widget() ? tree_->widget() : tree_->viewport();
            MainHooks().PrepareDirsMenu(*this, content->mapFrom(tree_, at));
        }
        popupMenus_[1]->popup(tree_->mapToGlobal(at));
    });
    StepEnd("MainCreate");
    // 22. Cloud folders.
    StepBegin("MainCreate");
    clouds_ = std::make_unique<TCloudFolders>();
    {
        const TImageList *icons = dmContainer ? &dmContainer->ilClouds : nullptr;
        clouds_->InitCloudFolders(Ctl<QScrollArea>("sbClouds"), icons ? icons->Size.width() : 21,
                                  icons ? icons->Size.height() : 18);
        clouds_->LoadCloudFolders();
    }
    StepEnd("MainCreate");
    // 23. The tree's controller.
    StepBegin("MainCreate");
    {
        TDiskViewEnvironment env;
        env.DiskList = diskList_.get();
        env.Window = messages_.get();
        env.CloudFolders = [this](bool check) { return clouds_->Places(check); };
        env.CloudCheckVolumeName = [this] {
            auto *cb = Ctl<QCheckBox>("cbCloudCheckVolumeName");
            return cb && cb->isChecked();
        };
        env.ShowHiddenShares = [this] {
            auto *cb = Ctl<QCheckBox>("cbShowHiddenShares");
            return cb && cb->isChecked();
        };
        if (MainHooks().DiskViewEnvironment) MainHooks().DiskViewEnvironment(*this, env);
        diskView_ = std::make_unique<TDiskView>();
        auto *dateFormat = Ctl<QComboBox>("cbDateFormat");
        diskView_->Init(tree_, Ctl<QTableWidget>("sgFiles"),
                        dateFormat ? dateFormat->currentIndex() : 0, true, std::move(env));
    }
    StepEnd("MainCreate");
    // 24, 25. Default scan configuration, then the default profile.
    if (MainHooks().ScanConfigDefault)
        MainHooks().ScanConfigDefault(*this);
    else
        SetScanMode(0);
    if (MainHooks().PrepareProfile) MainHooks().PrepareProfile(*this);
    // 26. Theme fonts and the theme selector.
    themes_.reset(LoadThemeFonts());
    Themes = themes_.get();
    Themes->Init(Ctl<QComboBox>("cbThemes"), GlobalSettings.Misc.Theme.Get());
    // 27. First theme application.
    RefreshTheme(false);
    // 28. The sound player.
    player_ = std::make_unique<TMediaPlayerEx>(std::make_unique<TLazyMediaBackend>());
    gMediaPlayer = player_.get();
    // 29 happens in ApplyThemeToControls (slider colours) below.
    // 30. Scan list, and the scan messages' handlers.
    scanList_ = std::make_unique<TScanList>(this);
    messages_->List = scanList_.get();
    messages_->OnBuildTab = [this](TScan *scan) {
        if (MainHooks().BuildResultTab) MainHooks().BuildResultTab(*this, scan);
    };
    messages_->OnScanStopped = [this](TScan *scan, int32_t) {
        // The end-of-scan sound, when the user works in another program.
        auto *noSounds = Ctl<QCheckBox>("cbNoSoundEffects");
        if (sleepmode::ScanEndSoundWanted(
                QGuiApplication::applicationState() == Qt::ApplicationActive,
                noSounds && noSounds->isChecked()))
            MediaPlayerPlay(sleepmode::ScanEndSoundFile(), QString());
        OnScanEnded(scan);
        SleepAfterScan(scan);
    };
    // The last scan gone: the taskbar button shows no progress any more.
    messages_->OnScanDeleted = [this] {
        if (scanList_ && scanList_->GetCount(true) == 0 && taskbar_) taskbar_->SetProgress(0);
    };
    messages_->OnNothingToScan = [] {
        ShowMsgDlg(GetLangString(11113) + QStringLiteral("\r\n\r\n") + GetLangString(11114),
                   Warning);
    };
    messages_->OnTip = [this](int32_t tip) {
        if (MainHooks().ShowTip) MainHooks().ShowTip(*this, tip);
    };
    messages_->OnProgressTick = [this] {
        if (MainHooks().OnProgressTick) MainHooks().OnProgressTick(*this);
    };
    messages_->OnNetServersFound = [this] {
        if (diskView_) diskView_->RefreshNetworkServers();
    };
    messages_->DiscoveryPeriodSeconds = [] { return GlobalSettings.PeriodDiscov.load(); };
    messages_->StartDiscovery = [this] {
        if (diskView_) diskView_->NetworkDiscovery(false);
    };
    // 31. Progress timer: stopped until a scan starts; its only act is the post.
    progressTimer_ = new TTimerEx(2, 800, true);
    progressTimer_->SetPostMessage(messages_.get(), WM_ScanProgressTick, 0, 0);
    // 32. Hidden until asked for: the Debug page shows while debug mode is on (restored with
    // the parameters, ticked by the user, or switched on by the start file).
    pcMain->SetTabShown(Ctl("tsDebug"), DebugMode);
    if (auto *l = Ctl("lVersionLang")) l->hide();
    if (auto *e = Ctl("leDeleteCacheTooOldDays")) {
        e->hide();
        if (auto *label = Ctl(("leDeleteCacheTooOldDays" + QByteArray("Label")).constData()))
            label->hide();
    }
    // 33. Fonts, colours, scaling, then texts.
    ApplyThemeToControls();
    ApplyTexts();
    // 34. From here on the log's posted records come through the window.
    PrepareLogsStep3();
    // 35. Drops of files and folders.
    setAcceptDrops(true);
    // 37 comes before 36: the start file's switches are in force before any automatic scan
    // starts, so such a scan runs with the one thread and the log level the file asks for.
    // 38. Start-file switches.
    if (StartFile.DebugMode) {
        if (gLogs) gLogs->SetLevel(3);
        if (gCrashFiles) gCrashFiles->SetCrashMode(true);
        DebugMode = true;
        pcMain->SetTabShown(Ctl("tsDebug"), true);
    }
    if (StartFile.CrashMode && gCrashFiles) gCrashFiles->SetCrashMode(true);
    // 37. Configuration checks.
    if (MainHooks().ConfigIssues) MainHooks().ConfigIssues(*this);
    // 36. The command line's automatic scan; never with a profile that could not be loaded.
    if (MainHooks().CmdLineAutoStart && !CommandLineOptions.ProfileFailed) {
        WaitFileTypeTables();
        MainHooks().CmdLineAutoStart(*this);
    }
    // A run without a person that cannot do its work ends as soon as the window is up.
    if (CommandLineOptions.UnattendedExit != 0)
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    // 39. Release warnings.
    if (MainHooks().ReleaseWarnings) MainHooks().ReleaseWarnings(*this);
    // 40, 41. Minimum size, then the saved placement.
    setMinimumHeight(height());
    setMinimumWidth(width());
    ApplyPlacement();
    // The selectors act on the user's choice from now on.
    if (auto *themes = Ctl<QComboBox>("cbThemes"))
        connect(themes, &QComboBox::currentIndexChanged, this, [this] { cbThemesChange(); });
    if (auto *lang = Ctl<QComboBox>("cbLang"))
        connect(lang, &QComboBox::currentIndexChanged, this, [this] { cbLangChange(); });
    // 42.
    LogInit(__LINE__, method, QStringLiteral("Begin/End Step (All steps finished)"));
}

void TfMain::ApplyPlacement() {
    // Sizing a window drops its maximized or minimized state; the placement becomes the normal
    // geometry and the state asked for at creation stays.
    const Qt::WindowStates state = windowState();
    const int top = GlobalSettings.Misc.AppliTop.load(), left = GlobalSettings.Misc.AppliLeft.load();
    const int w = GlobalSettings.Misc.AppliWidth.load(), h = GlobalSettings.Misc.AppliHeight.load();
    // The saved size is the inner size the window had; the frame's share comes back on top.
    if (w != -1) resize(w + 14, height());
    if (h != -1) resize(width(), h + 7);
    if (left != -1) move(left, y());
    if (top != -1) move(x(), top);
    const QScreen *primary = QGuiApplication::primaryScreen();
    if (w == -1 && h == -1 && primary) {
        // First run: a comfortable share of the screen, centred.
        const QRect avail = primary->availableGeometry();
        resize(std::clamp(avail.width() * 9 / 10, minimumWidth(), 1400),
               std::clamp(avail.height() * 9 / 10, minimumHeight(), 900));
    }
    if (primary && (top == -1 && left == -1)) {
        const QRect avail = primary->availableGeometry();
        move(avail.center() - QPoint(width() / 2, height() / 2));
    }
    // A placement saved on a screen that is gone would open the window where nobody sees it.
    bool visible = false;
    const QRect frame(pos(), size());
    for (const QScreen *s : QGuiApplication::screens())
        if (s->availableGeometry().intersected(frame).width() >= 50 &&
            s->availableGeometry().intersected(frame).height() >= 30)
            visible = true;
    if (!visible && primary) {
        const QRect avail = primary->availableGeometry();
        resize(std::min(width(), avail.width()), std::min(height(), avail.height()));
        move(avail.topLeft() + QPoint(std::max(0, (avail.width() - width()) / 2),
                                      std::max(0, (avail.height() - height()) / 2)));
        if (gLogs)
            gLogs->Log(kUnit, __LINE__, QStringLiteral("MainCreate"),
                       QStringLiteral("Saved window placement lies off every screen"), llWarning,
                       QStringLiteral("Left=%1 Top=%2 Width=%3 Height=%4").arg(left).arg(top).arg(w).arg(h));
    }
    if (state & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen))
        setWindowState(state);
}

void TfMain::WaitFileTypeTables() {
    if (!fileTypeTables_.valid()) return;
    TFileTypeTables t = fileTypeTables_.get();
    if (t.Ext && !gExtIdCards) {
        ownTables_.Ext = std::move(t.Ext);
        gExtIdCards = ownTables_.Ext.get();
    }
    if (t.Codec && !gCodecIdCards) {
        ownTables_.Codec = std::move(t.Codec);
        gCodecIdCards = ownTables_.Codec.get();
    }
    StepEnd("MainCreate");
}

void TfMain::PrepareWorkingDirectoryStep3() {
    StepBegin("PrepareWorkingDirectoryStep3");
    if (auto *trash = Ctl<QLineEdit>("eTrash"))
        if (trash->text().isEmpty()) trash->setText(GetStorageFolder());
    StepEnd("PrepareWorkingDirectoryStep3");
}

void TfMain::PrepareLogsStep3() {
    StepBegin("PrepareLogsStep3");
    if (gLogs) {
        gLogs->SetWindowHandle(messages_.get());
        gLogs->Log(kUnit, __LINE__, QStringLiteral("PrepareLogsStep3"), QStringLiteral("Computer"),
                   llInit, GetComputerSummary() + QStringLiteral("\r\n"));
        gLogs->Log(kUnit, __LINE__, QStringLiteral("PrepareLogsStep3"),
                   QStringLiteral("Thumbnail windows cache"), llInit, ListThumbCacheFiles());
    }
    StepEnd("PrepareLogsStep3");
}

void TfMain::OnLocationTreeEvent(TTreeExNode *node, int code) {
    if (diskView_)
        diskView_->OnTreeEvent(node, code);
    else if (tree_ && code != 9 && code != 10)
        tree_->Repaint(true);
}

TfMain::~TfMain() {
    TearDown();
}

void TfMain::TearDown() {
    WaitFileTypeTables();
    // Each object that goes is named in the log, in the order of the tear-down.
    auto freed = [](const char *what) {
        if (gLogs)
            gLogs->Log(QStringLiteral("Main"), __LINE__, QStringLiteral("~TfMain"),
                       QStringLiteral("Free ") + QLatin1String(what), llInit);
    };
    // The scans first: their threads may still post to the window or use the objects below.
    // While the list stops them and waits for their ends, their status reports still reach
    // them (without them a stopped scan would never end); from then on nothing reaches it.
    if (messages_) messages_->ListClosing = true;
    if (scanList_) freed("ScanList");
    scanList_.reset();
    if (messages_) messages_->List = nullptr;
    if (progressTimer_) {
        freed("ProgressTimer");
        progressTimer_->Terminate();
        progressTimer_ = nullptr;
    }
    if (NetRefreshTimer) {
        freed("NetRefreshTimer");
        NetRefreshTimer->Terminate();
        NetRefreshTimer = nullptr;
    }
    // Records posted from now on are written at once instead of going to a window that goes.
    if (gLogs) gLogs->SetWindowHandle(nullptr);
    if (themes_) freed("ThemeFonts");
    if (Themes == themes_.get()) Themes = nullptr;
    if (themes_) UnloadThemeFonts(themes_.get());
    themes_.reset();
    if (player_) freed("MediaPlayer");
    if (gMediaPlayer == player_.get()) gMediaPlayer = nullptr;
    player_.reset();
    slider_.reset();
    // The location tree is one of the widgets QWidget's destructor deletes after this body. Its
    // nodes are cleared now, while the location view that frees their data is still there; after
    // that the tree no longer calls into this window.
    if (tree_) {
        tree_->Clear();
        tree_->SetEventCallback(nullptr);
    }
    if (diskView_) freed("DiskView");
    diskView_.reset();
    if (clouds_) {
        freed("CloudFolders");
        clouds_->ClearCloudFolderRows();
    }
    clouds_.reset();
    if (diskList_) freed("DiskList");
    diskList_.reset();
    // A window that closes normally ends every scan with it.
    if (crashFiles_) crashFiles_->ClearScanRunning();
    if (gCrashFiles == crashFiles_.get()) gCrashFiles = nullptr;
    crashFiles_.reset();
    taskbar_.reset();
    // Only the tables this window made: a program (or a test) that installed its own before the
    // window was created still uses them after it.
    if (ownTables_.Ext || ownTables_.Codec) freed("FileTypeTables");
    if (ownTables_.Ext && gExtIdCards == ownTables_.Ext.get()) gExtIdCards = nullptr;
    if (ownTables_.Codec && gCodecIdCards == ownTables_.Codec.get()) gCodecIdCards = nullptr;
    ownTables_.Ext.reset();
    ownTables_.Codec.reset();
}

// ---- Scan mode and progress ----

int TfMain::ScanMode() const {
    if (auto *l = Ctl("imModeFileX"); l && l->property("tag").toInt() == 1) return 0;
    if (auto *l = Ctl("imModeMediaSimilairContent"); l && l->property("tag").toInt() == 1) return 1;
    return 2;
}

void TfMain::SetScanMode(int mode) {
    if (MainHooks().SetScanMode) {
        MainHooks().SetScanMode(*this, mode);
        return;
    }
    // Without the scan configuration: the mode pictures and the criteria tab of identical files.
    const char *names[] = {"imModeFileX", "imModeMediaSimilairContent",
                           "imModeMediaNotSimilairContent"};
    for (int i = 0; i < 3; ++i)
        if (auto *l = Ctl<QLabel>(names[i])) {
            l->setProperty("tag", i == mode ? 1 : 0);
            const std::optional<QImage> &pic =
                i == mode ? Theme.pictModeChecked : Theme.pictModeUnchecked;
            if (pic && !pic->isNull())
                l->setPixmap(PictureForBox(*pic, l->size(), l->devicePixelRatioF()));
        }
    if (auto *pc = PageControl("pcCriteria")) pc->SetTabShown(Ctl("tsCritFileX"), mode == 0);
}

void TfMain::OnScanStarted(TScan *scan) {
    // Kept on disk before the first file is decoded: a run that dies during the scan is found at
    // the next start, with what this scan was.
    if (scan && gCrashFiles)
        gCrashFiles->SetScanRunning(
            GetCriteriaAndParamsText(scan->Criteria, TScanParamsReport::From(scan->Params), true));
    if (progressTimer_) progressTimer_->Start(0);
    for (const char *name : {"bClearCacheAll", "bClearExcludedFiles", "cbThemes"})
        if (QWidget *c = Ctl(name)) c->setEnabled(false);
    BusySpan.Started(uint64_t(QDateTime::currentMSecsSinceEpoch()));
    if (ScanStartTick == 0) ScanStartTick = SleepClock ? SleepClock() : TickCountMs();
}

int64_t TfMain::TickCountMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
               .count() + 1;
}

void TfMain::SleepAfterScan(TScan *ended) {
    sleepmode::TSleepCheck check;
    for (int32_t i = 0; scanList_ && i < scanList_->GetCount(true); ++i) {
        TScan *other = scanList_->GetScan(i);
        if (other && other != ended && other->Status.load() != gpsEnded &&
            other->Status.load() != gpsAboarted)
            check.OtherScanBusy = true;
    }
    auto *threshold = Ctl<QLineEdit>("leSleepModeThresholdDuration");
    check.ThresholdText = threshold ? threshold->text() : QString();
    check.StartTick = ScanStartTick;
    check.NowTick = SleepClock ? SleepClock() : TickCountMs();
    check.Status = ended ? ended->Status.load() : 0;
    const auto decision = sleepmode::DecideSleep(check);
    if (decision == sleepmode::TSleepDecision::Wait) return;
    ScanStartTick = 0;
    if (decision == sleepmode::TSleepDecision::Dialog) {
        auto *dialog = new TfSleepMode(this, GetLangString(10966), SleepTickMs);
        dialog->show();
    }
}

void TfMain::OnScanEnded(TScan *scan) {
    if (scan && gLogs) {
        const QString bar = QStringLiteral("|-------------------------------------------|\r\n");
        gLogs->Log(QStringLiteral("Main"), __LINE__, QStringLiteral("OnScanEnded"),
                   QStringLiteral("Scan completed"), llInfo,
                   QStringLiteral("\r\n") + bar + QStringLiteral("|\t         SCAN   COMPLETED  (") +
                       QString::number(scan->Params.SearchId) +
                       QStringLiteral(")            |\r\n") + bar);
    }
    auto *threshold = Ctl<QLineEdit>("leSleepModeThresholdDuration");
    const TBusySpan::TEnd end = BusySpan.Ended(
        // Running scans only: a job in another ended scan's grid must not keep the caches'
        // buttons off and the progress timer running once the last scan has ended.
        uint64_t(QDateTime::currentMSecsSinceEpoch()), scanList_ ? scanList_->CountRunningScans() : 0,
        scan && scanList_ && scanList_->GetVisibleScan() == scan, scan ? scan->Status.load() : 5,
        threshold ? threshold->text().toInt() : 0);
    if (end.Taskbar >= 0 && taskbar_ && scan) taskbar_->SetProgress(end.Taskbar);
    if (!end.LastBusy) return;
    // No scan decodes any more: a later death of the program is not a crash during a scan.
    if (gCrashFiles) gCrashFiles->ClearScanRunning();
    for (const char *name : {"bClearCacheAll", "bClearExcludedFiles", "cbThemes"})
        if (QWidget *c = Ctl(name)) c->setEnabled(true);
    if (progressTimer_) progressTimer_->Stop();
}

// ---- The scan list's container ----

int32_t TfMain::ContainerWidth() const {
    auto *strip = Ctl("pScanResultTabs");
    return strip ? strip->width() : 0;
}

int32_t TfMain::ContainerMinHeight() const {
    return stripHeight_;
}

void TfMain::SetContainerHeight(int32_t height) {
    if (auto *strip = Ctl("pScanResultTabs")) strip->setFixedHeight(std::max(height, stripHeight_));
}

void TfMain::ShowResultPage(bool result) {
    if (auto *pc = PageControl("pcMain"))
        pc->setCurrentWidget(Ctl(result ? "tsScanResult" : "tsScanConfig"));
}

// ---- Drops ----

void TfMain::dragEnterEvent(QDragEnterEvent *event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TfMain::dropEvent(QDropEvent *event) {
    QStringList paths;
    for (const QUrl &url : event->mimeData()->urls())
        if (url.isLocalFile()) paths.append(url.toLocalFile());
    OnDropFiles(paths, event->position().toPoint());
    event->acceptProposedAction();
}

void TfMain::OnDropFiles(const QStringList &paths, const QPoint &pos) {
    if (!tree_ || !diskView_) return;
    // Only drops on the location tree count.
    const QPoint inTree = tree_->mapFrom(this, pos);
    if (!tree_->rect().contains(inTree)) return;
    QWidget *content = tree_->widget() ? tree_->widget() : tree_->viewport();
    const QPoint inContent = content->mapFrom(this, pos);
    TTreeExNode *node = tree_->NodeAt(inContent.x(), inContent.y());
    if (node && (node == diskView_->SearchFiles || node == diskView_->CompareFiles)) {
        QStringList files;
        for (const QString &p : paths) {
            const QFileInfo info(p);
            if (info.isDir() && !info.isSymLink())
                AppendFilesBelow(p, files);
            else if (info.isFile())
                files.append(info.absoluteFilePath());
        }
        if (files.isEmpty()) return;
        for (const QString &f : files)
            node == diskView_->SearchFiles ? diskView_->AddToSearchList(f)
                                           : diskView_->AddToCompareList(f);
        tree_->Select(node);
        node == diskView_->SearchFiles ? diskView_->ShowSearchFilesList()
                                       : diskView_->ShowCompareFilesList();
        tree_->Repaint(true);
        return;
    }
    for (const QString &p : paths)
        if (QFileInfo(p).isDir()) tree_->SetPathCheck(QFileInfo(p).absoluteFilePath(), true);
    tree_->Repaint(true);
}

// ---- Events ----

bool TfMain::event(QEvent *event) {
    if (event->type() == QEvent::WindowActivate && !FirstActivationDone) {
        FirstActivationDone = true;
        if (MainHooks().FirstActivation) MainHooks().FirstActivation(*this);
    }
    return QMainWindow::event(event);
}

bool TfMain::eventFilter(QObject *watched, QEvent *event) {
    // The window's keys act when pressed, before the control with the focus sees them.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        static_cast<QWidget *>(watched)->window() == this &&
        HandleMainKeyPress(*this, static_cast<QWidget *>(watched),
                           *static_cast<QKeyEvent *>(event))) {
        event->accept();
        return true;
    }
    if (event->type() == QEvent::Enter && watched == Ctl("imFond")) imFondMouseEnter();
    // The result tabs' headers wrap at the strip's width of now, not of when they came.
    if (event->type() == QEvent::Resize && scanList_ &&
        watched->objectName() == QLatin1String("pScanResultTabs")) {
        auto *resize = static_cast<QResizeEvent *>(event);
        if (resize->size().width() != resize->oldSize().width()) scanList_->ArrangeScanButtons();
    }
    return QMainWindow::eventFilter(watched, event);
}

void TfMain::closeEvent(QCloseEvent *event) {
    closing::TCloseState state;
    state.ProfileOnCommandLine = !CommandLineOptions.Profile.isEmpty();
    state.AutoClose = CommandLineOptions.AutoClose;
    if (scanList_) {
        state.BusyGrids = scanList_->CountBusyGrids();
        state.BusyScans = scanList_->CountBusyScans();
        state.Scans = scanList_->GetCount(true);
    }
    auto *confirm = Ctl<QCheckBox>("cbConfimationQuit");
    state.ConfirmQuit = confirm && confirm->isChecked();
    state.Terminating = platform::TerminationRequested();
    bool mayClose = true;
    switch (closing::DecideClose(state)) {
    case closing::TCloseVerdict::RefuseTask:
        MainMsg(GetLangString(11498) + QStringLiteral("\r\n\r\n") + GetLangString(11499),
                eMsgKind::Warning);
        mayClose = false;
        break;
    case closing::TCloseVerdict::RefuseScans:
        MainMsg(GetLangString(10120) + QStringLiteral("\r\n\r\n") + GetLangString(10121),
                eMsgKind::Warning);
        mayClose = false;
        break;
    case closing::TCloseVerdict::Ask:
        mayClose = MainMsg(GetLangStringArg(10122, QLatin1Char('"') + GetLangString(10001) +
                                                          QLatin1Char('"')) +
                                  QStringLiteral("\r\n\r\n") +
                                  GetLangStringArg(10124, QStringLiteral("Quellbrook")),
                           eMsgKind::Confirmation) == 6;
        break;
    case closing::TCloseVerdict::WaitForTask: {
        // Unattended: the close comes back by itself once the file jobs have ended.
        mayClose = false;
        if (findChild<QTimer *>(QStringLiteral("tCloseAfterJobs"), Qt::FindDirectChildrenOnly))
            break;
        auto *poll = new QTimer(this);
        poll->setObjectName(QStringLiteral("tCloseAfterJobs"));
        connect(poll, &QTimer::timeout, this, [this, poll] {
            if (scanList_ && scanList_->CountBusyGrids() > 0) return;
            poll->stop();
            poll->setObjectName(QString());
            poll->deleteLater();
            close();
        });
        poll->start(200);
        break;
    }
    case closing::TCloseVerdict::Close: break;
    }
    Closing = mayClose;
    if (gLogs)
        gLogs->Log(QStringLiteral("Main.cpp"), __LINE__, QStringLiteral("FormCloseQuery"),
                   QStringLiteral("QBK closing"), llInfo);
    if (!mayClose) {
        event->ignore();
        return;
    }
    if (MainHooks().RegistrySaveStep2) MainHooks().RegistrySaveStep2(*this);
    // The cache folders are trimmed at every close.
    auto text = [this](const char *name) {
        auto *e = Ctl<QLineEdit>(name);
        return e ? e->text() : QString();
    };
    auto *unit = Ctl<QComboBox>("cbAutoPurgeCacheFileSize");
    closing::PurgeFilesInCache(GetCacheFolder(),
                               closing::PurgeSizeLimit(text("leAutoPurgeCacheFileSize"),
                                                       unit ? unit->currentIndex() : 1),
                               text("leAutoPurgeCacheFileDays").toLongLong(),
                               GlobalSettings.IPCS.load(), GetNowFileTime(true));
    QMainWindow::closeEvent(event);
}

void TfMain::imFondMouseEnter() {
    for (const char *name :
         {"lModeFileXRollover", "lModeMediaSimilarContentRollover",
          "lModeMediaNotSimilarContentRollover", "lImagesRollover", "lVideosRollover",
          "lAudiosRollover", "lSensibilityRollover"})
        SetRolloverOpaque(Ctl<QLabel>(name), false);
}
