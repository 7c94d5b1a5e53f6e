/*
 * Turns a scan item's stored media facts and its metadata record into the name and value texts of
 * the side grid, and runs the background reader that fills those records. ItemMetadataFactsOf and
 * BuildItemMetadataRows run on the UI thread and only read. TMetadataWorker::Request queues an
 * item; Process reads it on the worker thread, stores the result under lock_ and posts
 * kMetadataReady; Take then hands the record to the UI. The UI keeps the record on the item with
 * AttachItemMetadata and reads it back with ItemMetadataOf.
 */
#include "results/ItemMetadata.h"

#include "core/DateTimeText.h"
#include "core/NumText.h"
#include "filetypes/IdCards.h"
#include "media/metadata/MediaInfo.h"
#include "platform/FileNames.h"
#include "scan/ScanItem.h"
#include "startup/Lang.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QTimeZone>

#include <sys/stat.h>

namespace {

// A row's name in the interface language; English built in.
struct TRowName {
    const char *english;
    int id;
};
// Every name that BuildItemMetadataRows passes to its add helper appears here, so each row gets
// its translated name.
const TRowName kRowNames[] = {
    {"Rating", 15952},       {"Keywords", 15953},    {"Date", 10566},
    {"Dimensions", 10514},   {"Duration", 10630},    {"Model", 10610},
    {"Orientation", 10618},  {"Exposure time", 15954}, {"ISO", 15955},
    {"F Number", 15956},     {"Focal length", 15957}, {"Title", 10620},
    {"Track", 15907},        {"Artist", 10624},      {"Album", 10622},
    {"Genre", 10638},        {"Comment", 10640},     {"Year", 10636},
    {"Codec", 10632},        {"Bitrate", 10634},     {"Frame rate", 10628},
    {"Sample rate", 10626},  {"Channels", 15958},    {"Color depth", 15959},
};

// Linear search by string content. A name missing from the table comes back as its English text
// instead of failing.
QString T(const char *text) {
    for (const TRowName &r : kRowNames)
        if (qstrcmp(r.english, text) == 0) return GetLangString(r.id);
    return QString::fromLatin1(text);
}

// The locale's decimal separator in place of the point of a C-locale number text.
QString WithLocalePoint(QString text) {
    // Every point in the text is replaced, so the text must come from a C-locale formatter.
    // Example: with a comma locale, "51.5" becomes "51,5".
    const QString point = QLocale().decimalPoint();
    if (point != QLatin1String(".")) text.replace(u'.', point);
    return text;
}

// Wraps the record so it can ride on the item's display state as a generic attachment;
// ItemMetadataOf recovers it by dynamic_cast.
struct TMediaInfoAttachment : TScanItemAttachment {
    std::unique_ptr<TMediaInfo> Info;
};

} // namespace

TItemMetadataFacts ItemMetadataFactsOf(const TScanItem &item) {
    TItemMetadataFacts f;
    f.PoolKind = item.PoolKind();
    // An item without a card gets file type 0, which matches none of the file-type tests in
    // BuildItemMetadataRows.
    f.FileType = item.Card ? item.Card->FT : 0;
    f.Orientation = uint8_t(item.Media().Rotation);
    f.CodecId = item.Media().CodecId;
    // The codec name is looked up only for a real codec id; with 0 no Codec row is added, so an
    // empty name never shows.
    if (f.CodecId != 0) f.CodecName = item.GetCodecName(false);
    f.Rate = item.Media().Rate;
    f.ChannelByte = uint8_t(item.Media().Channels);
    // Only video pools carry a bit rate here; every other pool leaves 0, which turns off the first
    // Bitrate branch.
    f.Bitrate = f.PoolKind == 2 ? item.GetBitrate() : 0;
    return f;
}

QString RatingStars(int rating) {
    // Out-of-range ratings give an empty value, not a clipped one. Example: 3 gives three filled
    // stars and two hollow ones, always five characters.
    if (rating < 0 || rating > 5) return QString();
    return QString(rating, QChar(0x2605)) + QString(5 - rating, QChar(0x2606));
}

