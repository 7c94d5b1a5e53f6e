// A hook of the program's test build: the grid's full-screen cycle on a scan's result tab.
//   QB_TEST_FULLSCREEN_SHOTS  with a profile on the command line: once the end-of-scan automation
//                             has run, the screen's picture before F11 and after each of four
//                             presses of F11 on the grid goes to this path with "%1" replaced by
//                             "0" to "4"; each step is reported as "FullScreenShot: N state S
//                             frameless F ribbon R column C panel P"; then the window closes
#include "mainwindow/Main.h"
#include "mainwindow/ScanResultTab.h"
#include "results/ResultGrid.h"
#include "results/ScanDrawGrid.h"
#include "scan/Scan.h"
#include "scan/ScanList.h"
#include "startup/CommandLine.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include <cstdio>

namespace {

TfMain *ShownMain() {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("fMain") && w->isVisible())
            return qobject_cast<TfMain *>(w);
    return nullptr;
}

void Step(QPointer<TfMain> w, QPointer<TScanDrawGrid> grid, QWidget *panel, const QString &pattern,
          int step) {
    if (!w || !grid) return;
    if (QScreen *screen = w->screen()) screen->grabWindow(0).save(pattern.arg(step));
    QWidget *ribbon = w->Ctl("pRibbon");
    std::fprintf(stderr, "FullScreenShot: %d state %d frameless %d ribbon %d column %d panel %d\n", step,
                 int(w->windowState()), int(w->windowFlags().testFlag(Qt::FramelessWindowHint)),
                 int(ribbon && ribbon->isVisible()), grid->ColWidth(0), panel ? panel->width() : -1);
    std::fflush(stderr);
    if (step == 4) {
        w->close();
        QTimer::singleShot(8000, qApp, [] { QCoreApplication::exit(0); });
        return;
    }
    QKeyEvent press(QEvent::KeyPress, Qt::Key_F11, Qt::NoModifier);
    QApplication::sendEvent(grid, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_F11, Qt::NoModifier);
    QApplication::sendEvent(grid, &release);
    // The new layout is drawn before its picture is taken.
    QTimer::singleShot(900, qApp, [w, grid, panel, pattern, step] { Step(w, grid, panel, pattern, step + 1); });
}

void FullScreenShotsHook() {
    const QString pattern = qEnvironmentVariable("QB_TEST_FULLSCREEN_SHOTS");
    if (pattern.isEmpty()) return;
    auto *poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, pattern] {
        TfMain *w = ShownMain();
        if (!w || !CommandLineOptions.AutomationDone) return;
        poll->stop();
        poll->deleteLater();
        TScan *scan = w->ScanList() ? w->ScanList()->GetVisibleScan() : nullptr;
        auto *tab = scan ? dynamic_cast<TScanResultTab *>(scan->Window) : nullptr;
        TScanDrawGrid *grid = tab ? ScanDrawGridOf(tab->Grid()) : nullptr;
        if (!grid) {
            std::fprintf(stderr, "FullScreenShot: no grid\n");
            w->close();
            return;
        }
        grid->setFocus();
        QPointer<TfMain> window(w);
        QPointer<TScanDrawGrid> g(grid);
        QWidget *panel = tab->pLeft;
        QTimer::singleShot(1500, qApp, [window, g, panel, pattern] { Step(window, g, panel, pattern, 0); });
    });
    poll->start(50);
}
Q_COREAPP_STARTUP_FUNCTION(FullScreenShotsHook)

} // namespace
