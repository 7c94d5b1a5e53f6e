// The settings-summary hint: titles by mode, the sensitivity line, criteria lines with their
// tolerance and unit, the property and filter sections only when they have lines, the path
// filter cut at 70 characters, and the folders list.
#include "results/SettingsSummary.h"

#include "ResultTestTexts.h"

#include "platform/FileTime.h"
#include "scan/ScanCriteria.h"

#include <gtest/gtest.h>

namespace {

// The prefix of every summary item: a CRLF line break, nine spaces and a ballot-box check mark;
// the expected texts join their items with it.
const QString kSummaryItem = QString::fromUtf8("\r\n         \u2611 ");

// Builds the closing section the way the summary writes it: a blank line, the header, then one
// item per path. With an empty list only the header remains, and every row of the table below ends
// that way.
QString FoldersSection(const QStringList &paths) {
    QString s = QString::fromUtf8("\r\n\r\n   \u25B0 Folders analyzed  ");
    for (const QString &p : paths) s += kSummaryItem + p;
    return s;
}

TEST(SettingsSummary, SimilarMediaWithCriteriaFiltersAndFolders) {
    resultstest::EnglishTexts texts;
    TScanCriteria c;
    c.iMode = 1;
    // Sensitivity shows as the distance from 3 with a sign. Here 5 gives "+2". The table below
    // gives 3 as "0 (Default)", 0 as -3 and 6 as +3.
    c.iSensibility = 5;
    c.Image.bEnabled = true;
    c.Image.bIncludeRot = true;
    c.Image.SameDimension.Set(10, cuPercent);
    c.Image.SameDeviceName.Set(2, cuNumber);
    c.Image.iSameDay = 3;
    // The same percent unit prints differently by field: "10%" for a Set tolerance but "10 %" for
    // the plain bitrate integer. Sizes join their unit without a space, as in "3MB".
    c.Image.SamePeriod.Set(2, cuDays); // a day unit has no name
    c.Video.bEnabled = true;
    c.Video.iSameFps = 5;
    c.Video.iSameBitrate = 10;
    c.Video.SameDuration.Set(1500, cuMilliseconds);
    c.Audio.bEnabled = true;
    c.Audio.iSameTitle = 4;
    c.Audio.bSameCodec = true;
    c.iSameFileName = 0;
    c.SameSize.Set(3, cuMiB);
    TSettingsSummaryFilters f;
    // With mode 255 the wildcards print as "Rev. (*.tmp)".
    f.FileNameFilterMode = 255;
    f.FileNameWildcards = "*.tmp";
    f.FileDateFilterMode = 1;
    // The summary keeps minutes and drops the seconds, so 14:07:09 shows as "2024/03/05 14:07".
    f.FileDateMin = platform::FileTimeFromUnix(1709647629); // 2024-03-05 14:07:09
    f.FileDateMax = platform::FileTimeFromUnix(1735689600); // 2025-01-01 00:00
    f.FileSizeFilterMode = 1;
    // 1024 bytes and 1073741824 bytes print as "1 KB" and "1 GB".
    f.FileSizeMin = 1024;
    f.FileSizeMax = 1073741824;
    const QString text = BuildSettingsSummary(c, f, {"/home/u/Pictures", "/mnt/b"}, 1);
    const QString expected = QString::fromUtf8(
        "\u25BC  Search for similar media  \u25BC"
        "\r\n\r\n   \u29F0 Sensitivity = +2"
        "\r\n\r\n   \u2713 Image files") +
        kSummaryItem + "Include rotated images" + kSummaryItem + QString::fromUtf8("Dimensions (\u2206=10%)") +
        kSummaryItem + QString::fromUtf8("Model (\u2206=2 \u03B1)") + kSummaryItem +
        QString::fromUtf8("Day (\u2206=3 days)") + kSummaryItem + QString::fromUtf8("Period (\u2206=2)") +
        QString::fromUtf8("\r\n\r\n   \u2713 Video files") + kSummaryItem +
        QString::fromUtf8("Frame rate (\u2206=5%)") + kSummaryItem + QString::fromUtf8("Bitrate (\u2206=10 %)") +
        kSummaryItem + QString::fromUtf8("Duration (\u2206=1500ms)") +
        QString::fromUtf8("\r\n\r\n   \u2713 Audio files") + kSummaryItem +
        QString::fromUtf8("Title (\u2206=4 \u03B1)") + kSummaryItem + "Codec" +
        QString::fromUtf8("\r\n\r\n   \u25B1 File properties") + kSummaryItem +
        QString::fromUtf8("File name (\u2206=0 \u03B1)") + kSummaryItem +
        QString::fromUtf8("File size (\u2206=3MB)") +
        QString::fromUtf8("\r\n\r\n   \u2235 Filters") + kSummaryItem + "Rev. (*.tmp)" + kSummaryItem +
        "2024/03/05 14:07 < Date < 2025/01/01 00:00" + kSummaryItem + "1 KB < Size < 1 GB" +
        FoldersSection({"/home/u/Pictures", "/mnt/b"});
    // The whole text is compared, so any change in section order, spacing or line breaks fails
    // here.
    EXPECT_EQ(text, expected);
}

TEST(SettingsSummary, TableOfModesSensitivitiesAndEmptySections) {
    resultstest::EnglishTexts texts;
    struct Case {
        const char *what;
        int mode, sensibility;
        bool content, images;
        const char *expectedHead; // the text before the folders section
    } cases[] = {
        {"identical with content", 0, 3, true, true,
         "\u25BC  Search for identical files  \u25BC\r\n         \u2611 Same content"},
        {"identical ignores the media", 0, 3, false, true,
         "\u25BC  Search for identical files  \u25BC"},
        {"default sensitivity", 1, 3, false, false,
         "\u25BC  Search for similar media  \u25BC\r\n\r\n   \u29F0 Sensitivity = 0 (Default)"},
        {"lowest", 1, 0, false, false,
         "\u25BC  Search for similar media  \u25BC\r\n\r\n   \u29F0 Sensitivity = -3"},
        {"highest", 1, 6, false, false,
         "\u25BC  Search for similar media  \u25BC\r\n\r\n   \u29F0 Sensitivity = +3"},
        {"sort media has no sensitivity", 2, 5, false, true,
         "\u25BC  Sort media  \u25BC\r\n\r\n   \u2713 Image files"},
    };
    // Each row runs with empty filters and no folders, so its output is the head followed by the
    // bare folders header. SCOPED_TRACE names the row that failed. Mode 0 prints no sensitivity
    // line and no media section even with images on. Mode 2 prints media sections but no
    // sensitivity.
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        TScanCriteria c;
        c.iMode = k.mode;
        c.iSensibility = k.sensibility;
        c.bCompareContent = k.content;
        c.Image.bEnabled = k.images;
        EXPECT_EQ(BuildSettingsSummary(c, {}, {}, 0),
                  QString::fromUtf8(k.expectedHead) + FoldersSection({}));
    }
    // The path filter: line breaks become " | ", cut after 70 characters; an unknown mode
    // writes nothing.
    TScanCriteria c;
    TSettingsSummaryFilters f;
    f.PathFilterMode = 1;
    // 33 a's, the three characters " | " and 34 b's make exactly 70. Nothing is cut, and the item
    // ends at the section break.
    f.PathWildcards = QString(33, 'a') + "\r\n" + QString(34, 'b'); // 70 after the change
    EXPECT_TRUE(BuildSettingsSummary(c, f, {}, 0).contains(kSummaryItem + QString(33, 'a') + " | " +
                                                          QString(34, 'b') + "\r\n\r\n"));
    // One more character makes 71. The text stops after the 34 b's, at 70 characters, and an
    // ellipsis follows in place of the "c".
    f.PathWildcards += "c";
    EXPECT_TRUE(BuildSettingsSummary(c, f, {}, 0).contains(
        QString(34, 'b') + QString::fromUtf8("\u2026")));
    // With the path as the only filter, an unknown mode leaves the Filters section out altogether.
    f.PathFilterMode = 7;
    EXPECT_FALSE(BuildSettingsSummary(c, f, {}, 0).contains("Filters"));

    // A day unit maps to an empty name, which is why "Period (∆=2)" above carries no unit. A plain
    // 5 maps to alpha, and 99 has no name.
    EXPECT_EQ(UnitText(cuDays), "");
    EXPECT_EQ(UnitText(cuKbitPerSecond), "kbps");
    EXPECT_EQ(UnitText(5), QString::fromUtf8("\u03B1"));
    EXPECT_EQ(UnitText(99), "");
}

} // namespace
