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
//   QB_TEST_RENAME_KILL     once the main window shows, the batch rename's run (as its dialog
//                           starts it) renames the files "1".."N" of this folder to the names
//                           given in the file QB_TEST_RENAME_PLAN (one number per line, line k
//                           for file k), through temporary names, and the process kills itself
//                           with SIGKILL as soon as a file stands under one
//   QB_TEST_SHOT            the screen's picture is written there before the window closes
//   QB_TEST_PAGE            once the main window shows, this page of it (an objectName such as
//                           tsHelp) is made the current one
//   QB_TEST_TEXTS           once the main window shows, the captions of its main tabs and of its
//                           Start button are written to this file, one a line (UTF-8)
//   QB_TEST_FILEJOB_SHOTS   with a profile on the command line: once the scan has ended, a
//                           user's file job on its result tab: the selection form over the grid,
//                           every copy but the first marked, the Trash question answered Yes,
//                           the job; the pictures go to the path given with "%1" replaced by
//                           "select", "question" and "done", then the window closes
//   QB_TEST_LINK_JOB        "symbolic", "hard" or "shortcut", with a profile on the command line
//                           that marks files: once the scan's automation has run, the result
//                           grid's menu entry "Replace the duplicates with" of that kind is
//                           clicked; the file QB_TEST_LINK_JOB_SIGN is written just before
//                           (the job's start, for a test that kills the program in it)
//   QB_TEST_LINK_JOB_CLOSE  with QB_TEST_LINK_JOB: once the job has ended, its message box (if
//                           any) is printed ("LinkJob: message: TEXT") and closed, then the
//                           window closes
//   QB_TEST_CHANGE          "moment=action[,moment=action]": another program changes a file of a
//                           file job at that moment of the job (compared: the job's check has
//                           read it; step: the step is about to move it; moved: the step has
//                           moved it), once per file and moment, for the files whose name
//                           contains QB_TEST_CHANGE_MATCH: "replace" puts new bytes of the same
//                           size in its place (written beside it and renamed over it),
//                           "rewrite" writes them into it and puts its modification time back,
//                           "occupy" makes a new file under its name once the step took the file
//                           away ("occupied NAME\n"), "kill" ends the program with SIGKILL. The
//                           new bytes are "changed NAME\n" over and over, cut at the file's size.
//   QB_TEST_LAYOUT_REPORT   once the main window shows and has settled, what its layout came to
//                           (the layout scale, the location tree's row pitch and first row's
//                           parts, the mode pictures' shown size, in logical pixels) is written
//                           to this file, then the window closes
//   QB_TEST_RESULT_SHOT     with a profile on the command line: a moment after the end-of-scan
//                           automation has run, the screen's picture is written there and the
//                           window closes
//   QB_TEST_PLACES          "FILE:NAME,NAME...": once the main window shows on the screen, where
//                           the widgets of those objectNames lie on it is written to FILE, a line
//                           "NAME X Y WIDTH HEIGHT" each in the screen's pixels (for a test that
//                           clicks into them with real mouse events)
//   QB_TEST_JOB_FILE_MS     a deletion or link job takes that many ms more for each file (after
//                           it, between two files); the file QB_TEST_JOB_SIGN is written once
//                           its first file is done
//   QB_TEST_BLOCK_MAIN      once the main window shows, its thread waits for a thread that
//                           never ends (as a UI thread stuck in a wait); "BlockMain: waiting" on
//                           the standard error says it is there
//   QB_TEST_NO_THREADS_FROM once a widget is put into the widget of this object name
//                           (pDirsTree: the location tree, as the window is made), no new thread
//                           can start, as when the system's memory or thread limit is reached
#include "Program.h"

#include "ChangedBytes.h"
#include "ProgramDialogs.h"
#include "database/DBLiteDatabase.h"
#include "filetypes/IdCards.h"
#include "media/decode/MediaHooks.h"
#include "media/pools/MediaPool.h"
#include "media/pools/SimilarScan.h"
#include "scan/Scan.h"
#include "mainwindow/Main.h"
#include "mainwindow/ScanResultTab.h"
#include "results/FileCommands.h"
#include "results/BatchRename.h"
#include "results/FileJob.h"
#include "platform/FileStamp.h"
#include "results/GridMenu.h"
#include "results/MsgDlgQuestions.h"
#include "results/ResultGrid.h"
#include "results/ResultTabHandlers.h"
#include "results/ScanDrawGrid.h"
#include "results/SelectItemsForm.h"
#include "scan/ScanList.h"
#include "startup/CommandLine.h"
#include "scan/ScanHooks.h"
#include "startup/Folders.h"
#include "startup/InitExe.h"
#include "startup/Quellbrook.h"
#include "platform/Thread.h"
#include "ui/widgets/TreeEx.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QTabWidget>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QtGlobal>

