// A hook of the program's test build: a scan started from the main window as a user starts it,
// and the results grid followed while the groups arrive.
//   QB_TEST_GRID_SCAN    once the main window shows, this folder is ticked, the similar-media
//                        mode is chosen with pictures, videos and sounds, and Start is pressed
//   QB_TEST_GRID_SHOTS   after the scan, the screen's picture at grid zoom levels 0, 2 and 4 is
//                        written to this path + "-zoomN.png", each once the shown thumbnails are
//                        read
//   QB_TEST_REPORT       what the grid showed: groups seen while the scan ran, groups at its
//                        end, and per media kind the files whose thumbnail was made; then the
//                        window closes
//   QB_TEST_GRID_VIEWER  also, per picture (its name's bytes in hex): whether its thumbnail was
//                        made, and what the viewer shows for it when the user clicks its cell
//                        and presses F10 (a placeholder or a picture, and its name line)
#include "mainwindow/Main.h"
#include "mainwindow/ScanResultTab.h"
#include "results/GridWorkers.h"
#include "results/ResultGrid.h"
#include "results/ScanDrawGrid.h"
#include "results/ThumbnailLoader.h"
#include "results/Viewer.h"
#include "platform/FileNames.h"
#include "scan/Scan.h"
#include "scan/ScanGroupItems.h"
#include "scan/ScanItem.h"
#include "scan/ScanList.h"
#include "ui/widgets/TreeEx.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>

namespace {

TfMain *ShownMain() {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("fMain") && w->isVisible())
            return qobject_cast<TfMain *>(w);
    return nullptr;
}

// True once no shown cell waits for its picture: nothing queued for extraction or reading.
bool ThumbnailsSettled(TScanDrawGrid &grid) {
    if (grid.ThumbnailWorker() && grid.ThumbnailWorker()->Pending() != 0) return false;
    if (grid.ThumbnailLoader() && !grid.ThumbnailLoader()->Idle()) return false;
    const int last = std::min(grid.RowCount() - 1, grid.TopRow() + grid.VisibleRowCount());
    for (int r = grid.TopRow(); r <= last; ++r)
        for (int c = 1; c < grid.ColCount(); ++c)
            if (TScanItem *item = grid.GetItemAt(c, r)) {
                const uint8_t s = ThumbStateOf(item).load();
                if (s == tsQueued) return false;
                if (grid.ThumbnailLoader() && grid.ThumbnailLoader()->Waiting(item)) return false;
            }
    return true;
}

