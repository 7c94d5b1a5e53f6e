/*
 * Turns the criteria the user set into what a scan runs on. CalculateConstants passes each media
 * block through DeriveImage, DeriveVideo or DeriveAudio, which set the block's flags and then its
 * mode flags through DeriveModes, and ORs those into the record's read and compare switches.
 * GetExactCriterion picks the one criterion a pool can sort on, HasToleranceCriteria tells whether
 * any criterion allows a difference, and GetReportText writes the settings as CR LF lines.
 * ConvertCritUnit rescales a value within one unit family.
 */
#include "scan/ScanCriteria.h"

namespace {

// A unit's family and its size in the family's smallest unit.
struct UnitScale {
    int family;
    int64_t factor;
};

// Families: 1 lengths in millimetres, 2 durations in milliseconds, 3 sizes in bits, 4 bit rates in
// bit/s; the factor is how many base units one unit holds. Any other unit, percent included, has
// no scale and never converts.
bool ScaleOf(int32_t unit, UnitScale &s) {
    switch (unit) {
    case cuMillimetres: s = {1, 1}; return true;
    case cuMetres: s = {1, 1000}; return true;
    case cuKilometres: s = {1, 1000000}; return true;
    case cuMilliseconds: s = {2, 1}; return true;
    case cuSeconds: s = {2, 1000}; return true;
    case cuMinutes: s = {2, 60000}; return true;
    case cuHours: s = {2, 3600000}; return true;
    case cuDays: s = {2, 86400000}; return true;
    case cuYears: s = {2, int64_t(365) * 86400000}; return true;
    case cuBits: s = {3, 1}; return true;
    // Sizes use bits as their base so bytes and the binary multiples share one scale: a byte is 8,
    // a KiB 8 << 10 = 8192.
    case cuBytes: s = {3, 8}; return true;
    case cuKiB: s = {3, int64_t(8) << 10}; return true;
    case cuMiB: s = {3, int64_t(8) << 20}; return true;
    case cuGiB: s = {3, int64_t(8) << 30}; return true;
    case cuBitPerSecond: s = {4, 1}; return true;
    case cuKbitPerSecond: s = {4, 1000}; return true;
    case cuMbitPerSecond: s = {4, 1000000}; return true;
    case cuGbitPerSecond: s = {4, 1000000000}; return true;
    default: return false;
    }
}

// Appends the label, true or false, then CR LF, e.g. "\tImages:true\r\n".
void Line(QString &out, const char *label, bool value) {
    out += QLatin1String(label);
    out += value ? QLatin1String("true") : QLatin1String("false");
    out += QLatin1String("\r\n");
}

// -1 means off and prints false; any other value, 0 (equality) included, prints true and the
// value, e.g. 2 gives "true 2".
void LineInt(QString &out, const char *label, int32_t value) {
    out += QLatin1String(label);
    if (value == -1)
        out += QLatin1String("false");
    else
        out += QLatin1String("true ") + QString::number(value);
    out += QLatin1String("\r\n");
}

template <class T>
void LineCrit(QString &out, const char *label, const TCritValueOf<T> &v) {
    out += QLatin1String(label);
    if (!v.bOn)
        out += QLatin1String("false");
    else
        out += QLatin1String("true ") + QString::number(v.Value);
    out += QLatin1String("\r\n");
}

// The integer rules of HasToleranceCriteria: a criterion counts when it is on and not an
// equality.
bool Tolerant(int32_t v) {
    // Example: -1 (off) and 0 (equality) give false; 3 gives true.
    return v != -1 && v != 0;
}
template <class T>
bool Tolerant(const TCritValueOf<T> &v) {
    return v.bOn && v.Value != 0;
}
template <class T>
bool Exact(const TCritValueOf<T> &v) {
    return v.bOn && v.Value == 0;
}

// Per-block derivation shared by the three kinds (step 5 of CalculateConstants).
void DeriveModes(TCritDerived &d, int32_t mode) {
    // Info criteria need reading only in mode 2, where contents are not compared; metadata
    // criteria and both kinds of filters need it in either media mode.
    d.bInfoCritModeNotSimilar = d.bInfoCrit && mode == 2;
    d.bMetadataCritModeMedia = d.bMetadataCrit && mode != 0;
    d.bInfoFiltModeMedia = d.bInfoFilt && mode != 0;
    d.bMetadataFiltModeMedia = d.bMetadataFilt && mode != 0;
}

void DeriveImage(TImageCriteria &b, int32_t mode) {
    // bAnyCrit is taken before the bEnabled test, so a criterion set on a disabled block still
    // counts toward bAnyCriterion.
    b.bAnyCrit = b.SameProportion.bOn || b.SameDimension.bOn || b.bSameOrientation ||
                 b.bSameAngle || b.SameDeviceName.bOn || b.iSameDay != -1 || b.SamePeriod.bOn ||
                 b.SamePositionGPS.bOn;
    // Criteria come from the Same* fields, filters from the filter values; only their bOn switches
    // are read, never the deltas.
    if (b.bEnabled) {
        b.bInfoCrit =
            b.SameProportion.bOn || b.SameDimension.bOn || b.bSameOrientation || b.bSameAngle;
        b.bMetadataCrit =
            b.SameDeviceName.bOn || b.iSameDay != -1 || b.SamePeriod.bOn || b.SamePositionGPS.bOn;
        b.bInfoFilt =
            b.Proportion.bOn || b.Width.bOn || b.Height.bOn || b.Orientation.bOn || b.Angle.bOn;
        b.bMetadataFilt =
            b.DeviceName.bOn || b.Day.bOn || b.DateTime.bOn || b.Latitude.bOn || b.Longitude.bOn;
    } else {
        b.bInfoCrit = b.bMetadataCrit = b.bInfoFilt = b.bMetadataFilt = false;
    }
    DeriveModes(b, mode);
}

void DeriveVideo(TVideoCriteria &b, int32_t mode) {
    b.bAnyCrit = b.SameProportion.bOn || b.SameDimension.bOn || b.bSameOrientation ||
                 b.bSameAngle || b.SameDeviceName.bOn || b.iSameDay != -1 || b.SamePeriod.bOn ||
                 b.SamePositionGPS.bOn || b.iSameFps != -1 || b.iSameBitrate != -1 ||
                 b.bSameCodec || b.SameDuration.bOn;
    if (b.bEnabled) {
        // Video adds frame rate, bitrate, codec and duration to the image info criteria; its
        // metadata criteria match the image ones.
        b.bInfoCrit = b.SameProportion.bOn || b.SameDimension.bOn || b.bSameOrientation ||
                      b.bSameAngle || b.iSameFps != -1 || b.iSameBitrate != -1 || b.bSameCodec ||
                      b.SameDuration.bOn;
        b.bMetadataCrit =
            b.SameDeviceName.bOn || b.iSameDay != -1 || b.SamePeriod.bOn || b.SamePositionGPS.bOn;
        b.bInfoFilt = b.Proportion.bOn || b.Width.bOn || b.Height.bOn || b.Orientation.bOn ||
                      b.Angle.bOn || b.Fps.bOn || b.Bitrate.bOn || b.Duration.bOn || b.Codec.bOn;
        b.bMetadataFilt =
            b.DeviceName.bOn || b.Day.bOn || b.DateTime.bOn || b.Latitude.bOn || b.Longitude.bOn;
    } else {
        b.bInfoCrit = b.bMetadataCrit = b.bInfoFilt = b.bMetadataFilt = false;
    }
    DeriveModes(b, mode);
}

void DeriveAudio(TAudioCriteria &b, int32_t mode) {
    // Year counts as a tag here, so it drives bMetadataCrit, while codec, sampling rate, bitrate
    // and duration make up the info criteria.
    const bool tags = b.iSameYear != -1 || b.iSameTitle != -1 || b.iSameAlbum != -1 ||
                      b.iSameArtist != -1 || b.iSameGenre != -1 || b.iSameComment != -1;
    const bool info =
        b.bSameCodec || b.iSameSamplingRate != -1 || b.iSameBitrate != -1 || b.SameDuration.bOn;
    b.bAnyCrit = info || tags;
    if (b.bEnabled) {
        b.bInfoCrit = info;
        b.bMetadataCrit = tags;
        b.bInfoFilt = b.SampleRate.bOn || b.Bitrate.bOn || b.Duration.bOn || b.Codec.bOn;
        b.bMetadataFilt = b.Title.bOn || b.Album.bOn || b.Artist.bOn || b.Genre.bOn ||
                          b.Comment.bOn || b.Year.bOn;
    } else {
        b.bInfoCrit = b.bMetadataCrit = b.bInfoFilt = b.bMetadataFilt = false;
    }
    DeriveModes(b, mode);
}

} // namespace

