// The whole scan of qbtool scan: the scan is made and listed as the main window does, file
// identification runs one thread per disk into the scan's pools, the identification's end goes to
// the scan messages' handler, and the scan runs its pools through its status machine until it
// ends. Status changes go to stderr; the groups and the summary to stdout. Only engine code below
// the media pools is called here: the front program links this file too.
#include "WholeScan.h"

#include "Command.h"
#include "SearchEnvironment.h"

#include "scan/MemorySteps.h"
#include "scan/Scan.h"
#include "scan/ScanCriteriaText.h"
#include "scan/ScanDispatcher.h"
#include "scan/ScanItem.h"
#include "scan/ScanList.h"
#include "scan/WindowlessScan.h"
#include "scan/identify/IdentifyThread.h"
#include "scan/pools/ContentHash.h"
#include "scan/pools/ScanFileX.h"
#include "scan/pools/ScanGroup.h"

#include "filetypes/IdCards.h"
#include "platform/FileNames.h"
#include "platform/HeapTuning.h"
#include "platform/Paths.h"
#include "platform/Thread.h"
#include "platform/TimeSteps.h"
#include "settings/GlobalSettings.h"
#include "sources/Zip.h"
#include "startup/SysInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

namespace qbtool {

const char kScanUsage[] =
    "scan PATH... [--mode identical|folders|similar] [--threads N] [--walkers N] [--data WORKDIR]\n"
    "     [--hidden] [--stp 0..6] [--sens N] [--images --videos --audio] [--rot --sym --neg]\n"
    "     [--export FILE]... [--automation 'Profile=\"p\" Export0=\"FILE\" ...']\n"
    "     [--select all|all-1 --job trash|delete|hardlink|symlink|shortcut|copy=DIR|move=DIR]\n"
    "     [--margin PERCENT] [--margin-mode 0|1|2] [--thorough] [--duration]\n"
    "     [--exif-thumbnails] [--video-mode 0|1]\n"
    "     (a whole scan: status changes on stderr, then the groups as qbtool identical prints\n"
    "      them and the summary line; in similar mode the groups per kind. --export writes every\n"
    "      item of the groups to FILE (.csv .html .xml .json); --automation runs the end-of-scan\n"
    "      automation of that command line. With --job, the marked files of the identical-content\n"
    "      groups then go through that file job, inline and without questions, and a line\n"
    "      \"job: ...\" tells what it did. --walkers: threads that walk one disk together, by\n"
    "      default as many as --threads, 0 automatic; --stp: the workers' priority setting,\n"
    "      0 idle .. 3 normal, by default the program's. --automation takes the words as a shell\n"
    "      user types them (Profile=My\\ scans, Profile=\"My scans\") and needs a Profile. Exit\n"
    "      code 2 when the job failed or left a marked file in place, or the automation text is\n"
    "      not one; 3 when the scan did not end, 4 when a step failed, 5 when a location does\n"
    "      not exist)";

namespace {

// The scan's window in the developer tool: its warnings go to the error stream, its questions
// are answered Yes.
class ConsoleWindow : public TWindowlessScan {
public:
    ConsoleWindow() : TWindowlessScan(QStringLiteral("qbtool scan"), 6) {}
    void ShowWarning(const QString &text) override { err() << text << '\n'; }
};

// The identification's side of the scan: accepted files go to the scan's pools.
class ScanHost : public identify::IdentifyHost {
public:
    explicit ScanHost(TScan *scan) : scan_(scan) {}
    void AddFile(int32_t kind, int32_t disk, const identify::FoundFile &file) override {
        scan_->AddFoundFile(kind, disk, file);
    }
    bool PreparesConcurrently() const override { return true; }
    void *PrepareFile(int32_t kind, int32_t disk, const identify::FoundFile &file) override {
        return scan_->PrepareFoundFile(kind, disk, file);
    }
    void CommitFile(int32_t kind, int32_t disk, void *prepared) override {
        scan_->CommitFoundFile(kind, disk, static_cast<TScanItem *>(prepared));
    }
    void ExpectCommits(int32_t kind, int32_t disk, size_t count) override {
        scan_->ExpectFoundFiles(kind, disk, count);
    }
    // The card of the extension decides the pool (media kinds 1 to 3).
    void FileType(const QString &ext, int8_t &excluded, int8_t &kind) override {
        const ExtIdCard *card = gExtIdCards ? gExtIdCards->Find(ext) : nullptr;
        excluded = card ? card->Excluded : 0;
        kind = card && card->FT >= 1 && card->FT <= 3 ? card->FT : 0;
    }
    int32_t ArchiveKind(const QString &fullName) override { return GetArchiveKind(fullName); }
    bool ListArchive(const QString &path, std::vector<identify::ArchiveMember> &members) override {
        return ListArchiveMembers(path, members);
    }

private:
    TScan *scan_;
};

class NoPhase : public IPendingIdentification {
public:
    void Destroy() override {}
};

int64_t PeakRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Whether any of the bytes has its top bit set, eight at a time.
bool AnyHighBit(const char *bytes, size_t size) {
    uint64_t bits = 0;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        bits |= word;
    }
    for (; i < size; ++i) bits |= uint8_t(bytes[i]);
    return (bits & 0x8080808080808080u) != 0;
}

// Whether a path of these bytes may be printed otherwise than as it is (qbtool::PathBytesText
// decides): a control character, DEL, the backslash or a byte that is not ASCII may be among
// them. Eight at a time.
bool MayNeedEscape(const char *bytes, size_t size) {
    constexpr uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
    auto hasZero = [](uint64_t w) { return (w - ones) & ~w & highs; };
    uint64_t found = 0;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t w;
        std::memcpy(&w, bytes + i, 8);
        // Below 0x20, or 0x80 and above, or DEL, or the backslash.
        found |= ((w - ones * 0x20) & ~w & highs) | (w & highs) | hasZero(w ^ (ones * 0x7F)) |
                 hasZero(w ^ (ones * '\\'));
    }
    for (; i < size; ++i) {
        const uint8_t c = uint8_t(bytes[i]);
        found |= c < 0x20 || c >= 0x7F || c == '\\';
    }
    return found != 0;
}

