// Whether two items of one pool belong together: the property, information and metadata
// criteria, the exact-criterion keys the pools sort and bucket by, identical contents, and the
// perceptual signatures; and the similarity percentage the grid shows for a pair. Pure reads.
#include "scan/ScanItem.h"

#include "scan/ItemMath.h"
#include "scan/Scan.h"
#include "scan/ScanHooks.h"
#include "scan/ScanItemSignature.h"
#include "scan/pools/ScanGroup.h"

#include "core/DateWord.h"
#include "core/ExceptionEx.h"
#include "core/FuzzyText.h"
#include "core/Logs.h"
#include "core/SysFunctions.h"
#include "core/TextConv.h"
#include "filetypes/IdCards.h"
#include "platform/FileRead.h"

#include "platform/ErrorCodes.h"
#include "platform/FileRead.h"

#include <cstdlib>

using namespace scanmath;

namespace {

// Items without texts read as the empty string, so the criteria treat them like empty fields.
const QString &TextOf(const TScanItem &item, int i) {
    static const QString empty;
    return item.Texts() ? item.Texts()->Text[i] : empty;
}

// A missing metadata block reads as one default-constructed block shared by all such items.
const TScanItemMetadata &MetaOf(const TScanItem &item) {
    static const TScanItemMetadata empty;
    return item.Metadata() ? *item.Metadata() : empty;
}

QStringView NameWithoutExtension(QStringView name) {
    // The last dot splits the name: "a.tar.gz" gives "a.tar"; a name without a dot stays whole,
    // and ".profile" gives an empty name.
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? name : name.left(dot);
}

QStringView ExtensionOf(QStringView name) {
    // The extension keeps its dot: "a.jpg" gives ".jpg"; without a dot it is empty, so two names
    // without dots have equal extensions.
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QStringView() : name.mid(dot);
}

// Proportion and dimension criteria shared by images and videos.
template <class B>
bool MatchShape(const TScanItem &a, const TScanItem &b, const B &c) {
    if (c.SameProportion.bOn &&
        !PassPercent(a.Proportion(), b.Proportion(), c.SameProportion.Value))
        return false;
    // With the percent unit, width and height must each pass the percentage; otherwise the
    // threshold is an absolute difference, and a negative threshold acts as 0 so only equal values
    // pass. With an absolute threshold of 10, widths 1920 and 1910 pass but 1920 and 1900 fail.
    if (c.SameDimension.bOn) {
        const int64_t t = c.SameDimension.Value;
        if (c.SameDimension.iUnit == cuPercent) {
            if (!PassPercent(a.Media().Width, b.Media().Width, t) ||
                !PassPercent(a.Media().Height, b.Media().Height, t))
                return false;
        } else if (AbsDiff(a.Media().Height, b.Media().Height) >
                       uint64_t(std::max<int64_t>(t, 0)) ||
                   AbsDiff(a.Media().Width, b.Media().Width) > uint64_t(std::max<int64_t>(t, 0))) {
            return false;
        }
    }
    return true;
}

template <class B>
bool MatchTurn(const TScanItem &a, const TScanItem &b, const B &c) {
    if (c.bSameOrientation && a.OrientationClass() != b.OrientationClass()) return false;
    if (c.bSameAngle && a.RotationValue() != b.RotationValue()) return false;
    return true;
}

bool MatchDuration(const TScanItem &a, const TScanItem &b, const TCritValue &c) {
    if (!c.bOn) return true;
    if (c.iUnit == cuPercent)
        return PassPercent(a.RoundedDurationMs(), b.RoundedDurationMs(), c.Value);
    // A negative absolute threshold acts as 0: only equal rounded durations pass.
    return AbsDiff(a.RoundedDurationMs(), b.RoundedDurationMs()) <= uint64_t(std::max(c.Value, 0));
}

bool MatchTag(const QString &x, const QString &y, int32_t tolerance, bool regroup) {
    // -1 turns the tag check off; two empty tags match only when regroup is set, whatever the
    // fuzzy comparison would say.
    if (tolerance == -1) return true;
    if (x.isEmpty() && y.isEmpty()) return regroup;
    return SameTextFuzzy(x, y, tolerance);
}

// Device, day, period and GPS criteria of images and videos.
template <class B>
bool MatchVisualMetadata(const TScanItem &a, const TScanItem &b, const B &c, bool regroup) {
    const TScanItemMetadata &ma = MetaOf(a), &mb = MetaOf(b);
    if (c.SameDeviceName.bOn) {
        const QString da = TextOf(a, 4), db = TextOf(b, 4);
        // Two empty device names fail without regroup; with regroup they go on to the fuzzy
        // comparison.
        if (da.isEmpty() && db.isEmpty() && !regroup) return false;
        if (!SameTextFuzzy(da, db, c.SameDeviceName.Value)) return false;
    }
    // A date of 0 means none, and only both dates missing counts as no dates; a single missing
    // date is compared as 0.
    const bool noDates = ma.Date == 0 && mb.Date == 0;
    if (c.iSameDay != -1) {
        if (noDates && !regroup) return false;
        if (!noDates) {
            // Each date is rounded down to a multiple of 86400 before the difference is taken.
            // With iSameDay 0, dates 100 and 86500 round to 0 and 86400 and fail, while 100 and
            // 86000 both round to 0 and pass.
            const int64_t da = ma.Date - ma.Date % 86400, db = mb.Date - mb.Date % 86400;
            if (AbsDiff(da, db) > uint64_t(c.iSameDay) * 86400) return false;
        }
    }
    if (c.SamePeriod.bOn) {
        if (noDates && !regroup) return false;
        // With regroup and both dates missing the difference is 0, so the pair passes; a negative
        // period acts as 0.
        if (AbsDiff(ma.Date, mb.Date) > uint64_t(std::max(c.SamePeriod.Value, 0))) return false;
    }
    if (c.SamePositionGPS.bOn) {
        // GPS is the last check, so the returns below decide the result of the whole function.
        const bool va = ValidPosition(ma.Latitude, ma.Longitude);
        const bool vb = ValidPosition(mb.Latitude, mb.Longitude);
        // Two missing positions match only with regroup; one missing position never does
        // (it is no point near the other).
        if (!va && !vb) return regroup;
        if (!va || !vb) return false;
        if (GeoDistanceMetres(ma.Latitude, ma.Longitude, mb.Latitude, mb.Longitude) >
            c.SamePositionGPS.Value)
            return false;
    }
    return true;
}

int64_t CompareTextOrder(QStringView a, QStringView b) {
    // A three-way comparison without case: its sign orders the items and 0 means equal.
    return CompareTextNoCase(a, b);
}

// Files compared byte for byte (through the platform's reads: names are bytes, and a file
// truncated meanwhile gives an error, not a crash).
bool SameBytes(const QString &pa, const QString &pb, const volatile uint8_t *cancel) {
    // Open and read failures throw with the failing side (1 or 2) and the platform's error code.
    platform::TReadFile fa, fb;
    if (!fa.Open(pa))
        throw ExceptionEx("ScanItem", __LINE__, "IsSameContent", "File open error", llError, pa,
                          int32_t(platform::GetLastError()), 1);
    if (!fb.Open(pb))
        throw ExceptionEx("ScanItem", __LINE__, "IsSameContent", "File open error", llError, pb,
                          int32_t(platform::GetLastError()), 2);
    // Different sizes end the comparison before any read.
    if (fa.Size() != fb.Size()) return false;
    constexpr size_t kBlock = 1 << 16;
    std::vector<char> ba(kBlock), bb(kBlock);
    for (uint64_t offset = 0;; offset += kBlock) {
        // A cancel seen between blocks returns false, so a cancelled comparison reports different
        // content.
        if (cancel && *cancel) return false;
        const int64_t na = fa.ReadAt(offset, ba.data(), kBlock);
        if (na < 0)
            throw ExceptionEx("ScanItem", __LINE__, "IsSameContent", "File read error", llError, pa,
                              int32_t(platform::GetLastError()), 1);
        const int64_t nb = fb.ReadAt(offset, bb.data(), kBlock);
        if (nb < 0)
            throw ExceptionEx("ScanItem", __LINE__, "IsSameContent", "File read error", llError, pb,
                              int32_t(platform::GetLastError()), 2);
        // Unequal read lengths or unequal bytes end the comparison as different.
        if (na != nb || std::memcmp(ba.data(), bb.data(), size_t(na)) != 0) return false;
        // A short block means both files have ended. A file of exactly 65536 bytes needs one more
        // read, which returns 0 bytes from each side, compares nothing and ends here.
        if (na < int64_t(kBlock)) return true;
    }
}

// Null unless the signature is an image signature with its block present, so callers test a single
// pointer.
const TImageItemSignature *ImageSig(const TScanItem &i) {
    const auto *s = dynamic_cast<const TImageItemSignature *>(i.Signature());
    return s && s->Block ? s : nullptr;
}

// Null unless the signature is an audio signature with its words present.
const TAudioItemSignature *AudioSig(const TScanItem &i) {
    const auto *s = dynamic_cast<const TAudioItemSignature *>(i.Signature());
    return s && s->Words ? s : nullptr;
}

// Score tables for the image case of GetSimilarity, indexed by its Bits sums; a sum past the end
// of a table adds nothing.
const int8_t kT1[42] = {20, 20, 19, 19, 18, 18, 17, 17, 16, 16, 15, 15, 14, 14,
                        13, 13, 12, 12, 11, 11, 10, 10, 9,  9,  8,  8,  7,  7,
                        6,  6,  5,  5,  4,  4,  3,  3,  2,  2,  1,  1,  0,  0};
const int8_t kT2[21] = {20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 3, 1, 0, 0, 0, 0};
const int8_t kT3[45] = {58, 56, 55, 54, 52, 51, 50, 48, 47, 46, 45, 43, 42, 41, 39,
                        38, 37, 35, 34, 33, 32, 30, 29, 28, 26, 25, 24, 22, 21, 20,
                        19, 17, 16, 15, 13, 12, 11, 9,  8,  7,  6,  4,  3,  2,  0};

} // namespace