QString ThousandthsText(uint32_t value) {
    // The remainder is zero-padded to three digits, so 1005 gives "1.005", not "1.5".
    return QStringLiteral("%1.%2").arg(value / 1000).arg(value % 1000, 3, 10, QChar(u'0'));
}

QString ItemDurationText(uint32_t ms) {
    const uint32_t s = ms / 1000;
    // Minutes are padded but not capped below an hour. Example: 125000 ms gives s = 125 and
    // "02:05"; 3725000 ms gives "1:02:05".
    if (ms < 3600000)
        return QStringLiteral("%1:%2").arg(s / 60, 2, 10, QChar(u'0')).arg(s % 60, 2, 10,
                                                                             QChar(u'0'));
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg(s / 60 % 60, 2, 10, QChar(u'0'))
        .arg(s % 60, 2, 10, QChar(u'0'));
}

int OrientationAngle(uint8_t code) {
    switch (code) {
    case 3: return 180;
    case 6: return -90;
    case 8: return 90;
    default: return 0;
    }
}

QString MetadataDateText(uint64_t fileTime, int dateOrder) {
    // 100 ns units since 1601; the fields are taken as they are, as if they were UTC.
    constexpr int64_t kUnixOffset = 11644473600LL;
    // Integer division drops the sub-second part before the epoch shift. Example:
    // 116444736000000000 gives 0 seconds, i.e. 1970-01-01 00:00:00.
    const int64_t seconds = int64_t(fileTime / 10000000ULL) - kUnixOffset;
    const QDateTime t = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    if (!t.isValid()) return QString();
    const QDate d = t.date();
    const QTime h = t.time();
    return DateTimeToStrByOrder(d.day(), d.month(), d.year(), h.hour(), h.minute(), h.second(),
                                dateOrder);
}

QString LocaleGeneralNumber(double value) {
    // 15 significant digits in general format, so a float widened to double can show its binary
    // tail, e.g. 48.1 may print as 48.0999984741211.
    return WithLocalePoint(QString::number(value, 'g', 15));
}