// The paths of grouped items as bytes (the folder's, then '/' and the name's; a nameless item's
// is its folder's alone), ordered byte by byte with a path that is the start of another first,
// and written as ls prints names. Nothing is made per path: each folder is converted once, an
// ASCII name is read where the pool keeps it and only another name is converted when read.
// The folders are ranked in the order of their bytes followed by '/': two paths whose folders
// are not one inside the other are then ordered by the ranks alone, without reading their names
// (of the items of a large tree, far apart in memory).
class GroupedPaths {
public:
    struct Path {
        TPooledName Name;
        uint32_t Folder; // the folder's index (its rank once ranked) and the flags below
        uint32_t Tag;    // the caller's
    };
    static_assert(sizeof(Path) == 16);

    // Adds the folder of an item when new (before Rank: a folder added after it is not ranked).
    void AddFolder(const TScanItem &item) {
        if ((folders_.size() + 1) * 2 > slots_.size()) Grow();
        Slot &slot = slots_[SlotOf(item.Folder)];
        if (slot.Index == kFree) {
            slot = {item.Folder, uint32_t(folders_.size())};
            const QByteArray bytes = platform::NameToBytes(item.FolderView());
            folders_.push_back({uint32_t(bytes_.size()), uint32_t(bytes.size()), 0,
                                MayNeedEscape(bytes.constData(), size_t(bytes.size()))});
            bytes_.append(bytes.constData(), size_t(bytes.size()));
        }
    }
    // The path of an item whose folder was added.
    Path Find(const TScanItem &item, uint32_t tag) const {
        return {item.Name, slots_[SlotOf(item.Folder)].Index | NameFlags(item), tag};
    }

    // Ranks the folders; the paths found after it have their folder's rank.
    void Rank() {
        const uint32_t n = uint32_t(folders_.size());
        std::vector<uint32_t> order(n);
        for (uint32_t i = 0; i < n; ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [this](uint32_t a, uint32_t b) {
            return CompareJoined({Bytes(folders_[a]), "/", {}}, {Bytes(folders_[b]), "/", {}}) < 0;
        });
        rank_.assign(n, 0);
        std::vector<Folder> ranked(n);
        for (uint32_t r = 0; r < n; ++r) {
            rank_[order[r]] = r;
            ranked[r] = folders_[order[r]];
        }
        folders_.swap(ranked);
        for (Slot &slot : slots_)
            if (slot.Index != kFree) slot.Index = rank_[slot.Index];
        for (uint32_t r = 1; r < n; ++r)
            if (Bytes(folders_[r]) == Bytes(folders_[r - 1])) distinct_ = false;
        // The folders inside a folder come right after it: the last of them closes its range.
        std::vector<uint32_t> open;
        for (uint32_t r = 0; r < n; ++r) {
            while (!open.empty() && !Inside(Bytes(folders_[r]), Bytes(folders_[open.back()]))) {
                folders_[open.back()].Last = r - 1;
                open.pop_back();
            }
            open.push_back(r);
        }
        for (const uint32_t r : open) folders_[r].Last = n - 1;
        ranked_ = true;
    }

