// The scan page's rules over its plain record: what a start refuses, the records a scan is built
// from (units, filter-off bounds, modes), the row table's enabling, and the start guards.
#include "scan/ScanPageState.h"
#include "startup/Lang.h"

#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include <QDir>

namespace {

// A page that may start: one existing folder ticked, every filter off.
TScanPageState ValidPage(const QString &folder) {
    // A default record has every filter off, so one ticked folder that exists is enough for
    // CheckScanPage to report no fault. The "valid" case of the message test relies on this.
    TScanPageState s;
    s.Locations.push_back(TScanPath{folder, true});
    return s;
}

// What the identification of a scan started from the page reads.
identify::IdentifyParams Identify(const TScanPageState &s) {
    // The identification parameters are derived from the page together with a scan record. That
    // record is built first here, with search id 1, no thread request, crash mode off and one
    // core.
    return BuildIdentifyParams(s, BuildScanParams(s, 1, 0, false, 1));
}

} // namespace

// Unit index 0 is bytes, 1 KiB, 2 MiB and 3 GiB, as the cases trace: "5" in KiB is 5120, " 7 " in
// MiB is 7340032 and "100" in GiB is 107374182400. Surrounding spaces are trimmed, but a sign, a
// fraction, empty text or trailing letters are refused. A count too large for the byte range is
// also refused, and so is an index past 3.
TEST(ScanPageState, SizesConvertTheirUnitAndRefuseWhatIsNotASize) {
    const struct {
        const char *text;
        int unit;
        bool ok;
        uint64_t bytes;
    } cases[] = {
        {"5", 1, true, 5120},
        {"0", 0, true, 0},
        {"100", 3, true, 107374182400ull},
        {" 7 ", 2, true, 7340032},
        {"-1", 0, false, 0},
        {"1.5", 1, false, 0},
        {"", 0, false, 0},
        {"12abc", 0, false, 0},
        {"99999999999", 3, false, 0}, // beyond the largest size
        {"5", 4, false, 0},           // no such unit
    };
    // The converted value is compared only when the text is accepted; a refused text leaves
    // nothing the test reads.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        uint64_t bytes = 0;
        EXPECT_EQ(c.ok, PageSizeBytes(QString::fromLatin1(c.text), c.unit, &bytes));
        if (c.ok) {
            EXPECT_EQ(c.bytes, bytes);
        }
    }
}

