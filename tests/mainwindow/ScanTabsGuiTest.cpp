// The result tabs of running scans on real widgets, offscreen: the headers flow in rows through
// the strip (and again when it is resized or a scan goes), a click on a header shows its scan,
// and the status machine of a real scan sets the real buttons, progress box, pausing bar and
// cursor as it moves from status to status. A screenshot of the strip goes under the build
// folder.
#include "mainwindow/ScanResultTab.h"

#include "../scan/ScriptedPool.h"

#include "scan/ScanDispatcher.h"
#include "scan/ScanList.h"

#include "platform/Messages.h"
#include "platform/Thread.h"
#include "startup/Lang.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QStackedWidget>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <thread>

using pooltest::ScriptedPool;

namespace scantabsguitest {

void PumpUntil(const std::function<bool()> &done, int ms = 3000) {
    QElapsedTimer t;
    t.start();
    do {
        platform::CheckSynchronize();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (done()) return;
        QThread::msleep(1);
    } while (t.elapsed() < ms);
}

void Release(QWidget *w) {
    const QPointF at(2, 2);
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    QCoreApplication::sendEvent(w, &release);
}

class Phase : public IPendingIdentification {
public:
    void Destroy() override {}
};

// The main window's part that holds the scans: the page control with its configuration and
// result pages, the result page's right panel with the strip of headers on top, the scan list
// and the main window's message handling.
class ScanTabsGui : public ::testing::Test {
protected:
    ScanTabsGui() {
        // The built-in English texts.
        lang = std::make_unique<TLangResources>(langDir.path(), "<Quellbrook>");
        lang->SetSource(3);
        gLangResources = lang.get();
        tsScanConfig = new QWidget;
        tsScanResult = new QWidget;
        pcMain.addWidget(tsScanConfig);
        pcMain.addWidget(tsScanResult);
        auto *page = new QVBoxLayout(tsScanResult);
        page->setContentsMargins(0, 0, 0, 0);
        pScanResultRight = new QWidget(tsScanResult);
        page->addWidget(pScanResultRight);
        auto *right = new QVBoxLayout(pScanResultRight);
        right->setContentsMargins(0, 0, 0, 0);
        right->setSpacing(0);
        pScanResultTabs = new QWidget(pScanResultRight);
        pScanResultTabs->setObjectName(QStringLiteral("pScanResultTabs"));
        pScanResultTabs->setMinimumHeight(30);
        pScanResultTabs->setAutoFillBackground(true);
        right->addWidget(pScanResultTabs);
        right->addStretch(0);
        strip =
            std::make_unique<TScanTabsStrip>(pScanResultTabs, &pcMain, tsScanConfig, tsScanResult);
        list = std::make_unique<TScanList>(strip.get());
        strip->SetList(list.get());
        handler = std::make_unique<TScanMessageHandler>(list.get());
        handler->OnBuildTab = [this](TScan *scan) {
            auto *tab = static_cast<TScanResultTab *>(scan->Window);
            tab->cbShowHint = &cbShowHint;
            tab->OnAutomation = [this] { ++automation; };
            tab->Build(scan);
            afterBuild = Snap(*tab);
        };
        handler->OnTip = [this](int32_t tip) { tips.push_back(tip); };
        pcMain.setCurrentWidget(tsScanResult);
        pcMain.resize(420, 480);
        pcMain.show();
    }
    ~ScanTabsGui() override {
        // Scripted pools never end on their own: let the list delete every scan.
        for (int i = 0; i < list->GetCount(true); ++i)
            if (!list->GetScan(i)->IsEnded(false)) list->GetScan(i)->Status = gpsAboarted;
        handler.reset();
        list.reset();
        gLangResources = nullptr;
    }