#include <QDir>

#include <QThread>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <pthread.h>
#include <cstdio>
#include <mutex>
#include <set>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QWidget *ShownMainWindow() {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("fMain") && w->isVisible()) return w;
    return nullptr;
}

void RunVideoScan(QWidget *window, const QString &folder) {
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
    const QString folder = qEnvironmentVariable("QB_TEST_VIDEO_SCAN");
    if (folder.isEmpty()) return;
    auto *poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, folder] {
        if (QWidget *window = ShownMainWindow()) {
            poll->stop();
            poll->deleteLater();
            RunVideoScan(window, folder);
        }
    });
    poll->start(20);
}
Q_COREAPP_STARTUP_FUNCTION(StartVideoScanHook)

// A batch rename killed inside one of its cycles.
void RenameKillHook() {
    const QString folder = qEnvironmentVariable("QB_TEST_RENAME_KILL");
    if (folder.isEmpty()) return;
    auto *poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, folder] {
        if (!ShownMainWindow()) return;
        poll->stop();
        poll->deleteLater();
        QFile planFile(qEnvironmentVariable("QB_TEST_RENAME_PLAN"));
        if (!planFile.open(QIODevice::ReadOnly)) return;
        std::vector<TRenameRow> rows;
        for (const QByteArray &line : planFile.readAll().split('\n')) {
            bool ok = false;
            const int target = line.trimmed().toInt(&ok);
            if (!ok) continue;
            rows.emplace_back();
            const int index = int(rows.size());
            BuildRenameRowFromFacts(rows.back(), index - 1, target, folder, QString::number(index),
                                    0, 0);
        }
        TBatchRenameOptions options;
        options.UseExchange = false;
        options.AfterFileStep = [folder] {
            for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
                if (name.startsWith(QLatin1String(".qbrename-")) &&
                    name.endsWith(QLatin1String(".tmp")))
                    ::raise(SIGKILL);
        };
        RunBatchRename(rows, QStringLiteral("<#1>"), options);
        std::fprintf(stderr, "RenameKill: the run ended without a cycle\n");
        std::fflush(stderr);
    });
    poll->start(20);
}
Q_COREAPP_STARTUP_FUNCTION(RenameKillHook)

void ShowPageHook() {
    const QString page = qEnvironmentVariable("QB_TEST_PAGE");
    if (page.isEmpty()) return;
    auto *poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, page] {
        QWidget *window = ShownMainWindow();
        if (!window) return;
        poll->stop();
        poll->deleteLater();
        auto *tabs = window->findChild<QTabWidget *>(QStringLiteral("pcMain"));
        QWidget *target = window->findChild<QWidget *>(page);
        if (tabs && target && tabs->indexOf(target) >= 0) tabs->setCurrentWidget(target);
    });
    poll->start(20);
}
Q_COREAPP_STARTUP_FUNCTION(ShowPageHook)

void WindowTextsHook() {
    const QString path = qEnvironmentVariable("QB_TEST_TEXTS");
    if (path.isEmpty()) return;
    auto *poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, path] {
        QWidget *window = ShownMainWindow();
        if (!window) return;
        poll->stop();
        poll->deleteLater();
        QStringList lines;
        if (auto *tabs = window->findChild<QTabWidget *>(QStringLiteral("pcMain")))
            for (int i = 0; i < tabs->count(); ++i) lines << tabs->tabText(i).trimmed();
        if (auto *start = window->findChild<QAbstractButton *>(QStringLiteral("bStart")))
            lines << start->text().trimmed();
        QFile out(path);
        if (out.open(QIODevice::WriteOnly)) out.write(lines.join(u'\n').toUtf8());
    });
    poll->start(20);
}
Q_COREAPP_STARTUP_FUNCTION(WindowTextsHook)

