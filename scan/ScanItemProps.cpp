// Item properties: the media filters of the scan's criteria, the bitrate and codec key, the
// path texts of archive members, device objects and links, and a file name safe for copying.
#include "scan/ScanItem.h"

#include "scan/ItemMath.h"
#include "scan/Scan.h"
#include "scan/ScanHooks.h"
#include "scan/ScanSources.h"
#include "scan/pools/ScanGroup.h"

#include "core/FuzzyText.h"
#include "core/NumText.h"
#include "core/SysFunctions.h"
#include "core/TextConv.h"
#include "filetypes/IdCards.h"

using namespace scanmath;

// Width over height. A zero height gives the largest float when the width is non-zero and 0 when
// both are zero, so the division never runs on zero. For example, 1920×1080 gives about 1.78.
float TScanItem::Proportion() const {
    if (Media().Height == 0) return Media().Width != 0 ? FLT_MAX : 0.0f;
    return float(Media().Width) / float(Media().Height);
}

// Returns 0 for portrait (width below height), 1 for landscape and 2 when both sides are equal.
// PassesTurn compares this class with the orientation filter's value.
int32_t TScanItem::OrientationClass() const {
    if (Media().Width < Media().Height) return 0;
    return Media().Width > Media().Height ? 1 : 2;
}

// The duration as RoundMilliseconds gives it with argument 1. A negative result clamps to 0, so
// the unsigned value never wraps to a huge duration.
uint32_t TScanItem::RoundedDurationMs() const {
    const int64_t r = RoundMilliseconds(Media().DurationMs, 1);
    return r < 0 ? 0 : uint32_t(r);
}

// The device filter matches against Texts[0] joined with Texts[1]. An item without metadata yields
// empty text.
QString TScanItem::DeviceNameText() const {
    return Metadata() ? Metadata()->Texts[0] + Metadata()->Texts[1] : QString();
}

namespace {
using Wide = unsigned __int128;
// Clamps a 128-bit intermediate to the 32-bit range instead of truncating its high bits.
uint32_t Saturated(Wide v) {
    return v > UINT32_MAX ? UINT32_MAX : uint32_t(v);
}
} // namespace

// A stored bitrate always wins. Otherwise the value is derived from the file size and the media
// facts, depending on the pool kind.
uint32_t TScanItem::GetBitrate() const {
    if (Media().Bitrate != 0) return Media().Bitrate;
    switch (PoolKind()) {
    case 2:
    case 3: {
        const uint32_t d = RoundedDurationMs();
        // The raw and the rounded duration are both checked, so a short duration that rounds to 0
        // cannot reach the division.
        if (Media().DurationMs == 0 || d == 0) return 0;
        // Odd stream facts (a huge file, a tiny duration) give more than 32 bits hold: the
        // largest value keeps the order right where a wrapped one would not.
        return Saturated(Wide(Size) * 1000 / d * 8);
    }
    // Bytes per million pixels. For example, 2,000,000 bytes at 1000×1000 gives
    // 2,000,000×1,000,000/1,000,000 = 2,000,000. A zero dimension gives 0.
    case 1: {
        const uint64_t pixels = uint64_t(Media().Width) * Media().Height;
        return pixels == 0 ? 0 : Saturated(Wide(Size) * 1000000 / pixels);
    }
    // Kinds other than 1, 2 and 3 report the fixed value 10000.
    default: return 10000;
    }
}

// Without byFamily the raw codec id comes back. With it, images keep their id, while videos and
// audio are mapped through the media hooks and cut to one byte. A missing hook gives 255 and other
// kinds give 0; PassesInfoFilters compares this family key with the codec filter.
int32_t TScanItem::GetCodecKey(bool byFamily) const {
    if (!byFamily) return Media().CodecId;
    const TScanMediaHooks &h = gScanMediaHooks;
    switch (PoolKind()) {
    case 1: return Media().CodecId;
    case 2: return h.VideoCodecFamily ? uint8_t(h.VideoCodecFamily(Media().CodecId)) : 255;
    case 3: return h.AudioCodecFamily ? uint8_t(h.AudioCodecFamily(Media().CodecId)) : 255;
    default: return 0;
    }
}

