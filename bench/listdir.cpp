// Folder listing speed: ListDirContent (getdents64 in 64 KiB batches, no per-entry stat where the
// entry type is known) over a generated tree of 50 folders with 400 files each, against Qt's
// QDirIterator on the same tree as a peer; and GetDirSize, which needs one statx per file.
// items_per_second is entries per second.
#include "core/FileUtils.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kFolders = 50;
constexpr int kFilesPerFolder = 400;

const QString &Tree() {
    static QTemporaryDir dir;
    static const QString root = [] {
        for (int f = 0; f < kFolders; ++f) {
            const QString folder = dir.path() + QStringLiteral("/f%1/sub").arg(f);
            QDir().mkpath(folder);
            for (int i = 0; i < kFilesPerFolder; ++i) {
                QFile file(folder + QStringLiteral("/IMG_%1.jpg").arg(i));
                if (file.open(QIODevice::WriteOnly)) file.write("x");
            }
        }
        return dir.path();
    }();
    return root;
}

void BM_ListDirContent(benchmark::State &state) {
    const QString &root = Tree();
    for (auto _ : state) {
        QStringList files;
        ListDirContent(root, &files, nullptr, -1, QStringLiteral("*.*"));
        benchmark::DoNotOptimize(files.size());
    }
    state.SetItemsProcessed(state.iterations() * kFolders * kFilesPerFolder);
}
BENCHMARK(BM_ListDirContent)->Unit(benchmark::kMillisecond);

void BM_QDirIterator(benchmark::State &state) {
    const QString &root = Tree();
    for (auto _ : state) {
        QStringList files;
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) files << it.next();
        benchmark::DoNotOptimize(files.size());
    }
    state.SetItemsProcessed(state.iterations() * kFolders * kFilesPerFolder);
}
BENCHMARK(BM_QDirIterator)->Unit(benchmark::kMillisecond);

void BM_GetDirSize(benchmark::State &state) {
    const QString &root = Tree();
    for (auto _ : state) benchmark::DoNotOptimize(GetDirSize(root, true));
    state.SetItemsProcessed(state.iterations() * kFolders * kFilesPerFolder);
}
BENCHMARK(BM_GetDirSize)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
