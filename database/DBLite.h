// The storage engine of the signature cache: tables of rows in memory-mapped files. A table file
// is a 608-byte header and a chain of rows (16-byte row header + data laid out by static field
// descriptors); each registered thread reads it through its own 640 KiB view, a window into one
// mapping of the whole file, so moving a view costs no system call; in-memory indexes find rows
// by key; a writer-preferring reader-writer lock per table and an owner thread id per row order
// the threads. Used by the database object (DBLiteDesc.h) and the scan items.
//
// File layout (little-endian):
//   0    4   "DBLT"        4  1  version 3        5  1  'T'       6  18  'X' filler
//   24   520 table name, UTF-16LE, zero-filled
//   544  8   row count     552 4  'R'/'W' flag     556 2 TableParam  558 2 field count
//   560  2   min row size  562 2  max row size     564 4 Seq32       568 8 Seq64
//   576  8   first row id  584 8  last row id      592 8 search row id
//   600  8   "<=DATA=>"
//   608  rows. Row header: reserved, status ('C' row, 'L' link, 'D' deleted), day stamp (u16),
//        owner thread id (u32), distance back (u16), distance on (u16), data size (u16), reserved.
// A row never crosses a 655360-byte view boundary; row ids are 64-bit file offsets.
#pragma once

#include "database/DBLiteIndex.h"
#include "platform/MappedFile.h"
#include "platform/RwLock.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <memory_resource>
#include <mutex>
#include <span>
#include <vector>

namespace platform {
class Thread;
}

// Field type codes: class in the high nibble (0x1000 numbers, 0x2000 fixed bytes, 0x4000
// variable length); numbers carry their width in the low byte, variable types their prefix width.
enum eDBLiteFieldType : uint16_t {
    dftInt8 = 0x1201,
    dftUInt8 = 0x1101,
    dftInt16 = 0x1202,
    dftUInt16 = 0x1102,
    dftInt32 = 0x1204,
    dftUInt32 = 0x1104,
    dftInt64 = 0x1208,
    dftUInt64 = 0x1108,
    dftFloat = 0x1304,
    dftUInt128 = 0x1410,
    dftUInt256 = 0x1420,
    dftUChar = 0x2200,
    dftVarChar1 = 0x4101,
    dftVarUChar1 = 0x4201,
    dftVarBinary1 = 0x4301,
    dftVarChar2 = 0x4402,
    dftVarUChar2 = 0x4502,
    dftVarBinary2 = 0x4602,
};

// The program's name of a type code ("int8", "VARUCHAR1", ...), empty for an unknown code.
const char *FieldTypeName(uint16_t type);
// Width of the length prefix of a variable-length type (1 or 2), 0 for other types.
uint32_t FieldPrefixWidth(uint16_t type);

// One field of a table's static schema. The name is for people; the engine never reads it.
struct TDBLiteFieldDesc {
    const char *Name;
    uint32_t Flag;
    uint16_t Type;
    uint32_t Size;
    uint32_t IndexKind;
    uint32_t AutoIncrement; // 0, 4 (int32 from Seq32) or 8 (int64 from Seq64)
};

// Results of table creation and opening.
enum eObjectError : int32_t {
    oeSuccess = 0,
    oeFileMissing = 1,
    oeInUse = 2,
    oeBadMagic = 3,
    oeBadType = 4,
    oeBadVersion = 5,
    oeLayoutError = 6,
    oeBusy = 7,
    oeFileExists = 8,
    oeOther = 9,
};

#pragma pack(push, 1)
struct TDBLiteRowHeader {
    uint8_t Reserved;
    uint8_t Status;
    uint16_t DayStamp;
    uint32_t OwnerThreadId;
    uint16_t uiPrevRowOff;
    uint16_t uiNextRowOff;
    uint16_t uiRowFieldsSize;
    uint16_t Reserved2;
};
// Header part 2, at file offset 544.
struct TDBLiteHeader {
    uint64_t iRowCount;
    uint32_t ReadWriteFlag;
    uint16_t TableParam;
    uint16_t FieldCount;
    uint16_t MinRowSize;
    uint16_t MaxRowSize;
    uint32_t Seq32;
    uint64_t Seq64;
    uint64_t tFirstRowID;
    uint64_t tLastRowID;
    uint64_t tSearchRowID;
    char EndTag[8];
};
#pragma pack(pop)
static_assert(sizeof(TDBLiteRowHeader) == 16 && sizeof(TDBLiteHeader) == 64);