    // Sorts ranked paths as Compare orders them, equal ones by their tags. Each folder's own
    // paths are sorted by name (their names read together), and a folder's block of paths,
    // those of the folders inside it, is merged with them as one: a name goes before or after
    // all of it, by the first name in the inner folder's path after this folder.
    void Sort(std::vector<Path> &paths) const {
        auto less = [this](const Path &x, const Path &y) {
            const int c = Compare(x, y);
            return c != 0 ? c < 0 : x.Tag < y.Tag;
        };
        const bool anyNameless = std::any_of(
            paths.begin(), paths.end(), [](const Path &p) { return (p.Folder & kNameless) != 0; });
        // A nameless path (a folder's own) is not ordered by its folder's rank.
        if (!ranked_ || anyNameless || !distinct_) {
            std::sort(paths.begin(), paths.end(), less);
            return;
        }
        // Each path moved to the place of its folder's paths: where those start, from their
        // counts, then swaps, each putting one path in its place.
        const uint32_t n = uint32_t(folders_.size());
        std::vector<size_t> start(n + 1), next(n);
        for (const Path &p : paths) ++start[(p.Folder & kIndex) + 1];
        for (uint32_t r = 0; r < n; ++r) start[r + 1] += start[r];
        std::copy(start.begin(), start.end() - 1, next.begin());
        for (uint32_t r = 0; r < n; ++r)
            while (next[r] < start[r + 1]) {
                const uint32_t home = paths[next[r]].Folder & kIndex;
                if (home == r)
                    ++next[r];
                else
                    std::swap(paths[next[r]], paths[next[home]++]);
            }
        // The folders from the last, the names of the next one's paths asked for meanwhile.
        auto prefetchNames = [&paths, &start](uint32_t r) {
            for (size_t i = start[r]; i < start[r + 1]; ++i) Prefetch(paths[i].Name);
        };
        if (n > 0) prefetchNames(n - 1);
        std::string room;
        std::vector<Path> aside;
        for (uint32_t r = n; r-- > 0;) {
            if (r > 0) prefetchNames(r - 1);
            const auto first = paths.begin() + std::ptrdiff_t(start[r]);
            const auto last = paths.begin() + std::ptrdiff_t(start[r + 1]);
            if (last - first > 1) std::sort(first, last, less);
            // Each block of the folders inside (in rank order, each already in order) goes
            // after the own paths whose names sort before the inner folder's first name and
            // '/': the own paths are set aside, then put back between the blocks, which move up.
            // A name holding '/' (an archive's member) is not ordered so: all are sorted as one
            // then.
            const size_t inside = start[folders_[r].Last + 1];
            if (first == last || size_t(last - paths.begin()) == inside) continue;
            for (auto it = first; it != last; ++it)
                if (NameBytes(*it, room).find('/') != std::string_view::npos) {
                    std::sort(paths.begin(), paths.end(), less);
                    return;
                }
            aside.assign(first, last);
            const size_t base = folders_[r].Size + 1;
            size_t to = start[r], next = 0;
            for (uint32_t c = r + 1; c <= folders_[r].Last && next < aside.size();
                 c = folders_[c].Last + 1) {
                const size_t blockStart = start[c], blockEnd = start[folders_[c].Last + 1];
                if (blockStart == blockEnd) continue;
                const std::string_view inner = Bytes(folders_[c]).substr(base);
                for (; next < aside.size(); ++next) {
                    const std::string_view name = NameBytes(aside[next], room);
                    if (CompareJoined({name, {}, {}}, {inner, "/", {}}) > 0) break;
                    paths[to++] = aside[next];
                }
                std::move(paths.begin() + std::ptrdiff_t(blockStart),
                          paths.begin() + std::ptrdiff_t(blockEnd),
                          paths.begin() + std::ptrdiff_t(to));
                to += blockEnd - blockStart;
            }
            for (; next < aside.size(); ++next) paths[to++] = aside[next];
        }
    }

    // Negative, 0 or positive as a's path sorts before, with or after b's.
    int Compare(const Path &a, const Path &b) const {
        const uint32_t ra = a.Folder & kIndex, rb = b.Folder & kIndex;
        std::string roomA, roomB;
        if (!((a.Folder | b.Folder) & kNameless)) {
            if (ra == rb) return CompareBytes(NameBytes(a, roomA), NameBytes(b, roomB));
            if (ranked_ && ra < rb && rb > folders_[ra].Last) return -1;
            if (ranked_ && rb < ra && ra > folders_[rb].Last) return 1;
        }
        const std::string_view nameA = NameBytes(a, roomA), nameB = NameBytes(b, roomB);
        return CompareJoined({Bytes(folders_[ra]), nameA.empty() ? "" : "/", nameA},
                             {Bytes(folders_[rb]), nameB.empty() ? "" : "/", nameB});
    }

    // Appends the path's line.
    void Write(const Path &p, std::string &text) const {
        std::string room;
        const std::string_view name = NameBytes(p, room);
        const Folder &folder = folders_[p.Folder & kIndex];
        const std::string_view folderBytes = Bytes(folder);
        if (folder.Escaped || MayNeedEscape(name.data(), name.size())) {
            QByteArray path(folderBytes.data(), qsizetype(folderBytes.size()));
            if (!name.empty()) path.append('/').append(name.data(), qsizetype(name.size()));
            const QByteArray escaped = qbtool::PathBytesText(path);
            text.append(escaped.constData(), size_t(escaped.size()));
        } else {
            text.append(folderBytes);
            if (!name.empty()) text.append(1, '/').append(name);
        }
        text += '\n';
    }

