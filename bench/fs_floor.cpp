// The file system's own cost of an identical-content search, run by hand: the system calls such
// a search cannot do without, and nothing else. With the given number of threads it walks the
// tree (a shared queue of folders; getdents64 with the entry types; one statx per file, relative
// to its open folder, asking for the size, times and inode only), then reads the first 4 KiB of
// every file whose size another file shares (open, pread, close), and, with --confirm, the whole
// of every file whose first 4 KiB another file of its size shares. No item, no name pool, no
// cache: what remains of a real search's time above these figures is its own code.
//
// usage: bench_fs_floor ROOT [--threads N] [--open path|at|held] [--confirm] [--repeat N]
//   --open path: each file is opened by its whole path (the kernel looks up every component);
//   --open at:   relative to its folder, through a small per-thread cache of open folders
//                (the files are read in size order, as a search hands them out);
//   --open held: relative to its folder, every folder held open once opened (one descriptor
//                per folder for the whole search).
// Prints one line per run: seconds of the walk, of the 4 KiB reads and of the confirming reads,
// the total, and the counts. With --repeat, the best of N runs is printed last as "best".
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Linux_dirent64 {
    uint64_t d_ino;
    int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

struct Folder {
    std::string path;
};

struct FileRec {
    uint64_t size;
    uint32_t folder;
    uint32_t nameOffset; // into the walking thread's name bytes
    uint16_t thread;
    uint64_t prefix = 0; // hash of the first 4 KiB
};

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

uint64_t Hash(const unsigned char *p, size_t n) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; i += 8) {
        uint64_t w = 0;
        std::memcpy(&w, p + i, std::min<size_t>(8, n - i));
        h = (h ^ w) * 1099511628211ull;
        h ^= h >> 29;
    }
    return h;
}

class Floor {
public:
    enum class Open { Path, At, Held };
    Floor(std::string root, int threads, Open open, bool confirm)
        : root_(std::move(root)), threads_(threads), open_(open), confirm_(confirm) {}

    void Run(double &walk, double &heads, double &whole) {
        folders_.clear();
        folders_.push_back({root_});
        queue_ = {0};
        busy_ = 0;
        names_.assign(size_t(threads_), {});
        files_.assign(size_t(threads_), {});
        const auto t0 = Clock::now();
        Parallel([this](int t) { Walk(t); });
        const auto t1 = Clock::now();
        // Same-size runs, in size order as a search hands them out.
        all_.clear();
        for (auto &v : files_) all_.insert(all_.end(), v.begin(), v.end());
        std::sort(all_.begin(), all_.end(),
                  [](const FileRec &a, const FileRec &b) { return a.size < b.size; });
        runFiles_.clear();
        for (size_t i = 0; i < all_.size();) {
            size_t j = i;
            while (j < all_.size() && all_[j].size == all_[i].size) ++j;
            if (j - i > 1 && all_[i].size > 0)
                for (size_t k = i; k < j; ++k) runFiles_.push_back(k);
            i = j;
        }
        held_ = std::vector<std::atomic<int>>(folders_.size());
        for (auto &h : held_) h = -1;
        next_ = 0;
        Parallel([this](int t) { ReadHeads(t); });
        const auto t2 = Clock::now();
        // Files whose size and first 4 KiB another file shares are read whole.
        confirmFiles_.clear();
        if (confirm_) {
            std::vector<size_t> order = runFiles_;
            std::sort(order.begin(), order.end(), [this](size_t a, size_t b) {
                return all_[a].size != all_[b].size ? all_[a].size < all_[b].size
                                                    : all_[a].prefix < all_[b].prefix;
            });
            for (size_t i = 0; i < order.size();) {
                size_t j = i;
                while (j < order.size() && all_[order[j]].size == all_[order[i]].size &&
                       all_[order[j]].prefix == all_[order[i]].prefix)
                    ++j;
                if (j - i > 1 && all_[order[i]].size > 4096)
                    confirmFiles_.insert(confirmFiles_.end(), order.begin() + long(i),
                                         order.begin() + long(j));
                i = j;
            }
            next_ = 0;
            Parallel([this](int t) { ReadWhole(t); });
        }
        for (auto &h : held_)
            if (h >= 0) ::close(h);
        const auto t3 = Clock::now();
        walk = Seconds(t0, t1);
        heads = Seconds(t1, t2);
        whole = Seconds(t2, t3);
    }