constexpr uint8_t kRowNormal = 'C';
constexpr uint8_t kRowLink = 'L';
constexpr uint8_t kRowDeleted = 'D';
constexpr uint32_t kFlagRead = 0x52;
constexpr uint32_t kFlagWrite = 0x57;
constexpr int32_t kBeginRows = 608;
constexpr uint32_t kHeaderPart2 = 544;
// Ten times the Windows allocation granularity, never a multiple of the page size of the day:
// rows are placed so that none crosses a view, so the constant is part of the file format.
constexpr int32_t kMapViewSize = 655360;
constexpr uint64_t kKeepSize = ~0ull;

// One thread's view of a table file.
struct TDBLiteView {
    int32_t ViewID = 0;
    int64_t BeginView = 0;
    uint32_t SizeView = 0;
    uint8_t *pMap = nullptr;
    // Rows this thread has locked, released when it unregisters or ends.
    std::vector<uint64_t> LockedRows;
};

// The mapping of one table file: a shared header view and a registry of per-thread views.
class TDBLiteMap {
public:
    TDBLiteMap(const QString &path, int32_t beginRows);
    ~TDBLiteMap();
    TDBLiteMap(const TDBLiteMap &) = delete;
    TDBLiteMap &operator=(const TDBLiteMap &) = delete;

    void CreateTableMap(uint64_t size);
    void OpenTableMap(uint64_t size);
    void CloseTableMap(uint64_t endOfFile);
    void MapAll();
    // The view geometry of a mapping of size bytes: views of MapViewSize, the last one shorter.
    static void Geometry(uint64_t size, int32_t &numViews, uint32_t &lastViewSize);
    // The calling thread's record (or the one given) holding view viewId. Throws
    // std::out_of_range("invalid map<K, T> key") for an unregistered thread and ExceptionEx
    // "Error mapping allocation" for a view outside the file.
    TDBLiteView *MapView(int32_t viewId, TDBLiteView *record = nullptr);
    void UnmapView(TDBLiteView &record);
    uint8_t *NextRow(uint8_t *row, bool crossViews, TDBLiteView *record = nullptr);
    TDBLiteView *RegisterView(uint32_t threadId);
    int32_t UnregisterView(uint32_t threadId);
    void UnmapAll();
    void ClearViewRegistry();
    // Takes the mapping's pages out of the process's resident memory (their contents stay).
    void DropResidentPages();
    // The same for the whole huge pages between the file offsets from and to.
    void DropResidentPages(uint64_t from, uint64_t to);
    // Rows about to be placed up to offset end: the pages from there on, kWriteAhead bytes of
    // them, are made resident and writable at once (a page faulted in at its first write costs
    // far more, one by one). Done again once the rows pass the prepared stretch; forgotten when
    // the pages are dropped or the file is mapped anew.
    void PrepareWritesUpTo(uint64_t end);
    static constexpr uint64_t kWriteAhead = uint64_t(256) << 10;
    // Copies the file's bytes from offset through the file, not the mapping; the count copied.
    int64_t ReadBytes(uint64_t offset, void *to, size_t length) const {
        return file_.ReadAt(offset, to, length);
    }
    // The mapped bytes from offset, length of them, without moving any thread's view; nullptr
    // when they lie outside the mapping. Valid until the file is mapped anew (a growth, a close).
    const uint8_t *MappedBytes(uint64_t offset, size_t length) const {
        return base_ && offset <= baseLength_ && length <= baseLength_ - offset ? base_ + offset
                                                                                : nullptr;
    }
    // Grows the file to newSize and maps it again; the lock on the file is kept throughout.
    // A file that cannot grow (disk full) is mapped again at its old size before the throw.
    void Grow(uint64_t newSize);
    // Gives every byte of the open file its block; throws "Error Opening table" when the disk
    // cannot hold it.
    void ReserveBlocks();
    // The calling thread's record; throws std::out_of_range when it is not registered.
    TDBLiteView *CurrentView(uint32_t threadId) const;
    bool IsOpen() const { return file_.IsOpen(); }
    // Whether another process cut the file while it was mapped: what lay beyond its new end
    // reads as zeros from then on, and nothing written there reaches the file.
    bool CutFromOutside() const { return cut_.load() != 0; }
    // Notes a file found shorter than its mapping as cut, whether or not a page of the lost
    // part was touched; the same answer as CutFromOutside then.
    bool FindCut();

