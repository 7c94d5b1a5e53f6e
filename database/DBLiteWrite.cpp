// The write side of a table: space allocation, the row chain, inserting, updating and deleting
// rows, and keeping the indexes in step with them.
#include "database/DBLiteBytes.h"
#include "database/DBLite.h"

#include "core/Logs.h"

#include <algorithm>
#include <cstring>

namespace {

using dblite_bytes::Load;
using dblite_bytes::Store;

// UpdateRow and SetFieldValue use this to look up a key's current holder before changing anything.
// AddRowKeys treats irKeyPresent as a failure only for ikBTreeUnique and ikStdUnique.
bool UniqueKind(uint32_t kind) {
    return kind == ikBTreeUnique || kind == ikBTreeUniqueT2 || kind == ikStdUnique;
}

} // namespace

// A positive length is taken as is, 0 means the table's DataSize, and a negative one shortens
// DataSize. With DataSize 200, length -20 gives 180. The cap is min(|MaxRowSize|, 65535) - 16, so
// MaxRowSize 4096 allows 4080 bytes of data. A result below 0 or above the cap is logged and gives
// -1.
int32_t TDBLiteTable::NewRowLength(int32_t length, const char *method) {
    const int64_t data = std::abs(static_cast<int64_t>(DataSize));
    const int64_t len = length > 0 ? length : length == 0 ? data : data + length;
    // Every row fits the table's maximum, and so the 16-bit size of the row header.
    const int64_t max = std::min<int64_t>(std::abs(static_cast<int64_t>(MaxRowSize)), 65535) - 16;
    if (len < 0 || len > max) {
        if (gLogs)
            gLogs->Log("DBLite", __LINE__, method, "DBLite: row length refused", llError,
                       "Table=" + Name + " Length=" + QString::number(len) +
                           " Max=" + QString::number(max));
        return -1;
    }
    return static_cast<int32_t>(len);
}

// Gives the bytes between the end of this row's data (16-byte header plus uiRowFieldsSize) and the
// next row. For the chain's last row it measures to the end of the calling thread's current view,
// using the row id as a file offset. Example: next offset 300 and a 100-byte row leave 300 - 116 =
// 184.
int64_t TDBLiteTable::GetFreeSpaceAfterRow(uint8_t *row) {
    const TDBLiteRowHeader *h = Hdr(row);
    const int64_t used = 16 + static_cast<int64_t>(h->uiRowFieldsSize);
    if (h->uiNextRowOff != 0) return static_cast<int64_t>(h->uiNextRowOff) - used;
    const TDBLiteView *v = Map->CurrentView(CallingThreadId());
    return (v->BeginView + static_cast<int64_t>(v->SizeView)) - used -
           static_cast<int64_t>(IdFromRow(row));
}

// Gives the whole slot from the row's header to the next row, or to the view's end for the last
// row. AllocateRow compares it with a size that already includes the 16 header bytes.
int64_t TDBLiteTable::GetRowExtent(uint8_t *row) {
    const TDBLiteRowHeader *h = Hdr(row);
    if (h->uiNextRowOff != 0) return h->uiNextRowOff;
    const TDBLiteView *v = Map->CurrentView(CallingThreadId());
    return (v->BeginView + static_cast<int64_t>(v->SizeView)) -
           static_cast<int64_t>(IdFromRow(row));
}

// Grows the mapping to GetNextFileSize and logs the size and extend id before and after. Callers
// re-read Map->pHeader afterwards because the header pointer they held may change.
void TDBLiteTable::ExtendFile() {
    const int64_t prev = static_cast<int64_t>(Map->FileSize);
    if (gLogs)
        gLogs->Log("DBLite", __LINE__, "ExtendFile", "Extending table Begin", llInfo,
                   "Table=" + Name + ".  Prev file size=" + QString::number(prev) +
                       " bytes.  PrevExtendId=" + QString::number(ExtendId(MaxRowSize, prev)));
    const int64_t next = GetNextFileSize();
    Map->Grow(static_cast<uint64_t>(next));
    if (gLogs)
        gLogs->Log("DBLite", __LINE__, "ExtendFile", "Extending table End", llInfo,
                   "Table=" + Name + ".  New file size=" + QString::number(next) +
                       " bytes.  NewExtendId=" + QString::number(ExtendId(MaxRowSize, next)));
}