// Example: 1500 ms to seconds is (1500 + 500) / 1000 = 2; 1499 gives 1 and -1500 gives -2. 3 KiB
// to bytes is (24576 + 4) / 8 = 3072.
int64_t ConvertCritUnit(int64_t value, int32_t from, int32_t to, bool *converted) {
    if (converted) *converted = false;
    UnitScale a, b;
    // Equal units or any unit without a scale (percent, pixels, text) return the value as it came,
    // *converted staying false.
    if (from == to || !ScaleOf(from, a) || !ScaleOf(to, b) || a.family != b.family) return value;
    // value * a / b rounded half away from zero, without overflow on the way.
    const __int128 num = __int128(value) * a.factor;
    const __int128 half = b.factor / 2;
    // Rounding the magnitude and restoring the sign sends halves away from zero for negatives too;
    // plain integer division would truncate toward zero.
    const __int128 q = num >= 0 ? (num + half) / b.factor : -((-num + half) / b.factor);
    if (converted) *converted = true;
    // Out-of-range results saturate while *converted is already true; e.g. a huge value in years
    // converted to milliseconds gives INT64_MAX.
    if (q > INT64_MAX) return INT64_MAX;
    if (q < INT64_MIN) return INT64_MIN;
    return int64_t(q);
}

void TScanCriteria::Clear() {
    iSameFileName = iSameExtension = iSamePath = iSameDay = -1;
    // Clear resets each value to a default-built one: off, empty text, zero value, unit cuNone.
    SameDateTime.Clear();
    SameSize.Clear();
    bSameContent = false;
    // The blocks start over; their derived flags are recomputed by CalculateConstants anyway.
    Image = TImageCriteria();
    Video = TVideoCriteria();
    Audio = TAudioCriteria();
}