void PlacesHook() {
    const QString request = qEnvironmentVariable("QB_TEST_PLACES");
    const qsizetype colon = request.lastIndexOf(u':');
    if (colon <= 0) return;
    const QString path = request.left(colon);
    const QStringList names = request.mid(colon + 1).split(u',', Qt::SkipEmptyParts);
    auto *poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, path, names] {
        QWidget *window = ShownMainWindow();
        if (!window || !window->windowHandle() || !window->windowHandle()->isExposed()) return;
        poll->stop();
        poll->deleteLater();
        const qreal ratio = window->devicePixelRatioF();
        QByteArray lines;
        for (const QString &name : names) {
            QWidget *w = window->findChild<QWidget *>(name);
            if (!w || !w->isVisible()) continue;
            const QPoint at = w->mapToGlobal(QPoint(0, 0));
            lines += QStringLiteral("%1 %2 %3 %4 %5\n")
                         .arg(name)
                         .arg(qRound(at.x() * ratio))
                         .arg(qRound(at.y() * ratio))
                         .arg(qRound(w->width() * ratio))
                         .arg(qRound(w->height() * ratio))
                         .toUtf8();
        }
        QFile out(path + QStringLiteral(".part"));
        if (out.open(QIODevice::WriteOnly)) out.write(lines);
        out.close();
        QFile::rename(path + QStringLiteral(".part"), path);
    });
    poll->start(20);
}
Q_COREAPP_STARTUP_FUNCTION(PlacesHook)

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

void LayoutReportHook() {
    const QString file = qEnvironmentVariable("QB_TEST_LAYOUT_REPORT");
    if (file.isEmpty()) return;
    auto *poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, file] {
        QWidget *window = ShownMainWindow();
        if (!window) return;
        poll->stop();
        poll->deleteLater();
        QTimer::singleShot(500, window, [window, file] {
            QByteArray report;
            auto line = [&report](const char *name, const QList<int> &values) {
                report += name;
                for (int v : values) report += ' ' + QByteArray::number(v);
                report += '\n';
            };
            report += "scale " + QByteArray::number(double(ScreenScaleFactor)) + '\n';
            report += "ratio " + QByteArray::number(window->devicePixelRatioF()) + '\n';
            auto *main = qobject_cast<TfMain *>(window);
            if (TTreeEx *tree = main ? main->Tree() : nullptr) {
                line("treePitch", {tree->RowPitch()});
                if (tree->Root() && tree->Root()->GetChildCount() > 0) {
                    const TTreeExRow &row = tree->Root()->GetChild(0)->Row;
                    for (const auto &[name, r] :
                         {std::pair<const char *, QRect>{"treeExpander", row.Expander},
                          {"treeIcon", row.Icon},
                          {"treeBox", row.CheckBox},
                          {"treeCaption", row.Caption}})
                        line(name, {r.x(), r.y(), r.width(), r.height()});
                }
            }
            for (const char *name : {"imModeFileX", "imModeMediaSimilairContent"})
                if (auto *picture = window->findChild<QLabel *>(QLatin1String(name))) {
                    const QSizeF shown = picture->pixmap().deviceIndependentSize();
                    line(name, {qRound(shown.width()), qRound(shown.height())});
                }
            QFile out(file);
            if (out.open(QIODevice::WriteOnly)) out.write(report);
            out.close();
            window->close();
        });
    });
    poll->start(50);
}
Q_COREAPP_STARTUP_FUNCTION(LayoutReportHook)

void ResultShotHook() {
    const QString shot = qEnvironmentVariable("QB_TEST_RESULT_SHOT");
    if (shot.isEmpty()) return;
    auto *poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, shot] {
        QWidget *window = ShownMainWindow();
        if (!window || !CommandLineOptions.AutomationDone) return;
        poll->stop();
        poll->deleteLater();
        // The grid's icons and the panel's counters settle first.
        QTimer::singleShot(1500, window, [window, shot] {
            if (QScreen *screen = window->screen()) screen->grabWindow(0).save(shot);
            std::fprintf(stderr, "ResultShot: %dx%d\n", window->width(), window->height());
            std::fflush(stderr);
            window->close();
        });
    });
    poll->start(50);
}
Q_COREAPP_STARTUP_FUNCTION(ResultShotHook)

// The screen as a user sees it.
void GrabScreen(QWidget *window, const QString &path) {
    if (QScreen *screen = window->screen()) screen->grabWindow(0).save(path);
    std::fprintf(stderr, "FileJobShot: %s\n", qUtf8Printable(QFileInfo(path).fileName()));
    std::fflush(stderr);
}

