/*
 * Turns the ticked criteria of the subfolder dialog into one folder line per shown group. JoinOf
 * reduces the mode and delimiter to an opening text, a closing text and a drop-last flag.
 * SubfolderPreview applies these to captions and MakeSubFolderLines applies them to values, in the
 * same way. SubfolderValue reads a criterion from the group's first shown item and gives an empty
 * text where the item's pool kind or metadata does not fit. Each line then passes
 * SafePathComponent, once per level in nested mode and once as a whole in one-folder mode.
 */
#include "results/SubfolderNames.h"

#include "core/DateTimeText.h"
#include "core/DateWord.h"
#include "core/NumText.h"
#include "core/SysFunctions.h"
#include "media/metadata/MediaInfo.h"
#include "platform/FileNames.h"
#include "scan/Scan.h"
#include "scan/ScanCriteria.h"
#include "scan/ScanGroupItems.h"
#include "scan/ScanItem.h"
#include "scan/pools/ScanGroup.h"
#include "startup/Lang.h"

#include <QLocale>

#include <numeric>

namespace {

// Opening part, closing part, drop-last flag and prefix use of a mode and delimiter. A stored
// delimiter longer than two characters (only by editing the settings) counts by its first two.
struct Join {
    QString open, close;
    bool dropLast = false;
    bool prefix = true;
};

// Worked cases for ticked values A and B: delimiter "_" gives "A_B", "[]" gives "[A][B]", an empty
// delimiter gives "AB", and nested mode gives "A/B" without the prefix.
Join JoinOf(const TSubfolderForm &f) {
    Join j;
    if (f.NestedMode) {
        j.close = QStringLiteral("/");
        j.dropLast = true;
        j.prefix = false;
        return j;
    }
    const QString d = f.Delimiter.left(2);
    if (d.size() == 1) {
        j.close = d;
        j.dropLast = true;
    } else if (d.size() == 2) {
        j.open = d.left(1);
        j.close = d.mid(1, 1);
    }
    return j;
}

// Six digits is a minimum width: 7 gives "000007", while 1234567 keeps all seven digits.
QString SixDigits(int32_t n) {
    return QStringLiteral("%1").arg(n, 6, 10, QChar('0'));
}

// A number rounded to 7 significant digits, written with decimals and the user's separator.
QString Fixed7(double v, int decimals) {
    // The value is first rounded to 7 significant digits and then written with fixed decimals:
    // 48.8566137 with 6 decimals becomes 48.85661 and then "48.856610".
    const double r = QString::number(v, 'g', 7).toDouble();
    QString t = QString::number(r, 'f', decimals);
    const QString sep = QLocale::system().decimalPoint();
    if (sep != QStringLiteral(".")) t.replace(u'.', sep);
    return t;
}

bool KindIn(const TScanItem &item, std::initializer_list<int32_t> kinds) {
    // An item with no Device or no Pool counts as kind 0. None of SubfolderValue's kind lists
    // holds 0, so such items get empty values for kind-bound criteria.
    const int32_t k = item.Device && item.Device->Pool ? item.PoolKind() : 0;
    for (int32_t x : kinds)
        if (x == k) return true;
    return false;
}

const TScanItemMetadata *MetadataOf(const TScanItem &item) {
    return item.Metadata() ? item.Metadata() : nullptr;
}

} // namespace

QString SafePathComponent(const QString &text) {
    QString out;
    out.reserve(text.size());
    const TWinCharReplacement r = [] {
        // The substitutes as ReplaceForbiddenChars uses them (an empty setting is U+0000).
        const QString s = ReplaceForbiddenChars(QStringLiteral("/\\"));
        return TWinCharReplacement{s[0], s[1], {}, {}, {}, {}, {}, {}, {}};
    }();
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'/') {
            // A substitute is taken only if it is at least U+0020 and not '/', so an unset
            // substitute (U+0000) falls back to '_'.
            if (r.Slash.unicode() >= 0x20 && r.Slash != u'/') out += r.Slash;
            else out += u'_';
        } else if (u == u'\\') {
            if (r.BackSlash.unicode() >= 0x20 && r.BackSlash != u'/') out += r.BackSlash;
            else out += u'_';
        } else if (u < 0x20 || u == 0x7F) {
            continue; // NUL and control characters
        } else {
            out += c;
        }
    }
    // This check runs after control characters are gone, so a dot, a control character and a dot
    // still become "_".
    if (out == u"." || out == u"..") return QStringLiteral("_");
    // At most 255 bytes on disk, cut at a whole character.
    while (platform::NameToBytes(out).size() > 255) {
        out.chop(1);
        if (!out.isEmpty() && out.back().isHighSurrogate()) out.chop(1);
    }
    if (out == u"." || out == u"..") return QStringLiteral("_");
    return out;
}