void TScanCriteria::CalculateConstants() {
    const int32_t mode = iMode;
    bArePropertyCrit = iSameFileName != -1 || iSameExtension != -1 || iSamePath != -1 ||
                       iSameDay != -1 || SameDateTime.bOn || SameSize.bOn;
    bAnyPropertyCrit = bArePropertyCrit;
    // Text criteria are name, extension and path, the image and video device names and the audio
    // tags other than year; neither the blocks' bEnabled switches nor the mode are consulted.
    bAreTextCrit = iSameFileName != -1 || iSameExtension != -1 || iSamePath != -1 ||
                   Image.SameDeviceName.bOn || Video.SameDeviceName.bOn || Audio.iSameTitle != -1 ||
                   Audio.iSameAlbum != -1 || Audio.iSameArtist != -1 || Audio.iSameGenre != -1 ||
                   Audio.iSameComment != -1;
    // Example: bSameContent false with iSameExtension 0 gives row 0, column 1; bSameContent true
    // gives row 1, column 0.
    if (mode == 0) {
        iGridRowKind = bSameContent ? 1 : 0;
        iGridColumnKind = bSameContent ? 0 : (iSameExtension == 0 ? 1 : 2);
        bCompareContent = bCompareContentWithSameCRC2 = bSameContent;
    } else {
        iGridRowKind = 0;
        iGridColumnKind = 2;
        // Only the similar mode compares contents, and only at sensitivity 6 does it set
        // bCompareContentWithSameCRC2.
        bCompareContent = mode == 1;
        bCompareContentWithSameCRC2 = mode == 1 && iSensibility == 6;
    }
    // True in mode 2, or in mode 1 at sensitivity 6; mode 1 at sensitivity 5 gives false.
    bModeMediaInModeFileX = mode == 2 || (mode == 1 && iSensibility == 6);
    bModeIdentical = mode == 0;
    bAlwaysSet = true;
    bModeSimilar = mode == 1;

    DeriveImage(Image, mode);
    DeriveVideo(Video, mode);
    DeriveAudio(Audio, mode);
    const TCritDerived *blocks[3] = {&Image, &Video, &Audio};

    // The aggregates are built with |=, so they must start false; a second call would otherwise
    // keep flags from earlier settings.
    bAreInfoCritCalc = bAreInfoFiltCalc = bAreMetadataCritCalc = bAreMetadataFiltCalc = false;
    bInfoCritModeNotSimilar = bInfoFiltModeMedia = false;
    bMetadataCritModeMedia = bMetadataFiltModeMedia = false;
    bool anyBlockCrit = false;
    for (const TCritDerived *b : blocks) {
        // In mode 0 the Calc aggregates stay false whatever the blocks hold; the mode-qualified
        // flags need no such test, as DeriveModes already yields false for mode 0.
        if (mode != 0) {
            bAreInfoCritCalc |= b->bInfoCrit;
            bAreInfoFiltCalc |= b->bInfoFilt;
            bAreMetadataCritCalc |= b->bMetadataCrit;
            bAreMetadataFiltCalc |= b->bMetadataFilt;
        }
        bInfoCritModeNotSimilar |= b->bInfoCritModeNotSimilar;
        bInfoFiltModeMedia |= b->bInfoFiltModeMedia;
        bMetadataCritModeMedia |= b->bMetadataCritModeMedia;
        bMetadataFiltModeMedia |= b->bMetadataFiltModeMedia;
        anyBlockCrit |= b->bAnyCrit;
    }
    bAreInfoCalc = bAreInfoCritCalc || bAreInfoFiltCalc;
    bAreMetadataCalc = bAreMetadataCritCalc || bAreMetadataFiltCalc;
    // Example: mode 2 with only an enabled image block's proportion filter on gives
    // bAreInfoFiltCalc true, so bModeNotSimilarNoInfo is false and bModeMediaNoMetadataCrit true.
    bModeMediaNoMetadataCrit = mode != 0 && !bAreMetadataCritCalc;
    bModeNotSimilarNoInfo = mode == 2 && !bAreInfoCritCalc && !bAreInfoFiltCalc;
    bInfoToRead = bInfoCritModeNotSimilar || bInfoFiltModeMedia;
    bMetadataToRead = bMetadataCritModeMedia || bMetadataFiltModeMedia;
    bInfoOrMetadataToRead = bInfoToRead || bMetadataToRead;
    bAnyCriterion = bAnyPropertyCrit || anyBlockCrit;
}

