// One accepted file of a scan: its facts as found, where it really lives (link target, device
// object, archive member), its file-type card, a copy of its row in the signature cache with the
// row's id, its metadata and signature holder, and its display state. Items are built by the
// pools' identification (first constructor) or by the identical-content hash workers (second),
// owned by their drive share, put into groups (ScanGroupItems.h), compared and shown.
//
// The item's identity in the signature cache and the thumbnail cache is its key: XXH3-128
// (seed 0) of the UTF-16LE units of its full path, case kept, low 64 bits first.
#pragma once

#include "core/StringsBank.h"
#include "database/DBLiteIndex.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>

class QImage;
namespace platform {
struct FileFacts;
}
class TGroopPoolDevice;
class TGroupPool;
class TScan;
class TScanCriteria;
class TScanItem;
struct TScanItemLink;
struct ExtIdCard;
namespace nsScan {
class TGroupItems;
}

// A TF row as the table stores it (120 bytes, the table's field order).
#pragma pack(push, 1)
struct TTFRow {
    uint64_t KeyLo = 0; // field 0: the item key, low half first
    uint64_t KeyHi = 0;
    int64_t FileSize = 0;  // 1
    int64_t LastWrite = 0; // 2: FILETIME
    int64_t Hash1 = 0;     // 3..5: content hashes
    int64_t Hash2 = 0;
    int64_t Hash3 = 0;
    int8_t Status = 0; // 6: analysis status (eDbStatus)
    int8_t Channels = 0;
    int8_t Hash1Stored = 0; // 8..10
    int8_t Hash2Stored = 0;
    int8_t Hash3Stored = 0;
    int8_t InfoStored = 0;     // 11
    int8_t MetadataStored = 0; // 12: a TM row exists for the file id
    int8_t ExtraByteA = 0;     // 13: the algorithm of the content hashes
    uint16_t SignatureSize = 0; // 14: not 0 when a signature is cached (videos: TVSH rows)
    int8_t ExtraByteB = 0;
    int8_t Rotation = 0;
    uint16_t Width = 0;
    uint16_t Height = 0;
    uint32_t Rate = 0;
    uint32_t Bitrate = 0;
    int32_t DurationMs = 0;
    int32_t AudioValue = 0;
    int32_t CodecId = 0; // 23
    int32_t FileId = 0;  // 24: assigned by the table when the row is inserted
    // 25..27: which file the row was made for. Size and last-write time alone can be put back
    // (touch -r, cp -p) or shared by two files swapped by renaming; the change time cannot be
    // set back and the inode tells the files apart. 0 where the file system has no inodes
    // (archive members, device objects).
    int64_t ChangeTime = 0;
    uint64_t FileDevice = 0;
    uint64_t FileInode = 0;

    TDBLiteKey128 Key() const { return TDBLiteKey128{KeyLo, KeyHi}; }
    // Fields 3 to 23 (hashes to codec) to 0.
    void ClearFacts();
};
#pragma pack(pop)
static_assert(sizeof(TTFRow) == 120, "the TF row is 120 bytes");

// The media facts of a TF row (fields 7 and 14..23). Only the media pools find them, so an
// item keeps them apart (TScanItem::Media) and a file of an identical-content scan carries none.
struct TTFRowMedia {
    uint32_t Rate = 0;
    uint32_t Bitrate = 0;
    int32_t DurationMs = 0;
    int32_t AudioValue = 0;
    int32_t CodecId = 0;
    uint16_t Width = 0;
    uint16_t Height = 0;
    uint16_t SignatureSize = 0;
    int8_t Channels = 0;
    int8_t ExtraByteB = 0;
    int8_t Rotation = 0;
    // The row's five "stored" fields as the table held them, for a row whose fields hold other
    // values than 0 and 1 (TTFRowCore::OddStored; all 0 otherwise): the item's copy keeps them
    // as bits, and the row goes back with the values it came with.
    uint8_t StoredBytes[5] = {};

    bool IsEmpty() const;
};

// Which file version a TF row was made for (fields 1, 2 and 25..27). Size and last-write time
// alone can be put back (touch -r, cp -p) or shared by two files swapped by renaming; the change
// time cannot be set back and the inode tells the files apart.
struct TTFRowStamp {
    int64_t FileSize = 0;
    int64_t LastWrite = 0;
    int64_t ChangeTime = 0;
    uint64_t FileDevice = 0;
    uint64_t FileInode = 0;

    bool operator==(const TTFRowStamp &) const = default;
    // A stamp no file has (no size is 2^64 - 1): a row written with it is of no file, so a later
    // scan drops its hashes, signatures and metadata instead of trusting them.
    static TTFRowStamp OfNoFile() {
        TTFRowStamp s;
        s.FileSize = -1;
        return s;
    }
};

