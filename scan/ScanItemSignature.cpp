// Signature holders, their rows in the sub-hash tables, and the reuse of the cached results of
// a file with the same content.
#include "scan/ScanItemSignature.h"

#include "scan/Scan.h"
#include "scan/ScanHooks.h"
#include "scan/pools/ScanGroup.h"

#include "core/DeleteUtils.h"
#include "core/Logs.h"
#include "database/DBLiteDatabase.h"
#include "database/DBLiteDesc.h"
#include "platform/FileSystem.h"

#include <QDir>

#include <cstring>

namespace {

// Scoped reader lock: BeginRead on construction and EndRead on destruction, so early returns and
// exceptions still release the table.
class ReadLock {
public:
    explicit ReadLock(TDBLiteTable &t) : t_(t) { t_.BeginRead(); }
    ~ReadLock() { t_.EndRead(); }

private:
    TDBLiteTable &t_;
};

// Scoped writer lock with the same pairing of BeginWrite and EndWrite.
class WriteLock {
public:
    explicit WriteLock(TDBLiteTable &t) : t_(t) { t_.BeginWrite(); }
    ~WriteLock() { t_.EndWrite(); }

private:
    TDBLiteTable &t_;
};

// Converts through uint32_t, so a negative id such as -1 becomes 0xFFFFFFFF rather than a
// sign-extended 64-bit key. Reads and deletes use the same key.
uint64_t FileIdKey(int32_t fileId) {
    return uint64_t(uint32_t(fileId));
}

#pragma pack(push, 1)
// Packed image sub-hash row: Spare is always written as 0, followed by one 64-bit word.
struct TISHRow {
    int32_t FileId;
    int32_t Spare;
    int64_t SubHash;
};
// Packed audio row: one 32-bit word per row, 24 rows per file.
struct TASHRow {
    int32_t FileId;
    uint32_t Word;
};
// Packed video row. MapNumber 0 selects map 0 and any other value selects map 1; NodeFlags bit 0
// holds Flag0 and bit 1 holds Flag1.
struct TVSHRow {
    int32_t FileId;
    int16_t Spare;
    int8_t MapNumber;
    int8_t NodeFlags;
    uint32_t FrameKey;
    uint32_t SubHash;
};
#pragma pack(pop)
// The rows are copied byte for byte using sizeof, so these sizes must match the stored row
// layouts.
static_assert(sizeof(TISHRow) == 16 && sizeof(TASHRow) == 8 && sizeof(TVSHRow) == 16);

// Reads up to count rows of a file id in chain order.
template <class Row, class Fn>
uint32_t ReadRows(TDBLiteTable &t, int32_t fileId, uint32_t count, Fn fn) {
    // Walks the file id's chain, passing the previous row back to FindRowByKeyT2, and stops at
    // count. Each row starts zeroed and copies at most the stored field size, so a shorter stored
    // row leaves its trailing fields at 0. The return value is the number delivered, which callers
    // compare with what they expected.
    ReadLock l(t);
    uint32_t found = 0;
    for (uint8_t *r = t.FindRowByKeyT2(0, FileIdKey(fileId), nullptr); r && found < count;
         r = t.FindRowByKeyT2(0, FileIdKey(fileId), r)) {
        Row row{};
        t.ReadRowData(r, &row,
                      std::min<uint32_t>(sizeof row, TDBLiteTable::Hdr(r)->uiRowFieldsSize));
        fn(row);
        ++found;
    }
    return found;
}

// Replaces the rows of a file id by rows; under one writer lock, so no reader sees a mix.
template <class Row>
void ReplaceRows(TDBLiteTable &t, int32_t fileId, const std::vector<Row> &rows) {
    // Old rows are deleted before the new ones are inserted, so a file id never holds both sets.
    WriteLock l(t);
    t.DeleteRowsByKey(0, FileIdKey(fileId));
    for (const Row &r : rows) t.InsertRow(&r, sizeof r, false);
}

// Every shortfall is logged under the method name LoadSubHash, together with the file id, the
// found count and the expected count.
void LogTooFew(const char *what, int32_t fileId, uint32_t found, uint32_t expected) {
    if (gLogs)
        gLogs->Log(
            "ScanItem", __LINE__, "LoadSubHash", what, llError,
            QStringLiteral("uiFK=%1 Found=%2 Expected=%3").arg(fileId).arg(found).arg(expected));
}

// Copies recursively: each folder is created before its content is copied into it. Symbolic links
// are skipped, so they are neither followed nor copied.
void CopyFolderContent(const QString &from, const QString &to) {
    QDir src(from);
    for (const QFileInfo &fi : src.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (fi.isSymLink()) continue;
        if (fi.isDir()) {
            platform::CreateDir(to + u'/' + fi.fileName());
            CopyFolderContent(fi.filePath(), to + u'/' + fi.fileName());
        } else {
            platform::CopyRegularFile(fi.filePath(), to + u'/' + fi.fileName(), false);
        }
    }
}

} // namespace

