/*
 * Builds the plain-text summary of a scan's settings as one string of CR LF separated lines.
 * BuildSettingsSummary appends, in a fixed order, a title chosen by the mode, the sensitivity for
 * mode 1, each enabled image, video and audio criterion, the common file properties, the filters,
 * and finally the searched locations. Each section starts with Heading, and each entry uses one of
 * the line helpers, so every entry shares the kItem prefix. All captions come from GetLangString.
 */
#include "results/SettingsSummary.h"

#include "core/NumText.h"
#include "platform/SystemTime.h"
#include "scan/ScanCriteria.h"
#include "startup/Lang.h"

namespace {

// Each entry starts on a new line, indented by nine spaces and a check-box symbol.
const QString kItem = QStringLiteral("\r\n         \u2611 ");
const QString kAlpha = QStringLiteral("\u03B1");

QString L(int id) {
    return GetLangString(id);
}

// A section opens after an empty line, indented three spaces, with its symbol and a space before
// the caption.
QString Heading(const char *symbol) {
    return QStringLiteral("\r\n\r\n   ") + QString::fromUtf8(symbol) + u' ';
}

// The line forms of the criteria.
QString FlagLine(int id) {
    return kItem + L(id);
}
// The tolerance is shown as stored, followed by its unit name: sText "5" with unit 2 gives "
// (∆=5%)". An unknown unit adds nothing.
QString UnitLine(int id, const TCritValue &v) {
    return kItem + L(id) + QStringLiteral(" (\u2206=") + v.sText + UnitText(v.iTextUnit) + u')';
}
// Same as UnitLine, with a space and alpha after the unit.
QString SimilarityUnitLine(int id, const TCritValue &v) {
    return kItem + L(id) + QStringLiteral(" (\u2206=") + v.sText + UnitText(v.iTextUnit) + u' ' +
           kAlpha + u')';
}
QString CountLine(int id, int32_t n) {
    return kItem + L(id) + QStringLiteral(" (\u2206=") + QString::number(n) + u' ' + kAlpha + u')';
}
QString DayLine(int id, int32_t n) {
    return kItem + L(id) + QStringLiteral(" (\u2206=") + QString::number(n) + u' ' + L(12230) + u')';
}
// PercentLine and SpacedPercentLine differ only in the space before "%": 10 gives "10%" or "10 %".
QString PercentLine(int id, int32_t n) {
    return kItem + L(id) + QStringLiteral(" (\u2206=") + QString::number(n) + QStringLiteral("%)");
}
QString SpacedPercentLine(int id, int32_t n) {
    return kItem + L(id) + QStringLiteral(" (\u2206=") + QString::number(n) + QStringLiteral(" %)");
}

// Pads to at least two digits: 7 gives "07", while 123 stays "123".
QString Two(int v) {
    return QString::number(v).rightJustified(2, u'0');
}

// "dd/mm/yyyy hh:nn" in the date order, from a FILETIME as it is.
QString FilterDate(uint64_t fileTime, int32_t order) {
    platform::SYSTEMTIME st;
    // When the conversion fails the date is empty, so the filter line keeps its operators and
    // caption around an empty side.
    if (!platform::FileTimeToSystemTime(fileTime, st)) return QString();
    const QString d = Two(st.wDay), m = Two(st.wMonth), y = QString::number(st.wYear);
    QString date;
    // Order 1 gives yyyy/mm/dd, order 2 gives mm/dd/yyyy, and any other value gives dd/mm/yyyy;
    // the time is always appended as hh:nn.
    switch (order) {
    case 1: date = y + u'/' + m + u'/' + d; break;
    case 2: date = m + u'/' + d + u'/' + y; break;
    default: date = d + u'/' + m + u'/' + y; break;
    }
    return date + u' ' + Two(st.wHour) + u':' + Two(st.wMinute);
}

QString FilterSize(uint64_t size) {
    // The size is capped at INT64_MAX before the signed cast, so a larger value cannot turn
    // negative.
    return SizeToStr(int64_t(std::min<uint64_t>(size, uint64_t(INT64_MAX))), 0, QStringLiteral(" ")) +
           L(11041);
}

} // namespace