class TGridMarks : public IResultMarks {
public:
    explicit TGridMarks(TScanDrawGrid *grid) : grid_(grid) {}
    void MarkItem(TScanItem *item) override { grid_->MarkItem(item); }
    void UnmarkItem(TScanItem *item) override { grid_->UnmarkItem(item); }
    void ClearMarks() override { grid_->ClearMarks(); }

private:
    TScanDrawGrid *grid_;
};

void RunFileJobShots(TfMain *window, const QString &prefix) {
    TScan *scan = window->ScanList() ? window->ScanList()->GetVisibleScan() : nullptr;
    auto *tab = scan ? dynamic_cast<TScanResultTab *>(scan->Window) : nullptr;
    TScanDrawGrid *grid = tab ? ScanDrawGridOf(tab->Grid()) : nullptr;
    if (!grid) {
        std::fprintf(stderr, "FileJobShot: no grid\n");
        window->close();
        return;
    }
    // The selection form over the grid, a name rule applied as a user would.
    static TGridMarks marks(grid);
    TSelectItemsHost host;
    host.VisibleGroups = &grid->VisibleGroups;
    host.Marks = &marks;
    host.Refresh = [grid] {
        grid->RefreshSelectionStatus();
        grid->viewport()->update();
    };
    auto *form = new TfSelectItems(window, host);
    form->tsSelectFilename->setChecked(true);
    form->eFilename->setText(QStringLiteral("*.zip"));
    form->show();
    form->bSelectClick();
    QTimer::singleShot(800, window, [window, form, grid, tab, scan, prefix] {
        GrabScreen(window, prefix.arg(QStringLiteral("select")));
        form->close();
        // Every copy but the first of each group, as the grid's menu marks them.
        TResultTabAutomation(*scan, *tab).SelectAllExceptColumn1();
        // The question is modal: answered Yes from a timer once it shows.
        auto *answer = new QTimer(window);
        QObject::connect(answer, &QTimer::timeout, window, [window, answer, prefix] {
            QWidget *box = QApplication::activeModalWidget();
            if (!box || box->objectName() != QLatin1String("fMsgDlg")) return;
            answer->stop();
            answer->deleteLater();
            QTimer::singleShot(300, box, [window, box, prefix] {
                GrabScreen(window, prefix.arg(QStringLiteral("question")));
                if (auto *yes = box->findChild<QAbstractButton *>(QStringLiteral("bYes"))) yes->click();
            });
        });
        answer->start(50);
        static TCommandSettings settings;
        static TMsgDlgQuestions questions;
        static TCommandView view;
        view.Scan = scan;
        view.VisibleGroups = grid->VisibleGroups;
        view.AllGroups = grid->VisibleGroups;
        view.AllGroups.insert(view.AllGroups.end(), grid->HiddenGroups.begin(), grid->HiddenGroups.end());
        view.MarkedItems = grid->MarkedItems();
        view.Settings = &settings;
        view.Questions = &questions;
        const TCommandDecision d = DecideDelete(view, true, true);
        if (!d.Start) {
            std::fprintf(stderr, "FileJobShot: refused\n");
            window->close();
            return;
        }
        StartDecidedJob(d, [window, grid, tab, prefix](TFileJob &job) {
            // The report adds the freed volume to the scan itself.
            JobEnded(view, job);
            grid->ClearMarks();
            grid->RefreshSelectionStatus();
            grid->viewport()->update();
            tab->HeaderHook(eHeaderHook::Ended);
            QTimer::singleShot(800, window, [window, prefix] {
                GrabScreen(window, prefix.arg(QStringLiteral("done")));
                window->close();
            });
        });
    });
}

void FileJobShotsHook() {
    const QString prefix = qEnvironmentVariable("QB_TEST_FILEJOB_SHOTS");
    if (prefix.isEmpty()) return;
    auto *poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, prefix] {
        auto *window = qobject_cast<TfMain *>(ShownMainWindow());
        if (!window || !CommandLineOptions.AutomationDone) return;
        poll->stop();
        poll->deleteLater();
        QTimer::singleShot(500, window, [window, prefix] { RunFileJobShots(window, prefix); });
    });
    poll->start(50);
}
Q_COREAPP_STARTUP_FUNCTION(FileJobShotsHook)

