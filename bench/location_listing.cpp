// Selecting a folder of 100,000 files in the location tree: the listing (one getdents walk plus
// one fstatat per file) and the fill of the file grid sgFiles with name, size and date texts,
// against `ls -l --time-style=+%Y/%m/%d` on the same folder as the peer (output to /dev/null).
// Runs offscreen.
#include "mainwindow/DiskView.h"
#include "platform/Process.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTableWidget>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kFiles = 100000;

const QString &Folder() {
    static QTemporaryDir dir;
    static const QString root = [] {
        const QString folder = dir.path() + QStringLiteral("/big");
        QDir().mkpath(folder);
        for (int i = 0; i < kFiles; ++i) {
            QFile file(folder + QStringLiteral("/IMG_%1.jpg").arg(i, 6, 10, QChar('0')));
            if (file.open(QIODevice::WriteOnly)) file.write("x");
        }
        return folder;
    }();
    return root;
}

void BM_SelectFolderFillsGrid(benchmark::State &state) {
    const QString folder = Folder();
    TTreeEx tree(nullptr, nullptr);
    QTableWidget grid(0, 3);
    TDiskViewEnvironment env;
    env.Drives = [&] { return std::vector<TPlace>{{tenDriveFixed, "big", folder, 0}}; };
    env.LibraryFolders = [] { return std::vector<TPlace>(); };
    env.CloudFolders = [](bool) { return std::vector<TPlace>(); };
    env.Wpd = nullptr;
    wpd::SetBackendFactory(nullptr);
    TDiskView view;
    view.Init(&tree, &grid, 1, true, env);
    TTreeExNode *drive = view.ThisPc->GetChild(0);
    for (auto _ : state) {
        view.FillFolderNode(drive, false, true);
        benchmark::DoNotOptimize(grid.rowCount());
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_SelectFolderFillsGrid)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PeerLsLong(benchmark::State &state) {
    const QString folder = Folder();
    for (auto _ : state) {
        platform::ProcessOptions o;
        o.program = QStringLiteral("ls");
        o.args = {QStringLiteral("-l"), QStringLiteral("--time-style=+%Y/%m/%d"), folder};
        o.output = platform::OutputMode::Discard;
        benchmark::DoNotOptimize(platform::RunProcess(o).exitCode);
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_PeerLsLong)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