bool TScanItem::MatchPropertyCriteria(const TScanItem &b) const {
    const TScanCriteria &c = Criteria();
    // With no property criterion on, every pair passes without any field being read.
    if (!c.bArePropertyCrit) return true;
    if (c.SameSize.bOn) {
        const int64_t t = c.SameSize.Value;
        if (c.SameSize.iUnit == cuPercent) {
            // The percent test runs on the sizes as doubles; the absolute test treats a negative
            // threshold as 0.
            if (!PassPercent(double(Size), double(b.Size), t)) return false;
        } else if (AbsDiff(int64_t(Size), int64_t(b.Size)) > uint64_t(std::max<int64_t>(t, 0))) {
            return false;
        }
    }
    // The day criterion compares the day values directly: iSameDay 0 needs equal values, and 1
    // also allows values one apart.
    if (c.iSameDay != -1 &&
        std::abs(int64_t(CriteriaDay()) - int64_t(b.CriteriaDay())) > int64_t(c.iSameDay))
        return false;
    // The date difference is divided by 10000 (integer division) before it meets the threshold, so
    // any difference below 10000 passes.
    if (c.SameDateTime.bOn && AbsDiff(int64_t(CriteriaDate()), int64_t(b.CriteriaDate())) / 10000 >
                                  uint64_t(std::max(c.SameDateTime.Value, 0)))
        return false;
    if (c.iSameFileName != -1 || c.iSameExtension != -1) {
        // Both names are converted once and shared by the name check and the extension check.
        const TUtf16Of na(NameView()), nb(b.NameView());
        if (c.iSameFileName != -1 &&
            !SameTextFuzzy(NameWithoutExtension(na.View()).toString(),
                           NameWithoutExtension(nb.View()).toString(), c.iSameFileName))
            return false;
        if (c.iSameExtension != -1 &&
            !SameTextFuzzy(ExtensionOf(na.View()).toString(), ExtensionOf(nb.View()).toString(),
                           c.iSameExtension))
            return false;
    }
    // Folders are lowercased before the fuzzy comparison, so the path check ignores case.
    if (c.iSamePath != -1 && !SameTextFuzzy(FolderText().toLower(), b.FolderText().toLower(), c.iSamePath))
        return false;
    return true;
}

