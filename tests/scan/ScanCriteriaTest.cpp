// The criteria record: its report text against golden files, the derived flags, the exact
// criterion codes by kind and the tolerance test, and the unit conversion of the setters.
#include "scan/ScanCriteria.h"
#include "scan/ScanCriteriaText.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// Builds a record from a default one; a rejected setting fails the current test without stopping
// it and logs BuildCriteria's error text, and the record is still returned so later checks run.
TScanCriteria Build(const QStringList &settings) {
    TScanCriteria c;
    QString error;
    EXPECT_TRUE(BuildCriteria(c, settings, &error)) << error.toStdString();
    return c;
}

// QB_SCAN_GOLDEN_DIR is a string literal pasted before the pattern, so the name
// "identical_content" reads the file criteria_identical_content.txt in that folder.
QString GoldenPath(const char *name) {
    return QStringLiteral(QB_SCAN_GOLDEN_DIR "/criteria_%1.txt").arg(QLatin1String(name));
}

struct ReportCase {
    const char *name;
    QStringList settings;
};

// Set QB_UPDATE_GOLDEN=1 to write the files anew (then read them before committing).
TEST(ScanCriteria, ReportTextEqualsGoldenFiles) {
    // Each case starts from a default record, so "identical_cleared" with no settings pins the
    // report of the defaults.
    const ReportCase cases[] = {
        {"identical_cleared", {}},
        {"identical_content", {"content=1", "ext=0"}},
        {"identical_properties",
         {"name=0", "ext=2", "path=1", "size=3GiB", "day=0", "datetime=2s", "single=1"}},
        {"similar_sensibility6", {"mode=1", "sensibility=6", "image=1"}},
        {"similar_images",
         {"mode=1", "sensibility=3", "image=1", "image.rot=1", "image.neg=1", "image.proportion=0",
          "image.dimension=10%", "image.gps=100m", "image.orientation=1", "image.period=1h"}},
        {"not_similar_all_kinds",
         {"mode=2", "image=1", "video=1", "audio=1", "video.fps=0", "video.codec=1",
          "video.duration=2s", "video.day=1", "video.device=2", "audio.title=3", "audio.year=0",
          "audio.rate=5", "audio.duration=10%", "audio.codec=1"}},
    };
    // qEnvironmentVariableIntValue gives 0 when the variable is unset or not a number, so only the
    // exact value 1 rewrites the files.
    const bool update = qEnvironmentVariableIntValue("QB_UPDATE_GOLDEN") == 1;
    for (const ReportCase &c : cases) {
        SCOPED_TRACE(c.name);
        const TScanCriteria crit = Build(c.settings);
        const QString report = crit.GetReportText(false);
        // Every line ends with CR LF.
        EXPECT_EQ(report.count(u'\n'), report.count(QLatin1String("\r\n")));
        // The golden files hold LF endings; the comparison uses the normalised copy, while the CR
        // LF check above uses the raw report.
        QString text = report;
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        QFile f(GoldenPath(c.name));
        // In update mode each file is written and every check below is skipped, so such a run
        // passes whatever the text is.
        if (update) {
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(text.toUtf8());
            continue;
        }
        // A missing golden file stops the whole test, not just this case, because ASSERT returns
        // from the test body.
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << GoldenPath(c.name).toStdString();
        EXPECT_EQ(text.toStdString(), QString::fromUtf8(f.readAll()).toStdString());
        // Without the constants the text stops before them.
        const QString without = crit.GetReportText(true);
        EXPECT_TRUE(report.startsWith(without));
        // The 25 characters are CR LF (2), "Constantes calculated" (21) and CR LF (2), so the text
        // without constants must end exactly where that heading begins.
        EXPECT_EQ(report.mid(without.size()).left(25),
                  QLatin1String("\r\nConstantes calculated\r\n"));
    }
}