// Kind 0 and any value outside 1..3 give nullptr, which callers must check.
const TCritDerived *TScanCriteria::Block(int32_t kind) const {
    switch (kind) {
    case 1: return &Image;
    case 2: return &Video;
    case 3: return &Audio;
    default: return nullptr;
    }
}

bool TScanCriteria::IsMediaEnabled(int32_t kind) const {
    // Identical mode handles only kind 0 and ignores the blocks' switches; in the media modes kind
    // 0 is false and each media kind follows its block's bEnabled.
    if (iMode == 0) return kind == 0;
    switch (kind) {
    case 1: return Image.bEnabled;
    case 2: return Video.bEnabled;
    case 3: return Audio.bEnabled;
    default: return false;
    }
}

int32_t TScanCriteria::GetExactCriterion(int32_t kind) const {
    // Property criteria win over block ones in the order written. Size is also chosen whenever
    // bCompareContentWithSameCRC2 is set, even with no size criterion.
    if (bCompareContentWithSameCRC2 || Exact(SameSize)) return ecSize;
    if (iSameDay == 0) return ecDay;
    if (Exact(SameDateTime)) return ecDateTime;
    // Name and extension both exact give ecNameAndExtension; a name with a tolerance but an exact
    // extension reaches ecExtension unless the path is exact.
    if (iSameFileName == 0) return iSameExtension == 0 ? ecNameAndExtension : ecName;
    if (iSamePath == 0) return ecPath;
    if (iSameExtension == 0) return ecExtension;
    switch (kind) {
    case 1: {
        const TImageCriteria &b = Image;
        // A disabled block offers no exact criterion; orientation and angle are switches without
        // tolerance, so being on counts as exact.
        if (!b.bEnabled) return ecNone;
        if (Exact(b.SameProportion)) return ecProportion;
        if (b.bSameAngle) return ecAngle;
        if (b.bSameOrientation) return ecOrientation;
        if (b.iSameDay == 0) return ecMetadataDay;
        if (Exact(b.SameDeviceName)) return ecDeviceName;
        return ecNone;
    }
    case 2: {
        const TVideoCriteria &b = Video;
        if (!b.bEnabled) return ecNone;
        if (Exact(b.SameProportion)) return ecProportion;
        if (b.iSameFps == 0) return ecRate;
        if (b.iSameBitrate == 0) return ecBitrate;
        if (Exact(b.SameDuration)) return ecDuration;
        if (b.bSameCodec) return ecCodec;
        if (b.bSameAngle) return ecAngle;
        if (b.bSameOrientation) return ecOrientation;
        if (b.iSameDay == 0) return ecMetadataDay;
        if (Exact(b.SameDeviceName)) return ecDeviceName;
        return ecNone;
    }
    case 3: {
        const TAudioCriteria &b = Audio;
        if (!b.bEnabled) return ecNone;
        if (b.iSameSamplingRate == 0) return ecRate;
        if (b.iSameBitrate == 0) return ecBitrate;
        if (Exact(b.SameDuration)) return ecDuration;
        if (b.bSameCodec) return ecCodec;
        if (b.iSameTitle == 0) return ecTitle;
        if (b.iSameAlbum == 0) return ecAlbum;
        if (b.iSameYear == 0) return ecYear;
        if (b.iSameArtist == 0) return ecArtist;
        if (b.iSameGenre == 0) return ecGenre;
        if (b.iSameComment == 0) return ecComment;
        return ecNone;
    }
    default: return ecNone;
    }
}