    // Asks for the characters of an item's name ahead of reading them.
    static void Prefetch(const TPooledName &name) {
        const char *chars;
        static_assert(sizeof(name) == sizeof(chars) && std::is_trivially_copyable_v<TPooledName>);
        std::memcpy(&chars, &name, sizeof(chars));
        if (chars) {
            __builtin_prefetch(chars - 4);
            __builtin_prefetch(chars + 24);
        }
    }

private:
    static constexpr uint32_t kConverted = uint32_t(1) << 31; // a name that is not ASCII
    static constexpr uint32_t kNameless = uint32_t(1) << 30;
    static constexpr uint32_t kIndex = kNameless - 1;
    struct Folder {
        uint32_t Offset, Size; // of its bytes in bytes_
        uint32_t Last;         // the rank of the last folder inside this one (its own when none)
        bool Escaped;          // may be printed otherwise than as it is
    };

    std::string_view Bytes(const Folder &folder) const {
        return {bytes_.data() + folder.Offset, folder.Size};
    }
    // Whether the folder inner lies inside (or is) outer, by their bytes.
    static bool Inside(std::string_view inner, std::string_view outer) {
        return inner.substr(0, outer.size()) == outer &&
               (inner.size() == outer.size() || inner[outer.size()] == '/');
    }
    static std::string_view NameBytes(const Path &p, std::string &room) {
        if (p.Folder & kNameless) return {};
        const QAnyStringView name = p.Name.View();
        if (!(p.Folder & kConverted))
            return {static_cast<const char *>(name.data()), size_t(name.size())};
        const QByteArray bytes = platform::NameToBytes(TUtf16Of(name).View());
        room.assign(bytes.constData(), size_t(bytes.size()));
        return room;
    }
    static int CompareBytes(std::string_view a, std::string_view b) {
        const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
        return c != 0 ? c : a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
    }
    // Two texts given as three parts each, joined.
    using Parts = std::array<std::string_view, 3>;
    static int CompareJoined(const Parts &a, const Parts &b) {
        size_t i = 0, j = 0, at = 0, bt = 0;
        for (;;) {
            while (i < 3 && at == a[i].size()) ++i, at = 0;
            while (j < 3 && bt == b[j].size()) ++j, bt = 0;
            if (i == 3 || j == 3) return (i == 3 ? 0 : 1) - (j == 3 ? 0 : 1);
            const size_t n = std::min(a[i].size() - at, b[j].size() - bt);
            if (const int c = std::memcmp(a[i].data() + at, b[j].data() + bt, n)) return c;
            at += n;
            bt += n;
        }
    }

    // The folders' indexes by their pooled references (equal references, equal texts): open
    // addressing, a power of two of slots, at most half of them used.
    static constexpr uint32_t kFree = ~uint32_t(0);
    struct Slot {
        TPooledText Folder;
        uint32_t Index = kFree;
    };
    size_t SlotOf(TPooledText folder) const {
        const size_t mask = slots_.size() - 1;
        size_t i = size_t((std::hash<TPooledText>()(folder) * 0x9E3779B97F4A7C15u) >> 32) & mask;
        while (slots_[i].Index != kFree && slots_[i].Folder != folder) i = (i + 1) & mask;
        return i;
    }
    void Grow() {
        std::vector<Slot> old(std::max<size_t>(slots_.size() * 2, 1024));
        old.swap(slots_);
        for (const Slot &slot : old)
            if (slot.Index != kFree) slots_[SlotOf(slot.Folder)] = slot;
    }
    static uint32_t NameFlags(const TScanItem &item) {
        const QAnyStringView name = item.NameView();
        if (name.isEmpty()) return kNameless;
        if (!item.Name.IsLatin1() ||
            AnyHighBit(static_cast<const char *>(name.data()), size_t(name.size())))
            return kConverted;
        return 0;
    }

    std::vector<Slot> slots_;
    std::vector<Folder> folders_;
    std::string bytes_; // the folders' bytes one after another
    std::vector<uint32_t> rank_;
    bool ranked_ = false;
    bool distinct_ = true; // no two folders of the same bytes
};

// Hands count groups in their order to visit with their items' paths, reading ahead: a group,
// its list of items, the items and their names lie far apart in memory, and each is asked for a
// few groups before it is read, so that the waits for them overlap.
template <class GroupAt, class Visit>
void WalkGroups(size_t count, GroupAt groupAt, Visit visit) {
    constexpr size_t kStep = 4, kRing = 32; // groups between two stages; more than 4 steps
    const nsScan::TGroupItems *ring[kRing] = {};
    auto at = [&ring](size_t i) -> const nsScan::TGroupItems *& { return ring[i % kRing]; };
    for (size_t i = 0; i < count + 4 * kStep; ++i) {
        if (i < count) {
            at(i) = groupAt(i);
            __builtin_prefetch(at(i));
            __builtin_prefetch(reinterpret_cast<const char *>(at(i)) + 64);
        }
        if (i >= kStep && i - kStep < count) {
            const nsScan::TGroupItems &group = *at(i - kStep);
            if (group.Count() > 0) __builtin_prefetch(&*group.begin());
        }
        if (i >= 2 * kStep && i - 2 * kStep < count)
            for (const TScanItem *item : *at(i - 2 * kStep)) __builtin_prefetch(&item->Name);
        if (i >= 3 * kStep && i - 3 * kStep < count)
            for (const TScanItem *item : *at(i - 3 * kStep)) GroupedPaths::Prefetch(item->Name);
        if (i >= 4 * kStep) visit(i - 4 * kStep, *at(i - 4 * kStep));
    }
}

