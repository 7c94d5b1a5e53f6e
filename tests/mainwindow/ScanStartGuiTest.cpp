// Starting a scan from the real main window, offscreen: a folder ticked in the location tree,
// a mode chosen, Start pressed; the identification dialog runs, the scan gets its result tab and
// runs to its end. Also what a start refuses: a second click within the guard time, a database
// still opening, a page with bad values, a ticked folder that disappeared before Start.
#include "MainWindowHarness.h"

#include "mainwindow/FormParts.h"
#include "mainwindow/MainCache.h"
#include "mainwindow/MainKeys.h"
#include "mainwindow/ScanConfig.h"
#include "mainwindow/ScanPageHelp.h"
#include "mainwindow/SensibilitySlider.h"
#include "startup/Lang.h"
#include "mainwindow/ScanResultTab.h"
#include "platform/TaskbarProgress.h"
#include "scan/Crashfiles.h"
#include "scan/ScanList.h"
#include "scan/pools/ScanGroup.h"
#include "ui/Msgdlg.h"
#include "ui/widgets/TreeEx.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QToolButton>

#include <gtest/gtest.h>

using qbtest::MainWindowHarness;

namespace scanstartguitest {

class ScanStartGui : public ::testing::Test {
protected:
    // The hooks are set on a fresh TScanStartEnv before the harness builds the window, so the
    // window uses them from its first start on.
    ScanStartGui() {
        ScanStartEnv() = TScanStartEnv();
        // The guard clock is the field now, so time moves only when a test moves it; Start adds
        // 2000 ms after each click.
        ScanStartEnv().Tick = [this] { return now; };
        // The key hook reports Escape as not held and returns true; the other two out-parameters
        // are left untouched.
        ScanStartEnv().Keys = [](bool *, bool *, bool *esc) {
            *esc = false;
            return true;
        };
        // 0 lets a start through; RefusedStartsSayWhyAndStartNothing sets 1 to get the refusal for
        // a database still opening.
        ScanStartEnv().DatabaseState = [this] { return dbState; };
        // Refusal texts are collected instead of shown, so a test can count them and read their
        // words.
        ScanStartEnv().ShowRefusal = [this](const QString &text) { refusals << text; };
        // The hook given to the harness installs the scan configuration hooks while the window is
        // being set up.
        harness = std::make_unique<MainWindowHarness>(
            QStringLiteral("QBK Blue"), [](MainWindowHarness &) { InstallScanConfigHooks(); });
        // mkpath on tree/sub also creates tree, the folder the tests tick.
        QDir().mkpath(box.file("tree/sub"));
        // Three identical files and one different.
        for (const char *name : {"tree/a.bin", "tree/sub/b.bin", "tree/c.bin"}) Write(name, "same");
        // In mode 0 the three "same" files form one group and d.bin none:
        // StartRunsTheTickedFolderToAResultTab expects 4 files to scan and 1 group.
        Write("tree/d.bin", "other");
        W().show();
        // The window opens on similar media; these scans look for identical files.
        W().SetScanMode(0);
    }
    ~ScanStartGui() override {
        // Scans still running when a test ends are stopped and waited for, up to ten seconds,
        // before the window goes.
        if (W().ScanList())
            for (int i = 0; i < W().ScanList()->GetCount(true); ++i) {
                TScan *s = W().ScanList()->GetScan(i);
                // Only scans not yet ended get a stop click.
                if (!s->IsEnded(false)) s->OnStopClick();
            }
        qbtest::PumpUntil([&] { return AllEnded(); }, std::chrono::seconds(10));
        // The window goes first; the hooks are emptied afterwards, so no lambda capturing this
        // fixture is left for the next test.
        harness.reset();
        ScanStartEnv() = TScanStartEnv();
    }
    // ASSERT_TRUE in a void helper returns only from this helper: a failed open marks the test
    // failed, but the caller goes on.
    void Write(const char *name, const QByteArray &data) {
        QFile f(box.file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    TfMain &W() { return harness->W(); }
    // Ticks the path's box in the location tree; Start scans the ticked paths.
    void Tick(const QString &path) { W().Tree()->SetPathCheck(path, true); }
    // One click on bStart, then the clock moves 2000 ms, so the next Start is past the
    // double-click guard. TwoClicksASecondApartStartOneScan puts that guard between 1000 and 1600
    // ms.
    void Start() {
        W().Ctl<QAbstractButton>("bStart")->click();
        now += 2000;
    }
    int Scans() { return W().ScanList()->GetCount(true); }
    bool AllEnded() {
        // No harness or no scan list counts as nothing to wait for, so the destructor's pump
        // returns at once.
        if (!harness || !W().ScanList()) return true;
        for (int i = 0; i < W().ScanList()->GetCount(true); ++i)
            if (!W().ScanList()->GetScan(i)->IsEnded(false)) return false;
        return true;
    }

    qbtest::TempDir box;
    // Milliseconds on the guard clock; only the gaps between clicks matter to the guard.
    uint32_t now = 10000;
    int32_t dbState = 0;
    QStringList refusals;
    std::vector<double> taskbar; // what the taskbar button was given
    std::unique_ptr<MainWindowHarness> harness;
};

// The taskbar button's progress as the window sets it.
class RecordingTaskbar : public platform::ITaskbarProgressSink {
public:
    // Keeps a pointer to the fixture's vector; the destructor resets the harness, and with it the
    // sink, before that vector is destroyed.
    explicit RecordingTaskbar(std::vector<double> *values) : values_(values) {}
    // Only updates carrying a progress key are recorded, as doubles; all others are dropped.
    void Update(const QString &, const QVariantMap &p) override {
        if (p.contains("progress")) values_->push_back(p.value("progress").toDouble());
    }

private:
    std::vector<double> *values_;
};

TEST_F(ScanStartGui, AScanIsPausedResumedAndStoppedFromItsTabAndItsCloseResetsTheTaskbar) {
    // Many files of one size whose contents differ: the comparison reads all of them.
    for (int i = 0; i < 160; ++i) {
        // Each file is 1 MiB of one of seven letters with its last byte set to its index. All 160
        // share one size, but no two match: files 0 and 7 are both 'a' and differ only in that
        // last byte, 0 versus 7.
        QByteArray data(1 << 20, char('a' + i % 7));
        data[data.size() - 1] = char(i);
        Write(QStringLiteral("tree/big%1.bin").arg(i).toLatin1().constData(), data);
    }
    ASSERT_NE(nullptr, W().Taskbar());
    // From here on every progress value the window gives the taskbar button lands in taskbar.
    W().Taskbar()->SetSink(std::make_unique<RecordingTaskbar>(&taskbar));
    Tick(box.file("tree"));
    Start();
    ASSERT_EQ(1, Scans());
    TScan *scan = W().ScanList()->GetScan(0);
    // Waits for the result tab to be built before its buttons are clicked.
    ASSERT_TRUE(qbtest::PumpUntil([&] { return scan->Window->TabBuilt(); }));
    auto *tab = dynamic_cast<TScanResultTab *>(scan->Window);
    ASSERT_NE(nullptr, tab);
    // Started: the cache buttons and the theme list wait for the end.
    EXPECT_FALSE(W().Ctl("cbThemes")->isEnabled());
    // A fast machine may finish before the pause; the test is then skipped, not failed.
    if (scan->IsEnded(false)) GTEST_SKIP() << "the scan ended before it could be paused";
    tab->sbPauseContinue->click();
    // The pause may race with the scan's end, so the wait accepts either; only a scan still
    // running goes through continue and stop.
    ASSERT_TRUE(qbtest::PumpUntil([&] { return scan->Status == gpsPause || scan->IsEnded(false); }));
    if (!scan->IsEnded(false)) {
        EXPECT_EQ(int32_t(gpsPause), scan->Status.load());
        tab->sbPauseContinue->click();
        ASSERT_TRUE(qbtest::PumpUntil([&] { return scan->Status != gpsPause; }));
        tab->sbStop->click();
        ASSERT_TRUE(qbtest::PumpUntil([&] { return scan->IsEnded(false); }));
        // A scan ended by Stop finishes as gpsAboarted, not gpsEnded.
        EXPECT_EQ(int32_t(gpsAboarted), scan->Status.load());
    }
    // cbThemes enabled again shows the window has handled the scan's end.
    ASSERT_TRUE(qbtest::PumpUntil([&] { return W().Ctl("cbThemes")->isEnabled(); }));
    ASSERT_FALSE(taskbar.empty());
    EXPECT_EQ(1.0, taskbar.back()); // the end shows a full bar
    // Closing the last tab empties the taskbar button's progress.
    tab->ScanTab->OnCloseClick();
    ASSERT_TRUE(qbtest::PumpUntil([&] { return Scans() == 0; }));
    // The reset to zero may come after the tab count drops, so it is waited for, up to two
    // seconds, and then checked.
    qbtest::PumpUntil([&] { return taskbar.back() == 0.0; }, std::chrono::seconds(2));
    EXPECT_EQ(0.0, taskbar.back());
}

TEST_F(ScanStartGui, TheCrashGuardKeepsAScanStartedFromTheWindowUntilItsEnd) {
    // A run that dies while the scan reads its files must be found at the next start: the
    // guard holds the scan's report from the start of its pools to its end, paused included.
    for (int i = 0; i < 60; ++i) {
        // Same scheme as in the pause test: 60 files of one size, each with different content.
        QByteArray data(1 << 20, char('a' + i % 7));
        data[data.size() - 1] = char(i);
        Write(QStringLiteral("tree/big%1.bin").arg(i).toLatin1().constData(), data);
    }
    ASSERT_NE(nullptr, gCrashFiles);
    // Before any scan the crash record holds no scan parameters.
    EXPECT_EQ(gCrashFiles->GetLastScanParams(), QString());
    Tick(box.file("tree"));
    Start();
    ASSERT_EQ(1, Scans());
    TScan *scan = W().ScanList()->GetScan(0);
    ASSERT_TRUE(qbtest::PumpUntil([&] { return scan->Window->TabBuilt(); }));
    auto *tab = dynamic_cast<TScanResultTab *>(scan->Window);
    ASSERT_NE(nullptr, tab);
    // The scan is paused so the record can be read while its pools still hold it; a scan already
    // ended reaches the skip below.
    if (!scan->IsEnded(false)) {
        tab->sbPauseContinue->click();
        ASSERT_TRUE(qbtest::PumpUntil([&] { return scan->Status == gpsPause || scan->IsEnded(false); }));
    }
    if (scan->IsEnded(false)) GTEST_SKIP() << "the scan ended before it could be paused";
    // While the scan is paused, the record must name both its criteria and its parameters.
    const QString running = gCrashFiles->GetLastScanParams();
    EXPECT_TRUE(running.contains("sCriteria:")) << running.toStdString();
    EXPECT_TRUE(running.contains("sScanParams:")) << running.toStdString();
    tab->sbPauseContinue->click();
    ASSERT_TRUE(qbtest::PumpUntil([&] { return scan->Status != gpsPause; }));
    tab->sbStop->click();
    ASSERT_TRUE(qbtest::PumpUntil([&] { return scan->IsEnded(false); }));
    // Waits for the window's end handling, after which the record must be empty again.
    ASSERT_TRUE(qbtest::PumpUntil([&] { return W().Ctl("cbThemes")->isEnabled(); }));
    // Ended: a later death of the program is no crash during a scan.
    EXPECT_EQ(gCrashFiles->GetLastScanParams(), QString());
}

TEST_F(ScanStartGui, StartRunsTheTickedFolderToAResultTab) {
    Tick(box.file("tree"));
    // Exactly one checked path: the scan's only location.
    ASSERT_EQ(1, W().Tree()->GetCheckedPaths().size());
    W().SetScanMode(0);
    Start();
    ASSERT_TRUE(refusals.isEmpty()) << refusals.join('\n').toStdString();
    ASSERT_EQ(1, Scans());
    TScan *scan = W().ScanList()->GetScan(0);
    // No Stop here: the scan runs over the four files to its own end.
    ASSERT_TRUE(qbtest::PumpUntil([&] { return scan->IsEnded(false); }));
    // The first scan started in the window gets search id 1.
    EXPECT_EQ(1, scan->Params.SearchId);
    EXPECT_EQ(0, scan->Criteria.iMode);
    auto *tab = dynamic_cast<TScanResultTab *>(scan->Window);
    ASSERT_NE(nullptr, tab);
    EXPECT_TRUE(tab->TabBuilt());
    EXPECT_EQ(1, tab->GridGroupCount()); // the three files of "same"
    // All four files count as files to scan, the differing d.bin included.
    EXPECT_EQ(4, scan->FilesToScan);
    // The window shows the result page with the scan's header.
    EXPECT_EQ(W().Ctl("tsScanResult"), W().PageControl("pcMain")->currentWidget());
    EXPECT_NE(nullptr, W().Ctl("pScanResult"));
}

TEST_F(ScanStartGui, QuittingWithAResultTabOpenAsksInWords) {
    Tick(box.file("tree"));
    Start();
    ASSERT_EQ(1, Scans());
    TScan *scan = W().ScanList()->GetScan(0);
    ASSERT_TRUE(qbtest::PumpUntil([&] { return scan->IsEnded(true); }));
    // Quit confirmation is on by default, so each close asks first.
    ASSERT_TRUE(W().Ctl<QCheckBox>("cbConfimationQuit")->isChecked()); // the default
    QStringList asked;
    QList<int> kinds;
    // The seam's return value is the user's choice: 7 makes the first close refuse, 6 lets the
    // second one through.
    int answer = 7;
    // Takes the place of the message box and records each text and kind it was asked to show.
    MainMsgSeam() = [&](const QString &text, int kind) {
        asked << text;
        kinds << kind;
        return answer;
    };
    const QString question = "One or more \"Results\" tabs are still open.\r\n\r\n"
                             "Do you really want to quit Quellbrook?";
    // No keeps the window and its results; Yes lets it close.
    EXPECT_FALSE(W().close());
    EXPECT_TRUE(W().isVisible());
    answer = 6;
    EXPECT_TRUE(W().close());
    // The seam is cleared before the checks, so nothing left after the test refers to these
    // locals.
    MainMsgSeam() = nullptr;
    // Each close asked once, with the same text and the kind Confirmation.
    EXPECT_EQ(asked, QStringList({question, question}));
    EXPECT_EQ(kinds, QList<int>({int(Confirmation), int(Confirmation)}));
}

TEST_F(ScanStartGui, TwoClicksASecondApartStartOneScan) {
    Tick(box.file("tree"));
    W().Ctl<QAbstractButton>("bStart")->click();
    // 1000 ms after the first click is still inside the guard: no second scan.
    now += 1000;
    W().Ctl<QAbstractButton>("bStart")->click();
    EXPECT_EQ(1, Scans());
    now += 600; // 1600 ms after the first
    W().Ctl<QAbstractButton>("bStart")->click();
    EXPECT_EQ(2, Scans());
    // Ids count up per started scan; the second gets 2.
    EXPECT_EQ(2, W().ScanList()->GetScan(1)->Params.SearchId);
}

TEST_F(ScanStartGui, RefusedStartsSayWhyAndStartNothing) {
    Tick(box.file("tree"));
    // The database still opening: refused, and the click counts for the guard.
    dbState = 1;
    W().Ctl<QAbstractButton>("bStart")->click();
    EXPECT_EQ(0, Scans());
    // The only refusal so far names the database not yet fully started.
    ASSERT_EQ(1, refusals.size());
    EXPECT_TRUE(refusals[0].contains("not yet fully started"));
    dbState = 0;
    // 500 ms after the refused click: still within the guard. Nothing starts and no refusal is
    // added, although the database is ready.
    now += 500;
    W().Ctl<QAbstractButton>("bStart")->click();
    EXPECT_EQ(1, refusals.size()); // ignored within the guard time
    // Moves 2500 ms past the refused click, beyond the guard, for the next start.
    now += 2000;

    // A size filter whose maximum is below its minimum.
    W().Ctl<QAbstractButton>("tsMinMaxFileSize")->setChecked(true);
    W().Ctl<QLineEdit>("leFileSizeMin")->setText("5");
    W().Ctl<QLineEdit>("leFileSizeMax")->setText("0");
    // Minimum 5 with maximum 0 while the row is on: refused before any scan is made.
    Start();
    EXPECT_EQ(0, Scans());
    ASSERT_EQ(2, refusals.size());
    EXPECT_TRUE(refusals[1].contains("below the minimum"));
    // The row is switched off again, so the next start can fail only for the missing folder.
    W().Ctl<QAbstractButton>("tsMinMaxFileSize")->setChecked(false);

    // The ticked folder removed before Start: reported, not scanned as empty.
    ASSERT_TRUE(QDir(box.file("tree")).removeRecursively());
    // The folder was ticked while it existed; the start finds it gone.
    Start();
    EXPECT_EQ(0, Scans());
    ASSERT_EQ(3, refusals.size());
    EXPECT_TRUE(refusals[2].contains("no longer exists"));
}

TEST_F(ScanStartGui, RowBoxesEnableTheirControlsAndTheModeShowsItsTabs) {
    auto *box = W().Ctl<QAbstractButton>("tsMinMaxFileSize");
    ASSERT_NE(nullptr, box);
    // Unticking the row's box disables its edits and unit combos; ticking it enables them.
    box->setChecked(false);
    EXPECT_FALSE(W().Ctl("leFileSizeMin")->isEnabled());
    EXPECT_FALSE(W().Ctl("cbFileSizeMaxUnit")->isEnabled());
    box->setChecked(true);
    EXPECT_TRUE(W().Ctl("leFileSizeMin")->isEnabled());
    EXPECT_TRUE(W().Ctl("cbFileSizeMaxUnit")->isEnabled());
    // Mode 1 hides the file criteria tab and shows the image one; mode 0 swaps them back.
    W().SetScanMode(1);
    EXPECT_EQ(1, W().ScanMode());
    auto *crit = W().PageControl("pcCriteria");
    EXPECT_FALSE(crit->isTabVisible(crit->indexOf(W().Ctl("tsCritFileX"))));
    EXPECT_TRUE(crit->isTabVisible(crit->indexOf(W().Ctl("tsCritImage"))));
    W().SetScanMode(0);
    EXPECT_TRUE(crit->isTabVisible(crit->indexOf(W().Ctl("tsCritFileX"))));
    EXPECT_FALSE(crit->isTabVisible(crit->indexOf(W().Ctl("tsCritImage"))));
}

TEST_F(ScanStartGui, DefaultConfigurationPutsEveryValueBack) {
    // Values a user left behind.
    W().Slider()->SetIndex(5);
    W().Ctl<QAbstractButton>("cbCritFileName")->setChecked(true);
    W().Ctl<QAbstractButton>("tsMinMaxFileSize")->setChecked(true);
    W().Ctl<QLineEdit>("leFileSizeMax")->setText("7");
    W().Ctl<QAbstractButton>("sbVideos")->setChecked(true);
    // Resets the scan page; the dump lists each control as name=value.
    ScanConfigDefault(W());
    const QStringList dump = DumpScanPage(W());
    // Date defaults follow the current day: minimum today at midnight, maximum tomorrow at
    // midnight.
    const QString today = QDate::currentDate().toString("yyyy-MM-dd");
    const QString tomorrow = QDate::currentDate().addDays(1).toString("yyyy-MM-dd");
    for (const QString &expected : QStringList{
             "sbImages=on", "sbVideos=off", "sbAudios=off", "cbFiltDisplayGroupsWith1Item=on",
             "cbCritFileName=off", "cbCritFileSize=off", "cmbCritFileSize=%",
             "cmbCritFileDateTime=s", "cmbCritVideoDuration=min", "cmbCritAudioDuration=min",
             "tsFilenameWildcards=off", "tsPathWildcards=off", "tsMinMaxFileDate=off",
             "tsMinMaxFileSize=off", "cbFilenameWildcardsInv=off", "cbMinMaxFileSizeInv=off",
             "cobFilenameWildcards=*.*", "mPathWildcards=\"\"",
             "dtpFileDateMin=" + today + " 00:00", "dtpFileDateMax=" + tomorrow + " 00:00",
             "leFileSizeMin=\"0\"", "cbFileSizeMinUnit=B", "leFileSizeMax=\"100\"",
             "cbFileSizeMaxUnit=GB", "cbFiltImageOrientation=off", "cmbFiltImageOrientation=Portrait"})
        EXPECT_TRUE(dump.contains(expected)) << expected.toStdString();
    // The defaults select mode 1, not the mode 0 the fixture set.
    EXPECT_EQ(1, W().ScanMode());
    EXPECT_EQ(5, W().Slider()->Index()); // the sensitivity is left where it was
    EXPECT_FALSE(W().Ctl("leFileSizeMax")->isEnabled()); // its row is off
    auto *names = W().Ctl<QComboBox>("cobFilenameWildcards");
    // Six entries in the file name wildcard list; the third carries the heic/heif pattern.
    ASSERT_EQ(6, names->count());
    EXPECT_TRUE(names->itemText(2).contains("*.heic|*.heif"));
    // The page as the defaults left it may start a scan.
    TScanPageState state = ReadScanPage(W());
    state.Locations.push_back(TScanPath{box.path(), true});
    EXPECT_TRUE(CheckScanPage(state).isEmpty()) << CheckScanPage(state).join('\n').toStdString();
    EXPECT_FALSE(BuildScanCriteria(state).bDisplayGroupsWith1Item); // similar media compares contents
}

TEST_F(ScanStartGui, HelpButtonsShowTheirBBCodeTexts) {
    std::vector<std::pair<QString, int>> shown;
    // Help texts are captured with their kind instead of shown.
    ScanStartEnv().ShowHelp = [&](const QString &t, int kind) { shown.emplace_back(t, kind); };
    for (const char *n : {"bCritPropertiesHelp", "bCritFileXHelp", "bFiltHelp", "bAllFilesCRC",
                          "bCriteriaDisplayGroupsWith1Item"}) {
        auto *b = W().Ctl<QAbstractButton>(n);
        ASSERT_NE(nullptr, b) << n;
        b->click();
    }
    // One text per click, in button order.
    ASSERT_EQ(5u, shown.size());
    // The three criteria-versus-filters buttons show one text.
    EXPECT_EQ(shown[0], shown[1]);
    EXPECT_EQ(shown[0], shown[2]);
    EXPECT_EQ(6, shown[0].second);
    EXPECT_EQ(7, shown[3].second);
    EXPECT_EQ(9, shown[4].second);
    const QString &criteria = shown[0].first;
    EXPECT_TRUE(criteria.startsWith("[color=#097FA8][size=12]")) << criteria.left(60).toStdString();
    EXPECT_TRUE(criteria.contains("\r\n\r\n\r\n\t\u261B"));
    EXPECT_TRUE(criteria.contains("[color=#097FA8]" + QString(46, ' ') + "\u274A \u274A \u274A[/color]"));
    EXPECT_FALSE(criteria.contains("%0%"));
    // bAllFilesCRC shows two language strings, split by a blank line, one after a ticked ballot
    // box and one after an empty one.
    EXPECT_EQ("\u2611 " + GetLangString(10185) + "\r\n\r\n\u2610 " + GetLangString(10186),
              shown[3].first);
    const QString &groups = shown[4].first;
    // The groups-of-one text bolds three language strings.
    EXPECT_TRUE(groups.contains("[b]" + GetLangString(10988) + "[/b]"));
    EXPECT_TRUE(groups.contains("[b]" + GetLangString(10001) + "[/b]"));
    EXPECT_TRUE(groups.contains("[b]" + GetLangString(10522) + "[/b]"));
}

TEST_F(ScanStartGui, TabCaptionsCountTheCriteriaSwitchedOn) {
    // Caption of the page tab inside the page control pc, trimmed of spaces.
    auto caption = [&](const char *pc, const char *tab) {
        QTabWidget *tabs = W().PageControl(pc);
        return tabs->tabText(tabs->indexOf(W().Ctl(tab))).trimmed();
    };
    // With three criteria on, both the criteria tab and its properties tab end with the circled
    // digit three, U+2462.
    for (const char *n : {"cbCritFileName", "cbCritFileExt", "cbCritFilePath"})
        W().Ctl<QAbstractButton>(n)->setChecked(true);
    EXPECT_TRUE(caption("pcConfig", "tsCriteria").endsWith(QString(" ") + QChar(0x2462)))
        << caption("pcConfig", "tsCriteria").toStdString();
    EXPECT_TRUE(caption("pcCriteria", "tsCritProperties").endsWith(QChar(0x2462)));
    // The names are the language's, not the controls'.
    EXPECT_EQ(GetLangString(10507) + " " + QChar(0x2462), caption("pcConfig", "tsCriteria"));
    EXPECT_EQ(GetLangString(10506), caption("pcConfig", "tsMode"));
    // One filter row on gives the circled one, U+2460, and no circled two.
    W().Ctl<QAbstractButton>("tsMinMaxFileSize")->setChecked(true);
    EXPECT_TRUE(caption("pcConfig", "tsFilters").endsWith(QChar(0x2460)));
    EXPECT_FALSE(caption("pcConfig", "tsFilters").contains(QChar(0x2461)));
    for (const char *n : {"cbCritFileName", "cbCritFileExt", "cbCritFilePath"})
        W().Ctl<QAbstractButton>(n)->setChecked(false);
    // With no criteria on, the count disappears.
    EXPECT_FALSE(caption("pcConfig", "tsCriteria").contains(QChar(0x2462)));
    // A change of language keeps the counts.
    W().ApplyTexts();
    EXPECT_TRUE(caption("pcConfig", "tsFilters").endsWith(QChar(0x2460)));
}

// F4 starts as the Start button does and F3 with one analysis thread; each start logs its banner,
// its criteria and its parameters.
TEST_F(ScanStartGui, F4AndF3StartScansThatLogTheirParameters) {
    Tick(box.file("tree"));
    // Each key press is made with the configuration page in front.
    W().PageControl("pcMain")->setCurrentWidget(W().Ctl("tsScanConfig"));
    ASSERT_TRUE(HandleMainKey(W(), Qt::Key_F4, Qt::NoModifier));
    ASSERT_TRUE(refusals.isEmpty()) << refusals.join('\n').toStdString();
    ASSERT_EQ(1, Scans());
    // The first scan ends before the clock moves 2000 ms past the guard for F3.
    ASSERT_TRUE(qbtest::PumpUntil([&] { return AllEnded(); }));
    now += 2000;
    W().PageControl("pcMain")->setCurrentWidget(W().Ctl("tsScanConfig"));
    ASSERT_TRUE(HandleMainKey(W(), Qt::Key_F3, Qt::NoModifier));
    ASSERT_EQ(2, Scans());
    // F3's scan runs one analysis thread.
    EXPECT_EQ(1, W().ScanList()->GetScan(1)->Params.NumMaxThread);
    ASSERT_TRUE(qbtest::PumpUntil([&] { return AllEnded(); }));
    int starts = 0;
    // Log records are walked in order, and the n-th start banner must carry n: "(1)", then "(2)".
    for (const TLogRecordText &r : harness->Records()) {
        if (!r.Text.contains("Starting new scan")) continue;
        ++starts;
        EXPECT_TRUE(r.Text.contains(QString("STARTING   SCAN   (%1)").arg(starts)));
        EXPECT_TRUE(r.Text.contains("sCriteria:"));
        EXPECT_TRUE(r.Text.contains("sScanParams:"));
        EXPECT_TRUE(r.Text.contains("NumMaxThread:"));
    }
    EXPECT_EQ(2, starts);
}

TEST_F(ScanStartGui, MediaFilterControlsReachTheScanCriteria) {
    auto tick = [&](const char *box) { W().Ctl<QAbstractButton>(box)->setChecked(true); };
    tick("cbFiltImageDimension");
    // 70000 reaches the criteria unchanged; no limit is applied on the way.
    W().Ctl<QLineEdit>("eFiltImageDimensionWidth")->setText("70000");
    W().Ctl<QLineEdit>("eFiltImageDimensionHeight")->setText("480");
    // The delta unit at index 1 arrives as cuPixels.
    W().Ctl<QComboBox>("cmbFiltImageDimensionDelta")->setCurrentIndex(1);
    tick("cbFiltImageMetadataDeviceName");
    W().Ctl<QLineEdit>("eFiltImageMetadataDeviceName")->setText("Canon*");
    tick("cbFiltImageMetadataDateTime");
    W().Ctl<QDateTimeEdit>("dtpFiltImageMetadataDateTime")
        ->setDateTime(QDateTime(QDate(2021, 6, 5), QTime(14, 30, 15)));
    tick("cbFiltAudioBitrate");
    W().Ctl<QLineEdit>("eFiltAudioBitrate")->setText("320");
    W().Ctl<QComboBox>("cmbFiltAudioBitrate")->setCurrentIndex(1);
    // A row left off keeps its value out of the scan.
    W().Ctl<QLineEdit>("eFiltVideoDimensionWidth")->setText("640");
    TScanPageState state = ReadScanPage(W());
    // Mode 2 is set on the state read from the page, not on the window, before the criteria are
    // built.
    state.Mode = 2;
    const TScanCriteria c = BuildScanCriteria(state);
    EXPECT_EQ(70000, c.Image.Width.Value);
    EXPECT_EQ(480, c.Image.Height.Value);
    EXPECT_EQ(int32_t(cuPixels), c.Image.DimensionDelta.iUnit);
    EXPECT_EQ(QStringLiteral("Canon*"), c.Image.DeviceName.Value);
    // 2021-06-05 14:30:15 counted as UTC seconds: 1609459200 for 2021-01-01, plus 155 days
    // (13392000), plus 52215 s, gives 1622903415.
    EXPECT_EQ(1622903415u, c.Image.DateTime.Value); // the shown wall-clock time
    // 320 in the unit at index 1 arrives as 320000.
    EXPECT_EQ(320000, c.Audio.Bitrate.Value);
    // The video dimension row is not ticked, so its 640 is ignored and bOn stays false.
    EXPECT_FALSE(c.Video.Width.bOn);
}

} // namespace scanstartguitest
