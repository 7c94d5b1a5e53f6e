#include "scan/ScanPageState.h"

#include "core/Logs.h"
#include "core/Masks.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>

namespace {

// Earliest and latest dates the date filter takes: FILETIME starts in 1601 and the filter's
// "no upper bound" is the last day of 9999.
const QDate kFirstDate(1601, 1, 2);
const QDate kLastDate(9999, 12, 30);

// Masks split as the identification splits them (at "|" and at line breaks); ";" also parts
// the masks the user types in the name box.
QStringList SplitMasks(const QString &text) {
    QStringList out;
    for (const QString &m : text.split(QRegularExpression(QStringLiteral("[|;\\r\\n]")),
                                       Qt::SkipEmptyParts))
        if (!m.trimmed().isEmpty()) out << m.trimmed();
    return out;
}

// Why a mask cannot be used, or an empty text: a set "[" never closed, or the escape character
// at the end with nothing to take literally.
QString MaskFault(const QString &mask, QChar escape) {
    bool inSet = false;
    for (qsizetype i = 0; i < mask.size(); ++i) {
        const QChar c = mask.at(i);
        if (!inSet && c == escape) {
            if (i + 1 >= mask.size()) return QStringLiteral("ends with the escape character");
            ++i;
            continue;
        }
        if (!inSet && c == u'[') {
            inSet = true;
            // "[]" and "[!]" sets: a ']' right after the opening belongs to the set.
            if (i + 1 < mask.size() && mask.at(i + 1) == u'!') ++i;
            if (i + 1 < mask.size() && mask.at(i + 1) == u']') ++i;
            continue;
        }
        if (inSet && c == u']') inSet = false;
    }
    return inSet ? QStringLiteral("has a \"[\" that is never closed") : QString();
}

int32_t TriState(bool on, bool invert) {
    return !on ? 0 : invert ? -1 : 1;
}

} // namespace

bool PageSizeBytes(const QString &text, int32_t unitIndex, uint64_t *bytes) {
    const QString t = text.trimmed();
    if (t.isEmpty() || unitIndex < 0 || unitIndex > 3) return false;
    for (QChar c : t)
        if (!c.isDigit()) return false; // a sign, a decimal point or letters
    bool ok = false;
    const qulonglong count = t.toULongLong(&ok);
    if (!ok) return false;
    const long double value = (long double)count * std::pow(1024.0L, unitIndex);
    if (value > (long double)kFileSizeNoMax) return false;
    *bytes = uint64_t(value);
    return true;
}

uint64_t PageFileTime(const QDateTime &shown) {
    // The identification compares UTC file times: a date the user reads in local time is
    // converted first, or the range would be shifted by the time-zone offset.
    const QDateTime utc = shown.toUTC();
    const QDateTime epoch(QDate(1601, 1, 1), QTime(0, 0), Qt::UTC);
    const qint64 ms = epoch.msecsTo(utc);
    return ms <= 0 ? 0 : uint64_t(ms) * 10000u;
}