// Finds room for a row of size bytes (header included). It tries, in order: a link row whose slot
// is large enough, which is reused in place; the gap after a normal row; the start of the next
// mapped view. If none of these fits, it extends the file and searches again. Prev is set only
// when the row must be spliced into the chain.
TDBLiteTable::AllocResult TDBLiteTable::AllocateRow(uint32_t size) {
    TDBLiteHeader *p = Map->pHeader;
    for (;;) {
        AllocResult r;
        // The first row of an empty table always goes at BeginRows, and that offset becomes both
        // the first and the search row id.
        if (p->iRowCount == 0) {
            if (Map->FileSize - static_cast<uint64_t>(BeginRows) < size) {
                ExtendFile();
                p = Map->pHeader;
            }
            r.Row = RowFromId(static_cast<uint64_t>(BeginRows));
            p->tFirstRowID = static_cast<uint64_t>(BeginRows);
            p->tSearchRowID = static_cast<uint64_t>(BeginRows);
            return r;
        }
        // With SearchFlag set, the search resumes where the last allocation ended; otherwise it
        // starts at the last row. An id of 0 falls back to the first row.
        uint64_t start = SearchFlag ? p->tSearchRowID : p->tLastRowID;
        if (start == 0) start = p->tFirstRowID;
        for (uint8_t *row = RowFromId(start); row; row = Map->NextRow(row, true)) {
            TDBLiteRowHeader *h = Hdr(row);
            // A link row is already a chain node. ReusedLink therefore tells PlaceNewRow to skip
            // LinkNewRow, and only its status and size change.
            if (h->Status == kRowLink && GetRowExtent(row) >= static_cast<int64_t>(size)) {
                r.Row = row;
                r.Prev = h->uiPrevRowOff ? row - h->uiPrevRowOff : nullptr;
                r.ReusedLink = true;
                break;
            }
            // The new row starts right after this row's data, so LinkNewRow splices it between
            // this row and its old next.
            if (h->Status == kRowNormal &&
                GetFreeSpaceAfterRow(row) >= static_cast<int64_t>(size)) {
                r.Prev = row;
                r.Row = row + 16 + h->uiRowFieldsSize;
                break;
            }
        }
        if (!r.Row) {
            TDBLiteView *v = Map->CurrentView(CallingThreadId());
            const int32_t next = v->ViewID + 1;
            // The next view must hold the row: the last view of a file may be shorter.
            const uint32_t nextSize = next == Map->NumViews - 1
                                          ? Map->LastMapViewSize
                                          : static_cast<uint32_t>(Map->MapViewSize);
            // Prev stays null here, so LinkNewRow gives the row zero offsets on both sides.
            if (next < Map->NumViews && nextSize >= size) {
                r.Row = Map->MapView(next, v)->pMap;
            } else {
                ExtendFile();
                p = Map->pHeader;
                // After growing, the search restarts from the last row, whose trailing space now
                // reaches into the new part of the file.
                p->tSearchRowID = p->tLastRowID;
                continue;
            }
        }
        // The next search resumes at this row.
        if (SearchFlag) p->tSearchRowID = IdFromRow(r.Row);
        return r;
    }
}