    int32_t MapViewSize = kMapViewSize;
    uint32_t LastMapViewSize = 0;
    int32_t NumViews = 0;
    QString Path;
    uint64_t FileSize = 0;
    uint8_t *pMapH = nullptr;
    int32_t BeginRows;
    std::map<uint32_t, std::unique_ptr<TDBLiteView>> Views;
    TDBLiteHeader *pHeader = nullptr;

private:
    void StampFreshView(TDBLiteView &v);
    // Maps length bytes of the file from its start, guarded against a cut (nullptr on failure).
    uint8_t *MapGuarded(size_t length);
    platform::MappedFile file_;
    std::atomic<uint32_t> cut_{0};
    int guard_ = -1; // the mapping's guard slot (platform::GuardMapping)
    uint8_t *base_ = nullptr; // the whole file, mapped once per opening or growth
    size_t baseLength_ = 0;
    // PrepareWritesUpTo's stretch ends here (0: none). Set under the table's exclusive lock;
    // a drop under the shared one may clear it beside another drop.
    std::atomic<uint64_t> preparedTo_{0};
    bool prepareFails_ = false; // the system cannot: not asked again
};

// Caller state for the rows of one key of a non-unique index: the key's row ids as found at the
// first call. Valid while the caller holds the table's lock and the index does not change.
struct TDBLiteKeyCursor {
    int32_t Count = -1;
    int32_t Position = -1;
    const uint64_t *Ids = nullptr;
};

class TDBLiteTable {
public:
    TDBLiteTable(const QString &folder, const QString &name, const TDBLiteFieldDesc *fields,
                 uint32_t fieldCount, uint16_t tableParam, uint8_t searchFlag);
    ~TDBLiteTable();
    TDBLiteTable(const TDBLiteTable &) = delete;
    TDBLiteTable &operator=(const TDBLiteTable &) = delete;

    // The id the engine stores as a row's owner: unique per thread of the process, never 0.
    static uint32_t CallingThreadId();

    // ---- File ----
    QString GetTableFilePath() const;
    bool TableFileExists() const;
    bool DeleteObject();
    int64_t GetNextFileSize() const;
    static int64_t NextFileSize(int32_t maxRowSize, int64_t currentSize);
    // The ladder rung a size stands on (the "ExtendId").
    static int32_t ExtendId(int32_t maxRowSize, int64_t size);
    int32_t CreateTable(bool overwrite);
    int32_t OpenTable(int32_t level, uint64_t size = 0);
    int32_t CheckTable();
    int32_t CheckTableIntegrity();
    void BuildIndexes();
    // Builds every index from the sorted keys of all normal rows; false when an index cannot be
    // built that way (a kind filled row by row, a key twice in a unique index, no memory): the
    // caller then builds them row by row.
    bool LoadIndexesSorted();
    void FreeIndexes();
    int32_t ClearTable();
    // Closes the table; a table whose file another process cut while it was open (Damaged) is
    // dropped: its file is removed, and the next opening restores or remakes it.
    int32_t CloseTable();
    // Whether another process cut the table's file while it was mapped. What lay beyond the
    // cut reads as zeros from then on: the reading calls below give a row read since as empty
    // (no key, no value, no text), inserts place no row and updates change nothing, so a
    // caller finds nothing it could take for a row of its own.
    bool Damaged() const { return Map && Map->CutFromOutside(); }
    intptr_t SetDebugView(intptr_t value) {
        DebugView = value;
        return value;
    }
    // Takes the file's pages out of the process's resident memory: for a caller that has read
    // the rows it needs (a scan's items copy theirs) and will touch few of them again. Rows read
    // later are read back from the file.
    void DropResidentPages();
    // The same for the whole huge pages between the file offsets from and to.
    void DropResidentPages(uint64_t from, uint64_t to);
    // Copies the file's bytes [offset, offset + length) as they are under the shared lock,
    // rows' headers included, without touching the mapping: for a caller that reads many rows
    // a stretch of the file at a time and would otherwise keep every page it touched resident.
    // Returns the bytes copied (fewer at the end of the file), 0 when the table is not open.
    size_t ReadFileBytes(uint64_t offset, void *to, size_t length);
    // Whether the file copy is a copy of this table's file of its own with the same bytes (see
    // platform::IsSameContentCopy). A table open at level 1, which only its opener reads, and
    // small enough that the opening's check kept its pages, is compared with those pages, so
    // only the copy is read.
    bool IsSameContentCopy(const QString &copy);
    // The opening's check lets the pages behind it go this many bytes at a time.
    static constexpr uint64_t kCheckDropStretch = uint64_t(8) << 20;
    // Bytes written through the mapping after which the table's pages are taken out of
    // resident memory: rows changed in place count kChangeInPlaceBytes each, rows placed their
    // size times kWrittenResidentBudget / kPlacedResidentBudget. Placed rows lie one after
    // another and are what a first scan writes by the hundred thousand: their pages are
    // dropped after 1 MiB (4 MiB of them were a twentieth of such a scan's peak), while a
    // change in place keeps the 4 MiB budget (a drop per few changes would cost more time than
    // the pages are worth).
    static constexpr uint64_t kWrittenResidentBudget = uint64_t(4) << 20;
    static constexpr uint64_t kPlacedResidentBudget = uint64_t(1) << 20;
    // A table of fewer rows drops its placed rows' pages sooner: after a sixty-fourth of the
    // rows' bytes, never before kPlacedResidentBudgetMin. A tree of a few hundred thousand files
    // then keeps a few hundred KiB of them resident; a large one, whose first scan would take a
    // drop per 256 KiB at great cost in time, reaches the full budget early in its scan.
    static constexpr uint64_t kPlacedResidentBudgetMin = uint64_t(256) << 10;
    static uint64_t PlacedResidentBudget(uint64_t rows, uint64_t rowBytes) {
        return std::clamp(rows * rowBytes / 64, kPlacedResidentBudgetMin, kPlacedResidentBudget);
    }
    // What a row changed or deleted in place counts for: the system maps the pages around the
    // one a read or write faults in (up to 64 KiB), and a place changed at random is rarely
    // resident already.
    static constexpr uint64_t kChangeInPlaceBytes = 64 * 1024;
    // Appends the statistics report's lines; the calling thread must be registered. asOpened:
    // the row counts are the ones the opening's check found instead of a walk over every row,
    // for the report an opener makes before anything can have written to the table.
    void GetTableInfo(QStringList &lines, bool asOpened = false);