TTFRowStamp StampOfRow(const TTFRow &row);

// The rest of a TF row without its key and stamp: the item's own copy, in an order that leaves
// no holes (the 8-byte fields stay aligned where the item places the row at an 8-byte boundary).
// The item's path gives the key and its own facts stand for the stamp (TableRow joins them).
// The five "stored" fields are flags, one bit each here (every reader asks only whether they are
// set); they share a byte, so like the rest of the row they are written by one thread at a time.
// A table row whose fields hold other values keeps them in its media facts
// (TTFRowMedia::StoredBytes), from which JoinTFRow gives each back while its flag is unchanged.
#pragma pack(push, 1)
struct TTFRowCore {
    int64_t Hash1 = 0;
    int64_t Hash2 = 0;
    int64_t Hash3 = 0;
    int32_t FileId = 0;
    int8_t Status = 0;
    uint8_t Hash1Stored : 1 = 0;
    uint8_t Hash2Stored : 1 = 0;
    uint8_t Hash3Stored : 1 = 0;
    uint8_t InfoStored : 1 = 0;
    uint8_t MetadataStored : 1 = 0;
    uint8_t OddStored : 1 = 0; // the row's stored fields are in TTFRowMedia::StoredBytes
    int8_t ExtraByteA = 0;

    // The hashes, the status, the flags and the hash algorithm to 0 (the core's share of
    // TTFRow::ClearFacts).
    void ClearFacts();
};
#pragma pack(pop)
static_assert(sizeof(TTFRowCore) == 31, "the row's core has no holes");

// A table row from its parts, and its parts from a table row (the key: TTFRow::Key, the stamp:
// StampOfRow).
TTFRow JoinTFRow(const TDBLiteKey128 &key, const TTFRowCore &core, const TTFRowMedia &media,
                 const TTFRowStamp &stamp);
void SplitTFRow(const TTFRow &row, TTFRowCore &core, TTFRowMedia &media);

// Analysis status of a cached file. dsExcluded is the scan's own filter verdict: it lives in the
// item's row copy only and is never written to the table.
enum eDbStatus : int8_t { dsNone = 0, dsSignatureFailed = 1, dsInfoFailed = 2, dsExcluded = 3 };

// Texts for the property and tag criteria, present only when the criteria compare texts.
struct TScanItemTexts {
    // 0 name lower case, 1 name without extension, 2 extension with its dot, 3 folder lower
    // case, 4 camera model + serial (normalised), 5..9 title, album, artist, genre, comment.
    QString Text[10];
};

struct TScanItemLinkTarget {
    int64_t Size = -1; // -1: the target cannot be read
    QString Path;
};

// A file on a portable device (built by the device identification, owned by the item).
struct TScanItemDeviceObject {
    QString DeviceName;
    QString ObjectId;
    QString ObjectPath;
    uint8_t CopyState = 0; // 0 no local copy yet, 1 a copy of the right size, 0xFF copy failed
};

struct TScanItemArchive {
    int16_t ArchivePathLength = 0; // characters of the archive's path at the start of Folder
    uint8_t ExtractState = 0;      // 0 not extracted, 1 extracted, 0xFF failed
    uint8_t ArchiveByte = 0;
};

// Mirror of the item's TM row.
struct TScanItemMetadata {
    int32_t FileId = 0;
    int32_t Date = 0; // date taken, seconds since 1970 (0 before)
    float Latitude = -32768.0f;
    float Longitude = -32768.0f;
    uint16_t Value1 = 0x8000; // GPS altitude, 0x8000 none
    int16_t Spare = 0;
    int16_t Value2 = 0; // year
    int16_t Value3 = 0; // track number
    // Camera model, serial number, title, album, artist, genre, comment (TM fields 8..14).
    QString Texts[7];
    bool Loaded = false;
};

// The perceptual signature of an item; each media kind derives its own holder.
class TScanItemSignature {
public:
    virtual ~TScanItemSignature() = default;
};

// Objects of the results grid that the display state owns (views, media facts).
class TScanItemAttachment {
public:
    virtual ~TScanItemAttachment() = default;
};

