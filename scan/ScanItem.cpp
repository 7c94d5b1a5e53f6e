#include "scan/ScanItem.h"

#include "scan/Scan.h"
#include "scan/ScanHooks.h"
#include "scan/pools/ScanGroup.h"

#include "core/BlockHeap.h"
#include "core/DateTimeText.h"
#include "database/DBLiteDatabase.h"
#include "core/StringsBank.h"
#include "filetypes/CodecName.h"
#include "filetypes/IdCards.h"
#include "platform/FileSystem.h"
#include "platform/LocalTime.h"
#include "platform/SystemTime.h"

#include <QImage>
#include <QVarLengthArray>

#include <algorithm>
#include <iterator>
#include <mutex>
#include <type_traits>
#include <vector>

#include <xxhash.h>

std::atomic<bool> gAutoHideEmptyGroups{false};
const TTFRowMedia kNoMediaFacts;
TScanMediaHooks gScanMediaHooks;

namespace {

// The pool of names and folders: the program's one when it exists, else one for this process
// (tools and tests that run items without the start-up).
TStringsBank &Bank() {
    if (gStringsBank) return *gStringsBank;
    static TStringsBank local(true);
    return local;
}

const ExtIdCard &NoneCard() {
    static const ExtIdCard none;
    return none;
}

const ExtIdCard *CardOf(const QString &text) {
    if (!gExtIdCards) return &NoneCard();
    return gExtIdCards->Find(text.toLower());
}

// The extension of a name: from its last dot, dot included; empty without one.
QString ExtensionOf(const QString &name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot);
}

// The card of a name's extension, as CardOf(ExtensionOf(name)) gives it. A short ASCII
// extension (nearly every one) is lowered on the stack: every file the walk finds comes here.
const ExtIdCard *CardOfName(const QString &name) {
    if (!gExtIdCards) return &NoneCard();
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0) return CardOf(QString());
    const QStringView ext = QStringView(name).mid(dot);
    char16_t lower[32];
    if (ext.size() > qsizetype(std::size(lower))) return CardOf(ext.toString());
    for (qsizetype i = 0; i < ext.size(); ++i) {
        const char16_t c = ext[i].unicode();
        if (c >= 0x80) return CardOf(ext.toString());
        lower[i] = c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
    }
    return gExtIdCards->Find(QStringView(lower, ext.size()));
}

} // namespace

void TTFRow::ClearFacts() {
    Hash1 = Hash2 = Hash3 = 0;
    Status = Channels = Hash1Stored = Hash2Stored = Hash3Stored = 0;
    InfoStored = MetadataStored = ExtraByteA = 0;
    SignatureSize = 0;
    ExtraByteB = Rotation = 0;
    Width = Height = 0;
    Rate = Bitrate = 0;
    DurationMs = AudioValue = CodecId = 0;
}

void TTFRowCore::ClearFacts() {
    Hash1 = Hash2 = Hash3 = 0;
    Status = Hash1Stored = Hash2Stored = Hash3Stored = 0;
    InfoStored = MetadataStored = OddStored = ExtraByteA = 0;
}

bool TTFRowMedia::IsEmpty() const {
    return Rate == 0 && Bitrate == 0 && DurationMs == 0 && AudioValue == 0 && CodecId == 0 &&
           Width == 0 && Height == 0 && SignatureSize == 0 && Channels == 0 && ExtraByteB == 0 &&
           Rotation == 0 && std::all_of(std::begin(StoredBytes), std::end(StoredBytes),
                                        [](uint8_t b) { return b == 0; });
}

namespace {

// The value of a stored field: the table's own while the flag still says what it said.
int8_t StoredValue(bool flag, const TTFRowCore &c, const TTFRowMedia &m, int i) {
    if (c.OddStored && (m.StoredBytes[i] != 0) == flag) return int8_t(m.StoredBytes[i]);
    return flag ? 1 : 0;
}

} // namespace

TTFRowStamp StampOfRow(const TTFRow &r) {
    TTFRowStamp s;
    s.FileSize = r.FileSize;
    s.LastWrite = r.LastWrite;
    s.ChangeTime = r.ChangeTime;
    s.FileDevice = r.FileDevice;
    s.FileInode = r.FileInode;
    return s;
}

