/*
 * Reads the scan configuration page of the main window into a TScanPageState and writes parts of
 * it back, wires the page's boxes so enabling, mode rules and tab badges follow every toggle, and
 * starts a scan. The start path runs from StartScanQuery through the key gate, the database check
 * and StartScan, which checks the page, builds criteria and parameters, creates the identification
 * dialog and hands the result tab to the new scan. InstallScanConfigHooks puts these functions
 * into MainHooks, so the window reaches them only after that call. ScanStartEnv lets each outside
 * effect (clock, keys, database state, messages, help, keep-awake) be replaced; an empty function
 * falls back to the program's own.
 */
#include "mainwindow/ScanConfig.h"

#include "core/Logs.h"
#include "database/DBLiteDatabase.h"
#include "mainwindow/ControlSpec.h"
#include "mainwindow/DiskView.h"
#include "mainwindow/FormParts.h"
#include "mainwindow/LocationMenus.h"
#include "mainwindow/Main.h"
#include "mainwindow/MainParams.h"
#include "mainwindow/PrepareGroopPool.h"
#include "mainwindow/ScanPageHelp.h"
#include "mainwindow/ScanPageRules.h"
#include "mainwindow/ScanResultTab.h"
#include "mainwindow/SensibilitySlider.h"
#include "platform/TaskbarProgress.h"
#include "scan/ScanList.h"
#include "scan/ScanReports.h"
#include "scan/identify/SeekingDisks.h"
#include "scan/pools/ScanGroup.h"
#include "settings/GlobalSettings.h"
#include "startup/CommandLine.h"
#include "startup/Lang.h"
#include "ui/VisibleText.h"
#include "ui/CanvasHelpers.h"
#include "ui/Msgdlg.h"
#include "ui/Tip.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/TreeEx.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDateTimeEdit>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTabWidget>
#include <QThread>
#include <QTimer>

