/*
 * Marks and unmarks items of result groups by the rules of a selection dialog: name patterns,
 * folder, size, date, and similarity to each group's first visible item. Prepare reads and checks
 * every field once. ForEachCandidate then walks the visible, markable items of each shown group,
 * and PassesRules and PassesSimilarity decide each item. TMarkList keeps the link's Checked flag,
 * its item list and the total size in step. The other functions give the dialog its default
 * ranges, counter text, enabled controls and the column choice.
 */
#include "results/AutoSelect.h"

#include "core/DeleteUtils.h"
#include "core/Masks.h"
#include "core/NumText.h"
#include "scan/ScanGroupItems.h"
#include "scan/ScanItem.h"
#include "startup/Lang.h"

#include <QDir>

#include <cmath>
#include <limits>

namespace {

// FILETIME counts 100 ns units, so 60 × 10,000,000 gives 600,000,000.
constexpr uint64_t kMinute = 600000000ull; // one minute in FILETIME units

// An item without a link counts as state 0.
uint8_t StateOf(const TScanItem *item) {
    return item->Link ? item->Link->State : 0;
}

bool Hidden(const TScanItem *item) {
    return TScanItemLink::IsHidden(item->Link.get());
}

// A number field: digits only, not empty.
bool ReadNumber(const QString &text, int64_t &value) {
    // At most nine digits, so the value always fits. isDigit also accepts digits of other scripts,
    // which the code-point test refuses.
    if (text.isEmpty() || text.size() > 9) return false;
    for (QChar c : text)
        if (!c.isDigit() || c.unicode() > 127) return false;
    value = text.toLongLong();
    return true;
}

uint64_t SizeOf(int64_t number, int unit) {
    if (unit < 0) unit = 0;
    if (unit > 3) unit = 3;
    // unit is the power of 1024, clamped to 0–3. Example: 5 with unit 2 gives 5 × 1048576 =
    // 5242880.
    return uint64_t(double(number) * std::pow(1024.0, unit));
}

// A folder typed as a shell reads it: "~" at the start of a folder or pattern stands for the
// home folder ("~/Backup", "~/Pictures/*|~/Downloads").
QString HomeExpanded(const QString &text) {
    QStringList parts = text.split(u'|');
    for (QString &part : parts)
        if (part == u"~" || part.startsWith(u"~/")) part = QDir::homePath() + part.mid(1);
    return parts.join(u'|');
}

// Everything a click prepares once: patterns, bounds, the folder mode.
struct Prepared {
    TMaskList names{u'/'};
    TMaskList folders{u'\\'};
    bool folderIsMask = false;
    QString folder;
    QString havingDuplicateIn;
    uint64_t sizeFrom = 0, sizeTo = 0, dateFrom = 0, dateTo = 0;
    int64_t simFrom = 0, simTo = 100;
};

QString FieldMessage() {
    return GetLangString(19662);
}

bool Prepare(const TSelectRules &r, Prepared &p, QString &message) {
    if (r.SizeOn) {
        int64_t a = 0, b = 0;
        if (!ReadNumber(r.SizeFrom, a) || !ReadNumber(r.SizeTo, b)) {
            message = FieldMessage();
            return false;
        }
        p.sizeFrom = SizeOf(a, r.SizeFromUnit);
        p.sizeTo = SizeOf(b, r.SizeToUnit);
    }
    if (r.SimilarityOn) {
        if (!ReadNumber(r.SimilarityFrom, p.simFrom) || !ReadNumber(r.SimilarityTo, p.simTo)) {
            message = FieldMessage();
            return false;
        }
    }
    p.dateFrom = r.DateFrom;
    p.dateTo = r.DateTo;
    p.names = TMaskList(r.EscapeChar.isNull() ? QChar(u'/') : r.EscapeChar);
    // The patterns and the texts matched against them are both lowered, so matching ignores case.
    p.names.SetMasks(r.NamePatterns.toLower(), QStringLiteral("|"));
    p.folders = TMaskList(u'\\');
    const QString folder = HomeExpanded(r.Folder);
    p.folders.SetMasks(folder.toLower(), QStringLiteral("|"));
    // Folder text with wildcards is matched as a pattern list. Plain text is one folder compared
    // by InFolder, with a trailing slash cut, so "~/Backup/" acts like "~/Backup".
    p.folderIsMask = HasWildcards(folder, QChar());
    p.folder = folder;
    if (p.folder.endsWith(u'/')) p.folder.chop(1);
    p.havingDuplicateIn = HomeExpanded(r.HavingDuplicateIn);
    return true;
}

bool InFolder(const QString &folder, const QString &itemFolder, bool subFolders) {
    return CompareTextMode(folder, itemFolder, subFolders ? 1 : 0, false);
}

// Looks at every item of the group, visible or not.
bool GroupHasItemIn(const nsScan::TGroupItems &g, const QString &text, bool subFolders) {
    QString t = text;
    if (t.endsWith(u'/')) t.chop(1);
    for (const TScanItem *item : g)
        if (InFolder(t, item->FolderText(), subFolders)) return true;
    return false;
}

bool PassesFolder(const TSelectRules &r, const Prepared &p, const TScanItem &item) {
    bool ok;
    if (p.folderIsMask)
        ok = p.folders.Matches(item.FolderText().toLower(), true);
    else
        ok = InFolder(p.folder, item.FolderText(), r.IncludeSubDirs);
    // The duplicate-in check runs only when the folder matched and the item has a group.
    // FolderInverse then flips the combined result.
    if (ok && !p.havingDuplicateIn.isEmpty() && item.Link && item.Link->Group)
        ok = GroupHasItemIn(*item.Link->Group, p.havingDuplicateIn,
                            r.HavingDuplicateIncludeSubDirs);
    return ok != r.FolderInverse;
}

// The name, folder, size and date rules that are on, in this order.
bool PassesRules(const TSelectRules &r, const Prepared &p, const TScanItem &item) {
    // A rule fails the item when its match result equals its inverse flag. With NameInverse false
    // a non-matching name fails; with it true a matching one fails. Size bounds are inclusive.
    if (r.NameOn && p.names.Matches(item.NameText().toLower(), false) == r.NameInverse)
        return false;
    if (r.FolderOn && !PassesFolder(r, p, item)) return false;
    const uint64_t size = item.ContentSize();
    if (r.SizeOn && ((p.sizeFrom <= size && size <= p.sizeTo) == r.SizeInverse)) return false;
    if (r.DateOn) {
        // The date is cut to the whole minute, like the dialog's bounds. An item at 12:00:45
        // counts as 12:00 and passes a range ending at 12:00.
        const uint64_t d = item.CriteriaDate() - item.CriteriaDate() % kMinute;
        if ((p.dateFrom <= d && d <= p.dateTo) == r.DateInverse) return false;
    }
    return true;
}

bool PassesSimilarity(const TSelectRules &r, const Prepared &p, const TScanItem &item,
                      const TScanItem &reference) {
    const int64_t s = item.GetSimilarity(reference, r.Sensitivity);
    return (p.simFrom <= s && s <= p.simTo) != r.SimilarityInverse;
}

template <class Fn>
void ForEachCandidate(const std::vector<nsScan::TGroupItems *> &groups, Fn fn) {
    for (nsScan::TGroupItems *g : groups) {
        // Null, empty and hidden groups are skipped. The reference is visible item 0, whatever its
        // state, and i counts visible items, so i == 0 is always the reference.
        if (!g || g->Count() == 0 || g->IsHidden()) continue;
        TScanItem *reference = g->GetVisibleItem(0);
        for (int32_t i = 0;; ++i) {
            TScanItem *item = g->GetVisibleItem(i);
            if (!item) break;
            // Hidden items and items in state 2 or more never reach fn.
            if (Hidden(item) || StateOf(item) >= 2) continue;
            fn(*item, i, *reference);
        }
    }
}

} // namespace

