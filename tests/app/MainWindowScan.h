// A test fixture over ScannedTab: the real main window in the test process with the hooks the
// program installs, and an identical-content scan of the test's own folder started from its
// page as a user starts it.
#pragma once

#include "support/ScannedTab.h"

#include "mainwindow/ScanConfig.h"
#include "mainwindow/ScanResultTab.h"
#include "platform/FileSystem.h"
#include "results/GridMenu.h"
#include "results/ResultGrid.h"
#include "results/ResultTabHandlers.h"
#include "results/ScanDrawGrid.h"
#include "scan/Scan.h"
#include "scan/ScanItem.h"
#include "scan/ScanList.h"
#include "ui/widgets/TreeEx.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace qbtest {

class MainWindowScan : public ::testing::Test {
protected:
    // The window as ScannedTab opens it, a little larger.
    MainWindowScan()
        : tab_(std::make_unique<ScannedTab>()), box(tab_->box), refusals(tab_->refusals),
          harness(tab_->harness), now(tab_->Now()) {
        tree = box.file("tree");
        W().resize(1400, 900);
    }
    TfMain &W() { return tab_->W(); }
    void Put(const QString &name, const QByteArray &data) {
        QDir().mkpath(tree);
        ASSERT_EQ(platform::WriteNewFile(tree + '/' + name, data), 0u);
    }
    // An identical-content scan of the tree from the window's page, to its end.
    TScanDrawGrid *ScanTree() {
        if (!tab_->Scan(0) || W().ScanList()->GetCount(true) != 1) return nullptr;
        TScanDrawGrid *grid = tab_->grid;
        qbtest::PumpUntil([&] { return grid->isVisible(); });
        return grid;
    }
    // The centre of the cell of the file at path, or (-1, -1).
    static QPoint CellOfPath(TScanDrawGrid &grid, const QString &path) {
        for (int r = 0; r < grid.RowCount(); ++r)
            for (int c = 1; c < grid.ColCount(); ++c)
                if (TScanItem *item = grid.GetItemAt(c, r); item && item->FullPath() == path)
                    return grid.CalcCellRect(c, r).center();
        return QPoint(-1, -1);
    }
    // The grid's context menu opened with the mouse over the file's cell, and the entry chosen.
    static void ChooseInMenu(TScanDrawGrid &grid, const QString &path, const char *entry) {
        const QPoint cell = CellOfPath(grid, path);
        ASSERT_GE(cell.x(), 0) << path.toStdString();
        QWidget *view = grid.viewport();
        QContextMenuEvent e(QContextMenuEvent::Mouse, cell, view->mapToGlobal(cell));
        QApplication::sendEvent(view, &e);
        auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        ASSERT_TRUE(popup && popup->isVisible());
        TGridMenu *menu = GridMenuOf(&grid);
        QAction *action = menu ? menu->Item(QString::fromLatin1(entry)) : nullptr;
        ASSERT_TRUE(action) << entry;
        ASSERT_TRUE(action->isVisible() && action->isEnabled()) << entry;
        popup->hide();
        action->trigger();
    }
    // The paths of the marked files, in order.
    static std::vector<QString> MarkedPaths(TScanDrawGrid &grid) {
        std::vector<QString> paths;
        for (TScanItem *item : grid.MarkedItems()) paths.push_back(item->FullPath());
        std::sort(paths.begin(), paths.end());
        return paths;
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

private:
    std::unique_ptr<ScannedTab> tab_;

protected:
    qbtest::TempDir &box;
    QStringList &refusals;
    // The window (a test may close it and open another) and the start's clock.
    std::unique_ptr<MainWindowHarness> &harness;
    uint32_t &now;
    QString tree;
};

} // namespace qbtest