TEST(ScanCriteria, DerivedFlagsOfTheModes) {
    const TScanCriteria cleared = Build({});
    EXPECT_TRUE(cleared.bModeIdentical);
    EXPECT_FALSE(cleared.bArePropertyCrit || cleared.bAreTextCrit || cleared.bAnyCriterion);
    EXPECT_FALSE(cleared.bInfoOrMetadataToRead || cleared.bCompareContent);
    EXPECT_EQ(cleared.iGridColumnKind, 2);
    EXPECT_EQ(cleared.iGridRowKind, 0);
    // With no criterion set, no kind from 0 to 3 has an exact criterion code.
    for (int kind = 0; kind <= 3; ++kind) EXPECT_EQ(cleared.GetExactCriterion(kind), 0);

    const TScanCriteria content = Build({"content=1"});
    // Content comparison moves the row kind from 0 to 1 and the column kind from 2 to 0; "ext=0"
    // alone gives column kind 1 instead.
    EXPECT_EQ(content.iGridRowKind, 1);
    EXPECT_EQ(content.iGridColumnKind, 0);
    EXPECT_TRUE(content.bCompareContent && content.bCompareContentWithSameCRC2);
    EXPECT_EQ(Build({"ext=0"}).iGridColumnKind, 1);

    const TScanCriteria sens6 = Build({"mode=1", "sensibility=6"});
    EXPECT_TRUE(sens6.bCompareContentWithSameCRC2 && sens6.bModeMediaInModeFileX);
    EXPECT_TRUE(sens6.bModeSimilar && sens6.bCompareContent);
    // Sensibility 6 reports code 1 for every kind, the same code that an exact size gives for kind
    // 0.
    for (int kind = 0; kind <= 3; ++kind) EXPECT_EQ(sens6.GetExactCriterion(kind), 1);

    const TScanCriteria notSimilar = Build({"mode=2"});
    EXPECT_FALSE(notSimilar.bCompareContent);
    EXPECT_TRUE(notSimilar.bModeMediaInModeFileX);
    EXPECT_TRUE(notSimilar.bModeNotSimilarNoInfo);

    // Media criteria count only in the media modes and only for enabled blocks.
    const TScanCriteria identicalMedia = Build({"image=1", "image.proportion=0"});
    EXPECT_FALSE(identicalMedia.bAreInfoCritCalc);
    EXPECT_FALSE(identicalMedia.bInfoOrMetadataToRead);
    EXPECT_TRUE(identicalMedia.bAnyCriterion); // bAnyCrit ignores bEnabled and the mode
    // In mode 2 without "image=1", the image block is disabled, so its proportion criterion sets
    // no info flag.
    const TScanCriteria disabled = Build({"mode=2", "image.proportion=0"});
    EXPECT_FALSE(disabled.Image.bInfoCrit);
    EXPECT_FALSE(disabled.bAreInfoCritCalc);

    const TScanCriteria info = Build({"mode=2", "video=1", "video.codec=1"});
    EXPECT_TRUE(info.bAreInfoCritCalc && info.bInfoCritModeNotSimilar && info.bInfoToRead);
    EXPECT_FALSE(info.bModeNotSimilarNoInfo);
    EXPECT_TRUE(info.bModeMediaNoMetadataCrit);
    // Information criteria are read in mode 2 only; filters in both media modes.
    const TScanCriteria similarInfo = Build({"mode=1", "video=1", "video.codec=1"});
    EXPECT_TRUE(similarInfo.bAreInfoCritCalc);
    EXPECT_FALSE(similarInfo.bInfoToRead);
    const TScanCriteria filter = Build({"mode=1", "video=1", "video.filter.duration=10s"});
    EXPECT_TRUE(filter.bAreInfoFiltCalc && filter.bInfoFiltModeMedia && filter.bInfoToRead);
    // "10s" is stored as 10000, in milliseconds.
    EXPECT_EQ(filter.Video.Duration.Value, 10000);

    const TScanCriteria meta = Build({"mode=1", "audio=1", "audio.artist=2"});
    EXPECT_TRUE(meta.bAreMetadataCritCalc && meta.bMetadataCritModeMedia && meta.bMetadataToRead);
    EXPECT_TRUE(meta.bAreTextCrit);
    EXPECT_FALSE(meta.bModeMediaNoMetadataCrit);
    const TScanCriteria metaFilter = Build({"mode=2", "image=1", "image.filter.device=Cam*"});
    EXPECT_TRUE(metaFilter.bAreMetadataFiltCalc && metaFilter.bMetadataToRead);
    // A trailing asterisk in a device filter gives the text the wildcard unit.
    EXPECT_EQ(metaFilter.Image.DeviceName.iUnit, cuTextWildcards);
}