    // A scan whose result tab it owns, listed while its identification runs (phase) or at once.
    TScan *AddScan(int32_t id, const QStringList &criteria, IPendingIdentification *phase,
                   ScriptedPool **pools = nullptr) {
        auto tab = std::make_unique<TScanResultTab>(pScanResultRight, pScanResultTabs, list.get());
        TScanParams params;
        params.SearchId = id;
        auto scan = std::make_unique<TScan>(tab.get(), handler.get(), params,
                                            pooltest::Criteria(criteria), QStringList{"/a"}, false,
                                            std::vector<std::vector<TShareDesc>>{});
        scan->OwnedWindow = std::move(tab);
        for (int8_t slot = 0; pools && slot < 4; ++slot) {
            auto pool = std::make_unique<ScriptedPool>(scan.get(), slot);
            pools[slot] = pool.get();
            scan->SetPool(slot, std::move(pool));
        }
        return list->AddScan(phase, std::move(scan));
    }
    // A scan whose identification ends now, with items in one slot: the main window builds its
    // tab and starts it, and the pool of that slot runs.
    TScan *StartScan(int32_t id, const QStringList &criteria, ScriptedPool **pools, int slot,
                     int items) {
        TScan *scan = AddScan(id, criteria, &phase, pools);
        pools[slot]->Fill(items);
        platform::PostMessage(handler.get(), scanmsg::kIdentificationEnded, uintptr_t(&phase), 0);
        PumpUntil([&] { return pools[slot]->starts == 1; });
        EXPECT_EQ(1, pools[slot]->starts);
        return scan;
    }
    // A scan whose identification has just ended: its tab is built and it is listed idle.
    TScan *AddBuiltScan(int32_t id) {
        TScan *scan = AddScan(id, {"content=1"}, nullptr);
        Tab(scan).Build(scan);
        scan->TabBuilt();
        scan->Status = gpsEnded;
        return scan;
    }
    static TScanResultTab &Tab(TScan *scan) { return *static_cast<TScanResultTab *>(scan->Window); }
    void SetStripWidth(int width) {
        pcMain.resize(width, pcMain.height());
        PumpUntil([&] { return pScanResultTabs->width() == width; });
        ASSERT_EQ(width, pScanResultTabs->width());
    }
    int StripHeight() {
        PumpUntil([] { return false; }, 30);
        return pScanResultTabs->height();
    }

public:
    // What the status machine sets on the tab.
    struct State {
        int stopEnabled, stopDown, pauseEnabled, pauseDown, foldersEnabled, pausingBar, hourglass;
        bool operator==(const State &o) const = default;
    };
    static State Snap(const TScanResultTab &t) {
        const QCursor *c = QGuiApplication::overrideCursor();
        return {t.sbStop->isEnabled(),
                t.sbStop->isChecked(),
                t.sbPauseContinue->isEnabled(),
                t.sbPauseContinue->isChecked(),
                t.sbFilterFolders->isEnabled(),
                !t.pbPausing->isHidden(),
                c && c->shape() == Qt::WaitCursor};
    }

protected:
    qbtest::TempDir langDir;
    std::unique_ptr<TLangResources> lang;
    QStackedWidget pcMain;
    QWidget *tsScanConfig, *tsScanResult, *pScanResultRight, *pScanResultTabs;
    QCheckBox cbShowHint;
    std::unique_ptr<TScanTabsStrip> strip;
    std::unique_ptr<TScanList> list;
    std::unique_ptr<TScanMessageHandler> handler;
    Phase phase; // the identification of the scan being started
    State afterBuild{};
    int automation = 0;
    std::vector<int32_t> tips;
};

std::ostream &operator<<(std::ostream &os, const ScanTabsGui::State &s) {
    return os << "stop " << s.stopEnabled << '/' << s.stopDown << " pause " << s.pauseEnabled << '/'
              << s.pauseDown << " folders " << s.foldersEnabled << " pausing bar " << s.pausingBar
              << " hourglass " << s.hourglass;
}

TEST_F(ScanTabsGui, HeadersFlowInRowsThroughTheStrip) {
    // A wide header first, then three of one width.
    TScan *scans[4];
    const int32_t ids[] = {2000000000, 1, 2, 3};
    for (int i = 0; i < 4; ++i) scans[i] = AddBuiltScan(ids[i]);
    QPointer<TScanTab> h[4];
    for (int i = 0; i < 4; ++i) h[i] = Tab(scans[i]).ScanTab;
    EXPECT_EQ(h[1]->lCaption->text(), "Result  [1]");
    // Caption at 10, close picture 10 after it, 2 after that.
    EXPECT_EQ(h[1]->imClose->x(), 10 + h[1]->lCaption->width() + 10);
    EXPECT_EQ(h[1]->width(), h[1]->imClose->x() + h[1]->imClose->width() + 2);
    EXPECT_EQ(h[1]->height(), 30);
    EXPECT_EQ(h[1]->pTabProgress->geometry(), QRect(0, 28, h[1]->width(), 2));
    const int ww = h[0]->width(), w = h[1]->width();
    ASSERT_EQ(w, h[2]->width());
    ASSERT_EQ(w, h[3]->width());
    ASSERT_GT(ww, w + 2); // the wide header does not fit where a narrow one just does

    struct Case {
        int stripWidth;
        QPoint at[4];
        int height;
    };
    const Case cases[] = {
        // The wide one and the first narrow one fill the row exactly; +3 between headers.
        {ww + 3 + w, {{0, 1}, {ww + 3, 1}, {0, 33}, {w + 3, 33}}, 30 + 32},
        // One pixel less: the second narrow one joins the next row.
        {ww + 3 + w - 1, {{0, 1}, {0, 33}, {w + 3, 33}, {0, 65}}, 30 + 2 * 32},
        // Narrower than the wide header: even as the first header it opens a row of its own.
        {ww - 1, {{0, 33}, {0, 65}, {0, 97}, {0, 129}}, 30 + 4 * 32},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stripWidth);
        SetStripWidth(c.stripWidth); // a new width lays the headers out again
        for (int i = 0; i < 4; ++i) EXPECT_EQ(c.at[i], h[i]->pos()) << i;
        EXPECT_EQ(c.height, StripHeight());
    }