// What few items have: texts for the text criteria, a link's target, a device object, an
// archive member's place, metadata, a signature and the row's media facts. An item makes it on
// first need, so that a file of an identical-content scan carries none of it.
struct TScanItemExtra {
    // The item's key, fixed when the record is made (and when the item is built): an item
    // without the record computes its key from its path each time it is asked, one with it
    // keeps the key its path had (a renamed file keeps the row of the path it was found under)
    // and saves the media pools' pair tests from hashing the path again.
    TDBLiteKey128 Key;
    std::unique_ptr<TScanItemTexts> Texts;
    std::unique_ptr<TScanItemLinkTarget> LinkTarget;
    std::unique_ptr<TScanItemDeviceObject> DeviceObject;
    std::unique_ptr<TScanItemArchive> Archive;
    std::unique_ptr<TScanItemMetadata> Metadata;
    std::unique_ptr<TScanItemSignature> Signature;
    TTFRowMedia Media;
    // The item's display record while the item has this record (TItemLinkSlot), owned by the
    // slot.
    std::atomic<TScanItemLink *> Link{nullptr};
};

// The facts of a file as the identification found them (a statx record in Windows form).
struct TFindData {
    uint64_t Size = 0;
    uint64_t CreationTime = 0; // FILETIMEs
    uint64_t LastAccessTime = 0;
    uint64_t LastWriteTime = 0;
    uint64_t ChangeTime = 0; // inode change time (ctime), 0 when unknown
    uint32_t Attributes = 0; // platform::FA_* bits
    QString Name;
    // The physical file (st_dev, st_ino; for a followed link, its target's); 0 0 when unknown.
    uint64_t DeviceId = 0;
    uint64_t Inode = 0;
};

// The find record of a file from its statx facts.
TFindData MakeFindData(const platform::FileFacts &facts, const QString &name);

// A file a scan accepts, as it reaches its pool: built by the file identification for one call
// of the pool's AddFile (on the caller's stack); the item copies what it keeps and takes over the
// device object. Fields that do not apply to a file are zero, empty or null.
struct TFoundFile {
    // The file's size from its find record; for a symbolic link the size of its target.
    uint64_t Size = 0;
    // The folder that holds the file (an archive member: the archive's path, then '/' and the
    // member's folder inside it when it has one; a device object: its device path).
    QString Folder;
    const TFindData *FindData = nullptr;
    // For a symbolic link, the final path of its target; empty otherwise.
    QString LinkTarget;
    // A portable-device object's reference; the item takes it over.
    std::unique_ptr<TScanItemDeviceObject> Device;
    // The identification thread's decoder objects (not owned): the item may read the file's
    // facts through them while it is made.
    void *AVcodec = nullptr;
    void *AudioInfo = nullptr;
    // An archive member: the length of the archive's own path at the start of Folder, and the
    // archive's kind (1 or 2); 0 otherwise.
    int16_t ArchivePathLength = 0;
    uint8_t ArchiveKind = 0;
    // One of the search-for files.
    bool Reference = false;
    // The item gets the NONE card whatever its extension (a folder of the duplicate-folder search).
    bool NoExtensionCard = false;
    // The item only looks its row id up in the index; CopyLookedUpRow copies the row later.
    bool DeferRowCopy = false;
};

// The second form, file facts in place of a find record: a folder that joins a duplicate-folder
// group, or a file inside the folders that search compares.
struct TScanItemContentRecord {
    QString Folder;
    TFindData FindData;
    std::unique_ptr<TScanItemDeviceObject> Device;
};

// What the results grid hangs on an item it shows: a view, media facts read for the grid and a
// held thumbnail. Most grouped files never get any, so a display record makes this on first need.
struct TScanItemLinkViews {
    std::unique_ptr<TScanItemAttachment> View;
    std::unique_ptr<TScanItemAttachment> MediaInfo;
    std::unique_ptr<QImage> Thumbnail;
    // Grid ticks before which a pending thumbnail is not asked for again (0: ask now).
    uint32_t RetryTick = 0;
    bool IsEmpty() const { return !View && !MediaInfo && !Thumbnail && RetryTick == 0; }
};

// The display state of an item in a group: one per grouped file, made by the hundred thousand,
// so it keeps to 32 bytes.
struct TScanItemLink {
    nsScan::TGroupItems *Group = nullptr;

    // The grid's attachments (null when the item has none). A setter given null drops that one;
    // the side record goes when nothing is left in it. User-interface thread only.
    TScanItemAttachment *View() const { return Views ? Views->View.get() : nullptr; }
    TScanItemAttachment *MediaInfo() const { return Views ? Views->MediaInfo.get() : nullptr; }
    QImage *Thumbnail() const { return Views ? Views->Thumbnail.get() : nullptr; }
    void SetView(std::unique_ptr<TScanItemAttachment> view);
    void SetMediaInfo(std::unique_ptr<TScanItemAttachment> info);
    void SetThumbnail(std::unique_ptr<QImage> image);
    // When a pending thumbnail may be asked for again (kept in the side record: few items have
    // one).
    uint32_t RetryTick() const { return Views ? Views->RetryTick : 0; }
    void SetRetryTick(uint32_t tick);