TTFRow JoinTFRow(const TDBLiteKey128 &key, const TTFRowCore &c, const TTFRowMedia &m,
                 const TTFRowStamp &s) {
    TTFRow r;
    r.KeyLo = key.Lo;
    r.KeyHi = key.Hi;
    r.FileSize = s.FileSize;
    r.LastWrite = s.LastWrite;
    r.Hash1 = c.Hash1;
    r.Hash2 = c.Hash2;
    r.Hash3 = c.Hash3;
    r.Status = c.Status;
    r.Channels = m.Channels;
    r.Hash1Stored = StoredValue(c.Hash1Stored, c, m, 0);
    r.Hash2Stored = StoredValue(c.Hash2Stored, c, m, 1);
    r.Hash3Stored = StoredValue(c.Hash3Stored, c, m, 2);
    r.InfoStored = StoredValue(c.InfoStored, c, m, 3);
    r.MetadataStored = StoredValue(c.MetadataStored, c, m, 4);
    r.ExtraByteA = c.ExtraByteA;
    r.SignatureSize = m.SignatureSize;
    r.ExtraByteB = m.ExtraByteB;
    r.Rotation = m.Rotation;
    r.Width = m.Width;
    r.Height = m.Height;
    r.Rate = m.Rate;
    r.Bitrate = m.Bitrate;
    r.DurationMs = m.DurationMs;
    r.AudioValue = m.AudioValue;
    r.CodecId = m.CodecId;
    r.FileId = c.FileId;
    r.ChangeTime = s.ChangeTime;
    r.FileDevice = s.FileDevice;
    r.FileInode = s.FileInode;
    return r;
}

void SplitTFRow(const TTFRow &r, TTFRowCore &c, TTFRowMedia &m) {
    c.Hash1 = r.Hash1;
    c.Hash2 = r.Hash2;
    c.Hash3 = r.Hash3;
    c.Status = r.Status;
    m.Channels = r.Channels;
    const int8_t stored[5] = {r.Hash1Stored, r.Hash2Stored, r.Hash3Stored, r.InfoStored,
                              r.MetadataStored};
    c.Hash1Stored = stored[0] != 0;
    c.Hash2Stored = stored[1] != 0;
    c.Hash3Stored = stored[2] != 0;
    c.InfoStored = stored[3] != 0;
    c.MetadataStored = stored[4] != 0;
    c.OddStored = std::any_of(std::begin(stored), std::end(stored),
                              [](int8_t v) { return v != 0 && v != 1; });
    for (int i = 0; i < 5; ++i) m.StoredBytes[i] = c.OddStored ? uint8_t(stored[i]) : 0;
    c.ExtraByteA = r.ExtraByteA;
    m.SignatureSize = r.SignatureSize;
    m.ExtraByteB = r.ExtraByteB;
    m.Rotation = r.Rotation;
    m.Width = r.Width;
    m.Height = r.Height;
    m.Rate = r.Rate;
    m.Bitrate = r.Bitrate;
    m.DurationMs = r.DurationMs;
    m.AudioValue = r.AudioValue;
    m.CodecId = r.CodecId;
    c.FileId = r.FileId;
}

TFindData MakeFindData(const platform::FileFacts &facts, const QString &name) {
    TFindData fd;
    fd.Size = facts.size > 0 ? uint64_t(facts.size) : 0;
    fd.CreationTime = facts.creationTime;
    fd.LastAccessTime = facts.lastAccessTime;
    fd.LastWriteTime = facts.lastWriteTime;
    fd.ChangeTime = facts.changeTime;
    fd.Attributes = facts.attributes;
    fd.Name = name;
    fd.DeviceId = facts.device;
    fd.Inode = facts.inode;
    return fd;
}

TDBLiteKey128 ItemKeyOfPath(const QString &path) {
    // QString holds UTF-16 in host order; on a little-endian machine those are the LE bytes.
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "the key hashes UTF-16LE bytes");
    const XXH128_hash_t h = XXH3_128bits(path.utf16(), size_t(path.size()) * 2);
    return TDBLiteKey128{h.low64, h.high64};
}