bool TScanItem::MatchInfoCriteria(const TScanItem &b) const {
    const TScanCriteria &c = Criteria();
    // Codec keys are built by family or exactly, as the scan's parameters say, the same way on
    // both sides.
    const bool byFamily = Scan()->Params.bCompareCodecByFamily;
    // Only images, videos and audio have information criteria; every other file type passes.
    switch (Card->FT) {
    case FtImage: return MatchShape(*this, b, c.Image) && MatchTurn(*this, b, c.Image);
    case FtVideo: {
        const TVideoCriteria &v = c.Video;
        if (!MatchShape(*this, b, v)) return false;
        if (v.bSameCodec && GetCodecKey(byFamily) != b.GetCodecKey(byFamily)) return false;
        if (v.iSameFps != -1 && !PassPercent(Media().Rate, b.Media().Rate, v.iSameFps))
            return false;
        if (v.iSameBitrate != -1 && !PassPercent(GetBitrate(), b.GetBitrate(), v.iSameBitrate))
            return false;
        if (!MatchDuration(*this, b, v.SameDuration)) return false;
        return MatchTurn(*this, b, v);
    }
    case FtAudio: {
        const TAudioCriteria &au = c.Audio;
        if (au.iSameSamplingRate != -1 &&
            !PassPercent(Media().Rate, b.Media().Rate, au.iSameSamplingRate))
            return false;
        if (au.iSameBitrate != -1 && !PassPercent(GetBitrate(), b.GetBitrate(), au.iSameBitrate))
            return false;
        if (au.bSameCodec && GetCodecKey(byFamily) != b.GetCodecKey(byFamily)) return false;
        return MatchDuration(*this, b, au.SameDuration);
    }
    default: return true;
    }
}