QStringList CheckScanPage(const TScanPageState &s) {
    QStringList faults;
    if (s.Locations.empty() && s.CompareFiles.isEmpty() && s.SearchFiles.isEmpty())
        faults << QStringLiteral("Tick at least one folder or drive to scan.");
    for (const TScanPath &p : s.Locations)
        if (!QFileInfo(p.Path).isDir())
            faults << QStringLiteral("The location \"%1\" no longer exists.").arg(p.Path);
    for (const QString &f : s.CompareFiles + s.SearchFiles)
        if (!QFileInfo(f).isFile())
            faults << QStringLiteral("The file \"%1\" no longer exists.").arg(f);
    if (s.Mode != 0 && !s.Images && !s.Videos && !s.Audios)
        faults << QStringLiteral("Choose at least one kind of media: images, videos or audio.");
    if (s.SliderPosition < 0 || s.SliderPosition > 6)
        faults << QStringLiteral("The sensitivity must lie between its lowest and highest level.");
    if (s.NameFilter) {
        const QStringList masks = SplitMasks(s.NameMasks);
        if (masks.isEmpty())
            faults << QStringLiteral("The file name filter is on but holds no mask.");
        for (const QString &m : masks)
            if (const QString why = MaskFault(m, QChar(kNameMaskEscape)); !why.isEmpty())
                faults << QStringLiteral("The file name mask \"%1\" %2.").arg(m, why);
    }
    if (s.PathFilter) {
        const QStringList masks = SplitMasks(s.PathMasks);
        if (masks.isEmpty()) faults << QStringLiteral("The path filter is on but holds no mask.");
        for (const QString &m : masks)
            if (const QString why = MaskFault(m, QChar(kPathMaskEscape)); !why.isEmpty())
                faults << QStringLiteral("The path mask \"%1\" %2.").arg(m, why);
    }
    if (s.DateFilter) {
        const bool fromOk = s.DateFrom.isValid() && s.DateFrom.date() >= kFirstDate &&
                            s.DateFrom.date() <= kLastDate;
        const bool toOk = s.DateTo.isValid() && s.DateTo.date() >= kFirstDate &&
                          s.DateTo.date() <= kLastDate;
        if (!fromOk || !toOk)
            faults << QStringLiteral("The file dates must lie between 1601 and 9999.");
        else if (s.DateTo < s.DateFrom)
            faults << QStringLiteral("The file date \"to\" comes before the date \"from\".");
    }
    if (s.SizeFilter) {
        uint64_t lo = 0, hi = 0;
        const bool loOk = PageSizeBytes(s.SizeMinText, s.SizeMinUnit, &lo);
        const bool hiOk = PageSizeBytes(s.SizeMaxText, s.SizeMaxUnit, &hi);
        if (!loOk)
            faults << QStringLiteral("The minimum file size \"%1\" is not a size of 0 or more.")
                          .arg(s.SizeMinText);
        if (!hiOk)
            faults << QStringLiteral("The maximum file size \"%1\" is not a size of 0 or more.")
                          .arg(s.SizeMaxText);
        if (loOk && hiOk && hi < lo)
            faults << QStringLiteral("The maximum file size is below the minimum.");
    }
    const TPageCrit *crits[] = {&s.FileName, &s.FileExt,      &s.FilePath,
                                &s.FileDay,  &s.FileDateTime, &s.FileSize};
    for (const TPageCrit *c : crits)
        if (c->On && c->Value < 0) {
            faults << QStringLiteral("A criterion's tolerance cannot be negative.");
            break;
        }
    return faults;
}

TScanParams BuildScanParams(const TScanPageState &s, int32_t searchId, int32_t threadsAsked,
                            bool crashMode, int32_t cores) {
    TScanParams p;
    p.SearchId = searchId;
    p.NumMaxThread = crashMode           ? 1
                     : threadsAsked != 0 ? threadsAsked
                     : s.MaxThreadsIndex ? s.MaxThreadsIndex
                                         : std::max(1, cores);
    p.DateKind = s.ItemDateType;
    p.CompareFilesMode = !s.CompareFiles.isEmpty();
    return p;
}

identify::IdentifyParams BuildIdentifyParams(const TScanPageState &s) {
    identify::IdentifyParams ip;
    ip.SearchFilesMode = !s.SearchFiles.isEmpty();
    ip.CompareFilesMode = !s.CompareFiles.isEmpty();
    ip.SearchFiles = s.SearchFiles;
    ip.ScanHiddenFolders = s.ScanHiddenFolders;
    ip.ScanHiddenFiles = s.ScanHiddenFiles;
    ip.ScanSystemFolders = s.ScanSystemFolders;
    ip.FollowJunctionPoints = s.FollowJunctionPoints;
    ip.ProcessExcludedFiles = s.ProcessExcludedFiles;
    ip.ItemDateType = s.ItemDateType;
    ip.FilterFileNameMode = int8_t(TriState(s.NameFilter, s.NameInvert));
    ip.FilterFileNameMasks = SplitMasks(s.NameMasks).join(u'|');
    ip.FilterPathMode = int8_t(TriState(s.PathFilter, s.PathInvert));
    ip.FilterPathMasks = SplitMasks(s.PathMasks).join(u'|');
    ip.FilterFileDateMode = int8_t(TriState(s.DateFilter, s.DateInvert));
    ip.FilterFileDateMin = s.DateFilter ? PageFileTime(s.DateFrom) : 0;
    ip.FilterFileDateMax = s.DateFilter ? PageFileTime(s.DateTo) : kFileDateNoMax;
    ip.FilterFileSizeMode = int8_t(TriState(s.SizeFilter, s.SizeInvert));
    uint64_t lo = 0, hi = kFileSizeNoMax;
    if (s.SizeFilter) {
        if (!PageSizeBytes(s.SizeMinText, s.SizeMinUnit, &lo)) lo = 0;
        if (!PageSizeBytes(s.SizeMaxText, s.SizeMaxUnit, &hi)) hi = kFileSizeNoMax;
    }
    ip.FilterFileSizeMin = lo;
    ip.FilterFileSizeMax = hi;
    ip.CriteriaMode = s.Mode;
    // Automatic: the machine's logical processors walk each disk together (a disk whose first
    // folders come off a moving head keeps to a few).
    ip.WalkThreads = 0;
    const bool media = s.Mode != 0;
    ip.KindEnabled[0] = !media;
    ip.KindEnabled[1] = media && s.Images;
    ip.KindEnabled[2] = media && s.Videos;
    ip.KindEnabled[3] = media && s.Audios;
    return ip;
}