TDBLiteKey128 ItemKeyOfPath(QStringView folder, QAnyStringView name) {
    if (name.empty()) {
        const XXH128_hash_t h = XXH3_128bits(folder.utf16(), size_t(folder.size()) * 2);
        return TDBLiteKey128{h.low64, h.high64};
    }
    // Every item of a scan is keyed at its construction: a path on the stack saves a heap
    // allocation per file. A Latin-1 name is widened straight into it.
    QVarLengthArray<char16_t, 512> path(folder.size() + 1 + name.size());
    std::copy_n(folder.utf16(), folder.size(), path.data());
    path[folder.size()] = u'/';
    char16_t *tail = path.data() + folder.size() + 1;
    name.visit([&](auto view) {
        using View = decltype(view);
        if constexpr (std::is_same_v<View, QLatin1StringView>) {
            WidenLatin1(view.data(), view.size(), tail);
        } else {
            const TUtf16Of utf16(view);
            path.resize(folder.size() + 1 + utf16.View().size());
            std::copy_n(utf16.View().utf16(), utf16.View().size(), path.data() + folder.size() + 1);
        }
    });
    const XXH128_hash_t h = XXH3_128bits(path.data(), size_t(path.size()) * 2);
    return TDBLiteKey128{h.low64, h.high64};
}

QString HashToHex(const TDBLiteKey128 &key) {
    return QStringLiteral("%1%2")
        .arg(key.Hi, 16, 16, QChar(u'0'))
        .arg(key.Lo, 16, 16, QChar(u'0'))
        .toUpper();
}

// ---- Display state ------------------------------------------------------------------------------

TScanItemLink::TScanItemLink() = default;
TScanItemLink::~TScanItemLink() = default;

namespace {
TBlockHeap *LinkHeap();
} // namespace

void *TScanItemLink::operator new(size_t bytes) {
    return AllocateIn(LinkHeap(), bytes);
}

void TScanItemLink::operator delete(void *p) {
    FreeIn(LinkHeap(), p);
}

TScanItemLink *TScanItemLink::Create(TScanItem *item, bool sizeFlag) {
    auto link = std::make_unique<TScanItemLink>();
    const ExtIdCard &card = *item->Card;
    link->ThumbState = card.CodecThumb == CodecNoThumb ? 4 : 0;
    if (sizeFlag && card.Crc3) {
        const TScanItemLinkTarget *target = item->LinkTarget();
        const int64_t size = target ? target->Size : int64_t(item->Size);
        link->bSampledHash = size > item->Scan()->Settings.BlockGapP0x ? 1 : 0;
    }
    item->Link = std::move(link);
    return item->Link.get();
}

template <class T>
void TScanItemLink::SetAttachment(std::unique_ptr<T> TScanItemLinkViews::*field,
                                  std::unique_ptr<T> value) {
    if (value) {
        if (!Views) Views = std::make_unique<TScanItemLinkViews>();
        (*Views).*field = std::move(value);
    } else if (Views) {
        ((*Views).*field).reset();
    }
    if (Views && Views->IsEmpty()) Views.reset();
}

void TScanItemLink::SetRetryTick(uint32_t tick) {
    if (tick != 0 && !Views) Views = std::make_unique<TScanItemLinkViews>();
    if (!Views) return;
    Views->RetryTick = tick;
    if (Views->IsEmpty()) Views.reset();
}

void TScanItemLink::SetView(std::unique_ptr<TScanItemAttachment> view) {
    SetAttachment(&TScanItemLinkViews::View, std::move(view));
}

void TScanItemLink::SetMediaInfo(std::unique_ptr<TScanItemAttachment> info) {
    SetAttachment(&TScanItemLinkViews::MediaInfo, std::move(info));
}

void TScanItemLink::SetThumbnail(std::unique_ptr<QImage> image) {
    SetAttachment(&TScanItemLinkViews::Thumbnail, std::move(image));
}

bool TScanItemLink::IsHidden(const TScanItemLink *link) {
    if (!link) return false;
    if (link->Hidden) return true;
    return gAutoHideEmptyGroups.load(std::memory_order_relaxed) &&
           (link->State == 3 || link->State == 4);
}

// ---- Criteria dates of their own ----------------------------------------------------------------

