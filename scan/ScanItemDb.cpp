// The item's row in the signature cache: finding, creating, validating and updating its TF row,
// the rows that depend on its file id, its analysis status and its metadata (TM).
#include "scan/ScanItem.h"

#include "scan/Scan.h"
#include "scan/ScanHooks.h"
#include "scan/pools/ScanGroup.h"

#include "core/DateWord.h"
#include "core/ExceptionEx.h"
#include "core/FuzzyText.h"
#include "core/Logs.h"
#include "database/DBLiteDatabase.h"
#include "filetypes/IdCards.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace {

constexpr uint32_t kFieldStatus = 6;
constexpr uint32_t kFieldMetadataStored = 12;
constexpr uint32_t kFieldFileId = 24;
// TM texts are cut to the field's 49 characters.
constexpr int kTMTextChars = 49;

class ReadLock {
public:
    explicit ReadLock(TDBLiteTable &t) : t_(t) { t_.BeginRead(); }
    ~ReadLock() { t_.EndRead(); }

private:
    TDBLiteTable &t_;
};

class WriteLock {
public:
    explicit WriteLock(TDBLiteTable &t) : t_(t) { t_.BeginWrite(); }
    ~WriteLock() { t_.EndWrite(); }

private:
    TDBLiteTable &t_;
};

TDBLiteTable *TF() {
    return DbLite ? DbLite->pTF : nullptr;
}

// The row at a stored id when it is still a live row of this key; a row id can outlive its row
// (a cleared cache), so the key is checked before the row is trusted.
uint8_t *RowOfId(TDBLiteTable &t, uint64_t rowId, const TDBLiteKey128 &key) {
    uint8_t *row = nullptr;
    try {
        row = t.RowFromId(rowId);
    } catch (const ExceptionEx &) {
        return nullptr;
    }
    if (TDBLiteTable::Hdr(row)->Status != kRowNormal) return nullptr;
    TTFRow head;
    t.ReadRowData(row, &head, 16);
    return head.KeyLo == key.Lo && head.KeyHi == key.Hi ? row : nullptr;
}

uint64_t FileIdKey(int32_t fileId) {
    return uint64_t(uint32_t(fileId));
}

} // namespace

bool TScanItem::CopyRowIfFree(const uint8_t *row) {
    const uint32_t owner = TDBLiteTable::Hdr(row)->OwnerThreadId;
    if (owner != 0 && owner != TDBLiteTable::CallingThreadId()) return false;
    TTFRow copy;
    DbLite->pTF->ReadRowData(row, &copy, sizeof copy);
    CopyInRow(copy);
    return true;
}

bool TScanItem::CreateDbRow(bool lock, bool retry) {
    TDBLiteTable *tf = TF();
    if (!tf) return false;
    const TDBLiteKey128 key = Key();
    ClearRowFacts();
    Row.FileId = 0;
    StampRow();
    const TTFRow fresh = TableRow(key);
    bool inserted = false;
    {
        WriteLock l(*tf);
        uint8_t *row = tf->InsertRow(&fresh, sizeof fresh, lock);
        if (row) {
            RowId = tf->IdFromRow(row);
            Row.FileId = int32_t(tf->GetFieldValue(row, kFieldFileId));
            inserted = true;
        } else {
            RowId = 0;
        }
    }
    if (!inserted && retry) FindDbRow(true);
    return inserted;
}

void TScanItem::CopyLookedUpRow(const uint8_t *row, size_t bytes) {
    if (row && RowId != 0 && bytes >= 16 + sizeof(TTFRow))
        CopyLookedUpRow(Key(), row, bytes);
    else
        FindDbRowOf(true, true);
}

void TScanItem::CopyLookedUpRow(const TDBLiteKey128 &key, const uint8_t *row, size_t bytes) {
    if (row && RowId != 0 && bytes >= 16 + sizeof(TTFRow)) {
        const TDBLiteRowHeader *h = TDBLiteTable::Hdr(row);
        TTFRow copy;
        std::memcpy(&copy, row + 16, sizeof copy);
        if (h->Status == kRowNormal && h->uiRowFieldsSize >= sizeof copy &&
            copy.KeyLo == key.Lo && copy.KeyHi == key.Hi &&
            (h->OwnerThreadId == 0 || h->OwnerThreadId == TDBLiteTable::CallingThreadId())) {
            CopyInRow(copy);
            if (!RowIsOfFile()) {
                EraseRowFilesAndDependencies();
                // The row went away meanwhile: the copy still holds the other version's facts.
                if (!RowIsOfFile()) ClearRowFacts();
            }
            return;
        }
    }
    FindDbRowOf(true, true);
}

