// Sub-group numbers inside a group (items that share a folder, name, date, size, content, ...)
// and the group's orderings: by sub-group, by the grid's sort column, reversed.
#include "scan/ScanGroupItems.h"

#include "scan/Scan.h"
#include "scan/ScanItem.h"
#include "scan/pools/ScanGroup.h"

#include "core/ExceptionEx.h"

#include <QCollator>

#include <algorithm>
#include <climits>
#include <functional>

namespace nsScan {

namespace {

constexpr int32_t kNone = INT32_MAX;

QCollator &Collator() {
    thread_local QCollator c = [] {
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        return collator;
    }();
    return c;
}

QStringView NamePart(QStringView name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? name : name.left(dot);
}

QStringView ExtensionPart(QStringView name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QStringView() : name.mid(dot);
}

bool Hidden(const TScanItem *item) {
    return TScanItemLink::IsHidden(item->Link.get());
}

// The order of two items by the text a key compares, for the keys that compare texts (views,
// names widened on the stack: a sort compares often).
int CompareTextKeys(QCollator &c, const TScanItem *a, const TScanItem *b, int32_t key) {
    if (key == 1) return c.compare(a->FolderView(), b->FolderView());
    const TUtf16Of na(a->NameView()), nb(b->NameView());
    switch (key) {
    case 2: return c.compare(NamePart(na.View()), NamePart(nb.View()));
    case 5: return c.compare(ExtensionPart(na.View()), ExtensionPart(nb.View()));
    default: return c.compare(na.View(), nb.View());
    }
}

// The number a key compares (descending order), for the numeric keys.
uint64_t NumberKey(const TScanItem *item, int32_t key, bool byFamily) {
    switch (key) {
    case 3: return item->CriteriaDate();
    case 4:
    case 7: return item->ContentSize();
    case 8: return uint32_t(item->Media().Width) * uint32_t(item->Media().Height);
    case 9: return item->RoundedDurationMs();
    case 10: return uint64_t(int64_t(item->GetCodecKey(byFamily)) + 0x80000000ll);
    case 11: return item->Media().Rate;
    case 12: return item->GetBitrate();
    default: return 0;
    }
}

bool IsAsciiDigit(QChar c) {
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// Two runs of digits by the numbers they write ("2" before "10"; "02" and "2" alike).
int CompareNumbers(QStringView a, QStringView b) {
    while (a.size() > 1 && a.front() == u'0') a = a.mid(1);
    while (b.size() > 1 && b.front() == u'0') b = b.mid(1);
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

// Two texts as a file manager orders names: runs of digits by their numbers, the text between
// them in the order of the collator (without case); texts that still come out equal (they
// differ by case or by leading zeros only) in the order of their characters.
int ComparePlaceText(QCollator &c, QStringView a, QStringView b) {
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool da = IsAsciiDigit(a[i]), db = IsAsciiDigit(b[j]);
        qsizetype ei = i + 1, ej = j + 1;
        while (ei < a.size() && IsAsciiDigit(a[ei]) == da) ++ei;
        while (ej < b.size() && IsAsciiDigit(b[ej]) == db) ++ej;
        const QStringView ra = a.mid(i, ei - i), rb = b.mid(j, ej - j);
        const int r = da && db ? CompareNumbers(ra, rb) : c.compare(ra, rb);
        if (r != 0) return r;
        i = ei;
        j = ej;
    }
    if (i < a.size() || j < b.size()) return i < a.size() ? 1 : -1;
    return a.compare(b);
}

// Two folders component by component: the first component that differs decides (it alone goes
// to the collator); a folder comes before its sub-folders.
int CompareFolders(QCollator &c, QStringView a, QStringView b) {
    if (a == b) return 0;
    qsizetype ia = 0, ib = 0;
    for (;;) {
        const qsizetype ja = a.indexOf(u'/', ia), jb = b.indexOf(u'/', ib);
        const QStringView ca = a.mid(ia, (ja < 0 ? a.size() : ja) - ia);
        const QStringView cb = b.mid(ib, (jb < 0 ? b.size() : jb) - ib);
        if (ca != cb) return ComparePlaceText(c, ca, cb);
        if (ja < 0 || jb < 0) return ja < 0 ? (jb < 0 ? 0 : -1) : 1;
        ia = ja + 1;
        ib = jb + 1;
    }
}

int CompareByPlace(QCollator &c, const TScanItem *a, const TScanItem *b) {
    // A member inside an archive or a file of a portable device never keeps its group's content
    // (no job takes one out or trusts it as the kept copy): the user's loose files come first.
    const bool awayA = a->Archive() || a->DeviceObject(), awayB = b->Archive() || b->DeviceObject();
    if (awayA != awayB) return awayA ? 1 : -1;
    if (const int r = CompareFolders(c, a->FolderView(), b->FolderView())) return r;
    const TUtf16Of na(a->NameView()), nb(b->NameView());
    if (na.View() == nb.View()) return 0;
    return ComparePlaceText(c, na.View(), nb.View());
}

int64_t FirstSizeDelta(const TGroupMembers &items, uint64_t before) {
    return items.empty() ? 0 : int64_t(items.front()->ContentSize()) - int64_t(before);
}

} // namespace

void TGroupItems::AssignSubGroups(int32_t key, int32_t value, const volatile uint8_t *cancel) {
    auto clear = [&] {
        SubGroupKey = 0;
        SubGroupCount = 0;
        for (TScanItem *item : items_)
            if (item->Link) item->Link->SubGroup = kNone;
    };
    if (key == 0) {
        clear();
        return;
    }
    if (!(key == 13 && SubGroupKey == 13)) {
        clear();
        SubGroupKey = key;
        if (key < 0 || key > 13) return;
    }
    if (key == 13) {
        for (TScanItem *item : items_)
            if (item->Link && item->Link->Checked && !Hidden(item)) item->Link->SubGroup = value;
        return;
    }
    const int32_t pool = Owner ? Owner->PoolIndex : 0;
    if (key == 8 && pool != 1 && pool != 2) return;
    if ((key == 9 || key == 10) && pool != 2 && pool != 3) return;

    TScan *scan = Owner ? Owner->Scan : nullptr;
    const bool byFamily = scan && scan->Params.bCompareCodecByFamily;
    std::vector<TScanItem *> work(items_.begin(), items_.end());
    const bool textKey = key == 1 || key == 2 || key == 5 || key == 6;
    if (textKey) {
        QCollator &c = Collator();
        std::sort(work.begin(), work.end(),
                  [&](TScanItem *a, TScanItem *b) { return CompareTextKeys(c, a, b, key) < 0; });
    } else {
        std::sort(work.begin(), work.end(), [&](TScanItem *a, TScanItem *b) {
            return NumberKey(a, key, byFamily) > NumberKey(b, key, byFamily);
        });
    }
    auto equal = [&](TScanItem *a, TScanItem *b) {
        if (textKey) return CompareTextKeys(Collator(), a, b, key) == 0;
        return NumberKey(a, key, byFamily) == NumberKey(b, key, byFamily);
    };

    for (size_t start = 0; start < work.size();) {
        size_t end = start + 1;
        while (end < work.size() && equal(work[start], work[end])) ++end;
        if (key != 7 && key != 8) {
            if (end - start >= 2) {
                const int32_t n = SubGroupCount++;
                for (size_t i = start; i < end; ++i)
                    if (work[i]->Link && !Hidden(work[i])) work[i]->Link->SubGroup = n;
            }
            start = end;
            continue;
        }
        for (size_t i = start; i < end; ++i) {
            TScanItem *a = work[i];
            if (!a->Link || Hidden(a) || a->Link->SubGroup != kNone) continue;
            for (size_t k = i + 1; k < end; ++k) {
                TScanItem *b = work[k];
                bool same = false;
                bool stopI = false;
                if (key == 8) {
                    same = a->Media().Width == b->Media().Width &&
                           a->Media().Height == b->Media().Height;
                } else {
                    try {
                        same = a->IsSameContent(*b, a->Link->bSampledHash, cancel);
                    } catch (const ExceptionEx &e) {
                        // Extra names the file that failed: 1 this item, 2 the other one.
                        TScanItem *failed = e.Extra == 1 ? a : e.Extra == 2 ? b : nullptr;
                        if (failed && failed->Link) {
                            failed->Link->ResultCode = uint16_t(e.Code);
                            failed->Link->State = 1;
                        }
                        stopI = failed == a;
                    } catch (const std::exception &) {
                    }
                }
                if (same && b->Link) {
                    if (a->Link->SubGroup == kNone) a->Link->SubGroup = SubGroupCount++;
                    b->Link->SubGroup = a->Link->SubGroup;
                }
                if (scan && scan->ProcessEvents) scan->ProcessEvents();
                if (key == 7 && cancel && *cancel) return;
                if (stopI) break;
            }
        }
        if (key == 7) {
            if (scan && scan->StepOverlayProgress) scan->StepOverlayProgress(int32_t(end - start));
            if (cancel && *cancel) return;
        }
        start = end;
    }
}

void TGroupItems::SortBySubGroup() {
    if (SubGroupKey == 0) return;
    std::sort(items_.begin(), items_.end(), [](TScanItem *a, TScanItem *b) {
        const int32_t sa = a->Link ? a->Link->SubGroup : kNone;
        const int32_t sb = b->Link ? b->Link->SubGroup : kNone;
        if (sa != sb) return sa < sb;
        return std::less<TScanItem *>()(a, b);
    });
}

int64_t TGroupItems::SortDefault() {
    TScan *scan = Owner ? Owner->Scan : nullptr;
    if (!scan || scan->ItemSortColumn.load() == 0 || items_.empty()) return 0;
    const uint64_t before = items_.front()->ContentSize();
    std::sort(items_.begin(), items_.end(), [](TScanItem *a, TScanItem *b) {
        const int64_t r = a->CompareBySortColumn(*b);
        if (r != 0) return r < 0;
        return std::less<TScanItem *>()(a, b);
    });
    return FirstSizeDelta(items_, before);
}

void TGroupItems::SortByPlace(bool keepFirst) {
    const size_t from = keepFirst ? 1 : 0;
    if (items_.size() < from + 2) return;
    QCollator &c = Collator();
    std::stable_sort(items_.begin() + from, items_.end(), [&c](TScanItem *a, TScanItem *b) {
        return CompareByPlace(c, a, b) < 0;
    });
}

int64_t TGroupItems::Reverse() {
    if (items_.size() < 2) return 0;
    const uint64_t before = items_.front()->ContentSize();
    std::reverse(items_.begin(), items_.end());
    return FirstSizeDelta(items_, before);
}

} // namespace nsScan