namespace {

// The criteria dates of items whose date is not their last-write time (a scan by creation or
// last access time), by the item's address: open addressing in shards under their own locks,
// as items are made by several threads at once. 16 bytes an entry, only for such items.
class TItemDates {
public:
    void Put(const TScanItem *item, uint64_t date) {
        const uintptr_t k = reinterpret_cast<uintptr_t>(item);
        const uint64_t h = Mix(k);
        TShard &s = Shards_[h >> (64 - kShardBits)];
        std::lock_guard<std::mutex> guard(s.Lock);
        if ((s.Used + 1) * 4 > s.Slots.size() * 3)
            Resize(s, std::max<size_t>(64, s.Slots.size() * 2));
        const size_t mask = s.Slots.size() - 1;
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            TEntry &e = s.Slots[i];
            if (e.Item == k) {
                e.Date = date;
                return;
            }
            if (e.Item == 0) {
                e = TEntry{k, date};
                ++s.Used;
                return;
            }
        }
    }
    // Leaves date as it is when the item has none here.
    void Get(const TScanItem *item, uint64_t &date) {
        const uintptr_t k = reinterpret_cast<uintptr_t>(item);
        const uint64_t h = Mix(k);
        TShard &s = Shards_[h >> (64 - kShardBits)];
        std::lock_guard<std::mutex> guard(s.Lock);
        if (const TEntry *e = Find(s, k, h)) date = e->Date;
    }
    void Drop(const TScanItem *item) {
        const uintptr_t k = reinterpret_cast<uintptr_t>(item);
        const uint64_t h = Mix(k);
        TShard &s = Shards_[h >> (64 - kShardBits)];
        std::lock_guard<std::mutex> guard(s.Lock);
        TEntry *e = Find(s, k, h);
        if (!e) return;
        // Backward-shift deletion: the entries after it that probed past its place move up, so
        // that no probe stops early at the hole.
        const size_t mask = s.Slots.size() - 1;
        size_t hole = size_t(e - s.Slots.data());
        for (size_t j = (hole + 1) & mask; s.Slots[j].Item != 0; j = (j + 1) & mask) {
            const size_t home = Mix(s.Slots[j].Item) & mask;
            // The entry at j may fill the hole when its home is not in (hole, j] (cyclically).
            const bool between =
                hole <= j ? (home > hole && home <= j) : (home > hole || home <= j);
            if (between) continue;
            s.Slots[hole] = s.Slots[j];
            hole = j;
        }
        s.Slots[hole] = TEntry{};
        --s.Used;
        // The memory goes back as the scan's items go.
        if (s.Used == 0)
            std::vector<TEntry>().swap(s.Slots);
        else if (s.Slots.size() > 64 && s.Used * 8 < s.Slots.size())
            Resize(s, s.Slots.size() / 4);
    }

private:
    struct TEntry {
        uintptr_t Item = 0; // 0: free
        uint64_t Date = 0;
    };
    struct TShard {
        std::mutex Lock;
        std::vector<TEntry> Slots; // a power of two long, at most three quarters used
        size_t Used = 0;
    };
    static constexpr int kShardBits = 6;
    static uint64_t Mix(uint64_t k) {
        k ^= k >> 31;
        k *= 0x9E3779B97F4A7C15ull;
        k ^= k >> 29;
        k *= 0xBF58476D1CE4E5B9ull;
        return k ^ (k >> 32);
    }
    static TEntry *Find(TShard &s, uintptr_t k, uint64_t h) {
        if (s.Slots.empty()) return nullptr;
        const size_t mask = s.Slots.size() - 1;
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            if (s.Slots[i].Item == k) return &s.Slots[i];
            if (s.Slots[i].Item == 0) return nullptr;
        }
    }
    static void Resize(TShard &s, size_t length) {
        std::vector<TEntry> old(length);
        old.swap(s.Slots);
        const size_t mask = length - 1;
        for (const TEntry &e : old) {
            if (e.Item == 0) continue;
            size_t i = Mix(e.Item) & mask;
            while (s.Slots[i].Item != 0) i = (i + 1) & mask;
            s.Slots[i] = e;
        }
    }
    TShard Shards_[size_t(1) << kShardBits];
};

// Never freed: items may outlive statics.
TItemDates &ItemDates() {
    static TItemDates *dates = new TItemDates;
    return *dates;
}

} // namespace

// ---- Construction -------------------------------------------------------------------------------

namespace {

// Display records in blocks of small pages (a few MB even for millions of files: a huge page
// would be mostly empty); null in sanitizer builds.
TBlockHeap *LinkHeap() {
    if (!kObjectsInBlockHeaps) return nullptr;
    static TBlockHeap *heap = new TBlockHeap(UINT32_MAX, alignof(TScanItemLink));
    return heap;
}

// Never freed: items may outlive statics. Cut at the item's own alignment, not 16 bytes; null in
// sanitizer builds. Up to 32 MiB of items keep small pages: the walk's last block is mostly
// uncut, and as a huge page all of it is resident (up to 2 MiB, a tenth of what 200,000 files
// take); beyond that a huge page spares more faults and look-ups than that share is worth. The
// first two blocks take huge pages all the same: any tree of some 20,000 files fills them, and
// their pages, faulted in one by one by eight walking threads at once, cost a small tree's
// repeat scan a tenth of its walk.
TBlockHeap *ItemHeap() {
    if (!kObjectsInBlockHeaps) return nullptr;
    static TBlockHeap *heap = new TBlockHeap(16, alignof(TScanItem), 2);
    return heap;
}

} // namespace

