// A scan run from the scan page of the test build, as a user makes it (read by the whole-process
// tests from the environment):
//   QB_TEST_SCAN_FOLDER  once the main window shows, this folder is ticked in the location tree
//   QB_TEST_SCAN_MODE    0 identical content, 1 similar pictures (the images kind only)
//   QB_TEST_SCAN_STOP    "1": Stop is pressed on the scan's tab as soon as the scan runs
//   QB_TEST_SCAN_SHOTS   pictures of the window at each step: <value>-page.png before Start,
//                        <value>-identification.png of the counting dialog, <value>-result.png
//   QB_TEST_REPORT       what the window showed: the dialog's file count, the scan's end status,
//                        the groups and files of its result tab
// Start is clicked once the signature database is open; the window closes after the scan ends.
#include "database/DBLiteDatabase.h"
#include "mainwindow/FormParts.h"
#include "mainwindow/Main.h"
#include "mainwindow/ScanResultTab.h"
#include "scan/ScanList.h"
#include "scan/pools/ScanGroup.h"
#include "ui/widgets/TreeEx.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <QToolButton>

#include <cstdio>

namespace {

struct TRun {
    QString folder, shots, report;
    int mode = 0;
    bool stop = false;
    int step = 0;
    bool stopped = false;
    QString dialogCount;
    qint64 waited = 0;
};

TfMain *ShownMain() {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *m = qobject_cast<TfMain *>(w); m && m->isVisible()) return m;
    return nullptr;
}

void Shot(QWidget *w, const TRun &run, const char *step) {
    if (run.shots.isEmpty() || !w) return;
    w->grab().save(run.shots + QLatin1Char('-') + QLatin1String(step) + QStringLiteral(".png"));
}

// The counting dialog may come and go between two ticks: its picture is taken when it shows and
// its count read when it hides.
class TDialogWatch : public QObject {
public:
    explicit TDialogWatch(TRun &run) : run_(run) {}
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched->objectName() != QLatin1String("fPrepareGroopPool") || !watched->isWidgetType())
            return false;
        auto *dialog = static_cast<QWidget *>(watched);
        if (event->type() == QEvent::Show && !dialog->property("qbShot").isValid()) {
            dialog->setProperty("qbShot", true);
            Shot(dialog, run_, "identification");
        } else if (event->type() == QEvent::Hide) {
            if (auto *n = dialog->findChild<QLabel *>(QStringLiteral("lNumFilesValue")))
                run_.dialogCount = n->text();
        }
        return false;
    }

private:
    TRun &run_;
};

void Finish(TfMain &w, TRun &run, const QString &status) {
    QByteArray report = "dialog " + run.dialogCount.toUtf8() + '\n';
    report += "status " + status.toUtf8() + '\n';
    if (TScanList *list = w.ScanList(); list && list->GetCount(true) > 0) {
        TScan *scan = list->GetScan(0);
        auto *tab = dynamic_cast<TScanResultTab *>(scan->Window);
        report += "files " + QByteArray::number(qint64(scan->FilesToScan)) + '\n';
        report += "groups " + QByteArray::number(tab ? qint64(tab->GridGroupCount()) : -1) + '\n';
        report += "stopped " + QByteArray(run.stopped ? "1" : "0") + '\n';
    }
    QFile out(run.report);
    if (out.open(QIODevice::WriteOnly)) out.write(report);
    out.close();
    std::fprintf(stderr, "ScanPageRun: %s\n", report.constData());
    std::fflush(stderr);
    // The window closes as the user closes it, without the question the user may have asked for.
    if (auto *confirm = w.Ctl<QCheckBox>("cbConfimationQuit")) confirm->setChecked(false);
    w.close();
    // Whatever keeps the program from ending is named before it is ended.
    QTimer::singleShot(10000, qApp, [] {
        for (QWidget *t : QApplication::topLevelWidgets())
            if (t->isVisible())
                std::fprintf(stderr, "ScanPageRun: still shown %s\n", qUtf8Printable(t->objectName()));
        std::fflush(stderr);
        QCoreApplication::exit(3);
    });
}

// One step a tick: the page set up, Start, the dialog, the running scan, its end.
void Tick(TRun &run, QTimer *timer) {
    TfMain *w = ShownMain();
    QWidget *dialog = nullptr;
    for (QWidget *t : QApplication::topLevelWidgets())
        if (t->objectName() == QLatin1String("fPrepareGroopPool") && t->isVisible()) dialog = t;
    if (!w && !dialog) return;
    run.waited += timer->interval();
    if (run.waited > 120000) {
        timer->stop();
        if (w) Finish(*w, run, QStringLiteral("timeout at step %1").arg(run.step));
        return;
    }
    switch (run.step) {
    case 0: { // the page: mode, kinds, the ticked folder
        if (!w || !w->Tree() || !DbLite || DbLite->GetOpenState() != 0) return;
        w->PageControl("pcMain")->setCurrentWidget(w->Ctl("tsScanConfig"));
        w->SetScanMode(run.mode);
        if (run.mode != 0)
            for (const char *n : {"sbImages", "sbVideos", "sbAudios"})
                if (auto *b = w->Ctl<QAbstractButton>(n)) b->setChecked(qstrcmp(n, "sbImages") == 0);
        w->Tree()->SetPathCheck(run.folder, true);
        w->Tree()->Repaint(true);
        run.step = 1;
        return;
    }
    case 1:
        Shot(w, run, "page");
        run.step = 2;
        // Start as the user does; the counting dialog runs in its own event loop meanwhile.
        QTimer::singleShot(0, w, [w] {
            if (auto *b = w->Ctl<QAbstractButton>("bStart")) b->click();
        });
        return;
    case 2: { // the identification dialog counts the files (seen by TDialogWatch)
        if (dialog) return;
        TScanList *list = w ? w->ScanList() : nullptr;
        if (!list || list->GetCount(true) == 0) return;
        TScan *scan = list->GetScan(0);
        if (!scan->Window || !scan->Window->TabBuilt()) return;
        if (run.stop && !run.stopped && scan->Status == gpsRun) {
            if (auto *tab = dynamic_cast<TScanResultTab *>(scan->Window); tab && tab->sbStop) {
                Shot(w, run, "running");
                tab->sbStop->click();
                run.stopped = true;
            }
        }
        if (!scan->IsEnded(false)) return;
        // Let the last batch of groups and the end's repaint arrive.
        run.step = 3;
        return;
    }
    case 3: {
        TScan *scan = w->ScanList()->GetScan(0);
        Shot(w, run, "result");
        timer->stop();
        Finish(*w, run, scan->Status == gpsEnded ? QStringLiteral("ended") : QStringLiteral("aborted"));
        return;
    }
    default: return;
    }
}

void StartScanPageRun() {
    const QString folder = qEnvironmentVariable("QB_TEST_SCAN_FOLDER");
    if (folder.isEmpty()) return;
    auto *run = new TRun;
    run->folder = folder;
    run->mode = qEnvironmentVariableIntValue("QB_TEST_SCAN_MODE");
    run->stop = qEnvironmentVariableIntValue("QB_TEST_SCAN_STOP") == 1;
    run->shots = qEnvironmentVariable("QB_TEST_SCAN_SHOTS");
    run->report = qEnvironmentVariable("QB_TEST_REPORT");
    auto *timer = new QTimer(qApp);
    qApp->installEventFilter(new TDialogWatch(*run));
    QObject::connect(timer, &QTimer::timeout, timer, [run, timer] { Tick(*run, timer); });
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [run] { delete run; });
    timer->start(100);
}
Q_COREAPP_STARTUP_FUNCTION(StartScanPageRun)

} // namespace