// The groups of one chunk of the output's work. The texts of a ring of chunks (a few per
// thread) are held at once while the output is written, beside every group of the scan.
constexpr size_t kGroupsPerChunk = 128;

size_t ChunkCount(size_t groups) { return (groups + kGroupsPerChunk - 1) / kGroupsPerChunk; }

// The threads worth starting for count chunks, up to threads: a thread of its own costs about
// what a few chunks take, so a short list is made by fewer (the caller's alone below 16 chunks).
int ThreadsForChunks(size_t count, int threads) {
    constexpr size_t kChunksPerThread = 8;
    return int(std::clamp<size_t>(count / kChunksPerThread, 1, size_t(std::max(threads, 1))));
}

// Runs work(c) for every chunk c below count on up to threads threads, the caller's among them.
template <class Work>
void ForChunks(size_t count, int threads, Work work) {
    std::atomic<size_t> next{0};
    auto run = [&] {
        for (size_t c; (c = next.fetch_add(1, std::memory_order_relaxed)) < count;) work(c);
    };
    std::vector<std::thread> helpers;
    for (size_t t = 1; t < std::min(size_t(threads), count); ++t) helpers.emplace_back(run);
    run();
    for (std::thread &t : helpers) t.join();
}

// Writes the texts make(c, text) gives for the chunks below count to the standard output in
// their order. Up to threads threads make them, a few chunks ahead of the one being written at
// most, each into one of a ring of texts kept from chunk to chunk; the caller writes.
template <class Make>
void WriteChunks(size_t count, int threads, Make make) {
    if (count == 0) return;
    if (threads <= 1 || count == 1) {
        std::string text;
        for (size_t c = 0; c < count; ++c) {
            make(c, text);
            std::cout.write(text.data(), std::streamsize(text.size()));
            text.clear();
        }
        return;
    }
    const size_t ahead = size_t(threads) + 2;
    // Room made here once, beyond what a chunk usually takes: a text growing in a maker's
    // hands would leave its smaller rooms in that thread's heap.
    constexpr size_t kRoom = size_t(64) << 10;
    std::vector<std::string> ring(ahead);
    for (std::string &text : ring) text.reserve(kRoom);
    std::vector<uint8_t> made(ahead, 0); // of the chunk in each text now
    std::mutex lock;
    std::condition_variable changed;
    size_t written = 0; // under lock
    std::atomic<size_t> next{0};
    auto run = [&] {
        for (size_t c; (c = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
            {
                std::unique_lock<std::mutex> hold(lock);
                changed.wait(hold, [&] { return c < written + ahead; });
            }
            // The text of chunk c - ahead has been written: its room is taken over.
            std::string &text = ring[c % ahead];
            text.clear();
            make(c, text);
            {
                std::lock_guard<std::mutex> hold(lock);
                made[c % ahead] = 1;
            }
            changed.notify_all();
        }
    };
    std::vector<std::thread> makers;
    for (int t = 0; t < threads; ++t) makers.emplace_back(run);
    for (size_t c = 0; c < count; ++c) {
        {
            std::unique_lock<std::mutex> hold(lock);
            changed.wait(hold, [&] { return made[c % ahead] != 0; });
            made[c % ahead] = 0;
        }
        const std::string &text = ring[c % ahead];
        std::cout.write(text.data(), std::streamsize(text.size()));
        {
            std::lock_guard<std::mutex> hold(lock);
            written = c + 1;
        }
        changed.notify_all();
    }
    for (std::thread &t : makers) t.join();
}

} // namespace