void TMarkList::MarkItem(TScanItem *item) {
    // Items without a link, in state 2 or more, or already checked are ignored. So an item is
    // listed once and counted once in size_.
    if (!item || !item->Link || item->Link->State >= 2 || item->Link->Checked) return;
    item->Link->Checked = 1;
    items_.push_back(item);
    size_ += item->ContentSize();
}

void TMarkList::UnmarkItem(TScanItem *item) {
    if (!item || !item->Link || !item->Link->Checked) return;
    item->Link->Checked = 0;
    for (auto it = items_.begin(); it != items_.end(); ++it)
        if (*it == item) {
            items_.erase(it);
            break;
        }
    // The min keeps size_ from wrapping below zero.
    size_ -= std::min(size_, item->ContentSize());
}

void TMarkList::ClearMarks() {
    for (TScanItem *item : items_)
        if (item->Link) item->Link->Checked = 0;
    items_.clear();
    size_ = 0;
}

TSelectOutcome SelectItems(const TSelectRules &r, const std::vector<nsScan::TGroupItems *> &groups,
                           IResultMarks &marks) {
    TSelectOutcome out;
    Prepared p;
    // Every field is read before any mark changes, so a bad field leaves the marks as they were.
    if (!Prepare(r, p, out.Message)) {
        out.Ok = false;
        return out;
    }
    // Without AddToCurrentSelection the old marks go first, so only items that pass now end up
    // marked.
    if (!r.AddToCurrentSelection) marks.ClearMarks();
    const bool anyRule = r.NameOn || r.FolderOn || r.SizeOn || r.DateOn;
    ForEachCandidate(groups, [&](TScanItem &item, int32_t i, TScanItem &reference) {
        if (!PassesRules(r, p, item)) return;
        bool mark;
        // When only the similarity rule is on, anyRule is false and the reference stays unmarked.
        // When other rules are on, the reference is marked whenever it passes them.
        if (i > 0 && r.SimilarityOn)
            mark = PassesSimilarity(r, p, item, reference);
        else
            mark = anyRule; // the reference item is never compared with itself
        if (!mark) return;
        // Changed counts only items this call newly checked, not items already marked or items
        // MarkItem refused.
        const bool was = item.Link && item.Link->Checked;
        marks.MarkItem(&item);
        if (!was && item.Link && item.Link->Checked) ++out.Changed;
    });
    return out;
}