// Each case changes one field of a page that may start and looks for a fragment of the refusal
// message.
TEST(ScanPageState, BadNumbersDatesAndMasksAreRefusedWithAMessage) {
    qbtest::TempDir dir;
    // The messages come from the built-in English table.
    TLangResources lang(dir.path(), QStringLiteral("<Quellbrook>"));
    // The table is loaded before the global pointer is touched, so a failed load leaves the
    // process's language untouched.
    ASSERT_TRUE(lang.SetSource(3));
    // exchange swaps the global atomically and hands back the old pointer. The guard below
    // restores it even when an ASSERT returns from the test early.
    TLangResources *const previous = gLangResources.exchange(&lang);
    // The guard's destructor runs at scope exit on every path, so later tests see the language
    // they had before.
    struct Restore {
        TLangResources *previous;
        ~Restore() { gLangResources = previous; }
    } restore{previous};
    // A null message means CheckScanPage must return an empty list for that change.
    const struct {
        const char *what;
        std::function<void(TScanPageState &)> change;
        const char *message; // a part of the message; null: the page may start
    } cases[] = {
        {"valid", [](TScanPageState &) {}, nullptr},
        {"negative minimum size",
         [](TScanPageState &s) { s.SizeFilter = true, s.SizeMinText = "-5"; }, "minimum file size"},
        {"maximum below minimum",
         [](TScanPageState &s) {
             // Both bounds are in unit index 2, so the page holds a 2 MiB minimum with a 1 MiB
             // maximum. It is refused once both are converted. The comma operator chains the
             // assignments in one statement.
             s.SizeFilter = true, s.SizeMinText = "2", s.SizeMinUnit = 2, s.SizeMaxText = "1",
             s.SizeMaxUnit = 2;
         },
         "below the minimum"},
        {"size off ignores its texts",
         [](TScanPageState &s) { s.SizeFilter = false, s.SizeMinText = "-5"; }, nullptr},
        {"date before 1601",
         [](TScanPageState &s) {
             // Dates are accepted only from 1601 up to 9999, so a lower bound in 1500 is refused
             // even though the range is otherwise ordered.
             s.DateFilter = true, s.DateFrom = QDateTime(QDate(1500, 1, 1), QTime(0, 0)),
             s.DateTo = QDateTime(QDate(2020, 1, 1), QTime(0, 0));
         },
         "between 1601 and 9999"},
        {"dates reversed",
         [](TScanPageState &s) {
             // The "from" date here is a year after the "to" date, which yields the "comes before"
             // message.
             s.DateFilter = true, s.DateFrom = QDateTime(QDate(2021, 1, 1), QTime(0, 0)),
             s.DateTo = QDateTime(QDate(2020, 1, 1), QTime(0, 0));
         },
         "comes before"},
        {"invalid date", [](TScanPageState &s) { s.DateFilter = true; }, "between 1601"},
        {"unclosed set", [](TScanPageState &s) { s.NameFilter = true, s.NameMasks = "*.[jp"; },
         "never closed"},
        {"dangling escape", [](TScanPageState &s) { s.NameFilter = true, s.NameMasks = "a/"; },
         "escape"},
        {"escaped bracket is fine",
         [](TScanPageState &s) { s.NameFilter = true, s.NameMasks = "a/[b*"; }, nullptr},
        {"filter on without masks",
         [](TScanPageState &s) { s.NameFilter = true, s.NameMasks = " | ;"; }, "holds no mask"},
        {"path mask unclosed",
         [](TScanPageState &s) { s.PathFilter = true, s.PathMasks = "ok/**\n/x/[!a"; },
         "never closed"},
        {"no location", [](TScanPageState &s) { s.Locations.clear(); }, "Tick at least one"},
        {"location gone",
         [](TScanPageState &s) { s.Locations.push_back(TScanPath{s.Locations[0].Path + "/gone", true}); },
         "no longer exists"},
        {"media mode without kinds",
         [](TScanPageState &s) { s.Mode = 1, s.Images = s.Videos = s.Audios = false; },
         "at least one kind"},
        {"negative tolerance",
         [](TScanPageState &s) { s.FileName = TPageCrit{true, -3, 0}; }, "negative"},
        {"archive size not a number",
         [](TScanPageState &s) { s.ScanArchives = true, s.ArchivesSizeMaxText = "1.5"; },
         "largest archive to open, \"1.5\""},
        {"archived file size empty",
         [](TScanPageState &s) { s.ScanArchives = true, s.ArchivesFileSizeMaxText = ""; },
         "largest file to read in an archive"},
        {"archive sizes unread while archives are off",
         [](TScanPageState &s) { s.ArchivesSizeMaxText = "-1"; }, nullptr},
    };
    // Each case gets a new page, so one case's change never leaks into the next.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TScanPageState s = ValidPage(dir.path());
        c.change(s);
        // The faults are joined with newlines, so the expected fragment may appear in any one of
        // several messages.
        const QStringList faults = CheckScanPage(s);
        if (!c.message) {
            EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
        } else {
            // ASSERT stops the case here, because an empty list has nothing to search for the
            // fragment.
            ASSERT_FALSE(faults.isEmpty());
            EXPECT_TRUE(faults.join('\n').contains(QString::fromLatin1(c.message)))
                << faults.join('\n').toStdString();
        }
    }
}