    int32_t SubGroup = INT32_MAX; // INT32_MAX: none
    uint16_t GridFlags = 0;
    uint16_t ResultCode = 0; // code of the last failed file operation
    uint8_t ThumbState = 0; // 4 from the start when the card has nothing to extract
    uint8_t ThumbAttempts = 0;
    // Device pixels the grid's cell asked of the thumbnail cache picture (0: the usual 512); a
    // larger cell on a dense screen asks once for a larger picture.
    uint16_t ThumbSide = 0;
    uint8_t bSampledHash = 0; // large enough for sampled content hashes
    uint8_t State = 0;        // 0 normal, 1 last operation failed, 3 gone, 4 moved
    uint8_t Checked = 0;
    uint8_t Hidden = 0;

    TScanItemLink();
    ~TScanItemLink();
    // From a block heap, as items are: one record per grouped file, made by the hundred thousand.
    static void *operator new(size_t bytes);
    static void operator delete(void *p);
    // A fresh record for item, stored in its Link (the previous one is freed). sizeFlag asks
    // for the sampled-hash test.
    static TScanItemLink *Create(TScanItem *item, bool sizeFlag);
    static bool IsHidden(const TScanItemLink *link);

private:
    // Puts value (or drops the attachment when it is null) in the side record, which the first
    // setter given something makes and which goes when its last attachment goes.
    template <class T>
    void SetAttachment(std::unique_ptr<T> TScanItemLinkViews::*field, std::unique_ptr<T> value);
    std::unique_ptr<TScanItemLinkViews> Views;
};

// An item's display record (a grouped file has one) and its side record (TScanItemExtra: few
// files of an identical-content scan have one) in one word, which reads like the unique_ptr of
// the display record: the word holds the display record alone, or the side record (its low bit
// set) with the display record in it. Either is set from any thread; the display record is read
// and replaced by one thread at a time, as the grid and the grouping do.
class TItemLinkSlot {
public:
    TItemLinkSlot() = default;
    TItemLinkSlot(const TItemLinkSlot &) = delete;
    TItemLinkSlot &operator=(const TItemLinkSlot &) = delete;
    ~TItemLinkSlot() { Free(); }
    TScanItemLink *get() const {
        const uintptr_t w = Word_.load(std::memory_order_acquire);
        if (!(w & kExtraBit)) return reinterpret_cast<TScanItemLink *>(w);
        return reinterpret_cast<TScanItemExtra *>(w & ~kExtraBit)->Link.load(
            std::memory_order_acquire);
    }
    TScanItemLink *operator->() const { return get(); }
    TScanItemLink &operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    // Takes the record over; the previous one is freed.
    TItemLinkSlot &operator=(std::unique_ptr<TScanItemLink> link);
    void reset() { *this = nullptr; }

private:
    friend class TScanItem;
    static constexpr uintptr_t kExtraBit = 1;
    TScanItemExtra *Extra() const {
        const uintptr_t w = Word_.load(std::memory_order_acquire);
        return w & kExtraBit ? reinterpret_cast<TScanItemExtra *>(w & ~kExtraBit) : nullptr;
    }
    // Puts made in as the side record unless another thread did first; the record in place.
    TScanItemExtra *PutExtra(TScanItemExtra *made);
    // The side record first, then the display record.
    void Free();
    std::atomic<uintptr_t> Word_{0};
};

// The drive share an item belongs to, held as the share's slot in a process-wide table (2 bytes
// where a pointer took 8: a scan holds millions of items and a few dozen shares). A share takes
// its slot when it is made and gives it back when it goes; its items go with it.
class TItemDeviceRef {
public:
    static constexpr uint32_t kSlots = 65536; // slot 0 is no share
    TItemDeviceRef() = default;
    TItemDeviceRef(TGroopPoolDevice *device) { *this = device; }
    TItemDeviceRef &operator=(TGroopPoolDevice *device);
    TGroopPoolDevice *get() const { return Slots[Slot].load(std::memory_order_relaxed); }
    operator TGroopPoolDevice *() const { return get(); }
    TGroopPoolDevice *operator->() const { return get(); }
    // A free slot for a new share (throws std::length_error when every slot is taken), and the
    // slot back when the share goes.
    static uint16_t Take(TGroopPoolDevice *device);
    static void Give(uint16_t slot);

private:
    static std::atomic<TGroopPoolDevice *> Slots[kSlots];
    uint16_t Slot = 0;
};

