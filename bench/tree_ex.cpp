// The check-box folder tree on large folders: laying out and drawing a folder expanded with
// 1k, 10k and 100k sub-folders, a check-box click on it, and listing the checked locations of
// a folder in state 4 with thousands of checked sub-folders (pruning compares them in pairs).
#include "ui/ImageData.h"
#include "ui/widgets/TreeEx.h"

#include <QApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

TImageList List(int w, int h, int count) {
    TImageList list;
    list.Size = {w, h};
    for (int i = 0; i < count; ++i) {
        QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::gray);
        list.Images << image;
    }
    return list;
}

struct BigTree {
    explicit BigTree(int n) {
        tree = std::make_unique<TTreeEx>(nullptr, nullptr, &arrows, &icons, &boxes);
        tree->Scale = 1.0f;
        tree->resize(400, 600);
        TTreeExNode *root = tree->AddNode(nullptr, 0, "", "", "");
        TTreeExNode *pc = tree->AddNode(root, tnkThisPC, "This PC", "", "");
        folder = tree->AddNode(pc, 6, "data", "/data", "");
        for (int i = 0; i < n; ++i) {
            const QString name = QStringLiteral("folder %1").arg(i, 6, 10, QChar(u'0'));
            tree->AddNode(folder, 6, name, name, "");
        }
    }
    TImageList arrows = List(15, 15, 4), icons = List(16, 16, 35), boxes = List(15, 15, 10);
    std::unique_ptr<TTreeEx> tree;
    TTreeExNode *folder;
};

void ExpandAndDraw(benchmark::State &state) {
    BigTree big(int(state.range(0)));
    QImage canvas(400, 600, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        big.folder->ToggleExpand(); // expand
        big.tree->Repaint(true);
        QPainter p(&canvas);
        big.tree->PaintBox()->render(&p);
        big.folder->ToggleExpand(); // collapse again for the next round
        big.tree->Repaint(true);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void CheckBoxClick(benchmark::State &state) {
    BigTree big(int(state.range(0)));
    big.folder->ToggleExpand();
    big.tree->Repaint(true);
    const QPoint box = big.folder->Row.CheckBox.center();
    for (auto _ : state) {
        big.tree->MouseClick(Qt::LeftButton, box.x(), box.y());
        big.tree->Repaint(true);
    }
}

void CheckedPaths(benchmark::State &state) {
    BigTree big(int(state.range(0)));
    big.folder->CycleCheck();
    big.folder->GetChild(0)->CycleCheck(); // the folder becomes 4, the others stay 1
    size_t listed = 0;
    for (auto _ : state) listed = size_t(big.tree->GetCheckedPaths().size());
    state.counters["listed"] = double(listed);
}

} // namespace

BENCHMARK(ExpandAndDraw)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(CheckBoxClick)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(CheckedPaths)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