// With every filter off, the bounds are the widest: size mode 0 from 0 to the largest signed
// 64-bit value, and date mode 0 from 0 to a fixed maximum.
TEST(ScanPageState, FiltersOffGiveNoBoundsAndOnGiveTheirValues) {
    qbtest::TempDir dir;
    TScanPageState s = ValidPage(dir.path());
    identify::IdentifyParams off = Identify(s);
    EXPECT_EQ(0, off.FilterFileSizeMode);
    EXPECT_EQ(0u, off.FilterFileSizeMin);
    EXPECT_EQ(0x7FFFFFFFFFFFFFFFull, off.FilterFileSizeMax);
    EXPECT_EQ(0, off.FilterFileDateMode);
    EXPECT_EQ(0u, off.FilterFileDateMin);
    EXPECT_EQ(0x24C85995A7568000ull, off.FilterFileDateMax);
    // 9999-12-31 00:00 as shown is the "no upper bound" itself.
    EXPECT_EQ(kFileDateNoMax, PageFileTime(QDateTime(QDate(9999, 12, 31), QTime(0, 0), Qt::UTC)));
    // A date shown one hour ahead of UTC is the file time of one hour earlier.
    EXPECT_EQ(PageFileTime(QDateTime(QDate(2020, 5, 1), QTime(9, 0), Qt::UTC)),
              PageFileTime(QDateTime(QDate(2020, 5, 1), QTime(10, 0), Qt::OffsetFromUTC, 3600)));

    // Inverting the size filter turns its mode into -1, as the later check expects.
    s.SizeFilter = true, s.SizeInvert = true;
    // "5" in unit 1 is 5 × 1024 = 5120 bytes, and "2" in unit 2 is 2 × 1048576 = 2097152 bytes.
    // These bounds are kept even though the maximum sits above the minimum only after conversion.
    s.SizeMinText = "5", s.SizeMinUnit = 1, s.SizeMaxText = "2", s.SizeMaxUnit = 2;
    // Both ';' and '|' separate masks. Spaces are trimmed and the empty piece after the final '|'
    // is dropped, giving "*.jpg|*.png".
    s.NameFilter = true, s.NameMasks = "*.jpg; *.png|";
    s.DateFilter = true;
    // File times count 100 ns steps from 1601-01-01, so one day is 86400 × 10^7 = 864000000000.
    // 1601-01-02 and 1601-01-03 give one and two days.
    s.DateFrom = QDateTime(QDate(1601, 1, 2), QTime(0, 0), Qt::UTC);
    s.DateTo = QDateTime(QDate(1601, 1, 3), QTime(0, 0), Qt::UTC);
    // The check must pass first, so the parameters below are built only from a page that may
    // start.
    ASSERT_TRUE(CheckScanPage(s).isEmpty());
    identify::IdentifyParams on = Identify(s);
    EXPECT_EQ(-1, on.FilterFileSizeMode); // inverted
    EXPECT_EQ(5120u, on.FilterFileSizeMin);
    EXPECT_EQ(2097152u, on.FilterFileSizeMax);
    EXPECT_EQ(1, on.FilterFileNameMode);
    EXPECT_EQ("*.jpg|*.png", on.FilterFileNameMasks.toStdString());
    EXPECT_EQ(864000000000ull, on.FilterFileDateMin); // one day after 1601-01-01
    EXPECT_EQ(2 * 864000000000ull, on.FilterFileDateMax);

    // Archive sizes in their units; the settings beside the page: hidden folders stay out when
    // the setting skips them, and a slow-device window of 0 has no upper bound.
    s.ScanArchives = true, s.ArchivesSizeMaxText = "3", s.ArchivesSizeMaxUnit = 1;
    // "3" in unit 1 gives 3072 bytes, and "7" in unit 0 stays 7 bytes.
    s.ArchivesFileSizeMaxText = "7", s.ArchivesFileSizeMaxUnit = 0;
    // The skip setting wins over the page's own hidden-folder box, so hidden folders stay out
    // while it is set.
    s.ScanHiddenFolders = true, s.SkipHiddenDir = true;
    // A slow-device maximum of 0 becomes kFileSizeNoMax, and the minimum of 5 passes through
    // unchanged.
    s.FileSizeSlowMin = 5, s.FileSizeSlowMax = 0;
    const TScanParams p = BuildScanParams(s, 1, 0, false, 1);
    EXPECT_EQ(3072u, p.ArchivesSizeMax);
    EXPECT_EQ(7u, p.ArchivesFileSizeMax);
    EXPECT_FALSE(p.ScanHiddenFolders);
    EXPECT_EQ(5u, p.FilterFileSizeSlowMin);
    EXPECT_EQ(kFileSizeNoMax, p.FilterFileSizeSlowMax);
    // With the skip off, the page's box reaches the record again, and a non-zero slow maximum is
    // copied as it is.
    s.SkipHiddenDir = false, s.FileSizeSlowMax = 104857600;
    EXPECT_TRUE(BuildScanParams(s, 1, 0, false, 1).ScanHiddenFolders);
    EXPECT_EQ(104857600u, BuildScanParams(s, 1, 0, false, 1).FilterFileSizeSlowMax);
}