std::vector<TSubfolderCriterion> BuildSubfolderCriteria(const TScanCriteria &c) {
    const TImageCriteria &im = c.Image;
    const TVideoCriteria &vi = c.Video;
    const TAudioCriteria &au = c.Audio;
    struct Row {
        eSubFolderCriterion code;
        QString caption;
        bool offered;
    };
    // A row is offered when its scan criterion is on: a value of -1 leaves it out, and bOn
    // switches a range. Image, video and audio fields are ORed where one criterion spans several
    // kinds.
    const Row rows[] = {
        {sfcGroupId, GetLangString(16100), true},
        {sfcFileName, GetLangString(13552), c.iSameFileName != -1},
        {sfcFileExt, GetLangString(16102), c.iSameExtension != -1},
        {sfcFilePath, GetLangString(16103), c.iSamePath != -1},
        {sfcDay, GetLangString(10572), c.iSameDay != -1},
        {sfcPeriod, GetLangString(10614), c.SameDateTime.bOn},
        {sfcFileSize, GetLangString(10568), c.SameSize.bOn},
        {sfcAspectRatio, GetLangString(10512), im.SameProportion.bOn || vi.SameProportion.bOn},
        {sfcDimensions, GetLangString(10514), im.SameDimension.bOn || vi.SameDimension.bOn},
        {sfcOrientation, GetLangString(10618), im.bSameOrientation || vi.bSameOrientation},
        {sfcAngle, GetLangString(10658), im.bSameAngle || vi.bSameAngle},
        {sfcMetaDay, GetLangString(10572), im.iSameDay != -1 || vi.iSameDay != -1},
        {sfcMetaPeriod,
         GetLangString(10614) + QStringLiteral(" (") + GetLangString(15950) + u')',
         im.SamePeriod.bOn || vi.SamePeriod.bOn},
        {sfcGeolocation, GetLangString(10616), im.SamePositionGPS.bOn || vi.SamePositionGPS.bOn},
        {sfcModel, GetLangString(10610), im.SameDeviceName.bOn || vi.SameDeviceName.bOn},
        {sfcCodec, GetLangString(10632), vi.bSameCodec || au.bSameCodec},
        {sfcDuration, GetLangString(10630), vi.SameDuration.bOn || au.SameDuration.bOn},
        {sfcBitrate, GetLangString(10634), vi.iSameBitrate != -1 || au.iSameBitrate != -1},
        {sfcFrameRate, QStringLiteral("fps"), vi.iSameFps != -1},
        {sfcSampleRate, GetLangString(10626), au.iSameSamplingRate != -1},
        {sfcTitle, GetLangString(10620), au.iSameTitle != -1},
        {sfcAlbum, GetLangString(10622), au.iSameAlbum != -1},
        {sfcArtist, GetLangString(10624), au.iSameArtist != -1},
        {sfcGenre, GetLangString(10638), au.iSameGenre != -1},
        {sfcComment, GetLangString(10640), au.iSameComment != -1},
        {sfcYear, GetLangString(10636), au.iSameYear != -1},
    };
    std::vector<TSubfolderCriterion> out;
    for (const Row &r : rows)
        if (r.offered) out.push_back({r.code, r.caption, r.code == sfcGroupId});
    return out;
}

QString FilterDelimiter(const QString &typed) {
    QString t = typed;
    // HasForbiddenNameChars gives the index of the first refused character, or a negative value
    // when there is none. Each refused character is removed before the cut to two, so if '/' is
    // refused, "x/yz" becomes "xyz" and then "xy".
    for (int32_t i = HasForbiddenNameChars(t); i >= 0; i = HasForbiddenNameChars(t)) t.remove(i, 1);
    return t.left(2);
}

bool SubfolderOkEnabled(const TSubfolderForm &form) {
    for (const TSubfolderCriterion &c : form.Criteria)
        if (c.Ticked) return true;
    return false;
}

bool NestedModeEnabled(const TSubfolderForm &form) {
    // Unticked criteria count too: two listed boxes enable the mode even when only one is ticked.
    return form.Criteria.size() > 1;
}