// Counts the row and splices it after prev using 16-bit distances. Example: prev at 1000, row at
// 1120, old next at 1400 gives prev.next = row.prev = 120 and row.next = old.prev = 280. With no
// prev, the row stands alone.
void TDBLiteTable::LinkNewRow(uint8_t *prev, uint8_t *row) {
    TDBLiteHeader *p = Map->pHeader;
    const uint64_t id = IdFromRow(row);
    ++p->iRowCount;
    p->tSearchRowID = id;
    TDBLiteRowHeader *h = Hdr(row);
    uint8_t *oldNext = nullptr;
    if (prev) {
        TDBLiteRowHeader *ph = Hdr(prev);
        if (ph->uiNextRowOff) oldNext = prev + ph->uiNextRowOff;
        const uint16_t d = static_cast<uint16_t>(row - prev);
        h->uiPrevRowOff = d;
        ph->uiNextRowOff = d;
        if (oldNext) {
            const uint16_t dn = static_cast<uint16_t>(oldNext - row);
            h->uiNextRowOff = dn;
            Hdr(oldNext)->uiPrevRowOff = dn;
        } else {
            h->uiNextRowOff = 0;
        }
    } else {
        h->uiPrevRowOff = 0;
        h->uiNextRowOff = 0;
    }
    // tLastRowID keeps the highest row id in the table.
    if (p->iRowCount == 1 || p->tLastRowID < id) p->tLastRowID = id;
    // A link row exists because the distance across it did not fit 16 bits. Now that the new row
    // sits before it, its offsets may be short enough, and DeleteRow can unchain it without
    // changing the row count.
    if (oldNext && Hdr(oldNext)->Status == kRowLink &&
        static_cast<uint32_t>(Hdr(oldNext)->uiPrevRowOff) + Hdr(oldNext)->uiNextRowOff <= 65536)
        DeleteRow(oldNext);
}

// Allocates length + 16 bytes. A reused link row is counted here directly, since LinkNewRow would
// splice it a second time. Any lock entry left from the slot's earlier owner is dropped.
uint8_t *TDBLiteTable::PlaceNewRow(int32_t length, bool lock) {
    const AllocResult a = AllocateRow(static_cast<uint32_t>(length) + 16);
    if (a.ReusedLink) {
        ++Map->pHeader->iRowCount;
        ForgetLockedRow(IdFromRow(a.Row), Hdr(a.Row)->OwnerThreadId);
    } else {
        LinkNewRow(a.Prev, a.Row);
    }
    const uint64_t rowBytes = 16u + static_cast<uint64_t>(length);
    NoteWritten(rowBytes * (kWrittenResidentBudget /
                            PlacedResidentBudget(Map->pHeader->iRowCount, rowBytes)));
    // The pages up to the row's last byte are made writable before the header and data are
    // written.
    Map->PrepareWritesUpTo(IdFromRow(a.Row) + 16u + static_cast<uint64_t>(length));
    TDBLiteRowHeader *h = Hdr(a.Row);
    h->Status = kRowNormal;
    h->DayStamp = DayStamp;
    h->OwnerThreadId = 0;
    // The cast cannot truncate: NewRowLength caps length at 65535 - 16.
    h->uiRowFieldsSize = static_cast<uint16_t>(length);
    // A locked row records its owner in the header and in the calling thread's view list.
    // DeleteRowsByKey skips rows whose owner is nonzero.
    if (lock) {
        const uint32_t tid = CallingThreadId();
        h->OwnerThreadId = tid;
        Map->CurrentView(tid)->LockedRows.push_back(IdFromRow(a.Row));
    }
    return a.Row;
}

// Returns nullptr when the length is refused or the table is damaged. On a key clash at field f,
// the keys already added for fields 0..f-1 are removed, the lock is cleared and the row is
// deleted. Sequence numbers taken by WriteRowData are not given back.
uint8_t *TDBLiteTable::InsertRow(const void *data, int32_t length, bool lock) {
    const int32_t len = NewRowLength(length, "InsertRow");
    if (len < 0 || Damaged()) return nullptr;
    uint8_t *row = PlaceNewRow(len, lock);
    WriteRowData(row, data, static_cast<uint32_t>(len), true);
    const int32_t clash = AddRowKeys(row, -1);
    if (clash == -1) return row;
    for (int32_t f = 0; f < clash; ++f) RemoveRowKeys(row, f);
    ForgetLockedRow(IdFromRow(row), Hdr(row)->OwnerThreadId);
    Hdr(row)->OwnerThreadId = 0;
    DeleteRow(row);
    return nullptr;
}

