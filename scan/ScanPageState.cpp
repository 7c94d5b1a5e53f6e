/*
 * Turns the scan page's copied control state into a scan's inputs, and checks that state first.
 * CheckScanPage gathers every reason the page cannot start, as translated texts. BuildScanParams,
 * BuildIdentifyParams and BuildScanCriteria then convert the same state; where a text cannot be
 * read, the builders put a default in its place rather than failing. Mask texts go through
 * SplitMasks and MaskFault, size texts through PageSizeBytes and dates through PageFileTime, while
 * FilterPage reads the media filter controls by name. ScanPageRows describes each criteria and
 * filter row as a spec string that RowBox, RowDependents and PageRowUnit read. A start-click gate,
 * a database wait loop and the count-badge caption helpers complete the file.
 */
#include "scan/ScanPageState.h"

#include "core/Logs.h"
#include "core/Masks.h"
#include "startup/Lang.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <optional>

namespace {

// Earliest and latest dates the date filter takes: FILETIME starts in 1601 and the filter's
// "no upper bound" is the last day of 9999.
const QDate kFirstDate(1601, 1, 2);
const QDate kLastDate(9999, 12, 30);

// Masks split as the identification splits them (at "|" and at line breaks); ";" also parts
// the masks the user types in the name box.
QStringList SplitMasks(const QString &text) {
    // "*.jpg; *.png|" followed by a line break gives two masks, "*.jpg" and "*.png".
    // SkipEmptyParts drops the empty pieces, and the trimmed test drops pieces made only of
    // blanks.
    QStringList out;
    for (const QString &m : text.split(QRegularExpression(QStringLiteral("[|;\\r\\n]")),
                                       Qt::SkipEmptyParts))
        if (!m.trimmed().isEmpty()) out << m.trimmed();
    return out;
}

// Why a mask cannot be used, or an empty text: a set "[" never closed, or the escape character
// at the end with nothing to take literally.
QString MaskFault(const QString &mask, QChar escape) {
    // Outside a set, the escape takes the next character literally. Inside a set the escape is not
    // special, and only ']' closes the set. For example, "a[b" leaves a set open, and a mask
    // ending in the escape character has nothing after it. "[]]" and "[!]]" are whole sets because
    // their first ']' belongs to them.
    bool inSet = false;
    for (qsizetype i = 0; i < mask.size(); ++i) {
        const QChar c = mask.at(i);
        if (!inSet && c == escape) {
            if (i + 1 >= mask.size()) return GetLangString(19954);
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
    return inSet ? GetLangString(19955) : QString();
}

int32_t TriState(bool on, bool invert) {
    // Gives 0 when the filter is off, 1 when it is on, and -1 when it is on and inverted.
    return !on ? 0 : invert ? -1 : 1;
}

} // namespace

bool PageSizeBytes(const QString &text, int32_t unitIndex, uint64_t *bytes) {
    // After trimming, only plain digits pass, so "-1", "1.5" and "1 024" are refused. unitIndex 0
    // to 3 multiplies by 1024 to that power: "5" with index 2 is 5 × 1048576 = 5242880 bytes. The
    // product is taken in long double, so a count too large for 64 bits is refused against
    // kFileSizeNoMax instead of wrapping.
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
    // The epoch is fixed in UTC, so the difference is taken between two UTC instants.
    const QDateTime epoch(QDate(1601, 1, 1), QTime(0, 0), Qt::UTC);
    const qint64 ms = epoch.msecsTo(utc);
    // FILETIME counts 100-nanosecond ticks, 10000 per millisecond, so one second after the 1601
    // epoch gives 10,000,000. A moment at or before the epoch gives 0.
    return ms <= 0 ? 0 : uint64_t(ms) * 10000u;
}

QStringList CheckScanPage(const TScanPageState &s) {
    // Every problem is collected rather than stopping at the first; an empty list means the page
    // can start.
    QStringList faults;
    if (s.Locations.empty() && s.CompareFiles.isEmpty() && s.SearchFiles.isEmpty())
        faults << GetLangString(19663);
    for (const TScanPath &p : s.Locations)
        if (!QFileInfo(p.Path).isDir()) faults << GetLangStringArg(19664, p.Path);
    for (const QString &f : s.CompareFiles + s.SearchFiles)
        if (!QFileInfo(f).isFile()) faults << GetLangStringArg(19665, f);
    // Mode 0 needs no media kind; any other mode needs at least one of images, videos and audio.
    if (s.Mode != 0 && !s.Images && !s.Videos && !s.Audios) faults << GetLangString(19666);
    // The similarity slider has seven positions, 0 to 6.
    if (s.SliderPosition < 0 || s.SliderPosition > 6) faults << GetLangString(19667);
    if (s.NameFilter) {
        // This is the same split BuildScanParams uses, so the check sees exactly the masks the
        // scan will receive.
        const QStringList masks = SplitMasks(s.NameMasks);
        if (masks.isEmpty()) faults << GetLangString(19668);
        for (const QString &m : masks)
            if (const QString why = MaskFault(m, QChar(kNameMaskEscape)); !why.isEmpty())
                faults << GetLangStringArgs(19669, m, why);
    }
    if (s.PathFilter) {
        const QStringList masks = SplitMasks(s.PathMasks);
        if (masks.isEmpty()) faults << GetLangString(19670);
        for (const QString &m : masks)
            if (const QString why = MaskFault(m, QChar(kPathMaskEscape)); !why.isEmpty())
                faults << GetLangStringArgs(19671, m, why);
    }
    if (s.DateFilter) {
        const bool fromOk = s.DateFrom.isValid() && s.DateFrom.date() >= kFirstDate &&
                            s.DateFrom.date() <= kLastDate;
        const bool toOk = s.DateTo.isValid() && s.DateTo.date() >= kFirstDate &&
                          s.DateTo.date() <= kLastDate;
        // Both ends must be valid and inside kFirstDate..kLastDate before their order is compared.
        // An invalid end reports only 19672, never 19673.
        if (!fromOk || !toOk)
            faults << GetLangString(19672);
        else if (s.DateTo < s.DateFrom)
            faults << GetLangString(19673);
    }
    if (s.SizeFilter) {
        uint64_t lo = 0, hi = 0;
        const bool loOk = PageSizeBytes(s.SizeMinText, s.SizeMinUnit, &lo);
        const bool hiOk = PageSizeBytes(s.SizeMaxText, s.SizeMaxUnit, &hi);
        if (!loOk) faults << GetLangStringArg(19674, s.SizeMinText);
        if (!hiOk) faults << GetLangStringArg(19675, s.SizeMaxText);
        // The order is compared only when both texts were read, so a bad text is reported once.
        if (loOk && hiOk && hi < lo) faults << GetLangString(19676);
    }
    if (s.ScanArchives) {
        uint64_t bytes = 0;
        if (!PageSizeBytes(s.ArchivesSizeMaxText, s.ArchivesSizeMaxUnit, &bytes))
            faults << GetLangStringArg(19550, s.ArchivesSizeMaxText);
        if (!PageSizeBytes(s.ArchivesFileSizeMaxText, s.ArchivesFileSizeMaxUnit, &bytes))
            faults << GetLangStringArg(19551, s.ArchivesFileSizeMaxText);
    }
    const TPageCrit *crits[] = {&s.FileName, &s.FileExt,      &s.FilePath,
                                &s.FileDay,  &s.FileDateTime, &s.FileSize};
    // One message covers every criterion that is switched on with a negative value; the loop stops
    // at the first one.
    for (const TPageCrit *c : crits)
        if (c->On && c->Value < 0) {
            faults << GetLangString(19677);
            break;
        }
    return faults;
}

TScanParams BuildScanParams(const TScanPageState &s, int32_t searchId, int32_t threadsAsked,
                            bool crashMode, int32_t cores) {
    TScanParams p;
    p.SearchId = searchId;
    // Crash mode forces one thread. Otherwise the order is: an explicit request, then the page's
    // nonzero MaxThreadsIndex taken as a count, then the core count with a floor of 1. With no
    // request, index 0 and cores 0, the scan gets 1 thread.
    p.NumMaxThread = crashMode           ? 1
                     : threadsAsked != 0 ? threadsAsked
                     : s.MaxThreadsIndex ? s.MaxThreadsIndex
                                         : std::max(1, cores);
    // Each mode is on as soon as its list holds any file.
    p.SearchFilesMode = !s.SearchFiles.isEmpty();
    p.CompareFilesMode = !s.CompareFiles.isEmpty();
    // Hidden folders are scanned only when they are asked for and not skipped by SkipHiddenDir.
    p.ScanHiddenFolders = s.ScanHiddenFolders && !s.SkipHiddenDir;
    p.ScanHiddenFiles = s.ScanHiddenFiles;
    p.ScanSystemFolders = s.ScanSystemFolders;
    p.FollowJunctionPoints = s.FollowJunctionPoints;
    p.ProcessExcludedFiles = s.ProcessExcludedFiles;
    p.ScanArchives = s.ScanArchives;
    p.ScanArchivesUnalterable = s.ArchivesUnalterable;
    p.ArchivesLikeFolder = s.ArchivesLikeFolder;
    // CheckScanPage refuses bad archive sizes while archives are scanned; otherwise they are
    // not read, and a text left bad sets no limit.
    if (!PageSizeBytes(s.ArchivesSizeMaxText, s.ArchivesSizeMaxUnit, &p.ArchivesSizeMax))
        p.ArchivesSizeMax = UINT64_MAX;
    if (!PageSizeBytes(s.ArchivesFileSizeMaxText, s.ArchivesFileSizeMaxUnit,
                       &p.ArchivesFileSizeMax))
        p.ArchivesFileSizeMax = UINT64_MAX;
    p.ItemDateType = s.ItemDateType;
    p.FilterFileNameMode = int8_t(TriState(s.NameFilter, s.NameInvert));
    // The masks travel re-joined with '|', so "a; b" becomes "a|b".
    p.FilterFileNameMasks = SplitMasks(s.NameMasks).join(u'|');
    p.FilterPathMode = int8_t(TriState(s.PathFilter, s.PathInvert));
    p.FilterPathMasks = SplitMasks(s.PathMasks).join(u'|');
    p.FilterFileDateMode = int8_t(TriState(s.DateFilter, s.DateInvert));
    // With the date filter off, the range spans 0 to kFileDateNoMax. The size range below likewise
    // spans 0 to kFileSizeNoMax, and each size text left unreadable falls back to its open end.
    p.FilterFileDateMin = s.DateFilter ? PageFileTime(s.DateFrom) : 0;
    p.FilterFileDateMax = s.DateFilter ? PageFileTime(s.DateTo) : kFileDateNoMax;
    p.FilterFileSizeMode = int8_t(TriState(s.SizeFilter, s.SizeInvert));
    uint64_t lo = 0, hi = kFileSizeNoMax;
    if (s.SizeFilter) {
        if (!PageSizeBytes(s.SizeMinText, s.SizeMinUnit, &lo)) lo = 0;
        if (!PageSizeBytes(s.SizeMaxText, s.SizeMaxUnit, &hi)) hi = kFileSizeNoMax;
    }
    p.FilterFileSizeMin = lo;
    p.FilterFileSizeMax = hi;
    p.FilterFileSizeSlowMin = uint64_t(s.FileSizeSlowMin);
    // A slow maximum of 0 means no maximum.
    p.FilterFileSizeSlowMax = s.FileSizeSlowMax != 0 ? uint64_t(s.FileSizeSlowMax) : kFileSizeNoMax;
    p.DuplicateFoldersFastMode = s.DuplFoldersFastMode;
    p.bCompareCodecByFamily = s.CompareCodecByFamily;
    p.bRegroupEmptyMetadata = s.RegroupEmptyMetadata;
    p.ImageMargin100Value = s.ImageMarginValue;
    p.ImageMargin100Mode = s.ImageMarginMode;
    p.bCompareDurationAudio = s.CompareDurationAudio;
    p.bCompareDurationVideo = s.CompareDurationVideo;
    // Default search is on only when SimilarContentSearchMode is 0.
    p.SimilarContentSearchDefault = s.SimilarContentSearchMode == 0;
    p.VideoAnalysisMode = s.VideoAnalysisMode;
    return p;
}

identify::IdentifyParams BuildIdentifyParams(const TScanPageState &s, const TScanParams &params) {
    identify::IdentifyParams ip;
    // The slice assignment copies every TScanParams field, so the identification starts from the
    // same limits and filters as the scan.
    static_cast<TScanParams &>(ip) = params;
    ip.SearchFiles = s.SearchFiles;
    ip.CriteriaMode = s.Mode;
    // Automatic: the machine's logical processors walk each disk together (a disk whose first
    // folders come off a moving head keeps to a few).
    ip.WalkThreads = 0;
    const bool media = s.Mode != 0;
    // Kind 0 runs only in mode 0. Kinds 1 to 3 (images, videos, audio) run only in a media mode
    // with their box set. Mode 1 with only images ticked gives false, true, false, false.
    ip.KindEnabled[0] = !media;
    ip.KindEnabled[1] = media && s.Images;
    ip.KindEnabled[2] = media && s.Videos;
    ip.KindEnabled[3] = media && s.Audios;
    return ip;
}

bool GroupsWith1ItemAvailable(const TScanPageState &s) {
    // Groups of one item exist in mode 2, or in mode 0 when different contents are allowed;
    // BuildScanCriteria shows them only in those cases.
    return s.Mode == 2 || (s.Mode == 0 && s.AllowDifferentContents);
}

namespace {

// The filter rows' controls as the page copied them in, read in the units the item tests use.
struct FilterPage {
    // The state is held by reference, so a FilterPage must not outlive the TScanPageState it
    // reads.
    const TScanPageState &s;

    QString Text(const QByteArray &name) const {
        // A name missing from MediaFilt reads as an empty text. Below, that means off for On, 0
        // for Number and Seconds, and NaN for Real.
        return s.MediaFilt.value(QLatin1String(name)).trimmed();
    }
    bool On(const QByteArray &box) const { return Text(box) == u"1"; }
    // A whole number of zero or more; a longer run of digits than 32 bits hold keeps the largest
    // value rather than wrapping, anything else is 0.
    int32_t Number(const QByteArray &name) const {
        const QString t = Text(name);
        bool ok = false;
        const qulonglong v = t.toULongLong(&ok);
        // "42" gives 42, and "5000000000" clamps to INT32_MAX. A run of digits past 64 bits fails
        // the parse but matches the pattern, so it also gives INT32_MAX, while "4x" gives 0.
        if (ok) return int32_t(std::min<qulonglong>(v, INT32_MAX));
        static const QRegularExpression digits(QStringLiteral("^\\d+$"));
        return digits.match(t).hasMatch() ? INT32_MAX : 0;
    }
    // A list's selected index is read from its text with the same rules as Number.
    int32_t Index(const QByteArray &name) const { return Number(name); }
    // A decimal number with "." or "," as its separator; NaN when there is none.
    double Real(const QString &t) const {
        bool ok = false;
        // "1,5" and "1.5" both read as 1.5; an infinite result is refused like text.
        const double v = QString(t).replace(u',', u'.').toDouble(&ok);
        return ok && std::isfinite(v) ? v : std::nan("");
    }
    // The shown wall-clock date and time in seconds since 1970, read as UTC the way the media
    // dates are (their fields carry no zone); 0 for no valid date.
    uint32_t Seconds(const QByteArray &name) const {
        QDateTime d = QDateTime::fromString(Text(name), Qt::ISODate);
        if (!d.isValid()) return 0;
        // The parsed wall-clock fields are reattached to UTC, so "2020-01-01T00:00:00" gives
        // 1577836800 whatever the local zone. Dates before 1970 clamp to 0, the same as no date.
        d = QDateTime(d.date(), d.time(), QTimeZone::utc());
        return uint32_t(std::clamp<int64_t>(d.toSecsSinceEpoch(), 0, UINT32_MAX));
    }
    // The unit of item `index` of a list; cuNone past its end.
    static int32_t Unit(std::initializer_list<int32_t> units, int32_t index) {
        // Unit({cuSeconds, cuMinutes}, 1) is cuMinutes; index 2 or -1 gives cuNone.
        return index >= 0 && size_t(index) < units.size() ? *(units.begin() + index)
                                                          : int32_t(cuNone);
    }
    // A value with the unit of its list item, converted to the unit the test reads.
    void Amount(TCritValue &v, const QByteArray &edit, const QByteArray &list,
                std::initializer_list<int32_t> units, int32_t to) const {
        // A list index past its units leaves the value in the target unit. With list index 1 of
        // {cuSeconds, cuMinutes, cuHours, cuDays}, the edit's number is taken as minutes, and
        // ConvertTo then brings it to cuSeconds.
        const int32_t unit = Unit(units, Index(list));
        v.Set(Number(edit), unit == cuNone ? to : unit);
        v.ConvertTo(to);
    }
    // A text filter: wildcards when it has a "*" or "?".
    void Words(TCritValueS &v, int32_t &delta, const QByteArray &box, const QByteArray &edit,
               const QByteArray &deltaEdit) const {
        // A box that is off leaves both the value and its delta untouched.
        if (!On(box)) return;
        const QString t = Text(edit);
        const bool wild = t.contains(u'*') || t.contains(u'?');
        v.Set(t, wild ? cuTextWildcards : cuText);
        delta = Number(deltaEdit);
    }
};

// "4:3", "16/9" or "1.333": width over height.
float ProportionOf(const FilterPage &p, const QString &t) {
    // The cut is the later of ':' and '/', since an absent one is -1. "16/9" gives 16 over 9,
    // about 1.778. "4:0" or "4:" has no positive height and gives NaN. "1.333" has no cut and is
    // read whole.
    const qsizetype cut = std::max(t.indexOf(u':'), t.indexOf(u'/'));
    if (cut < 0) return float(p.Real(t));
    const double w = p.Real(t.left(cut).trimmed()), h = p.Real(t.mid(cut + 1).trimmed());
    return h > 0 ? float(w) / float(h) : std::nanf("");
}

// The codec lists' items as the codec families the items report. The video list leaves out the
// families that have no item of their own.
constexpr uint8_t kVideoCodecFamilyOfItem[] = {0,  1,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                               12, 13, 14, 15, 16, 17, 18, 20, 21, 22};
constexpr uint8_t kAngleOrientationOfItem[] = {1, 8, 6, 3}; // 0°, +90°, -90°, 180°

// The filters shared by images and videos, from the rows named with `kind` ("Image"/"Video").
template <class B>
void ReadVisualFilters(const FilterPage &p, const char *kind, B &b) {
    // n turns a pattern into a control name: "cbFilt#Proportion" with kind Image becomes
    // "cbFiltImageProportion".
    const QByteArray k(kind);
    auto n = [&k](const char *pattern) { return QByteArray(pattern).replace("#", k); };
    if (p.On(n("cbFilt#Proportion"))) {
        // The typed text goes along with the parsed ratio, which is NaN when the text is
        // unreadable.
        b.Proportion.Set(ProportionOf(p, p.Text(n("eFilt#Proportion"))), cuNumber,
                         p.Text(n("eFilt#Proportion")));
        b.ProportionDelta.Set(p.Number(n("eFilt#ProportionDelta")), cuPercent);
    }
    if (p.On(n("cbFilt#Dimension"))) {
        // Full 32-bit values: a width of 70000 stays 70000 rather than its low 16 bits.
        b.Width.Set(p.Number(n("eFilt#DimensionWidth")), cuPixels);
        b.Height.Set(p.Number(n("eFilt#DimensionHeight")), cuPixels);
        // The two rows name their tolerance list differently, cmbFiltImageDimensionDelta and
        // cmbFiltVideoDimension, matching ScanPageRows. Its index picks percent (0) or pixels (1).
        const QByteArray list = k == "Image" ? n("cmbFilt#DimensionDelta") : n("cmbFilt#Dimension");
        b.DimensionDelta.Set(p.Number(n("eFilt#DimensionDelta")),
                             FilterPage::Unit({cuPercent, cuPixels}, p.Index(list)));
    }
    if (p.On(n("cbFilt#Orientation")))
        b.Orientation.Set(uint8_t(std::clamp(p.Index(n("cmbFilt#Orientation")), 0, 2)), cuNumber);
    if (p.On(n("cbFilt#Angle"))) {
        // The index is clamped to the four entries of kAngleOrientationOfItem, so it stays inside
        // that table.
        const int32_t i = std::clamp(p.Index(n("cmbFilt#Angle")), 0, 3);
        b.Angle.Set(kAngleOrientationOfItem[i], cuNumber);
    }
    p.Words(b.DeviceName, b.iDeviceNameDelta, n("cbFilt#MetadataDeviceName"),
            n("eFilt#MetadataDeviceName"), n("eFilt#MetadataDeviceNameDelta"));
    if (p.On(n("cbFilt#MetadataDay"))) {
        // The day is given in seconds since 1970 and its tolerance in days.
        b.Day.Set(p.Seconds(n("dtpFilt#MetadataDay")), cuSeconds);
        b.DayDelta.Set(p.Number(n("eFilt#MetadataDayDelta")), cuDays);
    }
    if (p.On(n("cbFilt#MetadataDateTime"))) {
        b.DateTime.Set(p.Seconds(n("dtpFilt#MetadataDateTime")), cuSeconds);
        p.Amount(b.DateTimeDelta, n("eFilt#MetadataDateTimeDelta"),
                 n("cmbFilt#MetadataDateTimeDelta"), {cuSeconds, cuMinutes, cuHours, cuDays},
                 cuSeconds);
    }
    if (p.On(n("cbFilt#MetadataGPS"))) {
        // "latitude, longitude" (or two numbers apart by blanks or ";").
        static const QRegularExpression number(QStringLiteral("[-+]?\\d+(?:\\.\\d+)?"));
        QList<double> at;
        // Commas split numbers here, so decimals must use '.'. "48.85, 2.35" gives two numbers,
        // while "48,85 2,35" gives four and counts as no position.
        for (auto it = number.globalMatch(p.Text(n("eFilt#MetadataGPS"))); it.hasNext();)
            at << p.Real(it.next().captured());
        const bool two = at.size() == 2;
        // A missing position is the unknown one, which no item is near.
        b.Latitude.Set(two ? float(at[0]) : -32768.0f, cuNumber);
        b.Longitude.Set(two ? float(at[1]) : -32768.0f, cuNumber);
        // The distance tolerance is read in metres or kilometres, as its list says, and kept in
        // metres.
        p.Amount(b.GPSDelta, n("eFilt#MetadataGPSDelta"), n("cmbFilt#MetadataGPSDelta"),
                 {cuMetres, cuKilometres}, cuMetres);
    }
}

void ReadMediaFilters(const TScanPageState &s, TScanCriteria &c) {
    // Images and videos share one row layout; the video-only rows and the audio rows follow.
    const FilterPage p{s};
    ReadVisualFilters(p, "Image", c.Image);
    ReadVisualFilters(p, "Video", c.Video);
    TVideoCriteria &v = c.Video;
    if (p.On("cbFiltVideoFPS")) {
        const double fps = p.Real(p.Text("eFiltVideoFPS"));
        // The rate is kept in thousandths: "29.97" gives 29970 and "25,5" gives 25500. A text that
        // is not a number gives 0. The text itself goes along as the third argument.
        v.Fps.Set(std::isfinite(fps) ? int32_t(std::clamp(std::lround(fps * 1000), 0L, long(INT32_MAX)))
                                     : 0,
                  cuNumber, p.Text("eFiltVideoFPS"));
        v.FpsDelta.Set(p.Number("eFiltVideoFPSDelta"), cuPercent);
    }
    auto rates = [&p](TCritValue &rate, TCritValue &delta, const char *box, const char *edit,
                      const char *list, const char *deltaEdit) {
        if (!p.On(box)) return;
        p.Amount(rate, edit, list, {cuBitPerSecond, cuKbitPerSecond, cuMbitPerSecond},
                 cuBitPerSecond);
        delta.Set(p.Number(deltaEdit), cuPercent);
    };
    auto duration = [&p](TCritValue &d, TCritValue &delta, const char *box, const char *edit,
                         const char *list, const char *deltaEdit, const char *deltaList) {
        if (!p.On(box)) return;
        p.Amount(d, edit, list, {cuMilliseconds, cuSeconds, cuMinutes, cuHours}, cuMilliseconds);
        p.Amount(delta, deltaEdit, deltaList, {cuMilliseconds, cuSeconds, cuMinutes},
                 cuMilliseconds);
    };
    rates(v.Bitrate, v.BitrateDelta, "cbFiltVideoBitrate", "eFiltVideoBitrate",
          "cmbFiltVideoBitrate", "eFiltVideoBitrateDelta");
    duration(v.Duration, v.DurationDelta, "cbFiltVideoDuration", "eFiltVideoDuration",
             "cmbFiltVideoDuration", "eFiltVideoDurationDelta", "cmbFiltVideoDurationDelta");
    if (p.On("cbFiltVideoCodec")) {
        // The index is clamped to the last of the 21 list items, and kVideoCodecFamilyOfItem maps
        // each item to its family.
        const int32_t i = std::clamp<int32_t>(p.Index("cmbFiltVideoCodec"), 0,
                                              int32_t(std::size(kVideoCodecFamilyOfItem)) - 1);
        v.Codec.Set(kVideoCodecFamilyOfItem[i], cuNumber);
    }
    TAudioCriteria &a = c.Audio;
    p.Words(a.Title, a.iTitleDelta, "cbFiltAudioMetadataTitle", "eFiltAudioMetadataTitle",
            "eFiltAudioMetadataTitleDelta");
    p.Words(a.Album, a.iAlbumDelta, "cbFiltAudioMetadataAlbum", "eFiltAudioMetadataAlbum",
            "eFiltAudioMetadataAlbumDelta");
    p.Words(a.Artist, a.iArtistDelta, "cbFiltAudioMetadataArtist", "eFiltAudioMetadataArtist",
            "eFiltAudioMetadataArtistDelta");
    p.Words(a.Genre, a.iGenreDelta, "cbFiltAudioMetadataGenre", "eFiltAudioMetadataGenre",
            "eFiltAudioMetadataGenreDelta");
    p.Words(a.Comment, a.iCommentDelta, "cbFiltAudioMetadataComment",
            "eFiltAudioMetadataComment", "eFiltAudioMetadataCommentDelta");
    if (p.On("cbFiltAudioMetadataYear")) {
        a.Year.Set(p.Number("eFiltAudioMetadataYear"), cuNumber);
        a.YearDelta.Set(p.Number("eFiltAudioMetadataYearDelta"), cuYears);
    }
    if (p.On("cbFiltAudioSampleRate")) {
        a.SampleRate.Set(p.Number("eFiltAudioSampleRate"), cuNumber);
        a.SampleRateDelta.Set(p.Number("eFiltAudioSampleRateDelta"), cuPercent);
    }
    rates(a.Bitrate, a.BitrateDelta, "cbFiltAudioBitrate", "eFiltAudioBitrate",
          "cmbFiltAudioBitrate", "eFiltAudioBitrateDelta");
    duration(a.Duration, a.DurationDelta, "cbFiltAudioDuration", "eFiltAudioDuration",
             "cmbFiltAudioDuration", "eFiltAudioDurationDelta", "cmbFiltAudioDurationDelta");
    if (p.On("cbFiltAudioCodec"))
        a.Codec.Set(uint8_t(std::clamp<int32_t>(p.Index("cmbFiltAudioCodec"), 0, 15)), cuNumber);
}

} // namespace

TScanCriteria BuildScanCriteria(const TScanPageState &s) {
    TScanCriteria c;
    c.iMode = s.Mode;
    // Groups of one item are shown only when asked for and available in the mode.
    c.bDisplayGroupsWith1Item = s.DisplayGroupsWith1Item && GroupsWith1ItemAvailable(s);
    c.bSameContent = s.Mode == 0 && !s.AllowDifferentContents;
    // The slider is reversed: position 0 gives sensibility 6 and position 6 gives 0. Out-of-range
    // positions are clamped first.
    c.iSensibility = 6 - std::clamp(s.SliderPosition, 0, 6);
    // A switched-off criterion is -1; a switched-on one keeps its value, floored at 0.
    auto intCrit = [](const TPageCrit &p) { return p.On ? std::max(0, p.Value) : -1; };
    c.iSameFileName = intCrit(s.FileName);
    c.iSameExtension = intCrit(s.FileExt);
    c.iSamePath = intCrit(s.FilePath);
    c.iSameDay = intCrit(s.FileDay);
    if (s.FileSize.On) {
        // The list index goes through PageRowUnit's cbCritFileSize units, and the value is then
        // converted to bytes.
        c.SameSize.Set(std::max(0, s.FileSize.Value),
                       PageRowUnit("cbCritFileSize", s.FileSize.UnitIndex));
        c.SameSize.ConvertTo(cuBytes);
    }
    if (s.FileDateTime.On) {
        // The date-time tolerance goes through its own list in the same way and ends in
        // milliseconds.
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
    // The media tabs' tolerances, each in the unit the comparisons read.
    auto crit = [&s](const char *box) {
        // The row is looked up by box name, and only a switched-on row yields a value.
        const TPageCrit p = s.MediaCrit.value(QString::fromLatin1(box));
        return p.On ? std::optional<TPageCrit>(p) : std::nullopt;
    };
    auto value = [&](TCritValue &v, const char *box, int32_t unit, int32_t to) {
        const std::optional<TPageCrit> p = crit(box);
        if (!p) return;
        // A fixed unit wins over the row's list; with neither, the value is a plain number.
        // Percent and pixel values stay as set and are never converted. For example, the duration
        // row with list index 0 stays a percentage, while index 2 is minutes converted to
        // milliseconds.
        const int32_t from = unit != cuNone ? unit : PageRowUnit(box, p->UnitIndex);
        v.Set(std::max(0, p->Value), from == cuNone ? cuNumber : from);
        if (to != cuNone && v.iUnit != cuPercent && v.iUnit != cuPixels) v.ConvertTo(to);
    };
    auto tolerance = [&](int32_t &v, const char *box) {
        // A switched-off row leaves the criterion's earlier value in place.
        if (const std::optional<TPageCrit> p = crit(box)) v = std::max(0, p->Value);
    };
    // The flag is true exactly when the row's box is on.
    auto yes = [&](bool &v, const char *box) { v = crit(box).has_value(); };
    // The proportion and device-name rows have a fixed unit. The dimension rows take percent or
    // pixels from their list, and no conversion target is given for them.
    value(c.Image.SameProportion, "cbCritImageProportion", cuPercent, cuNone);
    value(c.Image.SameDimension, "cbCritImageDimension", cuNone, cuNone);
    value(c.Image.SameDeviceName, "cbCritImageMetadataDeviceName", cuNumber, cuNone);
    tolerance(c.Image.iSameDay, "cbCritImageMetadataDay");
    value(c.Image.SamePeriod, "cbCritImageMetadataDateTime", cuNone, cuSeconds);
    value(c.Image.SamePositionGPS, "cbCritImageMetadataGPS", cuNone, cuMetres);
    value(c.Video.SameProportion, "cbCritVideoProportion", cuPercent, cuNone);
    value(c.Video.SameDimension, "cbCritVideoDimension", cuNone, cuNone);
    yes(c.Video.bSameOrientation, "cbCritVideoOrientation");
    yes(c.Video.bSameAngle, "cbCritVideoAngle");
    tolerance(c.Video.iSameFps, "cbCritVideoFPS");
    tolerance(c.Video.iSameBitrate, "cbCritVideoBitrate");
    value(c.Video.SameDuration, "cbCritVideoDuration", cuNone, cuMilliseconds);
    yes(c.Video.bSameCodec, "cbCritVideoCodec");
    value(c.Video.SameDeviceName, "cbCritVideoMetadataDeviceName", cuNumber, cuNone);
    tolerance(c.Video.iSameDay, "cbCritVideoMetadataDay");
    value(c.Video.SamePeriod, "cbCritVideoMetadataDateTime", cuNone, cuSeconds);
    value(c.Video.SamePositionGPS, "cbCritVideoMetadataGPS", cuNone, cuMetres);
    tolerance(c.Audio.iSameSamplingRate, "cbCritAudioSampleRate");
    tolerance(c.Audio.iSameBitrate, "cbCritAudioBitrate");
    value(c.Audio.SameDuration, "cbCritAudioDuration", cuNone, cuMilliseconds);
    yes(c.Audio.bSameCodec, "cbCritAudioCodec");
    tolerance(c.Audio.iSameYear, "cbCritAudioMetadataYear");
    tolerance(c.Audio.iSameTitle, "cbCritAudioMetadataTitle");
    tolerance(c.Audio.iSameAlbum, "cbCritAudioMetadataAlbum");
    tolerance(c.Audio.iSameArtist, "cbCritAudioMetadataArtist");
    tolerance(c.Audio.iSameGenre, "cbCritAudioMetadataGenre");
    tolerance(c.Audio.iSameComment, "cbCritAudioMetadataComment");
    // The filters are read after the criteria, and CalculateConstants runs last, once every field
    // is set.
    ReadMediaFilters(s, c);
    c.CalculateConstants();
    return c;
}

// A number edit's caption is "value^max": the edit refuses more digits than the maximum has and
// brings a larger value back to the maximum. "±" and the unit sign are labels around it.
const std::vector<TPageRow> &ScanPageRows() {
    // The list is built once, on first use. Each spec is a set of space-separated items of the
    // form "P:name" or "P:name=text", where P is a one-letter prefix. For K items, the text lists
    // the choices separated by '|'. For the rows PageRowUnit knows, its unit lists follow the same
    // order as these choices.
    static const std::vector<TPageRow> rows = {
        // Criteria: file properties.
        {"tsCritProperties", "C:cbCritFileName L:lFileName=± N:eCritFileName=0^99 L:lFileNameUnit=α"},
        {"tsCritProperties", "C:cbCritFileExt L:lFileExt=± N:eCritFileExt=0^99 L:lFileExtUnit=α"},
        {"tsCritProperties", "C:cbCritFilePath L:lFilePath=± N:eCritFilePath=0^99 L:lFilePathUnit=α"},
        {"tsCritProperties",
         "C:cbCritFileDay L:lFileDay=± N:eCritFileDay=0^99999999 L:lFileDateDays=days"},
        {"tsCritProperties",
         "C:cbCritFileDateTime L:lFileDateTime=± N:eCritFileDateTime=2^99999999 "
         "K:cmbCritFileDateTime=ms|s|min|h|d"},
        {"tsCritProperties",
         "C:cbCritFileSize L:lFileSize=± N:eCritFileSize=0^99999999 K:cmbCritFileSize=%|B|kB|MB|GB"},
        // Criteria: images.
        {"tsCritImage", "C:cbCritImageRot"},
        {"tsCritImage", "C:cbCritImageSym"},
        {"tsCritImage", "C:cbCritImageNegative"},
        {"tsCritImage",
         "C:cbCritImageProportion L:lCritImageProportion=± N:eCritImageProportion=0^100 "
         "L:lCritImageProportionUnit=%"},
        {"tsCritImage",
         "C:cbCritImageDimension L:lCritImageDimension=± N:eCritImageDimension=0^99999999 "
         "K:cmbCritImageDimension=%|px"},
        {"tsCritImage", "C:cbCritImageOrientation"},
        {"tsCritImage", "C:cbCritImageAngle"},
        {"tsCritImage",
         "C:cbCritImageMetadataDeviceName L:lCritImageMetadataDeviceName=± "
         "N:eCritImageMetadataDeviceName=0^99 L:lCritImageMetadataDeviceNameUnit=α"},
        {"tsCritImage",
         "C:cbCritImageMetadataDay L:lCritImageMetadataDay=± N:eCritImageMetadataDay=0^99999999 "
         "L:lCritImageMetadataDateDays=days"},
        {"tsCritImage",
         "C:cbCritImageMetadataDateTime L:lCritImageMetadataDateTime=± "
         "N:eCritImageMetadataDateTime=2^99999999 K:cmbCritImageMetadataDateTime=s|min|h|d"},
        {"tsCritImage",
         "C:cbCritImageMetadataGPS L:lCritImageMetadataGPS=± N:eCritImageMetadataGPS=0^99999999 "
         "K:cmbCritImageMetadataGPS=m|km"},
        // Criteria: videos. The duration's tolerance has no separate stepper, so nothing of the
        // row stays usable while its box is off.
        {"tsCritVideo",
         "C:cbCritVideoProportion L:lCritVideoProportion=± N:eCritVideoProportion=0^100 "
         "L:lCritVideoProportionUnit=%"},
        {"tsCritVideo",
         "C:cbCritVideoDimension L:lCritVideoDimension=± N:eCritVideoDimension=0^99999999 "
         "K:cmbCritVideoDimension=%|px"},
        {"tsCritVideo", "C:cbCritVideoOrientation"},
        {"tsCritVideo", "C:cbCritVideoAngle"},
        {"tsCritVideo",
         "C:cbCritVideoFPS L:lCritVideoFPS=± N:eCritVideoFPS=0^100 L:lCritVideoFPSUnit=%_fps"},
        {"tsCritVideo",
         "C:cbCritVideoBitrate L:lCritVideoBitrate=± N:eCritVideoBitrate=0^100 "
         "L:lCritVideoBitrateUnit=%_kbps"},
        {"tsCritVideo",
         "C:cbCritVideoDuration L:lCritVideoDuration=± N:eCritVideoDuration=5^99999999 "
         "K:cmbCritVideoDuration=%|s|min|h|d"},
        {"tsCritVideo", "C:cbCritVideoCodec"},
        {"tsCritVideo",
         "C:cbCritVideoMetadataDeviceName L:lCritVideoMetadataDeviceName=± "
         "N:eCritVideoMetadataDeviceName=0^99 L:lCritVideoMetadataDeviceNameUnit=α"},
        {"tsCritVideo",
         "C:cbCritVideoMetadataDay L:lCritVideoMetadataDay=± N:eCritVideoMetadataDay=0^99999999 "
         "L:lVideoMetadataDateDays=days"},
        {"tsCritVideo",
         "C:cbCritVideoMetadataDateTime L:lCritVideoMetadataDateTime=± "
         "N:eCritVideoMetadataDateTime=2^99999999 K:cmbCritVideoMetadataDateTime=s|min|h|d"},
        {"tsCritVideo",
         "C:cbCritVideoMetadataGPS L:lCritVideoMetadataGPS=± N:eCritVideoMetadataGPS=0^99999999 "
         "K:cmbCritVideoMetadataGPS=m|km"},
        // Criteria: audio.
        {"tsCritAudio",
         "C:cbCritAudioMetadataTitle L:lCritAudioMetadataTitle=± N:eCritAudioMetadataTitle=0^99 "
         "L:lCritAudioMetadataTitleUnit=α"},
        {"tsCritAudio",
         "C:cbCritAudioMetadataAlbum L:lCritAudioMetadataAlbum=± N:eCritAudioMetadataAlbum=0^99 "
         "L:lCritAudioMetadataAlbumUnit=α"},
        {"tsCritAudio",
         "C:cbCritAudioMetadataArtist L:lCritAudioMetadataArtist=± "
         "N:eCritAudioMetadataArtist=0^99 L:lCritAudioMetadataArtistUnit=α"},
        {"tsCritAudio",
         "C:cbCritAudioMetadataGenre L:lCritAudioMetadataGenre=± N:eCritAudioMetadataGenre=0^99 "
         "L:lCritAudioMetadataGenreUnit=α"},
        {"tsCritAudio",
         "C:cbCritAudioMetadataComment L:lCritAudioMetadataComment=± "
         "N:eCritAudioMetadataComment=0^99 L:lCritAudioMetadataCommentUnit=α"},
        {"tsCritAudio",
         "C:cbCritAudioMetadataYear L:lCritAudioMetadataYear=± N:eCritAudioMetadataYear=0^10 "
         "L:lCritAudioMetadataYear2=years"},
        {"tsCritAudio",
         "C:cbCritAudioSampleRate L:lCritAudioSampleRate=± N:eCritAudioSampleRate=0^100 "
         "L:lCritAudioSampleRateUnit=%_Hz"},
        {"tsCritAudio",
         "C:cbCritAudioBitrate L:lCritAudioBitrate=± N:eCritAudioBitrate=0^100 "
         "L:lCritAudioBitrateUnit=%_kbps"},
        {"tsCritAudio",
         "C:cbCritAudioDuration L:lCritAudioDuration=± N:eCritAudioDuration=5^99999999 "
         "K:cmbCritAudioDuration=%|s|min|h|d"},
        {"tsCritAudio", "C:cbCritAudioCodec"},
        // Filters: file properties.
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
        {"tsFiltProperties", "L:lFiltPropertiesWildcards"},
        // Filters: images.
        {"tsFiltImage",
         "C:cbFiltImageProportion N:eFiltImageProportion L:lFiltImageProportion=± "
         "N:eFiltImageProportionDelta=0^100 L:lFiltImageProportionUnit=%"},
        {"tsFiltImage",
         "C:cbFiltImageDimension N:eFiltImageDimensionWidth L:lFiltImageDimensionX=x "
         "N:eFiltImageDimensionHeight L:lFiltImageDimension=± "
         "N:eFiltImageDimensionDelta=0^99999999 K:cmbFiltImageDimensionDelta=%|px"},
        {"tsFiltImage", "C:cbFiltImageOrientation K:cmbFiltImageOrientation=Portrait|Landscape|Square"},
        {"tsFiltImage", "C:cbFiltImageAngle K:cmbFiltImageAngle=0°|+90°|-90°|180°"},
        {"tsFiltImage",
         "C:cbFiltImageMetadataDeviceName E:eFiltImageMetadataDeviceName "
         "L:lFiltImageMetadataDeviceName=± N:eFiltImageMetadataDeviceNameDelta=0^99 "
         "L:lFiltImageMetadataDeviceNameUnit=α"},
        {"tsFiltImage",
         "C:cbFiltImageMetadataDay D:dtpFiltImageMetadataDay L:lFiltImageMetadataDay=± "
         "N:eFiltImageMetadataDayDelta=0^99999999 L:lFiltImageMetadataDays=days"},
        {"tsFiltImage",
         "C:cbFiltImageMetadataDateTime D:dtpFiltImageMetadataDateTime "
         "L:lFiltImageMetadataDateTime=± N:eFiltImageMetadataDateTimeDelta=2^99999999 "
         "K:cmbFiltImageMetadataDateTimeDelta=s|min|h|d"},
        {"tsFiltImage",
         "C:cbFiltImageMetadataGPS E:eFiltImageMetadataGPS L:lFiltImageMetadataGPS=± "
         "N:eFiltImageMetadataGPSDelta=0^99999999 K:cmbFiltImageMetadataGPSDelta=m|km"},
        {"tsFiltImage", "L:lFiltImageWildcards"},
        // Filters: videos.
        {"tsFiltVideo",
         "C:cbFiltVideoProportion N:eFiltVideoProportion L:lFiltVideoProportion=± "
         "N:eFiltVideoProportionDelta=0^100 L:lFiltVideoProportionUnit=%"},
        {"tsFiltVideo",
         "C:cbFiltVideoDimension N:eFiltVideoDimensionWidth L:lFiltVideoDimensionX=x "
         "N:eFiltVideoDimensionHeight L:lFiltVideoDimension=± "
         "N:eFiltVideoDimensionDelta=0^99999999 K:cmbFiltVideoDimension=%|px"},
        {"tsFiltVideo", "C:cbFiltVideoOrientation K:cmbFiltVideoOrientation=Portrait|Landscape|Square"},
        {"tsFiltVideo", "C:cbFiltVideoAngle K:cmbFiltVideoAngle=0°|+90°|-90°|180°"},
        {"tsFiltVideo",
         "C:cbFiltVideoFPS N:eFiltVideoFPS L:lFiltVideoFPS=± N:eFiltVideoFPSDelta=0^100 "
         "L:lFiltVideoFPSUnit=%_fps"},
        {"tsFiltVideo",
         "C:cbFiltVideoBitrate N:eFiltVideoBitrate K:cmbFiltVideoBitrate=bps|kbps|Mbps "
         "L:lFiltVideoBitrate=± N:eFiltVideoBitrateDelta=0^100 L:lFiltVideoBitrateUnit=%"},
        {"tsFiltVideo",
         "C:cbFiltVideoDuration N:eFiltVideoDuration K:cmbFiltVideoDuration=ms|s|min|h "
         "L:lFiltVideoDuration=± N:eFiltVideoDurationDelta=0^99999999 "
         "K:cmbFiltVideoDurationDelta=ms|s|min"},
        {"tsFiltVideo",
         "C:cbFiltVideoCodec K:cmbFiltVideoCodec=AV1|VPx|H266/VVC|H265/HEVC|H264|H263|MPEG4|H261|"
         "VC1|THEORA|WMV|MPEG1|MPEG2|FFV1|LAGARITH|HUFFYUV|DV|RVx0|AVS|MJPEG|RAW"},
        {"tsFiltVideo",
         "C:cbFiltVideoMetadataDeviceName E:eFiltVideoMetadataDeviceName "
         "L:lFiltVideoMetadataDeviceName=± N:eFiltVideoMetadataDeviceNameDelta=0^99 "
         "L:lFiltVideoMetadataDeviceNameUnit=α"},
        {"tsFiltVideo",
         "C:cbFiltVideoMetadataDay D:dtpFiltVideoMetadataDay L:lFiltVideoMetadataDay=± "
         "N:eFiltVideoMetadataDayDelta=0^99999999 L:lFiltVideoMetadataDays=days"},
        {"tsFiltVideo",
         "C:cbFiltVideoMetadataDateTime D:dtpFiltVideoMetadataDateTime "
         "L:lFiltVideoMetadataDateTime=± N:eFiltVideoMetadataDateTimeDelta=2^99999999 "
         "K:cmbFiltVideoMetadataDateTimeDelta=s|min|h|d"},
        {"tsFiltVideo",
         "C:cbFiltVideoMetadataGPS E:eFiltVideoMetadataGPS L:lFiltVideoMetadataGPS=± "
         "N:eFiltVideoMetadataGPSDelta=0^99999999 K:cmbFiltVideoMetadataGPSDelta=m|km"},
        {"tsFiltVideo", "L:lFiltVideoWildcards"},
        // Filters: audio.
        {"tsFiltAudio",
         "C:cbFiltAudioMetadataTitle E:eFiltAudioMetadataTitle L:lFiltAudioMetadataTitle=± "
         "N:eFiltAudioMetadataTitleDelta=0^99 L:lFiltAudioMetadataTitleUnit=α"},
        {"tsFiltAudio",
         "C:cbFiltAudioMetadataAlbum E:eFiltAudioMetadataAlbum L:lFiltAudioMetadataAlbum=± "
         "N:eFiltAudioMetadataAlbumDelta=0^99 L:lFiltAudioMetadataAlbumUnit=α"},
        {"tsFiltAudio",
         "C:cbFiltAudioMetadataArtist E:eFiltAudioMetadataArtist L:lFiltAudioMetadataArtist=± "
         "N:eFiltAudioMetadataArtistDelta=0^99 L:lFiltAudioMetadataArtistUnit=α"},
        {"tsFiltAudio",
         "C:cbFiltAudioMetadataGenre E:eFiltAudioMetadataGenre L:lFiltAudioMetadataGenre=± "
         "N:eFiltAudioMetadataGenreDelta=0^99 L:lFiltAudioMetadataGenreUnit=α"},
        {"tsFiltAudio",
         "C:cbFiltAudioMetadataComment E:eFiltAudioMetadataComment L:lFiltAudioMetadataComment=± "
         "N:eFiltAudioMetadataCommentDelta=0^99 L:lFiltAudioMetadataCommentUnit=α"},
        {"tsFiltAudio",
         "C:cbFiltAudioMetadataYear N:eFiltAudioMetadataYear L:lFiltAudioMetadataYear=± "
         "N:eFiltAudioMetadataYearDelta=0^10 L:lFiltAudioMetadataYears=years"},
        {"tsFiltAudio",
         "C:cbFiltAudioSampleRate N:eFiltAudioSampleRate L:lFiltAudioSampleRate=± "
         "N:eFiltAudioSampleRateDelta=0^100 L:lFiltAudioSampleRateUnit=%_Hz"},
        {"tsFiltAudio",
         "C:cbFiltAudioBitrate N:eFiltAudioBitrate K:cmbFiltAudioBitrate=bps|kbps|Mbps "
         "L:lFiltAudioBitrate=± N:eFiltAudioBitrateDelta=0^100 L:lFiltAudioBitrateUnit=%"},
        {"tsFiltAudio",
         "C:cbFiltAudioDuration N:eFiltAudioDuration K:cmbFiltAudioDuration=ms|s|min|h "
         "L:lFiltAudioDuration=± N:eFiltAudioDurationDelta=0^99999999 "
         "K:cmbFiltAudioDurationDelta=ms|s|min"},
        {"tsFiltAudio",
         "C:cbFiltAudioCodec K:cmbFiltAudioCodec=MP3|MP2|FLAC|PCM_(WAV)|ALAC|AAC|EAC3|AC3|DTS|WMA|"
         "VORBIS|OPUS|WAVPACK|APE|MUSEPACK|DV"},
        {"tsFiltAudio", "L:lFiltAudioWildcards"},
    };
    return rows;
}

QString RowBox(const TPageRow &row) {
    // A row's box is its first item when that item starts with C: or T:. "C:cbCritFileSize ..."
    // gives cbCritFileSize, while a row opening with a label, such as "L:lFiltImageWildcards", has
    // no box.
    const QString first = QString::fromUtf8(row.Spec).section(u' ', 0, 0);
    if (first.startsWith(u"C:") || first.startsWith(u"T:")) return first.mid(2).section(u'=', 0, 0);
    return {};
}

QStringList RowDependents(const TPageRow &row) {
    QStringList out;
    if (RowBox(row).isEmpty()) return out;
    // The dependents are every item after the first, by name. For the cbCritFileSize row they are
    // lFileSize, eCritFileSize and cmbCritFileSize. Text after '=', any '+', and anything from '@'
    // on are dropped from a name.
    const QStringList items = QString::fromUtf8(row.Spec).split(u' ', Qt::SkipEmptyParts);
    for (qsizetype i = 1; i < items.size(); ++i) {
        const QString &item = items[i];
        // A toggle's own caption label stays readable; every value control follows the box.
        if (item.startsWith(u"L:") && i == 1 && row.Spec[0] == 'T') continue;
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
        {"cbCritVideoMetadataGPS", {cuMetres, cuKilometres}},
        {"cbCritVideoMetadataDateTime", {cuSeconds, cuMinutes, cuHours, cuDays}},
        {"cbCritImageDimension", {cuPercent, cuPixels}},
        {"cbCritVideoDimension", {cuPercent, cuPixels}},
        {"cbCritImageMetadataDateTime", {cuSeconds, cuMinutes, cuHours, cuDays}},
    };
    // ("cbCritFileSize", 2) gives cuKiB. An unknown box, or an index outside its list, gives
    // cuNone, which the criteria builder's value helper turns into a plain number.
    for (const auto &row : table)
        if (qstrcmp(row.box, checkBox) == 0)
            return index >= 0 && size_t(index) < row.units.size() ? row.units[size_t(index)]
                                                                 : int32_t(cuNone);
    return cuNone;
}

bool TStartGate::Accept(uint32_t nowTick, bool ctrl, bool alt, bool esc) {
    // A held Ctrl or Alt refuses the start outright. Otherwise, a start within 1500 ticks of the
    // last accepted one is refused unless esc is set. The difference is unsigned, so a wrapping
    // tick counter still measures correctly: last 0xFFFFFF00 and now 0x100 differ by 512, so the
    // start is refused.
    if (ctrl || alt) return false;
    if (!esc && LastTick != 0 && uint32_t(nowTick - LastTick) < 1500u) return false;
    // A tick of 0 is stored as 1, because LastTick 0 means no start yet and would skip the wait.
    LastTick = nowTick ? nowTick : 1;
    return true;
}

bool WaitDatabaseReady(const std::function<bool()> &ready, const std::function<uint64_t()> &now,
                       const std::function<void(uint32_t)> &sleep) {
    // A database that is ready at once returns without any log. After that, each round checks the
    // limit first, logs a warning, sleeps 200 and checks again, so the last check may come just
    // past the 10001 limit. Logging happens only when gLogs is set, and the time units are
    // whatever now and sleep use.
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
    // A count of 3 gives the character 0x2462. Every count above 20 gives 0x2473, and 0 or less
    // gives an empty text.
    return QString(QChar(char16_t(0x2460 + std::min(count, 20) - 1)));
}

QString CaptionWithBadge(const QString &caption, int count) {
    // isBadge covers 0x2460..0x2473, the range CountBadge produces, and also 0x24EA.
    auto isBadge = [](QChar c) {
        return (c.unicode() >= 0x2460 && c.unicode() <= 0x2473) || c.unicode() == 0x24EA;
    };
    // The trailing blanks stay where they are.
    qsizetype end = caption.size();
    while (end > 0 && caption.at(end - 1).isSpace()) --end;
    QString text = caption.left(end);
    const QString tail = caption.mid(end);
    // Only one trailing badge, and one space before it, is removed; the new badge then goes on
    // after a single space, and a count of 0 just removes it. "Scan" with 3 becomes "Scan" plus a
    // space and 0x2462, and calling again with 4 replaces that badge.
    if (!text.isEmpty() && isBadge(text.back())) {
        text.chop(1);
        if (text.endsWith(u' ')) text.chop(1);
    }
    if (count > 0) text += u' ' + CountBadge(count);
    return text + tail;
}