// A value held as a 2-byte slot of a process-wide table of the values items were given (a scan
// holds millions of items and meets a few hundred cards and a few dozen devices). A slot names
// one value for the life of the process, so the ref reads exactly the value it was given and two
// values never share a slot. Should the table ever fill, the value is kept beside it (by the
// ref's own address) instead. Made for the two kinds below (ItemSlots.cpp).
template <class T>
class TItemSlotRef {
public:
    TItemSlotRef() = default;
    TItemSlotRef(const TItemSlotRef &) = delete;
    TItemSlotRef &operator=(const TItemSlotRef &) = delete;
    ~TItemSlotRef();
    TItemSlotRef &operator=(T value);
    T get() const;
    operator T() const { return get(); }
    uint16_t Slot() const { return Slot_; }

private:
    uint16_t Slot_ = 0;
};

// The item's file-type card.
class TItemCardRef : public TItemSlotRef<const ExtIdCard *> {
public:
    using TItemSlotRef::operator=;
    const ExtIdCard *operator->() const { return get(); }
    const ExtIdCard &operator*() const { return *get(); }
};

// The file system device of a file (st_dev).
using TItemFileDevice = TItemSlotRef<uint64_t>;

// The main window's "auto-hide empty groups" switch: items in state 3 or 4 count as hidden.
extern std::atomic<bool> gAutoHideEmptyGroups;

// The media facts of an item that has none.
extern const TTFRowMedia kNoMediaFacts;

class TScanItem {
public:
    TScanItem(TGroopPoolDevice *device, TFoundFile &record);
    TScanItem(TGroopPoolDevice *device, TScanItemContentRecord &record);
    ~TScanItem();
    TScanItem(const TScanItem &) = delete;
    TScanItem &operator=(const TScanItem &) = delete;
    // Items come from a block heap (core/BlockHeap.h): no heap header, few page faults.
    static void *operator new(size_t bytes);
    static void operator delete(void *p);

    // ---- Facts and texts ----
    // The folder, "/" and the name; the folder alone when the name is empty.
    QString FullPath() const;
    // The folder's copy shares the pooled characters (no allocation), as does a UTF-16 name's;
    // a Latin-1 name's copy is converted. The views touch no reference count, for hot readers
    // (comparisons, sorting, paths, hashing): the name's is Latin-1 or UTF-16 as the name is
    // kept (TUtf16Of gives UTF-16 on the stack).
    QString NameText() const { return Name.Text(); }
    QString FolderText() const { return Folder.Text(); }
    QAnyStringView NameView() const { return Name.View(); }
    QStringView FolderView() const { return Folder.View(); }
    // XXH3-128 of the full path as the item was found (see TScanItemExtra::Key).
    TDBLiteKey128 Key() const;
    // The item's key from now on, whatever its path (kept in its side record).
    void SetKey(const TDBLiteKey128 &key) { Extras().Key = key; }

    // ---- Records few items have (null when the item has none) ----
    TScanItemTexts *Texts() const { return ExtraOf(&TScanItemExtra::Texts); }
    TScanItemLinkTarget *LinkTarget() const { return ExtraOf(&TScanItemExtra::LinkTarget); }
    TScanItemDeviceObject *DeviceObject() const { return ExtraOf(&TScanItemExtra::DeviceObject); }
    TScanItemArchive *Archive() const { return ExtraOf(&TScanItemExtra::Archive); }
    TScanItemMetadata *Metadata() const { return ExtraOf(&TScanItemExtra::Metadata); }
    TScanItemSignature *Signature() const { return ExtraOf(&TScanItemExtra::Signature); }
    void SetTexts(std::unique_ptr<TScanItemTexts> texts) { Put(&TScanItemExtra::Texts, texts); }
    void SetDeviceObject(std::unique_ptr<TScanItemDeviceObject> object) {
        Put(&TScanItemExtra::DeviceObject, object);
    }
    void SetArchive(std::unique_ptr<TScanItemArchive> archive) {
        Put(&TScanItemExtra::Archive, archive);
    }
    void SetMetadata(std::unique_ptr<TScanItemMetadata> metadata) {
        Put(&TScanItemExtra::Metadata, metadata);
    }
    void SetSignature(std::unique_ptr<TScanItemSignature> signature) {
        Put(&TScanItemExtra::Signature, signature);
    }
    // The row's media facts: all 0 for an item that has none. EditMedia makes them.
    const TTFRowMedia &Media() const {
        const TScanItemExtra *x = ExtraRecord();
        return x ? x->Media : kNoMediaFacts;
    }
    TTFRowMedia &EditMedia();
    // The item's row as the table stores it, and the item's row from a table row. Media facts
    // that the table row carries are kept even where this scan never uses them, so that
    // writing the row back loses none of them. A copy that is not of the file as it is now is
    // written with a stamp of no file (TTFRowStamp::OfNoFile), never with one that passes for
    // this file or for the version the stored row was made for.
    TTFRow TableRow() const { return TableRow(Key()); }
    // The same with the item's key known (Key()), saving its computation.
    TTFRow TableRow(const TDBLiteKey128 &key) const;
    // Takes a table row in and decides there whether it is of the file as it is now. The row's
    // key becomes the item's.
    void SetTableRow(const TTFRow &row);
    // The key's 32 upper-case hex digits, high half first.
    QString KeyHex() const;
    void SetName(const QString &name);
    // 0 the path; 1 the path and "\tSize="; 2 the log record form with the key.
    QString GetLogText(int32_t mode) const;
    QString GetCodecName(bool byFamily) const;
    bool UseThumbCache() const;
    void ReadMediaInfo(void *imageVideoSource, int32_t flag, void *audioSource);
    // The owning pool's media kind (0 identical content, 1 image, 2 video, 3 audio).
    int32_t PoolKind() const;
    TScan *Scan() const;
    const TScanCriteria &Criteria() const;