bool TScanItem::MatchMetadataCriteria(const TScanItem &b) const {
    const TScanCriteria &c = Criteria();
    // With regroup, a pair whose fields are both empty counts as matching; without it, such a pair
    // fails the criterion.
    const bool regroup = Scan()->Params.bRegroupEmptyMetadata;
    switch (Card->FT) {
    case FtImage: return !c.Image.bMetadataCrit || MatchVisualMetadata(*this, b, c.Image, regroup);
    case FtVideo: return !c.Video.bMetadataCrit || MatchVisualMetadata(*this, b, c.Video, regroup);
    case FtAudio: {
        const TAudioCriteria &au = c.Audio;
        if (!au.bMetadataCrit) return true;
        // The year is Value2. Two zero years fail without regroup; a single zero year is compared
        // as 0 and fails unless the tolerance covers the whole year value.
        if (au.iSameYear != -1) {
            const TScanItemMetadata &ma = MetaOf(*this), &mb = MetaOf(b);
            if (ma.Value2 == 0 && mb.Value2 == 0 && !regroup) return false;
            if (AbsDiff(ma.Value2, mb.Value2) > uint64_t(au.iSameYear)) return false;
        }
        // The tags are text slots 5 to 9, and the && chain stops at the first tag that fails.
        return MatchTag(TextOf(*this, 5), TextOf(b, 5), au.iSameTitle, regroup) &&
               MatchTag(TextOf(*this, 6), TextOf(b, 6), au.iSameAlbum, regroup) &&
               MatchTag(TextOf(*this, 7), TextOf(b, 7), au.iSameArtist, regroup) &&
               MatchTag(TextOf(*this, 8), TextOf(b, 8), au.iSameGenre, regroup) &&
               MatchTag(TextOf(*this, 9), TextOf(b, 9), au.iSameComment, regroup);
    }
    default: return true;
    }
}

