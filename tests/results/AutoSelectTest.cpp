// Automatic selection as tables: the folder rule (with and without sub-folders, patterns, a
// second folder, reversed), names, the inclusive size range, dates by the minute, similarity in
// Select and Unselect, hidden and gone items, empty number fields, the opening ranges, the
// counter, the enabling rules and the command line's column selections.
#include "../scan/ScanTestEnv.h"
#include "ResultTestTexts.h"

#include "results/AutoSelect.h"
#include "scan/ScanGroupItems.h"

#include <map>

namespace autoselecttest {

using nsScan::TGroupItems;
using resultstest::J;

constexpr uint64_t kT0 = 132999999600000000ull; // a FILETIME on a whole minute
// FILETIME counts 100-nanosecond ticks, so one second is 10^7.
constexpr uint64_t kSecond = 10000000ull;

// A view of groups over made-up files: each group a list of (folder, name, size, date).
struct F {
    const char *folder;
    const char *name;
    // Entries that give only folder and name weigh 100 bytes each, which is why two marks add up
    // to 200 further down.
    uint64_t size = 100;
    uint64_t date = kT0;
};

using Gs = std::vector<std::vector<F>>;

// Builds a TestScan with one group for each inner list, items kept in list order, plus a map from
// "folder/name" to item for direct access.
class View {
public:
    explicit View(std::vector<std::vector<F>> groups, int kind = 0,
                  QStringList criteria = {QStringLiteral("content=1")})
        : scan_(criteria, kind) {
        for (const auto &files : groups) {
            TGroupItems *g = scan_.pool.AddGroup(nullptr, nullptr, 0);
            for (const F &f : files) {
                TScanItem *item = scan_.Add(f.folder, f.name, f.size, f.date);
                // The same value sets both the file's date and its criteria date.
                item->SetCriteriaDate(f.date);
                g->AddItem(item);
                // The key has the same form as FullPath, so operator[] and the expected lists use
                // one spelling.
                byPath_[QString(f.folder) + '/' + f.name] = item;
            }
            groups_.push_back(g);
        }
    }
    // at() throws for a path the View does not hold.
    TScanItem *operator[](const QString &path) { return byPath_.at(path); }
    const std::vector<TGroupItems *> &Groups() const { return groups_; }

    // The marked paths in group order.
    QStringList Marked() const {
        // Reads each item's Link->Checked flag, so it sees exactly what the selection calls set,
        // ordered by group and then by item.
        QStringList out;
        for (TGroupItems *g : groups_)
            for (TScanItem *item : *g)
                if (item->Link->Checked) out << item->FullPath();
        return out;
    }

    TMarkList marks;

private:
    scantest::TestScan scan_;
    std::vector<TGroupItems *> groups_;
    std::map<QString, TScanItem *> byPath_;
};

View FolderView() {
    // Xa and x are namesakes of X, differing by a suffix or by case; /m/a and /m/e stand first in
    // their groups.
    return View(Gs{{{"/m", "a"}, {"/x/X", "b"}, {"/x/X/sub", "c"}, {"/x/Xa", "d"}},
                 {{"/m", "e"}, {"/x/x", "f"}, {"/y/deep/er", "g"}}});
}


TEST(AutoSelect, FolderRuleCoversTheFolderAndBelowButNotItsNamesakes) {
    // The expected lists show that the folder compare ignores case: /x/x/f is marked for /x/X,
    // while /x/Xa/d never is. With a duplicate required in /y, only the second group qualifies;
    // its /x/x/f is marked, and /y/deep matches nothing exactly because g sits in /y/deep/er.
    struct Case {
        const char *what;
        QString folder;
        bool sub;
        QString having;
        bool inverse;
        QStringList expected;
    } cases[] = {
        {"with sub-folders", "/x/X", true, "", false, {"/x/X/b", "/x/X/sub/c", "/x/x/f"}},
        {"trailing separator", "/x/X/", true, "", false, {"/x/X/b", "/x/X/sub/c", "/x/x/f"}},
        {"the folder alone", "/x/X", false, "", false, {"/x/X/b", "/x/x/f"}},
        {"reversed", "/x/X", true, "", true, {"/m/a", "/x/Xa/d", "/m/e", "/y/deep/er/g"}},
        {"pattern one level", "/x/*", true, "", false, {"/x/X/b", "/x/Xa/d", "/x/x/f"}},
        {"pattern any depth", "/x/**", true, "", false,
         {"/x/X/b", "/x/X/sub/c", "/x/Xa/d", "/x/x/f"}},
        {"two folders without a wildcard match nothing", "/x/X|/m", true, "", false, {}},
        {"two folder patterns", "/x/x*|/m", false, "", false,
         {"/m/a", "/x/X/b", "/x/Xa/d", "/m/e", "/x/x/f"}},
        {"having a duplicate in", "/x", true, "/y", false, {"/x/x/f"}},
        {"having a duplicate in, reversed", "/x", true, "/y", true,
         {"/m/a", "/x/X/b", "/x/X/sub/c", "/x/Xa/d", "/m/e", "/y/deep/er/g"}},
        {"having a duplicate exactly in", "/x", true, "/y/deep", false, {}},
    };
    // A fresh View for each case, so no marks carry over from one case to the next.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        View v = FolderView();
        TSelectRules r;
        r.FolderOn = true;
        r.Folder = c.folder;
        r.IncludeSubDirs = c.sub;
        r.HavingDuplicateIn = c.having;
        // Only the "exactly in" case turns off sub-folders for the duplicate folder.
        r.HavingDuplicateIncludeSubDirs = QString(c.what) != "having a duplicate exactly in";
        r.FolderInverse = c.inverse;
        ASSERT_TRUE(SelectItems(r, v.Groups(), v.marks).Ok);
        EXPECT_EQ(J(v.Marked()), J(c.expected));
    }
}

