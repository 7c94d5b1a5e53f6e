#include "results/CellFolderText.h"

#include <QList>

#include <algorithm>

namespace {

const QString kCut = QString(QChar(0x2026));

int ComponentCount(QStringView folder) {
    return int(folder.count(u'/')) + 1;
}

// The components of folder that first holds whole, at its start (a component is whole when
// the text of both goes on with "/" after it or ends there).
int SharedComponents(QStringView first, QStringView folder) {
    const qsizetype n = std::min(first.size(), folder.size());
    qsizetype same = 0;
    while (same < n && first[same] == folder[same]) ++same;
    int shared = int(first.left(same).count(u'/'));
    const bool firstEnds = same == first.size() || first[same] == u'/';
    const bool folderEnds = same == folder.size() || folder[same] == u'/';
    if (firstEnds && folderEnds) ++shared;
    return shared;
}

} // namespace

int PartingComponent(const std::vector<QStringView> &folders) {
    if (folders.empty()) return 0;
    const QStringView first = folders.front();
    int shared = ComponentCount(first);
    int fewest = shared;
    for (QStringView folder : folders) {
        shared = std::min(shared, SharedComponents(first, folder));
        fewest = std::min(fewest, ComponentCount(folder));
    }
    // A folder made of shared components only keeps its last one to show.
    if (shared >= fewest) shared = fewest - 1;
    return std::max(shared, 0);
}

QString FittedFolderText(const QFontMetrics &fm, const QString &folder, int parting, int width) {
    if (fm.horizontalAdvance(folder) <= width) return folder;
    const QList<QStringView> parts = QStringView(folder).split(u'/');
    const int n = int(parts.size());
    const int d = std::clamp(parting, 0, n - 1);
    auto tail = [&](int from) {
        QString text;
        for (int j = from; j < n; ++j) {
            if (j > from) text += u'/';
            text += parts[j];
        }
        return text;
    };
    // What stands for the shared front: nothing before the first component, "/" before the
    // second of an absolute path, "…/" after that.
    const QString lead = d == 0 ? QString()
                         : d == 1 && parts[0].isEmpty() ? QStringLiteral("/")
                                                        : kCut + u'/';
    const QString from = lead + tail(d);
    if (fm.horizontalAdvance(from) <= width) return from;
    // The parting folder, then as many of the last ones as fit.
    const QString head = lead + parts[d].toString() + u'/';
    for (int j = d + 2; j < n; ++j) {
        const QString text = head + kCut + u'/' + tail(j);
        if (fm.horizontalAdvance(text) <= width) return text;
    }
    // The parting folder whole, what follows it cut at its front; the parting folder cut in its
    // middle when even it is too wide.
    if (d + 1 < n) {
        const QString rest = d + 2 < n ? kCut + u'/' + parts[n - 1].toString() : tail(d + 1);
        const int room = width - fm.horizontalAdvance(head);
        if (room >= fm.horizontalAdvance(kCut + rest.right(3)))
            return head + fm.elidedText(rest, Qt::ElideLeft, room);
    }
    return fm.elidedText(lead + parts[d].toString(), Qt::ElideMiddle, std::max(0, width));
}
