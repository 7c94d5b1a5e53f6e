// The real main window with the program's result tabs, offscreen, in a theme and at a fixed
// size, that searches folders of its own from the Search page as a user does: the folder ticked
// in the tree, "identical files" chosen by a click on its picture, Start pressed; the search runs
// to its end. For the tests and pictures of what the result tabs look like.
#pragma once

#include "mainwindow/MainWindowHarness.h"

#include "mainwindow/FormParts.h"
#include "mainwindow/ScanConfig.h"
#include "mainwindow/ScanResultTab.h"
#include "results/ResultGrid.h"
#include "results/ResultTabHandlers.h"
#include "scan/Scan.h"
#include "scan/ScanList.h"
#include "ui/widgets/TreeEx.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <memory>

namespace qbtest {

// The hooks the program installs before its window (InstallProgramHooks): the scan page and the
// result tabs with their grid and summary panel.
inline void InstallResultHooks(MainWindowHarness &) {
    InstallScanConfigHooks();
    InstallResultGrid();
    InstallResultTabHandlers();
}

class ResultWindow {
public:
    explicit ResultWindow(const QString &theme) {
        ScanStartEnv() = TScanStartEnv();
        ScanStartEnv().Keys = [](bool *, bool *, bool *esc) {
            *esc = false;
            return true;
        };
        ScanStartEnv().DatabaseState = [] { return 0; };
        ScanStartEnv().ShowRefusal = [this](const QString &text) { refusals << text; };
        harness = std::make_unique<MainWindowHarness>(theme, &InstallResultHooks);
        W().resize(1200, 800);
        W().show();
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    ~ResultWindow() {
        if (TScanList *list = W().ScanList())
            for (int i = 0; i < list->GetCount(true); ++i)
                if (!list->GetScan(i)->IsEnded(false)) list->GetScan(i)->OnStopClick();
        PumpUntil([&] { return AllEnded(); }, std::chrono::seconds(10));
        harness.reset();
        ScanStartEnv() = TScanStartEnv();
    }
    TfMain &W() { return harness->W(); }
    bool AllEnded() {
        if (!W().ScanList()) return true;
        for (int i = 0; i < W().ScanList()->GetCount(true); ++i)
            if (!W().ScanList()->GetScan(i)->IsEnded(false)) return false;
        return true;
    }
    // Files of the given contents in a folder of the test; the search runs to its end.
    TScanResultTab *Search(const QList<QByteArray> &contents) {
        const QString folder = box.file(QStringLiteral("tree%1").arg(++searches));
        QDir().mkpath(folder);
        for (int i = 0; i < contents.size(); ++i)
            WriteFile(folder + QStringLiteral("/f%1.bin").arg(i), contents[i]);
        W().PageControl("pcMain")->setCurrentWidget(W().Ctl("tsScanConfig"));
        W().Tree()->UncheckAll();
        W().Tree()->SetPathCheck(folder, true);
        // The mode picture takes the click.
        QWidget *mode = W().Ctl("imModeFileX");
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5),
                            mode->mapToGlobal(QPointF(5, 5)), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(mode, &release);
        W().Ctl<QAbstractButton>("bStart")->click();
        if (!refusals.isEmpty()) ADD_FAILURE() << refusals.join('\n').toStdString();
        const int n = W().ScanList()->GetCount(true);
        if (n == 0) return nullptr;
        TScan *scan = W().ScanList()->GetScan(n - 1);
        if (!PumpUntil([&] { return scan->IsEnded(false); })) return nullptr;
        for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
        return dynamic_cast<TScanResultTab *>(scan->Window);
    }

    TempDir box;
    int searches = 0;
    QStringList refusals;
    std::unique_ptr<MainWindowHarness> harness;
};

} // namespace qbtest