void TScanItem::FindDbRow(bool wait) {
    FindDbRowOf(wait, false);
}

void TScanItem::FindDbRowOf(bool wait, bool byIndex) {
    TDBLiteTable *tf = TF();
    if (!tf) return;
    const TDBLiteKey128 key = Key();
    int32_t attempt = 0;
    for (;;) {
        bool blocked = false;
        bool foundByKey = false;
        bool copied = false;
        {
            ReadLock l(*tf);
            if (RowId != 0) {
                if (uint8_t *row = RowOfId(*tf, RowId, key)) {
                    copied = !(blocked = !CopyRowIfFree(row));
                    foundByKey = byIndex;
                } else {
                    RowId = 0; // stale: look the key up again
                }
            }
            if (RowId == 0) {
                if (uint8_t *row = tf->FindRowByKey128(0, key)) {
                    RowId = tf->IdFromRow(row);
                    copied = !(blocked = !CopyRowIfFree(row));
                    foundByKey = true;
                }
            }
        }
        // A row of another version of the file, however it was reached (its key, or an id
        // kept while another item of the same path or another program rewrote it): its hashes
        // and dependent rows go before anything reads them. A row found by its key but held by
        // another thread is checked here too (the erase reads it whoever holds it).
        if ((foundByKey || copied) && !RowIsOfFile()) {
            EraseRowFilesAndDependencies();
            // The row went away meanwhile: the copy still holds the other version's facts.
            if (!RowIsOfFile()) ClearRowFacts();
        }
        if (!wait || !blocked) return;
        ++attempt;
        std::this_thread::sleep_for(std::chrono::milliseconds(100 * attempt));
        if (attempt >= kFindRowAttempts) wait = false; // one more try, then give up
    }
}

void TScanItem::LookUpRowId() {
    TDBLiteTable *tf = TF();
    if (!tf) return;
    const TDBLiteKey128 key = Key();
    ReadLock l(*tf);
    // The likely row: CopyLookedUpRow compares its key and looks the key up again on a clash.
    RowId = tf->FindLikelyIndexValue128(0, key);
}

void TScanItem::FindDbRowShared() {
    TDBLiteTable *tf = TF();
    if (!tf) return;
    const TDBLiteKey128 key = Key();
    ReadLock l(*tf);
    uint8_t *row = tf->FindRowByKey128(0, key);
    RowId = row ? tf->IdFromRow(row) : 0;
}

bool TScanItem::EraseRowFilesAndDependencies() {
    TDBLiteTable *tf = TF();
    if (!tf) return true;
    const TDBLiteKey128 key = Key();
    WriteLock l(*tf);
    uint8_t *row = tf->FindRowByKey128(0, key);
    if (!row) {
        RowId = 0;
        return true;
    }
    TTFRow stored;
    tf->ReadRowData(row, &stored, sizeof stored);
    CopyInRow(stored);
    if (RowIsOfFile()) {
        RowId = tf->IdFromRow(row);
        return RowId == 0;
    }
    if (gLogs)
        gLogs->Log("ScanItem", __LINE__, "EraseRowFilesAndDependencies", "Obsoleted row erased.",
                   llVerbose, GetLogText(2));
    // Every kind's rows go: a file id keeps its rows across scans of other kinds, and a row of
    // the old content must never pass for the new one.
    DeleteDependentRows(Row.FileId);
    ClearRowFacts();
    StampRow();
    const TTFRow cleared = TableRow(key);
    tf->UpdateRow(row, &cleared);
    return RowId == 0;
}

TTFRowStamp TScanItem::FileStamp() const {
    TTFRowStamp s;
    s.FileSize = int64_t(Size);
    s.LastWrite = int64_t(LastWrite);
    s.ChangeTime = int64_t(ChangeTime);
    s.FileDevice = DeviceId;
    s.FileInode = Inode;
    return s;
}

