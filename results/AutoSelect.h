// Marking a view's duplicates by rules instead of by hand: the file name by wildcard patterns,
// the folder (with its sub-folders, or by a folder pattern) optionally with "having at least one
// duplicate in" a second folder, a size range, a date range and, for scans of similar media, the
// degree of similarity to the group's first shown item; each rule can be reversed. Also the
// ranges the dialog opens with, its counter text and enabling rules, and the command line's
// column selections ("all", "all-1").
//
// The rules live in TSelectRules, a plain record the dialog copies its controls into; Select and
// Unselect walk the shown groups once and mark through IResultMarks, which the results grid
// implements (TMarkList is the plain one for the command line and the tests).
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

class TScanItem;
namespace nsScan {
class TGroupItems;
}

// The marks of a view. MarkItem marks an item whose state allows it (0 or 1) once; UnmarkItem
// unmarks a marked item; ClearMarks unmarks everything.
class IResultMarks {
public:
    virtual ~IResultMarks() = default;
    virtual void MarkItem(TScanItem *item) = 0;
    virtual void UnmarkItem(TScanItem *item) = 0;
    virtual void ClearMarks() = 0;
};

// The marked items in marking order and their total size.
class TMarkList : public IResultMarks {
public:
    void MarkItem(TScanItem *item) override;
    void UnmarkItem(TScanItem *item) override;
    void ClearMarks() override;
    const std::vector<TScanItem *> &Items() const { return items_; }
    uint64_t MarkedSize() const { return size_; }

private:
    std::vector<TScanItem *> items_;
    uint64_t size_ = 0;
};

struct TSelectRules {
    bool NameOn = false, FolderOn = false, SizeOn = false, DateOn = false, SimilarityOn = false;
    // Name: patterns joined by "|", compared without case.
    QString NamePatterns = QStringLiteral("*.*");
    bool NameInverse = false;
    // Folder: one folder (with IncludeSubDirs also every folder below it), or folder patterns
    // when the text holds a wildcard; optionally the group must also hold an item in
    // HavingDuplicateIn (or below it with HavingDuplicateIncludeSubDirs). A "~" at the start of
    // either (or of a pattern) stands for the home folder.
    QString Folder;
    bool IncludeSubDirs = true;
    QString HavingDuplicateIn;
    bool HavingDuplicateIncludeSubDirs = true;
    bool FolderInverse = false;
    // Size: the texts of the two number fields and their unit indexes (0 B, 1 KB, 2 MB, 3 GB),
    // both ends included.
    QString SizeFrom = QStringLiteral("0"), SizeTo = QStringLiteral("1");
    int SizeFromUnit = 0, SizeToUnit = 3;
    bool SizeInverse = false;
    // Date: FILETIMEs in UTC, compared by the minute, both ends included.
    uint64_t DateFrom = 0, DateTo = 0;
    bool DateInverse = false;
    // Similarity in percent to the group's first shown item (similar-media scans only).
    QString SimilarityFrom = QStringLiteral("0"), SimilarityTo = QStringLiteral("100");
    bool SimilarityInverse = false;
    int32_t Sensitivity = 0;
    // Select keeps the earlier marks.
    bool AddToCurrentSelection = false;
    QChar EscapeChar = u'/';
};

// What a click did; Ok false when a number field of a rule that is on is empty or not a
// number: Message then says so, and no mark changed.
struct TSelectOutcome {
    bool Ok = true;
    QString Message;
    int32_t Changed = 0; // items marked (Select) or unmarked (Unselect)
};

// Select: marks the shown items that pass every rule that is on (without AddToCurrentSelection
// the marks are cleared first). Hidden items, items of hidden groups and files no longer where
// the scan found them are never marked.
TSelectOutcome SelectItems(const TSelectRules &rules, const std::vector<nsScan::TGroupItems *> &groups,
                           IResultMarks &marks);
// Unselect: unmarks the marked shown items that pass every rule that is on (similarity
// included).
TSelectOutcome UnselectItems(const TSelectRules &rules,
                             const std::vector<nsScan::TGroupItems *> &groups, IResultMarks &marks);

// The ranges the dialog opens with, from the shown items: sizes as a number and a unit index
// (the upper one rounded up so that it covers the largest file), dates truncated to the minute.
struct TSelectRanges {
    QString SizeFrom = QStringLiteral("0"), SizeTo = QStringLiteral("1");
    int SizeFromUnit = 0, SizeToUnit = 3;
    uint64_t DateFrom = 0, DateTo = 0;
};
TSelectRanges ComputeSelectRanges(const std::vector<nsScan::TGroupItems *> &groups);

// "Number of duplicates selected: n/m" over the shown items of the groups.
QString SelectCounterText(const std::vector<nsScan::TGroupItems *> &groups);

// The enabling rules of the dialog.
struct TSelectEnabling {
    bool Select = false;         // and Unselect: a rule is on
    bool IncludeSubDirs = false; // the folder rule is on and its text holds no wildcard
    bool HavingDuplicateIncludeSubDirs = false;
};
TSelectEnabling SelectEnabling(const TSelectRules &rules);
// A similarity field above 100 becomes "100" when it is left.
QString ClampSimilarityField(const QString &text);

// The command line's column selection: "all" marks every shown item, "all-1" every shown item
// but the first of each group (the master); anything else nothing. The value as
// TCommandLineOptions keeps it: 2147483647 all, -1 all-1.
int32_t SelectColumnValue(const QString &text);
int32_t ApplySelectColumn(int32_t selectCol, const std::vector<nsScan::TGroupItems *> &groups,
                          IResultMarks &marks);