// A link job started from the result grid's menu, as a user starts it.
void LinkJobHook() {
    const QString kind = qEnvironmentVariable("QB_TEST_LINK_JOB");
    if (kind.isEmpty()) return;
    auto *poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, kind] {
        auto *window = qobject_cast<TfMain *>(ShownMainWindow());
        if (!window || !CommandLineOptions.AutomationDone) return;
        poll->stop();
        poll->deleteLater();
        TScan *scan = window->ScanList() ? window->ScanList()->GetVisibleScan() : nullptr;
        auto *tab = scan ? dynamic_cast<TScanResultTab *>(scan->Window) : nullptr;
        TScanDrawGrid *grid = tab ? ScanDrawGridOf(tab->Grid()) : nullptr;
        TGridMenu *menu = grid ? GridMenuOf(grid) : nullptr;
        const QString entry = kind == QLatin1String("hard")       ? QStringLiteral("miReplaceByHardLinks")
                              : kind == QLatin1String("shortcut") ? QStringLiteral("miReplaceByShortcuts")
                                                                  : QStringLiteral("miReplaceBySymbolicLinks");
        QAction *action = menu ? menu->Item(entry) : nullptr;
        if (!action) {
            std::fprintf(stderr, "LinkJob: no grid menu\n");
            std::fflush(stderr);
            window->close();
            return;
        }
        QFile sign(qEnvironmentVariable("QB_TEST_LINK_JOB_SIGN"));
        if (!sign.fileName().isEmpty() && sign.open(QIODevice::WriteOnly)) sign.close();
        action->trigger();
        if (qEnvironmentVariableIsEmpty("QB_TEST_LINK_JOB_CLOSE")) return;
        auto *end = new QTimer(window);
        QObject::connect(end, &QTimer::timeout, window, [window, end] {
            if (TJobTh::RunningCount() > 0) return;
            if (QWidget *box = QApplication::activeModalWidget()) {
                if (box->objectName() != QLatin1String("fMsgDlg") || box->property("qbShown").isValid())
                    return;
                box->setProperty("qbShown", true);
                const auto *label = box->findChild<QLabel *>(QStringLiteral("lMessage"));
                std::fprintf(stderr, "LinkJob: message: %s\n", label ? qUtf8Printable(label->text()) : "");
                std::fflush(stderr);
                box->close();
                return;
            }
            end->stop();
            window->close();
        });
        end->start(50);
    });
    poll->start(20);
}
Q_COREAPP_STARTUP_FUNCTION(LinkJobHook)

// Another program that changes a job's file at one of the job's moments.
struct TFileChange {
    platform::eStepMoment moment;
    QByteArray action;
};
std::vector<TFileChange> gFileChanges;
QByteArray gFileChangeMatch;
std::mutex gFileChangeLock;
std::set<std::pair<int, QByteArray>> gFileChanged;
std::atomic<int> gFileChangeCount{0};

void ChangeFileAtMoment(platform::eStepMoment moment, const QByteArray &path) {
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray name = path.mid(slash + 1);
    if (!name.contains(gFileChangeMatch)) return;
    for (const TFileChange &c : gFileChanges) {
        if (c.moment != moment) continue;
        {
            std::lock_guard<std::mutex> guard(gFileChangeLock);
            if (!gFileChanged.insert({int(moment), path}).second) continue;
        }
        if (c.action == "kill") ::raise(SIGKILL);
        if (c.action == "occupy") {
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0) continue;
            const QByteArray text = "occupied " + name + '\n';
            if (::write(fd, text.constData(), size_t(text.size())) != text.size()) {
                ::close(fd);
                continue;
            }
            ::close(fd);
            continue;
        }
        struct stat st;
        if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        const QByteArray data = qbtest::ChangedBytes(name, qsizetype(st.st_size));
        if (c.action == "replace") {
            const QByteArray temp = path.left(slash + 1) + ".qbtest-change-" +
                                    QByteArray::number(++gFileChangeCount);
            const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0) continue;
            const bool written = ::write(fd, data.constData(), size_t(data.size())) == data.size();
            ::close(fd);
            if (!written || ::rename(temp.constData(), path.constData()) != 0) ::unlink(temp.constData());
        } else if (c.action == "rewrite") {
            const int fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
            if (fd < 0) continue;
            const timespec times[2] = {st.st_atim, st.st_mtim};
            if (::pwrite(fd, data.constData(), size_t(data.size()), 0) == data.size())
                ::futimens(fd, times);
            ::close(fd);
        }
    }
}

