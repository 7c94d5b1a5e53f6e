// Folder signatures and the duplicate-folder search on real temporary trees: the combining step
// against a hand-made XXH3, the worked cases (copies, nested copies, near copies, empty files and
// folders), the groups of an independent finder on a random tree, unreadable files and items
// that cannot be made (never grouped), links (no loop, no folder grouped with itself), a stop,
// a location that cannot be opened, progress, and the folder records of fast mode.
#include "DuplicateFoldersEnv.h"

#include "scan/pools/ContentHash.h"

#include <xxhash.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <random>
#include <set>

namespace {

using namespace dftest;

// A pool whose share receives the items, and a search attached to it.
struct Bench {
    // The criteria come from a lambda run once, so the scan's constructor receives them already
    // filled with the single entry "content=1"; the second argument takes default parameters.
    TScan scan{[] {
                   TScanCriteria c;
                   QString e;
                   BuildCriteria(c, {QStringLiteral("content=1")}, &e);
                   return c;
               }(),
               TScanParams()};
    // Members start in the order they are declared, so scan exists before this lambda takes its
    // address, and pool exists before df below is attached to it. The one share named "0-"
    // receives the items the search makes.
    std::unique_ptr<TScanFileX> pool = [this] {
        auto p = std::make_unique<TScanFileX>(&scan, 0);
        p->HashSettings.HashAlgo = 4;
        p->AddShares({TShareDesc{QStringLiteral("0-"), 1, true}});
        return p;
    }();
    // Built with false; the fast-mode tests further down build their own TDuplicateFolders with
    // true.
    TDuplicateFolders df{&scan, false};
    // Owns every folder record Folder makes, so sub-folders live as long as the bench; parents
    // hold only raw pointers to them.
    std::vector<std::unique_ptr<TSFolder>> own;
    Bench() {
        // Attach runs before MakeFileItem is replaced, so every item the search asks for comes
        // from the lambda below.
        df.Attach(pool.get(), nullptr, nullptr);
        // Items of made-up files: the name's first letter stands for the content.
        df.MakeFileItem = [this](TGroopPoolDevice *share, TSFolderFile &f) {
            // No file is opened here: both hashes are set from the first letter and marked stored.
            // For "a" (97), Hash1 is 97 * 1000003 = 97000291 and Hash2 is 97 * 7919 = 768143, so
            // equal first letters mean equal content.
            TScanItemContentRecord record;
            record.Folder = f.Data.FolderPath;
            record.FindData = f.Data.Info;
            auto item = std::make_unique<TScanItem>(share, record);
            const int64_t content = f.Data.Info.Name.at(0).unicode();
            item->Row.Hash1 = content * 1000003;
            item->Row.Hash2 = content * 7919;
            item->Row.Hash1Stored = item->Row.Hash2Stored = 1;
            // Stamps the row with the tag of the pool's hash settings, the same settings the
            // search runs with.
            item->Row.ExtraByteA = int8_t(HashAlgoTag(pool->HashSettings));
            return item;
        };
    }
    // A folder record with files "name:size" (the name's first letter is the content).
    TSFolder *Folder(const QStringList &files, const std::vector<TSFolder *> &subs = {}) {
        TFindData info;
        // Names are f0, f1, ... in order of creation, so two folders of one bench never share a
        // name or a path; equal signatures can then only come from content.
        info.Name = "f" + QString::number(own.size());
        own.push_back(std::make_unique<TSFolder>("/made/" + info.Name, info, 0,
                                                 std::pmr::new_delete_resource()));
        TSFolder *f = own.back().get();
        // Sub-folders are attached before the files; each entry "a:5" becomes a file named "a" of
        // size 5.
        for (TSFolder *s : subs) f->AddSubFolder(s);
        for (const QString &entry : files) {
            TFindData fd;
            fd.Name = entry.section(':', 0, 0);
            // An entry without a colon has an empty second section, which converts to size 0.
            fd.Size = entry.section(':', 1, 1).toULongLong();
            f->AddFile(f->Path, fd, nullptr);
        }
        return f;
    }
    void All(TSFolder *f) {
        // Children first: a parent combines its sub-folders' SizeCRC, so these must be set before
        // its own line runs.
        for (TSFolder *s : f->SubFolders) All(s);
        f->SizeCRC = df.CombineSignatures(*f, skSize);
    }
    std::array<uint64_t, 3> Signatures(TSFolder *f) {
        All(f);
        // The flags guard the calls, so a folder already computed, for example as a sub-folder of
        // another, is not computed twice.
        if (!f->Has(sfCRC1Done)) df.CalculateCRC1(*f);
        if (!f->Has(sfCRC2Done)) df.CalculateCRC2(*f);
        return {f->SizeCRC, f->CRC1, f->CRC2};
    }
};

// Takes the values by copy so it can sort them. Example: {5, 3} sorts to 3, 5 and gives 16 bytes,
// 03 followed by seven zeros, then 05 followed by seven zeros.
uint64_t HandXxh3(std::vector<uint64_t> values) {
    std::sort(values.begin(), values.end());
    QByteArray bytes;
    for (uint64_t v : values)
        for (int i = 0; i < 8; ++i) bytes.append(char((v >> (8 * i)) & 0xFF));
    return XXH3_64bits(bytes.constData(), size_t(bytes.size()));
}

TEST(FolderSignatures, CombiningTable) {
    Bench b;
    // The value: XXH3 over the sorted little-endian values.
    TSFolder *plain = b.Folder({"a:5", "b:3"});
    b.All(plain);
    // The order of the files does not matter: {5, 3} is sorted before hashing, just as the search
    // sorts its values.
    EXPECT_EQ(plain->SizeCRC, HandXxh3({5, 3}));
    // The folder's size is the sum of its files, 5 + 3.
    EXPECT_EQ(plain->Info.Size, 8u);
    b.df.CalculateCRC1(*plain);
    // CRC1 combines the items' Hash1 values, here those of "a" and "b" from the bench's item
    // maker.
    EXPECT_EQ(plain->CRC1, HandXxh3({uint64_t('a') * 1000003, uint64_t('b') * 1000003}));

    struct Case {
        const char *what;
        std::function<TSFolder *(Bench &)> x, y;
        // sizeEqual compares only SizeCRC; contentEqual needs both CRC1 and CRC2 to match.
        bool sizeEqual, contentEqual;
    };
    const std::vector<Case> cases = {
        {"found in another order",
         [](Bench &b) {
             return b.Folder({"a:5", "b:3", "c:9"});
         },
         [](Bench &b) {
             return b.Folder({"c:9", "a:5", "b:3"});
         },
         true, true},
        {"two copies against one",
         [](Bench &b) {
             // Duplicate entries are kept in the combined list, so {5, 5} and {5} hash
             // differently.
             return b.Folder({"a:5", "a:5"});
         },
         [](Bench &b) { return b.Folder({"a:5"}); }, false, false},
        {"a file moved into a sub-folder",
         [](Bench &b) {
             // The sub-folder enters the parent as one signature of its own rather than as its
             // file, so a flat folder and a nested one differ even in size.
             return b.Folder({"a:5", "b:3"});
         },
         [](Bench &b) { return b.Folder({"b:3"}, {b.Folder({"a:5"})}); }, false, false},
        {"same sizes, other content",
         [](Bench &b) {
             return b.Folder({"a:5", "b:3"});
         },
         [](Bench &b) {
             // "z" has the same size as "b" but another first letter, so only the content
             // signatures differ.
             return b.Folder({"a:5", "z:3"});
         },
         true, false},
        {"sub-folders found in another order",
         [](Bench &b) {
             return b.Folder({}, {b.Folder({"a:5"}), b.Folder({"b:3"})});
         },
         [](Bench &b) {
             return b.Folder({}, {b.Folder({"b:3"}), b.Folder({"a:5"})});
         },
         true, true},
        {"a zero-size file is not part of the folder",
         [](Bench &b) {
             // The size-0 file adds no value, so both folders combine exactly {5}.
             return b.Folder({"a:5", "e:0"});
         },
         [](Bench &b) { return b.Folder({"a:5"}); }, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh bench; both folders come from the same one, so their names differ
        // (f0, f1 and so on) while their signatures may still match.
        Bench b1;
        const auto sx = b1.Signatures(c.x(b1));
        const auto sy = b1.Signatures(c.y(b1));
        EXPECT_EQ(sx[0] == sy[0], c.sizeEqual);
        EXPECT_EQ(sx[1] == sy[1] && sx[2] == sy[2], c.contentEqual);
    }

    // A folder holding only sub-folders combines their signatures alone.
    Bench b2;
    TSFolder *s1 = b2.Folder({"a:5"}), *s2 = b2.Folder({"b:3"});
    TSFolder *parent = b2.Folder({}, {s1, s2});
    b2.Signatures(parent);
    // A folder with no files combines only its sub-folders' signatures, taken from the records
    // computed just before.
    EXPECT_EQ(parent->SizeCRC, HandXxh3({s1->SizeCRC, s2->SizeCRC}));
    EXPECT_EQ(parent->CRC2, HandXxh3({s1->CRC2, s2->CRC2}));
    // The parent's size comes from its sub-folders: 5 + 3.
    EXPECT_EQ(parent->Info.Size, 8u);

    // More than 1024 entries: the buffer grows to n * 1.5.
    Bench b3;
    QStringList many;
    std::vector<uint64_t> sizes;
    // 1025 distinct sizes 1..1025, one more than the starting capacity of 1024.
    for (int i = 0; i < 1025; ++i) {
        many << "a:" + QString::number(i + 1);
        sizes.push_back(uint64_t(i + 1));
    }
    TSFolder *big = b3.Folder(many);
    EXPECT_EQ(b3.df.ValuesCapacity(), 1024u);
    EXPECT_EQ(b3.df.CombineSignatures(*big, skSize), HandXxh3(sizes));
    // 1025 * 1.5 = 1537.5, kept as 1537.
    EXPECT_EQ(b3.df.ValuesCapacity(), 1537u);
}

TEST(FolderSignatures, ReadErrorReachesEveryFolderAboveAndTheSecondPassReadsNothing) {
    LogCapture logs;
    Bench b;
    // Real items of files that do not exist: the first content pass fails on them.
    b.df.MakeFileItem = nullptr;
    TSFolder *inner = b.Folder({"gone:10"});
    TSFolder *middle = b.Folder({}, {inner});
    TSFolder *top = b.Folder({}, {middle});
    b.All(top);
    // The inner folder is computed first, as a candidate of its own; the folders above it are
    // computed later and still learn of its error.
    b.df.CalculateCRC1(*inner);
    // A failed read still marks CRC1 as done, so the folder is not read again.
    EXPECT_TRUE(inner->Has(sfReadError));
    EXPECT_TRUE(inner->Has(sfCRC1Done));
    EXPECT_TRUE(top->Has(sfReadError)) << "propagated when it became known";
    // Clears the flag on the folders above so the next call must find the error again, this time
    // from the sub-folder's flag.
    top->Flags &= uint8_t(~sfReadError);
    middle->Flags &= uint8_t(~sfReadError);
    // inner already has sfCRC1Done, so nothing is re-read; the error reaches middle and top only
    // through the sub-folders' flags.
    b.df.CalculateCRC1(*top);
    EXPECT_TRUE(middle->Has(sfReadError)) << "passed up from a sub-folder computed earlier";
    EXPECT_TRUE(top->Has(sfReadError));
    b.df.CalculateCRC2(*top);
    b.df.CalculateCRC2(*inner);
    // A folder with a read error gets no second pass: neither top nor inner is marked CRC2 done.
    EXPECT_FALSE(top->Has(sfCRC2Done));
    EXPECT_FALSE(inner->Has(sfCRC2Done));
    // One file failed once: the second call on top did not read it again.
    EXPECT_EQ(b.df.ReadErrors, 1);
    const auto records = logs.Records();
    EXPECT_EQ(LogCapture::CountLevel(records, "Error"), 1) << "one record per file that failed";
}

TEST(FolderSignatures, AnItemThatCannotBeMadeGivesReadErrorNotACrash) {
    // Three ways for the item maker to fail: a standard exception, a thrown non-exception value,
    // and a null result.
    for (int mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(mode);
        LogCapture logs;
        Bench b;
        // Keeps the bench's maker so that every file except "bad" still gets its made-up hashes.
        auto made = b.df.MakeFileItem;
        b.df.MakeFileItem = [&, mode](TGroopPoolDevice *share,
                                      TSFolderFile &f) -> std::unique_ptr<TScanItem> {
            if (f.Data.Info.Name != "bad") return made(share, f);
            if (mode == 0) throw std::runtime_error("constructor failed");
            // A thrown int has no message, which is why this mode is logged under a different text
            // than the other two below.
            if (mode == 1) throw 42;
            return nullptr;
        };
        TSFolder *x = b.Folder({"a:5", "bad:7", "c:1"});
        // y is a copy of x outside parent, so the bad file is met once in x and once in y.
        TSFolder *y = b.Folder({"a:5", "bad:7", "c:1"});
        TSFolder *parent = b.Folder({}, {x});
        b.Signatures(parent);
        b.Signatures(y);
        EXPECT_TRUE(x->Has(sfReadError));
        EXPECT_TRUE(parent->Has(sfReadError));
        EXPECT_TRUE(y->Has(sfReadError));
        // Two failures, one per folder holding "bad"; parent learns of its error from x rather
        // than through a read of its own.
        EXPECT_EQ(b.df.ReadErrors, 2);
        const auto records = logs.Records();
        // Mode 1 logs "Exception ..."; the other two modes log a text containing "CalculateCRC1".
        EXPECT_EQ(LogCapture::Count(records, mode == 1 ? "Exception ..." : "CalculateCRC1"), 2);
        EXPECT_EQ(LogCapture::CountLevel(records, "Error"), 2);
    }
}

// The worked cases of the search, each also against the independent finder.
TEST(DuplicateFolderSearch, WorkedCases) {
    const QByteArray a = Bytes(6000, 1), b = Bytes(300, 2), c = Bytes(5000, 3);
    QByteArray aHead = a, aTail = a;
    aHead[100] = char(aHead[100] + 1);   // differs in the first 4 KiB
    aTail[5000] = char(aTail[5000] + 1); // differs after them
    struct Case {
        const char *what;
        std::map<QString, QByteArray> files;
        // Paths map to contents; a path ending in "/" makes an empty folder. The expected groups
        // are relative to the root.
        Groups expected;
    };
    const std::vector<Case> cases = {
        {"two copies of a tree: the nested pair is dropped",
         {{"X1/Y1/a", a}, {"X1/Y1/b", b}, {"X1/c", c}, {"X2/Y2/a", a}, {"X2/Y2/b", b}, {"X2/c", c}},
         {{"X1", "X2"}}},
        {"a third copy of Y outside keeps the group of Y",
         {{"X1/Y1/a", a},
          {"X1/Y1/b", b},
          {"X1/c", c},
          {"X2/Y2/a", a},
          {"X2/Y2/b", b},
          {"X2/c", c},
          {"Y3/a", a},
          {"Y3/b", b}},
         {{"X1", "X2"}, {"X1/Y1", "X2/Y2", "Y3"}}},
        {"three equal folders: one group of three",
         {{"A/a", a}, {"B/a", a}, {"C/a", a}},
         {{"A", "B", "C"}}},
        {"nested copies under other names",
         {{"P/q/r/a", a}, {"P/q/b", b}, {"S/t/u/a", a}, {"S/t/b", b}},
         {{"P", "S"}}},
        {"one byte differs in the first 4 KiB", {{"A/a", a}, {"B/a", aHead}}, {}},
        {"one byte differs after the first 4 KiB", {{"A/a", a}, {"B/a", aTail}}, {}},
        {"one file more", {{"A/a", a}, {"B/a", a}, {"B/b", b}}, {}},
        {"an extra empty file or empty folder is no content",
         {{"A/a", a}, {"B/a", a}, {"B/empty", QByteArray()}, {"B/hollow/", QByteArray()}},
         {{"A", "B"}}},
        {"empty folders and empty files are never kept",
         {{"E1/x", QByteArray()}, {"E2/x", QByteArray()}, {"E3/", QByteArray()}, {"E4/", {}}},
         {}},
        {"a name that only begins like another folder's is not inside it",
         {{"X1/Y/a", a}, {"X1/g", b}, {"X2/Y/a", a}, {"X2/g", b}, {"X1b/a", a}},
         {{"X1", "X2"}, {"X1/Y", "X1b", "X2/Y"}}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        qbtest::TempDir dir;
        // The tree is placed one level down, in "root", so the case's top folders are its
        // children.
        const QString root = dir.file("root");
        MakeTree(root, k.files);
        const RunResult r = RunSearch({root});
        EXPECT_EQ(r.Found, Sorted(k.expected));
        // The independent finder must agree with the same expected groups, not merely with the
        // search.
        EXPECT_EQ(Relative(IndependentFinder().Find({root}), root), Sorted(k.expected));
        EXPECT_EQ(r.GroupCount, int64_t(k.expected.size()));
        int64_t duplicates = 0;
        // Each group of k folders counts k - 1 duplicates; the second case's groups of 2 and 3
        // give 1 + 2 = 3.
        for (const auto &g : k.expected) duplicates += g.size() - 1;
        EXPECT_EQ(r.DuplicateCount, duplicates);
        EXPECT_TRUE(r.Handed);
        // FolderPaths lists every folder the walk kept; none of the empty ones may appear among
        // them.
        for (const QString &f : r.FolderPaths) {
            EXPECT_FALSE(f.startsWith("E")) << "empty folder kept: " << f.toStdString();
            EXPECT_FALSE(f.endsWith("hollow")) << "empty folder kept";
        }
    }
}

TEST(DuplicateFolderSearch, GroupVolumeAndFolderItems) {
    qbtest::TempDir dir;
    const QByteArray a = Bytes(6000, 1), b = Bytes(300, 2);
    MakeTree(dir.path(),
             {{"A/a", a}, {"A/s/b", b}, {"B/a", a}, {"B/s/b", b}, {"C/a", a}, {"C/s/b", b}});
    const RunResult r = RunSearch({dir.path()});
    ASSERT_EQ(r.Found, Groups({{"A", "B", "C"}}));
    // The pivot, then the others in bucket order: the reverse of the order of the walk.
    QStringList walkOrder;
    for (const QString &f : r.FolderPaths)
        if (f == "A" || f == "B" || f == "C") walkOrder.prepend(f);
    EXPECT_EQ(r.Raw.front(), walkOrder);
    EXPECT_EQ(r.DuplicateCount, 2);
    // The pivot does not count toward the volume: two further copies of 6300 bytes each.
    EXPECT_EQ(r.DuplicateVolume, 2u * 6300u);
    EXPECT_EQ(r.ReadErrors, 0);
}

// A random tree of folders, their copies and near copies against the independent finder.
TEST(DuplicateFolderSearch, SameGroupsAsAnIndependentFinderOnARandomTree) {
    qbtest::TempDir dir;
    // A fixed seed, so the same tree is built on each run.
    std::mt19937 rng(20261212);
    // Returns 0..n-1 by taking the remainder.
    auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
    std::vector<QByteArray> contents;
    // Twelve contents of 1 to 9000 bytes, each with its own seed i.
    for (int i = 0; i < 12; ++i) contents.push_back(Bytes(1 + pick(9000), i));
    // Base folders of 1-3 files and sometimes a sub-folder.
    std::vector<std::map<QString, QByteArray>> bases;
    for (int i = 0; i < 8; ++i) {
        std::map<QString, QByteArray> base;
        const int n = 1 + pick(3);
        for (int f = 0; f < n; ++f) base["f" + QString::number(f)] = contents[size_t(pick(12))];
        if (pick(2)) base["sub/g"] = contents[size_t(pick(12))];
        bases.push_back(base);
    }
    std::map<QString, QByteArray> files;
    int serial = 0;
    for (int copy = 0; copy < 30; ++copy) {
        const auto &base = bases[size_t(pick(int(bases.size())))];
        // About a third of the copies go under deep/d0..d3; serial keeps every copy's name unique
        // (c0 to c29).
        const QString where = (pick(3) == 0 ? QString("deep/d%1/").arg(pick(4)) : QString()) + "c" +
                              QString::number(serial++);
        // 0 changes one middle byte of the first file, 1 renames every file, 2 adds a file, 3 adds
        // an empty file, and 4 or 5 leave an exact copy.
        const int change = pick(6);
        int index = 0;
        for (const auto &[rel, data] : base) {
            QByteArray d = data;
            if (change == 0 && index == 0) d[d.size() / 2] = char(d[d.size() / 2] + 1);
            // Names do not count: renamed copies are still copies.
            files[where + "/" + (change == 1 ? "r_" : "") + rel] = d;
            ++index;
        }
        if (change == 2) files[where + "/extra"] = contents[0];
        if (change == 3) files[where + "/empty"] = QByteArray();
    }
    MakeTree(dir.path(), files);
    const Groups expected = Relative(IndependentFinder().Find({dir.path()}), dir.path());
    // Guards against a draw with too few groups to make the comparison mean anything.
    ASSERT_GE(expected.size(), 3u);
    const RunResult r = RunSearch({dir.path()});
    EXPECT_EQ(r.Found, expected);
    // Every hash algorithm gives the same groups.
    for (int algo : {1, 2, 3}) {
        RunOptions o;
        o.HashAlgo = algo;
        EXPECT_EQ(RunSearch({dir.path()}, o).Found, expected) << algo;
    }
}

// Files that could not be read, in the same places of two copies: the copies are never grouped,
// nor are the folders above them; a third, sound copy finds no partner.
TEST(DuplicateFolderSearch, UnreadableFilesNeverGroup) {
    const QByteArray a = Bytes(6000, 1), b = Bytes(300, 2), c = Bytes(5000, 3);
    const std::map<QString, QByteArray> tree = {{"X1/Y1/a", a}, {"X1/Y1/b", b}, {"X1/c", c},
                                                {"X2/Y2/a", a}, {"X2/Y2/b", b}, {"X2/c", c},
                                                {"Y3/a", a},    {"Y3/b", b}};
    struct Case {
        const char *what;
        QStringList gone;
        Groups expected;
        // Deleting a file after the walk leaves it listed but unreadable.
        int failed; // reads that failed: a folder known to fail reads nothing more
    };
    const std::vector<Case> cases = {
        {"nothing gone", {}, {{"X1", "X2"}, {"X1/Y1", "X2/Y2", "Y3"}}, 0},
        {"the same file gone in both copies", {"X1/Y1/a", "X2/Y2/a"}, {}, 2},
        {"a file gone in one copy", {"X1/Y1/b"}, {{"X2/Y2", "Y3"}}, 1},
        {"a file of the top folders gone", {"X1/c", "X2/c"}, {{"X1/Y1", "X2/Y2", "Y3"}}, 1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        LogCapture logs;
        qbtest::TempDir dir;
        MakeTree(dir.path(), tree);
        RunOptions o;
        // Gone after the walk: listed, then unreadable (the tests run as root, so permissions
        // would not stop a read).
        o.AfterWalk = [&](TDuplicateFolders &) {
            // Runs after the walk has listed the files, so the removed ones are still in the
            // folder records and fail only when read.
            for (const QString &g : k.gone) ASSERT_TRUE(QFile::remove(dir.file(g)));
        };
        const RunResult r = RunSearch({dir.path()}, o);
        EXPECT_EQ(r.Found, Sorted(k.expected));
        // The count of failed reads must equal the count of Error log records, one per file.
        EXPECT_EQ(r.ReadErrors, k.failed);
        EXPECT_EQ(LogCapture::CountLevel(logs.Records(), "Error"), k.failed);
    }
    if (geteuid() != 0) {
        // Without root rights a file without read permission is a real unreadable file.
        qbtest::TempDir dir;
        MakeTree(dir.path(), tree);
        // Mode 0 removes every permission, so the file cannot be opened for reading.
        ASSERT_EQ(::chmod(QFile::encodeName(dir.file("X1/Y1/a")).constData(), 0), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(dir.file("X2/Y2/a")).constData(), 0), 0);
        EXPECT_EQ(RunSearch({dir.path()}).Found, Groups());
    }
}

TEST(DuplicateFolderSearch, LinksNeverLoopNorGroupAFolderWithItself) {
    const QByteArray a = Bytes(6000, 1), b = Bytes(300, 2);
    qbtest::TempDir dir;
    MakeTree(dir.path(), {{"A/a", a}, {"A/s/b", b}, {"D/a", a}});
    auto link = [&](const QString &target, const QString &at) {
        // ASSERT inside a lambda returns only from the lambda; a failed link stops that call, not
        // the test.
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(),
                            QFile::encodeName(dir.file(at)).constData()),
                  0);
    };
    link(dir.file("A"), "A/s/loop");    // a loop back to an ancestor
    link(dir.path(), "A/up");           // a loop to the top
    link(dir.file("A"), "L");           // a second path to A
    // D holds a real a and a link to A/s/b, so it matches A only if the link is followed as a
    // file.
    link(dir.file("A/s/b"), "D/blink"); // a file link beside a real copy of A/a
    for (bool follow : {false, true}) {
        SCOPED_TRACE(follow);
        RunOptions o;
        o.Follow = follow;
        const RunResult r = RunSearch({dir.path()}, o);
        // A folder is walked once: no group of A with L, nor of a folder with its own loop.
        EXPECT_EQ(r.Found, Groups()) << "D holds a and a file link, A holds a and b";
        std::set<QString> unique(r.FolderPaths.begin(), r.FolderPaths.end());
        // No path appears twice, so no folder was walked twice, with the link followed or not.
        EXPECT_EQ(unique.size(), r.FolderPaths.size());
        // There are four real folders in the tree: the root, A, A/s and D.
        EXPECT_LE(r.FolderPaths.size(), 4u);
    }
    // Locations that overlap or name the same folder twice: still each folder once.
    const RunResult twice = RunSearch(
        {dir.path(), dir.file("A"), dir.file("A/s"), dir.path() + "/", "#Phone/Internal"});
    EXPECT_EQ(twice.Found, Groups());
    std::set<QString> unique(twice.FolderPaths.begin(), twice.FolderPaths.end());
    EXPECT_EQ(unique.size(), twice.FolderPaths.size());
    // A link given as a location with its target: one walk of the folder.
    RunOptions o;
    o.Follow = true;
    // L is a link to A; with links followed, giving both must still yield one walk of A.
    const RunResult both = RunSearch({dir.file("L"), dir.file("A")}, o);
    EXPECT_EQ(both.Found, Groups());
}

TEST(DuplicateFolderSearch, StopLeavesNoGroups) {
    const QByteArray a = Bytes(6000, 1);
    qbtest::TempDir dir;
    MakeTree(dir.path(), {{"A/a", a}, {"B/a", a}, {"C/x/a", a}, {"D/x/a", a}});
    std::atomic<bool> stop{false};
    RunOptions o;
    o.Stop = &stop;
    int made = 0;
    o.AfterWalk = [&](TDuplicateFolders &df) {
        // Installed after the walk; these items carry no stored hashes, so content is read from
        // the files. The third item made raises the stop.
        df.MakeFileItem = [&](TGroopPoolDevice *share, TSFolderFile &f) {
            if (++made == 3) stop = true;
            TScanItemContentRecord record;
            record.Folder = f.Data.FolderPath;
            record.FindData = f.Data.Info;
            return std::make_unique<TScanItem>(share, record);
        };
    };
    const RunResult r = RunSearch({dir.path()}, o);
    // At least 3: items may still be made after the stop is raised, before the search sees it.
    EXPECT_GE(made, 3);
    EXPECT_EQ(r.Found, Groups());
    EXPECT_EQ(r.GroupCount, 0);
    // The stopped search hands nothing to the scan, yet the walk's folder count and the duration
    // stay set.
    EXPECT_FALSE(r.Handed);
    EXPECT_GE(r.Duration, 0);
    EXPECT_GT(r.FolderCount, 0);
}

TEST(DuplicateFolderSearch, ALocationThatCannotBeOpenedLogsOneWarning) {
    LogCapture logs;
    qbtest::TempDir dir;
    const QByteArray a = Bytes(6000, 1);
    MakeTree(dir.path(), {{"A/a", a}, {"B/a", a}});
    qbtest::TempDir other;
    // The missing path lies in another temporary folder, so it is never created by the tree.
    const QString missing = other.file("missing");
    const RunResult r = RunSearch({dir.path(), missing});
    EXPECT_EQ(r.Found, Groups({{"A", "B"}}));
    for (const QString &f : r.FolderPaths) EXPECT_FALSE(f.contains("missing"));
    const auto records = logs.Records();
    // A single warning: the location is reported once and its failure does not stop the walk of
    // the other one.
    ASSERT_EQ(LogCapture::Count(records, "FindFirstFileEx Failed!"), 1);
    for (const TLogRecordText &rec : records)
        if (rec.Text.contains("FindFirstFileEx Failed!")) {
            EXPECT_EQ(rec.Level, "Warning");
            EXPECT_TRUE(rec.Text.contains("MakeSFolders"));
            EXPECT_TRUE(rec.Text.contains(missing)) << rec.Text.toStdString();
        }
}

// A tree deeper than the walk goes is not known completely: nothing along it is grouped.
TEST(DuplicateFolderSearch, ATreeTooDeepToWalkIsNeverGrouped) {
    LogCapture logs;
    qbtest::TempDir dir;
    QString chain;
    // Twelve levels of "d/", more than the MaxDepth of 8 set below.
    for (int i = 0; i < 12; ++i) chain += "d/";
    const QByteArray a = Bytes(6000, 1), b = Bytes(300, 2);
    MakeTree(dir.path(), {{"D1/top", b},
                          {"D1/" + chain + "a", a},
                          {"D2/top", b},
                          {"D2/" + chain + "a", a},
                          {"S1/a", a},
                          {"S2/a", a}});
    RunOptions o;
    o.MaxDepth = 8;
    const RunResult r = RunSearch({dir.path()}, o);
    EXPECT_EQ(r.Found, Groups({{"S1", "S2"}}));
    // One record per tree that went too deep, D1 and D2; their top files match, yet neither is
    // grouped.
    EXPECT_EQ(LogCapture::Count(logs.Records(), "Folder tree too deep!"), 2);
}

TEST(DuplicateFolderSearch, ProgressNeverPassesItsTotal) {
    qbtest::TempDir dir;
    const QByteArray a = Bytes(6000, 1);
    MakeTree(dir.path(), {{"A/a", a}, {"B/a", a}, {"C/x/a", a}});
    Bench b;
    int64_t done = -1, total = -1;
    // The total shown is twice the identified count: 2 gives 4 here and 6 gives 12 below.
    b.df.IdentifiedFolderCount = 2; // fewer than the walk will enter
    b.df.GetProgress(&done, &total);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(total, 4);
    b.df.MakeFileItem = nullptr;
    // With no maker set, the walk runs on the real temporary tree.
    b.df.BuildFolders({dir.path()}, nullptr);
    b.df.GetProgress(&done, &total);
    EXPECT_EQ(total, 4);
    EXPECT_EQ(done, 4) << "the walk entered 6 folders; the display stops at its total";
    b.df.IdentifiedFolderCount = 6;
    b.df.Search(b.pool.get(), nullptr, nullptr);
    b.df.GetProgress(&done, &total);
    EXPECT_EQ(total, 12);
    EXPECT_EQ(done, 12);
    // A fast-mode search that has not run reports 0 of 0.
    TDuplicateFolders fast(&b.scan, true);
    fast.GetProgress(&done, &total);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(total, 0);
}

// Fast mode: the records built through the identification's calls give the walk's groups.
TEST(DuplicateFolderSearch, FastModeRecordsGiveTheGroupsOfTheWalk) {
    qbtest::TempDir dir;
    const QByteArray a = Bytes(6000, 1), b = Bytes(300, 2), c = Bytes(5000, 3);
    MakeTree(dir.path(), {{"X1/Y1/a", a},
                          {"X1/Y1/b", b},
                          {"X1/c", c},
                          {"X1/e/", {}},
                          {"X2/Y2/a", a},
                          {"X2/Y2/b", b},
                          {"X2/c", c},
                          {"Y3/a", a},
                          {"Y3/b", b}});
    const Groups walked = RunSearch({dir.path()}).Found;
    Bench bench;
    TDuplicateFolders fast(&bench.scan, true);
    // Builds the records the way the identification would: a folder, then its entries, then asks
    // whether to keep it as a sub-folder.
    std::function<TSFolder *(const QString &, TSFolder *, int16_t)> add =
        [&](const QString &path, TSFolder *parent, int16_t depth) -> TSFolder * {
        platform::FileFacts facts;
        platform::GetFileFacts(path, facts, false);
        // The find data is named "x", yet the record must take its name from the path.
        TSFolder *folder = fast.AddFolder(path, MakeFindData(facts, "x"), depth, parent, false);
        EXPECT_EQ(folder->Info.Name, QDir(path).dirName());
        for (const QFileInfo &fi :
             QDir(path).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            if (fi.isDir()) {
                add(fi.filePath(), folder, int16_t(depth + 1));
            } else {
                platform::GetFileFacts(fi.filePath(), facts, false);
                fast.AddFile(folder, path, MakeFindData(facts, fi.fileName()), nullptr);
            }
        }
        // A folder that is not kept returns null, so its parent does not keep it either.
        return fast.KeepSubFolder(folder) ? folder : nullptr;
    };
    add(dir.path(), nullptr, 0);
    // The root holds files, so it is not removed as empty.
    EXPECT_FALSE(fast.RemoveEmptyFolder(fast.FolderList().front().get()));
    fast.Search(bench.pool.get(), nullptr, nullptr);
    int64_t done = 0, total = 0;
    fast.GetProgress(&done, &total);
    EXPECT_GT(total, 0);
    EXPECT_EQ(done, total);
    // The groups go to the pool, where they are read back through the items' full paths.
    fast.HandGroupsToScan();
    Groups groups;
    for (size_t g = 0; g < bench.pool->GroupCount(); ++g) {
        QStringList paths;
        for (TScanItem *item : *bench.pool->Group(g)) paths << item->FullPath();
        groups.push_back(paths);
    }
    EXPECT_EQ(Relative(groups, dir.path()), walked);
    // The empty X1/e does not stop X1 from matching X2.
    EXPECT_EQ(walked, Groups({{"X1", "X2"}, {"X1/Y1", "X2/Y2", "Y3"}}));
}

} // namespace