// BeginWrite stays held after a successful return, until EndNewRow or AbortNewRow. On refusal or
// an exception it is released here. The row gets a header but no data, no sequence numbers and no
// index keys.
uint8_t *TDBLiteTable::BeginNewRow(int32_t length, bool lock) {
    BeginWrite();
    try {
        const int32_t len = NewRowLength(length, "BeginNewRow");
        if (len < 0 || Damaged()) {
            EndWrite();
            return nullptr;
        }
        uint8_t *row = PlaceNewRow(len, lock);
        unfinishedRow_ = IdFromRow(row);
        return row;
    } catch (...) {
        EndWrite();
        throw;
    }
}

// Indexes the finished row and returns true when a key clash made it drop the row. EndWrite runs
// exactly once on every path, including a rethrown exception.
bool TDBLiteTable::EndNewRow(uint8_t *row) {
    bool dropped = false;
    unfinishedRow_ = 0;
    try {
        const int32_t clash = AddRowKeys(row, -1);
        if (clash != -1) {
            for (int32_t f = 0; f < clash; ++f) RemoveRowKeys(row, f);
            ForgetLockedRow(IdFromRow(row), Hdr(row)->OwnerThreadId);
            Hdr(row)->OwnerThreadId = 0;
            DeleteRow(row);
            dropped = true;
        }
    } catch (...) {
        EndWrite();
        throw;
    }
    EndWrite();
    return dropped;
}

// Exceptions from the cleanup are logged and swallowed so that EndWrite is still reached.
void TDBLiteTable::AbortNewRow(uint8_t *row) {
    unfinishedRow_ = 0;
    try {
        // Keys a caller added through SetFieldValue go with the row.
        RemoveRowKeys(row, -1);
        ForgetLockedRow(IdFromRow(row), Hdr(row)->OwnerThreadId);
        Hdr(row)->OwnerThreadId = 0;
        DeleteRow(row);
    } catch (...) {
        if (gLogs)
            gLogs->Log("DBLite", __LINE__, "AbortNewRow",
                       "DBLite: dropping an unfinished row failed", llError, Name);
    }
    EndWrite();
}

// Auto-increment fields ignore value and take the next number from the header's sequence. Types
// whose high byte is 0x11 or 0x12 take their width from the low byte, truncating value: type
// 0x1104 stores 0x100000005 as 5. A non-null *cursor is written at and then advanced by the
// field's Size, letting callers fill consecutive fields without looking up each address.
void TDBLiteTable::WriteFieldValue(uint8_t *row, uint8_t **cursor, uint32_t field, uint64_t value) {
    if (field >= FieldCount) return;
    uint8_t *addr = cursor && *cursor ? *cursor : GetFieldAddress(row, field, nullptr, false);
    const TDBLiteFieldDesc &f = Fields[field];
    TDBLiteHeader *p = Map->pHeader;
    if (f.Type == dftInt64 && f.AutoIncrement == 8) {
        Store<uint64_t>(addr, ++p->Seq64);
    } else if (f.Type == dftInt32 && f.AutoIncrement == 4) {
        Store<uint32_t>(addr, ++p->Seq32);
    } else if ((f.Type & 0xFF00) == 0x1100 || (f.Type & 0xFF00) == 0x1200) {
        switch (f.Type & 0xFF) {
        case 1: addr[0] = static_cast<uint8_t>(value); break;
        case 2: Store<uint16_t>(addr, static_cast<uint16_t>(value)); break;
        case 4: Store<uint32_t>(addr, static_cast<uint32_t>(value)); break;
        case 8: Store<uint64_t>(addr, value); break;
        default: break;
        }
    }
    if (cursor) *cursor = addr + f.Size;
}

