// What the metadata side grid lists for one file of the results grid: the rows (name and value
// texts with their units) built from the item's stored media facts and its metadata record, and
// the worker thread that reads the record of a shown file in the background. The rows are built
// on the UI thread; the record is read on the worker's thread and handed over only when it is
// complete (the UI takes it out of the worker when the ready report arrives).
#pragma once

#include "results/GridWorkers.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>

class TMediaInfo;
class TScanItem;

namespace gridmsg {
constexpr int kMetadataReady = 0x424; // the item's metadata record can be taken
} // namespace gridmsg

// The facts of the item that the rows read besides the record.
struct TItemMetadataFacts {
    int PoolKind = 0;       // 0 identical content, 1 images, 2 videos, 3 audio
    int FileType = 0;       // the card's media kind: 1 image, 2 video, 3 audio
    uint8_t Orientation = 0; // the stored orientation code; 0 none
    int32_t CodecId = 0;
    QString CodecName;      // the display name of CodecId
    uint32_t Rate = 0;      // videos: thousandths of a frame per second; audio: Hz
    uint8_t ChannelByte = 0; // channels for videos and audio, colour depth in bits for images
    uint32_t Bitrate = 0;   // the item's bit rate (bit/s for videos)
};

TItemMetadataFacts ItemMetadataFactsOf(const TScanItem &item);

struct TItemMetadataRows {
    QStringList Names, Values;
    // Given only for a file with a position other than exactly (0, 0).
    bool HasGps = false;
    QString Latitude, Longitude, Altitude;
};

// The rows of the side grid, in their fixed order; dateOrder is the main window's date order.
TItemMetadataRows BuildItemMetadataRows(const TItemMetadataFacts &facts, const TMediaInfo &info,
                                        int dateOrder);

// Value texts shared with the grid's cells.
QString RatingStars(int rating);
// 29970 -> "29.970", 500 -> "0.500".
QString ThousandthsText(uint32_t value);
// "%.2d:%.2d" (minutes, seconds) below an hour, else "%.1d:%.2d:%.2d".
QString ItemDurationText(uint32_t ms);
// 3 -> 180, 6 -> -90, 8 -> 90, others 0.
int OrientationAngle(uint8_t code);
// A FILETIME's calendar fields as stored (no time-zone change), in the date order.
QString MetadataDateText(uint64_t fileTime, int dateOrder);
// The number with the locale's decimal separator: general format, 15 significant digits.
QString LocaleGeneralNumber(double value);

// Reads the metadata records of shown files, one at a time, newest request first. A record is
// filled privately and only then stored for the UI, which takes it with Take() when the ready
// report for the item arrives; a file is read at most once while a request for it is pending.
class TMetadataWorker : public TGridWorkStack {
public:
    static constexpr size_t kCapacity = 40;
    using TReader = std::function<std::unique_ptr<TMediaInfo>(TScanItem *item,
                                                              const std::atomic<bool> &stop)>;
    explicit TMetadataWorker(std::function<void(int, TScanItem *)> post, TReader reader = {});
    ~TMetadataWorker() override;
    // 0 queued; 1 not (already pending, stack full, stopping).
    int Request(TScanItem *item);
    // The record read for item, or null; the item may be requested again afterwards.
    std::unique_ptr<TMediaInfo> Take(TScanItem *item);
    // Forgets an item that goes away before its report is handled.
    void Forget(TScanItem *item);

protected:
    void Process(const Entry &entry, bool lastOne) override;

private:
    TReader reader_;
    std::mutex lock_;
    std::set<TScanItem *> pending_;
    std::map<TScanItem *, std::unique_ptr<TMediaInfo>> ready_;
};

// The default reading: every metadata value but the cover, from the file or its local copy;
// regular files only (a pipe or a device would block). Never throws; null on failure.
std::unique_ptr<TMediaInfo> ReadItemMetadata(TScanItem *item, const std::atomic<bool> &stop);

// The record attached to an item's display state by the UI thread; null until it arrived.
const TMediaInfo *ItemMetadataOf(const TScanItem *item);
void AttachItemMetadata(TScanItem *item, std::unique_ptr<TMediaInfo> info);