bool GroupsWith1ItemAvailable(const TScanPageState &s) {
    return s.Mode == 2 || (s.Mode == 0 && s.AllowDifferentContents);
}

TScanCriteria BuildScanCriteria(const TScanPageState &s) {
    TScanCriteria c;
    c.iMode = s.Mode;
    c.bDisplayGroupsWith1Item = s.DisplayGroupsWith1Item && GroupsWith1ItemAvailable(s);
    c.bSameContent = s.Mode == 0 && !s.AllowDifferentContents;
    c.iSensibility = 6 - std::clamp(s.SliderPosition, 0, 6);
    auto intCrit = [](const TPageCrit &p) { return p.On ? std::max(0, p.Value) : -1; };
    c.iSameFileName = intCrit(s.FileName);
    c.iSameExtension = intCrit(s.FileExt);
    c.iSamePath = intCrit(s.FilePath);
    c.iSameDay = intCrit(s.FileDay);
    if (s.FileSize.On) {
        c.SameSize.Set(std::max(0, s.FileSize.Value),
                       PageRowUnit("cbCritFileSize", s.FileSize.UnitIndex));
        c.SameSize.ConvertTo(cuBytes);
    }
    if (s.FileDateTime.On) {
        c.SameDateTime.Set(std::max(0, s.FileDateTime.Value),
                           PageRowUnit("cbCritFileDateTime", s.FileDateTime.UnitIndex));
        c.SameDateTime.ConvertTo(cuMilliseconds);
    }
    const bool media = s.Mode != 0;
    c.Image.bEnabled = media && s.Images;
    c.Video.bEnabled = media && s.Videos;
    c.Audio.bEnabled = media && s.Audios;
    c.Image.bIncludeRot = s.ImageRot;
    c.Image.bIncludeSym = s.ImageSym;
    c.Image.bIncludeNegative = s.ImageNegative;
    c.Image.bSameOrientation = s.ImageOrientation;
    c.Image.bSameAngle = s.ImageAngle;
    c.CalculateConstants();
    return c;
}

const std::vector<TPageRow> &ScanPageRows() {
    static const std::vector<TPageRow> rows = {
        {"tsCritProperties", "C:cbCritFileName N:eCritFileName=0"},
        {"tsCritProperties", "C:cbCritFileExt N:eCritFileExt=0"},
        {"tsCritProperties", "C:cbCritFilePath N:eCritFilePath=0"},
        {"tsCritProperties", "C:cbCritFileDay N:eCritFileDay=0 L:lFileDateDays"},
        {"tsCritProperties",
         "C:cbCritFileDateTime N:eCritFileDateTime=2 K:cmbCritFileDateTime=ms|s|min|h|d"},
        {"tsCritProperties", "C:cbCritFileSize N:eCritFileSize=0 K:cmbCritFileSize=%|B|kB|MB|GB"},
        {"tsFiltProperties",
         "T:tsFilenameWildcards L:lFilenameWildcards X:cobFilenameWildcards "
         "C:cbFilenameWildcardsInv L:lFilenameWildcardsInv"},
        {"tsFiltProperties",
         "T:tsPathWildcards L:lPathWildcards M:mPathWildcards C:cbPathWildcardsInv "
         "L:lPathWildcardsInv"},
        {"tsFiltProperties",
         "T:tsMinMaxFileDate L:lMinMaxFileDate L:lDateFrom D:dtpFileDateMin L:lDateTo "
         "D:dtpFileDateMax C:cbMinMaxFileDateInv L:lMinMaxFileDateInv"},
        {"tsFiltProperties",
         "T:tsMinMaxFileSize L:lMinMaxFileSize N:leFileSizeMin K:cbFileSizeMinUnit=B|KB|MB|GB "
         "N:leFileSizeMax K:cbFileSizeMaxUnit=B|KB|MB|GB C:cbMinMaxFileSizeInv "
         "L:lMinMaxFileSizeInv"},
    };
    return rows;
}