    // A click on a header shows its scan and marks the header; the other one is put back.
    list->ShowScan(scans[0]);
    EXPECT_TRUE(h[0]->Selected());
    Release(h[2]->lCaption);
    EXPECT_TRUE(h[2]->Selected());
    EXPECT_FALSE(h[0]->Selected());
    EXPECT_FALSE(Tab(scans[2]).pScanResult->isHidden());
    EXPECT_TRUE(Tab(scans[0]).pScanResult->isHidden());
    EXPECT_EQ(list->GetVisibleScan(), scans[2]);

    // A deleted scan takes its header with it and the rest close up.
    SetStripWidth(ww + 3 + w);
    list->DeleteScan(scans[1], true);
    EXPECT_TRUE(h[1].isNull());
    EXPECT_EQ(QPoint(ww + 3, 1), h[2]->pos());
    EXPECT_EQ(QPoint(0, 33), h[3]->pos());
    EXPECT_EQ(62, StripHeight());

    // The picture: two rows, the shown scan's header marked, progress along the headers.
    SetStripWidth(ww + 3 + w + 3 + w / 2);
    Tab(scans[2]).ShowProgress(42.5f, QStringLiteral("42.5%"));
    Tab(scans[0]).ShowProgress(100.0f, QStringLiteral("100%"));
    EXPECT_EQ(h[2]->sTabProgress->width(), w * 42 / 100);
    EXPECT_EQ(h[0]->sTabProgress->width(), ww);
    StripHeight();
    const QString folder = QCoreApplication::applicationDirPath() + "/../screenshots";
    QDir().mkpath(folder);
    const QImage shot = pcMain.grab().toImage();
    ASSERT_TRUE(shot.save(folder + "/scan-headers.png"));
    EXPECT_EQ(shot.width(), pScanResultTabs->width());
}