// ---- Holders ------------------------------------------------------------------------------------

void TImageItemSignature::Allocate(uint32_t count) {
    // Does nothing while a block exists, even for a different count. Otherwise it takes count
    // zeroed 64-bit words from Heap.
    if (Block) return;
    Block = static_cast<uint64_t *>(Heap->allocate(count * 8, alignof(uint64_t)));
    std::memset(Block, 0, count * 8);
    Count = count;
}

// Returns the block with the same size it was taken with and resets both fields, so a second Free
// does nothing.
void TImageItemSignature::Free() {
    if (Block) Heap->deallocate(Block, Count * 8, alignof(uint64_t));
    Block = nullptr;
    Count = 0;
}

// Two 32-bit words per 64-bit slot: even indices take the low half and odd ones the high half. For
// example, i = 3 reads Block[1] >> 32. An index past the end, or no block, gives 0.
uint32_t TImageItemSignature::Word(uint32_t i) const {
    if (!Block || i >= Count * 2) return 0;
    const uint64_t v = Block[i / 2];
    return i % 2 == 0 ? uint32_t(v) : uint32_t(v >> 32);
}

// 96 bytes are 24 words of 32 bits, the count loaded and stored for audio.
void TAudioItemSignature::Allocate() {
    if (Words) return;
    Words = static_cast<uint32_t *>(Heap->allocate(96, alignof(uint32_t)));
    std::memset(Words, 0, 96);
}

void TAudioItemSignature::Free() {
    if (Words) Heap->deallocate(Words, 96, alignof(uint32_t));
    Words = nullptr;
}

// Keeps only the first five words and moves them to another heap. The old block is freed before
// Heap is switched, so it goes back to the resource it came from. With Count set to 5,
// StoreSignatureToDb, which needs 10, no longer writes this holder.
void CopySignatureToHeap(TImageItemSignature &cell, std::pmr::memory_resource *heap) {
    if (!cell.Block) return;
    auto *small = static_cast<uint64_t *>(heap->allocate(40, alignof(uint64_t)));
    std::memcpy(small, cell.Block, 5 * sizeof(uint64_t));
    cell.Free();
    cell.Heap = heap;
    cell.Block = small;
    cell.Count = 5;
}

// For each map, the masked sub-hash is mapped to its frame. A key shared by several frames is
// removed: frames 10 and 20 with the same masked key leave no entry for it, so every remaining key
// names one frame. Both lookups are rebuilt when either is missing. The masked set and the plan
// are each built once, the plan only when its hook exists.
void BuildVideoLookups(TVideoItemSignature &h, uint32_t lookupMask, uint32_t setMask,
                       int32_t durationMs) {
    if (!h.Lookups[0] || !h.Lookups[1]) {
        for (int m = 0; m < 2; ++m) {
            auto lookup = std::make_unique<std::unordered_map<uint32_t, uint32_t>>();
            std::set<uint32_t> ambiguous;
            for (const auto &[frame, node] : h.Maps[m]) {
                const uint32_t key = node.SubHash & lookupMask;
                if (!lookup->emplace(key, frame).second) ambiguous.insert(key);
            }
            for (uint32_t key : ambiguous) lookup->erase(key);
            h.Lookups[m] = std::move(lookup);
        }
    }
    if (!h.MaskedSet) {
        h.MaskedSet = std::make_unique<std::set<uint32_t>>();
        for (const auto &map : h.Maps)
            for (const auto &[frame, node] : map) h.MaskedSet->insert(node.SubHash & setMask);
    }
    if (!h.Plan && gScanMediaHooks.InitVideoScanPlan)
        h.Plan = gScanMediaHooks.InitVideoScanPlan(durationMs);
}

// Counts the nodes with Flag0 set in one map; a map number outside 0 and 1 gives 0.
int32_t SumFrameFlags(const TVideoItemSignature &h, int32_t map) {
    if (map < 0 || map > 1) return 0;
    int32_t sum = 0;
    for (const auto &[frame, node] : h.Maps[map]) sum += node.Flag0;
    return sum;
}

// The pool kind picks the holder. Image and audio holders draw memory from the pool's heap, while
// the video holder takes none. An existing signature is kept, and other kinds get none.
void TScanItem::AllocSignature() {
    if (Signature()) return;
    std::pmr::memory_resource *heap = &Device->Pool->Heap;
    switch (PoolKind()) {
    case 1: SetSignature(std::make_unique<TImageItemSignature>(heap)); break;
    case 2: SetSignature(std::make_unique<TVideoItemSignature>()); break;
    case 3: SetSignature(std::make_unique<TAudioItemSignature>(heap)); break;
    default: break;
    }
}