namespace {

// One entry per scan mode, indexed 0 to 2; SetMode and TModeClicks use the same index for the
// picture and its caption, so the order of both arrays must match.
const char *const kModePictures[] = {"imModeFileX", "imModeMediaSimilairContent",
                                     "imModeMediaNotSimilairContent"};
const char *const kModeLabels[] = {"lModeFileX", "lModeMediaSimilarContent",
                                   "lModeMediaNotSimilarContent"};

// The last accepted start request's tick lives with the window.
bool AcceptStart(TfMain &w, uint32_t now, bool ctrl, bool alt, bool esc) {
    // A window that never accepted a start has no such property, and toUInt on the empty variant
    // gives 0.
    TStartGate gate{w.property("qbLastStartTick").toUInt()};
    const bool accepted = gate.Accept(now, ctrl, alt, esc);
    // Written back even when the request is refused, because the gate may have moved its tick
    // either way.
    w.setProperty("qbLastStartTick", gate.LastTick);
    return accepted;
}

// A disabled box counts as off even if it is checked, so a criterion hidden or disabled by the
// mode never reaches the scan.
bool Checked(const TfMain &w, const char *name) {
    auto *b = w.Ctl<QAbstractButton>(name);
    return b && b->isChecked() && b->isEnabled();
}
// A missing list reads as 0, but an empty list passes on Qt's -1 unchanged; the three-argument
// overload below is the one that guards that case.
int Index(const TfMain &w, const char *name) {
    auto *c = w.Ctl<QComboBox>(name);
    return c ? c->currentIndex() : 0;
}
// A list the window lacks, or one with nothing chosen, keeps the page's default.
int32_t Index(const TfMain &w, const char *name, int32_t def) {
    auto *c = w.Ctl<QComboBox>(name);
    return c && c->currentIndex() >= 0 ? int32_t(c->currentIndex()) : def;
}
// A bounded edit may still hold a value above its maximum while it has the focus.
int Number(const TfMain &w, const char *name) {
    auto *e = name ? w.Ctl<QLineEdit>(name) : nullptr;
    if (!e) return 0;
    const QVariant max = e->property("qbMax");
    // With a qbMax property the text goes through BoundedNumber with that maximum; without one,
    // QString::toInt gives 0 for empty or non-numeric text.
    return max.isValid() ? int(BoundedNumber(e->text(), max.toLongLong())) : e->text().toInt();
}
// A null unit name leaves UnitIndex at 0, as for the name, extension, path and day criteria, which
// have no unit list.
TPageCrit Crit(const TfMain &w, const char *box, const char *value, const char *unit) {
    TPageCrit c;
    c.On = Checked(w, box);
    c.Value = Number(w, value);
    c.UnitIndex = unit ? Index(w, unit) : 0;
    return c;
}

// Each row's box enables the controls of its row.
void WireRows(TfMain &w) {
    for (const TPageRow &row : ScanPageRows()) {
        // RowBox yields a QString; the control is looked up by its Latin-1 object name.
        auto *box = w.Ctl<QAbstractButton>(RowBox(row).toLatin1().constData());
        if (!box) continue;
        // Copied into the lambda by value, because the row's list does not outlive this loop
        // iteration.
        const QStringList deps = RowDependents(row);
        auto apply = [&w, deps](bool on) {
            for (const QString &d : deps)
                if (auto *c = w.findChild<QWidget *>(d)) c->setEnabled(on);
        };
        // The window is the context object, so the connection ends when the window is destroyed.
        QObject::connect(box, &QAbstractButton::toggled, &w, apply);
        // Runs once now so the dependents match the box's state at startup, before any toggle
        // fires.
        apply(box->isChecked());
    }
}

// What depends on several controls at once.
void RefreshPage(TfMain &w) {
    // Only Mode and AllowDifferentContents are filled; GroupsWith1ItemAvailable sees every other
    // field at its default.
    TScanPageState s;
    s.Mode = w.ScanMode();
    auto *allow = w.Ctl<QAbstractButton>("cbCritAllFilesCRC");
    // Read without the enabled test Checked applies, so a disabled but checked box still counts
    // here.
    s.AllowDifferentContents = allow && allow->isChecked();
    if (auto *c = w.Ctl("cbFiltDisplayGroupsWith1Item")) c->setEnabled(GroupsWith1ItemAvailable(s));
}

// Criteria and filters switched on under a tab page (the inversion boxes and the one-item box
// are options of a filter, not filters).
int CountOn(TfMain &w, const char *page) {
    QWidget *root = w.Ctl(page);
    if (!root) return 0;
    int n = 0;
    // findChildren searches the whole subtree, so boxes on nested panels of the tab page are
    // counted too.
    for (QAbstractButton *b : root->findChildren<QAbstractButton *>()) {
        const QString name = b->objectName();
        // Tool buttons, unchecked or disabled boxes and the option boxes are skipped; for example
        // tsPathWildcards and cbPathWildcardsInv both checked count as 1.
        if (!b->isCheckable() || qobject_cast<QToolButton *>(b) || !b->isChecked() ||
            !b->isEnabled() || name.endsWith(u"Inv") || name == u"cbFiltDisplayGroupsWith1Item" ||
            name == u"cbCritAllFilesCRC")
            continue;
        ++n;
    }
    return n;
}

// The tabs' captions: each tab's name in the current language with the count of what is
// switched on under it, after every change on the page and every change of texts.
void UpdateScanConfig(TfMain &w) {
    // Runs first so enabled states are current before CountOn, which skips disabled boxes.
    RefreshPage(w);
    ApplyModeRules(w);
    // Climbs from the page to the nearest QTabWidget that holds it and returns whether that tab is
    // visible, so hidden tabs add nothing to the group's total.
    auto setCaption = [&w](const char *tab, int id, int count) {
        QWidget *page = w.Ctl(tab);
        for (QWidget *p = page ? page->parentWidget() : nullptr; p; p = p->parentWidget())
            if (auto *pc = qobject_cast<QTabWidget *>(p)) {
                pc->setTabText(pc->indexOf(page), CaptionWithBadge(GetLangString(id), count));
                return pc->isTabVisible(pc->indexOf(page));
            }
        return false;
    };
    const struct {
        const char *tab;
        int id;
        std::vector<std::pair<const char *, int>> pages;
    } groups[] = {{"tsCriteria",
                   10507,
                   {{"tsCritProperties", 10592},
                    {"tsCritFileX", 10508},
                    {"tsCritImage", 10594},
                    {"tsCritVideo", 10596},
                    {"tsCritAudio", 10598}}},
                  {"tsFilters",
                   10402,
                   {{"tsFiltProperties", 10592},
                    {"tsFiltImage", 10594},
                    {"tsFiltVideo", 10596},
                    {"tsFiltAudio", 10598}}}};
    // The mode tab gets its caption in the current language with a count of 0.
    setCaption("tsMode", 10506, 0);
    for (const auto &g : groups) {
        int total = 0;
        // Example: in mode 1 with two boxes on under tsCritProperties and one under tsCritImage,
        // tsCritFileX is hidden, so the Criteria caption gets 3.
        for (const auto &[page, id] : g.pages) {
            const int n = CountOn(w, page);
            if (setCaption(page, id, n)) total += n;
        }
        // Set after its pages, because the group's total is only known once every page has been
        // counted.
        setCaption(g.tab, g.id, total);
    }
}

void SetMode(TfMain &w, int mode) {
    // Mode 0 is the file mode and 1 and 2 are media modes, following the order of kModePictures.
    for (int i = 0; i < 3; ++i)
        if (auto *l = w.Ctl<QLabel>(kModePictures[i])) {
            // The chosen picture is tagged 1 and the other two 0.
            l->setProperty("tag", i == mode ? 1 : 0);
            const std::optional<QImage> &pic =
                i == mode ? Theme.pictModeChecked : Theme.pictModeUnchecked;
            // When the theme has no picture for this state, the label keeps whatever pixmap it
            // had.
            if (pic && !pic->isNull())
                l->setPixmap(PictureForBox(*pic, l->size(), l->devicePixelRatioF()));
        }
    // The media kinds and the sensitivity belong to the media modes.
    for (const char *n : {"sbImages", "sbVideos", "sbAudios", "lImages", "lVideos", "lAudios"})
        if (auto *c = w.Ctl(n)) c->setEnabled(mode != 0);
    // Mode 0 shows only the file criteria tab; the media modes show the image, video and audio
    // tabs instead.
    if (auto *pc = w.PageControl("pcCriteria")) {
        pc->SetTabShown(w.Ctl("tsCritFileX"), mode == 0);
        for (const char *n : {"tsCritImage", "tsCritVideo", "tsCritAudio"})
            pc->SetTabShown(w.Ctl(n), mode != 0);
    }
    if (auto *pc = w.PageControl("pcFilters"))
        for (const char *n : {"tsFiltImage", "tsFiltVideo", "tsFiltAudio"})
            pc->SetTabShown(w.Ctl(n), mode != 0);
    // Called last because the badge totals depend on which tabs SetTabShown has just made visible.
    UpdateScanConfig(w);
}

// Clicks on the mode pictures and captions choose the mode.
class TModeClicks : public QObject {
public:
    // Parented to the window, which deletes it; the reference stays valid for the filter's whole
    // life.
    explicit TModeClicks(TfMain &w) : QObject(&w), w_(w) {}
    bool eventFilter(QObject *watched, QEvent *event) override {
        // Acts on release, not on press, and returning true keeps the click from reaching the
        // label.
        if (event->type() == QEvent::MouseButtonRelease)
            for (int i = 0; i < 3; ++i)
                if (watched->objectName() == QLatin1String(kModePictures[i]) ||
                    watched->objectName() == QLatin1String(kModeLabels[i])) {
                    // The index of the matching picture or caption is the mode handed to the
                    // window.
                    w_.SetScanMode(i);
                    return true;
                }
        return QObject::eventFilter(watched, event);
    }

private:
    TfMain &w_;
};

// WireRows connects the row boxes before the loop below, and Qt runs slots in connection order, so
// a row's controls are enabled or disabled before UpdateScanConfig counts them.
void CreatePanels(TfMain &w) {
    WireRows(w);
    InstallScanPageRules(w);
    InstallLocationMenus(w);
    // Every box of the criteria and filter pages brings the page up to date.
    for (const char *tab : {"tsCriteria", "tsFilters"})
        if (QWidget *root = w.Ctl(tab))
            for (QAbstractButton *b : root->findChildren<QAbstractButton *>())
                if (b->isCheckable())
                    QObject::connect(b, &QAbstractButton::toggled, &w,
                                     [&w] { UpdateScanConfig(w); });
    if (auto *allow = w.Ctl<QAbstractButton>("cbCritAllFilesCRC"))
        QObject::connect(allow, &QAbstractButton::toggled, &w, [&w] { RefreshPage(w); });
    // One filter serves all six controls; the window owns it through the parent set in its
    // constructor.
    auto *clicks = new TModeClicks(w);
    for (int i = 0; i < 3; ++i) {
        if (auto *c = w.Ctl(kModePictures[i])) c->installEventFilter(clicks);
        if (auto *c = w.Ctl(kModeLabels[i])) c->installEventFilter(clicks);
    }
    // The Start button asks for 0 threads, as F4 does.
    if (auto *start = w.Ctl<QAbstractButton>("bStart"))
        QObject::connect(start, &QAbstractButton::clicked, &w,
                         [&w] { StartScanQuery(w, 0); });
    // The "?" buttons: small, each opening its tip.
    auto help = [&w](const char *name, int kind, QString (*text)(const TLangLookup &)) {
        auto *b = w.Ctl<QPushButton>(name);
        if (!b) return;
        b->setFixedSize(22, 22);
        b->setCursor(Qt::PointingHandCursor);
        QObject::connect(b, &QPushButton::clicked, &w, [kind, text] {
            const QString t = text([](int id) { return GetLangString(id); });
            // A replacement ShowHelp in ScanStartEnv takes over; otherwise the text opens as a tip
            // of the given kind.
            if (ScanStartEnv().ShowHelp)
                ScanStartEnv().ShowHelp(t, kind);
            else
                ShowTip(t, kind);
        });
    };
    for (const char *n : {"bCritPropertiesHelp", "bCritFileXHelp", "bFiltHelp"})
        help(n, 6, CriteriaHelpText);
    help("bAllFilesCRC", 7, AllowDifferentContentsHelpText);
    help("bCriteriaDisplayGroupsWith1Item", 9, GroupsWith1ItemHelpText);
    if (QAction *a = w.MenuItem("miScanConfigDefault"))
        QObject::connect(a, &QAction::triggered, &w, [&w] { ScanConfigDefault(w); });
}

void BuildTab(TfMain &w, TScan *scan) {
    // A scan whose window is not a TScanResultTab gets no tab, no list entry and no start notice.
    auto *tab = dynamic_cast<TScanResultTab *>(scan->Window);
    if (!tab) return;
    tab->cbShowHint = w.Ctl<QAbstractButton>("cbShowHint");
    // The tab is built before the scan list shows the scan and before the window is told it
    // started.
    tab->Build(scan);
    if (w.ScanList()) w.ScanList()->ShowScan(scan);
    w.ShowResultPage(true);
    w.OnScanStarted(scan);
}

// Every 800 ms while scans run: keep the computer awake, refresh the shown scan's display and
// the taskbar button, and every second tick the other scans' displays.
void ProgressTick(TfMain &w) {
    // Shared by every call, and separate from the clock StartScanQuery keeps.
    static QElapsedTimer clock;
    if (!clock.isValid()) clock.start();
    // The +1 keeps a reading above 0 even on the first call, when the timer has just started.
    const uint32_t now =
        ScanStartEnv().Tick ? ScanStartEnv().Tick() : uint32_t(clock.elapsed() + 1);
    auto *keepAwake = w.Ctl<QAbstractButton>("cbKeepSystemAwake");
    // Only a true return from the keep-awake tick leads to a poke; an unchecked or missing box is
    // passed as false.
    if (ProgramKeepAwake().Tick(now, keepAwake && keepAwake->isChecked(), false)) {
        // A replacement PokeAwake in ScanStartEnv takes over; otherwise an asynchronous D-Bus call
        // goes out and its reply is never awaited, so the tick does not block.
        if (ScanStartEnv().PokeAwake)
            ScanStartEnv().PokeAwake();
        else
            // The desktop's idle count starts again, as user activity would make it.
            QDBusConnection::sessionBus().asyncCall(QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.ScreenSaver"),
                QStringLiteral("/org/freedesktop/ScreenSaver"),
                QStringLiteral("org.freedesktop.ScreenSaver"),
                QStringLiteral("SimulateUserActivity")));
    }
    TScanList *list = w.ScanList();
    if (!list) return;
    // The tick counter lives on the window as a property; the first call stores 1.
    const int tick = w.property("qbProgressTicks").toInt() + 1;
    w.setProperty("qbProgressTicks", tick);
    for (int i = 0; i < list->GetCount(true); ++i) {
        TScan *scan = list->GetScan(i);
        // Scans whose tab is not built yet are skipped; they have no display to refresh.
        if (!scan->Window || !scan->Window->TabBuilt()) continue;
        if (list->GetVisibleScan() == scan) {
            // The shown scan is refreshed on every tick, and the taskbar follows it only while it
            // runs.
            if (scan->Status == gpsRun) {
                scan->UpdateThreadsDisplay(false);
                if (w.Taskbar()) w.Taskbar()->SetProgress(int32_t(scan->LastProgress));
            }
        } else if (tick % 2 == 0 && scan->Status != gpsAboarted && scan->Status != gpsEnded) {
            scan->UpdateThreadsDisplay(false);
        }
    }
}