TItemMetadataRows BuildItemMetadataRows(const TItemMetadataFacts &f, const TMediaInfo &info,
                                        int dateOrder) {
    TItemMetadataRows rows;
    const uint32_t has = info.Present;
    // PoolKind 0 is the only pool whose rows come from the record's own dimensions, duration and
    // rates; the media pools use the item's stored facts instead.
    const bool identical = f.PoolKind == 0;
    const bool media = f.PoolKind >= 1 && f.PoolKind <= 3;
    const int ft = f.FileType;
    auto add = [&rows](const char *name, const QString &value) {
        rows.Names.append(T(name));
        rows.Values.append(value);
    };

    // A position of exactly (0, 0) counts as no position even when the GPS flag is set.
    if ((has & miGps) && !(info.Latitude == 0.0f && info.Longitude == 0.0f)) {
        rows.HasGps = true;
        rows.Latitude = LocaleGeneralNumber(double(info.Latitude));
        rows.Longitude = LocaleGeneralNumber(double(info.Longitude));
        rows.Altitude = QString::number(info.Altitude);
    }

    if (has & miRating) add("Rating", RatingStars(info.Rating));
    if ((has & miKeywords) && !info.Keywords.isEmpty()) add("Keywords", info.Keywords);
    // Either date flag is enough; the one Date value is shown for both.
    if ((has & (miDateTaken | miDateCreated)) && info.Date != 0)
        add("Date", MetadataDateText(info.Date, dateOrder));
    // Dimensions need both sides non-zero; a record with only a width gives no row.
    if (identical && (ft == 1 || ft == 2) && info.Width && info.Height)
        add("Dimensions", QStringLiteral("%1x%2").arg(info.Width).arg(info.Height));
    if (identical && (ft == 2 || ft == 3) && info.Duration)
        add("Duration", ItemDurationText(info.Duration));
    if (has & miCameraModel)
        add("Model", info.CameraSerial.isEmpty()
                         ? info.CameraModel
                         : info.CameraModel + QStringLiteral(" SN:") + info.CameraSerial);
    if (f.Orientation != 0)
        add("Orientation", QString::number(OrientationAngle(f.Orientation)) + QChar(0x00B0));
    // A zero denominator is skipped. The numerator and denominator are printed as signed numbers
    // without reduction, e.g. 10/2000 s.
    if ((has & miExposure) && info.ExposureDen != 0)
        add("Exposure time", QStringLiteral("%1/%2 s")
                                 .arg(int32_t(info.ExposureNum))
                                 .arg(int32_t(info.ExposureDen)));
    if ((has & miIso) && info.Iso != 0) add("ISO", QString::number(info.Iso));
    if ((has & miFNumber) && info.FNumber != 0.0)
        add("F Number", QStringLiteral("F/") + WithLocalePoint(QString::number(info.FNumber, 'f', 2)));
    if ((has & miFocalLength) && info.FocalLength != 0.0)
        add("Focal length",
            WithLocalePoint(QString::number(info.FocalLength, 'f', 2)) + QStringLiteral(" mm"));
    if (has & miTitle) add("Title", info.Title);
    if ((has & miTrack) && info.Track != 0) add("Track", QString::number(info.Track));
    if (has & miArtist) add("Artist", info.Artist);
    if (has & miAlbum) add("Album", info.Album);
    if (has & miGenre) add("Genre", info.Genre);
    if (has & miComment) add("Comment", info.Comment);
    if ((has & miYear) && info.Year != 0) add("Year", QString::number(info.Year));
    if (media && f.CodecId != 0) add("Codec", f.CodecName);
    // Video pools print the stored bit rate in SI form with a "bps" suffix. Otherwise
    // identical-content video and audio fall back to the record's rate, cut to whole kbps: 320500
    // gives "320 kbps".
    if (f.PoolKind == 2 && f.Bitrate != 0)
        add("Bitrate", SizeToStrSI(int64_t(f.Bitrate), 3, QStringLiteral(" ")) +
                           QStringLiteral("bps"));
    else if (identical && (ft == 2 || ft == 3) && info.BitRate != 0)
        add("Bitrate", QString::number(info.BitRate / 1000) + QStringLiteral(" kbps"));
    if (f.PoolKind == 2 && f.Rate != 0)
        add("Frame rate", ThousandthsText(f.Rate) + QStringLiteral(" fps"));
    else if (identical && ft == 2 && info.FrameRate != 0)
        add("Frame rate", ThousandthsText(info.FrameRate) + QStringLiteral(" fps"));
    // For audio pools the row is added even when the stored rate is 0, unlike the record fallback,
    // which needs a non-zero rate.
    if (f.PoolKind == 3)
        add("Sample rate", QString::number(f.Rate) + QStringLiteral(" Hz"));
    else if (identical && ft == 3 && info.SampleRate != 0)
        add("Sample rate", QString::number(info.SampleRate) + QStringLiteral(" Hz"));
    // Video and audio pools always get a Channels row from the stored byte, even when it is 0.
    if (f.PoolKind == 2 || f.PoolKind == 3)
        add("Channels", QString::number(f.ChannelByte));
    else if (identical && (ft == 2 || ft == 3) && info.Channels != 0)
        add("Channels", QString::number(info.Channels));
    // For image pools the same stored byte is read as colour depth, and a row appears only when it
    // is non-zero.
    if (f.PoolKind == 1 && f.ChannelByte != 0) add("Color depth", QString::number(f.ChannelByte));
    return rows;
}

// ---- The worker ----