    // ---- Signature cache (the calling thread is registered with the database) ----
    bool CreateDbRow(bool lock, bool retry);
    void FindDbRow(bool wait);
    // The row the index gave for the key (RowId), copied as FindDbRow(true) copies a row it
    // finds by its key. row: the row's bytes (header first) as read from the file under the
    // table's lock, bytes of them readable; when they do not make a free row of this key, or
    // without them, the row is read through the table's mapping.
    void CopyLookedUpRow(const uint8_t *row = nullptr, size_t bytes = 0);
    // The same with the item's key known (Key()), saving its computation.
    void CopyLookedUpRow(const TDBLiteKey128 &key, const uint8_t *row, size_t bytes);
    void FindDbRowShared();
    bool EraseRowFilesAndDependencies();
    // Whether a table row was made for this very file as it is now: size, last-write time,
    // change time, device and inode all equal. Only such a row's hashes and signatures may be
    // used.
    bool RowIsOfFile(const TTFRow &row) const;
    // The same for the item's own copy, as decided when it was copied in or stamped.
    bool RowIsOfFile() const { return Flag(kFlagRowOfFile); }
    // The file's facts as a row's stamp.
    TTFRowStamp FileStamp() const;
    // Writes the file's facts (the fields RowIsOfFile compares) into a table row.
    void StampRow(TTFRow &row) const;
    // The item's copy now stands for the file as it is (its facts were set for this file).
    void StampRow() { SetFlag(kFlagRowOfFile, true); }
    // The row's facts (TTFRow::ClearFacts) to 0, media facts included.
    void ClearRowFacts();
    // Deletes every signature row (TISH, TVSH, TASH) and the TM row of a file id.
    static void DeleteDependentRows(int32_t fileId);
    void WriteRow();
    void SetDbStatus1() { SetDbStatus(dsSignatureFailed); }
    void SetDbStatus2() { SetDbStatus(dsInfoFailed); }
    bool IsProcessable() const;
    bool IsInDb(int32_t hashKind) const;
    bool NeedsInfo() const;
    bool NeedsMetadata() const;
    bool RetrieveInfo(uint32_t flags);
    static bool LoadMetadataFromDb(TScanItemMetadata &metadata, int32_t fileId);
    void StoreMetadataToDb(const TScanItemMetadata &metadata);
    // The waits of FindDbRow with waiting, in ms (tests shorten nothing: they measure).
    static constexpr int32_t kFindRowAttempts = 5;

    // ---- Local copies ----
    // The path the item's content is read from: the file itself, or the local copy of a device
    // object or archive member in the cache (made when copy is set and none exists). Device
    // copy failures throw ExceptionEx "WPD Copy to cache failed!"; a failed extraction is
    // logged and gives the path of a missing file.
    QString CacheFile4Analysis(bool copy, const std::atomic<bool> *stop = nullptr);

    // ---- Filters and properties ----
    bool PassesInfoFilters() const;
    bool PassesMetadataFilters() const;
    // Bit/s for videos and audio; bytes per million pixels for images; 10000 for pool 0.
    uint32_t GetBitrate() const;
    int32_t GetCodecKey(bool byFamily) const;
    QString GetArchivePath() const;
    QString GetArchiveMemberPath() const;
    QString GetDevicePath() const;
    QString GetTargetPath();
    QString GetSafeFileName() const;
    void SetStatusFailed() { Row.Status = dsExcluded; }
    // Derived values of the row copy.
    float Proportion() const;
    int32_t OrientationClass() const; // 0 portrait, 1 landscape, 2 square
    int32_t RotationValue() const { return Media().Rotation == 0 ? 1 : Media().Rotation; }
    uint32_t RoundedDurationMs() const;
    QString DeviceNameText() const; // metadata texts 0 and 1 joined