TEST_F(ScanTabsGui, TheStatusMachineSetsTheRealControls) {
    ScriptedPool *pools[4] = {};
    TScan *scan = StartScan(7, {"content=1"}, pools, 0, 3);
    ASSERT_EQ(1, pools[0]->starts);
    TScanResultTab &tab = Tab(scan);

    // Identical content: the files and folders filters, no media filters; the folders filter
    // waits for the end.
    EXPECT_TRUE(!tab.sbFilterFiles->isHidden() && tab.sbFilterFiles->isEnabled());
    EXPECT_FALSE(tab.sbFilterFolders->isHidden());
    for (QToolButton *media : {tab.sbFilterFTimage, tab.sbFilterFTvideo, tab.sbFilterFTaudio})
        EXPECT_TRUE(media->isHidden()) << media->objectName().toStdString();
    EXPECT_EQ(tab.sbStop->objectName(), "sbStop");
    EXPECT_EQ(tab.sbStop->text(), "Stop");
    EXPECT_EQ(tab.sbPauseContinue->toolTip(), "Pause / Continue");
    // Built while WaitingRun: everything off.
    EXPECT_EQ((State{0, 0, 0, 0, 0, 0, 0}), afterBuild);

    struct Step {
        const char *what;
        std::function<void()> act;
        int32_t status;
        State state;
    };
    auto fromThread = [](const std::function<void()> &f) { std::thread(f).join(); };
    const Step steps[] = {
        {"started", [] {}, gpsRun, {1, 0, 1, 0, 0, 0, 0}},
        {"pause clicked", [&] { tab.sbPauseContinue->click(); }, gpsPausing, {1, 0, 0, 1, 0, 1, 1}},
        {"one of four threads paused",
         [&] { fromThread([&] { scan->PostToDispatcher(scanmsg::kPoolThreads, 4, 1); }); },
         gpsPausing,
         {1, 0, 0, 1, 0, 1, 1}},
        {"all threads paused",
         [&] { fromThread([&] { pools[0]->AllPaused(); }); },
         gpsPause,
         {1, 0, 1, 1, 0, 0, 0}},
        {"continue clicked", [&] { tab.sbPauseContinue->click(); }, gpsRun, {1, 0, 1, 0, 0, 0, 0}},
        // The click itself leaves the speed button down.
        {"stop clicked", [&] { tab.sbStop->click(); }, gpsAborting, {0, 1, 0, 0, 0, 0, 1}},
        {"last thread ended",
         [&] { fromThread([&] { pools[0]->End(); }); },
         gpsAboarted,
         {0, 1, 0, 0, 0, 0, 0}},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        PumpUntil([&] { return scan->Status == s.status; });
        PumpUntil([] { return false; }, 20);
        EXPECT_EQ(GetGroupPoolStatusName(s.status), GetGroupPoolStatusName(scan->Status));
        EXPECT_EQ(s.state, Snap(tab));
        if (std::string(s.what) == "one of four threads paused") {
            EXPECT_EQ(4, tab.pbPausing->maximum());
            EXPECT_EQ(1, tab.pbPausing->value());
        }
    }
    EXPECT_EQ(0, automation); // a stopped scan runs no automation
}

TEST_F(ScanTabsGui, AnEndedScanOffersItsFoldersAndCloses) {
    struct Case {
        QStringList criteria;
        bool identical;
    };
    for (const Case &c :
         {Case{{"content=1"}, true}, Case{{"mode=1", "image=1", "video=0", "audio=1"}, false}}) {
        SCOPED_TRACE(c.criteria.join(' ').toStdString());
        tips.clear();
        automation = 0;
        cbShowHint.setChecked(true);
        ScriptedPool *pools[4] = {};
        const int running = c.identical ? 0 : 1;
        TScan *scan = StartScan(3, c.criteria, pools, running, 4);
        TScanResultTab &tab = Tab(scan);
        QPointer<TScanTab> header = tab.ScanTab;
        list->ShowScan(scan);

        // The media filters follow the kinds searched for.
        EXPECT_EQ(!c.identical, tab.sbFilterFTimage->isEnabled());
        EXPECT_FALSE(tab.sbFilterFTvideo->isEnabled());
        EXPECT_EQ(!c.identical, tab.sbFilterFTaudio->isEnabled());
        for (QToolButton *media : {tab.sbFilterFTimage, tab.sbFilterFTvideo, tab.sbFilterFTaudio})
            EXPECT_EQ(c.identical, media->isHidden());
        EXPECT_EQ(!c.identical, tab.sbFilterFiles->isHidden());
        EXPECT_EQ(!c.identical, tab.sbFilterFolders->isHidden());

        // All items handed out: still below a hundred until the pool has ended.
        pools[running]->Shares[0]->Done = 4;
        scan->UpdateThreadsDisplay(false);
        EXPECT_EQ(tab.lProgress->text(), "99.9%");
        const int track = tab.pProgress->width() - 2;
        EXPECT_EQ(tab.imProgress->width(), int(99.9f * float(track) / 100.0f));
        EXPECT_EQ(header->Progress(), 99);

        std::thread([&] { pools[running]->End(); }).join();
        PumpUntil([&] { return scan->Status == gpsEnded; });
        ASSERT_EQ("Ended", GetGroupPoolStatusName(scan->Status));
        EXPECT_EQ((State{0, 0, 0, 0, c.identical, 0, 0}), Snap(tab));
        EXPECT_EQ(tab.lProgress->text(), "100%");
        EXPECT_EQ(tab.imProgress->width(), track);
        EXPECT_EQ(header->sTabProgress->width(), header->width());
        EXPECT_EQ(1, automation);
        PumpUntil([&] { return tips.size() == 3; }, 3000);
        EXPECT_EQ((std::vector<int32_t>{2, 4, 5}), tips);

        // The header's close picture deletes the ended scan with its header and panel.
        QPointer<QWidget> panel = tab.pScanResult;
        Release(header->imClose);
        PumpUntil([&] { return list->GetCount(true) == 0; });
        EXPECT_EQ(0, list->GetCount(true));
        EXPECT_TRUE(header.isNull());
        EXPECT_TRUE(panel.isNull());
        EXPECT_EQ(pcMain.currentWidget(), tsScanConfig);
        pcMain.setCurrentWidget(tsScanResult);
    }
}

