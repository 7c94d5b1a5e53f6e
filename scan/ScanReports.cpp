/*
 * Builds the report record of a scan's parameters and writes the two set-up reports from it.
 * TScanParamsReport::From copies a TScanParams, storing the filter modes as unsigned bytes and
 * turning the date bounds back into the local time the page showed. GetScanParamsText reads only
 * that record, so a report can be written from the values alone. GetCriteriaAndParamsText puts the
 * criteria report in front of it.
 */
#include "scan/ScanReports.h"

#include "platform/LocalTime.h"
#include "platform/SystemTime.h"
#include "scan/Scan.h"
#include "scan/ScanCriteria.h"

namespace {

QString B(bool v) {
    return v ? QStringLiteral("true") : QStringLiteral("false");
}

// Pads to at least two digits (7 gives "07"); rightJustified does not cut, so 123 stays "123".
QString Two(int v) {
    return QString::number(v).rightJustified(2, u'0');
}

// "yyyy/mm/dd hh:nn" of a FILETIME as it is (no zone change).
QString ReportDate(uint64_t fileTime) {
    platform::SYSTEMTIME st;
    // A FILETIME that cannot be converted gives an empty text, so the report line keeps its frame
    // with nothing in that place.
    if (!platform::FileTimeToSystemTime(fileTime, st)) return QString();
    // The year is padded to four digits and the month, day, hour and minute to two, in the order
    // year/month/day hour:minute.
    return QString::number(st.wYear).rightJustified(4, u'0') + u'/' + Two(st.wMonth) + u'/' +
           Two(st.wDay) + u' ' + Two(st.wHour) + u':' + Two(st.wMinute);
}

} // namespace

uint64_t ShownFilterFileTime(uint64_t utc) {
    uint64_t local = utc;
    // The "no upper bound" value and any time the conversion refuses both come back unchanged;
    // only a converted time is shifted.
    if (utc == kFileDateNoMax || !platform::FileTimeToLocalFileTime(utc, local)) return utc;
    return local;
}

TScanParamsReport TScanParamsReport::From(const TScanParams &p) {
    TScanParamsReport r;
    r.SearchId = p.SearchId;
    r.SearchFilesMode = p.SearchFilesMode;
    r.CompareFilesMode = p.CompareFilesMode;
    r.DuplicateFoldersFastMode = p.DuplicateFoldersFastMode;
    // The reports write a reversed filter as 255.
    r.FileNameFilterMode = uint8_t(p.FilterFileNameMode);
    r.FileNameWildcards = p.FilterFileNameMasks;
    // The same cast as above: -1 becomes 255, and widening the uint8_t into the int32_t field
    // keeps 255 rather than restoring -1.
    r.PathFilterMode = uint8_t(p.FilterPathMode);
    // The masks are kept "|"-separated and listed one per CR LF line, with empty pieces dropped:
    // "a||b" becomes "a\r\nb".
    r.PathWildcards =
        p.FilterPathMasks.split(u'|', Qt::SkipEmptyParts).join(QStringLiteral("\r\n"));
    r.FileDateFilterMode = uint8_t(p.FilterFileDateMode);
    // With the date filter off, the report shows 0 and the no-upper-bound value whatever bounds
    // the parameters still hold.
    r.FileDateMin = p.FilterFileDateMode ? ShownFilterFileTime(p.FilterFileDateMin) : 0;
    r.FileDateMax =
        p.FilterFileDateMode ? ShownFilterFileTime(p.FilterFileDateMax) : kFileDateNoMax;
    r.FileSizeFilterMode = uint8_t(p.FilterFileSizeMode);
    r.FileSizeMin = p.FilterFileSizeMin;
    r.FileSizeMax = p.FilterFileSizeMax;
    r.FileSizeSlowMin = p.FilterFileSizeSlowMin;
    r.FileSizeSlowMax = p.FilterFileSizeSlowMax;
    r.ArchivesSizeMax = p.ArchivesSizeMax;
    r.ArchivesFileSizeMax = p.ArchivesFileSizeMax;
    r.ScanHiddenFolders = p.ScanHiddenFolders;
    r.ScanHiddenFiles = p.ScanHiddenFiles;
    r.ScanSystemFolders = p.ScanSystemFolders;
    r.FollowJunctionPoints = p.FollowJunctionPoints;
    r.ProcessExcludedFiles = p.ProcessExcludedFiles;
    r.ScanArchives = p.ScanArchives;
    r.ScanArchivesUnalterable = p.ScanArchivesUnalterable;
    r.NumMaxThread = p.NumMaxThread;
    return r;
}

