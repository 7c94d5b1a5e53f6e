// The order of two items of a group by the results grid's sort column, and the quality score
// that ranks copies of one media file.
#include "scan/ScanItem.h"

#include "scan/ItemMath.h"
#include "scan/Scan.h"
#include "scan/pools/ScanGroup.h"

#include "core/SysFunctions.h"
#include "filetypes/IdCards.h"
#include "filetypes/QualityWeights.h"

#include <QCollator>

#include <cmath>

using namespace scanmath;

namespace {

// The user's locale, case ignored; one collator per thread (a collator is not thread-safe).
int64_t LocaleCompare(QStringView a, QStringView b) {
    // The lambda runs once per thread, so each thread builds one case-insensitive collator for the
    // locale current at its first call.
    thread_local QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator.compare(a, b);
}

// The extension keeps its dot and is taken after the last one: "a.tar.gz" gives ".gz"; a name
// without a dot gives an empty view.
QStringView ExtensionOf(QStringView name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QStringView() : name.mid(dot);
}

// Items without metadata read a default-constructed record, so the metadata columns compare them
// as equal to each other.
const TScanItemMetadata &MetaOf(const TScanItem &item) {
    static const TScanItemMetadata empty;
    return item.Metadata() ? *item.Metadata() : empty;
}

// Audio channel weights by channel count; counts above 8 use the last entry, counts below 0
// (a damaged row) the first.
double ChannelWeight(int32_t channels) {
    static const double w[9] = {0.0, 1.0, 10.0, 10.1, 10.2, 10.3, 10.4, 10.5, 10.6};
    return w[std::clamp(channels, 0, 8)];
}

} // namespace

int64_t TScanItem::QualityScore() const {
    const double pixels = double(Media().Width) * double(Media().Height);
    switch (PoolKind()) {
    case 1: {
        double bpp = Media().Bitrate;
        // With no stored rate, bytes per megapixel stand in: 2,000,000 bytes over 4,000,000 pixels
        // give 500,000; zero pixels give 0, and the score is then 0 anyway.
        if (bpp == 0) bpp = pixels == 0 ? 0 : double(Size) * 1000000.0 / pixels;
        return std::llround(pixels * std::pow(bpp, 0.3) * GetImageFormatWeight(Card->FF));
    }
    case 2:
        return std::llround(pixels * std::pow(double(GetBitrate()), 0.3) *
                            (double(Media().Channels) + 5) * GetVideoCodecWeight(Media().CodecId));
    case 3: {
        // Rate is divided as an integer before conversion: 44100 and 44000 both give 44, so they
        // score alike.
        const double khz = double(Media().Rate / 1000);
        return std::llround(ChannelWeight(Media().Channels) * khz * khz *
                            std::pow(double(GetBitrate()), 0.3) *
                            GetAudioCodecWeight(Media().CodecId));
    }
    default: return 0;
    }
}

int64_t TScanItem::CompareBySortColumn(const TScanItem &b) const {
    // The column is read once per comparison; its sign is applied to the result at the end.
    const int32_t column = Scan()->ItemSortColumn.load(std::memory_order_relaxed);
    const TScanItem &a = *this;
    const TScanItemMetadata &ma = MetaOf(a), &mb = MetaOf(b);
    int64_t r = 0;
    switch (std::abs(column)) {
    case 1: r = LocaleCompare(a.FullPath(), b.FullPath()); break;
    case 2: r = LocaleCompare(TUtf16Of(a.NameView()).View(), TUtf16Of(b.NameView()).View()); break;
    case 3: r = Order(a.LastWrite, b.LastWrite); break;
    case 4: r = Order(a.ContentSize(), b.ContentSize()); break;
    case 5: {
        const TUtf16Of na(a.NameView()), nb(b.NameView());
        r = LocaleCompare(ExtensionOf(na.View()), ExtensionOf(nb.View()));
        break;
    }
    case 6: r = Order(a.QualityScore(), b.QualityScore()); break;
    case 7:
        switch (PoolKind()) {
        case 1:
        case 2:
            // Dimensions are widened to 64 bits before multiplying so a large width times height
            // cannot wrap.
            r = Order(uint64_t(a.Media().Width) * a.Media().Height,
                      uint64_t(b.Media().Width) * b.Media().Height);
            break;
        case 3: r = Order(a.Media().Rate, b.Media().Rate); break;
        default: break;
        }
        break;
    case 8: r = Order(a.GetBitrate(), b.GetBitrate()); break;
    case 9: r = Order(a.Media().Rate, b.Media().Rate); break;
    case 10: r = Order(a.RoundedDurationMs(), b.RoundedDurationMs()); break;
    // Dates compare as unsigned 32-bit values.
    case 11: r = Order(uint32_t(ma.Date), uint32_t(mb.Date)); break;
    case 12: r = CompareTextNoCase(ma.Texts[2], mb.Texts[2]); break;
    case 13: r = CompareTextNoCase(ma.Texts[3], mb.Texts[3]); break;
    case 14: r = CompareTextNoCase(ma.Texts[4], mb.Texts[4]); break;
    case 15: r = CompareTextNoCase(ma.Texts[5], mb.Texts[5]); break;
    case 16: r = Order(ma.Value2, mb.Value2); break;
    case 17: r = CompareTextNoCase(a.DeviceNameText(), b.DeviceNameText()); break;
    // Unknown columns, and 0 (no sort), return at once with no sign to apply.
    default: return 0;
    }
    // A negative column reverses the order: -4 puts the larger content size first.
    return column < 0 ? -r : r;
}