void *TScanItem::operator new(size_t bytes) {
    return AllocateIn(ItemHeap(), bytes);
}

void TScanItem::operator delete(void *p) {
    FreeIn(ItemHeap(), p);
}

TScanItem::TScanItem(TGroopPoolDevice *device, TFoundFile &record) : Device(device) {
    Construct(record);
}

TScanItem::TScanItem(TGroopPoolDevice *device, TScanItemContentRecord &record) : Device(device) {
    TFoundFile found;
    found.Folder = record.Folder;
    found.FindData = &record.FindData;
    found.Device = std::move(record.Device);
    Construct(found);
}

TScanItem::~TScanItem() {
    Link.Free();
    if (Flag(kFlagOwnDate)) ItemDates().Drop(this);
}

TScanItemExtra &TScanItem::Extras() {
    if (TScanItemExtra *x = ExtraRecord()) return *x;
    auto *made = new TScanItemExtra;
    // From here on the key is kept, not computed (while the item is built, FillKeys sets it
    // once the path is known).
    made->Key = ItemKeyOfPath(FolderView(), NameView());
    return *Link.PutExtra(made);
}

// ---- The display record's slot ------------------------------------------------------------------

static_assert(alignof(TScanItemLink) >= 2 && alignof(TScanItemExtra) >= 2,
              "the slot marks its side record in the low bit");

TItemLinkSlot &TItemLinkSlot::operator=(std::unique_ptr<TScanItemLink> link) {
    TScanItemLink *const fresh = link.release();
    uintptr_t w = Word_.load(std::memory_order_acquire);
    for (;;) {
        if (w & kExtraBit) {
            auto *x = reinterpret_cast<TScanItemExtra *>(w & ~kExtraBit);
            delete x->Link.exchange(fresh, std::memory_order_acq_rel);
            return *this;
        }
        if (Word_.compare_exchange_weak(w, reinterpret_cast<uintptr_t>(fresh),
                                        std::memory_order_acq_rel, std::memory_order_acquire)) {
            delete reinterpret_cast<TScanItemLink *>(w);
            return *this;
        }
    }
}

TScanItemExtra *TItemLinkSlot::PutExtra(TScanItemExtra *made) {
    uintptr_t w = Word_.load(std::memory_order_acquire);
    for (;;) {
        if (w & kExtraBit) {
            delete made; // another thread made it first (its Link is not made's to free)
            return reinterpret_cast<TScanItemExtra *>(w & ~kExtraBit);
        }
        // The display record moves into the side record with it.
        made->Link.store(reinterpret_cast<TScanItemLink *>(w), std::memory_order_relaxed);
        if (Word_.compare_exchange_weak(w, reinterpret_cast<uintptr_t>(made) | kExtraBit,
                                        std::memory_order_acq_rel, std::memory_order_acquire))
            return made;
    }
}

void TItemLinkSlot::Free() {
    const uintptr_t w = Word_.exchange(0, std::memory_order_acq_rel);
    if (w & kExtraBit) {
        auto *x = reinterpret_cast<TScanItemExtra *>(w & ~kExtraBit);
        TScanItemLink *link = x->Link.load(std::memory_order_acquire);
        delete x;
        delete link;
    } else {
        delete reinterpret_cast<TScanItemLink *>(w);
    }
}

TTFRowMedia &TScanItem::EditMedia() {
    return Extras().Media;
}

TDBLiteKey128 TScanItem::Key() const {
    if (const TScanItemExtra *x = ExtraRecord()) return x->Key;
    return ItemKeyOfPath(FolderView(), NameView());
}

TTFRow TScanItem::TableRow(const TDBLiteKey128 &key) const {
    return JoinTFRow(key, Row, Media(), RowIsOfFile() ? FileStamp() : TTFRowStamp::OfNoFile());
}