TEST(AutoSelect, NamesSizesAndDates) {
    const uint64_t GiB = 1073741824ull;
    // Sizes 0, 2^30, 2^30 + 1 and 5; dates at kT0, 59 s later, 60 s later, and one tick before
    // kT0.
    View v(Gs{{{"/a", "Photo.JPG", 0, kT0}, {"/a", "b.jpg", GiB, kT0 + 59 * kSecond}},
            {{"/a", " blank.png", GiB + 1, kT0 + 60 * kSecond}, {"/a", "c.txt", 5, kT0 - 1}}});
    struct Case {
        const char *what;
        TSelectRules rules;
        QStringList expected;
    };
    // Each builder turns on one rule and leaves every other rule off.
    auto names = [](QString patterns, bool inverse = false) {
        TSelectRules r;
        r.NameOn = true;
        r.NamePatterns = patterns;
        r.NameInverse = inverse;
        return r;
    };
    auto sizes = [](QString from, int fu, QString to, int tu, bool inverse = false) {
        TSelectRules r;
        r.SizeOn = true;
        r.SizeFrom = from, r.SizeFromUnit = fu, r.SizeTo = to, r.SizeToUnit = tu;
        r.SizeInverse = inverse;
        return r;
    };
    auto dates = [](uint64_t from, uint64_t to, bool inverse = false) {
        TSelectRules r;
        r.DateOn = true;
        r.DateFrom = from, r.DateTo = to, r.DateInverse = inverse;
        return r;
    };
    const Case cases[] = {
        {"capitals match small letters", names("*.jpg"), {"/a/Photo.JPG", "/a/b.jpg"}},
        {"and the other way round", names("PHOTO.*"), {"/a/Photo.JPG"}},
        {"either pattern", names("*.png|c.*"), {"/a/ blank.png", "/a/c.txt"}},
        {"a blank after the bar belongs to the pattern", names("x| b*"), {"/a/ blank.png"}},
        {"reversed names", names("*.jpg", true), {"/a/ blank.png", "/a/c.txt"}},
        {"an empty pattern matches nothing", names(""), {}},
        {"reversed empty pattern matches everything", names("", true),
         {"/a/Photo.JPG", "/a/b.jpg", "/a/ blank.png", "/a/c.txt"}},
        {"0 B to 1 GB, both ends included", sizes("0", 0, "1", 3),
         {"/a/Photo.JPG", "/a/b.jpg", "/a/c.txt"}},
        {"reversed size: only larger", sizes("0", 0, "1", 3, true), {"/a/ blank.png"}},
        {"5 B to 5 B", sizes("5", 0, "5", 0), {"/a/c.txt"}},
        // Compared by the minute: 59 seconds past the upper minute still passes.
        {"dates by the minute", dates(kT0, kT0), {"/a/Photo.JPG", "/a/b.jpg"}},
        {"reversed dates", dates(kT0, kT0, true), {"/a/ blank.png", "/a/c.txt"}},
    };
    // The View is shared, yet each expected list holds only this case's matches, so a plain Select
    // replaces the earlier marks. With unit 3, "1" covers b.jpg at 2^30 but not the file at 2^30 +
    // 1.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const TSelectOutcome o = SelectItems(c.rules, v.Groups(), v.marks);
        ASSERT_TRUE(o.Ok) << o.Message.toStdString();
        EXPECT_EQ(J(v.Marked()), J(c.expected));
        EXPECT_EQ(o.Changed, c.expected.size());
    }
}