struct ExactCase {
    QStringList settings;
    int kind;
    int32_t code;
};

// In the media rows each case pairs a criterion with the next one in its block's order and expects
// the first one's code; the last criterion of each block is also checked alone. Zero tolerances
// give codes, while non-zero ones such as "size=10" or "datetime=5s" give 0.
TEST(ScanCriteria, ExactCriterionCodesByKind) {
    const ExactCase cases[] = {
        {{"size=0"}, 0, 1},
        {{"size=0", "day=0", "name=0"}, 3, 1},
        {{"size=10"}, 0, 0},
        {{"day=0", "datetime=0"}, 1, 2},
        {{"datetime=0", "name=0"}, 1, 3},
        {{"datetime=5s"}, 1, 0},
        {{"name=0", "ext=0"}, 0, 5},
        {{"name=0", "ext=2"}, 0, 4},
        {{"ext=0"}, 0, 6},
        {{"path=0", "ext=0"}, 2, 7},
        {{"name=1", "path=1"}, 0, 0},
        // Image block: proportion, angle, orientation, metadata day, device name.
        {{"mode=1", "image=1", "image.proportion=0", "image.angle=1"}, 1, 8},
        {{"mode=1", "image=1", "image.angle=1", "image.orientation=1"}, 1, 17},
        {{"mode=1", "image=1", "image.orientation=1", "image.day=0"}, 1, 18},
        {{"mode=1", "image=1", "image.day=0", "image.device=0"}, 1, 14},
        {{"mode=1", "image=1", "image.device=0"}, 1, 13},
        {{"mode=1", "image=1", "image.proportion=2"}, 1, 0},
        // A disabled block gives nothing for its kind.
        {{"mode=1", "image.proportion=0"}, 1, 0},
        {{"mode=1", "image=1", "image.proportion=0"}, 2, 0},
        // Video.
        {{"mode=2", "video=1", "video.proportion=0", "video.fps=0"}, 2, 8},
        {{"mode=2", "video=1", "video.fps=0", "video.bitrate=0"}, 2, 9},
        {{"mode=2", "video=1", "video.bitrate=0", "video.duration=0"}, 2, 10},
        {{"mode=2", "video=1", "video.duration=0", "video.codec=1"}, 2, 11},
        {{"mode=2", "video=1", "video.codec=1", "video.angle=1"}, 2, 12},
        {{"mode=2", "video=1", "video.angle=1", "video.orientation=1"}, 2, 17},
        {{"mode=2", "video=1", "video.orientation=1", "video.day=0"}, 2, 18},
        {{"mode=2", "video=1", "video.day=0", "video.device=0"}, 2, 14},
        {{"mode=2", "video=1", "video.device=0"}, 2, 13},
        // Audio: rate, bitrate, duration, codec, title, album, year, artist, genre, comment.
        {{"mode=2", "audio=1", "audio.rate=0", "audio.bitrate=0"}, 3, 9},
        {{"mode=2", "audio=1", "audio.bitrate=0", "audio.duration=0"}, 3, 10},
        {{"mode=2", "audio=1", "audio.duration=0", "audio.codec=1"}, 3, 11},
        {{"mode=2", "audio=1", "audio.codec=1", "audio.title=0"}, 3, 12},
        {{"mode=2", "audio=1", "audio.title=0", "audio.album=0"}, 3, 19},
        {{"mode=2", "audio=1", "audio.album=0", "audio.year=0"}, 3, 20},
        {{"mode=2", "audio=1", "audio.year=0", "audio.artist=0"}, 3, 24},
        {{"mode=2", "audio=1", "audio.artist=0", "audio.genre=0"}, 3, 21},
        {{"mode=2", "audio=1", "audio.genre=0", "audio.comment=0"}, 3, 22},
        {{"mode=2", "audio=1", "audio.comment=0"}, 3, 23},
        {{"mode=2", "audio=1", "audio.title=0"}, 0, 0},
    };
    for (const ExactCase &c : cases) {
        // The trace names the settings and the kind, since a single table row has no line of its
        // own in a failure report.
        SCOPED_TRACE(c.settings.join(' ').toStdString() + " kind " + std::to_string(c.kind));
        EXPECT_EQ(Build(c.settings).GetExactCriterion(c.kind), c.code);
    }
}