    size_t Files() const { return all_.size(); }
    size_t Folders() const { return folders_.size(); }
    size_t HeadReads() const { return runFiles_.size(); }
    size_t WholeReads() const { return confirmFiles_.size(); }

private:
    template <class F> void Parallel(F fn) {
        std::vector<std::thread> ts;
        for (int t = 1; t < threads_; ++t) ts.emplace_back(fn, t);
        fn(0);
        for (auto &t : ts) t.join();
    }

    // False when the walk is over.
    bool Pop(uint32_t &folder, std::string &path) {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (!queue_.empty()) {
                folder = queue_.back();
                queue_.pop_back();
                path = folders_[folder].path;
                ++busy_;
                return true;
            }
            if (busy_ == 0) return false;
            wake_.wait(lock);
        }
    }

    void Walk(int t) {
        std::vector<char> buf(64 * 1024);
        std::vector<std::string> found;
        uint32_t folder;
        std::string path;
        while (Pop(folder, path)) {
            found.clear();
            // The location itself may be a link; below it, links are not followed.
            const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC |
                                                    (folder == 0 ? 0 : O_NOFOLLOW));
            if (fd >= 0) {
                for (;;) {
                    const long n = syscall(SYS_getdents64, fd, buf.data(), buf.size());
                    if (n <= 0) break;
                    for (long off = 0; off < n;) {
                        auto *d = reinterpret_cast<Linux_dirent64 *>(buf.data() + off);
                        off += d->d_reclen;
                        const char *name = d->d_name;
                        if (name[0] == '.' && (!name[1] || (name[1] == '.' && !name[2]))) continue;
                        unsigned type = d->d_type;
                        struct statx sx;
                        if (type == DT_DIR) {
                            found.emplace_back(name);
                            continue;
                        }
                        if (type != DT_REG && type != DT_UNKNOWN) continue;
                        if (statx(fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                                  STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_INO, &sx) != 0)
                            continue;
                        if (S_ISDIR(sx.stx_mode)) {
                            found.emplace_back(name);
                        } else if (S_ISREG(sx.stx_mode)) {
                            auto &bytes = names_[size_t(t)];
                            const uint32_t at = uint32_t(bytes.size());
                            bytes.insert(bytes.end(), name, name + std::strlen(name) + 1);
                            files_[size_t(t)].push_back(
                                FileRec{sx.stx_size, folder, at, uint16_t(t), 0});
                        }
                    }
                }
                ::close(fd);
            }
            std::lock_guard<std::mutex> lock(mutex_);
            for (const std::string &name : found) {
                folders_.push_back({path + '/' + name});
                queue_.push_back(uint32_t(folders_.size() - 1));
            }
            if (--busy_ == 0 && queue_.empty()) wake_.notify_all();
            else if (!found.empty()) wake_.notify_all();
        }
    }

    const char *NameOf(const FileRec &f) const { return names_[f.thread].data() + f.nameOffset; }

    // Opens a file read-only as a search does: never waits on a FIFO, refuses what is not a
    // regular file. at: relative to the folder, through the thread's small folder cache.
    int OpenFile(const FileRec &f, std::vector<std::pair<uint32_t, int>> &cache) {
        const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOATIME;
        int fd;
        if (open_ == Open::Held) {
            int dir = held_[f.folder].load(std::memory_order_acquire);
            if (dir < 0) {
                const int mine = ::open(folders_[f.folder].path.c_str(),
                                        O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_PATH);
                int expected = -1;
                if (held_[f.folder].compare_exchange_strong(expected, mine)) {
                    dir = mine;
                } else {
                    ::close(mine);
                    dir = expected;
                }
            }
            fd = ::openat(dir, NameOf(f), flags);
        } else if (open_ == Open::At) {
            int dir = -1;
            for (auto &c : cache)
                if (c.first == f.folder) dir = c.second;
            if (dir < 0) {
                dir = ::open(folders_[f.folder].path.c_str(),
                             O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_PATH);
                if (cache.size() == 8) {
                    ::close(cache.front().second);
                    cache.erase(cache.begin());
                }
                cache.push_back({f.folder, dir});
            }
            fd = ::openat(dir, NameOf(f), flags);
        } else {
            const std::string full = folders_[f.folder].path + '/' + NameOf(f);
            fd = ::open(full.c_str(), flags);
        }
        struct stat st;
        if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    void ReadHeads(int) {
        std::vector<std::pair<uint32_t, int>> cache;
        alignas(64) unsigned char buf[4096];
        for (;;) {
            const size_t k = next_.fetch_add(64);
            if (k >= runFiles_.size()) break;
            for (size_t i = k; i < std::min(k + 64, runFiles_.size()); ++i) {
                FileRec &f = all_[runFiles_[i]];
                const int fd = OpenFile(f, cache);
                if (fd < 0) continue;
                const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
                if (n > 0) f.prefix = Hash(buf, size_t(n));
                ::close(fd);
            }
        }
        for (auto &c : cache) ::close(c.second);
    }

    void ReadWhole(int) {
        std::vector<std::pair<uint32_t, int>> cache;
        std::vector<unsigned char> buf(256 * 1024);
        for (;;) {
            const size_t k = next_.fetch_add(8);
            if (k >= confirmFiles_.size()) break;
            for (size_t i = k; i < std::min(k + 8, confirmFiles_.size()); ++i) {
                const FileRec &f = all_[confirmFiles_[i]];
                const int fd = OpenFile(f, cache);
                if (fd < 0) continue;
                uint64_t h = 0;
                for (off_t at = 0;;) {
                    const ssize_t n = ::pread(fd, buf.data(), buf.size(), at);
                    if (n <= 0) break;
                    h ^= Hash(buf.data(), size_t(n));
                    at += n;
                }
                sink_.fetch_xor(h, std::memory_order_relaxed);
                ::close(fd);
            }
        }
        for (auto &c : cache) ::close(c.second);
    }

    std::string root_;
    int threads_;
    Open open_;
    bool confirm_;
    std::vector<std::atomic<int>> held_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Folder> folders_;
    std::vector<uint32_t> queue_;
    int busy_ = 0;
    std::vector<std::vector<char>> names_;
    std::vector<std::vector<FileRec>> files_;
    std::vector<FileRec> all_;
    std::vector<size_t> runFiles_, confirmFiles_;
    std::atomic<size_t> next_{0};
    std::atomic<uint64_t> sink_{0};
};

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s ROOT [--threads N] [--open path|at|held] [--confirm] "
                             "[--repeat N]\n", argv[0]);
        return 2;
    }
    std::string root = argv[1];
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    int threads = int(std::max(1u, std::thread::hardware_concurrency()));
    Floor::Open open = Floor::Open::Path;
    bool confirm = false;
    int repeat = 1;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--threads" && i + 1 < argc) threads = std::max(1, std::atoi(argv[++i]));
        else if (a == "--open" && i + 1 < argc) {
            const std::string o = argv[++i];
            open = o == "at" ? Floor::Open::At : o == "held" ? Floor::Open::Held : Floor::Open::Path;
        }
        else if (a == "--confirm") confirm = true;
        else if (a == "--repeat" && i + 1 < argc) repeat = std::max(1, std::atoi(argv[++i]));
        else {
            std::fprintf(stderr, "unknown argument %s\n", a.c_str());
            return 2;
        }
    }
    Floor floor(root, threads, open, confirm);
    const char *openName = open == Floor::Open::At ? "at" : open == Floor::Open::Held ? "held" : "path";
    double best[3] = {1e9, 1e9, 1e9};
    for (int r = 0; r < repeat; ++r) {
        double w, h, c;
        floor.Run(w, h, c);
        std::printf("run   walk %.3f s  heads %.3f s  whole %.3f s  total %.3f s  "
                    "(%zu files, %zu folders, %zu head reads, %zu whole reads, %d threads, "
                    "open %s)\n",
                    w, h, c, w + h + c, floor.Files(), floor.Folders(), floor.HeadReads(),
                    floor.WholeReads(), threads, openName);
        best[0] = std::min(best[0], w);
        best[1] = std::min(best[1], h);
        best[2] = std::min(best[2], c);
    }
    if (repeat > 1)
        std::printf("best  walk %.3f s  heads %.3f s  whole %.3f s  total %.3f s\n", best[0],
                    best[1], best[2], best[0] + best[1] + best[2]);
    return 0;
}
