// Pictures of the results grid with its popup menu open on a file (and the Selection sub-menu
// unfolded beside it), in both shipped themes. The menu is a window of its own, so the picture
// is put together from the grid and the two menu windows where they stand on the screen.
#include "BuiltThemeShots.h"
#include "support/FixtureScan.h"
#include "support/Shots.h"
#include "support/TestEnv.h"

#include "results/GridMenu.h"
#include "results/ScanDrawGrid.h"
#include "scan/Scan.h"
#include "scan/ScanGroupItems.h"
#include "scan/ScanItem.h"
#include "startup/Lang.h"
#include "ui/ImageData.h"
#include "ui/theme/ThemeApplier.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>

#include <gtest/gtest.h>

#include <memory>

namespace gridmenushots {

class GridMenuShotsGui : public BuiltThemeShotsWithLang {
protected:
    qbtest::TempDir dir_;
    qbtest::FixtureCards cards_;
};

TEST_F(GridMenuShotsGui, ContextMenuOpenOnAFile) {
    const QByteArray json = R"({"status": "Ended", "criteria": ["mode=1", "image=1", "video=1"], "pools": [
      {"slot": 1, "groups": [
        {"items": [{"path": "Photos/2023/holiday-beach.jpg", "size": 2400000},
                   {"path": "Backup/old phone/IMG_20230704_101500.jpg", "size": 1200000},
                   {"path": "Downloads/holiday-beach (1).jpg", "size": 300000}]},
        {"items": [{"path": "Photos/portraits/garden party.jpg", "size": 800000},
                   {"path": "Desktop/scan0042.jpg", "size": 800000}]},
        {"items": [{"path": "Art/logo.png", "size": 40000},
                   {"path": "Art/old/logo-final.png", "size": 20000}]}]}]})";
    QString error;
    auto f = qbtest::FixtureScan::Load(dir_.path(), json, &error);
    ASSERT_TRUE(f) << error.toStdString();
    for (const ShotTheme &t : kShotThemes) {
        ApplyTheme(themes_, QString::fromLatin1(t.folder), TThemeTargets{}, Theme);
        auto grid = std::make_unique<TScanDrawGrid>(&f->Scan());
        grid->resize(1000, 640);
        TGroupChanges *batch = f->Batch(1);
        grid->AddGroups(*batch);
        batch->Free();
        delete batch;
        TGridMenu *menu = AttachGridMenu(grid.get());
        // The marks of the previous theme's grid are on the files still.
        for (TScanItem *item : f->Items()) item->Link->Checked = 0;
        grid->MarkItem(f->Items()[1]);
        grid->show();
        QCoreApplication::processEvents();

        const QRect cell = grid->CalcCellRect(2, 1);
        menu->PrepareForCell({2, 1});
        const QPoint at = grid->viewport()->mapToGlobal(cell.center());
        menu->Menu()->popup(at);
        QMenu *sub = menu->SubMenu(QStringLiteral("miSelection"));
        menu->Menu()->setActiveAction(sub->menuAction());
        const QRect row = menu->Menu()->actionGeometry(sub->menuAction());
        sub->popup(menu->Menu()->mapToGlobal(QPoint(menu->Menu()->width() - 4, row.top())));
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();

        // Grid, menu and sub-menu at their screen places, in device pixels.
        const qreal dpr = grid->devicePixelRatioF();
        const QPoint origin = grid->mapToGlobal(QPoint(0, 0));
        const QRect all = QRect(origin, grid->size())
                              .united(menu->Menu()->geometry())
                              .united(sub->geometry());
        QPixmap canvas(all.size() * dpr);
        canvas.setDevicePixelRatio(dpr);
        canvas.fill(Qt::transparent);
        {
            QPainter p(&canvas);
            p.drawPixmap(origin - all.topLeft(), grid->grab());
            p.drawPixmap(menu->Menu()->pos() - all.topLeft(), menu->Menu()->grab());
            p.drawPixmap(sub->pos() - all.topLeft(), sub->grab());
        }
        QLabel picture;
        picture.setPixmap(canvas);
        picture.setFixedSize(all.size());
        const QImage shot =
            qbtest::SaveShot(&picture, QStringLiteral("grid-menu"), QString::fromLatin1(t.shot));
        ASSERT_FALSE(shot.isNull());
        sub->hide();
        menu->Menu()->hide();
    }
}

} // namespace gridmenushots