QString UnitText(int32_t unit) {
    // Codes with no case here (0, 1, 3, 6, 14, and anything above 24) give an empty unit.
    switch (unit) {
    case 2: return QStringLiteral("%");
    case 4: return QStringLiteral("px");
    case 5: return kAlpha;
    case 7: return QStringLiteral("mm");
    case 8: return QStringLiteral("m");
    case 9: return QStringLiteral("km");
    case 10: return QStringLiteral("ms");
    case 11: return QStringLiteral("s");
    case 12: return QStringLiteral("min");
    case 13: return QStringLiteral("h");
    case 15: return QStringLiteral("y");
    case 16: return QStringLiteral("b");
    case 17: return QStringLiteral("B");
    case 18: return QStringLiteral("kB");
    case 19: return QStringLiteral("MB");
    case 20: return QStringLiteral("GB");
    case 21: return QStringLiteral("bps");
    case 22: return QStringLiteral("kbps");
    case 23: return QStringLiteral("Mbps");
    case 24: return QStringLiteral("Gbps");
    default: return QString();
    }
}

QString BuildSettingsSummary(const TScanCriteria &c, const TSettingsSummaryFilters &f,
                             const QStringList &locations, int32_t dateOrder) {
    const int32_t mode = c.iMode;
    // Mode 0 and mode 1 each have their own title; every other mode shares the third.
    QString text = QStringLiteral("\u25BC  ") + L(mode == 0 ? 10500 : mode == 1 ? 10504 : 10522) +
                   QStringLiteral("  \u25BC");
    if (mode == 1) {
        // Sensitivity is shown relative to 3. iSensibility 5 gives "+2", 3 gives "0" plus a note,
        // and 1 gives "-2". The plus sign is added only from 4 upward.
        const int32_t n = c.iSensibility - 3;
        text += Heading("\u29F0") + L(10558) + QStringLiteral(" = ") +
                (c.iSensibility >= 4 ? QStringLiteral("+") : QString()) + QString::number(n);
        if (n == 0) text += QStringLiteral(" (") + L(10548) + u')';
    }
    // Mode 0 lists only the content flag. Every other mode lists the image, video and audio
    // sections, each only when enabled.
    if (mode == 0) {
        if (c.bCompareContent) text += FlagLine(11570);
    } else {
        const TImageCriteria &im = c.Image;
        if (im.bEnabled) {
            text += Heading("\u2713") + L(10510);
            if (im.bIncludeRot) text += FlagLine(10674);
            if (im.bIncludeSym) text += FlagLine(10676);
            if (im.bIncludeNegative) text += FlagLine(10678);
            if (im.SameProportion.bOn) text += UnitLine(10512, im.SameProportion);
            if (im.SameDimension.bOn) text += UnitLine(10514, im.SameDimension);
            if (im.bSameOrientation) text += FlagLine(10618);
            if (im.bSameAngle) text += FlagLine(10658);
            if (im.SameDeviceName.bOn) text += SimilarityUnitLine(10610, im.SameDeviceName);
            // For the integer criteria, -1 means off; any other value is shown as its tolerance.
            if (im.iSameDay != -1) text += DayLine(10572, im.iSameDay);
            if (im.SamePeriod.bOn) text += UnitLine(10614, im.SamePeriod);
            if (im.SamePositionGPS.bOn) text += UnitLine(10616, im.SamePositionGPS);
        }
        const TVideoCriteria &v = c.Video;
        if (v.bEnabled) {
            text += Heading("\u2713") + L(10524);
            if (v.SameProportion.bOn) text += UnitLine(10512, v.SameProportion);
            if (v.SameDimension.bOn) text += UnitLine(10514, v.SameDimension);
            if (v.iSameFps != -1) text += PercentLine(10628, v.iSameFps);
            if (v.iSameBitrate != -1) text += SpacedPercentLine(10634, v.iSameBitrate);
            if (v.bSameOrientation) text += FlagLine(10618);
            if (v.bSameAngle) text += FlagLine(10658);
            if (v.SameDuration.bOn) text += UnitLine(10630, v.SameDuration);
            if (v.bSameCodec) text += FlagLine(10632);
            if (v.iSameDay != -1) text += DayLine(10572, v.iSameDay);
            if (v.SamePeriod.bOn) text += UnitLine(10614, v.SamePeriod);
            if (v.SamePositionGPS.bOn) text += UnitLine(10616, v.SamePositionGPS);
        }
        const TAudioCriteria &a = c.Audio;
        if (a.bEnabled) {
            text += Heading("\u2713") + L(10530);
            if (a.iSameTitle != -1) text += CountLine(10620, a.iSameTitle);
            if (a.iSameAlbum != -1) text += CountLine(10622, a.iSameAlbum);
            if (a.iSameArtist != -1) text += CountLine(10624, a.iSameArtist);
            if (a.iSameGenre != -1) text += CountLine(10638, a.iSameGenre);
            if (a.iSameYear != -1) text += CountLine(10636, a.iSameYear);
            if (a.iSameSamplingRate != -1) text += SpacedPercentLine(10626, a.iSameSamplingRate);
            if (a.iSameBitrate != -1) text += SpacedPercentLine(10634, a.iSameBitrate);
            if (a.SameDuration.bOn) text += UnitLine(10630, a.SameDuration);
            if (a.bSameCodec) text += FlagLine(10632);
        }
    }

    // Properties are gathered apart from text so that their heading appears only when at least one
    // property is on.
    QString properties;
    if (c.iSameFileName != -1) properties += CountLine(10562, c.iSameFileName);
    if (c.iSameExtension != -1) properties += CountLine(10564, c.iSameExtension);
    if (c.iSamePath != -1) properties += CountLine(10570, c.iSamePath);
    if (c.iSameDay != -1) properties += DayLine(10572, c.iSameDay);
    if (c.SameDateTime.bOn) properties += UnitLine(10614, c.SameDateTime);
    if (c.SameSize.bOn)
        properties += kItem + L(10568) + QStringLiteral(" (\u2206=") + c.SameSize.sText +
                      UnitText(c.SameSize.iTextUnit) + u')';
    if (!properties.isEmpty()) text += Heading("\u25B1") + L(10560) + properties;

    QString filters;
    // Mode 1 shows the value plainly, mode 255 wraps it in parentheses after a caption, and any
    // other mode adds no line.
    auto filterLine = [&filters](int32_t mode, const QString &value) {
        if (mode == 1) filters += kItem + value;
        else if (mode == 255) filters += kItem + L(11278) + QStringLiteral(" (") + value + u')';
    };
    filterLine(f.FileNameFilterMode, f.FileNameWildcards);
    QString paths = f.PathWildcards;
    // Path patterns go on one line joined by " | ". Past 70 characters they are cut to 70 and an
    // ellipsis is added.
    paths.replace(QStringLiteral("\r\n"), QStringLiteral(" | "));
    if (paths.size() > 70) paths = paths.left(70) + QChar(0x2026);
    filterLine(f.PathFilterMode, paths);
    // The min and max bracket the caption. Mode 1 reads "min < caption < max", while mode 255 uses
    // " > " on both sides.
    if (f.FileDateFilterMode == 1 || f.FileDateFilterMode == 255) {
        const QString op = f.FileDateFilterMode == 1 ? QStringLiteral(" < ") : QStringLiteral(" > ");
        filters += kItem + FilterDate(f.FileDateMin, dateOrder) + op + L(10566) + op +
                   FilterDate(f.FileDateMax, dateOrder);
    }
    if (f.FileSizeFilterMode == 1 || f.FileSizeFilterMode == 255) {
        const QString op = f.FileSizeFilterMode == 1 ? QStringLiteral(" < ") : QStringLiteral(" > ");
        filters += kItem + FilterSize(f.FileSizeMin) + op + L(11011) + op + FilterSize(f.FileSizeMax);
    }
    // The filters heading, like the properties heading, is written only when a filter line exists.
    if (!filters.isEmpty()) text += Heading("\u2235") + L(10402) + filters;

    // The locations heading is always written, even when the list is empty.
    text += Heading("\u25B0") + L(11303) + QStringLiteral("  ");
    for (const QString &location : locations) text += kItem + location;
    return text;
}