TEST(AutoSelect, AnEmptyNumberFieldKeepsTheMarksAndSaysSo) {
    View v(Gs{{{"/a", "1"}, {"/a", "2"}, {"/a", "3"}}});
    v.marks.MarkItem(v["/a/2"]);
    // Member pointers let one loop empty each size field in turn, the other keeping its default.
    for (auto field : {&TSelectRules::SizeFrom, &TSelectRules::SizeTo}) {
        TSelectRules r;
        r.SizeOn = true;
        r.*field = QString();
        const TSelectOutcome o = SelectItems(r, v.Groups(), v.marks);
        // Refused with a message, and the mark on /a/2 stays through both Select and Unselect.
        EXPECT_FALSE(o.Ok);
        EXPECT_FALSE(o.Message.isEmpty());
        EXPECT_EQ(J(v.Marked()), J(QStringList{"/a/2"}));
        EXPECT_FALSE(UnselectItems(r, v.Groups(), v.marks).Ok);
        EXPECT_EQ(J(v.Marked()), J(QStringList{"/a/2"}));
    }
    // A field of a rule that is off is not read.
    TSelectRules r;
    r.NameOn = true;
    r.NamePatterns = "1";
    r.SizeFrom = QString();
    // Adding keeps /a/2, so the name match /a/1 joins it.
    r.AddToCurrentSelection = true;
    EXPECT_TRUE(SelectItems(r, v.Groups(), v.marks).Ok);
    EXPECT_EQ(J(v.Marked()), J(QStringList{"/a/1", "/a/2"}));
}

TEST(AutoSelect, SimilarityNeverMarksTheReferenceAndUnselectTestsItToo) {
    // Sensitivity 6 makes every pair 100 % similar.
    View v(Gs{{{"/a", "ref"}, {"/a", "s1"}, {"/a", "s2"}}}, 1,
           {QStringLiteral("mode=1"), QStringLiteral("sensibility=6")});
    TSelectRules r;
    r.SimilarityOn = true;
    r.Sensitivity = 6;
    r.SimilarityFrom = "90";
    ASSERT_TRUE(SelectItems(r, v.Groups(), v.marks).Ok);
    // The first item, ref, is never marked even though it is 100 % similar.
    EXPECT_EQ(J(v.Marked()), J(QStringList{"/a/s1", "/a/s2"}));
    r.SimilarityInverse = true;
    // With every pair at 100, the reversed range marks nothing, and the earlier marks are
    // replaced.
    EXPECT_TRUE(SelectItems(r, v.Groups(), v.marks).Ok);
    EXPECT_EQ(J(v.Marked()), J(QStringList{}));
    // Unselect with a range the items fall outside unmarks nothing.
    v.marks.MarkItem(v["/a/ref"]);
    v.marks.MarkItem(v["/a/s1"]);
    r.SimilarityInverse = false;
    r.SimilarityFrom = "0";
    r.SimilarityTo = "50";
    // 100 lies outside 0 to 50, so nothing is unmarked.
    EXPECT_EQ(UnselectItems(r, v.Groups(), v.marks).Changed, 0);
    EXPECT_EQ(J(v.Marked()), J(QStringList{"/a/ref", "/a/s1"}));
    r.SimilarityTo = "100";
    // Only s1 is unmarked; ref, marked by hand, keeps its mark.
    EXPECT_EQ(UnselectItems(r, v.Groups(), v.marks).Changed, 1);
    EXPECT_EQ(J(v.Marked()), J(QStringList{"/a/ref"}));
    EXPECT_EQ(ClampSimilarityField("101"), "100");
    EXPECT_EQ(ClampSimilarityField("99"), "99");
}