void SetFileChangeHook() {
    const QString plan = qEnvironmentVariable("QB_TEST_CHANGE");
    if (plan.isEmpty()) return;
    for (const QString &part : plan.split(u',', Qt::SkipEmptyParts)) {
        const QString when = part.section(u'=', 0, 0), what = part.section(u'=', 1);
        const platform::eStepMoment moment = when == QLatin1String("compared")
                                                 ? platform::eStepMoment::Compared
                                             : when == QLatin1String("step")
                                                 ? platform::eStepMoment::BeforeStep
                                                 : platform::eStepMoment::AfterStep;
        gFileChanges.push_back({moment, what.toLatin1()});
    }
    gFileChangeMatch = qEnvironmentVariable("QB_TEST_CHANGE_MATCH").toUtf8();
    platform::SetStepHookForTests(ChangeFileAtMoment);
}
// A job slowed down between two files, and a sign that it has begun.
void SlowJobHook() {
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("QB_TEST_JOB_FILE_MS", &ok);
    if (!ok || ms <= 0) return;
    const QString sign = qEnvironmentVariable("QB_TEST_JOB_SIGN");
    FileJobAfterFileSeam() = [ms, sign] {
        static std::atomic<bool> signed_{false};
        if (!sign.isEmpty() && !signed_.exchange(true)) {
            QFile f(sign);
            if (f.open(QIODevice::WriteOnly)) f.close();
        }
        QThread::msleep(ulong(ms));
    };
}
Q_COREAPP_STARTUP_FUNCTION(SlowJobHook)

// A thread that never ends by itself.
class TEndlessThread : public platform::Thread {
protected:
    void Execute() override {
        for (;;) QThread::sleep(3600);
    }
};

void BlockMainHook() {
    if (qEnvironmentVariable("QB_TEST_BLOCK_MAIN").isEmpty()) return;
    auto *poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll] {
        if (!ShownMainWindow()) return;
        poll->stop();
        poll->deleteLater();
        auto *endless = new TEndlessThread;
        endless->Start();
        std::fprintf(stderr, "BlockMain: waiting\n");
        std::fflush(stderr);
        endless->WaitFor();
    });
    poll->start(20);
}
Q_COREAPP_STARTUP_FUNCTION(BlockMainHook)

// From a moment of the window's making on, the system makes no more threads: each new thread
// would need a stack larger than the address space.
class TNoThreadsFrom : public QObject {
public:
    explicit TNoThreadsFrom(const QString &name) : QObject(qApp), name_(name) {}
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::ChildAdded && watched->objectName() == name_ &&
            static_cast<QChildEvent *>(event)->child()->isWidgetType()) {
            qApp->removeEventFilter(this);
            pthread_attr_t attr;
            if (pthread_getattr_default_np(&attr) == 0) {
                pthread_attr_setstacksize(&attr, size_t(1) << 47);
                pthread_setattr_default_np(&attr);
                pthread_attr_destroy(&attr);
            }
            std::fprintf(stderr, "NoThreads: from here\n");
            std::fflush(stderr);
        }
        return false;
    }

private:
    QString name_;
};

void NoThreadsHook() {
    const QString name = qEnvironmentVariable("QB_TEST_NO_THREADS_FROM");
    if (name.isEmpty()) return;
    qApp->installEventFilter(new TNoThreadsFrom(name));
}
Q_COREAPP_STARTUP_FUNCTION(NoThreadsHook)

} // namespace

int main(int argc, char **argv) {
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("QB_TEST_AUTOCLOSE_MS", &ok);
    SetAutoCloseForTests(ok ? ms : 0);
    SetShotPathForTests(qEnvironmentVariable("QB_TEST_SHOT"));
    SetFailStepForTests(qEnvironmentVariable("QB_TEST_FAIL_STEP"));
    SetStartFileFolderForTests(qEnvironmentVariable("QB_TEST_START_FILE_DIR"));
    SetInstallStampForTests(qEnvironmentVariable("QB_TEST_INSTALL_STAMP"));
    SetFileChangeHook();
    return RunQuellbrook(argc, argv);
}