TEST_F(ScanTabsGui, TheMainWindowMayFreeItsPanelsBeforeTheScans) {
    ScriptedPool *pools[4] = {};
    TScan *scan = StartScan(5, {"content=1"}, pools, 0, 2);
    TScanResultTab &tab = Tab(scan);
    ASSERT_TRUE(tab.ButtonEnabled(eScanButton::Stop));
    // The right panel goes with the strip, the headers and the result panels in it.
    delete pScanResultRight;
    EXPECT_TRUE(tab.ScanTab.isNull());
    EXPECT_TRUE(tab.pScanResult.isNull());
    EXPECT_FALSE(tab.ButtonEnabled(eScanButton::Stop));
    // The scan still stops, ends and is laid out and deleted without its controls.
    scan->Stop(false);
    std::thread([&] { pools[0]->End(); }).join();
    PumpUntil([&] { return scan->Status == gpsAboarted; });
    EXPECT_EQ("Aboarted", GetGroupPoolStatusName(scan->Status));
    EXPECT_EQ(nullptr, QGuiApplication::overrideCursor());
    scan->UpdateThreadsDisplay(true);
    list->ArrangeScanButtons();
    EXPECT_TRUE(list->DeleteScan(scan, true));
}

TEST_F(ScanTabsGui, ARunningScanClosedFromItsHeaderStopsAndGoes) {
    cbShowHint.setChecked(true);
    ScriptedPool *pools[4] = {};
    TScan *scan = StartScan(9, {"content=1"}, pools, 0, 2);
    QPointer<TScanTab> header = Tab(scan).ScanTab;
    // The question on stopping is answered Yes by the user.
    QString question;
    QTimer::singleShot(50, [&] {
        QWidget *dialog = QApplication::activeModalWidget();
        ASSERT_NE(nullptr, dialog);
        question = dialog->findChild<QLabel *>(QStringLiteral("lMessage"))->text();
        dialog->findChild<QPushButton *>(QStringLiteral("bYes"))->click();
    });
    Release(header->imClose);
    EXPECT_EQ(question, "Do you really want to stop searching?");
    EXPECT_EQ("Aborting", GetGroupPoolStatusName(scan->Status));
    EXPECT_EQ(1, pools[0]->aborts);
    std::thread([&] { pools[0]->End(); }).join();
    PumpUntil([&] { return list->GetCount(true) == 0; });
    EXPECT_EQ(0, list->GetCount(true));
    EXPECT_TRUE(header.isNull());
    // Deleted at its stop: neither tips nor automation.
    PumpUntil([] { return false; }, 700);
    EXPECT_TRUE(tips.empty());
    EXPECT_EQ(0, automation);
}

} // namespace scantabsguitest