bool TScanItem::RowIsOfFile(const TTFRow &row) const {
    return StampOfRow(row) == FileStamp();
}

void TScanItem::StampRow(TTFRow &row) const {
    const TTFRowStamp s = FileStamp();
    row.FileSize = s.FileSize;
    row.LastWrite = s.LastWrite;
    row.ChangeTime = s.ChangeTime;
    row.FileDevice = s.FileDevice;
    row.FileInode = s.FileInode;
}

void TScanItem::DeleteDependentRows(int32_t fileId) {
    if (!DbLite || fileId == 0) return;
    for (TDBLiteTable *t : {DbLite->pTISH, DbLite->pTVSH, DbLite->pTASH, DbLite->pTM}) {
        if (!t) continue;
        WriteLock l(*t);
        t->DeleteRowsByKey(0, FileIdKey(fileId));
    }
}

void TScanItem::WriteRow() {
    TDBLiteTable *tf = TF();
    if (!tf || RowId == 0) return;
    const TDBLiteKey128 key = Key();
    WriteLock l(*tf);
    uint8_t *row = RowOfId(*tf, RowId, key);
    if (!row) return;
    TTFRow copy = TableRow(key);
    // The exclusion of this scan's filters is not a fact of the file: the table keeps its own.
    if (copy.Status == dsExcluded) copy.Status = int8_t(tf->GetFieldValue(row, kFieldStatus));
    tf->UpdateRow(row, &copy);
}

void TScanItem::SetDbStatus(int8_t status) {
    if (RowId == 0) CreateDbRow(false, true);
    if (Row.Status == status) return;
    if (TDBLiteTable *tf = TF(); tf && RowId != 0) {
        const TDBLiteKey128 key = Key();
        WriteLock l(*tf);
        if (uint8_t *row = RowOfId(*tf, RowId, key))
            tf->SetFieldValue(row, kFieldStatus, uint8_t(status));
    }
    Row.Status = status;
}

bool TScanItem::IsProcessable() const {
    if (ContentFailed()) return false;
    // Failed in this scan: kept in memory only, whether or not the item has a row yet.
    if (Row.Status == dsExcluded) return false;
    if (RowId == 0) return true;
    switch (Row.Status) {
    case dsNone: return true;
    case dsSignatureFailed: return Criteria().iMode != 1;
    case dsInfoFailed: return Criteria().iMode == 0;
    default: return false;
    }
}

bool TScanItem::IsInDb(int32_t hashKind) const {
    if (RowId == 0) return false;
    switch (hashKind) {
    case 1: return Row.Hash1Stored != 0;
    case 2: return Row.Hash2Stored != 0;
    case 3: return Row.Hash3Stored != 0;
    case 12: return Row.Hash1Stored != 0 && Row.Hash2Stored != 0;
    default: return false;
    }
}

bool TScanItem::NeedsInfo() const {
    const TCritDerived *b = Criteria().Block(Card->FT);
    return b && b->bInfoCritModeNotSimilar;
}

bool TScanItem::NeedsMetadata() const {
    const TCritDerived *b = Criteria().Block(Card->FT);
    return b && b->bMetadataCritModeMedia;
}