TEST(ScanPageState, ModesSensitivityAndCriteriaReachTheScanRecords) {
    qbtest::TempDir dir;
    TScanPageState s = ValidPage(dir.path());
    // A default page is mode 0, which compares contents; no media kind is enabled, and
    // identification enables kind 0.
    TScanCriteria identical = BuildScanCriteria(s);
    EXPECT_EQ(0, identical.iMode);
    EXPECT_TRUE(identical.bSameContent);
    EXPECT_FALSE(identical.IsMediaEnabled(1));
    EXPECT_TRUE(Identify(s).KindEnabled[0]);

    // A slider at position 0 shows up as sensitivity 6 in the criteria.
    s.Mode = 1, s.Videos = false, s.SliderPosition = 0;
    // Unit index 2 of the file-size row is KiB, so 5 becomes 5120 and is stored in bytes.
    s.FileSize = TPageCrit{true, 5, 2};       // 5 kB
    // Unit index 1 is seconds, stored in milliseconds: 90 s becomes 90000.
    s.FileDateTime = TPageCrit{true, 90, 1};  // 90 s
    // The name tolerance passes as 2. The extension row was never switched on, so its field reads
    // -1.
    s.FileName = TPageCrit{true, 2, 0};
    // With videos off, media index 2 is disabled while 1 and 3 stay on. Identification then
    // enables only kind 1.
    TScanCriteria media = BuildScanCriteria(s);
    EXPECT_EQ(1, media.iMode);
    EXPECT_FALSE(media.bSameContent);
    EXPECT_EQ(6, media.iSensibility);
    EXPECT_TRUE(media.IsMediaEnabled(1));
    EXPECT_FALSE(media.IsMediaEnabled(2));
    EXPECT_TRUE(media.IsMediaEnabled(3));
    EXPECT_EQ(5120, media.SameSize.Value);
    EXPECT_EQ(int32_t(cuBytes), media.SameSize.iUnit);
    EXPECT_EQ(90000, media.SameDateTime.Value);
    EXPECT_EQ(2, media.iSameFileName);
    EXPECT_EQ(-1, media.iSameExtension);
    identify::IdentifyParams ip = Identify(s);
    EXPECT_FALSE(ip.KindEnabled[0]);
    EXPECT_TRUE(ip.KindEnabled[1]);
    EXPECT_FALSE(ip.KindEnabled[2]);

    // Groups of one file only where contents are not compared.
    s.DisplayGroupsWith1Item = true;
    // A group of one file is shown in mode 0 only when differing contents are allowed, never in
    // mode 1, and in mode 2 regardless.
    const struct {
        int mode;
        bool allowDifferent, shown;
    } groups[] = {{0, false, false}, {0, true, true}, {1, false, false}, {2, false, true}};
    for (const auto &g : groups) {
        s.Mode = g.mode, s.AllowDifferentContents = g.allowDifferent;
        EXPECT_EQ(g.shown, BuildScanCriteria(s).bDisplayGroupsWith1Item) << g.mode;
    }
    // Mode 1 is restored so the size criterion below is read as a media tolerance.
    s.Mode = 1;

    // A percentage stays a percentage.
    s.FileSize = TPageCrit{true, 10, 0};
    // Unit index 0 of the file-size row is a percentage, so 10 is kept as 10 with cuPercent
    // instead of being converted to bytes.
    EXPECT_EQ(10, BuildScanCriteria(s).SameSize.Value);
    EXPECT_EQ(int32_t(cuPercent), BuildScanCriteria(s).SameSize.iUnit);
}

// Crash mode forces one thread whatever was asked. Otherwise a non-zero request wins, then a
// non-zero page index, and with neither the core count (8 here) is used.
TEST(ScanPageState, ThreadsFollowCrashModeTheRequestThePageAndTheCores) {
    TScanPageState s;
    const struct {
        int asked, pageIndex;
        bool crash;
        int expected;
    } cases[] = {{0, 0, false, 8}, {1, 0, false, 1}, {0, 3, false, 3}, {4, 3, true, 1}};
    for (const auto &c : cases) {
        s.MaxThreadsIndex = c.pageIndex;
        EXPECT_EQ(c.expected, BuildScanParams(s, 1, c.asked, c.crash, 8).NumMaxThread);
    }
    // The second argument is the search id, copied to the record unchanged.
    EXPECT_EQ(7, BuildScanParams(s, 7, 0, false, 8).SearchId);
}

TEST(ScanPageState, EveryRowBoxEnablesExactlyTheControlsOfItsRow) {
    // Each name is on one row only; a row without a box is a lone hint label; a row with a box
    // has something to enable unless it is one of the plain yes/no criteria.
    const QStringList plain{"cbCritImageRot",        "cbCritImageSym",        "cbCritImageNegative",
                            "cbCritImageOrientation", "cbCritImageAngle",      "cbCritVideoOrientation",
                            "cbCritVideoAngle",       "cbCritVideoCodec",      "cbCritAudioCodec"};
    // Every box and dependent seen so far is collected here, so a name used by two rows fails at
    // its second use.
    QStringList seen;
    for (const TPageRow &row : ScanPageRows()) {
        SCOPED_TRACE(row.Spec);
        // An empty box name marks a row with no checkbox to toggle.
        const QString box = RowBox(row);
        if (box.isEmpty()) {
            // Such a row is a lone label: its spec starts with "L:" and, having no space, names a
            // single control.
            EXPECT_TRUE(QString::fromUtf8(row.Spec).startsWith("L:"));
            EXPECT_FALSE(QString::fromUtf8(row.Spec).contains(' '));
            continue;
        }
        const QStringList deps = RowDependents(row);
        // The listed plain yes/no criteria have nothing to enable, and every other boxed row has
        // at least one dependent.
        EXPECT_EQ(plain.contains(box), deps.isEmpty());
        EXPECT_FALSE(deps.contains(box));
        // The box itself is added to the seen names along with its dependents, so a box reused as
        // another row's control is also caught.
        for (const QString &d : deps + QStringList{box}) {
            EXPECT_FALSE(seen.contains(d)) << d.toStdString();
            seen << d;
        }
    }
    // The size filter's toggle enables its edits and unit lists, not its own caption.
    for (const TPageRow &row : ScanPageRows())
        if (RowBox(row) == "tsMinMaxFileSize") {
            const QStringList deps = RowDependents(row);
            EXPECT_FALSE(deps.contains("lMinMaxFileSize"));
            for (const char *n : {"leFileSizeMin", "cbFileSizeMinUnit", "leFileSizeMax",
                                  "cbFileSizeMaxUnit", "cbMinMaxFileSizeInv"})
                EXPECT_TRUE(deps.contains(n)) << n;
        }
    // Index 2 of the file-size row maps to KiB. An index past the row's list, or a row name the
    // table lacks, gives cuNone.
    EXPECT_EQ(int32_t(cuKiB), PageRowUnit("cbCritFileSize", 2));
    EXPECT_EQ(int32_t(cuNone), PageRowUnit("cbCritFileSize", 9));
    EXPECT_EQ(int32_t(cuNone), PageRowUnit("cbUnknown", 0));
}

