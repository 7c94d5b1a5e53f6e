// The results grid with 100,000 groups of two files arriving as a scan delivers them (batches
// of 500), then scrolling through groups whose thumbnails are cached, drawn as the window
// draws them (1600 x 1000, zoom level 2, one frame per row step):
//   add     the longest batch (the window's event loop waits that long at most) and the total
//   scroll  the slowest and the median frame, and the thumbnails held afterwards: first as the
//           window paints (cache files dropped from memory first; read by the grid's loader,
//           then read by the paint itself, with the ratio of the slowest frames), then painted
//           into an image with every picture read by the paint
//   memory  resident bytes per shown item that the grid adds (rows, columns, counters)
// Usage: bench_results_grid [GROUPS] [SCROLLED_ROWS] (defaults 100000 and 600); the files and the
// thumbnail cache are made under $TMPDIR and removed.
#include "results/GridWorkers.h"
#include "results/ScanDrawGrid.h"
#include "results/ThumbnailLoader.h"
#include "platform/FileRead.h"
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
#include <ctime>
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

// The time this thread ran: what a frame costs the user-interface thread itself, whatever
// else the machine does meanwhile.
double ThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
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
    // Scrolling as the window does it: one row per frame of a 60 Hz screen, each frame painted
    // by the widget itself, the event loop running in the rest of the frame; once with the
    // cache files read by the grid's loader (off this thread), once read by the paint itself.
    // A frame "waits" when a shown cell had no picture yet at its paint. "Own time" is this
    // thread's processor time, which the other programs of a busy machine do not inflate.
    auto windowPass = [&](bool inlineReads, int from) {
        // The cache files as after a restart: on the disk, not in memory.
        for (int i = 2 * (from - 1); i < 2 * (from - 1 + scrolled / 2); ++i) {
            platform::TReadFile file;
            if (file.Open(f->Items()[size_t(i)]->GetThumbnailCachePath())) {
                file.Sync();
                file.DropCache(0, 0);
            }
        }
        grid.SetThumbnailReadsInline(inlineReads);
        TThumbnailLoader *loader = grid.ThumbnailLoader();
        grid.SetTopRow(from);
        grid.viewport()->repaint(); // the first paint of a shown window, not a scroll step
        std::vector<double> paint, cpu;
        int waited = 0;
        for (int top = from; top + 4 <= from + scrolled / 2; ++top) {
            QElapsedTimer frameClock;
            frameClock.start();
            grid.SetTopRow(top);
            QElapsedTimer t;
            const double cpu0 = ThreadCpuMs();
            t.start();
            grid.viewport()->repaint();
            paint.push_back(double(t.nsecsElapsed()) / 1e6);
            cpu.push_back(ThreadCpuMs() - cpu0);
            if (getenv("QB_BENCH_SLOW") && cpu.back() > 8)
                std::printf("  slow frame %d: %.1f ms own\n", top, cpu.back());
            bool waiting = false;
            for (int r = grid.TopRow(); r < grid.TopRow() + grid.VisibleRowCount() && !waiting; ++r)
                for (int c = 1; c < grid.ColCount() && !waiting; ++c)
                    if (TScanItem *item = grid.GetItemAt(c, r))
                        waiting = loader && loader->Waiting(item);
            waited += waiting;
            while (frameClock.nsecsElapsed() < 16'666'667)
                QApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        std::sort(paint.begin(), paint.end());
        std::sort(cpu.begin(), cpu.end());
        std::printf("scroll  %zu window frames, %s: median %.2f ms, 99th %.2f ms, slowest %.2f "
                    "ms; own time median %.2f, 99th %.2f, slowest %.2f ms; %d frames waited for "
                    "a picture; %d held\n",
                    paint.size(), inlineReads ? "read in the paint" : "loader          ",
                    paint[paint.size() / 2], paint[paint.size() * 99 / 100], paint.back(),
                    cpu[cpu.size() / 2], cpu[cpu.size() * 99 / 100], cpu.back(), waited,
                    grid.HeldThumbnails());
        return cpu.back();
    };
    // Each pass over rows whose pictures it reads for the first time.
    const double worstLoader = windowPass(false, 1);
    const double worstInline = windowPass(true, scrolled / 2 + 1);
    grid.SetThumbnailReadsInline(false);
    std::printf("scroll  slowest frame's own time, read in the paint / loader: %.1fx\n",
                worstInline / std::max(worstLoader, 0.001));
    // Scrolling with every picture read on this thread (PaintOffscreen, as before the loader).
    QImage frame(grid.viewport()->size() * grid.devicePixelRatio(), QImage::Format_RGB32);
    std::vector<double> ms, msCpu;
    for (int top = 1; top + 4 <= scrolled; ++top) {
        grid.SetTopRow(top);
        QElapsedTimer t;
        const double cpu0 = ThreadCpuMs();
        t.start();
        QPainter p(&frame);
        grid.PaintOffscreen(p, QRect(QPoint(0, 0), grid.viewport()->size()));
        p.end();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        msCpu.push_back(ThreadCpuMs() - cpu0);
    }
    std::sort(ms.begin(), ms.end());
    std::sort(msCpu.begin(), msCpu.end());
    std::printf("scroll  (pictures read on this thread) its own time: median %.2f, slowest %.2f ms\n",
                msCpu[msCpu.size() / 2], msCpu.back());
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