bool TScanCriteria::HasToleranceCriteria(int32_t kind) const {
    switch (kind) {
    // Kind 0 checks only the property criteria below; a value outside 0..3 returns false without
    // checking them.
    case 0: break;
    case 1: {
        const TImageCriteria &b = Image;
        // The block's bEnabled is not consulted here, and the orientation and angle switches never
        // count.
        if (Tolerant(b.SameDeviceName) || Tolerant(b.SameProportion) || Tolerant(b.SameDimension) ||
            Tolerant(b.iSameDay) || Tolerant(b.SamePeriod) || Tolerant(b.SamePositionGPS))
            return true;
        break;
    }
    case 2: {
        const TVideoCriteria &b = Video;
        if (Tolerant(b.SameDeviceName) || Tolerant(b.SameProportion) || Tolerant(b.SameDimension) ||
            Tolerant(b.iSameFps) || Tolerant(b.iSameBitrate) || Tolerant(b.SameDuration))
            return true;
        break;
    }
    case 3: {
        const TAudioCriteria &b = Audio;
        if (Tolerant(b.iSameSamplingRate) || Tolerant(b.iSameBitrate) || Tolerant(b.iSameYear) ||
            Tolerant(b.iSameTitle) || Tolerant(b.iSameAlbum) || Tolerant(b.iSameArtist) ||
            Tolerant(b.iSameGenre) || Tolerant(b.iSameComment) || Tolerant(b.SameDuration))
            return true;
        break;
    }
    default: return false;
    }
    // Reached for kinds 0 to 3 when the block had no tolerant criterion; e.g. iSamePath 3 makes
    // any of those kinds true.
    if (Tolerant(iSameFileName) || Tolerant(iSameExtension) || Tolerant(iSamePath) ||
        Tolerant(iSameDay) || Tolerant(SameDateTime))
        return true;
    return Tolerant(SameSize);
}