TEST(ScanPageState, StartGateTakesOneOfTwoClicksASecondApartUnlessEscIsHeld) {
    TStartGate gate;
    // A click with Ctrl or Alt held is refused without recording its tick, so LastTick is still 0
    // afterwards.
    EXPECT_FALSE(gate.Accept(5000, true, false, false)); // Ctrl held: nothing
    EXPECT_FALSE(gate.Accept(5000, false, true, false)); // Alt held: nothing
    EXPECT_EQ(0u, gate.LastTick);
    // The first plain click is accepted, and its tick becomes the reference for the next one.
    EXPECT_TRUE(gate.Accept(5000, false, false, false));
    EXPECT_FALSE(gate.Accept(6000, false, false, false));
    EXPECT_TRUE(gate.Accept(6000, false, false, true)); // Esc held
    // The refusal at 7499 and the acceptance at 7500 sit on either side of the gate's threshold,
    // given the earlier accepted clicks.
    EXPECT_FALSE(gate.Accept(7499, false, false, false));
    EXPECT_TRUE(gate.Accept(7500, false, false, false));
    // The tick count wraps: the difference is taken unsigned.
    gate.LastTick = 0xFFFFFF00u;
    EXPECT_FALSE(gate.Accept(0x100, false, false, false));
}

TEST(ScanPageState, DatabaseWaitGivesUpAfterTenSeconds) {
    // The clock and the sleep are injected, so the waiting runs without real time passing: each
    // sleep advances "now" by the requested milliseconds.
    uint64_t now = 0;
    int sleeps = 0;
    EXPECT_FALSE(WaitDatabaseReady([] { return false; }, [&] { return now; },
                                   [&](uint32_t ms) { now += ms, ++sleeps; }));
    // After 50 sleeps the clock shows 10000 ms, which is not yet past the limit. The 51st sleep
    // brings it to 10200, and the wait gives up.
    EXPECT_EQ(51, sleeps); // 200 ms steps until 10001 ms have passed
    now = 0, sleeps = 0;
    int polls = 0;
    // The poll succeeds on its third call, so only the two failed polls before it are followed by
    // a sleep.
    EXPECT_TRUE(WaitDatabaseReady([&] { return ++polls >= 3; }, [&] { return now; },
                                  [&](uint32_t ms) { now += ms, ++sleeps; }));
    EXPECT_EQ(2, sleeps);
}

// A positive count is shown as a circled digit, starting from U+2460 for 1. Counts past 20 show
// the mark for 20, and 0 removes the mark. The mark goes before any trailing spaces, and an
// existing mark is replaced rather than added to.
TEST(ScanPageState, TabCaptionsCarryTheCountOfWhatIsSwitchedOn) {
    const struct {
        const char *caption;
        int count;
        const char16_t *expected;
    } cases[] = {
        {"Criteria", 3, u"Criteria \u2462"},
        {"Criteria", 25, u"Criteria \u2473"},
        {"Criteria", 20, u"Criteria \u2473"},
        {"Criteria", 1, u"Criteria \u2460"},
        {"Criteria", 0, u"Criteria"},
        {"  Filters  ", 2, u"  Filters \u2461  "},
        {"  Filters \u2461  ", 0, u"  Filters  "},
        {"  Filters \u2461  ", 5, u"  Filters \u2464  "},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QString::fromUtf16(c.expected),
                  CaptionWithBadge(QString::fromUtf8(c.caption), c.count))
            << c.caption << " " << c.count;
}

