// Highlighting by content over 10,000 shown files (2,500 groups of four files of equal size,
// three of them equal in content), as the popup menu's "Same content" runs it on the window's
// thread, beside jdupes grouping the same files by content:
//   run     the whole highlight and the longest time the window's event loop waited meanwhile
//           (a 5 ms timer measures the gaps between its ticks)
//   cancel  the time from pressing cancel (100 ms in) to the end of the command
//   peer    jdupes -r over the same folder, and the ratio
// Usage: bench_grid_highlight [GROUPS] [FILE_BYTES] (defaults 2500 and 16384); the files are made
// under $TMPDIR and removed.
#include "results/GridCommands.h"
#include "results/ScanDrawGrid.h"
#include "scan/Scan.h"
#include "scan/ScanGroupItems.h"
#include "scan/ScanItem.h"
#include "support/FixtureScan.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cstdio>

namespace {

QByteArray Groups(int groups, int bytes) {
    QByteArray json;
    json.reserve(size_t(groups) * 400);
    json += R"({"status": "Ended", "criteria": ["mode=1", "image=1"], "pools": [{"slot": 1, "groups": [)";
    for (int g = 0; g < groups; ++g) {
        json += g ? "," : "";
        json += "{\"items\": [";
        for (int i = 0; i < 4; ++i) {
            // Three copies share the group's bytes; the fourth differs in its last byte only.
            QByteArray content(bytes, char('a' + g % 26));
            content.replace(0, 8, QByteArray::number(g).rightJustified(8, '0'));
            if (i == 3) content[bytes - 1] = '!';
            json += QStringLiteral(R"(%1{"path": "d%2/g%3-%4.jpg", "content": "%5"})")
                        .arg(i ? "," : "")
                        .arg(g / 500)
                        .arg(g)
                        .arg(i)
                        .arg(QString::fromLatin1(content))
                        .toUtf8();
        }
        json += "]}";
    }
    return json + "]}]}";
}

struct Run {
    qint64 totalMs = 0;
    qint64 longestGapMs = 0;
    bool finished = false;
};

Run Highlight(TScanDrawGrid &grid, int cancelAfterMs, qint64 *cancelLatencyMs) {
    TGridCommands commands(&grid);
    QElapsedTimer sinceTick;
    qint64 longest = 0;
    QTimer ticks;
    ticks.setInterval(5);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        longest = std::max(longest, sinceTick.elapsed());
        sinceTick.restart();
    });
    QElapsedTimer cancelAt;
    QTimer cancel;
    cancel.setSingleShot(true);
    QObject::connect(&cancel, &QTimer::timeout, [&] {
        commands.CancelFlag = 1;
        cancelAt.start();
    });
    ticks.start();
    if (cancelAfterMs > 0) cancel.start(cancelAfterMs);
    sinceTick.start();
    QElapsedTimer total;
    total.start();
    Run r;
    r.finished = commands.SetHighlight(7, 0);
    r.totalMs = total.elapsed();
    longest = std::max(longest, sinceTick.elapsed());
    r.longestGapMs = longest;
    if (cancelLatencyMs) *cancelLatencyMs = cancelAt.isValid() ? cancelAt.elapsed() : -1;
    return r;
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int groups = argc > 1 ? std::max(1, atoi(argv[1])) : 2500;
    const int bytes = argc > 2 ? std::clamp(atoi(argv[2]), 16, 1 << 22) : 16384;
    QTemporaryDir dir;
    qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.path() + QStringLiteral("/cache")));
    qbtest::FixtureCards cards;
    auto f = qbtest::FixtureScan::Load(dir.path(), Groups(groups, bytes));
    if (!f) {
        std::fprintf(stderr, "fixture failed\n");
        return 1;
    }
    auto makeGrid = [&] {
        auto grid = std::make_unique<TScanDrawGrid>(&f->Scan());
        grid->resize(1600, 1000);
        TGroupChanges *b = f->Batch(1);
        grid->AddGroups(*b);
        b->Free();
        delete b;
        return grid;
    };
    const int items = groups * 4;

    qint64 latency = -1;
    {
        auto grid = makeGrid();
        const Run c = Highlight(*grid, 100, &latency);
        std::printf("cancel  %s after %lld ms; %lld ms from cancel to the end; longest wait %lld ms\n",
                    c.finished ? "NOT cancelled (finished first)" : "cancelled", (long long)c.totalMs,
                    (long long)latency, (long long)c.longestGapMs);
    }
    auto grid = makeGrid();
    const Run r = Highlight(*grid, 0, nullptr);
    int numbered = 0;
    for (const TScanItem *item : f->Items()) numbered += item->Link->SubGroup != INT32_MAX;
    std::printf("run     %d files of %d bytes in %lld ms (%d in shared sets, expected %d); "
                "longest wait of the window %lld ms\n",
                items, bytes, (long long)r.totalMs, numbered, groups * 3,
                (long long)r.longestGapMs);

    QElapsedTimer peer;
    peer.start();
    QProcess jdupes;
    jdupes.setStandardOutputFile(QProcess::nullDevice());
    jdupes.start(QStringLiteral("jdupes"), {QStringLiteral("-r"), QStringLiteral("-q"), dir.path()});
    if (!jdupes.waitForFinished(600000)) {
        std::printf("peer    jdupes did not run\n");
        return 0;
    }
    const qint64 peerMs = peer.elapsed();
    std::printf("peer    jdupes -r: %lld ms; ratio ours/jdupes %.2f\n", (long long)peerMs,
                peerMs > 0 ? double(r.totalMs) / double(peerMs) : 0.0);
    return 0;
}