int64_t TScanItem::CompareByExactCriterion(const TScanItem &b) const {
    const TScanItem &a = *this;
    // Only kinds 2 and 3 compare rate, bitrate and duration; other kinds give 0 for these
    // criteria, which SameExactCriterion turns into no match.
    const int32_t kind = PoolKind();
    const bool media = kind == 2 || kind == 3;
    const TScanItemMetadata &ma = MetaOf(a), &mb = MetaOf(b);
    switch (Device->Pool->ExactCriterion) {
    // A link's target size when it is known, its own otherwise (never the -1 of a target that
    // cannot be read).
    case ecSize: return Order(a.ContentSize(), b.ContentSize());
    case ecDay: return Order(a.CriteriaDay(), b.CriteriaDay());
    case ecDateTime: return Order(a.CriteriaDate(), b.CriteriaDate());
    case ecName: {
        const TUtf16Of na(a.NameView()), nb(b.NameView());
        return CompareTextOrder(NameWithoutExtension(na.View()), NameWithoutExtension(nb.View()));
    }
    // The full name with its extension, lowercased and then compared without case.
    case ecNameAndExtension: return CompareTextOrder(a.NameText().toLower(), b.NameText().toLower());
    case ecExtension: {
        const TUtf16Of na(a.NameView()), nb(b.NameView());
        return CompareTextOrder(ExtensionOf(na.View()), ExtensionOf(nb.View()));
    }
    case ecPath: return CompareTextOrder(a.FolderView(), b.FolderView());
    case ecProportion: return Order(a.Proportion(), b.Proportion());
    case ecRate: return media ? Order(a.Media().Rate, b.Media().Rate) : 0;
    case ecBitrate: return media ? Order(a.GetBitrate(), b.GetBitrate()) : 0;
    case ecDuration: return media ? Order(a.RoundedDurationMs(), b.RoundedDurationMs()) : 0;
    case ecCodec: {
        const bool f = Scan()->Params.bCompareCodecByFamily;
        return Order(a.GetCodecKey(f), b.GetCodecKey(f));
    }
    case ecDeviceName: return CompareTextOrder(a.DeviceNameText(), b.DeviceNameText());
    case ecMetadataDay: return Order(ma.Date - ma.Date % 86400, mb.Date - mb.Date % 86400);
    case ecMetadataDate: return Order(ma.Date, mb.Date);
    // Longitudes are truncated to whole values, so 10.2 and 10.9 compare equal.
    case ecLongitude: return Order(int64_t(ma.Longitude), int64_t(mb.Longitude));
    case ecAngle: return Order(a.RotationValue(), b.RotationValue());
    case ecOrientation: return Order(a.OrientationClass(), b.OrientationClass());
    case ecTitle:
    case ecAlbum:
    case ecArtist:
    case ecGenre:
    case ecComment: {
        // The five tag criteria map, in enum order, onto metadata text slots starting at 2:
        // ecTitle to 2 and ecComment to 6. The five enumerators must therefore stay consecutive
        // and in this order.
        const int i = 2 + (Device->Pool->ExactCriterion - ecTitle);
        return CompareTextOrder(ma.Texts[i], mb.Texts[i]);
    }
    case ecYear: return Order(ma.Value2, mb.Value2);
    default: return 0;
    }
}

bool TScanItem::SameExactCriterion(const TScanItem &b) const {
    const int32_t code = Device->Pool->ExactCriterion;
    const int32_t kind = PoolKind();
    // Without this guard, the 0 that CompareByExactCriterion gives non-media kinds for these
    // criteria would put every such item into one group.
    if ((code == ecRate || code == ecBitrate || code == ecDuration) && kind != 2 && kind != 3)
        return false;
    return CompareByExactCriterion(b) == 0;
}

bool TScanItem::IsSameContent(TScanItem &b, bool sampled, const volatile uint8_t *cancel) {
    Q_UNUSED(sampled); // every byte is compared: a sampled hash is no proof of equal content
    // The size test, and when both items have stored information the media fields of their kind,
    // reject most pairs before any file is read.
    if (Size != b.Size) return false;
    if (Row.InfoStored && b.Row.InfoStored) {
        switch (PoolKind()) {
        case 2:
            if (Media().Rate != b.Media().Rate || Media().AudioValue != b.Media().AudioValue ||
                Media().Width != b.Media().Width || Media().Height != b.Media().Height)
                return false;
            break;
        case 3:
            if (Media().Rate != b.Media().Rate || Media().AudioValue != b.Media().AudioValue)
                return false;
            break;
        case 1:
            if (Media().Width != b.Media().Width || Media().Height != b.Media().Height)
                return false;
            break;
        default: break;
        }
    }
    // Both sides are read through CacheFile4Analysis(true); open and read errors thrown by
    // SameBytes leave this function.
    return SameBytes(CacheFile4Analysis(true), b.CacheFile4Analysis(true), cancel);
}