// The media tabs' tolerances reach the criteria in the units the comparisons read.
TEST(ScanPageState, MediaCriteriaReachTheScanInTheirComparisonUnits) {
    // No location is needed: only BuildScanCriteria reads this record.
    TScanPageState s;
    s.Mode = 1;
    // Each call switches on one media row, keyed by its checkbox name, with a value and a unit
    // index.
    auto on = [&](const char *box, int value, int unitIndex = 0) {
        s.MediaCrit.insert(QString::fromLatin1(box), TPageCrit{true, value, unitIndex});
    };
    // Unit index 1 of the GPS row is kilometres, stored as metres: 2 km becomes 2000.
    on("cbCritImageMetadataGPS", 2, 1);        // 2 km
    // Unit index 1 of the date-time row is minutes, stored in seconds: 3 min becomes 180.
    on("cbCritImageMetadataDateTime", 3, 1);   // 3 min
    on("cbCritImageDimension", 12, 1);         // 12 px
    // Unit index 2 of the video duration row is minutes, stored in milliseconds: 2 min becomes
    // 120000.
    on("cbCritVideoDuration", 2, 2);           // 2 min
    on("cbCritAudioDuration", 5, 0);           // 5 %
    on("cbCritVideoFPS", 4);
    // A yes/no codec row is on whenever its box is ticked, even with value 0. The audio codec row
    // is absent, so it stays off.
    on("cbCritVideoCodec", 0);
    on("cbCritAudioMetadataArtist", 3);
    // A row present but unticked gives -1 in its integer field, the same as a row that is absent.
    s.MediaCrit.insert("cbCritAudioBitrate", TPageCrit{false, 9, 0}); // off
    const TScanCriteria c = BuildScanCriteria(s);
    EXPECT_TRUE(c.Image.SamePositionGPS.bOn);
    EXPECT_EQ(2000, c.Image.SamePositionGPS.Value);
    EXPECT_EQ(int32_t(cuMetres), c.Image.SamePositionGPS.iUnit);
    EXPECT_EQ(180, c.Image.SamePeriod.Value);
    EXPECT_EQ(12, c.Image.SameDimension.Value);
    EXPECT_EQ(int32_t(cuPixels), c.Image.SameDimension.iUnit);
    EXPECT_EQ(120000, c.Video.SameDuration.Value);
    EXPECT_EQ(int32_t(cuPercent), c.Audio.SameDuration.iUnit);
    EXPECT_EQ(5, c.Audio.SameDuration.Value);
    EXPECT_EQ(4, c.Video.iSameFps);
    EXPECT_TRUE(c.Video.bSameCodec);
    EXPECT_FALSE(c.Audio.bSameCodec);
    EXPECT_EQ(3, c.Audio.iSameArtist);
    EXPECT_EQ(-1, c.Audio.iSameBitrate);
    EXPECT_FALSE(c.Image.SameProportion.bOn);
    // A tolerance too large for its field holds the field's largest value, not a negative one.
    TCritValue period;
    // 25 days is 2160000000 ms, above the int32 maximum of 2147483647, so the value saturates at
    // that maximum.
    period.Set(25, cuDays);
    period.ConvertTo(cuMilliseconds);
    EXPECT_EQ(std::numeric_limits<int32_t>::max(), period.Value);
    TCritValue gps;
    // 99999999 km is 99999999000 m, far past int32, and is also held at the maximum.
    gps.Set(99999999, cuKilometres);
    gps.ConvertTo(cuMetres);
    EXPECT_EQ(std::numeric_limits<int32_t>::max(), gps.Value);
}