// Only image and audio holders have a word block; for videos nothing happens.
void TScanItem::AllocSubHashes(uint32_t count) {
    if (auto *img = dynamic_cast<TImageItemSignature *>(Signature()))
        img->Allocate(count);
    else if (auto *aud = dynamic_cast<TAudioItemSignature *>(Signature()))
        aud->Allocate();
}

// Replacing the holder with null releases the signature.
void TScanItem::FreeSignature() {
    SetSignature(nullptr);
}

// ---- Rows ---------------------------------------------------------------------------------------

int32_t TScanItem::LoadSignatureFromDb(uint32_t count) {
    // Returns the number of words or nodes loaded, 0 when the signature was already held, and -1
    // when there is no database, no rows or too few rows. A partial load is freed, so a signature
    // is either whole or absent. The holder is allocated even when there is no database.
    AllocSignature();
    if (!DbLite) return -1;
    const int32_t fileId = Row.FileId;
    if (auto *img = dynamic_cast<TImageItemSignature *>(Signature())) {
        // An already-held block returns 0, not its count. This is why CopyFromSameContentRow frees
        // and reallocates before loading.
        if (img->Block) return 0;
        img->Allocate(count);
        const uint32_t found =
            ReadRows<TISHRow>(*DbLite->pTISH, fileId, count, [&, i = 0u](const TISHRow &r) mutable {
                img->Block[i++] = uint64_t(r.SubHash);
            });
        if (found < count) {
            LogTooFew("Too few image SubHash in database", fileId, found, count);
            img->Free();
            return -1;
        }
        return int32_t(count);
    }
    if (auto *aud = dynamic_cast<TAudioItemSignature *>(Signature())) {
        if (aud->Words) return 0;
        aud->Allocate();
        const uint32_t found =
            ReadRows<TASHRow>(*DbLite->pTASH, fileId, 24,
                              [&, i = 0u](const TASHRow &r) mutable { aud->Words[i++] = r.Word; });
        if (found < 24) {
            LogTooFew("Too few audio SubHash in database", fileId, found, 24);
            aud->Free();
            return -1;
        }
        return 24;
    }
    if (auto *vid = dynamic_cast<TVideoItemSignature *>(Signature())) {
        // Video expects Media().SignatureSize nodes and ignores count.
        if (vid->NodeCount() != 0) return 0;
        const uint32_t expected = Media().SignatureSize;
        const uint32_t found =
            ReadRows<TVSHRow>(*DbLite->pTVSH, fileId, expected, [&](const TVSHRow &r) {
                TVideoNode n;
                n.SubHash = r.SubHash;
                n.Flag0 = r.NodeFlags & 1;
                n.Flag1 = (r.NodeFlags >> 1) & 1;
                // A repeated frame key in the same map overwrites the earlier node, so the node
                // count can end up below the rows found.
                vid->Maps[r.MapNumber == 0 ? 0 : 1][r.FrameKey] = n;
            });
        // A signature with rows missing is no signature: it would compare as a shorter video.
        if (expected == 0 || found < expected) {
            if (expected != 0)
                LogTooFew("Too few video SubHash in database", fileId, found, expected);
            vid->Maps[0].clear();
            vid->Maps[1].clear();
            return -1;
        }
        return int32_t(vid->NodeCount());
    }
    return -1;
}

// Images store only their first 10 words and need at least 10; audio stores 24 words. Videos store
// every node of both maps with their flags packed into NodeFlags. An empty holder writes nothing,
// leaving the old rows in place.
void TScanItem::StoreSignatureToDb() {
    if (!DbLite || !Signature()) return;
    const int32_t fileId = Row.FileId;
    if (auto *img = dynamic_cast<TImageItemSignature *>(Signature())) {
        if (!img->Block || img->Count < 10) return;
        std::vector<TISHRow> rows;
        for (uint32_t i = 0; i < 10; ++i) rows.push_back({fileId, 0, int64_t(img->Block[i])});
        ReplaceRows(*DbLite->pTISH, fileId, rows);
    } else if (auto *aud = dynamic_cast<TAudioItemSignature *>(Signature())) {
        if (!aud->Words) return;
        std::vector<TASHRow> rows;
        for (uint32_t i = 0; i < 24; ++i) rows.push_back({fileId, aud->Words[i]});
        ReplaceRows(*DbLite->pTASH, fileId, rows);
    } else if (auto *vid = dynamic_cast<TVideoItemSignature *>(Signature())) {
        if (vid->NodeCount() == 0) return;
        std::vector<TVSHRow> rows;
        for (int m = 0; m < 2; ++m)
            for (const auto &[frame, n] : vid->Maps[m])
                rows.push_back({fileId, 0, int8_t(m), int8_t((n.Flag0 ? 1 : 0) | (n.Flag1 ? 2 : 0)),
                                frame, n.SubHash});
        ReplaceRows(*DbLite->pTVSH, fileId, rows);
    }
}