QString TScanCriteria::GetReportText(bool bWithoutConstants) const {
    QString t;
    switch (iMode) {
    case 0:
        t += QLatin1String("Mode: Identical\r\n");
        Line(t, "\tSame content:", bSameContent);
        break;
    case 1:
        t += QLatin1String("Mode: Media Similar Content\r\n\tSensibility:") +
             QString::number(iSensibility) + QLatin1String("\r\n");
        break;
    case 2: t += QLatin1String("Mode: Media Not Similar Content\r\n"); break;
    default: break;
    }
    Line(t, "Display Groups With 1 Item:", bDisplayGroupsWith1Item);
    // bArePropertyCrit comes from CalculateConstants, so this section follows the last derivation,
    // not the raw fields.
    if (bArePropertyCrit) {
        t += QLatin1String("Properties criteria\r\n");
        LineInt(t, "\tSame filename:", iSameFileName);
        LineInt(t, "\tSame extension:", iSameExtension);
        LineInt(t, "\tSame path:", iSamePath);
        LineCrit(t, "\tSame size:", SameSize);
        LineInt(t, "\tSame day:", iSameDay);
        LineCrit(t, "\tSame datetime:", SameDateTime);
        t += QLatin1String("\r\n");
    }
    // Every media mode lists all three blocks, disabled ones too, each with its switch first.
    if (iMode != 0) {
        const TImageCriteria &i = Image;
        t += QLatin1String("Image criteria:\r\n");
        Line(t, "\tImages:", i.bEnabled);
        LineCrit(t, "\tSame proportion:", i.SameProportion);
        LineCrit(t, "\tSame Dimension:", i.SameDimension);
        Line(t, "\tInclude Rot:", i.bIncludeRot);
        Line(t, "\tInclude Sym:", i.bIncludeSym);
        Line(t, "\tInclude Negative:", i.bIncludeNegative);
        LineCrit(t, "\tSame device name:", i.SameDeviceName);
        LineInt(t, "\tSame day:", i.iSameDay);
        LineCrit(t, "\tSame period:", i.SamePeriod);
        LineCrit(t, "\tSame position GPS:", i.SamePositionGPS);
        Line(t, "\tSame orientation:", i.bSameOrientation);
        Line(t, "\tSame angle:", i.bSameAngle);
        const TVideoCriteria &v = Video;
        t += QLatin1String("Video criteria:\r\n");
        Line(t, "\tVideos:", v.bEnabled);
        LineCrit(t, "\tSame proportion:", v.SameProportion);
        LineCrit(t, "\tSame dimension:", v.SameDimension);
        Line(t, "\tSame orientation:", v.bSameOrientation);
        Line(t, "\tSame angle:", v.bSameAngle);
        LineInt(t, "\tSame fps:", v.iSameFps);
        LineInt(t, "\tSame Bitrate:", v.iSameBitrate);
        LineCrit(t, "\tSame duration:", v.SameDuration);
        Line(t, "\tSame codec:", v.bSameCodec);
        LineInt(t, "\tSame day:", v.iSameDay);
        LineCrit(t, "\tSame period:", v.SamePeriod);
        LineCrit(t, "\tSame position GPS:", v.SamePositionGPS);
        const TAudioCriteria &a = Audio;
        t += QLatin1String("Audio criteria:\r\n");
        Line(t, "\tAudios:", a.bEnabled);
        LineInt(t, "\tSame title:", a.iSameTitle);
        LineInt(t, "\tSame album:", a.iSameAlbum);
        LineInt(t, "\tSame artist:", a.iSameArtist);
        LineInt(t, "\tSame genre:", a.iSameGenre);
        LineInt(t, "\tSame comment:", a.iSameComment);
        LineInt(t, "\tSame year:", a.iSameYear);
        LineInt(t, "\tSame sampling rate:", a.iSameSamplingRate);
        LineInt(t, "\tSame Bitrate:", a.iSameBitrate);
        LineCrit(t, "\tSame duration:", a.SameDuration);
        Line(t, "\tSame codec:", a.bSameCodec);
    }
    // Only five of the derived flags are written, each as a true or false line.
    if (!bWithoutConstants) {
        t += QLatin1String("\r\nConstantes calculated\r\n");
        Line(t, "\tbCompareContent:", bCompareContent);
        Line(t, "\tbCompareContentWithSameCRC2:", bCompareContentWithSameCRC2);
        Line(t, "\tbAreInfoCritCalc:", bAreInfoCritCalc);
        Line(t, "\tbModeMediaInModeFileX:", bModeMediaInModeFileX);
        Line(t, "\tbAreMetadataCritCalc:", bAreMetadataCritCalc);
    }
    return t;
}