// When assignIds is set, every auto-increment field lying wholly inside the row gets a fresh
// number, overwriting the copied bytes. Offsets include the 16-byte header: offset 40 with Size 8
// needs 32 data bytes, so a 30-byte row skips that field.
void TDBLiteTable::WriteRowData(uint8_t *row, const void *data, uint32_t length, bool assignIds) {
    // Never past the row's own data: the bytes after it belong to the next row.
    length = std::min<uint32_t>(length, Hdr(row)->uiRowFieldsSize);
    if (data && length) std::memcpy(row + 16, data, length);
    if (!assignIds) return;
    for (uint32_t f = 0; f < FieldCount; ++f) {
        const TDBLiteFieldDesc &d = Fields[f];
        if (FieldOffsets[f] < 0 ||
            static_cast<uint32_t>(FieldOffsets[f]) - 16 + d.Size > Hdr(row)->uiRowFieldsSize)
            continue;
        if ((d.Type == dftInt64 && d.AutoIncrement == 8) ||
            (d.Type == dftInt32 && d.AutoIncrement == 4))
            WriteFieldValue(row, nullptr, f, 0);
    }
}

// For a unique kind, a key already held by another row refuses the change before anything is
// written. Otherwise the old entry is removed, the value written and the new entry added. If that
// last add fails, false comes back with the new value written but not indexed.
bool TDBLiteTable::SetFieldValue(uint8_t *row, uint32_t field, uint64_t value) {
    if (field >= FieldCount) return false;
    const uint32_t kind = Fields[field].IndexKind;
    if (UniqueKind(kind)) {
        const uint64_t holder = FindIndexValue(field, value);
        if (holder != 0 && holder != IdFromRow(row)) return false;
    }
    if (kind != ikNone) RemoveRowKeys(row, static_cast<int32_t>(field));
    NoteWritten(kChangeInPlaceBytes);
    WriteFieldValue(row, nullptr, field, value);
    if (kind != ikNone && AddRowKeys(row, static_cast<int32_t>(field)) != -1) {
        if (gLogs)
            gLogs->Log("DBLite", __LINE__, "SetFieldValue", "DBLite: key could not be indexed",
                       llError, Name);
        return false;
    }
    return true;
}

// Only the three text types are written. A null cursor uses a local one, so callers may pass none.
void TDBLiteTable::SetFieldText(uint8_t *row, uint8_t **cursor, uint32_t field,
                                const QString &text) {
    if (field >= FieldCount) return;
    const TDBLiteFieldDesc &f = Fields[field];
    if (f.Type != dftVarUChar2 && f.Type != dftVarUChar1 && f.Type != dftUChar) return;
    uint8_t *local = nullptr;
    uint8_t **cur = cursor ? cursor : &local;
    if (!*cur) *cur = GetFieldAddress(row, field, nullptr, false);
    uint8_t *addr = *cur;
    // The text is cut to the field's maximum, and to the room left in the row.
    const uint8_t *rowEnd = row + 16 + Hdr(row)->uiRowFieldsSize;
    const int64_t room = rowEnd - addr;
    const uint32_t pw = FieldPrefixWidth(f.Type);
    if (f.Type == dftUChar) {
        // A fixed field is zero-filled and holds at most Size/2 - 1 UTF-16 units, keeping a
        // terminator. Size 20 takes 9 units. The whole field must lie inside the row.
        if (room < static_cast<int64_t>(f.Size) || f.Size < 2) return;
        const uint32_t chars = f.Size / 2;
        const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(text.size()), chars - 1);
        std::memset(addr, 0, f.Size);
        std::memcpy(addr, text.utf16(), 2 * n);
        *cur = addr + f.Size;
        return;
    }
    // Variable fields store a prefix of pw bytes holding 2n + 2, the text's bytes plus a 2-byte
    // terminator. A one-byte prefix caps n at 126 (prefix 254). The room cap gives, for 30 bytes
    // left and pw 2, n = 13 and a prefix of 28.
    int64_t n = std::min<int64_t>(text.size(), f.Size / 2 - 1);
    if (pw == 1) n = std::min<int64_t>(n, (255 - 2) / 2);
    n = std::min<int64_t>(n, (room - pw - 2) / 2);
    // When even an empty text would not fit, nothing is written and the cursor stays at the field.
    if (n < 0) return;
    const uint32_t prefix = static_cast<uint32_t>(2 * n + 2);
    if (pw == 1)
        addr[0] = static_cast<uint8_t>(prefix);
    else
        Store<uint16_t>(addr, static_cast<uint16_t>(prefix));
    std::memcpy(addr + pw, text.utf16(), static_cast<size_t>(2 * n));
    Store<uint16_t>(addr + pw + 2 * n, 0);
    *cur = addr + pw + prefix;
}

