// The viewer stepping through a group of 12-megapixel JPEGs (4000 x 3000, ImageMagick-made) on a
// 1920 x 1080 screen, as a user does: the next picture was decoded ahead while the current one
// was looked at, then Right is pressed and the time until the picture is shown and painted is
// taken. Beside it, in the same run:
//   cold     the viewer's own decoding of one picture (reduced to the screen)
//   peer     ImageMagick decoding the same file and reducing it to the screen
//            (convert FILE -resize 1920x1080 ppm:-), the work a viewer without decoding ahead
//            does before it can show the picture
// Prints the median and slowest step and the ratios peer / step and peer / cold.
// Usage: bench_viewer_next [PICTURES] (default 8); files are made under $TMPDIR and removed.
#include "media/decode/FFmpegLib.h"
#include "results/ScanDrawGrid.h"
#include "results/Viewer.h"
#include "scan/Scan.h"
#include "scan/ScanGroupItems.h"
#include "scan/ScanItem.h"
#include "support/FixtureScan.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::clamp(atoi(argv[1]), 2, 100) : 8;
    QTemporaryDir dir;
    qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.path() + QStringLiteral("/cache")));
    if (!FFmpegLoaded()) LoadRessources(QString());
    const QString made = dir.path() + QStringLiteral("/made.jpg");
    if (QProcess::execute(QStringLiteral("convert"),
                          {QStringLiteral("-size"), QStringLiteral("4000x3000"),
                           QStringLiteral("-seed"), QStringLiteral("5"), QStringLiteral("plasma:"),
                           QStringLiteral("-quality"), QStringLiteral("92"), made}) != 0) {
        std::fprintf(stderr, "ImageMagick's convert is needed\n");
        return 1;
    }
    qbtest::FixtureCards cards;
    QByteArray json = R"({"pools": [{"slot": 1, "groups": [{"items": [)";
    for (int i = 0; i < count; ++i)
        json += QStringLiteral(R"(%1{"path": "p%2.jpg"})").arg(i ? "," : "").arg(i).toUtf8();
    auto f = qbtest::FixtureScan::Load(dir.path(), json + "]}]}]}");
    if (!f) return 1;
    for (TScanItem *item : f->Items()) {
        QFile::remove(item->FullPath());
        QFile::copy(made, item->FullPath());
        item->Size = uint64_t(QFileInfo(made).size());
        item->EditMedia().Width = 4000;
        item->EditMedia().Height = 3000;
    }
    TScanDrawGrid grid(&f->Scan());
    TGroupChanges *batch = f->Batch(1);
    grid.AddGroups(*batch);
    batch->Free();
    delete batch;

    std::vector<double> steps;
    {
        TfViewer viewer(1, 1, &grid);
        viewer.SetScreenSize(QSize(1920, 1080));
        viewer.resize(1920, 1080);
        viewer.show();
        QApplication::processEvents();
        for (int i = 1; i < count; ++i) {
            viewer.WaitForPrefetch(); // the user looks at the picture meanwhile
            QElapsedTimer t;
            t.start();
            QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
            QApplication::sendEvent(&viewer, &right);
            viewer.repaint();
            steps.push_back(double(t.nsecsElapsed()) / 1e6);
            if (viewer.Column() != i + 1 || viewer.ShownPicture().width() != 1440) {
                std::fprintf(stderr, "the viewer did not show picture %d at 1440 x 1080\n", i + 1);
                return 1;
            }
        }
    }
    std::vector<double> cold, peer;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer t;
        t.start();
        const QImage picture = DecodeViewerPicture(f->Items()[0], nullptr, QSize(1920, 1080));
        cold.push_back(double(t.nsecsElapsed()) / 1e6);
        if (picture.size() != QSize(1440, 1080)) return 1;
        QProcess p;
        t.restart();
        p.start(QStringLiteral("convert"), {made, QStringLiteral("-resize"),
                                            QStringLiteral("1920x1080"), QStringLiteral("ppm:-")});
        p.waitForFinished(-1);
        peer.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    const double step = Median(steps), slowest = *std::max_element(steps.begin(), steps.end());
    const double coldMs = Median(cold), peerMs = Median(peer);
    std::printf("viewer next 12 MP JPEG (decoded ahead): median %.1f ms, slowest %.1f ms over %zu "
                "steps (goal < 100 ms)\n",
                step, slowest, steps.size());
    std::printf("viewer cold decode + reduction: %.1f ms; ImageMagick convert -resize: %.1f ms\n",
                coldMs, peerMs);
    std::printf("ratio peer / next step: %.1fx; ratio peer / cold decode: %.2fx\n",
                peerMs / std::max(step, 0.001), peerMs / std::max(coldMs, 0.001));
    return slowest < 100.0 ? 0 : 2;
}
