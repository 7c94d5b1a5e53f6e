#include "results/ThumbnailLoader.h"

#include "platform/FileRead.h"

#include <QFile>
#include <QImageReader>

#include <algorithm>

namespace {
// Our cache files are at most 512 x 512 JPEG or PNG pictures; anything far larger is not one of
// ours and is not decoded.
constexpr qint64 kMaxFileBytes = 16 << 20;
constexpr int kMaxSide = 4096;
} // namespace

QImage ReadThumbnailFile(const QString &path, const QSize &want) {
    QFile file;
    if (!platform::OpenRegularFile(file, path)) return {};
    if (file.size() <= 0 || file.size() > kMaxFileBytes) return {};
    QImageReader reader(&file);
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > kMaxSide || size.height() > kMaxSide)) return {};
    if (size.isValid() && want.isValid() &&
        (size.width() > want.width() || size.height() > want.height()))
        reader.setScaledSize(size.scaled(want, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    return reader.read();
}

TThumbnailLoader::TThumbnailLoader(std::function<void()> onReady, int threads, size_t capacity)
    : onReady_(std::move(onReady)), capacity_(std::max<size_t>(capacity, 1)) {
    for (int i = 0; i < std::max(threads, 1); ++i) threads_.emplace_back([this] { Run(); });
}

TThumbnailLoader::~TThumbnailLoader() {
    Stop();
}

void TThumbnailLoader::Stop() {
    {
        std::lock_guard<std::mutex> g(lock_);
        stop_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    for (std::thread &t : threads_)
        if (t.joinable()) t.join();
    threads_.clear();
    std::lock_guard<std::mutex> g(lock_);
    loaded_.clear();
    waiting_.clear();
}

bool TThumbnailLoader::Request(TScanItem *item, const QString &path, const QSize &want,
                               bool front) {
    {
        std::lock_guard<std::mutex> g(lock_);
        if (stop_ || waiting_.count(item)) return false;
        if (queue_.size() >= capacity_) {
            if (!front) return false;
            waiting_.erase(queue_.back().Item);
            queue_.pop_back();
        }
        Request_ r{item, path, want};
        if (front)
            queue_.push_front(std::move(r));
        else
            queue_.push_back(std::move(r));
        waiting_.insert(item);
    }
    wake_.notify_one();
    return true;
}

bool TThumbnailLoader::Waiting(const TScanItem *item) const {
    std::lock_guard<std::mutex> g(lock_);
    return waiting_.count(item) != 0;
}

std::vector<TThumbnailLoader::Loaded> TThumbnailLoader::TakeLoaded() {
    std::lock_guard<std::mutex> g(lock_);
    std::vector<Loaded> out;
    out.swap(loaded_);
    // Only now is the picture the grid's: until it was taken the item still counted as waiting,
    // or a paint in between would have found it neither attached nor waiting and read it again.
    for (const Loaded &l : out) waiting_.erase(l.Item);
    return out;
}

void TThumbnailLoader::Clear() {
    std::lock_guard<std::mutex> g(lock_);
    for (const Request_ &r : queue_) waiting_.erase(r.Item);
    queue_.clear();
}

size_t TThumbnailLoader::Pending() const {
    std::lock_guard<std::mutex> g(lock_);
    return queue_.size();
}

bool TThumbnailLoader::Idle() const {
    std::lock_guard<std::mutex> g(lock_);
    return waiting_.empty() && loaded_.empty();
}

void TThumbnailLoader::Run() {
    for (;;) {
        Request_ r;
        {
            std::unique_lock<std::mutex> g(lock_);
            wake_.wait(g, [&] { return stop_ || !queue_.empty(); });
            if (stop_) return;
            r = std::move(queue_.front());
            queue_.pop_front();
        }
        QImage image = ReadThumbnailFile(r.Path, r.Want);
        bool first = false;
        {
            std::lock_guard<std::mutex> g(lock_);
            if (stop_) return;
            first = loaded_.empty();
            loaded_.push_back({r.Item, std::move(image), r.Want});
        }
        // One event per batch: the grid takes everything that is ready when it handles it.
        if (first && onReady_) onReady_();
    }
}