void TScanItem::SetTableRow(const TTFRow &row) {
    const TDBLiteKey128 key = row.Key();
    if (!(key == Key())) Extras().Key = key;
    CopyInRow(row);
}

void TScanItem::CopyInRow(const TTFRow &row) {
    TTFRowMedia media;
    SplitTFRow(row, Row, media);
    SetFlag(kFlagRowOfFile, RowIsOfFile(row));
    // An item without media facts stays without the record that would hold them.
    if (TScanItemExtra *x = ExtraRecord())
        x->Media = media;
    else if (!media.IsEmpty())
        Extras().Media = media;
}

void TScanItem::ClearRowFacts() {
    Row.ClearFacts();
    if (TScanItemExtra *x = ExtraRecord()) x->Media = TTFRowMedia();
}

void TScanItem::Construct(TFoundFile &record) {
    SetDeviceObject(std::move(record.Device));
    const TFindData &fd = *record.FindData;
    if (record.ArchivePathLength != 0) {
        auto archive = std::make_unique<TScanItemArchive>();
        archive->ArchivePathLength = int16_t(record.ArchivePathLength);
        archive->ArchiveByte = record.ArchiveKind;
        SetArchive(std::move(archive));
    }
    // "%i" has no extension and so yields the NONE card.
    Card = record.NoExtensionCard ? CardOf(QStringLiteral("%i")) : CardOfName(fd.Name);
    SetSearchedFile(record.Reference);
    if (!Archive() && !DeviceObject()) {
        DeviceId = fd.DeviceId;
        Inode = fd.Inode;
        ChangeTime = fd.ChangeTime;
    }
    FillKeys(record);
    if (DbLite && DbLite->pTF && DbLite->pTF->State == 2) {
        if (record.DeferRowCopy) {
            LookUpRowId();
            return;
        }
        FindDbRow(true);
        ReadFactsOnConstruction(record);
    }
}

// The item keeps the attributes in 16 bits.
static_assert((platform::FA_READONLY | platform::FA_HIDDEN | platform::FA_SYSTEM |
               platform::FA_DIRECTORY | platform::FA_ARCHIVE | platform::FA_DEVICE |
               platform::FA_NORMAL | platform::FA_REPARSE_POINT) <= 0xFFFF);

void TScanItem::FillKeys(const TFoundFile &record) {
    const TFindData &fd = *record.FindData;
    const TScanCriteria &crit = Criteria();
    if (crit.bAreTextCrit) SetTexts(std::make_unique<TScanItemTexts>());
    Folder = Bank().Add(record.Folder);
    SetName(fd.Name);
    if (TScanItemTexts *texts = Texts()) texts->Text[3] = FolderText().toLower();
    Attributes = uint16_t(fd.Attributes);
    Size = fd.Size;
    if (Attributes & platform::FA_REPARSE_POINT) {
        auto target = std::make_unique<TScanItemLinkTarget>();
        target->Size = int64_t(record.Size);
        target->Path = record.LinkTarget;
        Extras().LinkTarget = std::move(target);
    }
    LastWrite = fd.LastWriteTime;
    switch (Scan()->Params.ItemDateType) {
    case 0: SetCriteriaDate(fd.CreationTime); break;
    case 1: SetCriteriaDate(fd.LastAccessTime); break;
    default: SetCriteriaDate(fd.LastWriteTime); break;
    }
    // A side record made before the path was set (texts, archive, device object) keeps the key
    // of the path now known.
    if (TScanItemExtra *x = ExtraRecord()) x->Key = ItemKeyOfPath(FolderView(), NameView());
}

int32_t TScanItem::CriteriaDay() const {
    const uint64_t date = CriteriaDate();
    uint64_t local = date;
    if (!platform::FileTimeToLocalFileTime(date, local)) local = date;
    return int32_t(local / platform::kFileTimePerDay);
}

void TScanItem::SetCriteriaDate(uint64_t date) {
    if (date != LastWrite) {
        ItemDates().Put(this, date);
        SetFlag(kFlagOwnDate, true);
    } else if (Flag(kFlagOwnDate)) {
        SetFlag(kFlagOwnDate, false);
        ItemDates().Drop(this);
    }
}

uint64_t TScanItem::OwnCriteriaDate() const {
    uint64_t date = LastWrite;
    ItemDates().Get(this, date);
    return date;
}