// A replacement ShowRefusal in ScanStartEnv takes over; otherwise a warning dialog shows the text.
void Refuse(const QString &text) {
    if (ScanStartEnv().ShowRefusal)
        ScanStartEnv().ShowRefusal(text);
    else
        ShowMsgDlg(text, Warning);
}

void LogInfo(const QString &method, const QString &description, const QString &dump) {
    // Nothing is logged when gLogs is null.
    if (gLogs) gLogs->Log(QStringLiteral("Main"), __LINE__, method, description, llInfo, dump);
}

bool StartScan(TfMain &w, int32_t threads, bool unattended = false) {
    // Runs before the page is read and checked, and blocks until it returns.
    w.WaitFileTypeTables();
    TScanPageState state = ReadScanPage(w);
    QStringList faults = CheckScanPage(state);
    // A folder of the command line's profile that is gone never reached the page: a run
    // without a person names it, and either cannot start or scans the others and ends with a
    // code of its own.
    if (unattended && !CommandLineOptions.ProfileFoldersMissing.isEmpty()) {
        // Example: two missing folders and no other fault in an unattended run give two messages
        // to the caller, ScanIncomplete set, and a scan of the remaining locations.
        QStringList gone;
        for (const QString &folder : CommandLineOptions.ProfileFoldersMissing)
            gone << GetLangStringArg(19664, VisibleName(folder));
        // With other faults as well, the missing folders are listed first and the start fails
        // below.
        if (!faults.isEmpty()) {
            faults = gone + faults;
        } else if (IsUnattendedRun()) {
            for (const QString &text : gone) TellUnattendedCaller(text);
            CommandLineOptions.ScanIncomplete = true;
        }
    }
    // Unattended starts fail with a log entry; the run then either ends with ueScanNotStarted or,
    // with a person present, shows the refusal.
    if (!faults.isEmpty() && unattended) {
        if (gLogs)
            gLogs->Log(QStringLiteral("Main"), __LINE__, QStringLiteral("StartScan"),
                       QStringLiteral("The scan cannot start"), llError, faults.join(u'\n'));
        if (IsUnattendedRun())
            FailUnattendedRun(ueScanNotStarted, GetLangString(19602) + u' ' + faults.join(u' '));
        else // AutoStart=yes with a person there: told as the Start button tells it
            Refuse(GetLangString(19661) + QStringLiteral("\n\n") + faults.join(u'\n'));
        return false;
    }
    // An interactive start shows all faults at once, one per line, under the common heading text.
    if (!faults.isEmpty()) {
        Refuse(GetLangString(19661) + QStringLiteral("\n\n") + faults.join(u'\n'));
        return false;
    }
    const TScanCriteria criteria = BuildScanCriteria(state);
    // The pre-increment gives each scan a new SearchId, and the counter keeps the last id handed
    // out.
    TScanParams params =
        BuildScanParams(state, ++w.SearchCounter, threads, false, QThread::idealThreadCount());
    // The storage folder the Parameters page shows is the program's, saved or not.
    if (auto *storage = w.Ctl<QLineEdit>("eTrash")) params.ProgramFolders << storage->text();
    identify::IdentifyParams identifyParams = BuildIdentifyParams(state, params);
    // A boxed banner with the scan's id goes to the log ahead of the criteria and parameters text.
    const QString bar = QStringLiteral("|-------------------------------------------|\r\n");
    LogInfo(QStringLiteral("StartScan"), QStringLiteral("Starting new scan"),
            QStringLiteral("\r\n") + bar + QStringLiteral("|\t         STARTING   SCAN   (") +
                QString::number(params.SearchId) + QStringLiteral(")            |\r\n") + bar + QStringLiteral("\r\n") +
                GetCriteriaAndParamsText(criteria, TScanParamsReport::From(params), false));
    // Held in a unique_ptr until the scan exists; the dialog only receives the raw pointer.
    auto tab = std::make_unique<TScanResultTab>(w.Ctl("pScanResultRight"),
                                                w.Ctl("pScanResultTabs"), w.ScanList());
    // Copied, because the paths are moved into the dialog while state still holds its own
    // Locations.
    std::vector<identify::ScanPath> paths(state.Locations.begin(), state.Locations.end());
    // Every location goes to the one identification thread: it keeps the budget of a disk that
    // moves a head when any of them lies on one.
    identifyParams.SeekingDisks = {uint8_t(identify::AnyOnSeekingDisk(paths) ? 1 : 0)};
    // The dialog is given the one-element SeekingDisks list set just above.
    TfPrepareGroopPool *dialog = TfPrepareGroopPool::CreateForScan(
        &w, w.ScanList(), w.Receiver(), tab.get(), criteria, identifyParams, std::move(paths),
        state.CompareFiles, 1, [](const QString &) { return 0; }, {}, unattended);
    TScanList *list = w.ScanList();
    // The new scan is taken as the last one in the list, so CreateForScan must have appended it
    // there.
    TScan *scan = list->GetScan(list->GetCount(true) - 1);
    // From here the scan owns its result tab, which keeps the pointer held by the dialog valid.
    scan->OwnedWindow = std::move(tab);
    // Identification starts only after the tab's ownership has moved, so the scan never runs
    // without an owner for its window.
    dialog->StartIdentification();
    // True means identification has started, not that the scan succeeded.
    return true;
}

