// The scan set-up reports: the brief parameters report of five lines, the full one with its
// filters (path patterns on one line, dates as stored) and the archive lines only when archives
// are scanned, and the combined criteria and parameters report with its two underlined titles.
#include "scan/ScanReports.h"

#include "platform/FileTime.h"
#include "scan/Scan.h"
#include "scan/ScanCriteria.h"

#include <gtest/gtest.h>

namespace {

// The brief text (second argument true) keeps the four mode lines, a blank line and the thread
// count; splitting on CRLF with empty parts skipped leaves exactly those five lines.
TEST(ScanReports, BriefAndFullParameters) {
    TScanParams params;
    params.SearchId = 3;
    params.CompareFilesMode = true;
    params.NumMaxThread = 8;
    TScanParamsReport r = TScanParamsReport::From(params);
    EXPECT_EQ(GetScanParamsText(r, true),
              "Search Id:3\r\nSearchFilesMode:false\r\nCompareFilesMode:true\r\n"
              "DuplicateFoldersFastMode:false\r\n\r\nNumMaxThread:8\r\n");
    EXPECT_EQ(GetScanParamsText(r, true).split("\r\n", Qt::SkipEmptyParts).size(), 5);

    // The filters are set on the report, not on the parameters, so the full text reads them
    // straight from it.
    r.FileNameFilterMode = 255;
    r.FileNameWildcards = "*.tmp";
    r.PathFilterMode = 1;
    // The two CRLF-separated patterns must appear joined by " | " on one report line.
    r.PathWildcards = "/a/*\r\n/b/*";
    r.FileDateFilterMode = 1;
    r.FileDateMin = platform::FileTimeFromUnix(1709647629); // 2024-03-05 14:07:09
    r.FileDateMax = platform::FileTimeFromUnix(1735689600); // 2025-01-01 00:00:00
    r.FileSizeMin = 1;
    // The largest signed 64-bit value, printed in full as the upper size bound.
    r.FileSizeMax = 0x7FFFFFFFFFFFFFFF;
    r.ArchivesSizeMax = 1000;
    r.ArchivesFileSizeMax = 200;
    // ScanArchives is still false, so the archive size lines stay out of the full text even though
    // their values are set.
    const QString full = GetScanParamsText(r, false);
    EXPECT_EQ(full,
              "Search Id:3\r\nSearchFilesMode:false\r\nCompareFilesMode:true\r\n"
              "DuplicateFoldersFastMode:false\r\n\r\n"
              "Filter FileName:[255] *.tmp\r\n"
              "Filter Path:[1] /a/* | /b/*\r\n"
              "Filter FileDate:[1] 2024/03/05 14:07 < Date < 2025/01/01 00:00\r\n"
              "Filter FileSize:[0] 1 < Size < 9223372036854775807\r\n"
              "Filter FileSizeSlow:0 < Size < 9223372036854775807\r\n"
              "Filter FileSizeZip:1000 200\r\n\r\n"
              "ScanHiddenFolders:false\r\nScanHiddenFiles:false\r\nScanSystemFolders:false\r\n"
              "FollowJunctionPoints:false\r\nProcessExcludedFiles:false\r\nScanArchives:false\r\n"
              "ScanArchivesUnalterable:false\r\nNumMaxThread:8\r\n");
    // Only once archives are scanned do both size lines appear, in bytes, between
    // ScanArchivesUnalterable and NumMaxThread.
    r.ScanArchives = true;
    EXPECT_TRUE(GetScanParamsText(r, false)
                    .contains("ScanArchivesUnalterable:false\r\nArchivesSizeMax:1000 bytes\r\n"
                              "ArchivesFileSizeMax:200 bytes\r\nNumMaxThread:8\r\n"));
}

TEST(ScanReports, CriteriaAndParameters) {
    TScanCriteria c;
    c.bCompareContent = true;
    c.CalculateConstants();
    // Each half of the combined text is checked against its standalone producer, each under its
    // own underlined title.
    const QString text = GetCriteriaAndParamsText(c, TScanParamsReport(), true);
    EXPECT_TRUE(text.startsWith("sCriteria:\r\n=========\r\n" + c.GetReportText(true)));
    EXPECT_TRUE(text.endsWith("\r\nsScanParams:\r\n===========\r\n" +
                              GetScanParamsText(TScanParamsReport(), true)));
}

} // namespace