    // ---- Indexes built on first use ----
    // Marks a field's index to be built only when a look-up first needs it, from the next
    // opening at level 2 on. Until then rows are written, changed and deleted without touching
    // it, and it costs no memory. In this process only: the file, its schema and its rows are
    // the same either way. Non-unique indexes of number fields at a fixed place only (false for
    // another field).
    bool DeferIndex(uint32_t field);
    // True when the field's index is held now: an index not deferred, or a deferred one that a
    // look-up has built. False while the table is not open at level 2.
    bool IndexBuilt(uint32_t field) const;
    // The builds of deferred indexes look-ups have made (or tried) since this object was made.
    uint32_t DeferredIndexBuilds() const { return deferredBuilds_.load(std::memory_order_relaxed); }

    // ---- Threads and row locks ----
    TDBLiteView *RegisterThread(uint32_t threadId = 0);
    // 0 done; 1 no entry or the view could not be unmapped. Rows the thread still locked are
    // released.
    int32_t UnregisterThread(uint32_t threadId = 0);
    // wait: -1 a single try; 0 yield between tries; n sleep n ms between tries. The wait ends
    // (false) when the terminate check, or the thread's default one, answers true.
    bool LockRow(uint64_t rowId, int32_t wait, const std::function<bool()> &terminated = {});
    // The same, ending the wait when the worker thread is asked to terminate.
    bool LockRow(uint64_t rowId, int32_t wait, const platform::Thread &worker);
    bool UnlockRow(uint64_t rowId, bool forced);
    // The terminate check LockRow uses on the calling thread when given none.
    static void SetThreadTerminateCheck(std::function<bool()> check);
    // Exclusive section with the read/write flag, for callers of the writing operations.
    void BeginWrite();
    void EndWrite();
    void BeginRead() { RowLock.lock_shared(); }
    void EndRead() { RowLock.unlock_shared(); }

    // ---- Rows: addresses ----
    uint8_t *RowFromId(uint64_t rowId);
    uint64_t IdFromRow(const uint8_t *row) const;
    static TDBLiteRowHeader *Hdr(uint8_t *row) { return reinterpret_cast<TDBLiteRowHeader *>(row); }
    static const TDBLiteRowHeader *Hdr(const uint8_t *row) {
        return reinterpret_cast<const TDBLiteRowHeader *>(row);
    }