void StartScanUnattended(TfMain &w) {
    StartScan(w, 0, true);
}

} // namespace

TScanStartEnv &ScanStartEnv() {
    // One instance for the whole program, created on first use; each empty member means the
    // program's default behaviour.
    static TScanStartEnv env;
    return env;
}

bool VerifyDbLiteReady(bool silent) {
    // The ScanStartEnv hook comes first, then the database object; with neither the state is 0,
    // meaning ready.
    const int32_t state = ScanStartEnv().DatabaseState ? ScanStartEnv().DatabaseState()
                          : DbLite                     ? DbLite->GetOpenState()
                                                       : 0;
    if (state == 0) return true;
    // State 1 gives message 10146 logged as a warning; any other non-zero state gives 10137 logged
    // as an error.
    const QString text = state == 1 ? GetLangStringArg(10146, QStringLiteral("Quellbrook"))
                                    : GetLangStringArg(10137, QStringLiteral("Quellbrook"));
    if (gLogs)
        gLogs->Log(QStringLiteral("Main"), __LINE__, QStringLiteral("VerifyDbLiteReady"),
                   QStringLiteral("DB lite"), state == 1 ? llWarning : llError, text);
    // A silent check still logs; it only leaves out the message the user would see.
    if (!silent) Refuse(text);
    return false;
}