TEST(AutoSelect, HiddenGoneAndHiddenGroupItemsAreNeverMarked) {
    // English texts make the counter string comparable below.
    resultstest::EnglishTexts english;
    View v(Gs{{{"/a", "keep"}, {"/a", "hidden"}, {"/a", "gone"}, {"/a", "failed"}},
            {{"/b", "in-hidden-group"}, {"/b", "x"}}});
    // Three items are kept out: one hidden, one with State 3, and the hidden group's items; State
    // 1 (failed) stays selectable.
    v["/a/hidden"]->Link->Hidden = 1;
    v["/a/gone"]->Link->State = 3;
    v["/a/failed"]->Link->State = 1;
    v.Groups()[1]->UserHidden = true;
    TSelectRules r;
    r.NameOn = true;
    r.NamePatterns = "*";
    SelectItems(r, v.Groups(), v.marks);
    EXPECT_EQ(J(v.Marked()), J(QStringList{"/a/keep", "/a/failed"}));
    // Two marks at the default 100 bytes each.
    EXPECT_EQ(v.marks.MarkedSize(), 200u);
    // Unselect takes only what is marked; Add keeps the earlier marks.
    r.NamePatterns = "keep";
    EXPECT_EQ(UnselectItems(r, v.Groups(), v.marks).Changed, 1);
    EXPECT_EQ(v.marks.MarkedSize(), 100u);
    r.AddToCurrentSelection = true;
    // Adding re-marks keep, and failed keeps its earlier mark.
    SelectItems(r, v.Groups(), v.marks);
    EXPECT_EQ(J(v.Marked()), J(QStringList{"/a/keep", "/a/failed"}));
    // The counter takes only the groups, so ClearMarks must reach the items' flags for the count
    // to drop to 0.
    EXPECT_EQ(SelectCounterText(v.Groups()), "Number of duplicates selected: 2/5");
    v.marks.ClearMarks();
    EXPECT_EQ(SelectCounterText(v.Groups()), "Number of duplicates selected: 0/5");
}

TEST(AutoSelect, OpeningRangesCoverTheShownFiles) {
    struct Case {
        std::vector<uint64_t> sizes;
        QString from;
        int fromUnit;
        QString to;
        int toUnit;
    } cases[] = {
        {{2000, 3500000}, "1", 1, "4", 2},
        {{1024, 5000}, "1024", 0, "5", 1},
        {{0, 10}, "0", 0, "11", 0},
        {{5ull << 40, 6ull << 40}, "5120", 3, "6145", 3}, // a tebibyte and more: in GB
    };
    for (const Case &c : cases) {
        std::vector<F> files;
        std::vector<std::string> names;
        // All names are built before any F takes c_str(), so no later growth of the vector moves
        // the strings out from under those pointers.
        for (size_t i = 0; i < c.sizes.size(); ++i) names.push_back("f" + std::to_string(i));
        for (size_t i = 0; i < c.sizes.size(); ++i)
            files.push_back({"/r", names[i].c_str(), c.sizes[i], kT0 + 30 * kSecond + i});
        // Each upper bound sits past the largest size: 10 B gives 11, and 6 << 40 bytes, exactly
        // 6144 in GB, gives 6145.
        View v(Gs{files});
        const TSelectRanges r = ComputeSelectRanges(v.Groups());
        EXPECT_EQ(r.SizeFrom, c.from);
        EXPECT_EQ(r.SizeFromUnit, c.fromUnit);
        EXPECT_EQ(r.SizeTo, c.to);
        EXPECT_EQ(r.SizeToUnit, c.toUnit);
        EXPECT_EQ(r.DateFrom, kT0);
        EXPECT_EQ(r.DateTo, kT0);
    }
    // With no groups at all, the opening size range is 0 to 1 in unit 3.
    const TSelectRanges none = ComputeSelectRanges({});
    EXPECT_EQ(none.SizeFrom, "0");
    EXPECT_EQ(none.SizeTo, "1");
    EXPECT_EQ(none.SizeToUnit, 3);
}

