#include "results/CellFolderText.h"

#include <QList>

#include <algorithm>

namespace {

const QString kCut = QString(QChar(0x2026));

int ComponentCount(QStringView folder) {
    return int(folder.count(u'/')) + 1;
}

// The components at the start of a that b holds too (a component is whole when the text of
// both goes on with "/" after it or ends there).
int SharedComponents(QStringView a, QStringView b) {
    const qsizetype n = std::min(a.size(), b.size());
    qsizetype same = 0;
    while (same < n && a[same] == b[same]) ++same;
    int shared = int(a.left(same).count(u'/'));
    const bool aEnds = same == a.size() || a[same] == u'/';
    const bool bEnds = same == b.size() || b[same] == u'/';
    if (aEnds && bEnds) ++shared;
    return shared;
}

} // namespace

TPartingRange PartingRange(QStringView folder, const std::vector<QStringView> &others) {
    const int last = ComponentCount(folder) - 1;
    TPartingRange r{last, 0};
    bool any = false;
    for (QStringView other : others) {
        const int at = std::min(SharedComponents(folder, other), last);
        r.First = std::min(r.First, at);
        r.Last = std::max(r.Last, at);
        any = true;
    }
    if (!any) r = {last, last};
    return r;
}

QString FittedFolderText(const QFontMetrics &fm, const QString &folder, TPartingRange parting,
                         int width) {
    if (fm.horizontalAdvance(folder) <= width) return folder;
    const QList<QStringView> parts = QStringView(folder).split(u'/');
    const int n = int(parts.size());
    const int first = std::clamp(parting.First, 0, n - 1);
    const int last = std::clamp(parting.Last, first, n - 1);
    auto tail = [&](int from) {
        QString text;
        for (int j = from; j < n; ++j) {
            if (j > from) text += u'/';
            text += parts[j];
        }
        return text;
    };
    // What stands for the shared front of a text from component d on: nothing before the first
    // component, "/" before the second of an absolute path, "…/" after that.
    auto lead = [&](int d) {
        return d == 0 ? QString() : d == 1 && parts[0].isEmpty() ? QStringLiteral("/") : kCut + u'/';
    };
    auto fits = [&](const QString &text) { return fm.horizontalAdvance(text) <= width; };
    if (const QString text = lead(first) + tail(first); fits(text)) return text;
    if (last > first + 1)
        if (const QString text = lead(first) + parts[first].toString() + u'/' + kCut + u'/' + tail(last);
            fits(text))
            return text;
    if (last > first)
        if (const QString text = lead(last) + tail(last); fits(text)) return text;
    // The last parting folder, then as many of the last ones as fit.
    const QString head = lead(last) + parts[last].toString() + u'/';
    for (int j = last + 2; j < n; ++j)
        if (const QString text = head + kCut + u'/' + tail(j); fits(text)) return text;
    // That folder whole, what follows it cut at its front; that folder cut in its middle when
    // even it is too wide.
    if (last + 1 < n) {
        const QString rest = last + 2 < n ? kCut + u'/' + parts[n - 1].toString() : tail(last + 1);
        const int room = width - fm.horizontalAdvance(head);
        if (room >= fm.horizontalAdvance(kCut + rest.right(3)))
            return head + fm.elidedText(rest, Qt::ElideLeft, room);
    }
    return fm.elidedText(lead(last) + parts[last].toString(), Qt::ElideMiddle, std::max(0, width));
}
