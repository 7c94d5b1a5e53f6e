// The real main window in the test process with the hooks the program installs for its scans and
// result tabs; a folder of the test is ticked, a mode chosen and Start pressed as a user does,
// and the tab and grid the program built for the scan are handed to the test once it has ended.
// Only the start's clock, its keyboard read and the database's state are the test's.
#pragma once

#include "mainwindow/MainWindowHarness.h"

#include "mainwindow/FormParts.h"
#include "mainwindow/ScanConfig.h"
#include "mainwindow/ScanResultTab.h"
#include "media/pools/SimilarScan.h"
#include "results/ResultGrid.h"
#include "results/ResultTabHandlers.h"
#include "results/ScanDrawGrid.h"
#include "scan/Scan.h"
#include "scan/ScanList.h"
#include "support/TestEnv.h"
#include "ui/widgets/TreeEx.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStackedWidget>

#include <functional>
#include <memory>

namespace qbtest {

// What a user's mouse and keyboard send, delivered to the widget as Qt delivers them.
inline void SendMouse(QWidget *w, QEvent::Type type, const QPoint &pos, Qt::MouseButton button,
                      Qt::KeyboardModifiers mods) {
    const QPointF global = w->mapToGlobal(QPointF(pos));
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease || type == QEvent::MouseMove ? Qt::NoButton : button;
    QMouseEvent e(type, QPointF(pos), global, type == QEvent::MouseMove ? Qt::NoButton : button,
                  held, mods);
    QApplication::sendEvent(w, &e);
}
inline void UserClick(QWidget *w, const QPoint &pos, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    SendMouse(w, QEvent::MouseButtonPress, pos, Qt::LeftButton, mods);
    SendMouse(w, QEvent::MouseButtonRelease, pos, Qt::LeftButton, mods);
}
inline void UserDoubleClick(QWidget *w, const QPoint &pos,
                            Qt::KeyboardModifiers mods = Qt::NoModifier) {
    UserClick(w, pos, mods);
    SendMouse(w, QEvent::MouseButtonDblClick, pos, Qt::LeftButton, mods);
    SendMouse(w, QEvent::MouseButtonRelease, pos, Qt::LeftButton, mods);
}
inline void UserMove(QWidget *w, const QPoint &pos) {
    SendMouse(w, QEvent::MouseMove, pos, Qt::NoButton, Qt::NoModifier);
}
inline void UserKey(QWidget *w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods);
    QApplication::sendEvent(w, &release);
}
// Characters typed into the widget that has them, as a keyboard sends them.
inline void UserType(QWidget *w, const QString &text) {
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

class ScannedTab {
public:
    // extra: what else the test's program installs at its start (archive access, tables).
    explicit ScannedTab(const QString &theme = QStringLiteral("QBK Blue"),
                        std::function<void(MainWindowHarness &)> extra = {}) {
        ScanStartEnv() = TScanStartEnv();
        ScanStartEnv().Tick = [this] { return now_; };
        ScanStartEnv().Keys = [](bool *, bool *, bool *esc) {
            *esc = false;
            return true;
        };
        ScanStartEnv().DatabaseState = [] { return 0; };
        ScanStartEnv().ShowRefusal = [this](const QString &text) { refusals << text; };
        harness = std::make_unique<MainWindowHarness>(theme, [&extra](MainWindowHarness &m) {
            // Similar-media searches run the media library's pools, as in the program.
            nsScan::InstallMediaPools();
            InstallScanConfigHooks();
            InstallResultGrid();
            InstallResultTabHandlers();
            if (extra) extra(m);
        });
        W().resize(1200, 800);
        W().show();
    }
    ~ScannedTab() {
        if (harness && W().ScanList())
            for (int i = 0; i < W().ScanList()->GetCount(true); ++i) {
                TScan *s = W().ScanList()->GetScan(i);
                if (!s->IsEnded(false)) s->OnStopClick();
            }
        harness.reset();
        ScanStartEnv() = TScanStartEnv();
    }
    TfMain &W() { return harness->W(); }
    // The start's clock: a start within two seconds of the one before is a double click's second.
    uint32_t &Now() { return now_; }
    QString File(const QString &name) const { return box.file("tree/" + name); }
    bool Write(const QString &name, const QByteArray &data) {
        const QString path = File(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
    }
    // Scans the tree (or another folder of the test) in a mode (0 identical content, 1 similar
    // media) to its end; false when no tab with a grid came of it.
    bool Scan(int mode, const QString &folder = QString()) {
        W().SetScanMode(mode);
        W().Tree()->SetPathCheck(folder.isEmpty() ? box.file("tree") : folder, true);
        W().Ctl<QAbstractButton>("bStart")->click();
        now_ += 2000;
        if (!refusals.isEmpty() || W().ScanList()->GetCount(true) == 0) return false;
        scan = W().ScanList()->GetScan(W().ScanList()->GetCount(true) - 1);
        if (!PumpUntil([&] { return scan->IsEnded(false); }, std::chrono::seconds(60)))
            return false;
        tab = dynamic_cast<TScanResultTab *>(scan->Window);
        grid = tab ? ScanDrawGridOf(tab->Grid()) : nullptr;
        if (!grid) return false;
        PumpUntil([] { return false; }, std::chrono::milliseconds(100));
        return true;
    }

    TempDir box;
    QStringList refusals;
    std::unique_ptr<MainWindowHarness> harness;
    TScan *scan = nullptr;
    TScanResultTab *tab = nullptr;
    TScanDrawGrid *grid = nullptr;

private:
    uint32_t now_ = 10000;
};

} // namespace qbtest