namespace {

// Proportion and dimension filters shared by images and videos.
template <class B>
bool PassesShape(const TScanItem &item, const B &f) {
    // Proportion filter: the item's width/height ratio must lie within ProportionDelta percent of
    // the filter's ratio.
    if (f.Proportion.bOn &&
        !PassPercent(item.Proportion(), f.Proportion.Value, f.ProportionDelta.Value))
        return false;
    // The Width switch turns on the check of both sides; Height's own switch is not read. A
    // percent unit tests each side with PassPercent. Otherwise the tolerance is in pixels, and a
    // negative one clamps to 0, meaning an exact match. With t = 10 and a filter width of 1920, a
    // width of 1910 passes and 1909 fails.
    if (f.Width.bOn) {
        const int64_t t = f.DimensionDelta.Value;
        if (f.DimensionDelta.iUnit == cuPercent) {
            if (!PassPercent(item.Media().Width, f.Width.Value, t) ||
                !PassPercent(item.Media().Height, f.Height.Value, t))
                return false;
        } else if (AbsDiff(item.Media().Height, f.Height.Value) >
                       uint64_t(std::max<int64_t>(t, 0)) ||
                   AbsDiff(item.Media().Width, f.Width.Value) > uint64_t(std::max<int64_t>(t, 0))) {
            return false;
        }
    }
    return true;
}

template <class B>
bool PassesTurn(const TScanItem &item, const B &f) {
    // Orientation compares the class from OrientationClass; Angle compares RotationValue exactly.
    if (f.Orientation.bOn && item.OrientationClass() != f.Orientation.Value) return false;
    if (f.Angle.bOn && item.RotationValue() != f.Angle.Value) return false;
    return true;
}

// Passes when the rounded duration lies within delta milliseconds of the filter. A negative delta
// is treated as 0, so only an exact value passes.
bool PassesDuration(const TScanItem &item, const TCritValue &filter, const TCritValue &delta) {
    if (!filter.bOn) return true;
    return AbsDiff(item.RoundedDurationMs(), filter.Value) <= uint64_t(std::max(delta.Value, 0));
}

// A fuzzy name match with the given tolerance. The cuTextWildcards unit switches the match to
// wildcard mode.
bool PassesText(const QString &text, const TCritValueS &filter, int32_t delta) {
    if (!filter.bOn) return true;
    return MatchNameFuzzy(text, filter.Value, delta, filter.iUnit == cuTextWildcards, QChar());
}

// The device, day, date-time and GPS filters of images and videos.
template <class B>
bool PassesVisualMetadata(const TScanItem &item, const B &f) {
    // Without metadata the filters read a default-constructed record. An active filter then sees
    // empty texts and default numbers.
    const TScanItemMetadata empty;
    const TScanItemMetadata &m = item.Metadata() ? *item.Metadata() : empty;
    if (!PassesText(m.Texts[0] + m.Texts[1], f.DeviceName, f.iDeviceNameDelta)) return false;
    // Day compares whole days: both dates are divided by 86400 seconds before the difference. So
    // 23:59 and 00:01 of the next day differ by one day, and DayDelta counts days.
    if (f.Day.bOn && AbsDiff(uint32_t(m.Date) / 86400, f.Day.Value / 86400) >
                         uint64_t(std::max(f.DayDelta.Value, 0)))
        return false;
    // DateTime compares seconds, with DateTimeDelta as the allowed difference in seconds; a
    // negative delta allows none.
    if (f.DateTime.bOn &&
        AbsDiff(uint32_t(m.Date), f.DateTime.Value) > uint64_t(std::max(f.DateTimeDelta.Value, 0)))
        return false;
    // The Latitude switch turns on the whole position filter. The distance in metres between the
    // item's and the filter's positions must not exceed GPSDelta.
    if (f.Latitude.bOn) {
        // A missing position never passes: it is no point near any filter position.
        if (!ValidPosition(m.Latitude, m.Longitude) ||
            !ValidPosition(f.Latitude.Value, f.Longitude.Value))
            return false;
        if (GeoDistanceMetres(m.Latitude, m.Longitude, f.Latitude.Value, f.Longitude.Value) >
            f.GPSDelta.Value)
            return false;
    }
    return true;
}

} // namespace