QString SubfolderPreview(const TSubfolderForm &form) {
    const Join j = JoinOf(form);
    QString t = j.prefix ? form.Prefix : QString();
    bool any = false;
    for (const TSubfolderCriterion &c : form.Criteria) {
        if (!c.Ticked) continue;
        // With prefix "P", delimiter "_" and ticked boxes A and B, this builds "P<A>_<B>_", and
        // the chop below leaves "P<A>_<B>".
        t += j.open + u'<' + c.Caption + u'>' + j.close;
        any = true;
    }
    // The chop is skipped when nothing is ticked; otherwise it would eat the prefix's last
    // character.
    if (any && j.dropLast && !j.close.isEmpty()) t.chop(j.close.size());
    return t;
}

bool MoveCriterionUp(TSubfolderForm &form, int i) {
    auto &v = form.Criteria;
    // Whole entries swap. With ticks at 0 and 3, moving 3 up exchanges it with 0 and leaves 1 and
    // 2 in place. Index 0 cannot move up.
    if (i <= 0 || i >= int(v.size()) || !v[size_t(i)].Ticked) return false;
    for (int j = i - 1; j >= 0; --j)
        if (v[size_t(j)].Ticked) {
            std::swap(v[size_t(i)], v[size_t(j)]);
            return true;
        }
    return false;
}

bool MoveCriterionDown(TSubfolderForm &form, int i) {
    auto &v = form.Criteria;
    if (i < 0 || i >= int(v.size()) || !v[size_t(i)].Ticked) return false;
    for (int j = i + 1; j < int(v.size()); ++j)
        if (v[size_t(j)].Ticked) {
            std::swap(v[size_t(i)], v[size_t(j)]);
            return true;
        }
    return false;
}

QString SubfolderValue(const TSubfolderForm &form, eSubFolderCriterion code,
                       const TScanItem &item, int32_t groupIndex) {
    const QString &name = item.NameText();
    const qsizetype dot = name.lastIndexOf(u'.');
    const uint16_t w = item.Media().Width, h = item.Media().Height;
    const TScanItemMetadata *md = MetadataOf(item);
    switch (code) {
    // The group id is the 1-based position: index 0 gives "000001".
    case sfcGroupId: return SixDigits(groupIndex + 1);
    // The name is split at the last dot: "photo.tar.gz" gives the name "photo.tar" and the
    // extension ".gz" with its dot. A name without a dot has an empty extension.
    case sfcFileName: return dot < 0 ? name : name.left(dot);
    case sfcFileExt: return dot < 0 ? QString() : name.mid(dot);
    case sfcFilePath: return ReplaceForbiddenChars(item.FolderText());
    case sfcDay: return ReplaceForbiddenChars(DateWordToStr(item.CriteriaDay(), 1));
    case sfcPeriod:
        // The criteria date is passed as its low 32 bits, then its high 32 bits.
        return ReplaceForbiddenChars(
            DateWordToStr(item.CriteriaDay(), 1) + u' ' +
            FileTimeHalvesToStr(uint32_t(item.CriteriaDate()), uint32_t(item.CriteriaDate() >> 32),
                                false, true));
    case sfcFileSize: return QString::number(item.Size);
    case sfcAspectRatio: {
        if (h == 0) return QString();
        // The sides are divided by their greatest common divisor: 1920x1080 (divisor 120) gives
        // "16x9". A zero width uses the height as the divisor, which gives "0x1".
        const uint32_t g = w == 0 ? h : std::gcd(uint32_t(w), uint32_t(h));
        return QStringLiteral("%1x%2").arg(w / g).arg(h / g);
    }
    case sfcDimensions:
        return h == 0 ? QString() : QStringLiteral("%1x%2").arg(w).arg(h);
    case sfcOrientation:
        if (!KindIn(item, {1, 2})) return QString();
        // Taller than wide passes 0, wider than tall passes 1, and square passes 2.
        return GetOrientationText(w < h ? 0 : h < w ? 1 : 2);
    case sfcAngle:
        if (!KindIn(item, {1, 2})) return QString();
        return QString::number(OrientationToAngle(uint8_t(item.RotationValue()), true)) +
               QChar(0x00B0);
    case sfcCodec:
        if (item.Media().CodecId != 0) return item.GetCodecName(form.CodecByFamily);
        // Without a codec id the extension stands in, upper-cased and at most 99 characters:
        // "clip.mkv" gives "MKV".
        return (dot < 0 ? QString() : name.mid(dot + 1)).toUpper().left(99);
    case sfcDuration: {
        if (!KindIn(item, {2, 3})) return QString();
        QString colon = form.ColonSubstitute;
        // The substitute goes into the format text, so a '%' in it is doubled to stay literal. The
        // default ':' gives "%.1d:%.2d:%.2d".
        colon.replace(u'%', QStringLiteral("%%"));
        return DurationToStr(item.Media().DurationMs,
                             QStringLiteral("%.1d") + colon + QStringLiteral("%.2d") + colon +
                                 QStringLiteral("%.2d"),
                             false);
    }
    case sfcBitrate:
        if (!KindIn(item, {2, 3})) return QString();
        return QString::number(item.GetBitrate() / 1000) + QStringLiteral(" kbps");
    case sfcModel:
        if (!KindIn(item, {1, 2}) || !md) return QString();
        return md->Texts[0] + md->Texts[1];
    case sfcMetaDay:
    case sfcMetaPeriod: {
        if (!KindIn(item, {1, 2}) || !md || md->Date == 0) return QString();
        // A Date of 0 gives an empty value. Only the low 32 bits of Date are used as seconds, and
        // the last argument is true only for sfcMetaPeriod.
        const uint32_t secs = uint32_t(md->Date);
        return ReplaceForbiddenChars(UnixTimeToStr(&secs, 1, code == sfcMetaPeriod));
    }
    case sfcGeolocation:
        if (!KindIn(item, {1, 2}) || !md) return QString();
        // Coordinates outside ±90 or ±180 give an empty value. 48.8566137 and 2.3522219 give
        // "48.856610, 2.352222".
        if (md->Latitude < -90 || md->Latitude > 90 || md->Longitude < -180 ||
            md->Longitude > 180)
            return QString();
        return Fixed7(md->Latitude, 6) + QStringLiteral(", ") + Fixed7(md->Longitude, 6);
    case sfcFrameRate:
        if (!KindIn(item, {2})) return QString();
        // A Rate of 29970 gives 29.97 and then "29.9700 fps".
        return Fixed7(item.Media().Rate / 1000.0, 4) + QStringLiteral(" fps");
    case sfcSampleRate:
        if (!KindIn(item, {3})) return QString();
        return QString::number(item.Media().Rate);
    case sfcTitle:
    case sfcAlbum:
    case sfcArtist:
    case sfcGenre:
    case sfcComment:
        if (!KindIn(item, {3}) || !md) return QString();
        // This relies on sfcTitle to sfcComment being consecutive: sfcTitle reads Texts[2] and
        // sfcComment reads Texts[6].
        return ReplaceForbiddenChars(md->Texts[2 + (code - sfcTitle)]);
    // The year has no kind check: any item with metadata gives Value2 as a number.
    case sfcYear: return md ? QString::number(md->Value2) : QString();
    }
    return QString();
}

