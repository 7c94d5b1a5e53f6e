// The table object: layout, file life, row reading and writing, space allocation, row locks.
#include "database/DBLiteBytes.h"
#include "database/DBLite.h"

#include "core/ExceptionEx.h"
#include "core/Logs.h"
#include "platform/ErrorCodes.h"
#include "platform/FileSystem.h"
#include "platform/HugePageResource.h"
#include "platform/MappedFile.h"
#include "platform/Thread.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>
#include <thread>

namespace {

void Log(int line, const char *method, const QString &text, uint32_t level,
         const QString &dump = QString(), int32_t code = -1) {
    if (gLogs) gLogs->Log("DBLite", line, method, text, level, dump, code);
}

using dblite_bytes::Load;
using dblite_bytes::Store;

bool IsIntegerType(uint16_t type) {
    return (type & 0xFF00) == 0x1100 || (type & 0xFF00) == 0x1200;
}

// Holds the table's lock exclusively with the header flag at 'W' for one scope.
class WriteSection {
public:
    explicit WriteSection(TDBLiteTable &t) : t_(t) { t_.BeginWrite(); }
    ~WriteSection() { t_.EndWrite(); }

private:
    TDBLiteTable &t_;
};

class ReadSection {
public:
    explicit ReadSection(TDBLiteTable &t) : t_(t) { t_.BeginRead(); }
    ~ReadSection() { t_.EndRead(); }

private:
    TDBLiteTable &t_;
};

std::atomic<uint16_t> gDayStamp{0};
std::atomic<uint32_t> gNextThreadId{1};

thread_local std::function<bool()> tTerminateCheck;

} // namespace

const char *FieldTypeName(uint16_t type) {
    switch (type) {
    case dftInt8: return "int8";
    case dftUInt8: return "uint8";
    case dftInt16: return "int16";
    case dftUInt16: return "uint16";
    case dftInt32: return "int32";
    case dftUInt32: return "uint32";
    case dftInt64: return "int64";
    case dftUInt64: return "uint64";
    case dftFloat: return "float";
    case dftUInt128: return "uint128";
    case dftUInt256: return "uint256";
    case 0x2100: return "CHAR";
    case dftUChar: return "UCHAR";
    case 0x2300: return "BINARY";
    case dftVarChar1: return "VARCHAR1";
    case dftVarUChar1: return "VARUCHAR1";
    case dftVarBinary1: return "VARBINARY1";
    case dftVarChar2: return "VARCHAR2";
    case dftVarUChar2: return "VARUCHAR2";
    case dftVarBinary2: return "VARBINARY2";
    default: return "";
    }
}