bool ParseScanOptions(const QStringList &args, ScanOptions &o) {
    // The options of the similar search; given in identical mode they are accepted and unused.
    static const QStringList mediaOptions = {
        "--sens",      "--images", "--videos",      "--audio",    "--rot",      "--sym",
        "--neg",       "--margin", "--margin-mode", "--thorough", "--duration", "--exif-thumbnails",
        "--video-mode"};
    nsScan::TSimilarScanOptions &similar = o.similar;
    TScanParams &params = o.params;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (mediaOptions.contains(a)) o.mediaOptions = true;
        if (a == "--sens" && i + 1 < args.size()) {
            similar.Sensibility = args[++i].toInt();
        } else if (a == "--images" || a == "--videos" || a == "--audio" || a == "--rot" ||
                   a == "--sym" || a == "--neg") {
            bool &flag = a == "--images"   ? similar.Images
                         : a == "--videos" ? similar.Videos
                         : a == "--audio"  ? similar.Audio
                         : a == "--rot"    ? similar.IncludeRot
                         : a == "--sym"    ? similar.IncludeSym
                                           : similar.IncludeNegative;
            flag = true;
        } else if (a == "--margin" && i + 1 < args.size()) {
            params.ImageMargin100Value = args[++i].toInt();
        } else if (a == "--margin-mode" && i + 1 < args.size()) {
            params.ImageMargin100Mode = args[++i].toInt();
        } else if (a == "--thorough") {
            params.SimilarContentSearchDefault = false;
        } else if (a == "--duration") {
            params.bCompareDurationAudio = params.bCompareDurationVideo = true;
        } else if (a == "--exif-thumbnails") {
            params.bExifThumbnailHash = true;
        } else if (a == "--video-mode" && i + 1 < args.size()) {
            params.VideoAnalysisMode = args[++i].toInt();
        } else if (a == "--threads" && i + 1 < args.size()) {
            o.threads = args[++i].toInt();
        } else if (a == "--stp" && i + 1 < args.size()) {
            o.stp = args[++i].toInt();
        } else if (a == "--walkers" && i + 1 < args.size()) {
            o.walkers = args[++i].toInt();
        } else if (a == "--data" && i + 1 < args.size()) {
            o.work = args[++i];
        } else if (a == "--mode" && i + 1 < args.size()) {
            o.mode = args[++i];
        } else if (a == "--export" && i + 1 < args.size()) {
            o.exports << QDir(args[++i]).absolutePath();
        } else if (a == "--automation" && i + 1 < args.size()) {
            o.automation = args[++i];
        } else if (a == "--hidden") {
            o.hidden = true;
        } else if (a == "--select" && i + 1 < args.size()) {
            o.select = args[++i];
        } else if (a == "--job" && i + 1 < args.size()) {
            o.job = args[++i];
        } else if (a.startsWith("--")) {
            return false;
        } else {
            o.paths << QDir(a).absolutePath();
        }
    }
    return !(o.paths.isEmpty() || o.threads < 0 || o.threads > 256 || o.walkers > 256 ||
             o.stp > 6 || (o.mode != "identical" && o.mode != "folders" && o.mode != "similar") ||
             similar.Sensibility < 0 || similar.Sensibility > 6 || params.ImageMargin100Value < 0 ||
             params.ImageMargin100Value > 49 || params.ImageMargin100Mode < 0 ||
             params.ImageMargin100Mode > 2 || params.VideoAnalysisMode < 0 ||
             params.VideoAnalysisMode > 1);
}

bool NeedsOnlyIdenticalSearch(const ScanOptions &o) {
    return o.mode == "identical" && !o.mediaOptions && o.exports.isEmpty() &&
           o.automation.isEmpty() && o.select.isEmpty() && o.job.isEmpty();
}