// The bit counts use the processor's population count where it has one. The resolver of the
// clones runs before a sanitizer's run time is set up, so sanitized builds go without.
#if defined(QB_SANITIZED) || defined(__clang__)
#define QB_POPCNT_CLONES
#else
#define QB_POPCNT_CLONES __attribute__((target_clones("popcnt", "default")))
#endif

// Only rotated, mirrored and negative forms are checked here. baseArgs goes only to the hook,
// which can declare a match but cannot veto one.
QB_POPCNT_CLONES bool TScanItem::CompareImageSignatures(const TScanItem &b,
                                                        const int32_t baseArgs[6], int32_t maxBits,
                                                        bool includeRot, bool includeSym,
                                                        bool includeNegative) const {
    const TForceSimilarity &force = Scan()->ForceSimilarity;
    // A forced pair is rejected before the hook runs, so no hook can override the user's choice.
    if (force.Count() != 0 && force.Contains(this, &b)) return false;
    const TScanMediaHooks &h = gScanMediaHooks;
    if (h.CompareImageSignatures && h.CompareImageSignatures(*this, b, baseArgs)) return true;
    const TImageItemSignature *sa = ImageSig(*this), *sb = ImageSig(b);
    if (!sa || !sb) return false;
    if (includeRot || includeSym) {
        // A is the item with the larger key (halves compared first stored first).
        const TDBLiteKey128 ka = Key(), kb = b.Key();
        // The same order as MakePairKey, so the asymmetric word comparison below gives the same
        // result whichever of the two items calls it.
        const bool thisIsA = ka.Lo != kb.Lo ? ka.Lo > kb.Lo : ka.Hi > kb.Hi;
        const TImageItemSignature &A = thisIsA ? *sa : *sb, &B = thisIsA ? *sb : *sa;
        // A needs words 6 and 7 and B needs words up to 19; shorter signatures skip the rotation
        // and mirror checks.
        if (A.WordCount() >= 8 && B.WordCount() >= 20) {
            const uint32_t a6 = A.Word(6), a7 = A.Word(7);
            auto w = [&](uint32_t i) { return B.Word(i); };
            if (includeRot && (Bits(a7, w(11)) + Bits(a6, w(10)) <= maxBits ||
                               Bits(a6, w(12)) + Bits(a7, w(13)) <= maxBits ||
                               Bits(a6, w(14)) + Bits(a7, w(15)) <= maxBits))
                return true;
            if (includeSym && (Bits(a7, w(17)) + Bits(a6, w(16)) <= maxBits ||
                               Bits(a6, w(18)) + Bits(a7, w(19)) <= maxBits))
                return true;
        }
    }
    if (includeNegative && sa->WordCount() >= 10 && sb->WordCount() >= 10) {
        int32_t d = 0;
        // This item's words are complemented and b's are not, and the four sums are compared as
        // one total against maxBits.
        for (uint32_t i = 6; i <= 9; ++i) d += Bits(~sa->Word(i), sb->Word(i));
        if (d <= maxBits) return true;
    }
    return false;
}

QB_POPCNT_CLONES bool TScanItem::CompareAudioSignatures(const TScanItem &b, int32_t maxBits,
                                                        int32_t maxMismatchBlocks) const {
    const TForceSimilarity &force = Scan()->ForceSimilarity;
    if (force.Count() != 0 && force.Contains(this, &b)) return false;
    const TAudioItemSignature *sa = AudioSig(*this), *sb = AudioSig(b);
    if (!sa || !sb) return false;
    int32_t mismatches = 0;
    // Eight blocks of three words cover Words[0..23]. A block is near when any of its three words
    // is within maxBits of any of the other item's three. With maxMismatchBlocks 1, a second far
    // block returns false at once.
    for (int blk = 0; blk < 8; ++blk) {
        const uint32_t *x = sa->Words + 3 * blk, *y = sb->Words + 3 * blk;
        bool near = false;
        for (int j = 0; j < 3 && !near; ++j)
            for (int k = 0; k < 3 && !near; ++k) near = Bits(x[j], y[k]) <= maxBits;
        if (!near && ++mismatches > maxMismatchBlocks) return false;
    }
    return true;
}