QString RowBox(const TPageRow &row) {
    const QString first = QString::fromLatin1(row.Spec).section(u' ', 0, 0);
    if (first.startsWith(u"C:") || first.startsWith(u"T:")) return first.mid(2).section(u'=', 0, 0);
    return {};
}

QStringList RowDependents(const TPageRow &row) {
    QStringList out;
    if (RowBox(row).isEmpty()) return out;
    const QStringList items = QString::fromLatin1(row.Spec).split(u' ', Qt::SkipEmptyParts);
    for (qsizetype i = 1; i < items.size(); ++i) {
        const QString &item = items[i];
        // The toggle's own caption label stays readable; every value control follows the box.
        if (item.startsWith(u"L:") && i == 1) continue;
        QString name = item.mid(2).section(u'=', 0, 0);
        name.remove(u'+');
        out << name.section(u'@', 0, 0);
    }
    return out;
}

int32_t PageRowUnit(const char *checkBox, int32_t index) {
    static const struct {
        const char *box;
        std::vector<int32_t> units;
    } table[] = {
        {"cbCritFileSize", {cuPercent, cuBytes, cuKiB, cuMiB, cuGiB}},
        {"cbCritFileDateTime", {cuMilliseconds, cuSeconds, cuMinutes, cuHours, cuDays}},
        {"cbCritVideoDuration", {cuPercent, cuSeconds, cuMinutes, cuHours, cuDays}},
        {"cbCritAudioDuration", {cuPercent, cuSeconds, cuMinutes, cuHours, cuDays}},
        {"cbFiltVideoBitrate", {cuBitPerSecond, cuKbitPerSecond, cuMbitPerSecond}},
        {"cbFiltAudioBitrate", {cuBitPerSecond, cuKbitPerSecond, cuMbitPerSecond}},
        {"cbCritImageMetadataGPS", {cuMetres, cuKilometres}},
        {"cbCritImageMetadataDateTime", {cuSeconds, cuMinutes, cuHours, cuDays}},
    };
    for (const auto &row : table)
        if (qstrcmp(row.box, checkBox) == 0)
            return index >= 0 && size_t(index) < row.units.size() ? row.units[size_t(index)]
                                                                 : int32_t(cuNone);
    return cuNone;
}

bool TStartGate::Accept(uint32_t nowTick, bool ctrl, bool alt, bool esc) {
    if (ctrl || alt) return false;
    if (!esc && LastTick != 0 && uint32_t(nowTick - LastTick) < 1500u) return false;
    LastTick = nowTick ? nowTick : 1;
    return true;
}

bool WaitDatabaseReady(const std::function<bool()> &ready, const std::function<uint64_t()> &now,
                       const std::function<void(uint32_t)> &sleep) {
    const uint64_t start = now();
    if (ready()) return true;
    for (int32_t loop = 1;; ++loop) {
        if (now() - start >= 10001) {
            if (gLogs)
                gLogs->Log(QStringLiteral("Main"), __LINE__, QStringLiteral("CmdLineAutoStart"),
                           QStringLiteral("Waitting for DbLite Ready. TimeOut!"), llError,
                           QStringLiteral("LoopId=%1").arg(loop));
            return false;
        }
        if (gLogs)
            gLogs->Log(QStringLiteral("Main"), __LINE__, QStringLiteral("CmdLineAutoStart"),
                       QStringLiteral("Waitting for DbLite Ready"), llWarning,
                       QStringLiteral("LoopId=%1").arg(loop));
        sleep(200);
        if (ready()) return true;
    }
}

QString CountBadge(int count) {
    if (count <= 0) return {};
    return QString(QChar(char16_t(0x2460 + std::min(count, 20) - 1)));
}

QString CaptionWithBadge(const QString &caption, int count) {
    auto isBadge = [](QChar c) {
        return (c.unicode() >= 0x2460 && c.unicode() <= 0x2473) || c.unicode() == 0x24EA;
    };
    // The trailing blanks stay where they are.
    qsizetype end = caption.size();
    while (end > 0 && caption.at(end - 1).isSpace()) --end;
    QString text = caption.left(end);
    const QString tail = caption.mid(end);
    if (!text.isEmpty() && isBadge(text.back())) {
        text.chop(1);
        if (text.endsWith(u' ')) text.chop(1);
    }
    if (count > 0) text += u' ' + CountBadge(count);
    return text + tail;
}
