// Pictures of the results grid over a fixture scan of real generated pictures (identical
// files, similar photos in several sizes, a picture with transparency), at zoom levels 0, 2 and
// 4 in both shipped themes. The thumbnails are made by the grid's own extraction, then drawn.
#include "support/FixtureScan.h"
#include "BuiltThemeShots.h"
#include "support/Shots.h"
#include "support/TestEnv.h"

#include "results/GridWorkers.h"
#include "results/ScanDrawGrid.h"
#include "results/ThumbnailLoader.h"
#include "scan/Scan.h"
#include "scan/ScanGroupItems.h"
#include "scan/ScanItem.h"
#include "ui/ImageData.h"
#include "ui/theme/ThemeApplier.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QDir>

#include <gtest/gtest.h>

namespace {

// A photo-like picture: ImageMagick's plasma when it is installed, else a painted scene.
bool MakePicture(const QString &path, int w, int h, int seed, bool alpha = false) {
    // Fixture paths are nested, such as Backup/old phone/, so the parent folder is made first.
    QDir().mkpath(QFileInfo(path).path());
    const QString size = QStringLiteral("%1x%2").arg(w).arg(h);
    QStringList args{QStringLiteral("-size"), size, QStringLiteral("-seed"),
                     QString::number(seed), QStringLiteral("plasma:")};
    // With alpha, the plasma is replaced by a transparent canvas with a red circle. For 512x512
    // the draw string is "circle 256,256 256,64": a centre and a point on the edge, 192 pixels
    // apart.
    if (alpha)
        args = QStringList{QStringLiteral("-size"), size, QStringLiteral("xc:none"),
                           QStringLiteral("-fill"), QStringLiteral("#d04030"),
                           QStringLiteral("-draw"),
                           QStringLiteral("circle %1,%2 %1,%3").arg(w / 2).arg(h / 2).arg(h / 8)};
    args << path;
    // ImageMagick counts only when it exits with 0 and leaves a non-empty file; in any other case
    // the picture is painted with QPainter.
    if (QProcess::execute(QStringLiteral("convert"), args) == 0 && QFileInfo(path).size() > 0)
        return true;
    QImage image(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // The fallback colour derives from the seed, with red = 80 + (seed*20 % 150). Seed 3 gives 140
    // and seed 8 gives 90, so the groups differ while the pictures inside a group match.
    image.fill(alpha ? Qt::transparent : QColor(80 + seed * 20 % 150, 120, 200));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(220, 180 - seed * 10 % 100, 60));
    p.drawEllipse(QRect(w / 4, h / 4, w / 2, h / 2));
    p.end();
    // QImage picks the format from the file's extension.
    return image.save(path);
}

class GridShotsGui : public BuiltThemeShots {
protected:
    qbtest::TempDir dir_;
    qbtest::FixtureCards cards_;
};

TEST_F(GridShotsGui, GroupsOfPicturesAtThreeZoomLevels) {
    // Slot 1 holds three groups of pictures. Slot 0 holds a pair of PDFs that are only described,
    // never generated.
    const QByteArray json = R"({"status": "Ended", "criteria": ["Mode=1"], "pools": [
      {"slot": 1, "groups": [
        {"items": [{"id": "h1", "path": "Photos/2023/holiday-beach.jpg", "width": 1600, "height": 1200},
                   {"id": "h2", "path": "Backup/old phone/IMG_20230704_101500.jpg", "width": 800, "height": 600},
                   {"id": "h3", "path": "Downloads/holiday-beach (1).jpg", "width": 400, "height": 300}]},
        {"items": [{"id": "p1", "path": "Photos/portraits/grandmother at the garden party.jpg", "width": 600, "height": 900},
                   {"id": "p2", "path": "Desktop/scan0042.jpg", "width": 600, "height": 900}]},
        {"items": [{"id": "l1", "path": "Art/logo.png", "width": 512, "height": 512},
                   {"id": "l2", "path": "Art/old/logo-final-FINAL.png", "width": 256, "height": 256}]}
      ]},
      {"slot": 0, "groups": [
        {"items": [{"path": "Documents/report-2024.pdf", "size": 182344},
                   {"path": "Documents/copies/report-2024.pdf", "size": 182344}]}
      ]}
    ]})";
    QString error;
    auto f = qbtest::FixtureScan::Load(dir_.path(), json, &error);
    ASSERT_TRUE(f) << error.toStdString();
    // Each group shares one seed: three sizes of the same holiday picture, two equal portraits,
    // and two transparent logos.
    const struct {
        const char *id;
        int w, h, seed;
        bool alpha;
    } pictures[] = {{"h1", 1600, 1200, 3, false}, {"h2", 800, 600, 3, false},
                    {"h3", 400, 300, 3, false},   {"p1", 600, 900, 8, false},
                    {"p2", 600, 900, 8, false},   {"l1", 512, 512, 1, true},
                    {"l2", 256, 256, 1, true}};
    std::atomic<bool> stop{false};
    for (const auto &pic : pictures) {
        TScanItem *item = f->Item(QString::fromLatin1(pic.id));
        ASSERT_TRUE(item);
        ASSERT_TRUE(MakePicture(item->FullPath(), pic.w, pic.h, pic.seed, pic.alpha));
        item->Size = uint64_t(QFileInfo(item->FullPath()).size());
        ExtractThumbnail(item, tsNone, stop);
        EXPECT_EQ(ThumbStateOf(item).load(), tsInOwnCache) << pic.id;
    }
    // The groups' volumes follow the real files' sizes.
    for (nsScan::TGroupItems *g : f->Groups()) {
        g->Volume = 0;
        for (const TScanItem *item : *g) g->Volume += item->Size;
    }
    // The marks on h2 and p2 are set once and are never cleared, so every theme and zoom shows
    // them.
    f->Item("h2")->Link->Checked = 1;
    f->Item("p2")->Link->Checked = 1;
    for (const ShotTheme &t : kShotThemes) {
        ApplyTheme(themes_, QString::fromLatin1(t.folder), TThemeTargets{}, Theme);
        for (int zoom : {0, 2, 4}) {
            // Each zoom level in each theme gets a fresh grid, so nothing drawn at one zoom
            // carries over to the next.
            TScanDrawGrid grid(&f->Scan());
            grid.SetZoomLevel(zoom);
            // Zoom 4 gets a larger window so its bigger cells still show several groups.
            grid.resize(zoom == 4 ? 1900 : 1100, zoom == 4 ? 1000 : 620);
            // Slot 1 goes in before slot 0, and each batch is freed and deleted by the test once
            // it has been added.
            for (int slot : {1, 0}) {
                TGroupChanges *batch = f->Batch(slot);
                grid.AddGroups(*batch);
                batch->Free();
                delete batch;
            }
            grid.show();
            QCoreApplication::processEvents();
            // The window's paint asks for the cached pictures; they come from the loader. A cell
            // larger than a cache picture (zoom 4 at scale 2) has it made again at its size first.
            ASSERT_TRUE(qbtest::PumpUntil([&] {
                grid.viewport()->repaint();
                for (const auto &pic : pictures)
                    if (ThumbStateOf(f->Item(QString::fromLatin1(pic.id))).load() == tsQueued)
                        return false;
                return true;
            }));
            // The predicate is never true, so this only pumps events for 100 ms before the final
            // repaint.
            qbtest::PumpUntil([] { return false; }, std::chrono::milliseconds(100));
            grid.viewport()->repaint();
            ASSERT_TRUE(qbtest::PumpUntil([&] { return grid.ThumbnailLoader()->Idle(); }));
            const QImage shot = qbtest::SaveShot(
                &grid, QStringLiteral("grid-zoom%1").arg(zoom), QString::fromLatin1(t.shot));
            ASSERT_FALSE(shot.isNull());
            // The grid must be holding thumbnails at the moment of the picture.
            EXPECT_GT(grid.HeldThumbnails(), 0);
        }
    }
}

} // namespace
