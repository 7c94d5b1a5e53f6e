#include "results/GridSort.h"

#include "scan/ScanGroupItems.h"
#include "scan/ScanItem.h"
#include "scan/pools/ScanGroup.h"

#include <QCollator>

#include <algorithm>
#include <cstdlib>

namespace {

using nsScan::TGroupItems;

const TScanItem *Master(const TGroupItems *g) {
    return g->Count() > 0 ? g->At(0) : nullptr;
}

int32_t PoolKindOf(const TGroupItems *g) {
    return g->Owner ? g->Owner->Kind : 0;
}

int32_t MarkedShown(const TGroupItems *g) {
    int32_t n = 0;
    for (const TScanItem *item : *g)
        if (item->Link && item->Link->Checked && !TScanItemLink::IsHidden(item->Link.get())) ++n;
    return n;
}

int32_t Sign(int64_t v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

// Ordinal comparison after folding a-z to A-Z only; a prefix sorts first.
int32_t CompareFolded(const QString &a, const QString &b) {
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t ca = a[i].unicode(), cb = b[i].unicode();
        if (ca >= u'a' && ca <= u'z') ca = char16_t(ca - 32);
        if (cb >= u'a' && cb <= u'z') cb = char16_t(cb - 32);
        if (ca != cb) return int32_t(ca) - int32_t(cb);
    }
    return Sign(int64_t(a.size()) - int64_t(b.size()));
}

int32_t CompareNames(const QString &a, const QString &b) {
    if (a.isEmpty() || b.isEmpty()) return Sign(int64_t(!a.isEmpty()) - int64_t(!b.isEmpty()));
    thread_local QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return Sign(collator.compare(a.toLower(), b.toLower()));
}

const TScanItemMetadata *Meta(const TScanItem *item) {
    return item && item->Metadata() && item->Metadata()->Loaded ? item->Metadata() : nullptr;
}

// The key difference of a against b before the sign of the code; ok false when only the
// numbers decide.
int64_t KeyDifference(const TGroupItems *a, const TGroupItems *b, int32_t key) {
    const TScanItem *ma = Master(a), *mb = Master(b);
    switch (key) {
    case 1: return int64_t(MarkedShown(a)) - MarkedShown(b);
    case 2: return int64_t(a->Count()) - b->Count();
    case 3: {
        const int64_t da = int64_t(a->Volume) - int64_t(ma ? ma->ContentSize() : 0);
        const int64_t db = int64_t(b->Volume) - int64_t(mb ? mb->ContentSize() : 0);
        return Sign(da < db ? -1 : (da > db ? 1 : 0));
    }
    case 4: {
        const uint64_t sa = ma ? ma->ContentSize() : 0, sb = mb ? mb->ContentSize() : 0;
        return sa < sb ? -1 : (sa > sb ? 1 : 0);
    }
    case 6: return CompareNames(ma ? ma->NameText() : QString(), mb ? mb->NameText() : QString());
    case 7: {
        if (!ma || !mb || ma->PoolKind() != mb->PoolKind()) return 0;
        const int32_t k = ma->PoolKind();
        if (k == 1 || k == 2)
            return int64_t(uint32_t(ma->Media().Width) * uint32_t(ma->Media().Height)) -
                   int64_t(uint32_t(mb->Media().Width) * uint32_t(mb->Media().Height));
        if (k == 3) return int64_t(ma->Media().Rate) - int64_t(mb->Media().Rate);
        return 0;
    }
    default: break;
    }
    // 8 to 14: b against a, only when both masters carry their metadata.
    const TScanItemMetadata *xa = Meta(ma), *xb = Meta(mb);
    if (!xa || !xb) return 0;
    switch (key) {
    case 8: return int64_t(xb->Date) - xa->Date;
    case 9: return CompareFolded(xb->Texts[2], xa->Texts[2]);
    case 10: return CompareFolded(xb->Texts[3], xa->Texts[3]);
    case 11: return CompareFolded(xb->Texts[4], xa->Texts[4]);
    case 12: return CompareFolded(xb->Texts[5], xa->Texts[5]);
    case 13: return int64_t(uint16_t(xb->Value2)) - int64_t(uint16_t(xa->Value2));
    case 14: return CompareFolded(xb->Texts[0] + xb->Texts[1], xa->Texts[0] + xa->Texts[1]);
    default: return 0;
    }
}

// The class of groups a key can compare with each other: the master's media kind for the
// dimensions; with or without loaded metadata for the metadata keys (without: last).
int32_t Partition(const TGroupItems *g, int32_t key) {
    const TScanItem *m = Master(g);
    if (key == 7) return m ? m->PoolKind() : -1;
    if (key >= 8) return Meta(m) ? 0 : 1;
    return 0;
}

} // namespace

int32_t CompareGroups(const TGroupItems *a, const TGroupItems *b, int32_t code) {
    if (a == b) return 0;
    const int32_t key = std::abs(code);
    const bool reverse = code < 0;
    if (key == 5) {
        int64_t d = int64_t(a->Kind) - b->Kind;
        if (reverse) d = -d;
        if (d) return Sign(d);
        d = int64_t(PoolKindOf(b)) - PoolKindOf(a);
        if (reverse) d = -d;
        if (d) return Sign(d);
    } else if (key >= 1 && key <= 14) {
        // Keys that some groups lack (pixels of masters of different kinds, metadata) must
        // still give one consistent order, or the sort itself goes wrong: groups are first
        // parted by what they can be compared on, in the same order for either sign.
        const int32_t pa = Partition(a, key), pb = Partition(b, key);
        if (pa != pb) return pa < pb ? -1 : 1;
        int64_t d = KeyDifference(a, b, key);
        if (reverse) d = -d;
        if (d) return Sign(d);
    }
    // Ties keep the display order (not reversed by the sign).
    if (a->Number != b->Number) return a->Number < b->Number ? -1 : 1;
    return a < b ? -1 : 1;
}

void SortGroupList(std::vector<TGroupItems *> &groups, int32_t code) {
    const int32_t key = std::abs(code);
    if (key < 1 || key > 14) return;
    std::sort(groups.begin(), groups.end(), [code](const TGroupItems *a, const TGroupItems *b) {
        return CompareGroups(a, b, code) < 0;
    });
}
