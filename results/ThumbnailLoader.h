// Reads the grid's cached thumbnail files into pictures on a helper thread, so that a frame of
// the grid never waits for a disk or a JPEG decoder: the grid asks for the pictures of the cells
// it paints (and of the rows the scroll moves towards), paints an empty picture area meanwhile
// and repaints when the loader tells it that pictures are ready. Only the grid's thread attaches
// a picture to an item; this thread reads files and hands back images.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

class TScanItem;

// Reads a thumbnail cache file scaled down to fit `want` (device pixels); a null image when the
// file is missing, not a regular file (never waits on a FIFO), larger than a thumbnail can be,
// or not a picture.
QImage ReadThumbnailFile(const QString &path, const QSize &want);

class TThumbnailLoader {
public:
    struct Loaded {
        TScanItem *Item = nullptr;
        QImage Image; // null: the file could not be read
        QSize For;    // the size asked for
    };
    // onReady is called on the loader's thread when the first picture of a batch is ready (the
    // grid posts itself an event); it must not reach the grid directly.
    explicit TThumbnailLoader(std::function<void()> onReady, int threads = 2,
                              size_t capacity = 200);
    ~TThumbnailLoader();
    TThumbnailLoader(const TThumbnailLoader &) = delete;
    TThumbnailLoader &operator=(const TThumbnailLoader &) = delete;

    // Queues a read; front for the cells on screen, back for the rows ahead. False when the item
    // is already waiting, being read or read and not yet taken, or the loader stops. A full queue drops its last entry
    // (the farthest prefetch) for a front request and refuses a back one.
    bool Request(TScanItem *item, const QString &path, const QSize &want, bool front);
    bool Waiting(const TScanItem *item) const;
    // The pictures read since the last call, on the grid's thread.
    std::vector<Loaded> TakeLoaded();
    // Forgets the queued requests (the grid changed its zoom, its groups or goes away); reads
    // under way finish and are handed back as usual.
    void Clear();
    // Ends the threads after their current read; nothing is handed back afterwards.
    void Stop();
    size_t Pending() const;
    // Nothing queued, being read or waiting to be taken.
    bool Idle() const;

private:
    struct Request_ {
        TScanItem *Item;
        QString Path;
        QSize Want;
    };
    void Run();

    std::function<void()> onReady_;
    size_t capacity_;
    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Request_> queue_;
    std::unordered_set<const TScanItem *> waiting_; // queued, being read or read and not taken
    std::vector<Loaded> loaded_;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};