// Works only for tables with a fixed DataSize and copies min(DataSize, row size) bytes. Every
// unique key in the new bytes is checked first, so a refusal changes nothing. Fields among the
// first 64 whose key bytes are unchanged (and, for unique kinds, whose entry already names this
// row) keep their entries. All other fields are removed and added again.
bool TDBLiteTable::UpdateRow(uint8_t *row, const void *data) {
    if (DataSize < 0 || !row || !data || Damaged()) return false;
    const uint64_t self = IdFromRow(row);
    const auto *src = static_cast<const uint8_t *>(data);
    const uint32_t size =
        std::min<uint32_t>(static_cast<uint32_t>(DataSize), Hdr(row)->uiRowFieldsSize);
    // Fields (of the first 64) whose key is the same before and after and whose entry names
    // this row: their entries stay as they are. The others are taken out and put in again.
    uint64_t stays = 0;
    auto keyStays = [&](uint32_t f) {
        const int64_t at = static_cast<int64_t>(FieldOffsets[f]) - 16;
        if (at < 0) return false;
        const int64_t upTo = std::min<int64_t>(at + KeyWidth(f), size);
        // A key starting past the copied bytes is not overwritten and so counts as unchanged: with
        // size 100 and at 100, upTo equals at.
        return upTo <= at || std::memcmp(row + 16 + at, src + at, size_t(upTo - at)) == 0;
    };
    for (uint32_t f = 0; f < FieldCount; ++f) {
        if (!UniqueKind(Fields[f].IndexKind)) {
            if (f < 64 && Fields[f].IndexKind != ikNone && keyStays(f)) stays |= uint64_t(1) << f;
            continue;
        }
        const uint8_t *a = src + FieldOffsets[f] - 16;
        uint64_t holder = 0;
        switch (KeyWidth(f)) {
        case 1: holder = FindIndexValue(f, a[0]); break;
        case 2: holder = FindIndexValue(f, Load<uint16_t>(a)); break;
        case 4: holder = FindIndexValue(f, Load<uint32_t>(a)); break;
        case 8: holder = FindIndexValue(f, Load<uint64_t>(a)); break;
        case 16:
            holder = FindIndexValue128InMapping(
                f, TDBLiteKey128{Load<uint64_t>(a), Load<uint64_t>(a + 8)});
            break;
        default: break;
        }
        if (holder != 0 && holder != self) return false;
        if (f < 64 && holder == self && keyStays(f)) stays |= uint64_t(1) << f;
    }
    // The same bytes again, every entry in place: nothing to write.
    bool allStay = FieldCount <= 64;
    for (uint32_t f = 0; allStay && f < FieldCount; ++f)
        if (Fields[f].IndexKind != ikNone && !(stays >> f & 1) && IndexOf(f)) allStay = false;
    if (allStay && std::memcmp(row + 16, src, size) == 0) return true;
    NoteWritten(kChangeInPlaceBytes);
    auto reindexed = [&](uint32_t f) { return f >= 64 || !(stays >> f & 1); };
    // Keys are removed while the row still holds its old bytes, and added only after the copy.
    for (uint32_t f = 0; f < FieldCount; ++f)
        if (reindexed(f)) RemoveRowKeys(row, static_cast<int32_t>(f));
    std::memcpy(row + 16, src, size);
    for (uint32_t f = 0; f < FieldCount; ++f) {
        // Stops at the first field whose key cannot be added, logging it and returning false.
        if (!reindexed(f) || AddRowKeys(row, static_cast<int32_t>(f)) == -1) continue;
        if (gLogs)
            gLogs->Log("DBLite", __LINE__, "UpdateRow", "DBLite: key could not be indexed", llError,
                       Name);
        return false;
    }
    return true;
}