TSelectOutcome UnselectItems(const TSelectRules &r,
                             const std::vector<nsScan::TGroupItems *> &groups, IResultMarks &marks) {
    TSelectOutcome out;
    Prepared p;
    if (!Prepare(r, p, out.Message)) {
        out.Ok = false;
        return out;
    }
    ForEachCandidate(groups, [&](TScanItem &item, int32_t i, TScanItem &reference) {
        if (!item.Link || !item.Link->Checked) return;
        if (!PassesRules(r, p, item)) return;
        // The similarity rule counts here as in Select: the reference item is never within a
        // range of similarity to itself.
        if (r.SimilarityOn && (i == 0 || !PassesSimilarity(r, p, item, reference))) return;
        marks.UnmarkItem(&item);
        // Every unmark counts, since only checked items get this far.
        ++out.Changed;
    });
    return out;
}

TSelectRanges ComputeSelectRanges(const std::vector<nsScan::TGroupItems *> &groups) {
    // Minima start at the largest value so the first item lowers them. any tells an empty set
    // apart from real zeros.
    uint64_t minSize = std::numeric_limits<uint64_t>::max(), maxSize = 0;
    uint64_t minDate = std::numeric_limits<uint64_t>::max(), maxDate = 0;
    bool any = false;
    for (nsScan::TGroupItems *g : groups) {
        if (!g) continue;
        for (const TScanItem *item : *g) {
            if (Hidden(item)) continue;
            any = true;
            minSize = std::min(minSize, item->ContentSize());
            maxSize = std::max(maxSize, item->ContentSize());
            minDate = std::min(minDate, item->CriteriaDate());
            maxDate = std::max(maxDate, item->CriteriaDate());
        }
    }
    TSelectRanges out;
    if (!any) return out; // "0 B" to "1 GB", no dates
    // Sizes of a tebibyte or more are given in GB, the largest unit of the lists.
    auto split = [](uint64_t size, bool roundUp, QString &text, int &unit) {
        int mantissa = 0, exponent = 0;
        SplitLog1024(int64_t(std::min<uint64_t>(size, uint64_t(INT64_MAX))), mantissa, exponent);
        if (exponent > 3) {
            exponent = 3;
            mantissa = int(size >> 30);
        }
        text = QString::number(qint64(mantissa) + (roundUp ? 1 : 0));
        unit = exponent;
    };
    split(minSize, false, out.SizeFrom, out.SizeFromUnit);
    split(maxSize, true, out.SizeTo, out.SizeToUnit);
    out.DateFrom = minDate - minDate % kMinute;
    out.DateTo = maxDate - maxDate % kMinute;
    return out;
}

