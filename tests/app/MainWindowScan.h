// The real main window in the test process with the result grid the program installs, and a
// scan of the test's own folder started from its page as a user starts it.
#pragma once

#include "mainwindow/MainWindowHarness.h"

#include "mainwindow/ScanConfig.h"
#include "mainwindow/ScanResultTab.h"
#include "platform/FileSystem.h"
#include "results/ResultGrid.h"
#include "results/ResultTabHandlers.h"
#include "results/ScanDrawGrid.h"
#include "scan/Scan.h"
#include "scan/ScanItem.h"
#include "scan/ScanList.h"
#include "ui/widgets/TreeEx.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <memory>

namespace qbtest {

class MainWindowScan : public ::testing::Test {
protected:
    MainWindowScan() {
        ScanStartEnv() = TScanStartEnv();
        ScanStartEnv().Tick = [this] { return now += 2000; };
        ScanStartEnv().Keys = [](bool *, bool *, bool *esc) {
            *esc = false;
            return true;
        };
        ScanStartEnv().DatabaseState = [] { return 0; };
        ScanStartEnv().ShowRefusal = [this](const QString &text) { refusals << text; };
        // As the program installs them at its start.
        harness = std::make_unique<MainWindowHarness>(QStringLiteral("QBK Blue"),
                                                      [](MainWindowHarness &) {
                                                          InstallScanConfigHooks();
                                                          InstallResultGrid();
                                                          InstallResultTabHandlers();
                                                      });
        tree = box.file("tree");
        W().show();
        W().resize(1400, 900);
    }
    ~MainWindowScan() override {
        if (W().ScanList())
            for (int i = 0; i < W().ScanList()->GetCount(true); ++i) {
                TScan *s = W().ScanList()->GetScan(i);
                if (!s->IsEnded(false)) s->OnStopClick();
            }
        harness.reset();
        ScanStartEnv() = TScanStartEnv();
    }
    TfMain &W() { return harness->W(); }
    void Put(const QString &name, const QByteArray &data) {
        QDir().mkpath(tree);
        ASSERT_EQ(platform::WriteNewFile(tree + '/' + name, data), 0u);
    }
    // An identical-content scan of the tree from the window's page, to its end.
    TScanDrawGrid *ScanTree() {
        W().Tree()->SetPathCheck(tree, true);
        W().SetScanMode(0);
        W().Ctl<QAbstractButton>("bStart")->click();
        if (!refusals.isEmpty() || W().ScanList()->GetCount(true) != 1) return nullptr;
        TScan *scan = W().ScanList()->GetScan(0);
        if (!qbtest::PumpUntil([&] { return scan->IsEnded(false); })) return nullptr;
        auto *tab = dynamic_cast<TScanResultTab *>(scan->Window);
        TScanDrawGrid *grid = tab ? ScanDrawGridOf(tab->Grid()) : nullptr;
        if (grid) qbtest::PumpUntil([&] { return grid->isVisible(); });
        return grid;
    }
    // The item of the grid whose name is name, and its cell.
    static TScanItem *Find(TScanDrawGrid &grid, const QString &name, QPoint *cell = nullptr) {
        for (int r = 0; r < grid.RowCount(); ++r)
            for (int c = 1; c < grid.ColCount(); ++c)
                if (TScanItem *item = grid.GetItemAt(c, r); item && item->NameText() == name) {
                    if (cell) *cell = grid.CalcCellRect(c, r).center();
                    return item;
                }
        return nullptr;
    }
    static void Click(QWidget *w, QPoint at) {
        QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &release);
    }
    // A key as the user's keyboard delivers it: to the widget that has the focus.
    static void Key(int key, Qt::KeyboardModifiers mods) {
        QWidget *focus = QApplication::focusWidget();
        ASSERT_TRUE(focus);
        QKeyEvent press(QEvent::KeyPress, key, mods);
        QApplication::sendEvent(focus, &press);
        QKeyEvent release(QEvent::KeyRelease, key, mods);
        QApplication::sendEvent(focus, &release);
    }

    qbtest::TempDir box;
    QString tree;
    uint32_t now = 10000;
    QStringList refusals;
    std::unique_ptr<MainWindowHarness> harness;
};

} // namespace qbtest