    // ---- Comparison ----
    bool MatchPropertyCriteria(const TScanItem &b) const;
    bool MatchInfoCriteria(const TScanItem &b) const;
    bool MatchMetadataCriteria(const TScanItem &b) const;
    int64_t CompareByExactCriterion(const TScanItem &b) const;
    bool SameExactCriterion(const TScanItem &b) const;
    // Equal sizes, equal media facts where both are known, then equal bytes. Throws
    // ExceptionEx (Extra 1: this item's file failed, 2: b's) when a file cannot be read.
    bool IsSameContent(TScanItem &b, bool sampled, const volatile uint8_t *cancel);
    bool CompareImageSignatures(const TScanItem &b, const int32_t baseArgs[6], int32_t maxBits,
                                bool includeRot, bool includeSym, bool includeNegative) const;
    bool CompareAudioSignatures(const TScanItem &b, int32_t maxBits,
                                int32_t maxMismatchBlocks) const;
    int32_t GetSimilarity(const TScanItem &b, int32_t sensitivity, int32_t *d01 = nullptr,
                          int32_t *d23 = nullptr, int32_t *d69 = nullptr) const;
    int64_t CompareBySortColumn(const TScanItem &b) const;
    int64_t QualityScore() const;

    // ---- Thumbnail and stripe cache ----
    QString GetKeyHex() const { return KeyHex(); }
    QString GetThumbnailCachePath() const;
    // A thumbnail older than the file counts as missing.
    bool HasCachedThumbnail() const;
    QString GetStripeFolder(const QString &keyHex) const;
    QString GetStripeCachePath() const { return GetStripeFolder(KeyHex()); }
    // 0 written, 1 no picture, 2 failed (logged).
    int32_t MakeQbkCacheThumbnail(const QImage *picture, int32_t angle, int32_t maxWidth,
                                  int32_t maxHeight);
    int32_t SaveThumbnailPng(const QByteArray *png);
    int32_t MakeQbkCacheVideoStripe(const QImage *bitmap, uint32_t frame, int32_t angle);

    // ---- File checks ----
    bool FileExists();
    bool IsFileUnchanged();
    // 0, or a Windows error code; never replaces a file, refuses a name that is not one name.
    uint32_t Rename(const QString &newName);
    bool IsSystemFile() const;
    bool IsLink() const { return LinkTarget() != nullptr; }
    // The bytes the file stands for wherever sizes are shown, added up or compared by the
    // results: a link's are its target's (what it opens, not the few bytes of the path it
    // holds), its own only when the target cannot be read. Size stays the link's own bytes,
    // which the file jobs check and free.
    uint64_t ContentSize() const {
        const TScanItemLinkTarget *t = LinkTarget();
        return t && t->Size >= 0 ? uint64_t(t->Size) : Size;
    }
    // Whether both items are known to be one physical file seen under two paths (overlapping
    // locations, a bind mount, a hard link, a link and its target): never duplicates of each
    // other, since deleting one would delete the other.
    static bool SamePhysicalFile(const TScanItem &a, const TScanItem &b) {
        return a.Inode != 0 && a.Inode == b.Inode && a.DeviceId == b.DeviceId;
    }
    void SetLinkTarget(const QString &target);
    void MarkUnreadable() {
        if (Link) Link->State = 3;
    }

    // ---- Signatures (ScanItemSignature.h) ----
    uint64_t FindSameContentRow();
    void CopyFromSameContentRow(uint64_t rowId);
    void AllocSignature();
    void AllocSubHashes(uint32_t count);
    int32_t LoadSignatureFromDb(uint32_t count = 10);
    void StoreSignatureToDb();
    void FreeSignature();

    // ---- Layout: every byte counts, a scan holds millions of items ----
    // The eight-byte fields first, then the row's 31 bytes and the small fields that fill its
    // last words: 104 bytes, no hole.
    uint64_t Size = 0;
    uint64_t LastWrite = 0;
    TPooledName Name;   // kept for this item alone
    TPooledText Folder; // interned
    // The physical file on a local file system (see SamePhysicalFile), with DeviceId below; 0 0
    // for archive members, device objects and files whose identity is not known.
    uint64_t Inode = 0;
    uint64_t ChangeTime = 0; // with DeviceId and Inode: 0 when not known
    // The display record, and beside it the side record (made once, by whichever thread needs
    // it first: media workers set signatures and metadata of items that other threads read);
    // both are freed with the item.
    TItemLinkSlot Link;
    uint64_t RowId = 0;
    // The date the date criterion, the date column and the date marks use (the creation, last
    // access or last-write time as the scan asks). It is the last-write time unless the item
    // has one of its own, kept in a table beside the items (TItemDates): most scans use the
    // last-write time, and a file then pays no field for it.
    uint64_t CriteriaDate() const { return Flag(kFlagOwnDate) ? OwnCriteriaDate() : LastWrite; }
    // Set once, while the item is built (and by tests), before other threads read it.
    void SetCriteriaDate(uint64_t date);