bool StartScanQuery(TfMain &w, int32_t threads) {
    bool ctrl = false, alt = false, esc = false;
    // A ScanStartEnv Keys hook can report Esc; the Qt path reads only the modifiers, so esc stays
    // false there.
    if (ScanStartEnv().Keys) {
        ScanStartEnv().Keys(&ctrl, &alt, &esc);
    } else {
        const Qt::KeyboardModifiers m = QGuiApplication::queryKeyboardModifiers();
        ctrl = m & Qt::ControlModifier;
        alt = m & Qt::AltModifier;
    }
    // Local to this function, so start requests run on their own clock, apart from ProgressTick's.
    static QElapsedTimer clock;
    if (!clock.isValid()) clock.start();
    const uint32_t now =
        ScanStartEnv().Tick ? ScanStartEnv().Tick() : uint32_t(clock.elapsed() + 1);
    // A refused request ends here, before the database is even checked.
    if (!AcceptStart(w, now, ctrl, alt, esc)) return false;
    // Only std::exception is caught; it is logged and shown as a refusal, and the request returns
    // false.
    try {
        if (!VerifyDbLiteReady(false)) return false;
        return StartScan(w, threads);
    } catch (const std::exception &e) {
        if (gLogs)
            gLogs->LogException(QStringLiteral("Main"), __LINE__, QStringLiteral("StartScanQuery"),
                                e, llError);
        Refuse(QString::fromUtf8(e.what()));
        return false;
    }
}