QStringList MakeSubFolderLines(const TSubfolderForm &form,
                               const std::vector<nsScan::TGroupItems *> &groups) {
    const Join j = JoinOf(form);
    const QString prefix = j.prefix ? form.Prefix : QString();
    QStringList lines;
    for (size_t i = 0; i < groups.size(); ++i) {
        const TScanItem *first = groups[i] ? groups[i]->GetVisibleItem(0) : nullptr;
        if (!first) {
            // No shown item: the group's position alone, nothing dropped.
            QString line = prefix + j.open + SixDigits(int32_t(i) + 1) + j.close;
            // Group index 2 gives "000003" in nested mode. In one-folder mode, with prefix "P" and
            // delimiter "_", it gives "P000003_", with the closing kept.
            lines << (form.NestedMode ? SafePathComponent(SixDigits(int32_t(i) + 1))
                                      : SafePathComponent(line));
            continue;
        }
        if (form.NestedMode) {
            // One level per criterion; each level one safe name, "{}" for an empty one.
            QStringList levels;
            for (const TSubfolderCriterion &c : form.Criteria) {
                if (!c.Ticked) continue;
                // Each value is made safe before the '/' joins are added, so a value such as
                // "../x" stays inside one level.
                QString v = SafePathComponent(SubfolderValue(form, c.Code, *first, int32_t(i)));
                levels << (v.isEmpty() ? QStringLiteral("{}") : v);
            }
            lines << levels.join(u'/');
            continue;
        }
        QString name;
        bool any = false;
        for (const TSubfolderCriterion &c : form.Criteria) {
            if (!c.Ticked) continue;
            // Values are joined raw here. The whole line, prefix included, is then made one safe
            // name, so a '/' in a value is replaced rather than starting a new level.
            name += j.open + SubfolderValue(form, c.Code, *first, int32_t(i)) + j.close;
            any = true;
        }
        if (any && j.dropLast && !j.close.isEmpty()) name.chop(j.close.size());
        lines << SafePathComponent(prefix + name);
    }
    return lines;
}
