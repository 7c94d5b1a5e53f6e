// The results grid's two reading threads: one makes the thumbnails of the files the grid shows
// (into the program's own thumbnail cache), one reads the media facts of shown files that have
// none yet. Each serves a bounded stack of requests that the grid pushes from the user-interface
// thread; the threads never touch the grid: they write into the item and report through the
// grid's post function, which must be safe to call from any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class TScanItem;

namespace gridmsg {
constexpr int kThumbnailReady = 0x421; // after every thumbnail entry, the item
constexpr int kThumbnailsDone = 0x422; // the thumbnail stack ran empty
constexpr int kInfoDone = 0x423;       // the information stack ran empty
} // namespace gridmsg

// Thumbnail states of an item's display link.
enum eThumbState : uint8_t {
    tsNone = 0,
    tsQueued = 1,
    tsPending = 2,   // the desktop's thumbnailer has not made it yet; ask again after RetryTick
    tsInDesktopCache = 3,
    tsInOwnCache = 4,
    tsFailed = 5,
};

// The thumbnail state byte, read and written by both threads.
std::atomic_ref<uint8_t> ThumbStateOf(TScanItem *item);

// A thread serving a stack of at most `capacity` items, newest first when pushed at the front.
class TGridWorkStack {
public:
    enum ePush { pushAdded = 0, pushFull = 1, pushQueued = 2, pushStopping = 3 };
    TGridWorkStack(size_t capacity, std::function<void(int, TScanItem *)> post);
    virtual ~TGridWorkStack();
    TGridWorkStack(const TGridWorkStack &) = delete;
    TGridWorkStack &operator=(const TGridWorkStack &) = delete;

    // Asks the thread to end after its current entry and waits for it; pending entries are
    // dropped. Also run by the destructor.
    void Stop();
    size_t Pending() const;
    const std::atomic<bool> &StopFlag() const { return stop_; }

protected:
    struct Entry {
        TScanItem *Item;
        uint8_t StateAtRequest;
    };
    // Under the stack's lock, just before the entry is stored: the request's own bookkeeping
    // (false refuses the entry).
    ePush Push(Entry entry, bool atFront, const std::function<bool()> &onAccept = {});
    void Start();
    virtual void Process(const Entry &entry, bool lastOne) = 0;
    void Post(int msg, TScanItem *item) {
        if (post_) post_(msg, item);
    }

private:
    void Run();
    size_t capacity_;
    std::function<void(int, TScanItem *)> post_;
    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Entry> entries_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Makes one thumbnail into the item's own cache file; sets the item's thumbnail state (and
// RetryTick). May throw: the worker catches it, marks the item failed and goes on.
using TThumbnailExtractor = std::function<void(TScanItem *item, uint8_t stateAtRequest,
                                               const std::atomic<bool> &stop)>;

class TThumbnailWorker : public TGridWorkStack {
public:
    static constexpr size_t kCapacity = 40;
    explicit TThumbnailWorker(std::function<void(int, TScanItem *)> post,
                              TThumbnailExtractor extractor = {});
    ~TThumbnailWorker() override;
    // 0 queued; 1 not (already queued, failed for good, two attempts made, stack full, stopping).
    int Request(TScanItem *item, bool atFront);
    // Makes the cache picture of an item that has one again, at the link's ThumbSide; the old
    // picture stays in use (and in the cache) until the new one is written, and stays when the
    // new one cannot be made. 0 queued, 1 not.
    int RequestSharper(TScanItem *item, bool atFront);

protected:
    void Process(const Entry &entry, bool lastOne) override;

private:
    TThumbnailExtractor extractor_;
};

// Reads an item's media facts (dimensions, duration, rates) when they were not read.
using TInfoReader = std::function<void(TScanItem *item, const std::atomic<bool> &stop)>;

class TInfoWorker : public TGridWorkStack {
public:
    static constexpr size_t kCapacity = 40;
    explicit TInfoWorker(std::function<void(int, TScanItem *)> post, TInfoReader reader = {});
    ~TInfoWorker() override;
    // 0 queued (bit 0 of the link's grid flags set), 1 not.
    int Request(TScanItem *item);

protected:
    void Process(const Entry &entry, bool lastOne) override;

private:
    TInfoReader reader_;
};

// The default extraction: the desktop's thumbnail cache, then the program's own decoders by
// media kind; the result is written to the item's thumbnail cache file, kThumbnailSide pixels
// on its longer side or the link's ThumbSide when a cell asked for more. Asked with a cache
// picture in place (stateAtRequest tsInOwnCache), a failure keeps that picture.
void ExtractThumbnail(TScanItem *item, uint8_t stateAtRequest, const std::atomic<bool> &stop);
constexpr int kThumbnailSide = 512;
constexpr int kThumbnailSideMax = 2048;
// Milliseconds of a monotonic clock (the retry times).
uint32_t GridTickMs();