bool TScanItem::RetrieveInfo(uint32_t flags) {
    if (!Metadata()) SetMetadata(std::make_unique<TScanItemMetadata>());
    TScanItemMetadata &m = *Metadata();
    if (RowId == 0) CreateDbRow(false, true);
    if (Card->Metadata == 0) return false;
    bool result = false;
    if (flags & 1) {
        LoadMetadataFromDb(m, Row.FileId);
        result = m.Loaded;
    }
    // Without a metadata reader nothing is stored: an empty row would stand for the file's
    // metadata in every later scan.
    if ((flags & 2) && !m.Loaded && gScanMediaHooks.ReadMetadata) {
        uint32_t mask = 0;
        switch (Card->FT) {
        case FtImage: mask = 0x2000700; break;
        case FtVideo: mask = 0x2000300; break;
        case FtAudio: mask = 0x80FC000; break;
        default: break;
        }
        TMediaMetadataValues v;
        gScanMediaHooks.ReadMetadata(*this, CacheFile4Analysis(true), mask, v);
        m.FileId = Row.FileId;
        const platform::FILETIME ft{uint32_t(v.DateTaken), uint32_t(v.DateTaken >> 32)};
        m.Date = int32_t(FileTimeToUnixTime(&ft));
        m.Latitude = v.Latitude;
        m.Longitude = v.Longitude;
        m.Value1 = v.Altitude;
        m.Value2 = v.Year;
        m.Value3 = v.Track;
        for (int i = 0; i < 7; ++i) m.Texts[i] = v.Texts[i];
        m.Loaded = true;
        StoreMetadataToDb(m);
        result = true;
    }
    if (TScanItemTexts *texts = Texts(); texts && result) {
        const int32_t nf = Scan()->Settings.StrDistFilter;
        texts->Text[4] = NormalizeText(m.Texts[0] + m.Texts[1], nf);
        for (int i = 0; i < 5; ++i) texts->Text[5 + i] = NormalizeText(m.Texts[2 + i], nf);
    }
    return result;
}

bool TScanItem::LoadMetadataFromDb(TScanItemMetadata &m, int32_t fileId) {
    TDBLiteTable *tm = DbLite ? DbLite->pTM : nullptr;
    if (!tm) return false;
    ReadLock l(*tm);
    uint8_t *row = tm->FindRowByKey(0, FileIdKey(fileId));
    if (!row) return false;
    uint8_t numbers[24] = {};
    tm->ReadRowData(row, numbers, std::min<uint32_t>(24, TDBLiteTable::Hdr(row)->uiRowFieldsSize));
    std::memcpy(&m.FileId, numbers, 4);
    std::memcpy(&m.Date, numbers + 4, 4);
    std::memcpy(&m.Latitude, numbers + 8, 4);
    std::memcpy(&m.Longitude, numbers + 12, 4);
    std::memcpy(&m.Value1, numbers + 16, 2);
    std::memcpy(&m.Spare, numbers + 18, 2);
    std::memcpy(&m.Value2, numbers + 20, 2);
    std::memcpy(&m.Value3, numbers + 22, 2);
    uint8_t *cursor = nullptr;
    for (uint32_t f = 0; f < 7; ++f) m.Texts[f] = tm->GetFieldText(row, &cursor, 8 + f);
    m.Loaded = true;
    return true;
}

void TScanItem::StoreMetadataToDb(const TScanItemMetadata &m) {
    TDBLiteTable *tm = DbLite ? DbLite->pTM : nullptr;
    if (!tm) return;
    // The row's size from the texts as they are stored (cut to the field), so a long tag can
    // never make a row larger than the table allows.
    int32_t chars = 0;
    for (const QString &t : m.Texts) chars += int32_t(std::min<qsizetype>(t.size(), kTMTextChars));
    {
        TDBLiteNewRow nr(*tm, 45 + 2 * chars, false);
        uint8_t *row = nr.Row();
        if (!row) return;
        uint8_t numbers[24];
        std::memcpy(numbers, &m.FileId, 4);
        std::memcpy(numbers + 4, &m.Date, 4);
        std::memcpy(numbers + 8, &m.Latitude, 4);
        std::memcpy(numbers + 12, &m.Longitude, 4);
        std::memcpy(numbers + 16, &m.Value1, 2);
        std::memcpy(numbers + 18, &m.Spare, 2);
        std::memcpy(numbers + 20, &m.Value2, 2);
        std::memcpy(numbers + 22, &m.Value3, 2);
        tm->WriteRowData(row, numbers, 24, false);
        uint8_t *cursor = nullptr;
        for (uint32_t f = 0; f < 7; ++f) tm->SetFieldText(row, &cursor, 8 + f, m.Texts[f]);
        nr.End();
    }
    if (Row.MetadataStored) return;
    Row.MetadataStored = 1;
    if (TDBLiteTable *tf = TF(); tf && RowId != 0) {
        const TDBLiteKey128 key = Key();
        WriteLock l(*tf);
        if (uint8_t *row = RowOfId(*tf, RowId, key))
            tf->SetFieldValue(row, kFieldMetadataStored, 1);
    }
}