// Field -1 means every field; otherwise only that field. Returns the first field whose key was
// refused, or -1. Callers then remove the keys of fields below it, since the refused field has no
// new entry of its own.
int32_t TDBLiteTable::AddRowKeys(uint8_t *row, int32_t field) {
    const uint32_t from = field < 0 ? 0 : static_cast<uint32_t>(field);
    const uint32_t to = field < 0 ? FieldCount : std::min<uint32_t>(FieldCount, from + 1);
    uint64_t id = 0;
    for (uint32_t f = from; f < to; ++f) {
        TDBLiteIndex *idx = IndexOf(f);
        if (!idx) continue;
        if (id == 0) id = IdFromRow(row);
        const int32_t rc = idx->Insert(KeyOfRow(row, f), id);
        // A key that could not be stored is a failure for every kind: the row would be lost.
        if (rc == irNoMemory) return static_cast<int32_t>(f);
        // A non-unique B-tree refuses only when this row id is already listed under the key. Other
        // results and kinds pass.
        switch (Fields[f].IndexKind) {
        case ikBTreeUnique:
        case ikStdUnique:
            if (rc == irKeyPresent) return static_cast<int32_t>(f);
            break;
        case ikBTreeNonUnique:
            if (rc == irRowIdPresent) return static_cast<int32_t>(f);
            break;
        default: break;
        }
    }
    return -1;
}

// Takes the same field range as AddRowKeys. The keys are read from the row's current bytes, so
// this must run before those bytes change.
void TDBLiteTable::RemoveRowKeys(uint8_t *row, int32_t field) {
    const uint32_t from = field < 0 ? 0 : static_cast<uint32_t>(field);
    const uint32_t to = field < 0 ? FieldCount : std::min<uint32_t>(FieldCount, from + 1);
    uint64_t id = 0;
    for (uint32_t f = from; f < to; ++f) {
        TDBLiteIndex *idx = IndexOf(f);
        if (!idx) continue;
        if (id == 0) id = IdFromRow(row);
        const TDBLiteKey128 key = KeyOfRow(row, f);
        if (idx->Unique()) {
            // Only the entry that names this row: another row's key stays.
            idx->RemoveOfRow(key, id);
        } else {
            idx->Remove(key, id);
        }
    }
}

// Deleting the last normal row resets the header to an empty table, leaving the row bytes as they
// are. The next AllocateRow then starts again at BeginRows.
void TDBLiteTable::DeleteRow(uint8_t *row) {
    NoteWritten(kChangeInPlaceBytes);
    TDBLiteHeader *p = Map->pHeader;
    TDBLiteRowHeader *h = Hdr(row);
    const bool normal = h->Status == kRowNormal;
    if (normal && p->iRowCount <= 1) {
        p->iRowCount = 0;
        p->tFirstRowID = 0;
        p->tLastRowID = 0;
        p->tSearchRowID = 0;
        return;
    }
    const uint64_t id = IdFromRow(row);
    uint8_t *prev = h->uiPrevRowOff ? row - h->uiPrevRowOff : nullptr;
    uint8_t *next = h->uiNextRowOff ? row + h->uiNextRowOff : nullptr;
    const uint64_t fallback = prev ? IdFromRow(prev) : id;
    // Search and last ids fall back to the previous row, whose free space now includes the freed
    // bytes. When the row has no previous row, they keep its own id.
    if (p->tSearchRowID >= id) p->tSearchRowID = fallback;
    if (p->tLastRowID == id) p->tLastRowID = fallback;
    if (prev && next) {
        const uint32_t sum = static_cast<uint32_t>(h->uiPrevRowOff) + h->uiNextRowOff;
        // A middle row is bridged when the two offsets sum below 65536. 40000 + 30000 = 70000 does
        // not fit, so the row stays as a kRowLink node that keeps the chain joined.
        if (sum < 65536) {
            h->Status = kRowDeleted;
            Hdr(prev)->uiNextRowOff = static_cast<uint16_t>(sum);
            Hdr(next)->uiPrevRowOff = static_cast<uint16_t>(sum);
        } else {
            h->Status = kRowLink;
        }
    } else if (prev) {
        h->Status = kRowDeleted;
        Hdr(prev)->uiNextRowOff = 0;
    } else if (next) {
        // The first row stays as a zero-size link so that tFirstRowID still names a chain node.
        // AllocateRow can reuse its slot.
        h->Status = kRowLink;
        h->uiRowFieldsSize = 0;
    } else {
        h->Status = kRowLink;
        h->uiPrevRowOff = 0;
        h->uiNextRowOff = 0;
        h->uiRowFieldsSize = 0;
    }
    // Only normal rows are counted, so unchaining a link row leaves iRowCount unchanged.
    if (normal && p->iRowCount > 0) --p->iRowCount;
}