void TScanItem::ReadFactsOnConstruction(TFoundFile &record) {
    const TScanCriteria &crit = Criteria();
    if (!crit.bInfoOrMetadataToRead) return;
    const TCritDerived *block = crit.Block(Card->FT);
    if (!block) return;
    if (block->bInfoCritModeNotSimilar || block->bInfoFiltModeMedia) {
        EnsureRowForReaders();
        ReadMediaInfo(record.AVcodec, 0, record.AudioInfo);
        if (!PassesInfoFilters()) Row.Status = dsExcluded;
    }
    if (block->bMetadataCritModeMedia || block->bMetadataFiltModeMedia) {
        EnsureRowForReaders();
        RetrieveInfo(3);
        if (!PassesMetadataFilters()) Row.Status = dsExcluded;
    }
}

void TScanItem::EnsureRowForReaders() {
    if (RowId != 0) return;
    if (!CreateDbRow(false, false)) FindDbRow(true);
}

void TScanItem::SetName(const QString &name) {
    Name = Bank().AddName(name);
    TScanItemTexts *texts = Texts();
    if (!texts) return;
    const QString pooled = NameText();
    texts->Text[0] = pooled.toLower();
    const QString ext = ExtensionOf(pooled);
    texts->Text[1] = pooled.left(pooled.size() - ext.size());
    texts->Text[2] = ext;
}

// ---- Small services -----------------------------------------------------------------------------

QString TScanItem::FullPath() const {
    if (Name.IsEmpty()) return FolderText();
    const QStringView folder = FolderView();
    const QAnyStringView name = NameView();
    QString path;
    path.reserve(folder.size() + 1 + name.size());
    path += folder;
    path += u'/';
    name.visit([&path](auto view) {
        if constexpr (std::is_same_v<decltype(view), QUtf8StringView>)
            path += view.toString();
        else
            path += view;
    });
    return path;
}

QString TScanItem::KeyHex() const {
    return HashToHex(Key());
}

TScan *TScanItem::Scan() const {
    return Device->Scan;
}

const TScanCriteria &TScanItem::Criteria() const {
    return Device->Scan->Criteria;
}

int32_t TScanItem::PoolKind() const {
    return Device->Pool->Kind;
}

QString TScanItem::GetLogText(int32_t mode) const {
    switch (mode) {
    case 0: return FullPath();
    case 1: return FullPath() + QLatin1String("\tSize=") + QString::number(Size);
    default:
        return QLatin1String("[Filename=\"") + FullPath() + QLatin1String("\"\tHash=0x") +
               KeyHex() + QLatin1String("\tSize=") + QString::number(Size) + QLatin1String("]");
    }
}

QString TScanItem::GetCodecName(bool byFamily) const {
    const int32_t id = Media().CodecId;
    QString text;
    if (!byFamily) {
        ::GetCodecName(text, id);
        return text;
    }
    const TScanMediaHooks &h = gScanMediaHooks;
    switch (PoolKind()) {
    case 1: ::GetCodecName(text, id); return text;
    case 2:
        if (h.VideoCodecFamily && h.VideoCodecFamilyName)
            return h.VideoCodecFamilyName(h.VideoCodecFamily(id));
        return QString();
    case 3:
        if (h.AudioCodecFamily && h.AudioCodecFamilyName)
            return h.AudioCodecFamilyName(h.AudioCodecFamily(id));
        return QString();
    default: return QString();
    }
}

bool TScanItem::UseThumbCache() const {
    const TScanSettings &s = Scan()->Settings;
    int32_t value;
    switch (Card->FT) {
    case FtImage: value = s.ThumbCachePhoto; break;
    case FtVideo: value = s.ThumbCacheVideo; break;
    case FtAudio: value = s.ThumbCacheAudio; break;
    default: return false;
    }
    if (value == 3) return true;
    return value == 2 && Device->DiskFlag;
}

void TScanItem::ReadMediaInfo(void *imageVideoSource, int32_t flag, void *audioSource) {
    const TScanMediaHooks &h = gScanMediaHooks;
    switch (PoolKind()) {
    case 1:
        if (h.ImageRetrieveInfo) h.ImageRetrieveInfo(*this, imageVideoSource, flag);
        break;
    case 2:
        if (h.VideoRetrieveInfo) h.VideoRetrieveInfo(*this, imageVideoSource, flag);
        break;
    case 3:
        if (h.AudioRetrieveInfo) h.AudioRetrieveInfo(*this, audioSource);
        break;
    default: break;
    }
}