QString SelectCounterText(const std::vector<nsScan::TGroupItems *> &groups) {
    int64_t shown = 0, marked = 0;
    for (nsScan::TGroupItems *g : groups) {
        if (!g) continue;
        for (const TScanItem *item : *g) {
            if (Hidden(item)) continue;
            ++shown;
            if (item->Link && item->Link->Checked) ++marked;
        }
    }
    // The label, then marked over shown visible items, for example "3/10".
    return GetLangString(18640) + u' ' + QString::number(marked) + u'/' + QString::number(shown);
}

TSelectEnabling SelectEnabling(const TSelectRules &r) {
    TSelectEnabling e;
    e.Select = r.NameOn || r.FolderOn || r.SizeOn || r.DateOn || r.SimilarityOn;
    // The subfolder option applies only to a plain folder, not a pattern. The duplicate-in
    // subfolder option needs a folder to look in.
    e.IncludeSubDirs = r.FolderOn && !HasWildcards(r.Folder, QChar());
    e.HavingDuplicateIncludeSubDirs = r.FolderOn && !r.HavingDuplicateIn.isEmpty();
    return e;
}

QString ClampSimilarityField(const QString &text) {
    int64_t v = 0;
    // Only a valid number above 100 becomes "100". Any other text is returned unchanged for
    // Prepare to judge.
    if (ReadNumber(text, v) && v > 100) return QStringLiteral("100");
    return text;
}

int32_t SelectColumnValue(const QString &text) {
    // These two values are the only ones ApplySelectColumn acts on; any other text gives 0, which
    // it ignores.
    if (text == QStringLiteral("all")) return 2147483647;
    if (text == QStringLiteral("all-1")) return -1;
    return 0;
}

int32_t ApplySelectColumn(int32_t selectCol, const std::vector<nsScan::TGroupItems *> &groups,
                          IResultMarks &marks) {
    if (selectCol != -1 && selectCol != 2147483647) return 0;
    int32_t n = 0;
    for (nsScan::TGroupItems *g : groups) {
        if (!g || g->IsHidden()) continue;
        // -1 starts at visible index 1, so each group's first visible item stays unmarked. Items
        // in state 2 or more and checked items are skipped, and n counts only items MarkItem
        // actually checked.
        for (int32_t i = selectCol == -1 ? 1 : 0;; ++i) {
            TScanItem *item = g->GetVisibleItem(i);
            if (!item) break;
            if (StateOf(item) >= 2 || (item->Link && item->Link->Checked)) continue;
            marks.MarkItem(item);
            if (item->Link && item->Link->Checked) ++n;
        }
    }
    return n;
}