int RunWholeScan(const ScanOptions &o, const ScanExtras &extras) {
    const QString &mode = o.mode, &work = o.work;
    const int threads = o.threads;
    const auto started = std::chrono::steady_clock::now();
    qbtool::SearchEnvironment env;
    // The cache goes on opening while an identical-content search walks (see below).
    if (!env.Open("scan", work, 3, mode != "identical")) return 1;
    if (o.stp >= 0) GlobalSettings.STP = uint8_t(o.stp);

    TScanCriteria criteria;
    QString error;
    if (mode == "similar") {
        if (!extras.SimilarCriteria) {
            err() << "qbtool scan: mode similar is not available in this program\n";
            return 2;
        }
        extras.SimilarCriteria(o, criteria);
    } else {
        BuildCriteria(criteria, {QStringLiteral("content=1")}, &error);
    }
    TScanParams params = o.params;
    params.SearchId = 1;
    params.NumMaxThread = threads;

    // One share per disk in each pool, with the disk's thread budget for that pool.
    // Only the volumes that hold a location are looked at (the facts of each volume's device
    // are read from the system, and every volume added is compared with the disks listed before
    // it): a volume without a location gets no files, whichever disk it is on.
    TDiskList disks;
    for (const QString &drive : GetLogicalDriveList()) {
        const bool holdsLocation =
            std::any_of(o.paths.begin(), o.paths.end(),
                        [&](const QString &p) { return platform::PathIsInFolder(p, drive); });
        if (holdsLocation) AddLocalDisks(disks, TDriveInfo(drive, false));
    }
    std::vector<std::vector<TShareDesc>> shares(4);
    for (int32_t slot = 0; slot < 4; ++slot)
        shares[size_t(slot)] = DriveShares(disks, slot, threads);
    platform::NoteTimeStep("disks listed");

    int exitCode = 0;
    {
        ConsoleWindow window; // outlives the list, which reads it when it closes
        auto list = std::make_unique<TScanList>(nullptr);
        TScanMessageHandler handler(list.get());
        NoPhase phase;
        auto owned =
            std::make_unique<TScan>(&window, &handler, params, criteria, o.paths, true, shares);
        TScan *scan = list->AddScan(&phase, std::move(owned));
        scan->LogTap = [](const QString &description, const QString &detail) {
            if (description == "Scan Change Status")
                err() << "status " << QString(detail).remove(QStringLiteral("Scan Status: "))
                      << '\n';
            else if (description == "Ending Scan." || description == "Aborting Scan.")
                err() << description << ' ' << QString(detail).replace("\r\n", "; ") << '\n';
        };
        if (mode == "folders" && !scan->HasDuplicateFolders) {
            err() << "qbtool scan: mode folders is not available in this build\n";
            return 2;
        }
        gHashCounters.Reset();
        platform::NoteTimeStep("scan made");
        // Items whose rows are copied after the walk need no cache while it runs: when it is
        // not open yet, the walk goes without it, and the items look their rows up once it has
        // opened (TScan::CopyLookedUpRows). Otherwise the walk waits for it.
        if (!env.PublishDatabase("scan", !scan->RowCopiesDeferred())) return 1;

        identify::IdentifyParams ip;
        static_cast<TScanParams &>(ip) = scan->Params;
        ip.FilterFileSizeMax = UINT64_MAX;
        ip.FilterFileDateMax = UINT64_MAX;
        ip.ScanHiddenFiles = ip.ScanHiddenFolders = o.hidden;
        if (mode == "similar") {
            ip.CriteriaMode = criteria.iMode;
            for (int32_t kind = 0; kind < 4; ++kind)
                ip.KindEnabled[kind] = kind != 0 && criteria.IsMediaEnabled(kind);
        }
        ip.WalkThreads = o.walkers >= 0 ? o.walkers : threads; // 0: automatic
        for (int32_t d = 0; d < disks.GetCount(); ++d)
            ip.SeekingDisks.push_back(IsSeekingDisk(disks.GetItem(d)) ? 1 : 0);
        ip.WorkingFolder = work.isEmpty() ? QString() : QDir(work).absolutePath();
        std::vector<identify::ScanPath> locations;
        for (const QString &p : o.paths) locations.push_back({p, true});
        ScanHost host(scan);
        platform::NoteTimeStep("identification starts");
        const identify::IdentifyResult found = identify::RunIdentification(
            ip, locations, {}, disks.GetCount(),
            [&disks](const QString &path) { return disks.IndexOfPath(path); }, &host);
        platform::NoteTimeStep("identification ended");
        if (!env.PublishDatabase("scan", true)) return 1;
        scan->FoldersFound = found.FoldersDone;
        scan->FoldersSkipped = found.FoldersSkipped;
        scan->LocationsMissing = found.MissingLocations;
        for (const QString &missing : found.MissingLocations)
            err() << "qbtool scan: location not found: " << qbtool::PathText(missing) << '\n';
        scan->OwnFoldersLeftOut = found.OwnLeftOut;
        for (const QString &own : found.OwnLeftOut)
            err() << "qbtool scan: left out, one of the program's own folders: "
                  << qbtool::PathText(own) << '\n';
        if (found.FoldersSkipped > 0)
            err() << "qbtool scan: " << found.FoldersSkipped
                  << " folders could not be walked; the search is partial\n";
        err() << "identification: " << found.FilesFound << " files, " << found.FoldersDone
              << " folders, " << found.MostWalkers << " walking threads\n";

        // The identification's end, as the dialog posts it.
        platform::PostMessage(&handler, scanmsg::kIdentificationEnded, uintptr_t(&phase), 0);
        auto runUntilEnded = [&] {
            // Waits for events instead of spinning, and looks again as soon as any came (the
            // scan's messages, the workers' synchronous calls), so the end is seen when its
            // message is handled; a short timer wakes it in any case.
            while (!scan->IsEnded(true) || scan->DuplicateFoldersPhase) {
                platform::CheckSynchronize();
                QTimer wake;
                wake.setSingleShot(true);
                wake.start(2);
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            }
        };
        runUntilEnded();
        platform::NoteTimeStep("scan ended");
        // Folders: the duplicate-folders button is clicked at the end, as the automation does.
        if (mode == "folders" && scan->Status == gpsEnded) {
            platform::PostMessage(scan->Dispatcher.get(), scanmsg::kAutoDuplicateFolders, 0, 0);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            runUntilEnded();
        }
        if (auto *x = dynamic_cast<TScanFileX *>(scan->Pools[0].get())) x->WaitForWorkers();
        if (extras.WaitForMediaPools) extras.WaitForMediaPools(*scan);
        platform::CheckSynchronize();
        // What the comparison read of the files' contents (none where the cache had it).
        err() << "content read: files " << gHashCounters.FilesOpened.load() << ", bytes "
              << gHashCounters.BytesRead.load() << '\n';

        // The groups of each pool, sorted; in similar mode each kind under its own heading.
        const size_t firstSlot = mode == "similar" ? 1 : 0, lastSlot = mode == "similar" ? 3 : 0;
        static const char *const kinds[4] = {"", "images", "videos", "audio"};
        size_t groupCount = 0;
        out().flush();
        // An identical-content search with nothing to do after its groups (no export, automation
        // or file job) is done with the cache: it closes now, and its index and working memory
        // are not held beside the output's lists.
        // Where nothing is logged after the groups either (no steps after them, and the scan is
        // left to the process's end rather than deleted), the log closes too, on a thread of its
        // own beside the writing of the groups.
        if (mode == "identical" && o.exports.isEmpty() && o.automation.isEmpty() &&
            o.job.isEmpty()) {
            if (!extras.AfterGroups && SearchEndsProcess())
                env.CloseLogBeside();
            else
                env.CloseDatabase();
        }
        // What the workers freed goes back to the system before the lists below are made (the
        // media pools' pictures and frames, however few their files).
        if (mode == "identical")
            platform::ReturnFreeHeapAfter(size_t(std::max<int64_t>(scan->FilesToScan, 0)));
        else
            platform::ReturnFreeHeap();
        const int outputThreads =
            std::max(1, std::min(threads > 0 ? threads : int(std::thread::hardware_concurrency()),
                                 int(std::thread::hardware_concurrency())));
        std::string text;
        for (size_t slot = firstSlot; slot <= lastSlot && slot < scan->Pools.size(); ++slot) {
            TGroupPool &pool = *scan->Pools[slot];
            // The workers have ended: the groups are read without the pool's lock.
            const auto &all = pool.EndedGroups();
            GroupedPaths paths;
            // The groups in the order of their first paths (equal ones in the pool's order): the
            // first path of each group, and the group. The folders of their items are gathered
            // first, then ranked: the first paths are then found by rank, beside each other.
            std::vector<GroupedPaths::Path> groups;
            groups.reserve(all.size());
            WalkGroups(
                all.size(), [&all](size_t g) { return all[g].get(); },
                [&](size_t g, const nsScan::TGroupItems &group) {
                    // Mode folders lists the folder groups alone, mode identical the file groups.
                    if (slot == 0 && (mode == "folders") != (group.Kind == 2)) return;
                    if (group.Count() == 0) return;
                    for (const TScanItem *item : group) paths.AddFolder(*item);
                    groups.push_back({{}, 0, uint32_t(g)});
                });
            paths.Rank();
            const size_t chunks = ChunkCount(groups.size());
            ForChunks(chunks, ThreadsForChunks(chunks, outputThreads), [&](size_t c) {
                const size_t from = c * kGroupsPerChunk;
                const size_t count = std::min(kGroupsPerChunk, groups.size() - from);
                WalkGroups(
                    count, [&](size_t i) { return all[groups[from + i].Tag].get(); },
                    [&](size_t i, const nsScan::TGroupItems &group) {
                        GroupedPaths::Path &first = groups[from + i];
                        const uint32_t g = first.Tag;
                        first = paths.Find(*group[0], g);
                        for (const TScanItem *item : group) {
                            const GroupedPaths::Path path = paths.Find(*item, g);
                            if (paths.Compare(path, first) < 0) first = path;
                        }
                    });
            });
            paths.Sort(groups);
            if (groups.empty()) continue;
            if (groupCount) text += '\n';
            if (slot != 0) text.append("== ").append(kinds[slot]).append("\n");
            std::cout.write(text.data(), std::streamsize(text.size()));
            text.clear();
            // Each group's paths in byte order, made when the group is written, so that the list
            // never holds every grouped path at once: a chunk of groups per thread, written in
            // their order, a few chunks ahead of the writing at most.
            WriteChunks(chunks, ThreadsForChunks(chunks, outputThreads), [&](size_t c, std::string &out) {
                const size_t from = c * kGroupsPerChunk;
                const size_t count = std::min(kGroupsPerChunk, groups.size() - from);
                std::vector<GroupedPaths::Path> members;
                WalkGroups(
                    count, [&](size_t i) { return all[groups[from + i].Tag].get(); },
                    [&](size_t i, const nsScan::TGroupItems &group) {
                        if (from + i) out += '\n';
                        members.clear();
                        for (const TScanItem *item : group) members.push_back(paths.Find(*item, 0));
                        std::sort(members.begin(), members.end(),
                                  [&paths](const auto &x, const auto &y) {
                                      return paths.Compare(x, y) < 0;
                                  });
                        for (const GroupedPaths::Path &p : members) paths.Write(p, out);
                    });
            });
            groupCount += groups.size();
        }
        std::cout.write(text.data(), std::streamsize(text.size()));
        std::cout.flush();
        nsScan::NoteMemoryStep("groups written");
        // The output's lists go back to the system before the shut-down packs the log.
        platform::ReturnFreeHeapAfter(size_t(std::max<int64_t>(scan->FilesToScan, 0)));
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (groupCount) out() << '\n';
        out() << "files found " << found.FilesFound << ", items " << scan->FilesToScan
              << ", groups " << groupCount << ", seconds " << QString::number(seconds, 'f', 2)
              << ", peak memory " << PeakRssKiB() << " KiB\n";
        if (mode == "similar" && extras.SimilarSummary) extras.SimilarSummary(*scan);
        if (scan->Status != gpsEnded) exitCode = 3;
        if (extras.AfterGroups) {
            const int code = extras.AfterGroups(*scan, o);
            if (code != 0) exitCode = code;
        }
        // The groups of the locations that exist were given; the missing ones are an error.
        if (exitCode == 0 && !found.MissingLocations.isEmpty()) exitCode = 5;
        if (mode == "identical" && SearchEndsProcess()) {
            // The process ends when the command returns: the scan's items (one per file found)
            // are left to the system rather than freed one by one. Its workers have been joined
            // above, so nothing uses the database, which closes below as usual.
            (void)list.release();
        } else {
            list->DeleteAllScans(false, true);
        }
    }
    return exitCode;
}

} // namespace qbtool
