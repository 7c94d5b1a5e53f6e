// The mapping of one table file: header view, view geometry and the per-thread view registry.
#include "database/DBLite.h"

#include "core/ExceptionEx.h"
#include "core/Logs.h"
#include "platform/ErrorCodes.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>

namespace {

// Always throws, tagged with the module, line and method, at error level.
[[noreturn]] void Raise(int line, const char *method, const char *text, int32_t code,
                        const QString &dump = QString()) {
    throw ExceptionEx("DBLite", line, method, text, llError, dump, code);
}

int32_t SysError() {
    return static_cast<int32_t>(platform::GetLastError());
}

} // namespace

TDBLiteMap::TDBLiteMap(const QString &path, int32_t beginRows) : Path(path), BeginRows(beginRows) {}

// A destructor must not throw, so close failures are swallowed; kKeepSize leaves the file's length
// as it is.
TDBLiteMap::~TDBLiteMap() {
    try {
        ClearViewRegistry();
        CloseTableMap(kKeepSize);
    } catch (...) {
        // Nothing more can be done for a mapping that will not close.
    }
}

// Only the header's BeginRows bytes are mapped here; the header record starts kHeaderPart2 bytes
// into it. On failure the file is closed and FileSize zeroed, so UnmapAll and CloseTableMap see
// nothing open.
void TDBLiteMap::CreateTableMap(uint64_t size) {
    cut_.store(0);
    if (file_.CreateReplace(Path, size) != 0)
        Raise(__LINE__, "CreateTableMap", "Error creating table (CreateFile)", SysError());
    FileSize = size;
    pMapH = MapGuarded(static_cast<size_t>(BeginRows));
    if (!pMapH) {
        const int32_t code = SysError();
        file_.Close();
        FileSize = 0;
        Raise(__LINE__, "CreateTableMap", "Error creating table (MapViewOfFile)", code);
    }
    pHeader = reinterpret_cast<TDBLiteHeader *>(pMapH + kHeaderPart2);
}

// A size of 0 keeps the file's own size. A larger size grows the file first. A smaller one is only
// logged, and FileSize still takes it, so the mapping covers just those bytes. The calling
// thread's view record exists before the mapping.
void TDBLiteMap::OpenTableMap(uint64_t size) {
    cut_.store(0);
    if (file_.OpenExisting(Path) != 0)
        Raise(__LINE__, "OpenTableMap", "DBlite error: Cannot open DB file.", SysError(), Path);
    const int64_t own = file_.Size();
    FileSize = own < 0 ? 0 : static_cast<uint64_t>(own);
    if (size != 0) {
        if (size < FileSize) {
            if (gLogs)
                gLogs->Log("DBLite", __LINE__, "OpenTableMap",
                           "DBlite warning: Table mapped with smaller size than real file size!!",
                           llWarning, Path);
        } else if (size > FileSize && file_.Resize(size) != 0) {
            const int32_t code = SysError();
            file_.Close();
            FileSize = 0;
            Raise(__LINE__, "OpenTableMap", "Error Opening table (CreateFileMapping)", code,
                  "File=" + Path);
        }
        FileSize = size;
    }
    RegisterView(TDBLiteTable::CallingThreadId());
    MapAll();
}

void TDBLiteMap::MapAll() {
    // A file shorter than its header cannot be mapped safely (reads past its end would fault).
    if (FileSize < static_cast<uint64_t>(BeginRows)) Raise(__LINE__, "MapAll", "Map Error", -1);
    // The whole file is mapped once; a thread's view is a window into that mapping, so moving
    // a view costs no system call. Views keep their geometry: rows never cross a view.
    base_ = MapGuarded(static_cast<size_t>(FileSize));
    if (!base_) Raise(__LINE__, "MapAll", "Map Error", -1);
    // The mapped length bounds every view (MapView), the cut test (FindCut) and the unmap.
    baseLength_ = static_cast<size_t>(FileSize);
    // A new mapping has no pages made ready for writes yet.
    preparedTo_.store(0, std::memory_order_relaxed);
    pMapH = base_;
    pHeader = reinterpret_cast<TDBLiteHeader *>(pMapH + kHeaderPart2);
    MapViewSize = kMapViewSize;
    Geometry(FileSize, NumViews, LastMapViewSize);
}

// Always maps from offset 0. The guard sets cut_ when an access faults on a file shortened behind
// the mapping.
uint8_t *TDBLiteMap::MapGuarded(size_t length) {
    auto *p = static_cast<uint8_t *>(file_.Map(0, length));
    if (p) guard_ = platform::GuardMapping(p, length, &cut_);
    return p;
}

// Sets cut_ when the file is now shorter than what is mapped: the whole mapping, or only the
// header while the header alone is mapped. It then answers CutFromOutside.
bool TDBLiteMap::FindCut() {
    const int64_t now = file_.Size();
    if (file_.IsOpen() && (base_ || pMapH) && now >= 0 &&
        uint64_t(now) < (base_ ? uint64_t(baseLength_) : uint64_t(BeginRows)))
        cut_.store(1);
    return CutFromOutside();
}