TEST(AutoSelect, EnablingRules) {
    TSelectRules r;
    // No rule on disables Select, and a single rule is enough to enable it.
    EXPECT_FALSE(SelectEnabling(r).Select);
    r.SimilarityOn = true;
    EXPECT_TRUE(SelectEnabling(r).Select);
    r.FolderOn = true;
    r.Folder = "/a";
    EXPECT_TRUE(SelectEnabling(r).IncludeSubDirs);
    // The duplicate-folder switch stays off while HavingDuplicateIn is empty.
    EXPECT_FALSE(SelectEnabling(r).HavingDuplicateIncludeSubDirs);
    r.Folder = "/a/*";
    r.HavingDuplicateIn = "/b";
    // A wildcard in Folder disables IncludeSubDirs.
    EXPECT_FALSE(SelectEnabling(r).IncludeSubDirs);
    EXPECT_TRUE(SelectEnabling(r).HavingDuplicateIncludeSubDirs);
    // A sub-folder switch that is disabled does not count: the pattern decides.
}

TEST(AutoSelect, CommandLineColumnSelections) {
    // "all" maps to the largest 32-bit int.
    EXPECT_EQ(SelectColumnValue("all"), 2147483647);
    EXPECT_EQ(SelectColumnValue("all-1"), -1);
    EXPECT_EQ(SelectColumnValue("2"), 0);
    View v(Gs{{{"/a", "1"}, {"/a", "2"}, {"/a", "3"}}, {{"/b", "1"}, {"/b", "2"}}});
    v["/a/1"]->Link->Hidden = 1; // the master shown is now /a/2
    // The shown items are /a/2, /a/3, /b/1 and /b/2. -1 marks every shown item except the first
    // shown of each group, the maximum marks all four, and 0 marks none.
    EXPECT_EQ(ApplySelectColumn(-1, v.Groups(), v.marks), 2);
    EXPECT_EQ(J(v.Marked()), J(QStringList{"/a/3", "/b/2"}));
    v.marks.ClearMarks();
    EXPECT_EQ(ApplySelectColumn(2147483647, v.Groups(), v.marks), 4);
    v.marks.ClearMarks();
    EXPECT_EQ(ApplySelectColumn(0, v.Groups(), v.marks), 0);
}

} // namespace autoselecttest

#include "support/FixtureScan.h"
#include "support/Sandbox.h"
#include "results/FileJob.h"
#include "platform/FileSystem.h"

namespace autoselecttest {

// The same rule on a scan made by the fixture loader over real files, then the marked copies
// deleted by a job: X and X/sub go, Xa and the masters stay.
TEST(AutoSelect, FolderRuleOnAFixtureScanThenTheJob) {
    qbtest::Sandbox box;
    qbtest::FixtureCards cards;
    QString error;
    // Two groups whose first items, m/a and m/b, are the masters; Xa/b is the namesake that must
    // stay.
    const auto fx = qbtest::FixtureScan::Load(box.work(), R"({
        "criteria": ["content=1"],
        "pools": [{"slot": 0, "groups": [
            {"items": [{"path": "m/a", "id": "m1"}, {"path": "X/a", "id": "x"}]},
            {"items": [{"path": "m/b", "id": "m2"}, {"path": "X/sub/b", "id": "sub"},
                       {"path": "Xa/b", "id": "xa"}]}]}]})",
                                              &error);
    ASSERT_TRUE(fx) << error.toStdString();
    TSelectRules r;
    r.FolderOn = true;
    r.Folder = box.work() + "/X";
    TMarkList marks;
    // IncludeSubDirs is left at its default here, and X/sub/b is still marked.
    ASSERT_TRUE(SelectItems(r, fx->Groups(), marks).Ok);
    // Marks come in group order: x first, then sub.
    ASSERT_EQ(marks.Items().size(), 2u);
    EXPECT_EQ(marks.Items()[0], fx->Item("x"));
    EXPECT_EQ(marks.Items()[1], fx->Item("sub"));
    TJobParams p;
    p.Items = marks.Items();
    p.Rows = fx->Groups();
    // The delete job runs at once on this thread over the marked items, with the groups as its
    // rows.
    TJobTh::RunInline(jtDeleteFiles, p);
    EXPECT_FALSE(platform::PathExists(box.work() + "/X/a"));
    EXPECT_FALSE(platform::PathExists(box.work() + "/X/sub/b"));
    EXPECT_TRUE(platform::PathExists(box.work() + "/Xa/b"));
    EXPECT_TRUE(platform::PathExists(box.work() + "/m/a"));
    EXPECT_TRUE(platform::PathExists(box.work() + "/m/b"));
}

} // namespace autoselecttest
