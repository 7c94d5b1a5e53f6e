// Sub-folder names: the preview and the lines of the worked examples, the value of each
// criterion, the delimiter filter and reordering, the criteria a scan offers, and names from
// hostile metadata that always make one safe component below the destination.
#include "../scan/ScanTestEnv.h"
#include "ResultTestTexts.h"

#include "platform/FileNames.h"
#include "results/FileJob.h"
#include "results/SubfolderNames.h"
#include "platform/FileNames.h"
#include "scan/ScanGroupItems.h"

namespace subfoldernamestest {

using nsScan::TGroupItems;

// Builds a criterion from its code, caption and ticked flag, in that order; a criterion is ticked
// unless the third argument says otherwise, and only ticked ones appear in previews and lines.
TSubfolderCriterion C(eSubFolderCriterion code, const char *caption, bool ticked = true) {
    return {code, caption, ticked};
}

// Groups of one pool kind; group i's first item gets the facts set by the caller.
struct Rows {
    // Makes count groups (seven by default) in a scan of the given pool kind, each with an
    // IMG_0042.JPG under /src/fN and an other.jpg under /src/gN, both of 1000 bytes; groups keep
    // their order, so group index 6 is the seventh and its id reads 000007 in the lines below.
    explicit Rows(int kind, int count = 7) : scan({}, kind) {
        for (int i = 0; i < count; ++i) {
            TGroupItems *g = scan.pool.AddGroup(nullptr, nullptr, 0);
            g->AddItem(scan.Add("/src/f" + QString::number(i), "IMG_0042.JPG", 1000));
            g->AddItem(scan.Add("/src/g" + QString::number(i), "other.jpg", 1000));
            groups.push_back(g);
        }
    }
    // Group i's first item; i becomes a vector index unchecked, so it must be below the count
    // given to the constructor.
    TScanItem &First(int i) { return *groups[size_t(i)]->At(0); }
    // Creates an empty metadata object on first use; calling Meta without setting anything, as the
    // "no position" and "year 0" cases do, gives the item metadata that holds only default values.
    TScanItemMetadata &Meta(int i) {
        if (!First(i).Metadata()) First(i).SetMetadata(std::make_unique<TScanItemMetadata>());
        return *First(i).Metadata();
    }
    scantest::TestScan scan;
    std::vector<TGroupItems *> groups;
};


// Each case fixes the delimiter and mode, then checks the preview of Day, an unticked Group Id and
// Model, the seventh group's line for Group Id and Dimensions, and that line once the group shows
// nothing; braces wrap each value, an empty delimiter joins them, and nested mode separates values
// with a slash and shows no prefix.
TEST(SubfolderNames, PreviewAndLinesOfTheWorkedExamples) {
    struct Case {
        const char *delimiter;
        bool nested;
        QString preview, line7, lineNoItem;
    } cases[] = {
        {"-", false, "Trip_<Day>-<Model>", "Trip_000007-4000x3000", "Trip_000007-"},
        {"{}", false, "Trip_{<Day>}{<Model>}", "Trip_{000007}{4000x3000}", "Trip_{000007}"},
        {"", false, "Trip_<Day><Model>", "Trip_0000074000x3000", "Trip_000007"},
        {"-", true, "<Day>/<Model>", "000007/4000x3000", "000007"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.delimiter + std::string(c.nested ? " nested" : ""));
        TSubfolderForm preview;
        preview.Prefix = "Trip_";
        preview.Delimiter = c.delimiter;
        preview.NestedMode = c.nested;
        preview.Criteria = {C(sfcDay, "Day"), C(sfcGroupId, "Group Id", false),
                            C(sfcModel, "Model")};
        EXPECT_EQ(SubfolderPreview(preview), c.preview);

        Rows rows(1);
        rows.First(6).EditMedia().Width = 4000;
        rows.First(6).EditMedia().Height = 3000;
        TSubfolderForm form = preview;
        form.Criteria = {C(sfcGroupId, "Group Id"), C(sfcDimensions, "Dimensions")};
        QStringList lines = MakeSubFolderLines(form, rows.groups);
        ASSERT_EQ(lines.size(), 7);
        EXPECT_EQ(lines[6], c.line7);
        // A group without a shown item: its position alone.
        rows.groups[6]->At(0)->Link->Hidden = 1;
        rows.groups[6]->At(1)->Link->Hidden = 1;
        // With both items hidden the dimensions are empty: the hyphen still follows the id
        // (Trip_000007-), empty braces are dropped (Trip_{000007}), and nested mode leaves a
        // single component.
        EXPECT_EQ(MakeSubFolderLines(form, rows.groups)[6], c.lineNoItem);
    }
    // An empty value in nested mode is "{}"; with no box ticked the preview is the prefix alone.
    Rows rows(1);
    // A fresh form with no prefix; Model finds no metadata on the item, so the nested second
    // component becomes {} rather than an empty name.
    TSubfolderForm form;
    form.NestedMode = true;
    form.Criteria = {C(sfcGroupId, "Group Id"), C(sfcModel, "Model")};
    EXPECT_EQ(MakeSubFolderLines(form, rows.groups)[6], "000007/{}");
    form.Criteria = {C(sfcGroupId, "Group Id", false)};
    form.Prefix = "P";
    // Nested mode shows no prefix, so with nothing ticked the preview is empty and
    // SubfolderOkEnabled is false; only the flat preview falls back to P.
    EXPECT_EQ(SubfolderPreview(form), "");
    EXPECT_FALSE(SubfolderOkEnabled(form));
    form.NestedMode = false;
    EXPECT_EQ(SubfolderPreview(form), "P");
    // Two criteria in one folder with a hyphen, the second empty: the first value and a hyphen.
    form.Criteria = {C(sfcFileName, "File name"), C(sfcModel, "Model")};
    form.Prefix.clear();
    form.Delimiter = "-";
    // File name drops the extension, IMG_0042.JPG giving IMG_0042, and the empty Model still adds
    // its hyphen.
    EXPECT_EQ(MakeSubFolderLines(form, rows.groups)[0], "IMG_0042-");
}

TEST(SubfolderNames, ValuesOfTheCriteria) {
    resultstest::EnglishTexts english;
    TSubfolderForm form;
    // Colons in values become this character: 3725400 ms is 1 h 2 min 5.4 s and reads 1꞉02꞉05,
    // while 59600 ms, 59.6 s, reads 0꞉01꞉00, so seconds go to the nearest whole one.
    form.ColonSubstitute = QString(QChar(0xA789));
    // Each case names a pool kind, a criterion, the facts set on the first item and the expected
    // text: 1920 x 1080 reduces to 16x9, a rate of 29970 reads 29.9700 fps, a bitrate of 1411200
    // reads 1411 kbps, rotations 6, 8, 3 and 1 read -90°, 90°, 180° and 0°, and kind 3 gives no
    // orientation even with a width and height.
    struct Case {
        const char *what;
        int kind;
        eSubFolderCriterion code;
        std::function<void(Rows &)> set;
        QString expected;
    } cases[] = {
        {"aspect ratio", 1, sfcAspectRatio,
         [](Rows &r) { r.First(0).EditMedia().Width = 1920, r.First(0).EditMedia().Height = 1080; },
         "16x9"},
        {"dimensions", 1, sfcDimensions,
         [](Rows &r) { r.First(0).EditMedia().Width = 1920, r.First(0).EditMedia().Height = 1080; },
         "1920x1080"},
        {"orientation", 1, sfcOrientation,
         [](Rows &r) { r.First(0).EditMedia().Width = 1920, r.First(0).EditMedia().Height = 1080; },
         "Landscape"},
        {"no height", 1, sfcDimensions, [](Rows &r) { r.First(0).EditMedia().Width = 10; }, ""},
        {"no orientation for audio", 3, sfcOrientation,
         [](Rows &r) { r.First(0).EditMedia().Width = 1, r.First(0).EditMedia().Height = 2; }, ""},
        {"angle 6", 1, sfcAngle, [](Rows &r) { r.First(0).EditMedia().Rotation = 6; }, "-90°"},
        {"angle 8", 1, sfcAngle, [](Rows &r) { r.First(0).EditMedia().Rotation = 8; }, "90°"},
        {"angle 3", 1, sfcAngle, [](Rows &r) { r.First(0).EditMedia().Rotation = 3; }, "180°"},
        {"angle 1", 1, sfcAngle, [](Rows &r) { r.First(0).EditMedia().Rotation = 1; }, "0°"},
        {"duration", 2, sfcDuration, [](Rows &r) { r.First(0).EditMedia().DurationMs = 3725400; },
         "1" + QString(QChar(0xA789)) + "02" + QChar(0xA789) + "05"},
        {"short duration", 3, sfcDuration,
         [](Rows &r) { r.First(0).EditMedia().DurationMs = 59600; },
         "0" + QString(QChar(0xA789)) + "01" + QChar(0xA789) + "00"},
        {"frame rate", 2, sfcFrameRate, [](Rows &r) { r.First(0).EditMedia().Rate = 29970; },
         "29.9700 fps"},
        {"sample rate", 3, sfcSampleRate, [](Rows &r) { r.First(0).EditMedia().Rate = 44100; },
         "44100"},
        {"bit rate", 3, sfcBitrate, [](Rows &r) { r.First(0).EditMedia().Bitrate = 1411200; },
         "1411 kbps"},
        {"position", 1, sfcGeolocation,
         [](Rows &r) { r.Meta(0).Latitude = 48.8583721f, r.Meta(0).Longitude = 2.2944813f; },
         "48.858370, 2.294481"},
        {"no position", 1, sfcGeolocation, [](Rows &r) { r.Meta(0); }, ""},
        {"name", 0, sfcFileName, [](Rows &) {}, "IMG_0042"},
        {"extension", 0, sfcFileExt, [](Rows &) {}, ".JPG"},
        {"codec without an id", 0, sfcCodec, [](Rows &) {}, "JPG"},
        {"size", 0, sfcFileSize, [](Rows &) {}, "1000"},
        {"group id", 0, sfcGroupId, [](Rows &) {}, "000001"},
        {"model and serial", 1, sfcModel,
         [](Rows &r) { r.Meta(0).Texts[0] = "Cam", r.Meta(0).Texts[1] = "42"; }, "Cam42"},
        {"year of no metadata", 3, sfcYear, [](Rows &) {}, ""},
        {"year 0", 3, sfcYear, [](Rows &r) { r.Meta(0); }, "0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // One group per case, so position 0 reads as group id 000001 and the file facts come from
        // IMG_0042.JPG of 1000 bytes.
        Rows rows(c.kind, 1);
        c.set(rows);
        EXPECT_EQ(SubfolderValue(form, c.code, rows.First(0), 0), c.expected);
    }
}

// Both modes with every hostile album name, an empty delimiter and Album then Group Id: each
// slash-separated part must be neither . nor .., hold no NUL or character below 0x20, and fit 255
// bytes once NameToBytes turns it into a file name.
TEST(SubfolderNames, HostileMetadataMakesOneSafeComponentBelowTheDestination) {
    const QString hostile[] = {
        "..", ".", "../../etc", "a/b", QString("x") + QChar(0) + "y", "tab\there",
        QString("\x01\x1f\x7f"), "back\\slash", QString(300, QChar(0xE9)),
    };
    for (bool nested : {false, true})
        for (const QString &album : hostile) {
            SCOPED_TRACE(album.toStdString());
            Rows rows(3, 1);
            rows.Meta(0).Texts[3] = album; // album
            rows.Meta(0).Texts[0] = album; // the camera model is not replaced by the value rule
            TSubfolderForm form;
            form.NestedMode = nested;
            form.Delimiter = "";
            form.Criteria = {C(sfcAlbum, "Album"), C(sfcGroupId, "Group Id")};
            const QStringList lines = MakeSubFolderLines(form, rows.groups);
            ASSERT_EQ(lines.size(), 1);
            for (const QString &part : lines[0].split('/')) {
                EXPECT_NE(part, "..");
                EXPECT_NE(part, ".");
                EXPECT_FALSE(part.contains(QChar(0)));
                for (QChar ch : part) EXPECT_GE(ch.unicode(), 0x20);
                EXPECT_LE(platform::NameToBytes(part).size(), 255);
            }
            // Nested mode has exactly one slash, between album and group id, so no slash from the
            // album survives as a separator; flat mode has none.
            EXPECT_EQ(lines[0].count('/'), nested ? 1 : 0);
            // The line joined below /dest as a job target must stay under /dest/ with no . or ..
            // step anywhere in the path.
            const QString target =
                MakeJobTargetPath("/dest", "/src", "IMG_0042.JPG", false, &lines[0]);
            ASSERT_FALSE(target.isEmpty());
            EXPECT_TRUE(target.startsWith("/dest/"));
            for (const QString &part : target.split('/', Qt::SkipEmptyParts))
                EXPECT_TRUE(part != ".." && part != ".");
        }
    // Called directly: .. becomes _, and NUL and newline are removed, so a, NUL, newline, b gives
    // ab.
    EXPECT_EQ(SafePathComponent(".."), "_");
    EXPECT_EQ(SafePathComponent(QString("a") + QChar(0) + "\n" + "b"), "ab");
}

TEST(SubfolderNames, DelimiterFilterReorderingAndOfferedCriteria) {
    // Slash and angle brackets are dropped and at most two characters are kept, as abc giving ab
    // shows.
    EXPECT_EQ(FilterDelimiter("a/"), "a");
    EXPECT_EQ(FilterDelimiter("<>"), "");
    EXPECT_EQ(FilterDelimiter("{}"), "{}");
    EXPECT_EQ(FilterDelimiter("abc"), "ab");

    TSubfolderForm form;
    // A and C are ticked, B and D are not: a move skips unticked entries, and an unticked entry
    // never moves.
    form.Criteria = {C(sfcGroupId, "A"), C(sfcDay, "B", false), C(sfcModel, "C"),
                     C(sfcFileSize, "D", false)};
    // Moving C up passes the unticked B and swaps with A; B stays where it is.
    EXPECT_TRUE(MoveCriterionUp(form, 2));
    EXPECT_EQ(form.Criteria[0].Caption, "C");
    EXPECT_EQ(form.Criteria[1].Caption, "B");
    EXPECT_EQ(form.Criteria[2].Caption, "A");
    EXPECT_FALSE(MoveCriterionUp(form, 0));
    EXPECT_FALSE(MoveCriterionDown(form, 2)); // no ticked box below
    EXPECT_FALSE(MoveCriterionDown(form, 1)); // an unticked box does not move
    // From C, B, A, D, the C at index 0 passes B and swaps with A, giving A, B, C, D.
    EXPECT_TRUE(MoveCriterionDown(form, 0));
    EXPECT_EQ(form.Criteria[0].Caption, "A");

    resultstest::EnglishTexts english;
    // A scan with no criteria offers Group Id alone, ticked, and one criterion is too few for
    // nested mode.
    TScanCriteria none = scantest::TestScan::Criteria({});
    const auto offered = BuildSubfolderCriteria(none);
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0].Code, sfcGroupId);
    EXPECT_TRUE(offered[0].Ticked);
    TSubfolderForm one;
    one.Criteria = offered;
    EXPECT_FALSE(NestedModeEnabled(one));
}

} // namespace subfoldernamestest