// An exact multiple of the view size gives no partial view and a last view of full size. For
// example, 2.5 views' worth gives 3 views, the last one half a view. A size of 0 gives 0 views.
void TDBLiteMap::Geometry(uint64_t size, int32_t &numViews, uint32_t &lastViewSize) {
    const uint64_t full = size / static_cast<uint64_t>(kMapViewSize);
    const uint64_t rest = size - full * static_cast<uint64_t>(kMapViewSize);
    numViews = static_cast<int32_t>(full + (rest ? 1 : 0));
    lastViewSize = rest ? static_cast<uint32_t>(rest) : static_cast<uint32_t>(kMapViewSize);
}

// Throws for a thread without a record, so RegisterView must have run for it first.
TDBLiteView *TDBLiteMap::CurrentView(uint32_t threadId) const {
    const auto it = Views.find(threadId);
    if (it == Views.end()) throw std::out_of_range("invalid map<K, T> key");
    return it->second.get();
}

// The first row place of a view wholly after the last row reads as an empty link row. Threads
// holding the lock shared may stamp the same view at once, so the stores are atomic.
void TDBLiteMap::StampFreshView(TDBLiteView &v) {
    // A view at or before the last row already holds rows and is left alone. In view 0 the first
    // row place lies after the header, and a place with no room for 16 header bytes is skipped.
    const uint64_t last = pHeader->tLastRowID;
    if (last != 0 && last >= static_cast<uint64_t>(v.BeginView)) return;
    uint8_t *row = v.pMap + (v.ViewID == 0 ? BeginRows : 0);
    if (static_cast<uint64_t>(row - v.pMap) + 16 > v.SizeView) return;
    std::atomic_ref<uint8_t>(row[1]).store(kRowLink, std::memory_order_relaxed);
    std::atomic_ref<uint16_t>(*reinterpret_cast<uint16_t *>(row + 8))
        .store(0, std::memory_order_relaxed);
    std::atomic_ref<uint16_t>(*reinterpret_cast<uint16_t *>(row + 10))
        .store(0, std::memory_order_relaxed);
    std::atomic_ref<uint16_t>(*reinterpret_cast<uint16_t *>(row + 12))
        .store(0, std::memory_order_relaxed);
}

// No system call is made: the record becomes a window into the whole-file mapping. Asking again
// for the view a record already holds returns at once, without stamping. The last view takes
// LastMapViewSize bytes.
TDBLiteView *TDBLiteMap::MapView(int32_t viewId, TDBLiteView *record) {
    if (!record) record = CurrentView(TDBLiteTable::CallingThreadId());
    if (record->pMap) {
        if (record->ViewID == viewId) return record;
        UnmapView(*record);
    }
    if (viewId < 0 || viewId >= NumViews || !file_.IsOpen())
        Raise(__LINE__, "MapView", "Error mapping allocation", -1);
    const uint64_t begin = static_cast<uint64_t>(viewId) * static_cast<uint64_t>(MapViewSize);
    const uint32_t bytes =
        viewId == NumViews - 1 ? LastMapViewSize : static_cast<uint32_t>(MapViewSize);
    if (!base_ || begin + bytes > baseLength_)
        Raise(__LINE__, "MapView", "Error mapping allocation", -1);
    record->pMap = base_ + begin;
    record->ViewID = viewId;
    record->BeginView = static_cast<int64_t>(begin);
    record->SizeView = bytes;
    StampFreshView(*record);
    return record;
}

// Only the record is cleared; the whole-file mapping stays in place.
void TDBLiteMap::UnmapView(TDBLiteView &record) {
    record.pMap = nullptr;
}

// A nonzero next offset is relative to the row. A zero offset ends the view, and nullptr is
// returned at the last row, without crossViews, or in the last view. Otherwise the next view is
// mapped into the same record and its first byte is the next row.
uint8_t *TDBLiteMap::NextRow(uint8_t *row, bool crossViews, TDBLiteView *record) {
    const auto *h = reinterpret_cast<const TDBLiteRowHeader *>(row);
    if (h->uiNextRowOff != 0) return row + h->uiNextRowOff;
    if (!record) record = CurrentView(TDBLiteTable::CallingThreadId());
    const uint64_t id =
        static_cast<uint64_t>(record->BeginView) + static_cast<uint64_t>(row - record->pMap);
    if (id == pHeader->tLastRowID || !crossViews || record->ViewID >= NumViews - 1) return nullptr;
    return MapView(record->ViewID + 1, record)->pMap;
}

// Id 0 stands for the calling thread. An existing record is kept with its view, so registering
// twice changes nothing.
TDBLiteView *TDBLiteMap::RegisterView(uint32_t threadId) {
    if (threadId == 0) threadId = TDBLiteTable::CallingThreadId();
    auto &slot = Views[threadId];
    if (!slot) slot = std::make_unique<TDBLiteView>();
    return slot.get();
}