TMetadataWorker::TMetadataWorker(std::function<void(int, TScanItem *)> post, TReader reader)
    : TGridWorkStack(kCapacity, std::move(post)), reader_(std::move(reader)) {
    // Tests can pass their own reader; without one, the file-based ReadItemMetadata is used.
    if (!reader_) reader_ = &ReadItemMetadata;
    Start();
}

TMetadataWorker::~TMetadataWorker() {
    Stop();
}

int TMetadataWorker::Request(TScanItem *item) {
    if (!item) return 1;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The pending set is what keeps a file from being queued twice; a duplicate request is
        // refused before it reaches the stack.
        if (!pending_.insert(item).second) return 1;
    }
    // The push happens outside lock_. If the stack refuses the entry, the pending mark is taken
    // back so a later request can try again.
    if (Push({item, 0}, true) == pushAdded) return 0;
    std::lock_guard<std::mutex> guard(lock_);
    pending_.erase(item);
    return 1;
}

std::unique_ptr<TMediaInfo> TMetadataWorker::Take(TScanItem *item) {
    std::lock_guard<std::mutex> guard(lock_);
    // Clearing the pending mark here, even when nothing is ready yet, lets the item be requested
    // again after Take.
    pending_.erase(item);
    auto it = ready_.find(item);
    if (it == ready_.end()) return nullptr;
    std::unique_ptr<TMediaInfo> info = std::move(it->second);
    ready_.erase(it);
    return info;
}

void TMetadataWorker::Forget(TScanItem *item) {
    // The record, if any, is dropped together with the pending mark.
    Take(item);
}

void TMetadataWorker::Process(const Entry &entry, bool) {
    std::unique_ptr<TMediaInfo> info;
    try {
        // The stop flag goes to the reader so a long read can end early when the worker stops.
        info = reader_(entry.Item, StopFlag());
    } catch (...) {
        // One unreadable file leaves its record empty; the worker goes on with the next.
        info.reset();
    }
    // Once stopping, nothing is stored or posted; the item stays in pending_ until Take or Forget.
    if (StopFlag()) return;
    // An empty record still answers the request, so the side grid hides instead of waiting.
    if (!info) info = std::make_unique<TMediaInfo>();
    {
        std::lock_guard<std::mutex> guard(lock_);
        // A record already stored for the item and not yet taken is replaced.
        ready_[entry.Item] = std::move(info);
    }
    // Posted after lock_ is released, so the UI's Take on the report cannot wait on this thread.
    Post(gridmsg::kMetadataReady, entry.Item);
}

std::unique_ptr<TMediaInfo> ReadItemMetadata(TScanItem *item, const std::atomic<bool> &stop) {
    // An item without a card gives null, which Process turns into an empty record.
    if (!item || !item->Card) return nullptr;
    try {
        const QString path = item->CacheFile4Analysis(true, &stop);
        struct stat st {};
        // The name is turned into its byte form for stat, so names that are not valid UTF-8 are
        // found too; anything that is not a regular file is refused before it is opened.
        if (::stat(platform::NameToBytes(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
            return nullptr;
        // The mask asks for every value but the cover.
        return TMediaInfo::CreateFromFile(item->Card, path, ~uint32_t(miCover));
    } catch (...) {
        return nullptr;
    }
}

const TMediaInfo *ItemMetadataOf(const TScanItem *item) {
    if (!item || !item->Link || !item->Link->MediaInfo()) return nullptr;
    // Any attachment of another type reads as no record.
    const auto *a = dynamic_cast<const TMediaInfoAttachment *>(item->Link->MediaInfo());
    return a ? a->Info.get() : nullptr;
}

void AttachItemMetadata(TScanItem *item, std::unique_ptr<TMediaInfo> info) {
    // A null record is ignored, so an attached record is never replaced by nothing; a non-null one
    // replaces the previous attachment.
    if (!item || !item->Link || !info) return;
    auto a = std::make_unique<TMediaInfoAttachment>();
    a->Info = std::move(info);
    item->Link->SetMediaInfo(std::move(a));
}
