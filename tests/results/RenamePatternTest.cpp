// The rename pattern engine: every tag, modifier and counter form on made-up rows, nesting,
// names left as text, and the bound on values that look like tags.
#include "results/RenamePattern.h"

#include "scan/ScanTestEnv.h"

#include <gtest/gtest.h>

namespace renamepattern_test {

// 2026-06-15 12:00:00 UTC: the same calendar day in every time zone a test machine uses.
constexpr uint64_t kJune2026 = 134259984000000000ull;

struct PatternCase {
    const char *pattern;
    const char *file;
    const char *expected;
};

TRenameRow Row(const QString &file, int32_t index = 0, int32_t group = 1,
               const QString &folder = QStringLiteral("/music/albums"), uint64_t size = 5000) {
    TRenameRow row;
    BuildRenameRowFromFacts(row, index, group, folder, file, kJune2026, size);
    return row;
}

TEST(RenamePattern, ExamplesOfTagsAndModifiers) {
    const PatternCase cases[] = {
        {"<f><e>", "photo.jpg", "photo.jpg"},
        {"<f>", "photo.jpg", "photo"},
        {"<f>", "archive.tar.gz", "archive.tar"},
        {"<e>", "archive.tar.gz", ".gz"},
        {"<e>", "README", ""},
        {"<f><e>", "README", "README"},
        {"<f>", ".hidden", ""},
        {"<e>", ".hidden", ".hidden"},
        {"<dY(3,2)>", "photo.jpg", "26"},
        {"<dY>-<dM>-<dD>", "photo.jpg", "2026-06-15"},
        {"<d>", "photo.jpg", "2026-06-15"},
        {"<f(\"Name\")>", "FileName.ext", "File"},
        {"<f(\"Name\")><e>", "FileName.ext", "File.ext"},
        {"<f(\"Name\",\"ABC\")><e>", "FileName.ext", "FileABC.ext"},
        {"<f(\"NAME\")>", "FileName.ext", "File"},
        {"<f(\"a\",\"o\")>", "banana.txt", "bonono"},
        {"<f(\"a\", \"\")>", "banana.txt", "bnn"},
        {"<f(10,2)>", "photo.jpg", ""},     // substring starting beyond the end
        {"<f(2,0)>", "photo.jpg", "photo"}, // length 0: no substring
        {"<f(0,3)>", "photo.jpg", "pho"},   // start 0 counts as 1
        {"<f(1,3)(\"o\",\"X\")>", "photo.jpg", "pho"}, // substring wins, in either order
        {"<f(\"o\",\"X\")(1,3)>", "photo.jpg", "pho"},
        {"<f(8,\"_\")>", "photo.jpg", "___photo"},
        {"<f(3,\"_\")>", "photo.jpg", "photo"},
        {"<pf>", "photo.jpg", "albums"},
        {"<sB>/<sK>", "photo.jpg", "5000/4"},
        {"<#1>", "photo.jpg", "1"},
        {"<#0>", "photo.jpg", "#0"}, // not recognised: the text stays without brackets
        {"<#>", "photo.jpg", "#"},
        {"<F>", "photo.jpg", "F"}, // names are case-sensitive
        {"<abc>", "photo.jpg", "abc"},
        {"<>", "photo.jpg", ""},
        {"<fxyz>", "photo.jpg", "photo"}, // recognised by its first characters
        {"<dX>", "photo.jpg", "2026-06-15"},
        {"a<f", "photo.jpg", "af"},       // "<" opens no complete tag
        {"a>b<e>", "photo.jpg", "ab.jpg"},
        {"x\"y\"<e>", "photo.jpg", "xy.jpg"},
        {"<q4(\"0\",\"#\")>", "photo.jpg", "###1"}, // a modifier on a counter
        {"<q<f(1,1)>>", "photo.jpg", "qp"},         // inner tag first: "<qp>" is not a counter
    };
    for (const PatternCase &c : cases) {
        const TRenameRow row = Row(QString::fromUtf8(c.file));
        EXPECT_EQ(MakeNewName(QString::fromUtf8(c.pattern), row), QString::fromUtf8(c.expected))
            << c.pattern << " on " << c.file;
    }
}

TEST(RenamePattern, CountersAndGroupNumbers) {
    struct Case {
        const char *pattern;
        const char *expected[3];
    } cases[] = {
        {"<q4>", {"0001", "0002", "0003"}},
        {"<q4,3>", {"0003", "0004", "0005"}},
        {"<q4,0,10>", {"0000", "0010", "0020"}},
        {"<q0>", {"1", "2", "3"}},
        {"<q45>", {"0001", "0002", "0003"}},   // one digit of width, the rest ignored
        {"<q4, 3>", {"0003", "0004", "0005"}}, // spaces after the comma
        {"<q4 ,3>", {"0001", "0002", "0003"}}, // a space before it: the width form only
        {"<q2,7,  5>", {"07", "12", "17"}},
        {"<q>", {"q", "q", "q"}},              // no width: not a counter
        {"<q1,99999999999>", {"q1,99999999999", "q1,99999999999", "q1,99999999999"}},
        {"<q1,2147483647,1>", {"2147483647", "-2147483648", "-2147483647"}}, // 32-bit wrap
    };
    for (const Case &c : cases)
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(MakeNewName(QString::fromUtf8(c.pattern), Row("a.jpg", i)),
                      QString::fromUtf8(c.expected[i]))
                << c.pattern << " row " << i;
    // The third group: "<#1>" gives 3, width 3 gives 003, and a counter whose width is that
    // group number becomes a counter of width 3.
    EXPECT_EQ(MakeNewName("<#1>", Row("a.jpg", 0, 3)), "3");
    EXPECT_EQ(MakeNewName("<#3>", Row("a.jpg", 0, 3)), "003");
    EXPECT_EQ(MakeNewName("<q<#1>>", Row("a.jpg", 0, 3)), "001");
    EXPECT_EQ(MakeNewName("<q<#1>>", Row("a.jpg", 4, 3)), "005");
}

TEST(RenamePattern, MediaTagsOfTheItem) {
    scantest::TestScan t({}, 3); // an audio pool
    TScanItem *song = t.Add("/music", "track.mp3", 4096);
    song->SetMetadata(std::make_unique<TScanItemMetadata>());
    song->Metadata()->Loaded = true;
    song->Metadata()->Value3 = 7;
    song->Metadata()->Value2 = 1999;
    song->Metadata()->Texts[2] = "Intro";
    song->Metadata()->Texts[3] = "Album";
    song->Metadata()->Texts[4] = "Artist";
    TRenameRow row;
    BuildRenameRow(row, 0, 1, song);
    EXPECT_EQ(MakeNewName("<mTN(2,\"0\")>-<mTI><e>", row), "07-Intro.mp3");
    EXPECT_EQ(MakeNewName("<mAR> - <mAL> (<mYE>)", row), "Artist - Album (1999)");
    // No date taken and no position.
    EXPECT_EQ(MakeNewName("<mD>_<mT>", row), "1970-01-01_00-00-00");
    EXPECT_EQ(MakeNewName("<mLAT>", row), "-32768.000000");
    song->Metadata()->Texts[2] = "Say \"Hi\"";
    EXPECT_EQ(MakeNewName("<mTI>", row), "Say Hi"); // double quotes never reach the name
    // A value that reads like a tag is text: it is not replaced again, and the name ends.
    song->Metadata()->Texts[2] = "<mTI>";
    EXPECT_EQ(MakeNewName("<mTI><e>", row), "mTI.mp3");
    song->Metadata()->Texts[2] = "<mTI><mTI><q<mTI>>";
    EXPECT_EQ(MakeNewName("<mTI>", row), "mTImTIqmTI");
    song->Metadata()->Texts[2] = "<e";
    EXPECT_EQ(MakeNewName("<mTI>>", row), "e"); // its '<' opens nothing either

    // A photo with a position, a model and a serial number, taken 2021-03-04 05:06:07.
    scantest::TestScan images({}, 1);
    TScanItem *photo = images.Add("/pictures", "img.jpg", 100);
    photo->EditMedia().Width = 1024;
    photo->EditMedia().Height = 768;
    photo->SetMetadata(std::make_unique<TScanItemMetadata>());
    photo->Metadata()->Loaded = true;
    photo->Metadata()->Latitude = 48.8566138f;
    photo->Metadata()->Longitude = 2.3522219f;
    photo->Metadata()->Date = 1614834367;
    photo->Metadata()->Texts[0] = "Cam";
    photo->Metadata()->Texts[1] = "123";
    BuildRenameRow(row, 0, 1, photo);
    EXPECT_EQ(MakeNewName("<iW(6,\"0\")>x<iH>", row), "001024x768");
    EXPECT_EQ(MakeNewName("<iW(2,\"0\")>", row), "1024");
    EXPECT_EQ(MakeNewName("<mLAT> <mLONG>", row), "48.856610 2.352222");
    EXPECT_EQ(MakeNewName("<mD> <mT>", row), "2021-03-04 05-06-07");
    EXPECT_EQ(MakeNewName("<mM>", row), "Cam123");

    // An item of the identical-content pool has no codec family and no tags.
    scantest::TestScan files;
    TScanItem *plain = files.Add("/docs", "a.txt", 1);
    BuildRenameRow(row, 0, 1, plain);
    EXPECT_EQ(MakeNewName("[<iCF>]<mTI><mYE><mTN>", row), "[]00");
}

TEST(RenamePattern, CoordinatesInFixedNotation) {
    const struct {
        double value;
        const char *text;
    } cases[] = {
        {48.8566138, "48.856610"}, {2.3522219, "2.352222"}, {0.000123456, "0.000123"},
        {-32768, "-32768.000000"}, {0, "0.000000"},         {-0.5, "-0.500000"},
        {123.4567, "123.456700"},  {1234567.8, "1234568.000000"},
    };
    for (const auto &c : cases) EXPECT_EQ(RenameCoordinateText(c.value, u'.'), c.text) << c.value;
    EXPECT_EQ(RenameCoordinateText(2.3522219, u','), "2,352222");
}

TEST(RenamePattern, FindNextTagAndTokens) {
    EXPECT_EQ(FindNextTag("abc").Start, -1);
    EXPECT_EQ(FindNextTag("a<b").Start, -1);
    const TTagSpan inner = FindNextTag("x<q<#1>>");
    EXPECT_EQ(inner.Start, 3);
    EXPECT_EQ(inner.End, 6);
    const TRenameToken t = ParseRenameToken("<q4,3,2(5,\"x\")>", 0, 14);
    EXPECT_EQ(t.Kind, rtCounter);
    EXPECT_EQ(t.Digits, 4);
    EXPECT_EQ(t.Start, 3);
    EXPECT_EQ(t.Step, 2);
    EXPECT_EQ(t.PadWidth, 5);
    EXPECT_EQ(t.PadChar, "x");
    EXPECT_EQ(t.TagText, "<q4,3,2(5,\"x\")>");
    // The longer names first.
    const struct {
        const char *tag;
        int32_t kind;
    } kinds[] = {{"<mLONG>", rtLongitude}, {"<mLAT>", rtLatitude}, {"<mTI>", rtTitle},
                 {"<mTN>", rtTrack},       {"<mT>", rtTimeTaken},  {"<iCF>", rtCodecFamily},
                 {"<iC>", rtCodec},        {"<dY>", rtYear},       {"<d>", rtDate},
                 {"<tS>", rtSecond},       {"<t>", rtTime},        {"<pf>", rtParentFolder},
                 {"<p>", rtNone},          {"<mX>", rtNone},       {"<#9>", rtGroup}};
    for (const auto &k : kinds) {
        const QString tag = QString::fromUtf8(k.tag);
        EXPECT_EQ(ParseRenameToken(tag, 0, tag.size() - 1).Kind, k.kind) << k.tag;
    }
}

TEST(RenamePattern, HugeFillsAndLongPatternsStayBounded) {
    const TRenameRow row = Row("photo.jpg");
    EXPECT_LE(MakeNewName("<f(999999999,\"0\")>", row).size(), 1024);
    EXPECT_EQ(MakeNewName("<f(99999999999,\"0\")>", row), "photo"); // beyond int32: no fill
    QString pattern;
    for (int i = 0; i < 2000; ++i) pattern += "<f><<e>";
    EXPECT_EQ(MakeNewName(pattern, row).size(), 2000 * 9);
}

TEST(RenamePattern, StateMarksAndNames) {
    TRenameRow row;
    const std::pair<eRenameRowState, QString> marks[] = {
        {rsPending, ""},          {rsRenamed, "\u2714"}, {rsSkipped, "\u226B"},
        {rsRenamedAdjusted, "\u26A0"}, {rsFailed, "\u2757"}};
    for (const auto &[state, mark] : marks) {
        row.State = state;
        EXPECT_EQ(RenameRowStateMark(row), mark);
    }
    for (const char *bad : {"", ".", "..", "a/b", "/"}) EXPECT_FALSE(IsValidRenameTarget(bad));
    EXPECT_FALSE(IsValidRenameTarget(QString("a") + QChar(0)));
    for (const char *good : {"a", "...", ".a", "a b", "-x", "a\\b"})
        EXPECT_TRUE(IsValidRenameTarget(good));
}

} // namespace