void Pump(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

struct TGridScanRun {
    QString folder, shots;
    int phase = 0;
    int64_t groupsWhileRunning = 0;
    QElapsedTimer clock;
};

// Per picture: "picture HEX thumbnail 0|1 viewer placeholder N picture WxH name TEXT", the
// viewer opened as a user opens it (a click on the cell, then F10 where the keys go).
QByteArray PicturesAndViewer(TScanDrawGrid &grid) {
    QByteArray report;
    std::vector<TScanItem *> pictures;
    for (nsScan::TGroupItems *g : grid.VisibleGroups)
        for (int i = 0; i < g->Count(); ++i)
            if (TScanItem *item = g->At(i); item && item->Link && item->PoolKind() == 1)
                pictures.push_back(item);
    for (TScanItem *item : pictures) {
        const uint8_t s = ThumbStateOf(item).load();
        QByteArray line = "picture " + platform::NameToBytes(item->NameText()).toHex() +
                          " thumbnail " +
                          QByteArray(s == tsInOwnCache || s == tsInDesktopCache ? "1" : "0");
        grid.ClearMarks();
        const auto [column, row] = grid.GetItemCell(item);
        grid.SetTopRow(std::max(1, row));
        Pump(100);
        const QPoint at = grid.CalcCellRect(column, row).center();
        QMouseEvent press(QEvent::MouseButtonPress, at, grid.viewport()->mapToGlobal(at),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(grid.viewport(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, grid.viewport()->mapToGlobal(at),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(grid.viewport(), &release);
        Pump(100);
        QByteArray seen = " viewer none";
        QTimer::singleShot(0, qApp, [&seen] {
            auto *v = qobject_cast<TfViewer *>(QApplication::activeModalWidget());
            if (!v) return;
            QElapsedTimer t;
            t.start();
            while (v->ShownPicture().isNull() && t.elapsed() < 10000) Pump(50);
            v->WaitForPrefetch();
            Pump(200);
            seen = " viewer placeholder " + QByteArray::number(v->ShownPlaceholder()) +
                   " picture " + QByteArray::number(v->ShownPicture().width()) + 'x' +
                   QByteArray::number(v->ShownPicture().height()) + " name " +
                   v->lPathFilename->text().section(u'/', -1).toUtf8();
            v->reject();
        });
        QWidget *focus =
            QApplication::focusWidget() ? QApplication::focusWidget() : grid.viewport();
        QKeyEvent key(QEvent::KeyPress, Qt::Key_F10, Qt::NoModifier);
        QApplication::sendEvent(focus, &key);
        QKeyEvent up(QEvent::KeyRelease, Qt::Key_F10, Qt::NoModifier);
        QApplication::sendEvent(focus, &up);
        Pump(100);
        report += line + seen + '\n';
    }
    grid.ClearMarks();
    return report;
}

void Finish(TfMain *w, TGridScanRun &run, TScanDrawGrid *grid, TScan *scan) {
    QByteArray report = "running-groups " + QByteArray::number(run.groupsWhileRunning) + '\n';
    if (grid && scan) {
        report += "ended-groups " + QByteArray::number(grid->GroupCount()) + '\n';
        for (const int zoom : {0, 2, 4}) {
            grid->SetZoomLevel(zoom);
            grid->SetTopRow(1);
            grid->viewport()->update();
            QElapsedTimer t;
            t.start();
            Pump(300);
            while (!ThumbnailsSettled(*grid) && t.elapsed() < 30000) Pump(50);
            Pump(400);
            if (!run.shots.isEmpty()) {
                QScreen *screen = w->screen();
                screen->grabWindow(0).save(run.shots + QStringLiteral("-zoom%1.png").arg(zoom));
            }
            if (zoom == 2 && qEnvironmentVariableIsSet("QB_TEST_GRID_VIEWER"))
                report += PicturesAndViewer(*grid);
            if (zoom == 2) {
                // Per pool kind (1 pictures, 2 videos, 3 sounds): files shown and thumbnails made.
                std::map<int, std::array<int, 3>> kinds;
                for (nsScan::TGroupItems *g : grid->VisibleGroups)
                    for (int i = 0; i < g->Count(); ++i) {
                        TScanItem *item = g->At(i);
                        if (!item || !item->Link) continue;
                        auto &counts = kinds[item->PoolKind()];
                        ++counts[0];
                        const uint8_t s = ThumbStateOf(item).load();
                        counts[1] += s == tsInOwnCache || s == tsInDesktopCache;
                        counts[2] += s == tsFailed;
                    }
                for (const auto &[kind, counts] : kinds)
                    report += "kind " + QByteArray::number(kind) + " files " +
                              QByteArray::number(counts[0]) + " thumbnails " +
                              QByteArray::number(counts[1]) + " failed " +
                              QByteArray::number(counts[2]) + '\n';
            }
        }
    }
    QFile out(qEnvironmentVariable("QB_TEST_REPORT"));
    if (out.open(QIODevice::WriteOnly)) out.write(report);
    out.close();
    std::fprintf(stderr, "GridScan: done\n");
    w->close();
    // A question at closing (the scan's tab is open) must not keep the run alive.
    QTimer::singleShot(8000, qApp, [] { QCoreApplication::exit(0); });
}

void StartGridScanHook() {
    const QString folder = qEnvironmentVariable("QB_TEST_GRID_SCAN");
    if (folder.isEmpty()) return;
    auto *run = new TGridScanRun;
    run->folder = folder;
    run->shots = qEnvironmentVariable("QB_TEST_GRID_SHOTS");
    auto *poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, run] {
        TfMain *w = ShownMain();
        if (!w) return;
        if (run->phase == 0) {
            run->phase = 1;
            w->Tree()->SetPathCheck(run->folder, true);
            w->SetScanMode(1);
            for (const char *kind : {"sbImages", "sbVideos", "sbAudios"})
                if (auto *b = w->Ctl<QAbstractButton>(kind)) b->setChecked(true);
            run->clock.start();
            if (auto *start = w->Ctl<QAbstractButton>("bStart")) start->click();
            return;
        }
        TScan *scan = w->ScanList() && w->ScanList()->GetCount(true) > 0
                          ? w->ScanList()->GetScan(0)
                          : nullptr;
        auto *tab = scan ? dynamic_cast<TScanResultTab *>(scan->Window) : nullptr;
        TScanDrawGrid *grid = tab ? ScanDrawGridOf(tab->Grid()) : nullptr;
        const bool ended = scan && scan->IsEnded(false);
        if (grid && !ended)
            run->groupsWhileRunning = std::max<int64_t>(run->groupsWhileRunning, grid->GroupCount());
        if (!ended && run->clock.elapsed() < 120000) return;
        poll->stop();
        poll->deleteLater();
        Finish(w, *run, grid, scan);
        delete run;
    });
    poll->start(20);
}
Q_COREAPP_STARTUP_FUNCTION(StartGridScanHook)

} // namespace
