#include "results/GridWorkers.h"

#include "filetypes/IdCards.h"
#include "media/decode/AVcodec.h"
#include "media/decode/BitmapEx.h"
#include "media/decode/FFmpegLib.h"
#include "media/decode/GetImage.h"
#include "media/decode/MediaHooks.h"
#include "media/decode/ShellThumbnail.h"
#include "media/decode/VideoSampling.h"
#include "media/metadata/MediaInfo.h"
#include "media/metadata/MetadataAudio.h"
#include "platform/FileNames.h"
#include "scan/ScanItem.h"

#include <QFile>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <sys/stat.h>

std::atomic_ref<uint8_t> ThumbStateOf(TScanItem *item) {
    return std::atomic_ref<uint8_t>(item->Link->ThumbState);
}

uint32_t GridTickMs() {
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// ---- The stack ----

TGridWorkStack::TGridWorkStack(size_t capacity, std::function<void(int, TScanItem *)> post)
    : capacity_(capacity), post_(std::move(post)) {}

TGridWorkStack::~TGridWorkStack() {
    Stop();
}

void TGridWorkStack::Start() {
    thread_ = std::thread([this] { Run(); });
}

void TGridWorkStack::Stop() {
    {
        std::lock_guard<std::mutex> g(lock_);
        stop_ = true;
        entries_.clear();
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

size_t TGridWorkStack::Pending() const {
    std::lock_guard<std::mutex> g(lock_);
    return entries_.size();
}

TGridWorkStack::ePush TGridWorkStack::Push(Entry entry, bool atFront,
                                           const std::function<bool()> &onAccept) {
    {
        std::lock_guard<std::mutex> g(lock_);
        if (stop_) return pushStopping;
        if (entries_.size() >= capacity_) return pushFull;
        if (onAccept && !onAccept()) return pushQueued;
        if (atFront)
            entries_.push_front(entry);
        else
            entries_.push_back(entry);
    }
    wake_.notify_one();
    return pushAdded;
}

void TGridWorkStack::Run() {
    for (;;) {
        Entry entry{};
        bool last = false;
        {
            std::unique_lock<std::mutex> g(lock_);
            wake_.wait(g, [&] { return stop_ || !entries_.empty(); });
            if (stop_) return;
            entry = entries_.front();
            entries_.pop_front();
            last = entries_.empty();
        }
        Process(entry, last);
        // A request may have come in meanwhile: "done" only when nothing waits any more.
    }
}

// ---- Thumbnails ----

TThumbnailWorker::TThumbnailWorker(std::function<void(int, TScanItem *)> post,
                                   TThumbnailExtractor extractor)
    : TGridWorkStack(kCapacity, std::move(post)),
      extractor_(extractor ? std::move(extractor) : TThumbnailExtractor(&ExtractThumbnail)) {
    Start();
}

TThumbnailWorker::~TThumbnailWorker() {
    Stop();
}

int TThumbnailWorker::Request(TScanItem *item, bool atFront) {
    if (!item || !item->Link) return 1;
    TScanItemLink &link = *item->Link;
    auto state = ThumbStateOf(item);
    const uint8_t now = state.load();
    if (now == tsQueued || now == tsFailed) return 1;
    if (link.ThumbAttempts >= 2) {
        state.store(tsFailed);
        return 1;
    }
    // The state and the count change before the worker can see the entry, so its result is
    // never overwritten by the request's own bookkeeping.
    const ePush r = Push({item, now}, atFront, [&] {
        state.store(tsQueued);
        ++link.ThumbAttempts;
        return true;
    });
    return r == pushAdded ? 0 : 1;
}

int TThumbnailWorker::RequestSharper(TScanItem *item, bool atFront) {
    if (!item || !item->Link) return 1;
    auto state = ThumbStateOf(item);
    if (state.load() != tsInOwnCache) return 1;
    const ePush r = Push({item, tsInOwnCache}, atFront, [&] {
        state.store(tsQueued);
        return true;
    });
    return r == pushAdded ? 0 : 1;
}

void TThumbnailWorker::Process(const Entry &entry, bool) {
    try {
        extractor_(entry.Item, entry.StateAtRequest, StopFlag());
        // A method that left the item queued has nothing to give: no thumbnail for good.
        if (ThumbStateOf(entry.Item).load() == tsQueued) ThumbStateOf(entry.Item).store(tsFailed);
    } catch (...) {
        // One unreadable file must not stop the thumbnails of the others.
        ThumbStateOf(entry.Item).store(tsFailed);
    }
    if (StopFlag()) return;
    Post(gridmsg::kThumbnailReady, entry.Item);
    if (Pending() == 0) Post(gridmsg::kThumbnailsDone, nullptr);
}

// ---- Media facts ----

TInfoWorker::TInfoWorker(std::function<void(int, TScanItem *)> post, TInfoReader reader)
    : TGridWorkStack(kCapacity, std::move(post)), reader_(std::move(reader)) {
    if (!reader_)
        reader_ = [](TScanItem *item, const std::atomic<bool> &) {
            if (item->NeedsInfo()) item->ReadMediaInfo(nullptr, 0, nullptr);
        };
    Start();
}

TInfoWorker::~TInfoWorker() {
    Stop();
}

int TInfoWorker::Request(TScanItem *item) {
    if (!item || !item->Link) return 1;
    const ePush r = Push({item, 0}, true, [&] {
        item->Link->GridFlags |= 1;
        return true;
    });
    return r == pushAdded ? 0 : 1;
}

void TInfoWorker::Process(const Entry &entry, bool) {
    try {
        reader_(entry.Item, StopFlag());
    } catch (...) {
        // The facts stay unread; the cell shows no media line.
    }
    if (StopFlag()) return;
    if (Pending() == 0) Post(gridmsg::kInfoDone, nullptr);
}

// ---- The default extraction ----

namespace {

bool IsRegularFile(const QString &path) {
    struct stat st {};
    return ::stat(platform::NameToBytes(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool Store(TScanItem *item, const QImage &picture, int side) {
    if (picture.isNull()) return false;
    if (item->MakeQbkCacheThumbnail(&picture, 0, side, side) != 0) return false;
    ThumbStateOf(item).store(tsInOwnCache);
    return true;
}

// Where a video's decoder puts the frame it picked: the item's own thumbnail cache file (and
// its stripe pictures, should the decoder make them).
class TItemCacheWriter : public TMediaCacheWriter {
public:
    int MakeQbkCacheThumbnail(TScanItem *item, TBitmapEx &picture, int angle, int maxWidth,
                              int maxHeight) override {
        const QImage image = picture.ToImage();
        if (!item || image.isNull()) return 1;
        return item->MakeQbkCacheThumbnail(&image, angle, maxWidth, maxHeight) == 0 ? 0 : 2;
    }
    int MakeQbkCacheVideoStripe(TScanItem *item, TBitmapEx &picture, uint32_t number,
                                int angle) override {
        const QImage image = picture.ToImage();
        if (!item || image.isNull()) return 1;
        return item->MakeQbkCacheVideoStripe(&image, number, angle) == 0 ? 0 : 2;
    }
};

} // namespace

void ExtractThumbnail(TScanItem *item, uint8_t stateAtRequest, const std::atomic<bool> &stop) {
    const QString path = item->CacheFile4Analysis(true, &stop);
    // Only regular files are read: a pipe or a device would block or never end.
    if (!item->Card || !IsRegularFile(path)) {
        ThumbStateOf(item).store(tsFailed);
        return;
    }
    // A cell larger than the cache picture (a large zoom on a dense screen) asked for this one:
    // the picture in the cache stays if no larger one can be made.
    const bool sharper = stateAtRequest == tsInOwnCache;
    const int side = std::clamp<int>(item->Link->ThumbSide, kThumbnailSide, kThumbnailSideMax);
    // The desktop's own thumbnail, when its thumbnailer made one for this very file.
    // A small one ("normal", 128 pixels) would look blurred in the larger cells: pictures the
    // program decodes itself are then read from the file instead, and so is any file whose cell
    // asked for more than the desktop's picture has.
    QImage desktop;
    const bool picture = (item->PoolKind() ? item->PoolKind() : item->Card->FT) == 1;
    const int enough = sharper || side > kThumbnailSide ? side : picture ? 256 : 0;
    if (GetThumbnail(path, nullptr, &desktop, side, side) == 0 &&
        std::max(desktop.width(), desktop.height()) >= enough && Store(item, desktop, side))
        return;
    if (stop) return;
    const ExtIdCard &card = *item->Card;
    switch (item->PoolKind() ? item->PoolKind() : card.FT) {
    case 1:
    default: {
        TBitmapEx bitmap;
        TGetImageOptions options;
        options.MinWidth = side;
        options.MinHeight = side;
        options.JpegFlags = 1;
        options.LoaderCode = int32_t(card.CodecViewer ? card.CodecViewer : card.CodecHash);
        const TGetImageResult r = GetImage(path, &card, bitmap, &options);
        if (r.Status == 1 && Store(item, bitmap.ToImage(), side)) return;
        break;
    }
    case 2: {
        if (!FFmpegLoaded()) break;
        TAVcodec codec(nullptr, nullptr);
        // Without a writer the decoder keeps no picture, and the cell would show no frame.
        TItemCacheWriter writer;
        if (!codec.CacheWriter) codec.CacheWriter = &writer;
        TVideoSampleItem sample;
        sample.Item = item;
        sample.Path = path;
        sample.LogText = item->GetLogText(0);
        TVideoStreamInfo info{};
        if (codec.ProcessVideo(sample, info, false, true, 0) == 0 && item->HasCachedThumbnail()) {
            ThumbStateOf(item).store(tsInOwnCache);
            return;
        }
        break;
    }
    case 3: {
        // A sound shows its cover: the tag readers know ID3, FLAC, Ogg and APE pictures; the
        // containers they do not read (MP4 and Matroska audio) give theirs through FFmpeg's
        // attached-picture streams, which the MP3 code asks for.
        TMediaInfo info;
        TMetadataAudio tags;
        if (tags.OpenFile(path) == 0) tags.GetMetadata(miCover, info);
        if (!(info.Cover && !info.Cover->isNull()) && !stop && FFmpegLoaded()) {
            TAVcodec codec(nullptr, nullptr);
            codec.ProcessMetadata(path, info, miCover, true, FfMp3);
        }
        if (info.Cover && Store(item, *info.Cover, side)) return;
        break;
    }
    }
    ThumbStateOf(item).store(sharper && item->HasCachedThumbnail() ? tsInOwnCache : tsFailed);
}