TScanPageState ReadScanPage(const TfMain &w) {
    TScanPageState s;
    s.Mode = w.ScanMode();
    // Unlike Checked, this ignores the enabled state, so the media kind buttons are read in mode 0
    // too.
    auto down = [&](const char *n) {
        auto *b = w.Ctl<QAbstractButton>(n);
        return b && b->isChecked();
    };
    s.Images = down("sbImages");
    s.Videos = down("sbVideos");
    s.Audios = down("sbAudios");
    // Without a slider the state keeps its default SliderPosition.
    if (w.Slider()) s.SliderPosition = w.Slider()->Index();
    s.AllowDifferentContents = Checked(w, "cbCritAllFilesCRC");
    s.FileName = Crit(w, "cbCritFileName", "eCritFileName", nullptr);
    s.FileExt = Crit(w, "cbCritFileExt", "eCritFileExt", nullptr);
    s.FilePath = Crit(w, "cbCritFilePath", "eCritFilePath", nullptr);
    s.FileDay = Crit(w, "cbCritFileDay", "eCritFileDay", nullptr);
    s.FileDateTime = Crit(w, "cbCritFileDateTime", "eCritFileDateTime", "cmbCritFileDateTime");
    s.FileSize = Crit(w, "cbCritFileSize", "eCritFileSize", "cmbCritFileSize");
    s.ImageRot = Checked(w, "cbCritImageRot");
    s.ImageSym = Checked(w, "cbCritImageSym");
    s.ImageNegative = Checked(w, "cbCritImageNegative");
    s.ImageOrientation = Checked(w, "cbCritImageOrientation");
    s.ImageAngle = Checked(w, "cbCritImageAngle");
    // The media tabs' rows: the box, its tolerance (the row's first number) and unit list.
    for (const TPageRow &row : ScanPageRows()) {
        // Only media criteria pages are read here; tsCritProperties and every non-criteria page
        // are skipped.
        if (qstrncmp(row.Page, "tsCrit", 6) != 0 || qstrcmp(row.Page, "tsCritProperties") == 0)
            continue;
        const QString box = RowBox(row);
        // Rows without a box add nothing to MediaCrit.
        if (box.isEmpty()) continue;
        QString edit, unit;
        for (const QString &item : QString::fromUtf8(row.Spec).split(u' ', Qt::SkipEmptyParts)) {
            // Each token is a one-letter kind, a colon, then the control name and an optional
            // "=..." part; for example "K:cmbUnit=2" gives the name cmbUnit.
            const QString name = item.mid(2).section(u'=', 0, 0);
            // Only the first N token and the first K token of the row are used.
            if (item.startsWith(u"N:") && edit.isEmpty()) edit = name;
            if (item.startsWith(u"K:") && unit.isEmpty()) unit = name;
        }
        // The Latin-1 temporaries live until the end of this full expression, so the pointers stay
        // valid while Crit reads them.
        s.MediaCrit.insert(box, Crit(w, box.toLatin1().constData(),
                                     edit.isEmpty() ? nullptr : edit.toLatin1().constData(),
                                     unit.isEmpty() ? nullptr : unit.toLatin1().constData()));
    }
    // The media filter rows: every box and value control by its name, as text.
    for (const TPageRow &row : ScanPageRows()) {
        if (qstrncmp(row.Page, "tsFilt", 6) != 0 || qstrcmp(row.Page, "tsFiltProperties") == 0)
            continue;
        for (const QString &item : QString::fromUtf8(row.Spec).split(u' ', Qt::SkipEmptyParts)) {
            const QString name = item.mid(2).section(u'=', 0, 0);
            const QByteArray id = name.toLatin1();
            // Safe to index, since SkipEmptyParts drops empty tokens; kinds other than C, K, N, E
            // and D are ignored.
            switch (item.at(0).unicode()) {
            // Boxes are stored as "1" or "0", lists as their index, edits as their text, and dates
            // as ISO text.
            case 'C': s.MediaFilt.insert(name, Checked(w, id.constData()) ? "1" : "0"); break;
            case 'K': s.MediaFilt.insert(name, QString::number(Index(w, id.constData()))); break;
            case 'N':
            case 'E':
                // A missing edit leaves no entry at all rather than an empty one.
                if (auto *e = w.Ctl<QLineEdit>(id.constData())) s.MediaFilt.insert(name, e->text());
                break;
            case 'D':
                if (auto *d = w.Ctl<QDateTimeEdit>(id.constData()))
                    s.MediaFilt.insert(name, d->dateTime().toString(Qt::ISODate));
                break;
            default: break;
            }
        }
    }
    s.NameFilter = Checked(w, "tsFilenameWildcards");
    s.NameInvert = Checked(w, "cbFilenameWildcardsInv");
    if (auto *c = w.Ctl<QComboBox>("cobFilenameWildcards")) s.NameMasks = c->currentText();
    s.PathFilter = Checked(w, "tsPathWildcards");
    s.PathInvert = Checked(w, "cbPathWildcardsInv");
    if (auto *m = w.Ctl<QPlainTextEdit>("mPathWildcards")) s.PathMasks = m->toPlainText();
    s.DateFilter = Checked(w, "tsMinMaxFileDate");
    s.DateInvert = Checked(w, "cbMinMaxFileDateInv");
    if (auto *d = w.Ctl<QDateTimeEdit>("dtpFileDateMin")) s.DateFrom = d->dateTime();
    if (auto *d = w.Ctl<QDateTimeEdit>("dtpFileDateMax")) s.DateTo = d->dateTime();
    s.SizeFilter = Checked(w, "tsMinMaxFileSize");
    s.SizeInvert = Checked(w, "cbMinMaxFileSizeInv");
    if (auto *e = w.Ctl<QLineEdit>("leFileSizeMin")) s.SizeMinText = e->text();
    if (auto *e = w.Ctl<QLineEdit>("leFileSizeMax")) s.SizeMaxText = e->text();
    s.SizeMinUnit = Index(w, "cbFileSizeMinUnit");
    s.SizeMaxUnit = Index(w, "cbFileSizeMaxUnit");
    s.DisplayGroupsWith1Item = Checked(w, "cbFiltDisplayGroupsWith1Item");
    s.MaxThreadsIndex = Index(w, "cbMaxThreads");
    s.ScanHiddenFolders = Checked(w, "cbScanHiddenFolders");
    s.ScanHiddenFiles = Checked(w, "cbScanHiddenFiles");
    s.ScanSystemFolders = Checked(w, "cbScanSystemFolders");
    s.FollowJunctionPoints = Checked(w, "cbFollowJunctionPoints");
    s.ProcessExcludedFiles = Checked(w, "cbProcessExcludedFiles");
    // The state's own default stays when the list is missing or has nothing chosen; the archive
    // size units below work the same way.
    s.ItemDateType = Index(w, "cbItemDateType", s.ItemDateType);
    s.ScanArchives = Checked(w, "cbScanArchives");
    s.ArchivesUnalterable = Checked(w, "cbArchivesScanArchivesUnalterable");
    s.ArchivesLikeFolder = Checked(w, "cbArchivesLikeFolder");
    if (auto *e = w.Ctl<QLineEdit>("leArchivesSizeMax")) s.ArchivesSizeMaxText = e->text();
    s.ArchivesSizeMaxUnit = Index(w, "cbArchivesSizeMax", s.ArchivesSizeMaxUnit);
    if (auto *e = w.Ctl<QLineEdit>("leArchivesFileSizeMax")) s.ArchivesFileSizeMaxText = e->text();
    s.ArchivesFileSizeMaxUnit = Index(w, "cbArchivesFileSizeMax", s.ArchivesFileSizeMaxUnit);
    // Without the edit the state keeps its default ImageMarginValue.
    if (auto *e = w.Ctl<QLineEdit>("leImageMargin100Value"))
        s.ImageMarginValue = ParamNumberValue(e->text(), 0);
    s.ImageMarginMode = Index(w, "cbImageMargin100Mode");
    s.VideoAnalysisMode = Index(w, "cmbVideoAnalysisMode");
    s.SimilarContentSearchMode = Index(w, "cmbMediaSimilarContentSearchMode");
    s.DuplFoldersFastMode = Checked(w, "cbDuplFoldersFastMode");
    s.RegroupEmptyMetadata = Checked(w, "cbRegroupEmptyMetadata");
    s.CompareCodecByFamily = Checked(w, "cbCompareCodecByFamily");
    s.CompareDurationVideo = Checked(w, "cbCompareDurationVideo");
    s.CompareDurationAudio = Checked(w, "cbCompareDurationAudio");
    // These come from the global settings, not from the page.
    s.SkipHiddenDir = GlobalSettings.SkipHiddenDir.load() != 0;
    s.FileSizeSlowMin = GlobalSettings.Misc.FileSizeSlowMin.load();
    s.FileSizeSlowMax = GlobalSettings.Misc.FileSizeSlowMax.load();
    // Only the tree's checked paths become scan locations; without a tree the list stays empty.
    if (w.Tree())
        for (const TScanPath &p : w.Tree()->GetCheckedPaths()) s.Locations.push_back(p);
    return s;
}