// Looks for another row with the same Hash2, the same file size and a non-zero signature size. The
// first one that is not the item's own row is returned. 0 means none, or that no Hash2 is stored.
uint64_t TScanItem::FindSameContentRow() {
    if (Row.Hash2Stored == 0 || !DbLite) return 0;
    TDBLiteTable &tf = *DbLite->pTF;
    ReadLock l(tf);
    TDBLiteKeyCursor cursor;
    for (uint8_t *r = tf.FindNextRowByKey(kTFHash2Field, uint64_t(Row.Hash2), cursor); r;
         r = tf.FindNextRowByKey(kTFHash2Field, uint64_t(Row.Hash2), cursor)) {
        TTFRow other;
        tf.ReadRowData(r, &other, sizeof other);
        const uint64_t id = tf.IdFromRow(r);
        if (other.FileSize == int64_t(Size) && other.SignatureSize != 0 && id != RowId) return id;
    }
    return 0;
}

void TScanItem::CopyFromSameContentRow(uint64_t rowId) {
    if (!DbLite || rowId == 0) return;
    // The item's own row is saved first, so its key and status can be put back after the twin's
    // facts are copied in.
    const TTFRowCore own = Row;
    TTFRow other;
    {
        TDBLiteTable &tf = *DbLite->pTF;
        ReadLock l(tf);
        uint8_t *r = tf.RowFromId(rowId);
        // A twin row that is no longer in the normal state is skipped entirely.
        if (TDBLiteTable::Hdr(r)->Status != kRowNormal) return;
        tf.ReadRowData(r, &other, sizeof other);
    }
    // The twin's facts under the item's own key.
    CopyInRow(other);
    // The row keeps the item's own file id, gets a new stamp and keeps its own status.
    Row.FileId = own.FileId;
    StampRow();
    Row.Status = own.Status;
    // The sub-hash rows first: the row may claim a signature only once its rows are there.
    AllocSignature();
    bool copied = false;
    {
        const int32_t ownId = Row.FileId;
        // Loading runs under the twin's file id, so its sub-hash rows are read.
        Row.FileId = other.FileId; // load from the twin's rows
        // Freeing and reallocating makes LoadSignatureFromDb really load, instead of returning 0
        // for a signature already held.
        FreeSignature();
        AllocSignature();
        // Images load 10 words, the count StoreSignatureToDb writes. Audio and video loading do
        // not use the count.
        const int32_t loaded = PoolKind() == 1 ? LoadSignatureFromDb(10) : LoadSignatureFromDb();
        // The own id is restored before storing, so the copied rows are written under the item's
        // key.
        Row.FileId = ownId;
        if (loaded > 0) {
            StoreSignatureToDb();
            copied = true;
        }
    }
    // Without copied rows, the signature size is set to 0 so the row claims no signature.
    if (!copied) {
        EditMedia().SignatureSize = 0;
        FreeSignature();
    }
    // The metadata flag stays the item's own until its TM row exists.
    Row.MetadataStored = own.MetadataStored;
    // The row is written only after its sub-hash rows, and the metadata flag is settled before it.
    WriteRow();

    // Thumbnails of the twin, into the item's own (emptied) folder.
    const QString mine = GetThumbnailCachePath();
    const QString theirs = ThumbnailCachePathOf(TDBLiteKey128{other.KeyLo, other.KeyHi}, *Card);
    const QString myFolder = mine.left(mine.lastIndexOf(u'/'));
    const QString theirFolder = theirs.left(theirs.lastIndexOf(u'/'));
    // When both keys lead to the same folder, nothing is copied. Otherwise the item's folder is
    // emptied and both chains are created before copying.
    if (myFolder != theirFolder) {
        QDir(myFolder).removeRecursively();
        platform::CreateDirChain(myFolder);
        platform::CreateDirChain(theirFolder);
        CopyFolderContent(theirFolder, myFolder);
    }

    // Metadata is copied only when the item has none of its own and the twin has a stored record.
    // The twin's record is loaded by the twin's file id and stored again under the item's own id.
    if (!own.MetadataStored && other.MetadataStored && !Metadata()) {
        auto m = std::make_unique<TScanItemMetadata>();
        if (LoadMetadataFromDb(*m, other.FileId)) {
            m->FileId = Row.FileId;
            StoreMetadataToDb(*m);
            SetMetadata(std::move(m));
        }
    }
}
