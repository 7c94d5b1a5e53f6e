// The results grid with 100,000 groups of two files arriving as a scan delivers them (batches
// of 500), then scrolling through groups whose thumbnails are cached, drawn as the window
// draws them (1600 x 1000, zoom level 2, one frame per row step):
//   add     the longest batch (the window's event loop waits that long at most) and the total
//   scroll  the slowest and the median frame, and the thumbnails held afterwards
//   memory  resident bytes per shown item that the grid adds (rows, columns, counters)
// Usage: bench_results_grid [GROUPS] [SCROLLED_ROWS] (defaults 100000 and 600); the files and the
// thumbnail cache are made under $TMPDIR and removed.
#include "results/GridWorkers.h"
#include "results/ScanDrawGrid.h"
#include "scan/Scan.h"
#include "scan/ScanGroupItems.h"
#include "scan/ScanItem.h"
#include "support/FixtureScan.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

long RssKiB() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').front().toLong();
    return 0;
}

QByteArray Groups(int groups, int onDisk) {
    QByteArray json;
    json.reserve(size_t(groups) * 200);
    json += R"({"status": "Run", "pools": [{"slot": 1, "groups": [)";
    for (int g = 0; g < groups; ++g) {
        const char *disk = g < onDisk ? "true" : "false";
        json += g ? "," : "";
        json += QStringLiteral(R"({"items": [{"path": "d%1/photo-%2.jpg", "size": %3, "onDisk": %4, "width": 4000, "height": 3000},)"
                               R"({"path": "e%1/photo-%2 (copy).jpg", "size": %3, "onDisk": %4, "width": 4000, "height": 3000}]})")
                    .arg(g / 1000)
                    .arg(g)
                    .arg(1000 + g)
                    .arg(QString::fromLatin1(disk))
                    .toUtf8();
    }
    return json + "]}]}";
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int groups = argc > 1 ? std::max(1, atoi(argv[1])) : 100000;
    const int scrolled = argc > 2 ? std::clamp(atoi(argv[2]), 10, groups) : std::min(600, groups);
    QTemporaryDir dir;
    qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.path() + QStringLiteral("/cache")));
    qbtest::FixtureCards cards;
    auto f = qbtest::FixtureScan::Load(dir.path(), Groups(groups, scrolled));
    if (!f) {
        std::fprintf(stderr, "fixture failed\n");
        return 1;
    }
    // Cached thumbnails of the groups that will be scrolled through.
    QImage picture(512, 384, QImage::Format_RGB32);
    for (int i = 0; i < scrolled * 2; ++i) {
        TScanItem *item = f->Items()[size_t(i)];
        picture.fill(QColor::fromHsv(i * 7 % 360, 160, 200));
        const QString path = item->GetThumbnailCachePath();
        QDir().mkpath(path.left(path.lastIndexOf(u'/')));
        picture.save(path, "JPEG", 85);
    }
    // The batches as the pools hand them over.
    std::vector<TGroupChanges *> batches;
    for (size_t i = 0; i < f->Groups().size(); i += 500) {
        auto *b = new TGroupChanges;
        b->Init(1);
        for (size_t j = i; j < std::min(f->Groups().size(), i + 500); ++j)
            b->AddNewGroup(f->Groups()[j]);
        batches.push_back(b);
    }
    TScanDrawGrid grid(&f->Scan());
    grid.SetZoomLevel(2);
    grid.resize(1600, 1000);
    grid.show();
    QApplication::processEvents();
    const long rssBefore = RssKiB();
    QElapsedTimer total;
    total.start();
    qint64 longest = 0;
    for (TGroupChanges *b : batches) {
        QElapsedTimer t;
        t.start();
        grid.AddGroups(*b);
        QApplication::processEvents(); // the repaint the batch asks for
        longest = std::max(longest, t.nsecsElapsed());
        b->Free();
        delete b;
    }
    const qint64 addTotal = total.elapsed();
    const long rssAfter = RssKiB();
    std::printf("add     %d groups (%d items) in %lld ms; longest batch of 500: %.2f ms\n",
                groups, groups * 2, addTotal, double(longest) / 1e6);
    std::printf("memory  %.1f bytes per shown item added by the grid (RSS %ld -> %ld KiB)\n",
                double(rssAfter - rssBefore) * 1024.0 / (groups * 2.0), rssBefore, rssAfter);
    // Scrolling: the thumbnails come from the cache files (the workers have nothing to do).
    QImage frame(grid.viewport()->size() * grid.devicePixelRatio(), QImage::Format_RGB32);
    std::vector<double> ms;
    for (int top = 1; top + 4 <= scrolled; ++top) {
        grid.SetTopRow(top);
        QElapsedTimer t;
        t.start();
        QPainter p(&frame);
        grid.PaintOffscreen(p, QRect(QPoint(0, 0), grid.viewport()->size()));
        p.end();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("scroll  %zu frames: median %.2f ms, 99th %.2f ms, slowest %.2f ms; %d "
                "thumbnails held\n",
                ms.size(), ms[ms.size() / 2], ms[ms.size() * 99 / 100], ms.back(),
                grid.HeldThumbnails());
    // The frames again, now with the thumbnails in memory where they fit.
    std::vector<double> warm;
    for (int top = 1; top <= 3; ++top) {
        grid.SetTopRow(top);
        QElapsedTimer t;
        t.start();
        QPainter p(&frame);
        grid.PaintOffscreen(p, QRect(QPoint(0, 0), grid.viewport()->size()));
        p.end();
        warm.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::printf("scroll  held frames: %.2f %.2f %.2f ms\n", warm[0], warm[1], warm[2]);
    return 0;
}