// Rows owned by a thread (locked) are skipped but still counted. The return is the number of rows
// matching the key. ikStdUnique and other kinds give 0.
int32_t TDBLiteTable::DeleteRowsByKey(uint32_t field, uint64_t key) {
    if (field >= FieldCount) return 0;
    TDBLiteHeader *p = Map->pHeader;
    auto dropRow = [&](uint8_t *row) {
        if (Hdr(row)->OwnerThreadId != 0) return;
        RemoveRowKeys(row, -1);
        DeleteRow(row);
    };
    int32_t count = 0;
    switch (Fields[field].IndexKind) {
    case ikNone:
    case ikBTreeUniqueT2: {
        const bool t2 = Fields[field].IndexKind == ikBTreeUniqueT2;
        // Row ids first, deletions after: a walk over rows being unchained could lose its way.
        std::vector<uint64_t> ids;
        for (uint8_t *row = t2 ? FindRowByKeyT2(field, key, nullptr)
                               : FindRowSequential(field, key, nullptr);
             row; row = t2 ? FindRowByKeyT2(field, key, row) : FindRowSequential(field, key, row))
            ids.push_back(IdFromRow(row));
        uint64_t survivor = 0;
        for (uint64_t id : ids) {
            ++count;
            // Once a deletion has reset the table to empty, the remaining ids point into released
            // space and are only counted.
            if (p->iRowCount == 0) // the table emptied itself: what is left is stale
                continue;
            uint8_t *row = RowFromId(id);
            if (Hdr(row)->Status == kRowNormal) dropRow(row);
            // Status is read after dropRow, so the survivor is the first matching row left
            // standing, that is, a locked one.
            if (survivor == 0 && Hdr(RowFromId(id))->Status == kRowNormal) survivor = id;
        }
        // The index names the key's first row only; when that row went and a later one stayed
        // (locked), the survivor becomes the entry, or no row of the key could be found again.
        if (t2 && survivor != 0 && p->iRowCount != 0) {
            TDBLiteIndex *idx = IndexOf(field);
            if (idx) {
                const TDBLiteKey128 k = KeyOfRow(RowFromId(survivor), field);
                // The survivor is entered only if no entry for the key remains, so an existing
                // entry is never replaced.
                if (idx->FindRowId(k) == 0) idx->Insert(k, survivor);
            }
        }
        return count;
    }
    case ikBTreeUnique: {
        uint8_t *row = FindRowByKey(field, key);
        if (!row) return 0;
        // Returns 1 even when the row is locked and therefore kept.
        dropRow(row);
        return 1;
    }
    case ikBTreeNonUnique: {
        const std::span<const uint64_t> found = FindIndexList(field, key);
        if (found.empty()) return 0;
        // Copy the ids: each deletion changes the index they are in.
        const std::vector<uint64_t> ids(found.begin(), found.end());
        for (uint64_t id : ids) {
            if (p->iRowCount == 0) break;
            uint8_t *row = RowFromId(id);
            if (Hdr(row)->Status == kRowNormal) dropRow(row);
        }
        return static_cast<int32_t>(ids.size());
    }
    default: return 0;
    }
}
