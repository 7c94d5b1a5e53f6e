// Stopping a paused scan from the real main window: the scan is started from the window's page,
// paused with its tab's Pause button and stopped with its Stop button, and must end at once as a
// stopped scan, whichever phase the pause came in. The identification window's Cancel does the
// same for a walk that is paused, and the window's close for a paused or running scan.
#include "MainWindowScan.h"

#include "mainwindow/PrepareGroopPool.h"
#include "media/decode/FFmpegLib.h"
#include "media/pools/SimilarScan.h"
#include "scan/pools/ScanGroup.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

using qbtest::MainWindowScan;

namespace {

// Long enough for the tab's own timers to run; far shorter than any wait for a Resume.
constexpr std::chrono::seconds kPromptly(5);

class ScanPauseStopGui : public MainWindowScan {
protected:
    // Pairs of large sparse files (no disk space, but read and hashed in full): the comparison
    // runs for seconds.
    void PutLargePairs(int pairs) {
        for (const char *dir : {"a", "b"}) QDir().mkpath(tree + '/' + dir);
        for (int i = 0; i < pairs; ++i)
            for (const char *dir : {"a", "b"}) {
                const QString name = tree + '/' + dir + "/large" + QString::number(i) + ".bin";
                ASSERT_EQ(platform::WriteNewFile(name, QByteArray(1, 'z')), 0u);
                ASSERT_TRUE(QFile::resize(name, (qint64(256) << 20) + i));
            }
    }
    // The window again after a test closed it, as the fixture opens it.
    void Reopen() {
        harness = std::make_unique<qbtest::MainWindowHarness>(QStringLiteral("QBK Blue"),
                                                              [](qbtest::MainWindowHarness &) {
                                                                  InstallScanConfigHooks();
                                                                  InstallResultGrid();
                                                                  InstallResultTabHandlers();
                                                              });
        W().show();
        W().resize(1400, 900);
    }
    // Pictures of one size, each of its own colour: the similar-images search decodes them all.
    void PutPictures(int count) {
        QDir().mkpath(tree);
        for (int i = 0; i < count; ++i) {
            QImage picture(3000, 2000, QImage::Format_RGB32);
            picture.fill(QColor::fromHsv((i * 37) % 360, 200, 200));
            QPainter painter(&picture);
            painter.drawText(100, 100, QString::number(i));
            painter.end();
            ASSERT_TRUE(picture.save(tree + "/p" + QString::number(i) + ".jpg", "JPG", 90));
        }
    }
    TScan *StartScan(int mode = 0) {
        W().Tree()->SetPathCheck(tree, true);
        W().SetScanMode(mode);
        W().Ctl<QAbstractButton>("bStart")->click();
        if (!refusals.isEmpty() || W().ScanList()->GetCount(true) != 1) return nullptr;
        return W().ScanList()->GetScan(0);
    }
    // Pause from the scan's tab, then Stop: the scan ends at once as a stopped scan, and its
    // tab closes.
    void PauseThenStop(TScan *scan) {
        auto *tab = dynamic_cast<TScanResultTab *>(scan->Window);
        ASSERT_NE(nullptr, tab);
        tab->sbPauseContinue->click();
        ASSERT_TRUE(
            qbtest::PumpUntil([&] { return scan->Status == gpsPause || scan->IsEnded(false); }));
        if (scan->IsEnded(false)) GTEST_SKIP() << "the scan ended before its pause held";
        EXPECT_TRUE(tab->sbStop->isEnabled());
        QElapsedTimer clock;
        clock.start();
        tab->sbStop->click();
        ASSERT_TRUE(qbtest::PumpUntil([&] { return scan->IsEnded(false); }, kPromptly))
            << "a paused scan still " << GetGroupPoolStatusName(scan->Status).toStdString() << " "
            << clock.elapsed() << " ms after Stop";
        // Ended as a stopped scan: its controls are off, and the window takes new scans.
        EXPECT_EQ(int32_t(gpsAboarted), scan->Status.load());
        EXPECT_FALSE(tab->sbStop->isEnabled());
        EXPECT_FALSE(tab->sbPauseContinue->isEnabled());
        EXPECT_TRUE(qbtest::PumpUntil([&] { return W().Ctl("cbThemes")->isEnabled(); }, kPromptly));
        // No report of the stop is still on its way to the scan.
        qbtest::PumpUntil([] { return false; }, std::chrono::milliseconds(200));
        EXPECT_EQ(int32_t(gpsAboarted), scan->Status.load());
        tab->ScanTab->OnCloseClick();
        ASSERT_TRUE(qbtest::PumpUntil([&] { return W().ScanList()->GetCount(true) == 0; }));
        now += 2000; // past the guard time between two starts
    }
};

TEST_F(ScanPauseStopGui, StopEndsAPausedScanAtOnceWhateverThePausedPhase) {
    if (qbtest::BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    struct Phase {
        const char *name;
        // Whether the scan has reached the phase in which the test pauses it.
        bool (*reached)(TScan &);
        int32_t poolStatus; // the comparison's when the pause is asked
    };
    const Phase phases[] = {
        // The tab is shown and the scan runs, but the comparison has not started yet: the
        // moment a user who pauses at once meets.
        {"as the comparison starts", [](TScan &s) { return s.Window->TabBuilt(); }, gpsWaitingRun},
        // The workers hash the large files.
        {"while the files are hashed",
         [](TScan &s) {
             return s.Window->TabBuilt() && s.Pools[0]->Status == gpsRun &&
                    s.Pools[0]->GetThreadCount() > 0;
         },
         gpsRun},
    };
    PutLargePairs(8);
    for (const Phase &phase : phases) {
        SCOPED_TRACE(phase.name);
        TScan *scan = StartScan();
        ASSERT_TRUE(scan) << refusals.join('\n').toStdString();
        ASSERT_TRUE(
            qbtest::PumpUntil([&] { return phase.reached(*scan) || scan->IsEnded(false); }));
        ASSERT_FALSE(scan->IsEnded(false)) << "the scan ended before it could be paused";
        EXPECT_EQ(phase.poolStatus, scan->Pools[0]->Status.load());
        PauseThenStop(scan);
    }
}

TEST_F(ScanPauseStopGui, StopEndsAPausedPictureAnalysisAtOnce) {
    if (qbtest::BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    // The media readers and pools, as the program loads and installs them at its start.
    if (!FFmpegLoaded()) LoadRessources(QString());
    const TMediaPoolFactory saved = gMediaPoolFactory;
    nsScan::InstallMediaPools();
    const std::unique_ptr<void, std::function<void(void *)>> restore(
        this, [saved](void *) { gMediaPoolFactory = saved; });
    PutPictures(96);
    TScan *scan = StartScan(1);
    ASSERT_TRUE(scan) << refusals.join('\n').toStdString();
    ASSERT_TRUE(qbtest::PumpUntil([&] {
        return (scan->Window->TabBuilt() && scan->Pools[1]->GetThreadCount() > 0) ||
               scan->IsEnded(false);
    }));
    if (scan->IsEnded(false)) GTEST_SKIP() << "the pictures were analysed before the pause";
    PauseThenStop(scan);
}

// Fails the test, and ends the test program, when the scope is not left within the limit: a
// close that waits for ever would otherwise stall the whole run.
class Watchdog {
public:
    Watchdog(const char *what, std::chrono::seconds limit)
        : thread_([this, what, limit] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (cv_.wait_for(lock, limit, [this] { return done_; })) return;
              std::fprintf(stderr, "FAILED: %s did not return within %lld s\n", what,
                           static_cast<long long>(limit.count()));
              std::fflush(stderr);
              std::_Exit(1);
          }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

TEST_F(ScanPauseStopGui, ClosingTheWindowEndsAPausedOrRunningScanAtOnce) {
    if (qbtest::BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    struct Case {
        const char *name;
        bool started; // the comparison runs when the test acts
        bool pause;
    };
    const Case cases[] = {
        {"paused as the comparison starts", false, true},
        {"paused while the files are hashed", true, true},
        {"running", true, false},
    };
    PutLargePairs(8);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TScan *scan = StartScan();
        ASSERT_TRUE(scan) << refusals.join('\n').toStdString();
        ASSERT_TRUE(qbtest::PumpUntil([&] {
            return (scan->Window->TabBuilt() &&
                    (!c.started || scan->Pools[0]->GetThreadCount() > 0)) ||
                   scan->IsEnded(false);
        }));
        ASSERT_FALSE(scan->IsEnded(false)) << "the scan ended before the window closed";
        if (c.pause) {
            dynamic_cast<TScanResultTab *>(scan->Window)->sbPauseContinue->click();
            ASSERT_TRUE(qbtest::PumpUntil([&] { return scan->Status == gpsPause; }));
        }
        // The window goes as the program ends it once its event loop has returned: its scans
        // are stopped and waited for.
        QElapsedTimer clock;
        clock.start();
        {
            Watchdog watchdog("closing the main window", std::chrono::seconds(30));
            harness.reset();
        }
        EXPECT_LT(clock.elapsed(), 5000);
        Reopen();
    }
}

TEST_F(ScanPauseStopGui, CancelEndsAPausedFileListing) {
    if (qbtest::BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    // Many folders of small files: the walk outlasts the click that pauses it.
    for (int d = 0; d < 200; ++d) {
        const QString dir = tree + "/d" + QString::number(d);
        QDir().mkpath(dir);
        for (int f = 0; f < 40; ++f)
            ASSERT_EQ(platform::WriteNewFile(dir + "/f" + QString::number(f) + ".txt",
                                             QByteArray::number(d * 100 + f)),
                      0u);
    }
    TScan *scan = StartScan();
    ASSERT_TRUE(scan) << refusals.join('\n').toStdString();
    auto *dialog = W().findChild<TfPrepareGroopPool *>();
    if (!dialog || dialog->RunningThreads() == 0 || scan->Window->TabBuilt())
        GTEST_SKIP() << "the files were listed before the walk could be paused";
    dialog->bPause->click();
    ASSERT_EQ(dialog->bPause->text(), GetLangString(11186)); // "Continue"
    QElapsedTimer clock;
    clock.start();
    dialog->bCancel->click();
    // A cancelled listing has no result: the scan goes from the list.
    ASSERT_TRUE(qbtest::PumpUntil([&] { return W().ScanList()->GetCount(true) == 0; }, kPromptly))
        << clock.elapsed() << " ms after Cancel";
    EXPECT_TRUE(qbtest::PumpUntil([&] { return W().findChild<TfPrepareGroopPool *>() == nullptr; },
                                  kPromptly));
}

} // namespace