void WriteScanPage(TfMain &w, const TScanPageState &s) {
    // Only the mode, media kinds, slider, main filter boxes, name masks and size bounds are
    // written back; the other fields of the state are not.
    w.SetScanMode(s.Mode);
    // setChecked emits toggled when the state changes, so the slots wired in CreatePanels run for
    // each box it changes.
    auto set = [&](const char *n, bool on) {
        if (auto *b = w.Ctl<QAbstractButton>(n)) b->setChecked(on);
    };
    set("sbImages", s.Images);
    set("sbVideos", s.Videos);
    set("sbAudios", s.Audios);
    if (w.Slider()) w.Slider()->SetIndex(s.SliderPosition);
    set("cbCritAllFilesCRC", s.AllowDifferentContents);
    set("tsFilenameWildcards", s.NameFilter);
    set("tsPathWildcards", s.PathFilter);
    set("tsMinMaxFileDate", s.DateFilter);
    set("tsMinMaxFileSize", s.SizeFilter);
    if (auto *c = w.Ctl<QComboBox>("cobFilenameWildcards")) c->setCurrentText(s.NameMasks);
    if (auto *e = w.Ctl<QLineEdit>("leFileSizeMin")) e->setText(s.SizeMinText);
    if (auto *e = w.Ctl<QLineEdit>("leFileSizeMax")) e->setText(s.SizeMaxText);
}

void ScanConfigDefault(TfMain &w) {
    auto page = [&w](const char *control, const char *tab) {
        if (auto *pc = w.PageControl(control)) pc->setCurrentWidget(w.Ctl(tab));
    };
    // Each control is brought back to its first page before its values are reset.
    page("pcConfig", "tsMode");
    page("pcCriteria", "tsCritProperties");
    page("pcFilters", "tsFiltProperties");
    w.SetScanMode(1);
    auto down = [&w](const char *n, bool on) {
        if (auto *b = w.Ctl<QAbstractButton>(n)) b->setChecked(on);
    };
    down("sbImages", true);
    down("sbVideos", false);
    down("sbAudios", false);
    // Every criterion and filter off, their values back to nothing.
    for (const char *tab : {"tsCriteria", "tsFilters"}) {
        QWidget *root = w.Ctl(tab);
        if (!root) continue;
        // Unchecking goes through toggled, so the row controls are disabled again and the badges
        // recounted as each box changes.
        for (QAbstractButton *b : root->findChildren<QAbstractButton *>())
            if (b->isCheckable() && !qobject_cast<QToolButton *>(b)) b->setChecked(false);
        for (QLineEdit *e : root->findChildren<QLineEdit *>()) {
            // An editable combo box has its own child QLineEdit, which is left alone here.
            if (e->parent() && qobject_cast<QComboBox *>(e->parent())) continue;
            // Criteria edits go back to "0", filter edits to empty text.
            e->setText(QString::fromLatin1(tab) == QLatin1String("tsCriteria") ? QStringLiteral("0")
                                                                               : QString());
        }
    }
    // Set after the loop above, which had unchecked it with every other box.
    down("cbFiltDisplayGroupsWith1Item", true);
    const struct {
        const char *name;
        int index;
    } units[] = {{"cmbCritFileDateTime", 1}, {"cmbCritFileSize", 0},
                 {"cmbCritImageMetadataDateTime", 0}, {"cmbCritVideoMetadataDateTime", 0},
                 {"cmbCritVideoDuration", 2}, {"cmbCritAudioDuration", 2},
                 {"cmbFiltVideoDuration", 1}, {"cmbFiltAudioDuration", 1},
                 {"cmbFiltVideoDurationDelta", 1}, {"cmbFiltAudioDurationDelta", 1},
                 {"cmbFiltImageOrientation", 0}, {"cmbFiltVideoOrientation", 0},
                 {"cmbFiltImageMetadataDateTimeDelta", 0},
                 {"cmbFiltVideoMetadataDateTimeDelta", 0}, {"cbFileSizeMinUnit", 0},
                 {"cbFileSizeMaxUnit", 3}};
    // An index at or beyond the list's size is skipped, so a shorter list keeps its current entry.
    for (const auto &u : units)
        if (auto *c = w.Ctl<QComboBox>(u.name); c && u.index < c->count())
            c->setCurrentIndex(u.index);
    if (auto *c = w.Ctl<QComboBox>("cobFilenameWildcards")) {
        c->clear();
        c->addItems(DefaultNamePatterns());
        c->setCurrentIndex(0);
    }
    if (auto *m = w.Ctl<QPlainTextEdit>("mPathWildcards")) m->clear();
    // Today at midnight; the upper date is one day later.
    const QDateTime today(QDate::currentDate(), QTime(0, 0));
    if (auto *d = w.Ctl<QDateTimeEdit>("dtpFileDateMin")) d->setDateTime(today);
    if (auto *d = w.Ctl<QDateTimeEdit>("dtpFileDateMax")) d->setDateTime(today.addDays(1));
    if (auto *e = w.Ctl<QLineEdit>("leFileSizeMin")) e->setText(QStringLiteral("0"));
    if (auto *e = w.Ctl<QLineEdit>("leFileSizeMax")) e->setText(QStringLiteral("100"));
    // Called through MainHooks, so a replacement installed there runs instead of this file's
    // UpdateScanConfig.
    if (MainHooks().UpdateScanConfig) MainHooks().UpdateScanConfig(w);
}

