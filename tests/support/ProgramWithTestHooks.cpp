// The test build of the program, started by the whole-process tests: it sets the test hooks
// from its environment, then runs the program's own process entry.
//   QB_TEST_AUTOCLOSE_MS    windows and message boxes close themselves after that many ms
//   QB_TEST_FAIL_STEP       "N[:throw|generic|refuse]": start-up step N fails that way
//   QB_TEST_START_FILE_DIR  absolute folder searched for qbk.ini instead of /etc
//   QB_TEST_INSTALL_STAMP   absolute path of the file that stands for the install stamp
//   QB_TEST_VIDEO_SCAN      once the main window shows, a similar-video search of this folder
//                           runs through the scan's own pool factory (with what the start-up
//                           loaded, nothing more); its groups and the media libraries of the
//                           process's memory map go to the file QB_TEST_REPORT, then the window
//                           closes
//   QB_TEST_CRASH_SCAN      the same search of this folder, run as the window runs a scan: the
//                           crash guard marks the scan running before it and clears the mark
//                           after it (a process killed meanwhile leaves the mark behind)
//   QB_TEST_SHOT            the screen's picture is written there before the window closes
#include "Program.h"

#include "ProgramDialogs.h"
#include "database/DBLiteDatabase.h"
#include "filetypes/IdCards.h"
#include "media/decode/MediaHooks.h"
#include "media/pools/MediaPool.h"
#include "media/pools/SimilarScan.h"
#include "scan/Crashfiles.h"
#include "scan/Scan.h"
#include "scan/ScanHooks.h"
#include "startup/Folders.h"
#include "startup/InitExe.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QtGlobal>

#include <algorithm>
#include <cstdio>

namespace {

QWidget *ShownMainWindow() {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("fMain") && w->isVisible()) return w;
    return nullptr;
}

void RunVideoScan(QWidget *window, const QString &folder, bool guarded) {
    QByteArray report;
    if (guarded && gCrashFiles) gCrashFiles->SetScanRunning(QStringLiteral("Similar videos in ") + folder);
    // The window that starts scans builds the extension cards; until it exists, this does.
    std::unique_ptr<TExtIdCards> cards;
    if (!gExtIdCards) {
        cards = std::make_unique<TExtIdCards>();
        gExtIdCards = cards.get();
    }
    if (DbLite && DbLite->WaitOpened() == 0 && gMediaPoolFactory) {
        DbLite->RegisterThread();
        nsScan::TSimilarScanOptions options;
        options.Videos = true;
        TScan scan(nsScan::SimilarScanCriteria(options), TScanParams());
        std::unique_ptr<TGroupPool> made = gMediaPoolFactory(&scan, 2);
        if (auto *pool = dynamic_cast<nsScan::TMediaGroupPool *>(made.get())) {
            nsScan::AddFolderItems(*pool, {folder});
            nsScan::RunMediaPool(*pool);
            report += "status " + QByteArray::number(pool->Status) + '\n';
            for (const QStringList &group : nsScan::SortedGroupPaths(*pool))
                report += "group " + group.join(u' ').toUtf8() + '\n';
        }
        made.reset();
        DbLite->UnregisterThread();
    }
    if (cards) gExtIdCards = nullptr;
    // What the start-up gave the decoders and the scan model besides the libraries.
    report += "decoder screen " + QByteArray::number(gMediaDecodeHooks.ScreenWidth) + 'x' +
              QByteArray::number(gMediaDecodeHooks.ScreenHeight) + '\n';
    report += QByteArray("scan media readers ") +
              (gScanMediaHooks.ImageRetrieveInfo && gScanMediaHooks.VideoRetrieveInfo &&
                       gScanMediaHooks.AudioRetrieveInfo && gScanMediaHooks.AudioCodecFamily
                   ? "yes"
                   : "no") +
              '\n';
    if (guarded && gCrashFiles) gCrashFiles->ClearScanRunning();
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (maps.open(QIODevice::ReadOnly))
        for (const QByteArray &line : maps.readAll().split('\n'))
            if (line.contains("libav") || line.contains("libsw") || line.contains("libheif"))
                report += "map " + line.mid(line.lastIndexOf(' ') + 1) + '\n';
    QFile out(qEnvironmentVariable("QB_TEST_REPORT"));
    if (out.open(QIODevice::WriteOnly)) out.write(report);
    out.close();
    window->close();
}

void StartVideoScanHook() {
    const bool guarded = !qEnvironmentVariable("QB_TEST_CRASH_SCAN").isEmpty();
    const QString folder =
        qEnvironmentVariable(guarded ? "QB_TEST_CRASH_SCAN" : "QB_TEST_VIDEO_SCAN");
    if (folder.isEmpty()) return;
    auto *poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, folder, guarded] {
        if (QWidget *window = ShownMainWindow()) {
            poll->stop();
            poll->deleteLater();
            RunVideoScan(window, folder, guarded);
        }
    });
    poll->start(20);
}
Q_COREAPP_STARTUP_FUNCTION(StartVideoScanHook)

// With QB_TEST_AUTOCLOSE_MS, the program's own message dialogs (a start with a profile that does
// not exist shows one while the window is made) are printed and answered after that time.
void AutoCloseMessageDialogs() {
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("QB_TEST_AUTOCLOSE_MS", &ok);
    if (!ok || ms <= 0) return;
    auto *poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [ms] {
        QWidget *box = QApplication::activeModalWidget();
        if (!box || box->objectName() != QLatin1String("fMsgDlg") || box->property("qbAutoClose").isValid())
            return;
        box->setProperty("qbAutoClose", true);
        const auto *label = box->findChild<QLabel *>(QStringLiteral("lMessage"));
        std::fprintf(stderr, "MsgDlg: %s\n", label ? qUtf8Printable(label->text()) : "");
        std::fflush(stderr);
        QPointer<QWidget> guarded(box);
        QTimer::singleShot(std::min(ms, 2000), box, [guarded] {
            if (guarded) guarded->close();
        });
    });
    poll->start(50);
}
Q_COREAPP_STARTUP_FUNCTION(AutoCloseMessageDialogs)

} // namespace

int main(int argc, char **argv) {
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("QB_TEST_AUTOCLOSE_MS", &ok);
    SetAutoCloseForTests(ok ? ms : 0);
    SetShotPathForTests(qEnvironmentVariable("QB_TEST_SHOT"));
    SetFailStepForTests(qEnvironmentVariable("QB_TEST_FAIL_STEP"));
    SetStartFileFolderForTests(qEnvironmentVariable("QB_TEST_START_FILE_DIR"));
    SetInstallStampForTests(qEnvironmentVariable("QB_TEST_INSTALL_STAMP"));
    return RunQuellbrook(argc, argv);
}