    // ---- Reading ----
    uint8_t *GetFieldAddress(uint8_t *row, uint32_t field, uint8_t *prevField, bool skipPrefix);
    uint64_t GetFieldValue(uint8_t *row, uint32_t field);
    QString GetFieldText(uint8_t *row, uint8_t **cursor, uint32_t field);
    void ReadRowData(const uint8_t *row, void *dest, uint32_t length);
    uint64_t FindIndexValue(uint32_t field, uint64_t key);
    uint64_t FindIndexValue128(uint32_t field, const TDBLiteKey128 &key);
    // The row id that most likely holds the key, for a caller that reads the row anyway and
    // compares its key: rarely (the index keeps only hash bits of the file keys) another key's
    // row, and then FindRowByKey128 finds the right one. 0 when the key is absent. Reads no row.
    uint64_t FindLikelyIndexValue128(uint32_t field, const TDBLiteKey128 &key);
    // FindLikelyIndexValue128 of each key, into ids (as many).
    void FindLikelyIndexValues128(uint32_t field, std::span<const TDBLiteKey128> keys,
                                  uint64_t *ids);
    // The row ids of a key of a non-unique index (empty when absent); valid until the index
    // next changes.
    std::span<const uint64_t> FindIndexList(uint32_t field, uint64_t key);
    uint8_t *FindRowByKey(uint32_t field, uint64_t key);
    uint8_t *FindRowByKey128(uint32_t field, const TDBLiteKey128 &key);
    uint8_t *FindNextRowByKey(uint32_t field, uint64_t key, TDBLiteKeyCursor &cursor);
    uint8_t *FindRowByKeyT2(uint32_t field, uint64_t key, uint8_t *prev);
    uint8_t *FindRowSequential(uint32_t field, uint64_t key, uint8_t *prev);

    // ---- Writing (under BeginWrite/EndWrite, except Begin/EndNewRow) ----
    uint8_t *InsertRow(const void *data, int32_t length, bool lock);
    uint8_t *BeginNewRow(int32_t length, bool lock);
    bool EndNewRow(uint8_t *row);
    // Drops a row begun with BeginNewRow and releases the lock (used by TDBLiteNewRow).
    void AbortNewRow(uint8_t *row);
    void WriteRowData(uint8_t *row, const void *data, uint32_t length, bool assignIds);
    bool SetFieldValue(uint8_t *row, uint32_t field, uint64_t value);
    void SetFieldText(uint8_t *row, uint8_t **cursor, uint32_t field, const QString &text);
    bool UpdateRow(uint8_t *row, const void *data);
    int32_t DeleteRowsByKey(uint32_t field, uint64_t key);
    void DeleteRow(uint8_t *row);
    int32_t AddRowKeys(uint8_t *row, int32_t field);
    void RemoveRowKeys(uint8_t *row, int32_t field);
    void WriteFieldValue(uint8_t *row, uint8_t **cursor, uint32_t field, uint64_t value);
    int64_t GetFreeSpaceAfterRow(uint8_t *row);
    int64_t GetRowExtent(uint8_t *row);
    void ExtendFile();

    // ---- Layout and state ----
    QString Folder;
    QString Name;
    uint8_t SearchFlag;
    std::atomic<int32_t> State{0};
    int32_t Error = 0;
    std::vector<std::unique_ptr<TDBLiteIndex>> Indexes; // one per field while open at level 2
    bool IndexesBuilt = false;
    const TDBLiteFieldDesc *Fields;
    std::atomic<uint8_t> KeepIndexesOnClose{0};
    std::vector<int32_t> FieldOffsets;
    int32_t FirstVarField = -1;
    std::mutex TableMutex;
    platform::RwLock RowLock;
    uint32_t FieldCount;
    int32_t DataSize = 0;
    int32_t MaxRowSize = 16;
    int32_t MinRowSize = 16;
    int32_t BeginRows = kBeginRows;
    intptr_t DebugView = 0;
    uint16_t TableParam;
    uint16_t DayStamp = 0;
    std::unique_ptr<std::pmr::unsynchronized_pool_resource> Heap;
    std::unique_ptr<TDBLiteMap> Map;