uint32_t FieldPrefixWidth(uint16_t type) {
    switch (type) {
    case dftVarChar1:
    case dftVarUChar1:
    case dftVarBinary1: return 1;
    case dftVarChar2:
    case dftVarUChar2:
    case dftVarBinary2: return 2;
    default: return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Threads ending: rows they locked and their registrations go with them.

struct TDBLiteTable::ThreadExitToken {
    std::mutex M;
    TDBLiteTable *Table = nullptr;
};

namespace {
struct ThreadExitHooks {
    std::vector<std::pair<std::shared_ptr<void>, uint32_t>> Entries;
    void (*Handler)(const std::shared_ptr<void> &, uint32_t) = nullptr;
    ~ThreadExitHooks() {
        for (auto &[token, tid] : Entries)
            if (Handler) Handler(token, tid);
    }
};
thread_local ThreadExitHooks tExitHooks;
} // namespace

uint32_t TDBLiteTable::CallingThreadId() {
    thread_local const uint32_t id = gNextThreadId.fetch_add(1, std::memory_order_relaxed);
    return id;
}

void TDBLiteTable::SetThreadTerminateCheck(std::function<bool()> check) {
    tTerminateCheck = std::move(check);
}

void TDBLiteTable::OnThreadExit(const std::shared_ptr<ThreadExitToken> &token, uint32_t threadId) {
    std::lock_guard<std::mutex> guard(token->M);
    if (!token->Table) return;
    try {
        token->Table->UnregisterThread(threadId);
    } catch (...) {
        Log(__LINE__, "OnThreadExit", "DBLite: releasing an ended thread failed", llError);
    }
}

void TDBLiteTable::WatchThreadExit() {
    const uint32_t tid = CallingThreadId();
    for (const auto &[token, id] : tExitHooks.Entries)
        if (token.get() == exitToken_.get()) return;
    tExitHooks.Handler = [](const std::shared_ptr<void> &token, uint32_t id) {
        OnThreadExit(std::static_pointer_cast<ThreadExitToken>(token), id);
    };
    tExitHooks.Entries.emplace_back(exitToken_, tid);
}

// ---------------------------------------------------------------------------------------------
// Construction and layout

uint16_t TDBLiteTable::ComputeDayStamp() {
    uint16_t day = gDayStamp.load();
    if (day == 0) {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        day =
            static_cast<uint16_t>(std::chrono::duration_cast<std::chrono::hours>(now).count() / 24);
        uint16_t expected = 0;
        if (!gDayStamp.compare_exchange_strong(expected, day)) day = expected;
    }
    return day;
}

TDBLiteTable::TDBLiteTable(const QString &folder, const QString &name,
                           const TDBLiteFieldDesc *fields, uint32_t fieldCount, uint16_t tableParam,
                           uint8_t searchFlag)
    : Folder(folder), Name(name), SearchFlag(searchFlag), Fields(fields), FieldCount(fieldCount),
      TableParam(tableParam),
      Heap(std::make_unique<std::pmr::unsynchronized_pool_resource>(platform::HugePageResource())),
      exitToken_(std::make_shared<ThreadExitToken>()) {
    exitToken_->Table = this;
    DayStamp = ComputeDayStamp();
    FieldOffsets.assign(fieldCount, -1);
    ComputeRowLayout();
    Map = std::make_unique<TDBLiteMap>(GetTableFilePath(), BeginRows);
}

TDBLiteTable::~TDBLiteTable() {
    {
        std::lock_guard<std::mutex> guard(exitToken_->M);
        exitToken_->Table = nullptr;
    }
    try {
        CloseTable();
    } catch (...) {
    }
    // Closing at exit: the B-tree nodes all live in Heap, which goes whole just below, so they
    // are not handed back node by node first.
    if (KeepIndexesOnClose)
        for (auto &index : Indexes)
            if (index) index->Abandon();
    Indexes.clear();
    Map.reset();
    Heap.reset();
}

void TDBLiteTable::ComputeRowLayout() {
    int64_t max = 16, min = 16;
    bool varSeen = false;
    for (uint32_t i = 0; i < FieldCount; ++i) {
        const TDBLiteFieldDesc &f = Fields[i];
        switch (f.Type & 0xF000) {
        case 0x4000: {
            const uint32_t prefix = FieldPrefixWidth(f.Type);
            max += f.Size + prefix;
            min += prefix;
            if (!varSeen) FirstVarField = static_cast<int32_t>(i);
            varSeen = true;
            break;
        }
        case 0x2000:
            max += f.Size;
            min += f.Size;
            break;
        case 0x1000:
            max += f.Type & 0xFF;
            min += f.Type & 0xFF;
            break;
        default: break;
        }
    }
    MinRowSize = static_cast<int32_t>(std::min<int64_t>(min, INT32_MAX));
    max = std::min<int64_t>(max, INT32_MAX);
    MaxRowSize = varSeen ? -static_cast<int32_t>(max) : static_cast<int32_t>(max);
    DataSize = varSeen ? static_cast<int32_t>(16 - max) : static_cast<int32_t>(max - 16);
    if (FieldCount > 0) FieldOffsets[0] = 16;
    bool varBefore = false;
    for (uint32_t i = 1; i < FieldCount; ++i) {
        const TDBLiteFieldDesc &prev = Fields[i - 1];
        if ((prev.Type & 0xF000) == 0x4000) varBefore = true;
        FieldOffsets[i] = varBefore || FieldOffsets[i - 1] < 0
                              ? -1
                              : FieldOffsets[i - 1] + static_cast<int32_t>(prev.Size);
    }
    BeginRows = kBeginRows;
}

// ---------------------------------------------------------------------------------------------
// The table file

QString TDBLiteTable::GetTableFilePath() const {
    return Folder + '/' + Name + ".dbl";
}

bool TDBLiteTable::TableFileExists() const {
    int64_t size = -1;
    if (!platform::RegularFileSize(GetTableFilePath(), size)) return false;
    return size != 0;
}

bool TDBLiteTable::DeleteObject() {
    if (!TableFileExists()) return true;
    if (platform::DeleteMappedFile(GetTableFilePath()) == 0) return true;
    Log(__LINE__, "DeleteObject", "DbLite Failed! Cannot delete DBLite file!", llError,
        QString::number(platform::GetLastError()));
    return false;
}

int32_t TDBLiteTable::ExtendId(int32_t maxRowSize, int64_t size) {
    const int32_t c = std::abs(maxRowSize) * 1000;
    if (size <= 0) return 0;
    if (size < c) return 1;
    const float ln15 = static_cast<float>(std::log(1.5));
    const double q =
        (std::log(static_cast<double>(size)) - std::log(static_cast<double>(c))) / ln15 + 1;
    return static_cast<int32_t>(std::ceil(static_cast<float>(q)));
}

int64_t TDBLiteTable::NextFileSize(int32_t maxRowSize, int64_t currentSize) {
    const int32_t c = std::abs(maxRowSize) * 1000;
    const int32_t k = ExtendId(maxRowSize, currentSize);
    return static_cast<int64_t>(std::pow(1.5, k) * static_cast<double>(c));
}

int64_t TDBLiteTable::GetNextFileSize() const {
    return NextFileSize(MaxRowSize, static_cast<int64_t>(Map->FileSize));
}

void TDBLiteTable::WriteHeader() {
    uint8_t *h = Map->pMapH;
    std::memset(h + 5, 'X', kHeaderPart2 - 5);
    std::memcpy(h, "DBLT", 4);
    h[4] = 3;
    std::memset(h + 24, 0, 520);
    const int n = std::min<int>(static_cast<int>(Name.size()), 260);
    for (int i = 0; i < n; ++i) Store<uint16_t>(h + 24 + 2 * i, Name.at(i).unicode());
    h[5] = 'T';
    TDBLiteHeader *p = Map->pHeader;
    p->iRowCount = 0;
    p->ReadWriteFlag = kFlagRead;
    p->TableParam = TableParam;
    p->FieldCount = static_cast<uint16_t>(FieldCount);
    p->MinRowSize = static_cast<uint16_t>(std::abs(MinRowSize));
    p->MaxRowSize = static_cast<uint16_t>(std::abs(MaxRowSize));
    p->Seq32 = 0;
    p->Seq64 = 0;
    p->tFirstRowID = 0;
    p->tLastRowID = 0;
    p->tSearchRowID = 0;
    std::memcpy(p->EndTag, "<=DATA=>", 8);
}

int32_t TDBLiteTable::CreateTable(bool overwrite) {
    Error = oeSuccess;
    if (State != 0) return oeBusy;
    if (TableFileExists() && !overwrite) return Error = oeFileExists;
    // A schema whose rows do not fit the 16-bit row header cannot be stored.
    if (std::abs(MaxRowSize) > 65535) {
        Log(__LINE__, "CreateTable", "DBLite: row size above 65535 bytes refused", llError,
            "Table = " + Name);
        return Error = oeLayoutError;
    }
    State = 3;
    try {
        Map->CreateTableMap(static_cast<uint64_t>(GetNextFileSize()));
        WriteHeader();
        Map->CloseTableMap(kKeepSize);
    } catch (const ExceptionEx &e) {
        if (gLogs) gLogs->LogExceptionEx(e);
        Error = e.Code == 32 ? oeInUse : oeOther;
    } catch (const std::exception &e) {
        if (gLogs) gLogs->LogException("DBLite", __LINE__, "CreateTable", e, llError);
        Error = oeOther;
    }
    if (Error != oeSuccess) {
        try {
            Map->CloseTableMap(kKeepSize);
        } catch (...) {
        }
    }
    State = 0;
    return Error;
}

int32_t TDBLiteTable::OpenTable(int32_t level, uint64_t size) {
    std::lock_guard<std::mutex> guard(TableMutex);
    const int32_t previous = State;
    Error = oeSuccess;
    if (level == 2 ? previous >= 2 : previous != 0) return Error = oeBusy;
    if (!TableFileExists()) return Error = oeFileMissing;
    State = 3;
    try {
        if (previous == 0) {
            Map->OpenTableMap(size);
            Error = CheckTable();
            // Cut by another process while it was checked: what the check read is not the file.
            if (Error == oeSuccess && Map->FindCut()) Error = oeLayoutError;
            if (Error != oeSuccess) {
                Map->CloseTableMap(kKeepSize);
                State = 0;
                return Error;
            }
        }
        if (level == 2) {
            // Rows are written from here on: a hole in the file would fault on a full disk.
            Map->ReserveBlocks();
            {
                WriteSection w(*this);
                Map->RegisterView(CallingThreadId());
            }
            BuildIndexes();
            if (Map->FindCut())
                throw ExceptionEx("DBLite", __LINE__, "OpenTable",
                                  "DBLite: table file cut by another process while it opened",
                                  llError, Name, -1);
            // The check and the index load read every row: none of them needs to stay resident.
            Map->DropResidentPages();
        }
        State = level == 2 ? 2 : 1;
        return Error;
    } catch (const ExceptionEx &e) {
        if (gLogs) gLogs->LogExceptionEx(e);
        Error = e.Code == 32 ? oeInUse : oeOther;
    } catch (const std::exception &e) {
        if (gLogs) gLogs->LogException("DBLite", __LINE__, "OpenTable", e, llError);
        Error = oeOther;
    }
    try {
        Map->CloseTableMap(kKeepSize);
    } catch (...) {
    }
    FreeIndexes();
    State = 0;
    return Error;
}

int32_t TDBLiteTable::CheckTable() {
    const uint8_t *h = Map->pMapH;
    const TDBLiteHeader *p = Map->pHeader;
    int32_t rc = oeSuccess;
    if (std::memcmp(h, "DBLT", 4) != 0)
        rc = oeBadMagic;
    else if (h[4] != 3)
        rc = oeBadVersion;
    else if (h[5] != 'T')
        rc = oeBadType;
    else if (p->TableParam != TableParam)
        rc = oeBadVersion;
    else if (p->FieldCount != FieldCount || p->MinRowSize != std::abs(MinRowSize) ||
             p->MaxRowSize != std::abs(MaxRowSize))
        rc = oeLayoutError;
    if (rc != oeSuccess) {
        Log(__LINE__, "CheckTable", "DBLite: Header error", llError, "Table = " + Name);
        return rc;
    }
    return CheckTableIntegrity();
}

// Walks the whole chain before anything reads a row. Beyond the header and link tests, every
// row must lie inside its view and the file, 'C' rows must have a data size the layout allows
// (for variable rows, field lengths that add up to it), the chain must start at the first row
// place, end exactly at the last row id and pass the search row id: any file that passes can be
// read without leaving the mapping. A bad file is refused with one record, never repaired;
// owners left on rows by an earlier process are cleared.
int32_t TDBLiteTable::CheckTableIntegrity() {
    TDBLiteHeader *p = Map->pHeader;
    auto fail = [&](const char *why) {
        Log(__LINE__, "CheckTableIntegrity",
            QLatin1String("DBLite integrity error: ") + QLatin1String(why), llError,
            "Table: " + Name);
        return static_cast<int32_t>(oeLayoutError);
    };
    const char *const kRowError = "row integrity error.";
    const uint64_t fileSize = Map->FileSize;
    if (p->tLastRowID < p->tFirstRowID) return fail("First row > Last row.");
    if (fileSize < p->tFirstRowID) return fail("First row out of DB file.");
    if (fileSize < p->tLastRowID) return fail("Last row out of DB file.");
    if (p->tLastRowID < p->tSearchRowID) return fail("Search row > Last row.");
    if (p->ReadWriteFlag != kFlagRead) return fail("ReadWrite flag set to Write! Expected Read.");
    checkedRows_ = CheckedRows{};
    gathered_ = GatheredKeys{};
    GatheredKeys gathered;
    if (GatherableKeyFields(gathered.Fields) && !gathered.Fields.empty()) {
        try {
            // Arrays of a few MiB each, filled once: huge pages spare a page fault per 4 KiB.
            std::pmr::memory_resource *memory = platform::HugePageResource();
            for (size_t i = 0; i < gathered.Fields.size(); ++i) {
                gathered.Pairs.emplace_back(memory);
                gathered.Pairs.back().reserve(size_t(p->iRowCount));
            }
            gathered.Valid = true;
        } catch (const std::bad_alloc &) {
            gathered = GatheredKeys{};
        }
    }
    // The rows behind the walk are not read again: their pages leave the resident memory a few
    // MiB at a time instead of all staying until the opening ends.
    constexpr uint64_t kDropStretch = kCheckDropStretch;
    uint64_t dropFrom = 0;
    uint64_t normal = 0, links = 0;
    if (p->tFirstRowID == 0) {
        if (p->tLastRowID != 0 || p->tSearchRowID != 0) return fail(kRowError);
    } else {
        if (p->tFirstRowID != static_cast<uint64_t>(BeginRows)) return fail(kRowError);
        TDBLiteView *view = Map->RegisterView(CallingThreadId());
        const uint64_t mvs = static_cast<uint64_t>(Map->MapViewSize);
        uint64_t id = p->tFirstRowID;
        uint64_t prevId = id;
        bool searchSeen = p->tSearchRowID == 0;
        uint16_t expectPrev = 0;
        const uint64_t maxRows = fileSize / 16 + 1;
        bool first = true;
        for (uint64_t steps = 0;; ++steps) {
            if (steps > maxRows) return fail(kRowError);
            const int32_t viewId = static_cast<int32_t>(id / mvs);
            if (viewId >= Map->NumViews || id >= fileSize) return fail(kRowError);
            Map->MapView(viewId, view);
            const uint64_t off = id - static_cast<uint64_t>(view->BeginView);
            if (off + 16 > view->SizeView) return fail(kRowError);
            uint8_t *row = view->pMap + off;
            TDBLiteRowHeader *h = Hdr(row);
            if (first && h->uiPrevRowOff != 0) return fail("uiPrevRowOff should de 0 for 1st row.");
            first = false;
            if (h->Status != kRowNormal && h->Status != kRowLink) return fail(kRowError);
            if (h->uiNextRowOff != 0 && h->uiNextRowOff < 16u + h->uiRowFieldsSize)
                return fail(kRowError);
            if (h->uiPrevRowOff != 0 && id - h->uiPrevRowOff != prevId)
                return fail("back link error.");
            // A row that is not the first of its view must link back to its predecessor.
            if (h->uiPrevRowOff != expectPrev) return fail("back link error.");
            if (off + 16 + h->uiRowFieldsSize > view->SizeView) return fail(kRowError);
            if (h->Status == kRowNormal) {
                const uint32_t size = h->uiRowFieldsSize;
                if (DataSize >= 0) {
                    if (size != static_cast<uint32_t>(DataSize)) return fail(kRowError);
                } else {
                    if (size > static_cast<uint32_t>(-DataSize) ||
                        size + 16 < static_cast<uint32_t>(MinRowSize))
                        return fail(kRowError);
                    uint64_t at = static_cast<uint64_t>(FieldOffsets[FirstVarField]);
                    for (uint32_t f = static_cast<uint32_t>(FirstVarField); f < FieldCount; ++f) {
                        const uint32_t pw = FieldPrefixWidth(Fields[f].Type);
                        if (at + pw > 16 + size) return fail(kRowError);
                        uint32_t len = Fields[f].Size;
                        if (pw == 1)
                            len = 1u + row[at];
                        else if (pw == 2)
                            len = 2u + Load<uint16_t>(row + at);
                        if (pw && len - pw > Fields[f].Size) return fail(kRowError);
                        at += len;
                    }
                    if (at != 16 + size) return fail(kRowError);
                }
            }
            if (h->OwnerThreadId != 0) {
                h->OwnerThreadId = 0;
                Log(__LINE__, "CheckTableIntegrity", "Row unlocked opening table.", llWarning,
                    "Table: " + Name + "RowId=0x" + QString::number(id, 16).toUpper());
            }
            if (h->Status == kRowNormal) {
                ++normal;
                if (gathered.Valid) {
                    for (size_t i = 0; i < gathered.Fields.size(); ++i)
                        gathered.Pairs[i].emplace_back(KeyOfRow(row, gathered.Fields[i]), id);
                }
            } else {
                ++links;
            }
            if (id >= dropFrom + kDropStretch) {
                Map->DropResidentPages(dropFrom, id);
                dropFrom = id & ~(kDropStretch - 1);
            }
            if (id == p->tSearchRowID) searchSeen = true;
            prevId = id;
            if (h->uiNextRowOff != 0) {
                if (off + h->uiNextRowOff + 16 > view->SizeView || id == p->tLastRowID)
                    return fail(kRowError);
                expectPrev = h->uiNextRowOff;
                id += h->uiNextRowOff;
                continue;
            }
            if (id == p->tLastRowID) break;
            id = (static_cast<uint64_t>(viewId) + 1) * mvs;
            expectPrev = 0;
            if (id > p->tLastRowID) return fail(kRowError);
        }
        if (!searchSeen) return fail(kRowError);
    }
    if (normal != p->iRowCount) return fail("mismatch row count.");
    checkedRows_ = CheckedRows{true, normal, links};
    if (gathered.Valid) {
        gathered.Rows = p->iRowCount;
        gathered.LastRow = p->tLastRowID;
        gathered_ = std::move(gathered);
    }
    return oeSuccess;
}

void TDBLiteTable::BuildIndexes() {
    if (IndexesBuilt) return;
    Indexes.clear();
    const uint64_t deferred = deferredIndexes_.load(std::memory_order_relaxed);
    uint64_t pending = 0;
    for (uint32_t f = 0; f < FieldCount; ++f) {
        Indexes.emplace_back(MakeIndex(f));
        if (Indexes.back() && f < 64 && (deferred >> f & 1)) pending |= uint64_t(1) << f;
    }
    // A deferred index stays empty here; IndexOf hides it from the loads below and from writers.
    pendingIndexes_.store(pending, std::memory_order_release);
    IndexesBuilt = true;
    if (Map->pHeader->tFirstRowID == 0) return;
    if (LoadIndexesSorted()) return;
    // Row by row: the first row of a key that is twice in a unique index keeps it.
    for (uint32_t f = 0; f < FieldCount; ++f) Indexes[f].reset(MakeIndex(f));
    uint8_t *row = RowFromId(Map->pHeader->tFirstRowID);
    // Only normal rows are indexed: a link row keeps the bytes of the row it was, and must not
    // be found again.
    while (row && !KeepIndexesOnClose) {
        if (Hdr(row)->Status == kRowNormal) AddRowKeys(row, -1);
        row = Map->NextRow(row, true);
    }
}

bool TDBLiteTable::GatherableKeyFields(std::vector<uint32_t> &fields) const {
    fields.clear();
    const uint64_t deferred = deferredIndexes_.load(std::memory_order_relaxed);
    for (uint32_t f = 0; f < FieldCount; ++f) {
        const uint32_t kind = Fields[f].IndexKind;
        if (kind == ikNone || KeyWidth(f) == 0) continue;
        if (kind != ikBTreeUnique && kind != ikBTreeUniqueT2 && kind != ikBTreeNonUnique)
            return false;
        if (f < 64 && (deferred >> f & 1)) continue;
        fields.push_back(f);
    }
    return true;
}

namespace {
// The key a row of the table holds at a fixed place, read through the file: the index reads a
// row only where hash bits match (an insert's rare clash, a look-up by a caller that reads no
// row itself), and a row touched in the mapping would leave its page, and the pages around it,
// resident; the calling thread's view stays as it is too (a caller may hold a row it found
// through it). Callers that read the row in the mapping anyway check it there
// (MappedRowHolds).
class TTableRowKeys final : public TDBLiteRowKeys {
public:
    TTableRowKeys(const TDBLiteTable &table, uint32_t offset) : table_(table), offset_(offset) {}
    bool KeyOfRowId(uint64_t rowId, TDBLiteKey128 &key) const override {
        const TDBLiteMap *map = table_.Map.get();
        if (!map || rowId < uint64_t(table_.BeginRows) || rowId + offset_ + 16 > map->FileSize)
            return false;
        uint64_t bytes[2];
        if (map->ReadBytes(rowId + offset_, bytes, sizeof bytes) != int64_t(sizeof bytes))
            return false;
        key.Lo = bytes[0];
        key.Hi = bytes[1];
        return true;
    }

private:
    const TDBLiteTable &table_;
    uint32_t offset_;
};

// Where MappedRowHolds finds a field's key.
struct TMappedKey {
    const TDBLiteMap *Map;
    uint64_t Offset;
    uint64_t BeginRows;
};

// Whether a row holds the key, read in the mapping without moving the calling thread's view:
// for callers that go on to read or write that row there.
bool MappedRowHolds(const void *context, uint64_t rowId, const TDBLiteKey128 &key) {
    const auto &where = *static_cast<const TMappedKey *>(context);
    if (rowId < where.BeginRows) return false;
    const uint8_t *at = where.Map->MappedBytes(rowId + where.Offset, 16);
    return at && Load<uint64_t>(at) == key.Lo && Load<uint64_t>(at + 8) == key.Hi;
}
} // namespace

TDBLiteIndex *TDBLiteTable::MakeIndex(uint32_t field) {
    // The unique wide keys at a fixed place (the file keys) go to a hash table that keeps no
    // key of its own: nothing walks them in order, a scan looks each file up, and the rows hold
    // the keys already. An empty table grows it too: eight bytes a slot, less than the tree
    // even while a growth holds the old slots beside the new.
    if (Fields[field].IndexKind == ikBTreeUnique && KeyWidth(field) == 16 &&
        FieldOffsets[field] >= 16)
        return new TDBLiteKeyHash(
            Heap.get(),
            std::make_unique<TTableRowKeys>(*this, static_cast<uint32_t>(FieldOffsets[field])));
    return CreateIndex(Fields[field].IndexKind, KeyWidth(field), Heap.get());
}

bool TDBLiteTable::LoadIndexesSorted() {
    // The check's keys, when they are of these rows and these indexes.
    GatheredKeys gathered = std::move(gathered_);
    gathered_ = GatheredKeys{};
    std::vector<uint32_t> fields;
    for (uint32_t f = 0; f < FieldCount; ++f) {
        if (!IndexOf(f)) continue;
        const uint32_t kind = Fields[f].IndexKind;
        if (kind != ikBTreeUnique && kind != ikBTreeUniqueT2 && kind != ikBTreeNonUnique)
            return false;
        fields.push_back(f);
    }
    if (fields.empty()) return true;
    // One walk over the rows (normal ones only, as below), then each index sorted and built.
    try {
        // Arrays of a few MiB each, filled once: huge pages spare a page fault per 4 KiB.
        std::pmr::memory_resource *memory = platform::HugePageResource();
        std::vector<std::pmr::vector<std::pair<TDBLiteKey128, uint64_t>>> pairs;
        for (size_t i = 0; i < fields.size(); ++i) pairs.emplace_back(memory);
        const uint64_t rows = Map->pHeader->iRowCount; // checked against the rows on open
        const bool useGathered = gathered.Valid && gathered.Fields == fields &&
                                 gathered.Rows == rows &&
                                 gathered.LastRow == Map->pHeader->tLastRowID;
        if (useGathered)
            pairs = std::move(gathered.Pairs);
        else
            for (auto &p : pairs) p.reserve(size_t(rows));
        gathered = GatheredKeys{};
        for (uint8_t *row = useGathered ? nullptr : RowFromId(Map->pHeader->tFirstRowID); row;
             row = Map->NextRow(row, true)) {
            if (KeepIndexesOnClose) return true;
            if (Hdr(row)->Status != kRowNormal) continue;
            const uint64_t id = IdFromRow(row);
            for (size_t i = 0; i < fields.size(); ++i)
                pairs[i].emplace_back(KeyOfRow(row, fields[i]), id);
        }
        for (size_t i = 0; i < fields.size(); ++i) {
            std::pmr::vector<std::pair<TDBLiteKey128, uint64_t>> &p = pairs[i];
            if (!Indexes[fields[i]]->LoadsUnsorted()) std::sort(p.begin(), p.end());
            if (!Indexes[fields[i]]->Load(p)) return false;
            std::pmr::vector<std::pair<TDBLiteKey128, uint64_t>>(memory).swap(p);
        }
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

void TDBLiteTable::FreeIndexes() {
    Indexes.clear();
    pendingIndexes_.store(0, std::memory_order_release);
    IndexesBuilt = false;
}

bool TDBLiteTable::DeferIndex(uint32_t field) {
    // Only a non-unique index: a unique one refuses a row whose key is taken, so every insert
    // would need it. And only of a number at a fixed place in the row: the build reads keys from
    // a copy of the file without walking variable fields.
    const uint32_t kind = field < FieldCount ? Fields[field].IndexKind : ikNone;
    if (field >= 64 || (kind != ikBTreeNonUnique && kind != ikStdNonUnique) ||
        KeyWidth(field) == 0 || FieldOffsets[field] < 0)
        return false;
    deferredIndexes_.fetch_or(uint64_t(1) << field, std::memory_order_relaxed);
    return true;
}

bool TDBLiteTable::IndexBuilt(uint32_t field) const {
    return IndexOf(field) != nullptr;
}

TDBLiteIndex *TDBLiteTable::IndexForFind(uint32_t field) {
    if (field >= Indexes.size()) return nullptr;
    const uint64_t bit = field < 64 ? uint64_t(1) << field : 0;
    if (pendingIndexes_.load(std::memory_order_acquire) & bit) {
        // Writers are out (the caller holds the table's lock); of the finders, one builds and
        // the others wait here for it.
        std::lock_guard<std::mutex> guard(indexBuildMutex_);
        if (pendingIndexes_.load(std::memory_order_acquire) & bit) {
            // A build that fails (rows that cannot be read, memory that cannot be had) is not
            // tried again at every look-up: the index stays empty and finds nothing, as a cache
            // without those rows would, until the table is opened again.
            if (!BuildDeferredIndex(field))
                Log(__LINE__, "IndexForFind", "DBLite: an index could not be built", llError,
                    "Table=" + Name + " Field=" + QString::number(field));
            deferredBuilds_.fetch_add(1, std::memory_order_relaxed);
            pendingIndexes_.fetch_and(~bit, std::memory_order_release);
        }
    }
    return Indexes[field].get();
}

// The rows are read through the file a view at a time, not through the mapping: the build runs
// beside other readers of the table, and every page it touched in the mapping would stay
// resident. A row never crosses a view, so each view's rows are walked in one buffer. The chain
// was checked when the table opened and only this process has written it since; the walk still
// never reads outside its buffer, and gives up on a link that would leave it.
bool TDBLiteTable::BuildDeferredIndex(uint32_t field) {
    TDBLiteIndex *index = Indexes[field].get();
    const TDBLiteHeader *p = Map->pHeader;
    if (!index || !p) return false;
    if (p->tFirstRowID == 0) return true;
    const uint32_t width = KeyWidth(field);
    const uint64_t viewSize = static_cast<uint64_t>(Map->MapViewSize);
    const uint64_t fileSize = Map->FileSize;
    const uint64_t last = p->tLastRowID;
    try {
        std::pmr::memory_resource *memory = platform::HugePageResource();
        std::pmr::vector<std::pair<TDBLiteKey128, uint64_t>> pairs(memory);
        pairs.reserve(size_t(p->iRowCount));
        std::unique_ptr<uint8_t[]> buffer(new uint8_t[viewSize]);
        bool ended = false;
        for (uint64_t id = p->tFirstRowID; !ended;) {
            const uint64_t begin = id / viewSize * viewSize;
            const uint64_t length = std::min(viewSize, fileSize - std::min(fileSize, begin));
            if (length == 0 ||
                Map->ReadBytes(begin, buffer.get(), size_t(length)) != int64_t(length))
                return false;
            for (;;) {
                const uint64_t at = id - begin;
                if (at + 16 > length) return false;
                uint8_t *row = buffer.get() + at;
                const TDBLiteRowHeader *h = Hdr(row);
                const uint64_t end = at + 16 + h->uiRowFieldsSize;
                if (end > length) return false;
                // A row too short to hold the field (a variable row) has no key.
                if (h->Status == kRowNormal && id != unfinishedRow_ &&
                    at + uint64_t(FieldOffsets[field]) + width <= end)
                    pairs.emplace_back(KeyOfRow(row, field), id);
                if (id == last) {
                    ended = true;
                    break;
                }
                if (h->uiNextRowOff == 0) break;
                id += h->uiNextRowOff;
            }
            if (!ended) {
                id = begin + viewSize; // the next view's first row
                if (id > last) return false;
            }
        }
        if (!index->LoadsUnsorted()) std::sort(pairs.begin(), pairs.end());
        if (index->Load(pairs)) return true;
        // A kind filled pair by pair (the ordered-map kinds).
        index->Release();
        for (const auto &[key, id] : pairs) {
            if (index->Insert(key, id) == irNoMemory) {
                index->Release();
                return false;
            }
        }
        return true;
    } catch (const std::bad_alloc &) {
        index->Release();
        return false;
    }
}

int32_t TDBLiteTable::ClearTable() {
    std::lock_guard<std::mutex> guard(TableMutex);
    if (State != 2) return 1;
    State = 3;
    {
        // Under the exclusive lock, so no reader sees a half-rewritten header or index.
        WriteSection w(*this);
        WriteHeader();
        Map->pHeader->ReadWriteFlag = kFlagWrite;
        checkedRows_ = CheckedRows{};
        gathered_ = GatheredKeys{};
        FreeIndexes();
        BuildIndexes();
        for (auto &[tid, view] : Map->Views) view->LockedRows.clear();
    }
    State = 2;
    return 0;
}

uint64_t TDBLiteTable::EndOfUsedPart() {
    const uint64_t last = Map->pHeader->tLastRowID;
    if (last == 0) return static_cast<uint64_t>(BeginRows);
    return last + 16 + Hdr(RowFromId(last))->uiRowFieldsSize;
}

void TDBLiteTable::DropResidentPages() {
    // An opening or closing under way holds the table's mutex for long: it is not waited for
    // (the pages are simply kept).
    std::unique_lock<std::mutex> guard(TableMutex, std::try_to_lock);
    if (!guard.owns_lock() || (State != 1 && State != 2) || !Map || !Map->IsOpen()) return;
    // Shared: a growth, which maps the file anew, happens under the exclusive lock.
    RowLock.lock_shared();
    Map->DropResidentPages();
    RowLock.unlock_shared();
}

size_t TDBLiteTable::ReadFileBytes(uint64_t offset, void *to, size_t length) {
    // Several readers read at once, so not under the table's mutex: the shared lock is enough.
    // A closing marks the table busy before its exclusive section and lets the file go only
    // after it, so a table found open under the shared lock stays open until it is released.
    ReadSection r(*this);
    const int32_t state = State;
    if ((state != 1 && state != 2) || !Map || !Map->IsOpen() || offset >= Map->FileSize) return 0;
    const int64_t n = Map->ReadBytes(offset, to, size_t(std::min<uint64_t>(length, Map->FileSize - offset)));
    return n > 0 ? size_t(n) : 0;
}

bool TDBLiteTable::IsSameContentCopy(const QString &copy) {
    std::lock_guard<std::mutex> guard(TableMutex);
    const QString path = GetTableFilePath();
    // A file no larger than the check's stretch still has every page the check read mapped; a
    // larger one had them let go behind the check, and reading them through the mapping again
    // would cost a fault per few pages, far more than reading the file.
    const uint8_t *bytes = State == 1 && Map && Map->IsOpen() && Map->FileSize <= kCheckDropStretch
                               ? Map->MappedBytes(0, static_cast<size_t>(Map->FileSize))
                               : nullptr;
    return bytes ? platform::IsSameContentCopy(path, copy, bytes, Map->FileSize)
                 : platform::IsSameContentCopy(path, copy);
}

int32_t TDBLiteTable::CloseTable() {
    std::lock_guard<std::mutex> guard(TableMutex);
    if (State == 0) return 1;
    State = 3;
    bool cut = false;
    try {
        {
            WriteSection w(*this);
            Map->RegisterView(CallingThreadId());
        }
        // A file cut from outside holds nothing that can be trusted: its end is not moved, and
        // the file goes below.
        cut = Map->FindCut();
        Map->CloseTableMap(cut ? kKeepSize : EndOfUsedPart());
    } catch (const ExceptionEx &e) {
        if (gLogs) gLogs->LogExceptionEx(e);
        try {
            Map->CloseTableMap(kKeepSize);
        } catch (...) {
        }
    } catch (const std::exception &e) {
        if (gLogs) gLogs->LogException("DBLite", __LINE__, "CloseTable", e, llError);
        try {
            Map->CloseTableMap(kKeepSize);
        } catch (...) {
        }
    }
    cut = cut || Map->CutFromOutside();
    if (cut) {
        Log(__LINE__, "CloseTable",
            "DBLite: the table file was cut by another process while it was open; it is dropped",
            llError, "Table=" + Name);
        // Whatever is left of it, an empty file too.
        int64_t size = -1;
        if (platform::RegularFileSize(GetTableFilePath(), size) &&
            platform::DeleteMappedFile(GetTableFilePath()) != 0)
            Log(__LINE__, "CloseTable", "DbLite Failed! Cannot delete DBLite file!", llError,
                QString::number(platform::GetLastError()));
    }
    if (!KeepIndexesOnClose) FreeIndexes();
    checkedRows_ = CheckedRows{};
    gathered_ = GatheredKeys{};
    State = 0;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Threads, the table lock and row locks

void TDBLiteTable::BeginWrite() {
    RowLock.lock();
    if (Map->pHeader) Map->pHeader->ReadWriteFlag = kFlagWrite;
}

void TDBLiteTable::EndWrite() {
    if (Map->pHeader) Map->pHeader->ReadWriteFlag = kFlagRead;
    RowLock.unlock();
}

void TDBLiteTable::NoteWritten(uint64_t bytes) {
    writtenSinceDrop_ += bytes;
    if (writtenSinceDrop_ < kWrittenResidentBudget) return;
    // Rows written in bulk (a first scan makes one per file) would otherwise stay resident until
    // the table grows and is mapped anew. The writer is alone in the table: nobody reads the
    // pages as they go, and a row it holds is read back from the page cache.
    writtenSinceDrop_ = 0;
    Map->DropResidentPages();
}

TDBLiteView *TDBLiteTable::RegisterThread(uint32_t threadId) {
    TDBLiteView *view;
    {
        WriteSection w(*this);
        view = Map->RegisterView(threadId ? threadId : CallingThreadId());
    }
    if (threadId == 0 || threadId == CallingThreadId()) WatchThreadExit();
    return view;
}

void TDBLiteTable::ReleaseThreadRows(TDBLiteView &view, uint32_t threadId) {
    std::vector<uint64_t> rows;
    rows.swap(view.LockedRows);
    if (!Map->pHeader) return;
    for (uint64_t id : rows) {
        const int32_t viewId = static_cast<int32_t>(id / static_cast<uint64_t>(Map->MapViewSize));
        TDBLiteView *v = Map->MapView(viewId, &view);
        TDBLiteRowHeader *h = Hdr(v->pMap + (id - static_cast<uint64_t>(v->BeginView)));
        if (h->OwnerThreadId == threadId) h->OwnerThreadId = 0;
    }
}

int32_t TDBLiteTable::UnregisterThread(uint32_t threadId) {
    if (threadId == 0) threadId = CallingThreadId();
    WriteSection w(*this);
    const auto it = Map->Views.find(threadId);
    if (it == Map->Views.end()) return 1;
    try {
        ReleaseThreadRows(*it->second, threadId);
    } catch (const ExceptionEx &e) {
        if (gLogs) gLogs->LogExceptionEx(e);
    }
    return Map->UnregisterView(threadId);
}

void TDBLiteTable::ForgetLockedRow(uint64_t rowId, uint32_t owner) {
    if (owner == 0) return;
    const auto it = Map->Views.find(owner);
    if (it == Map->Views.end()) return;
    auto &rows = it->second->LockedRows;
    rows.erase(std::remove(rows.begin(), rows.end(), rowId), rows.end());
}

bool TDBLiteTable::LockRow(uint64_t rowId, int32_t wait, const std::function<bool()> &terminated) {
    if (rowId == 0) return false;
    const uint32_t tid = CallingThreadId();
    const std::function<bool()> &stop = terminated ? terminated : tTerminateCheck;
    for (uint32_t tries = 0;; ++tries) {
        uint32_t owner;
        {
            ReadSection r(*this);
            owner = Hdr(RowFromId(rowId))->OwnerThreadId;
        }
        if (owner == 0) {
            WriteSection w(*this);
            TDBLiteRowHeader *h = Hdr(RowFromId(rowId));
            if (h->OwnerThreadId == 0) {
                h->OwnerThreadId = tid;
                Map->CurrentView(tid)->LockedRows.push_back(rowId);
                return true;
            }
            continue;
        }
        if (wait < 0) return false;
        if (stop && stop()) return false;
        if (wait > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        else if (tries < 64)
            std::this_thread::yield();
        else // a long wait backs off instead of spinning
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool TDBLiteTable::LockRow(uint64_t rowId, int32_t wait, const platform::Thread &worker) {
    return LockRow(rowId, wait, [&worker] { return worker.Terminated(); });
}

bool TDBLiteTable::UnlockRow(uint64_t rowId, bool forced) {
    if (rowId == 0) return false;
    WriteSection w(*this);
    TDBLiteRowHeader *h = Hdr(RowFromId(rowId));
    if (h->Status != kRowNormal) return false;
    const uint32_t owner = h->OwnerThreadId;
    if (forced || owner == CallingThreadId()) {
        ForgetLockedRow(rowId, owner);
        h->OwnerThreadId = 0;
    }
    return owner != 0;
}

// ---------------------------------------------------------------------------------------------
// Row addresses

uint8_t *TDBLiteTable::RowFromId(uint64_t rowId) {
    const int32_t viewId = static_cast<int32_t>(
        std::min<uint64_t>(rowId / static_cast<uint64_t>(Map->MapViewSize), INT32_MAX));
    TDBLiteView *v = Map->MapView(viewId);
    const uint64_t off = rowId - static_cast<uint64_t>(v->BeginView);
    if (off + 16 > v->SizeView)
        throw ExceptionEx("DBLite", __LINE__, "RowFromId", "Error mapping allocation", llError,
                          QString(), -1);
    return v->pMap + off;
}

uint64_t TDBLiteTable::IdFromRow(const uint8_t *row) const {
    const TDBLiteView *v = Map->CurrentView(CallingThreadId());
    return static_cast<uint64_t>(v->BeginView) + static_cast<uint64_t>(row - v->pMap);
}

// ---------------------------------------------------------------------------------------------
// Reading

uint32_t TDBLiteTable::StoredFieldLength(const uint8_t *fieldAddr, uint32_t field) const {
    switch (FieldPrefixWidth(Fields[field].Type)) {
    case 1: return 1u + fieldAddr[0];
    case 2: return 2u + Load<uint16_t>(fieldAddr);
    default: return Fields[field].Size;
    }
}

uint8_t *TDBLiteTable::GetFieldAddress(uint8_t *row, uint32_t field, uint8_t *prevField,
                                       bool skipPrefix) {
    if (!row || field >= FieldCount) return nullptr;
    uint8_t *addr;
    if (FieldOffsets[field] != -1) {
        addr = row + FieldOffsets[field];
    } else if (prevField) {
        if (field == 0) return nullptr;
        addr = prevField + StoredFieldLength(prevField, field - 1);
    } else {
        const uint32_t start = std::min<uint32_t>(static_cast<uint32_t>(FirstVarField), field);
        addr = row + FieldOffsets[start];
        for (uint32_t i = start; i < field; ++i) addr += StoredFieldLength(addr, i);
    }
    if (skipPrefix) addr += FieldPrefixWidth(Fields[field].Type);
    return addr;
}

uint64_t TDBLiteTable::GetFieldValue(uint8_t *row, uint32_t field) {
    if (!row || field >= FieldCount || !IsIntegerType(Fields[field].Type)) return 0;
    const uint8_t *a = GetFieldAddress(row, field, nullptr, false);
    uint64_t value;
    switch (Fields[field].Type & 0xFF) {
    case 1: value = a[0]; break;
    case 2: value = Load<uint16_t>(a); break;
    case 4: value = Load<uint32_t>(a); break;
    case 8: value = Load<uint64_t>(a); break;
    default: return 0;
    }
    // Read after (or while) the file was cut: the value may be a zero page's.
    return Damaged() ? 0 : value;
}

QString TDBLiteTable::GetFieldText(uint8_t *row, uint8_t **cursor, uint32_t field) {
    if (!row || field >= FieldCount) return QString();
    const uint16_t type = Fields[field].Type;
    if (type != dftVarUChar2 && type != dftVarUChar1 && type != dftUChar) return QString();
    uint8_t *addr = cursor && *cursor ? *cursor : GetFieldAddress(row, field, nullptr, false);
    uint32_t stored = StoredFieldLength(addr, field);
    if (cursor) *cursor = addr + stored;
    // Never read past the row, whatever a length prefix claims.
    const uint8_t *rowEnd = row + 16 + Hdr(row)->uiRowFieldsSize;
    if (addr < row + 16 || addr + stored > rowEnd) return QString();
    if (type == dftUChar) {
        const uint32_t chars = Fields[field].Size / 2;
        uint32_t n = 0;
        while (n < chars && Load<uint16_t>(addr + 2 * n) != 0) ++n;
        QString s(static_cast<qsizetype>(n), Qt::Uninitialized);
        std::memcpy(s.data(), addr, 2 * n);
        return Damaged() ? QString() : s;
    }
    const uint32_t pw = FieldPrefixWidth(type);
    const uint32_t prefix = stored - pw;
    if (prefix < 1) return QString();
    const uint32_t n = (prefix - 1) / 2;
    QString s(static_cast<qsizetype>(n), Qt::Uninitialized);
    std::memcpy(s.data(), addr + pw, 2 * n);
    return Damaged() ? QString() : s;
}

void TDBLiteTable::ReadRowData(const uint8_t *row, void *dest, uint32_t length) {
    if (!row) return;
    if (length == 0) length = Hdr(row)->uiRowFieldsSize;
    length = std::min<uint32_t>(length, static_cast<uint32_t>(std::abs(MaxRowSize) - 16));
    std::memcpy(dest, row + 16, length);
    // A copy made after (or while) the file was cut may hold a zero page's bytes, in part: it
    // reads as a row of nothing, which no caller takes for its own.
    if (Damaged()) std::memset(dest, 0, length);
}

TDBLiteIndex *TDBLiteTable::IndexOf(uint32_t field) const {
    if (field >= Indexes.size()) return nullptr;
    if (field < 64 && (pendingIndexes_.load(std::memory_order_acquire) >> field & 1))
        return nullptr;
    return Indexes[field].get();
}

uint32_t TDBLiteTable::KeyWidth(uint32_t field) const {
    switch (Fields[field].Type) {
    case dftUInt8:
    case dftInt8: return 1;
    case dftUInt16:
    case dftInt16: return 2;
    case dftUInt32:
    case dftInt32:
    case dftFloat: return 4;
    case dftUInt64:
    case dftInt64: return 8;
    case dftUInt128: return 16;
    default: return 0;
    }
}

TDBLiteKey128 TDBLiteTable::KeyOfRow(uint8_t *row, uint32_t field) {
    const uint8_t *a = GetFieldAddress(row, field, nullptr, false);
    TDBLiteKey128 k;
    switch (KeyWidth(field)) {
    case 1: k.Lo = a[0]; break;
    case 2: k.Lo = Load<uint16_t>(a); break;
    case 4: k.Lo = Load<uint32_t>(a); break;
    case 8: k.Lo = Load<uint64_t>(a); break;
    case 16:
        k.Lo = Load<uint64_t>(a);
        k.Hi = Load<uint64_t>(a + 8);
        break;
    default: break;
    }
    return k;
}

uint64_t TDBLiteTable::FindIndexValue(uint32_t field, uint64_t key) {
    TDBLiteIndex *idx = IndexForFind(field);
    const uint32_t w = idx ? KeyWidth(field) : 0;
    if (!idx || w == 0 || w == 16 || !idx->Unique()) return 0;
    const uint64_t mask = w == 8 ? ~0ull : ((1ull << (8 * w)) - 1);
    return idx->FindRowId(TDBLiteKey128{key & mask, 0});
}

uint64_t TDBLiteTable::FindIndexValue128(uint32_t field, const TDBLiteKey128 &key) {
    TDBLiteIndex *idx = IndexForFind(field);
    if (!idx || KeyWidth(field) != 16 || !idx->Unique()) return 0;
    return idx->FindRowId(key);
}

uint64_t TDBLiteTable::FindIndexValue128InMapping(uint32_t field, const TDBLiteKey128 &key) {
    TDBLiteIndex *idx = IndexForFind(field);
    if (!idx || KeyWidth(field) != 16 || !idx->Unique()) return 0;
    if (FieldOffsets[field] < 16) return idx->FindRowId(key);
    const TMappedKey where{Map.get(), uint64_t(FieldOffsets[field]), uint64_t(BeginRows)};
    return idx->FindRowIdCheckedBy(key, &MappedRowHolds, &where);
}

uint64_t TDBLiteTable::FindLikelyIndexValue128(uint32_t field, const TDBLiteKey128 &key) {
    TDBLiteIndex *idx = IndexForFind(field);
    if (!idx || KeyWidth(field) != 16 || !idx->Unique()) return 0;
    return idx->FindLikelyRowId(key);
}

void TDBLiteTable::FindLikelyIndexValues128(uint32_t field, std::span<const TDBLiteKey128> keys,
                                            uint64_t *ids) {
    TDBLiteIndex *idx = IndexForFind(field);
    if (!idx || KeyWidth(field) != 16 || !idx->Unique()) {
        std::fill_n(ids, keys.size(), uint64_t(0));
        return;
    }
    idx->FindLikelyRowIds(keys, ids);
}

std::span<const uint64_t> TDBLiteTable::FindIndexList(uint32_t field, uint64_t key) {
    TDBLiteIndex *idx = IndexForFind(field);
    const uint32_t w = idx ? KeyWidth(field) : 0;
    if (!idx || w == 0 || idx->Unique()) return {};
    const uint64_t mask = w >= 8 ? ~0ull : ((1ull << (8 * w)) - 1);
    return idx->FindList(TDBLiteKey128{key & mask, 0});
}

namespace {
bool UniqueKind(uint32_t kind) {
    return kind == ikBTreeUnique || kind == ikBTreeUniqueT2 || kind == ikStdUnique;
}
} // namespace

uint8_t *TDBLiteTable::FindRowByKey(uint32_t field, uint64_t key) {
    if (field >= FieldCount || !UniqueKind(Fields[field].IndexKind)) return nullptr;
    const uint64_t id = FindIndexValue(field, key);
    if (id == 0) return nullptr;
    uint8_t *row = RowFromId(id);
    return Hdr(row)->Status == kRowNormal ? row : nullptr;
}

uint8_t *TDBLiteTable::FindRowByKey128(uint32_t field, const TDBLiteKey128 &key) {
    if (field >= FieldCount || !UniqueKind(Fields[field].IndexKind)) return nullptr;
    // The row is read in the mapping below: a key kept as hash bits is confirmed there too.
    const uint64_t id = FindIndexValue128InMapping(field, key);
    if (id == 0) return nullptr;
    uint8_t *row = RowFromId(id);
    return Hdr(row)->Status == kRowNormal ? row : nullptr;
}

uint8_t *TDBLiteTable::FindNextRowByKey(uint32_t field, uint64_t key, TDBLiteKeyCursor &cursor) {
    if (field >= FieldCount ||
        (Fields[field].IndexKind != ikBTreeNonUnique && Fields[field].IndexKind != ikStdNonUnique))
        return nullptr;
    ++cursor.Position;
    if (!cursor.Ids) {
        const std::span<const uint64_t> ids = FindIndexList(field, key);
        if (ids.empty()) return nullptr;
        cursor.Ids = ids.data();
        cursor.Count = int32_t(ids.size());
    }
    if (cursor.Position < 0 || cursor.Position >= cursor.Count) return nullptr;
    const uint64_t id = cursor.Ids[cursor.Position];
    return id == 0 ? nullptr : RowFromId(id);
}

uint8_t *TDBLiteTable::FindRowByKeyT2(uint32_t field, uint64_t key, uint8_t *prev) {
    if (field >= FieldCount || Fields[field].IndexKind != ikBTreeUniqueT2) return nullptr;
    uint8_t *row;
    if (!prev) {
        const uint64_t id = FindIndexValue(field, key);
        if (id == 0) return nullptr;
        row = RowFromId(id);
    } else {
        row = Map->NextRow(prev, true);
    }
    for (; row; row = Map->NextRow(row, true))
        if (Hdr(row)->Status == kRowNormal && GetFieldValue(row, field) == key) return row;
    return nullptr;
}

uint8_t *TDBLiteTable::FindRowSequential(uint32_t field, uint64_t key, uint8_t *prev) {
    if (field >= FieldCount) return nullptr;
    uint8_t *row;
    if (!prev) {
        if (Map->pHeader->tFirstRowID == 0) return nullptr;
        row = RowFromId(Map->pHeader->tFirstRowID);
    } else {
        row = Map->NextRow(prev, true);
    }
    for (; row; row = Map->NextRow(row, true))
        if (Hdr(row)->Status == kRowNormal && GetFieldValue(row, field) == key) return row;
    return nullptr;
}