struct ToleranceCase {
    QStringList settings;
    int kind;
    bool expected;
};

// Kind 4 lies beyond the four kinds and gives false even for a fuzzy name. An exact name,
// extension and size give false for kind 0, so only non-zero tolerances count.
TEST(ScanCriteria, ToleranceCriteriaByKind) {
    const ToleranceCase cases[] = {
        {{}, 0, false},
        {{"name=2"}, 0, true},
        {{"name=0", "ext=0", "size=0"}, 0, false},
        {{"size=10%"}, 3, true},
        {{"datetime=2s"}, 1, true},
        // A video GPS distance is no tolerance criterion of videos; on images it is.
        {{"mode=1", "video=1", "video.gps=100m"}, 2, false},
        {{"mode=1", "image=1", "image.gps=100m"}, 1, true},
        // The blocks' enabled flags are not consulted.
        {{"mode=1", "image.dimension=5%"}, 1, true},
        {{"mode=1", "image.dimension=5%"}, 2, false},
        {{"mode=2", "audio.year=1"}, 3, true},
        {{"mode=2", "audio.year=0", "audio.duration=0"}, 3, false},
        {{"name=2"}, 4, false},
    };
    for (const ToleranceCase &c : cases) {
        SCOPED_TRACE(c.settings.join(' ').toStdString() + " kind " + std::to_string(c.kind));
        EXPECT_EQ(Build(c.settings).HasToleranceCriteria(c.kind), c.expected);
    }
}

TEST(ScanCriteria, MediaEnabledByMode) {
    const TScanCriteria identical = Build({"image=1"});
    // In identical mode "image=1" enables kind 0 and not kind 1; in mode 1 the image and audio
    // switches enable kinds 1 and 3.
    EXPECT_TRUE(identical.IsMediaEnabled(0));
    EXPECT_FALSE(identical.IsMediaEnabled(1));
    const TScanCriteria media = Build({"mode=1", "image=1", "audio=1"});
    EXPECT_FALSE(media.IsMediaEnabled(0));
    EXPECT_TRUE(media.IsMediaEnabled(1));
    EXPECT_FALSE(media.IsMediaEnabled(2));
    EXPECT_TRUE(media.IsMediaEnabled(3));
    // Kind 7 is outside the table of kinds and reports false.
    EXPECT_FALSE(media.IsMediaEnabled(7));
}

TEST(ScanCriteria, ClearLeavesModeAndSwitchesAlone) {
    TScanCriteria c = Build(
        {"mode=1", "sensibility=4", "single=1", "name=2", "image=1", "image.rot=1", "size=5MiB"});
    // Clear keeps the mode, the sensibility and the single-item switch, resets the name criterion
    // to -1, and switches off the size with its text and the image block with its rotation.
    c.Clear();
    EXPECT_EQ(c.iMode, 1);
    EXPECT_EQ(c.iSensibility, 4);
    EXPECT_TRUE(c.bDisplayGroupsWith1Item);
    EXPECT_EQ(c.iSameFileName, -1);
    EXPECT_FALSE(c.SameSize.bOn);
    EXPECT_TRUE(c.SameSize.sText.isEmpty());
    EXPECT_FALSE(c.Image.bEnabled || c.Image.bIncludeRot);
}

struct UnitCase {
    int64_t value;
    int32_t from, to;
    int64_t expected;
    bool converted;
};