    static uint16_t ComputeDayStamp();

private:
    struct AllocResult {
        uint8_t *Prev = nullptr;
        uint8_t *Row = nullptr;
        bool ReusedLink = false;
    };
    struct ThreadExitToken;
    void ComputeRowLayout();
    AllocResult AllocateRow(uint32_t size);
    void LinkNewRow(uint8_t *prev, uint8_t *row);
    // Length of a new row's data from the caller's length; -1 when refused.
    int32_t NewRowLength(int32_t length, const char *method);
    uint8_t *PlaceNewRow(int32_t length, bool lock);
    uint32_t StoredFieldLength(const uint8_t *fieldAddr, uint32_t field) const;
    uint32_t KeyWidth(uint32_t field) const;
    TDBLiteKey128 KeyOfRow(uint8_t *row, uint32_t field);
    // The index object of a field as this table keeps it.
    TDBLiteIndex *MakeIndex(uint32_t field);
    // FindIndexValue128 for a caller that reads or writes the row in the mapping next: a match
    // of hash bits is confirmed there, not through the file.
    uint64_t FindIndexValue128InMapping(uint32_t field, const TDBLiteKey128 &key);
    // The field's index as writers keep it: nullptr for a deferred index not built yet.
    TDBLiteIndex *IndexOf(uint32_t field) const;
    // The field's index for a look-up, a deferred one built first. The caller holds the table's
    // lock, shared or exclusive: writers are kept out while it is built, and finders on other
    // threads wait for the one build. nullptr when the field has none.
    TDBLiteIndex *IndexForFind(uint32_t field);
    // Fills the deferred index of field from the rows; false (the index left empty) when memory
    // or the file's bytes could not be had.
    bool BuildDeferredIndex(uint32_t field);
    void WriteHeader();
    uint64_t EndOfUsedPart();
    void ForgetLockedRow(uint64_t rowId, uint32_t owner);
    void ReleaseThreadRows(TDBLiteView &view, uint32_t threadId);
    void WatchThreadExit();
    static void OnThreadExit(const std::shared_ptr<ThreadExitToken> &token, uint32_t threadId);

    // A write that dirties pages of the mapping; at kWrittenResidentBudget they are dropped
    // (written rows stay in the file: the system's page cache keeps them). Called under the
    // exclusive lock.
    void NoteWritten(uint64_t bytes);

    // The rows the last passing check counted (normal, link); it leaves no row locked.
    struct CheckedRows {
        bool Valid = false;
        uint64_t Normal = 0;
        uint64_t Link = 0;
    } checkedRows_;
    // The keys of the indexes an opening loads (LoadIndexesSorted), gathered by the check's walk
    // over the rows, so that the second pass of an opening does not walk them again. Valid for
    // the rows the check saw; taken by the next index load, dropped when the table closes.
    struct GatheredKeys {
        bool Valid = false;
        uint64_t Rows = 0;
        uint64_t LastRow = 0;
        std::vector<uint32_t> Fields;
        std::vector<std::pmr::vector<std::pair<TDBLiteKey128, uint64_t>>> Pairs;
    } gathered_;
    // The fields whose indexes LoadIndexesSorted would load, as the check can tell them before
    // the indexes exist; false when an index of another kind makes the load walk row by row.
    bool GatherableKeyFields(std::vector<uint32_t> &fields) const;

    std::shared_ptr<ThreadExitToken> exitToken_;
    uint64_t writtenSinceDrop_ = 0;
    // Deferred indexes: asked for (a bit per field), and those not built yet in this opening.
    std::atomic<uint64_t> deferredIndexes_{0};
    std::atomic<uint64_t> pendingIndexes_{0};
    std::mutex indexBuildMutex_;
    std::atomic<uint32_t> deferredBuilds_{0};
    // The row placed by BeginNewRow until EndNewRow or AbortNewRow: its keys are not indexed
    // yet, so an index built meanwhile leaves it out as well.
    uint64_t unfinishedRow_ = 0;
};

// Ends a row begun with BeginNewRow: End() keeps it (as EndNewRow); a guard destroyed without
// End() - an exception between the two calls - drops the row and releases the table.
class TDBLiteNewRow {
public:
    TDBLiteNewRow(TDBLiteTable &table, int32_t length, bool lock)
        : table_(table), row_(table.BeginNewRow(length, lock)) {}
    ~TDBLiteNewRow() {
        if (row_) table_.AbortNewRow(row_);
    }
    TDBLiteNewRow(const TDBLiteNewRow &) = delete;
    TDBLiteNewRow &operator=(const TDBLiteNewRow &) = delete;
    uint8_t *Row() const { return row_; }
    // As EndNewRow: true when a key clash dropped the row.
    bool End() {
        uint8_t *row = row_;
        row_ = nullptr;
        return row ? table_.EndNewRow(row) : true;
    }

private:
    TDBLiteTable &table_;
    uint8_t *row_;
};