QStringList DumpScanPage(const TfMain &w) {
    QStringList out;
    QWidget *root = w.Ctl("tsScanConfig");
    if (!root) return out;
    for (QWidget *c : root->findChildren<QWidget *>()) {
        const QString n = c->objectName();
        // Unnamed widgets and Qt's internal children, whose names start with qt_, are left out.
        if (n.isEmpty() || n.startsWith(u"qt_")) continue;
        QString v;
        // Branch order matters: checkable buttons first, then combos before line edits, so an
        // editable combo is dumped once, by its current text.
        if (auto *b = qobject_cast<QAbstractButton *>(c); b && b->isCheckable())
            v = b->isChecked() ? QStringLiteral("on") : QStringLiteral("off");
        else if (auto *cb = qobject_cast<QComboBox *>(c))
            v = cb->currentText();
        else if (auto *d = qobject_cast<QDateTimeEdit *>(c))
            v = d->dateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        else if (auto *e = qobject_cast<QLineEdit *>(c); e && !qobject_cast<QComboBox *>(c->parent()))
            v = QLatin1Char('"') + e->text() + QLatin1Char('"');
        else if (auto *m = qobject_cast<QPlainTextEdit *>(c))
            v = QLatin1Char('"') + m->toPlainText() + QLatin1Char('"');
        else
            continue;
        out << n + QLatin1Char('=') + v;
    }
    // Sorted so the output does not depend on the order of widgets in the tree.
    out.sort();
    return out;
}

// The command line's scan: a profile that loaded and "AutoStart=yes"; the database gets ten
// seconds to open, after which nothing starts and the log tells why.
void CmdLineAutoStart(TfMain &w) {
    // Nothing happens unless AutoStart is set and a profile was applied.
    if (!CommandLineOptions.AutoStart || CommandLineOptions.AppliedProfile.isEmpty()) return;
    QElapsedTimer clock;
    clock.start();
    // The silent check keeps dialogs away while the wait runs; the sleeps block the calling
    // thread.
    if (!WaitDatabaseReady([] { return VerifyDbLiteReady(true); },
                           [&clock] { return uint64_t(clock.elapsed()); },
                           [](uint32_t ms) { QThread::msleep(ms); })) {
        // Without a person there, a database that never opened ends the run with ueCannotStart.
        if (IsUnattendedRun()) {
            FailUnattendedRun(ueCannotStart, GetLangString(19603));
            return;
        }
        // A person is there (no AutoClose=yes): the scan starts once the database has opened,
        // and a database that cannot open is refused with its reason, never in silence.
        auto *poll = new QTimer(&w);
        // Named so it can be found among the window's children; the window owns it.
        poll->setObjectName(QStringLiteral("tAutoStartWhenReady"));
        QObject::connect(poll, &QTimer::timeout, &w, [&w, poll] {
            // Read through the same hook, database and default order as VerifyDbLiteReady.
            const int32_t state = ScanStartEnv().DatabaseState ? ScanStartEnv().DatabaseState()
                                  : DbLite                     ? DbLite->GetOpenState()
                                                               : 0;
            // Any state other than 1 stops polling, whether the database is ready or failed.
            if (state == 1) return; // still opening
            poll->stop();
            // deleteLater, because the timer is still inside its own timeout slot.
            poll->deleteLater();
            // A failure here is shown to the user with its reason; a ready database starts the
            // scan.
            if (VerifyDbLiteReady(false)) StartScanUnattended(w);
        });
        // Polls four times a second until the state leaves 1.
        poll->start(250);
        return;
    }
    // Reached only when the database opened within the wait.
    StartScanUnattended(w);
}

void InstallScanConfigHooks() {
    TMainHooks &h = MainHooks();
    // Each hook is filled only when still empty, so a replacement installed earlier stays in
    // place.
    if (!h.CreateCriteriaPanels) h.CreateCriteriaPanels = CreatePanels;
    if (!h.SetScanMode) h.SetScanMode = SetMode;
    if (!h.ScanConfigDefault) h.ScanConfigDefault = ScanConfigDefault;
    if (!h.UpdateScanConfig) h.UpdateScanConfig = UpdateScanConfig;
    if (!h.BuildResultTab) h.BuildResultTab = BuildTab;
    if (!h.OnProgressTick) h.OnProgressTick = ProgressTick;
    if (!h.CmdLineAutoStart) h.CmdLineAutoStart = CmdLineAutoStart;
    // The StartScanQuery hook set next drops StartScanQuery's result.
    if (!h.UpdateWildcardHints) h.UpdateWildcardHints = UpdateWildcardHints;
    // F4 starts as the Start button does, F3 with one analysis thread.
    if (!h.StartScanQuery) h.StartScanQuery = [](TfMain &w, int threads) { StartScanQuery(w, threads); };
}