// Rounding is to nearest with halves away from zero: 1536 bytes is 1.5 KiB and gives 2, 1535 gives
// 1, and -1500 m gives -2 km.
TEST(ScanCriteria, UnitConversionRoundsWithinAFamily) {
    const UnitCase cases[] = {
        {3, cuGiB, cuBytes, 3221225472, true},
        {1, cuBytes, cuBits, 8, true},
        {1536, cuBytes, cuKiB, 2, true}, // 1.5 rounds up
        {1535, cuBytes, cuKiB, 1, true},
        {2, cuSeconds, cuMilliseconds, 2000, true},
        {1, cuDays, cuSeconds, 86400, true},
        {1500, cuMetres, cuKilometres, 2, true},
        {-1500, cuMetres, cuKilometres, -2, true},
        {3, cuMbitPerSecond, cuBitPerSecond, 3000000, true},
        {10, cuPercent, cuBytes, 10, false},
        {10, cuSeconds, cuBytes, 10, false},
        {10, cuSeconds, cuSeconds, 10, false},
    };
    for (const UnitCase &c : cases) {
        // The flag starts opposite to the expected value, so the check proves that ConvertCritUnit
        // writes it.
        bool converted = !c.converted;
        EXPECT_EQ(ConvertCritUnit(c.value, c.from, c.to, &converted), c.expected)
            << c.value << " " << c.from << "->" << c.to;
        EXPECT_EQ(converted, c.converted);
    }
    TCritValue64 size;
    size.Set(3, cuGiB);
    // ConvertTo changes only Value and iUnit; the unit and text the user typed, GiB and "3", are
    // kept for display.
    size.ConvertTo(cuBytes);
    EXPECT_EQ(size.Value, 3221225472);
    EXPECT_EQ(size.iUnit, cuBytes);
    EXPECT_EQ(size.iTextUnit, cuGiB);
    EXPECT_EQ(size.sText, QStringLiteral("3"));
}

TEST(ScanCriteria, TextSettingsRejectUnknownNamesAndBadValues) {
    TScanCriteria c;
    QString error;
    EXPECT_FALSE(ApplyCriteriaSetting(c, "colour=1", &error));
    EXPECT_TRUE(error.contains("colour"));
    EXPECT_FALSE(ApplyCriteriaSetting(c, "size=3 parsecs", &error));
    EXPECT_FALSE(ApplyCriteriaSetting(c, "datetime=5%", &error)); // no percent for dates
    EXPECT_FALSE(ApplyCriteriaSetting(c, "size=5s", &error));     // a time is no size
    // A percent size is accepted, while a percent date and a time given as a size are refused
    // above.
    EXPECT_TRUE(ApplyCriteriaSetting(c, "size=5%", &error));
    EXPECT_EQ(c.SameSize.iUnit, cuPercent);
    // Values the record cannot hold, and negative tolerances, are refused and leave the
    // criterion as it was; "off" is the way to switch one off.
    for (const char *bad : {"datetime=25d", "size=-5", "name=-3", "day=-1", "name=3000000000",
                            "size=101%", "image.day=-2", "video.duration=-1s",
                            "audio.filter.year=-1990", "image.filter.width=3000000000px"}) {
        // Each bad value is tried on its own cleared record, so an earlier refusal cannot hide a
        // later one that switched a criterion on.
        TScanCriteria fresh;
        fresh.Clear();
        // "datetime=25d" is 2160000000 ms, above 2147483647, while "24d" below is 2073600000 ms
        // and is accepted.
        EXPECT_FALSE(ApplyCriteriaSetting(fresh, bad, &error)) << bad;
        EXPECT_FALSE(fresh.SameDateTime.bOn) << bad;
        EXPECT_FALSE(fresh.SameSize.bOn) << bad;
        EXPECT_EQ(fresh.iSameFileName, -1) << bad;
        EXPECT_EQ(fresh.iSameDay, -1) << bad;
    }
    // A width above 16 bits is held whole, never as its low 16 bits.
    TScanCriteria wide;
    // 70000 is above 65535, the largest 16-bit value, so a truncated store would show a different
    // number.
    EXPECT_TRUE(ApplyCriteriaSetting(wide, "image.filter.width=70000px", &error));
    EXPECT_EQ(wide.Image.Width.Value, 70000);
    // The good values are applied in turn to the record that already took "size=5%", so each one
    // also overwrites an earlier setting.
    for (const char *good : {"datetime=24d", "size=0", "name=0", "day=off", "size=100%",
                             "image.filter.width=32767px", "audio.filter.year=1990"})
        EXPECT_TRUE(ApplyCriteriaSetting(c, good, &error)) << good;
    // 24 days at 86400000 ms each is 2073600000, which fits in a signed 32-bit int.
    EXPECT_EQ(c.SameDateTime.Value, 24 * 86400000);
}

} // namespace