QB_POPCNT_CLONES int32_t TScanItem::GetSimilarity(const TScanItem &b, int32_t sensitivity,
                                                  int32_t *d01, int32_t *d23, int32_t *d69) const {
    // Sensitivity 6 gives 100 for every pair without reading any signature.
    if (sensitivity == 6) return 100;
    switch (PoolKind()) {
    case 1: {
        const TImageItemSignature *sa = ImageSig(*this), *sb = ImageSig(b);
        // -2 means a signature is missing or too short; -1 below means a kind that has no score.
        if (!sa || !sb || sa->WordCount() < 10 || sb->WordCount() < 10) return -2;
        const int32_t e01 = Bits(sa->Word(0), sb->Word(0)) + Bits(sa->Word(1), sb->Word(1));
        const int32_t e23 = Bits(sa->Word(2), sb->Word(2)) + Bits(sa->Word(3), sb->Word(3));
        int32_t e69 = 0;
        for (uint32_t i = 6; i <= 9; ++i) e69 += Bits(sa->Word(i), sb->Word(i));
        // The three distances are passed back only through pointers that are not null.
        if (d01) *d01 = e01;
        if (d23) *d23 = e23;
        if (d69) *d69 = e69;
        // Equal size and equal dimensions give up to 2 points, then each distance adds its table
        // entry while it is within the table. With all distances 0 and equal size and dimensions:
        // 2 + 20 + 20 + 58 = 100.
        int32_t r =
            (Size == b.Size ? 1 : 0) +
            (Media().Width == b.Media().Width && Media().Height == b.Media().Height ? 1 : 0);
        if (e01 <= 41) r += kT1[e01];
        if (e23 <= 20) r += kT2[e23];
        if (e69 <= 44) r += kT3[e69];
        return r;
    }
    case 3: {
        const TAudioItemSignature *sa = AudioSig(*this), *sb = AudioSig(b);
        if (!sa || !sb) return -2;
        int32_t d = 0;
        for (int i = 0; i < 24; ++i) d += Bits(sa->Words[i], sb->Words[i]);
        // The distance over all 24 words scales 95 down linearly against 768: d 0 gives 95, and d
        // 384 gives 47.
        int32_t r = d == 0 ? 95 : (768 - d) * 95 / 768;
        // An equal rate adds 2, and with it an equal size adds 1 more; an equal codec adds 2, so
        // the top score is 100.
        if (Media().Rate == b.Media().Rate) {
            r += 2;
            if (Size == b.Size) r += 1;
        }
        if (Media().CodecId == b.Media().CodecId) r += 2;
        // Each unit of AudioValue difference costs 0.0005, so a difference of 2000 costs 1; the
        // result never falls below 1.
        r = int32_t(double(r) - double(AbsDiff(Media().AudioValue, b.Media().AudioValue)) * 0.0005);
        return std::max(r, 1);
    }
    case 2: {
        // Equal dimensions start at 100, others at 93; a differing size, codec, bitrate or channel
        // count then costs 5, 3, 3 or 3.
        double r =
            Media().Width == b.Media().Width && Media().Height == b.Media().Height ? 100 : 93;
        if (Size != b.Size) r -= 5;
        if (Media().CodecId != b.Media().CodecId) r -= 3;
        if (Media().Bitrate != b.Media().Bitrate) r -= 3;
        if (Media().Channels != b.Media().Channels) r -= 3;
        // The rate difference costs 0.002 per unit before the score is truncated to an integer.
        r += double(AbsDiff(Media().Rate, b.Media().Rate)) * -0.002;
        int32_t ri = int32_t(r);
        // The signature-size difference costs at most 19, and each whole 1000 of duration
        // difference costs 1. If everything is equal but the duration differs by 2500, the score
        // is 100 - 2 = 98; the floor is 1.
        ri -= int32_t(
            std::min<uint64_t>(AbsDiff(Media().SignatureSize, b.Media().SignatureSize), 19));
        ri -= int32_t(AbsDiff(RoundedDurationMs(), b.RoundedDurationMs()) / 1000);
        return std::max(ri, 1);
    }
    default: return -1;
    }
}
