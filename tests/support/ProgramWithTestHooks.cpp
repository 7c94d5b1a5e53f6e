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
//   QB_TEST_SHOT            the screen's picture is written there before the window closes
#include "Program.h"

#include "ProgramDialogs.h"
#include "database/DBLiteDatabase.h"
#include "filetypes/IdCards.h"
#include "media/pools/MediaPool.h"
#include "media/pools/SimilarScan.h"
#include "scan/Scan.h"
#include "startup/Folders.h"
#include "startup/InitExe.h"

#include <QApplication>
#include <QFile>
#include <QTimer>
#include <QWidget>
#include <QtGlobal>

namespace {

QWidget *ShownMainWindow() {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("fMain") && w->isVisible()) return w;
    return nullptr;
}

void RunVideoScan(QWidget *window) {
    QByteArray report;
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
            nsScan::AddFolderItems(*pool, {qEnvironmentVariable("QB_TEST_VIDEO_SCAN")});
            nsScan::RunMediaPool(*pool);
            report += "status " + QByteArray::number(pool->Status) + '\n';
            for (const QStringList &group : nsScan::SortedGroupPaths(*pool))
                report += "group " + group.join(u' ').toUtf8() + '\n';
        }
        made.reset();
        DbLite->UnregisterThread();
    }
    if (cards) gExtIdCards = nullptr;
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
    if (qEnvironmentVariable("QB_TEST_VIDEO_SCAN").isEmpty()) return;
    auto *poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll] {
        if (QWidget *window = ShownMainWindow()) {
            poll->stop();
            poll->deleteLater();
            RunVideoScan(window);
        }
    });
    poll->start(20);
}
Q_COREAPP_STARTUP_FUNCTION(StartVideoScanHook)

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