// Returns 1 for a thread with no record, and 0 once it has been removed.
int32_t TDBLiteMap::UnregisterView(uint32_t threadId) {
    if (threadId == 0) threadId = TDBLiteTable::CallingThreadId();
    try {
        const auto it = Views.find(threadId);
        if (it == Views.end()) return 1;
        UnmapView(*it->second);
        Views.erase(it);
        return 0;
    } catch (...) {
        return 1;
    }
}

// The guard is dropped before the unmap. Either the whole-file mapping or the header-only mapping
// from CreateTableMap is released.
void TDBLiteMap::UnmapAll() {
    for (auto &[id, view] : Views) UnmapView(*view);
    platform::UnguardMapping(guard_);
    guard_ = -1;
    if (base_) {
        if (platform::MappedFile::Unmap(base_, baseLength_) != 0)
            Raise(__LINE__, "UnmapAll", "UnmapViewOfFile error", SysError());
    } else if (pMapH) {
        if (platform::MappedFile::Unmap(pMapH, static_cast<size_t>(BeginRows)) != 0)
            Raise(__LINE__, "UnmapAll", "UnmapViewOfFile error", SysError());
    }
    base_ = nullptr;
    baseLength_ = 0;
    pMapH = nullptr;
    pHeader = nullptr;
}

void TDBLiteMap::ClearViewRegistry() {
    for (auto &[id, view] : Views) UnmapView(*view);
    Views.clear();
}

// Every view record is cleared, so each thread's next MapView finds it empty. If the resize fails,
// the old size is mapped again before the throw; FileSize was never changed.
void TDBLiteMap::Grow(uint64_t newSize) {
    UnmapAll();
    if (file_.Resize(newSize) != 0) {
        const int32_t code = SysError();
        // The rows written so far stay reachable: the old size is mapped again.
        MapAll();
        Raise(__LINE__, "Grow", "SetEndOfFile error", code, "File=" + Path);
    }
    FileSize = newSize;
    MapAll();
}

void TDBLiteMap::DropResidentPages() {
    preparedTo_.store(0, std::memory_order_relaxed);
    if (base_) platform::MappedFile::DropResidentPages(base_, baseLength_);
}

// The range shrinks inward to 2 MiB boundaries. For example, 1..7 MiB becomes 2..6 MiB, and a
// range too short for one whole huge page does nothing.
void TDBLiteMap::DropResidentPages(uint64_t from, uint64_t to) {
    // Whole huge pages: a file's pages may be mapped 2 MiB at a time.
    constexpr uint64_t kHuge = uint64_t(2) << 20;
    from = (from + kHuge - 1) & ~(kHuge - 1);
    to = std::min<uint64_t>(to, baseLength_) & ~(kHuge - 1);
    if (!base_ || from >= to) return;
    // Pages made ready for writes in the stretch are gone again.
    if (preparedTo_.load(std::memory_order_relaxed) > from)
        preparedTo_.store(from, std::memory_order_relaxed);
    platform::MappedFile::DropResidentPages(base_ + from, size_t(to - from));
}

void TDBLiteMap::PrepareWritesUpTo(uint64_t end) {
    const uint64_t prepared = preparedTo_.load(std::memory_order_relaxed);
    // Once a prepare has failed, no further prepares are made for this map.
    if (!base_ || prepareFails_ || end <= prepared || end > baseLength_) return;
    constexpr uint64_t kPage = 4096;
    // The stretch starts at the page holding end−1, or at the prepared mark when that is later,
    // and reaches kWriteAhead further. For example, prepared 0 and end 10000 start it at 8192.
    const uint64_t from = std::max(prepared, (end - 1) & ~(kPage - 1));
    const uint64_t to = std::min<uint64_t>(from + kWriteAhead, baseLength_ & ~(kPage - 1));
    // The mark is set before the call, so a failed or empty stretch is not retried.
    preparedTo_.store(std::max(to, end), std::memory_order_relaxed);
    if (to <= from) return;
    if (!platform::MappedFile::PrepareForWrites(base_ + from, size_t(to - from)))
        prepareFails_ = true;
}

void TDBLiteMap::ReserveBlocks() {
    if (file_.Reserve() != 0)
        Raise(__LINE__, "OpenTableMap", "Error Opening table (CreateFileMapping)", SysError(),
              "File=" + Path);
}

// kKeepSize leaves the length as it is; any other value sets the file's length before it is
// closed. An unopened file only has its mapping released.
void TDBLiteMap::CloseTableMap(uint64_t endOfFile) {
    UnmapAll();
    if (!file_.IsOpen()) return;
    if (endOfFile != kKeepSize && file_.Resize(endOfFile) != 0)
        Raise(__LINE__, "CloseTableMap", "SetEndOfFile error", SysError());
    if (file_.Close() != 0)
        Raise(__LINE__, "CloseTableMap", "CloseHandle error", SysError(), "hFile");
    FileSize = 0;
}