// Each file type's bInfoFilt switches off all of its technical filters at once. Images test shape
// and turn. Videos add frame rate, bitrate, duration and codec family; audio tests sample rate,
// bitrate, duration and codec family. Other types always pass.
bool TScanItem::PassesInfoFilters() const {
    const TScanCriteria &c = Criteria();
    switch (Card->FT) {
    case FtImage:
        if (!c.Image.bInfoFilt) return true;
        return PassesShape(*this, c.Image) && PassesTurn(*this, c.Image);
    case FtVideo: {
        const TVideoCriteria &f = c.Video;
        if (!f.bInfoFilt) return true;
        if (!PassesShape(*this, f)) return false;
        // Media().Rate holds the frame rate for videos, while the audio branch reads the same
        // field as the sample rate.
        if (f.Fps.bOn && !PassPercent(Media().Rate, f.Fps.Value, f.FpsDelta.Value)) return false;
        if (f.Bitrate.bOn && !PassPercent(GetBitrate(), f.Bitrate.Value, f.BitrateDelta.Value))
            return false;
        if (!PassesDuration(*this, f.Duration, f.DurationDelta)) return false;
        if (f.Codec.bOn && GetCodecKey(true) != f.Codec.Value) return false;
        return PassesTurn(*this, f);
    }
    case FtAudio: {
        const TAudioCriteria &f = c.Audio;
        if (!f.bInfoFilt) return true;
        if (f.SampleRate.bOn &&
            !PassPercent(Media().Rate, f.SampleRate.Value, f.SampleRateDelta.Value))
            return false;
        if (f.Bitrate.bOn && !PassPercent(GetBitrate(), f.Bitrate.Value, f.BitrateDelta.Value))
            return false;
        if (!PassesDuration(*this, f.Duration, f.DurationDelta)) return false;
        if (f.Codec.bOn && GetCodecKey(true) != f.Codec.Value) return false;
        return true;
    }
    default: return true;
    }
}

// Images and videos share the device, date and GPS filters. Audio filters its tag texts and year
// instead; other types always pass.
bool TScanItem::PassesMetadataFilters() const {
    const TScanCriteria &c = Criteria();
    switch (Card->FT) {
    case FtImage: return !c.Image.bMetadataFilt || PassesVisualMetadata(*this, c.Image);
    case FtVideo: return !c.Video.bMetadataFilt || PassesVisualMetadata(*this, c.Video);
    case FtAudio: {
        const TAudioCriteria &f = c.Audio;
        if (!f.bMetadataFilt) return true;
        const TScanItemMetadata empty;
        const TScanItemMetadata &m = Metadata() ? *Metadata() : empty;
        // Texts[2] to Texts[6] are matched against title, album, artist, genre and comment, in
        // that order.
        if (!PassesText(m.Texts[2], f.Title, f.iTitleDelta) ||
            !PassesText(m.Texts[3], f.Album, f.iAlbumDelta) ||
            !PassesText(m.Texts[4], f.Artist, f.iArtistDelta) ||
            !PassesText(m.Texts[5], f.Genre, f.iGenreDelta) ||
            !PassesText(m.Texts[6], f.Comment, f.iCommentDelta))
            return false;
        // The year is read from Value2 and may differ from the filter by at most YearDelta; a
        // negative delta allows none.
        if (f.Year.bOn &&
            AbsDiff(m.Value2, f.Year.Value) > uint64_t(std::max(f.YearDelta.Value, 0)))
            return false;
        return true;
    }
    default: return true;
    }
}

// The archive's own path is the first ArchivePathLength characters of the folder text. Items
// outside archives give empty text.
QString TScanItem::GetArchivePath() const {
    if (!Archive()) return QString();
    return FolderText().left(Archive()->ArchivePathLength);
}

// Skips the archive path and its separator. For example, folder "/a/b.zip/x/y" with length 8 gives
// "x/y/name". When the folder is the archive itself, the remainder is empty and the name alone is
// returned. FileExists and IsFileUnchanged look this path up among the listed members.
QString TScanItem::GetArchiveMemberPath() const {
    if (!Archive()) return QString();
    const QString inner = FolderText().mid(Archive()->ArchivePathLength + 1);
    return inner.isEmpty() ? NameText() : inner + u'/' + NameText();
}

// Items that are not device objects give their plain full path. A device object whose device is
// absent, or no device client at all, gives empty text.
QString TScanItem::GetDevicePath() const {
    if (!DeviceObject()) return FullPath();
    IScanDeviceClient *devices = Scan()->Devices;
    if (!devices || !devices->HasDevice(DeviceObject()->DeviceName)) return QString();
    return devices->ShellPath(DeviceObject()->DeviceName, FullPath());
}

// A recorded link target takes precedence over CacheFile4Analysis(true).
QString TScanItem::GetTargetPath() {
    if (LinkTarget()) return LinkTarget()->Path;
    return CacheFile4Analysis(true);
}

// Each character ReplaceInvalidNameChars rejects is replaced by '%'; the item's own name is left
// as it is.
QString TScanItem::GetSafeFileName() const {
    QString name = NameText();
    ReplaceInvalidNameChars(name, u'%', false);
    return name;
}