QString GetScanParamsText(const TScanParamsReport &p, bool brief) {
    const QString nl = QStringLiteral("\r\n");
    QString t = QStringLiteral("Search Id:") + QString::number(p.SearchId) + nl +
                QStringLiteral("SearchFilesMode:") + B(p.SearchFilesMode) + nl +
                QStringLiteral("CompareFilesMode:") + B(p.CompareFilesMode) + nl +
                QStringLiteral("DuplicateFoldersFastMode:") + B(p.DuplicateFoldersFastMode) + nl +
                nl;
    if (!brief) {
        // The mask lines are joined back with " | " so that the path filter fits on one report
        // line.
        QString paths = p.PathWildcards;
        paths.replace(nl, QStringLiteral(" | "));
        t += QStringLiteral("Filter FileName:[") + QString::number(p.FileNameFilterMode) +
             QStringLiteral("] ") + p.FileNameWildcards + nl;
        t += QStringLiteral("Filter Path:[") + QString::number(p.PathFilterMode) +
             QStringLiteral("] ") + paths + nl;
        t += QStringLiteral("Filter FileDate:[") + QString::number(p.FileDateFilterMode) +
             QStringLiteral("] ") + ReportDate(p.FileDateMin) + QStringLiteral(" < Date < ") +
             ReportDate(p.FileDateMax) + nl;
        t += QStringLiteral("Filter FileSize:[") + QString::number(p.FileSizeFilterMode) +
             QStringLiteral("] ") + QString::number(p.FileSizeMin) + QStringLiteral(" < Size < ") +
             QString::number(p.FileSizeMax) + nl;
        t += QStringLiteral("Filter FileSizeSlow:") + QString::number(p.FileSizeSlowMin) +
             QStringLiteral(" < Size < ") + QString::number(p.FileSizeSlowMax) + nl;
        t += QStringLiteral("Filter FileSizeZip:") + QString::number(p.ArchivesSizeMax) + u' ' +
             QString::number(p.ArchivesFileSizeMax) + nl + nl;
        t += QStringLiteral("ScanHiddenFolders:") + B(p.ScanHiddenFolders) + nl +
             QStringLiteral("ScanHiddenFiles:") + B(p.ScanHiddenFiles) + nl +
             QStringLiteral("ScanSystemFolders:") + B(p.ScanSystemFolders) + nl +
             QStringLiteral("FollowJunctionPoints:") + B(p.FollowJunctionPoints) + nl +
             QStringLiteral("ProcessExcludedFiles:") + B(p.ProcessExcludedFiles) + nl +
             QStringLiteral("ScanArchives:") + B(p.ScanArchives) + nl +
             QStringLiteral("ScanArchivesUnalterable:") + B(p.ScanArchivesUnalterable) + nl;
        // The two archive limits are written only when archives are scanned; the FileSizeZip line
        // above always shows them.
        if (p.ScanArchives)
            t += QStringLiteral("ArchivesSizeMax:") + QString::number(p.ArchivesSizeMax) +
                 QStringLiteral(" bytes") + nl + QStringLiteral("ArchivesFileSizeMax:") +
                 QString::number(p.ArchivesFileSizeMax) + QStringLiteral(" bytes") + nl;
    }
    // Written in brief and full reports alike; 0 stands for the processor count.
    t += QStringLiteral("NumMaxThread:") + QString::number(p.NumMaxThread) + nl;
    return t;
}

QString GetCriteriaAndParamsText(const TScanCriteria &criteria, const TScanParamsReport &params,
                                 bool brief) {
    // The criteria text comes first, then the parameters, and both follow the same brief choice.
    return QStringLiteral("sCriteria:\r\n=========\r\n") + criteria.GetReportText(brief) +
           QStringLiteral("\r\nsScanParams:\r\n===========\r\n") + GetScanParamsText(params, brief);
}