    // The item's copy of its TF row without its key, the media facts and the stamp (TableRow
    // joins them).
    TTFRowCore Row;

private:
    // kFlagSearched, kFlagContentFailed, kFlagRowOfFile: set by the hashing threads while
    // others read them, hence one atomic byte.
    std::atomic<uint8_t> Flags_{0};

public:
    uint16_t Attributes = 0; // platform::FA_* bits (all below 0x10000)
    TItemCardRef Card;
    TItemDeviceRef Device;
    TItemFileDevice DeviceId;

    // Whole days since 1601-01-01 of CriteriaDate() in local time (the day criterion and its
    // exact key), worked out when asked (a zone offset remembered per hour: no field for it in
    // millions of items). A packed date word's 7-bit year would wrap outside 1970..2097.
    int32_t CriteriaDay() const;
    // One of the search-for files.
    bool IsSearchedFile() const { return Flag(kFlagSearched); }
    void SetSearchedFile(bool on) { SetFlag(kFlagSearched, on); }
    // The content could not be read in this scan: the item is no longer processable.
    bool ContentFailed() const { return Flag(kFlagContentFailed); }
    void SetContentFailed() { SetFlag(kFlagContentFailed, true); }

private:
    static constexpr uint8_t kFlagSearched = 1;
    static constexpr uint8_t kFlagContentFailed = 2;
    // The row copy was made for the file as it is now (its stamp equalled the file's facts when
    // it was copied in, or the item stamped it).
    static constexpr uint8_t kFlagRowOfFile = 4;
    // The criteria date is not the last-write time: the table beside the items holds it.
    static constexpr uint8_t kFlagOwnDate = 8;
    uint64_t OwnCriteriaDate() const;
    bool Flag(uint8_t bit) const { return (Flags_.load(std::memory_order_relaxed) & bit) != 0; }
    void SetFlag(uint8_t bit, bool on) {
        if (on)
            Flags_.fetch_or(bit, std::memory_order_relaxed);
        else
            Flags_.fetch_and(uint8_t(~bit), std::memory_order_relaxed);
    }

    TScanItemExtra *ExtraRecord() const { return Link.Extra(); }
    TScanItemExtra &Extras();
    template <class T>
    T *ExtraOf(std::unique_ptr<T> TScanItemExtra::*field) const {
        TScanItemExtra *x = ExtraRecord();
        return x ? (x->*field).get() : nullptr;
    }
    template <class T>
    void Put(std::unique_ptr<T> TScanItemExtra::*field, std::unique_ptr<T> &value) {
        if (!value && !ExtraRecord()) return;
        Extras().*field = std::move(value);
    }
    // SetTableRow for a row reached by the item's own key.
    void CopyInRow(const TTFRow &row);
    void Construct(TFoundFile &record);
    void FillKeys(const TFoundFile &record);
    void ReadFactsOnConstruction(TFoundFile &record);
    void EnsureRowForReaders();
    void SetDbStatus(int8_t status);
    // Copies the row at `row` into Row (and its media facts) when it is free or ours; false
    // when another thread owns it.
    bool CopyRowIfFree(const uint8_t *row);
    // FindDbRow; byIndex: the RowId set came from the index (a row found by its key).
    void FindDbRowOf(bool wait, bool byIndex);
    // RowId from the table's index alone, the row itself not read.
    void LookUpRowId();
};

// XXH3-128 of the UTF-16LE units of a path, as the item key.
TDBLiteKey128 ItemKeyOfPath(const QString &path);
// The same key of the path "folder/name" (the folder alone when the name is empty), without
// building the path on the heap.
TDBLiteKey128 ItemKeyOfPath(QStringView folder, QAnyStringView name);
// XXH3-128 of a text's UTF-16LE units: the low half as 16 upper-case hex digits, then with full
// the high half (the names of the local-copy folders).
QString GetTextKeyHex(const QString &text, bool full);
// The thumbnail file of a key: THUMB/<kind>/<digits 1-2>/<digits 2-17>/Thumbnail.jpg|png in
// the cache folder (kinds other than image, video and audio under THUMB/Other).
QString ThumbnailCachePathOf(const TDBLiteKey128 &key, const ExtIdCard &card);
// 32 upper-case hex digits, high half first.
QString HashToHex(const TDBLiteKey128 &key);