// Each media filter row of the page reaches the criteria in the unit its item test reads; a
// dimension above 16 bits keeps its value.
TEST(ScanPageState, MediaFilterRowsReachTheCriteriaInTheirTestsUnits) {
    using Controls = std::vector<std::pair<const char *, QString>>;
    // Each case fills the named controls' texts on an empty page in mode 2 and inspects the
    // criteria built from them.
    const struct {
        const char *what;
        Controls controls;
        std::function<void(const TScanCriteria &)> check;
    } cases[] = {
        {"image dimension above 16 bits",
         {{"cbFiltImageDimension", "1"},
          {"eFiltImageDimensionWidth", "70000"},
          {"eFiltImageDimensionHeight", "65536"},
          {"eFiltImageDimensionDelta", "3"},
          {"cmbFiltImageDimensionDelta", "1"}},
         [](const TScanCriteria &c) {
             EXPECT_TRUE(c.Image.Width.bOn);
             // Truncating to 16 bits would give 70000 - 65536 = 4464; the full width must survive.
             EXPECT_EQ(70000, c.Image.Width.Value); // not 4464
             EXPECT_EQ(65536, c.Image.Height.Value);
             EXPECT_EQ(3, c.Image.DimensionDelta.Value);
             EXPECT_EQ(int32_t(cuPixels), c.Image.DimensionDelta.iUnit);
             EXPECT_TRUE(c.Image.bInfoFilt);
         }},
        {"video dimension in percent, digits beyond 32 bits",
         {{"cbFiltVideoDimension", "1"},
          {"eFiltVideoDimensionWidth", "99999999999"},
          {"eFiltVideoDimensionHeight", "1080"},
          {"eFiltVideoDimensionDelta", "10"},
          {"cmbFiltVideoDimension", "0"}},
         [](const TScanCriteria &c) {
             // A width typed past 32 bits saturates at INT32_MAX instead of wrapping.
             EXPECT_EQ(INT32_MAX, c.Video.Width.Value);
             EXPECT_EQ(1080, c.Video.Height.Value);
             EXPECT_EQ(int32_t(cuPercent), c.Video.DimensionDelta.iUnit);
         }},
        {"image proportion, orientation and angle",
         {{"cbFiltImageProportion", "1"},
          {"eFiltImageProportion", "4:3"},
          {"eFiltImageProportionDelta", "5"},
          {"cbFiltImageOrientation", "1"},
          {"cmbFiltImageOrientation", "1"},
          {"cbFiltImageAngle", "1"},
          {"cmbFiltImageAngle", "2"}},
         [](const TScanCriteria &c) {
             // "4:3" is stored as a float ratio and compared with the same ratio computed as 1600
             // / 1200.
             EXPECT_EQ(float(1600) / float(1200), c.Image.Proportion.Value);
             EXPECT_EQ(5, c.Image.ProportionDelta.Value);
             EXPECT_EQ(1, c.Image.Orientation.Value); // landscape
             EXPECT_EQ(6, c.Image.Angle.Value);       // -90°, as the rows store it
         }},
        {"image device, day, date-time and GPS",
         {{"cbFiltImageMetadataDeviceName", "1"},
          {"eFiltImageMetadataDeviceName", "Canon*"},
          {"eFiltImageMetadataDeviceNameDelta", "2"},
          {"cbFiltImageMetadataDay", "1"},
          {"dtpFiltImageMetadataDay", "2021-06-05T00:00:00"},
          {"eFiltImageMetadataDayDelta", "3"},
          {"cbFiltImageMetadataDateTime", "1"},
          {"dtpFiltImageMetadataDateTime", "2021-06-05T14:30:15"},
          {"eFiltImageMetadataDateTimeDelta", "2"},
          {"cmbFiltImageMetadataDateTimeDelta", "2"},
          {"cbFiltImageMetadataGPS", "1"},
          {"eFiltImageMetadataGPS", "48.8584, -2.2945"},
          {"eFiltImageMetadataGPSDelta", "3"},
          {"cmbFiltImageMetadataGPSDelta", "1"}},
         [](const TScanCriteria &c) {
             EXPECT_EQ(QStringLiteral("Canon*"), c.Image.DeviceName.Value);
             EXPECT_EQ(int32_t(cuTextWildcards), c.Image.DeviceName.iUnit);
             EXPECT_EQ(2, c.Image.iDeviceNameDelta);
             // 2021-06-05 00:00 is 1622851200 s from 1970, read without a zone. The date-time
             // below adds 14:30:15, which is 52215 s, giving 1622903415.
             EXPECT_EQ(1622851200u, c.Image.Day.Value); // the shown day, zone-free
             EXPECT_EQ(3, c.Image.DayDelta.Value);
             EXPECT_EQ(1622903415u, c.Image.DateTime.Value);
             // Unit index 2 of this delta is hours: 2 h is 7200 s.
             EXPECT_EQ(7200, c.Image.DateTimeDelta.Value); // 2 h in seconds
             EXPECT_FLOAT_EQ(48.8584f, c.Image.Latitude.Value);
             EXPECT_FLOAT_EQ(-2.2945f, c.Image.Longitude.Value);
             // Unit index 1 of the GPS delta is kilometres: 3 becomes 3000 metres.
             EXPECT_EQ(3000, c.Image.GPSDelta.Value); // metres
             EXPECT_TRUE(c.Image.bMetadataFilt);
         }},
        {"video rate, bit rate, duration and codec",
         {{"cbFiltVideoFPS", "1"},
          {"eFiltVideoFPS", "30"},
          {"eFiltVideoFPSDelta", "4"},
          {"cbFiltVideoBitrate", "1"},
          {"eFiltVideoBitrate", "5"},
          {"cmbFiltVideoBitrate", "2"},
          {"eFiltVideoBitrateDelta", "10"},
          {"cbFiltVideoDuration", "1"},
          {"eFiltVideoDuration", "2"},
          {"cmbFiltVideoDuration", "2"},
          {"eFiltVideoDurationDelta", "3"},
          {"cmbFiltVideoDurationDelta", "1"},
          {"cbFiltVideoCodec", "1"},
          {"cmbFiltVideoCodec", "4"}},
         [](const TScanCriteria &c) {
             // The rate is kept in thousandths, so 30 fps becomes 30000.
             EXPECT_EQ(30000, c.Video.Fps.Value); // frames per 1000 s
             EXPECT_EQ(4, c.Video.FpsDelta.Value);
             // Unit index 2 of the bit-rate list multiplies by 10^6, so 5 becomes 5000000.
             EXPECT_EQ(5000000, c.Video.Bitrate.Value);
             EXPECT_EQ(10, c.Video.BitrateDelta.Value);
             // The duration of 2 in unit 2 gives 120000 ms. The delta of 3 in unit 1 gives 3000
             // ms.
             EXPECT_EQ(120000, c.Video.Duration.Value);
             EXPECT_EQ(3000, c.Video.DurationDelta.Value);
             EXPECT_EQ(5, c.Video.Codec.Value); // H264's family
         }},
        {"video codec past the families without an item",
         {{"cbFiltVideoCodec", "1"}, {"cmbFiltVideoCodec", "20"}},
         [](const TScanCriteria &c) { EXPECT_EQ(22, c.Video.Codec.Value); }}, // RAW
        {"audio tags and year",
         {{"cbFiltAudioMetadataTitle", "1"},
          {"eFiltAudioMetadataTitle", "Blue"},
          {"eFiltAudioMetadataTitleDelta", "1"},
          {"cbFiltAudioMetadataArtist", "1"},
          {"eFiltAudioMetadataArtist", "The ?eatles"},
          {"cbFiltAudioMetadataAlbum", "0"},
          {"eFiltAudioMetadataAlbum", "ignored"},
          {"cbFiltAudioMetadataGenre", "1"},
          {"eFiltAudioMetadataGenre", "Jazz"},
          {"cbFiltAudioMetadataComment", "1"},
          {"eFiltAudioMetadataComment", "live"},
          {"eFiltAudioMetadataCommentDelta", "2"},
          {"cbFiltAudioMetadataYear", "1"},
          {"eFiltAudioMetadataYear", "1969"},
          {"eFiltAudioMetadataYearDelta", "2"}},
         [](const TScanCriteria &c) {
             EXPECT_EQ(QStringLiteral("Blue"), c.Audio.Title.Value);
             EXPECT_EQ(int32_t(cuText), c.Audio.Title.iUnit);
             EXPECT_EQ(1, c.Audio.iTitleDelta);
             EXPECT_EQ(int32_t(cuTextWildcards), c.Audio.Artist.iUnit);
             EXPECT_FALSE(c.Audio.Album.bOn);
             EXPECT_EQ(QStringLiteral("Jazz"), c.Audio.Genre.Value);
             EXPECT_EQ(2, c.Audio.iCommentDelta);
             EXPECT_EQ(1969, c.Audio.Year.Value);
             EXPECT_EQ(2, c.Audio.YearDelta.Value);
             EXPECT_TRUE(c.Audio.bMetadataFilt);
         }},
        {"audio rate, bit rate, duration and codec",
         {{"cbFiltAudioSampleRate", "1"},
          {"eFiltAudioSampleRate", "44100"},
          {"eFiltAudioSampleRateDelta", "1"},
          {"cbFiltAudioBitrate", "1"},
          {"eFiltAudioBitrate", "320"},
          {"cmbFiltAudioBitrate", "1"},
          {"cbFiltAudioDuration", "1"},
          {"eFiltAudioDuration", "1500"},
          {"cmbFiltAudioDuration", "0"},
          {"eFiltAudioDurationDelta", "1"},
          {"cmbFiltAudioDurationDelta", "2"},
          {"cbFiltAudioCodec", "1"},
          {"cmbFiltAudioCodec", "2"}},
         [](const TScanCriteria &c) {
             EXPECT_EQ(44100, c.Audio.SampleRate.Value);
             EXPECT_EQ(1, c.Audio.SampleRateDelta.Value);
             // Unit index 1 of the audio bit-rate list multiplies by 1000, so 320 becomes 320000.
             EXPECT_EQ(320000, c.Audio.Bitrate.Value);
             EXPECT_EQ(1500, c.Audio.Duration.Value);
             // The duration of 1500 in unit 0 is kept in milliseconds. The delta of 1 in unit 2 is
             // one minute, 60000 ms.
             EXPECT_EQ(60000, c.Audio.DurationDelta.Value);
             EXPECT_EQ(2, c.Audio.Codec.Value); // FLAC
             EXPECT_TRUE(c.Audio.bInfoFilt);
         }},
        {"boxes off: values typed but nothing filters",
         {{"cbFiltImageDimension", "0"},
          {"eFiltImageDimensionWidth", "640"},
          {"cbFiltVideoCodec", "0"},
          {"cmbFiltVideoCodec", "3"},
          {"cbFiltAudioMetadataYear", "0"},
          {"eFiltAudioMetadataYear", "2000"}},
         [](const TScanCriteria &c) {
             EXPECT_FALSE(c.Image.Width.bOn);
             EXPECT_FALSE(c.Video.Codec.bOn);
             EXPECT_FALSE(c.Audio.Year.bOn);
             // The per-kind summary flags stay off when every row box is off, whatever values were
             // typed.
             EXPECT_FALSE(c.Image.bInfoFilt || c.Video.bInfoFilt || c.Audio.bMetadataFilt);
         }},
    };
    // Every case starts from a new page in mode 2, so only its own control texts reach the
    // criteria.
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        TScanPageState s;
        s.Mode = 2;
        for (const auto &[name, value] : k.controls) s.MediaFilt.insert(QLatin1String(name), value);
        k.check(BuildScanCriteria(s));
    }
}
