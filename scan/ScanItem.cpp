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

#include <xxhash.h>

std::atomic<bool> gAutoHideEmptyGroups{false};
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
    if (TBlockHeap *heap = LinkHeap()) return heap->Allocate(bytes);
    return ::operator new(bytes);
}

void TScanItemLink::operator delete(void *p) {
    if (LinkHeap()) return TBlockHeap::Free(p);
    ::operator delete(p);
}

TScanItemLink *TScanItemLink::Create(TScanItem *item, bool sizeFlag) {
    auto link = std::make_unique<TScanItemLink>();
    const ExtIdCard &card = *item->Card;
    link->ThumbState = card.CodecThumb == CodecNoThumb ? 4 : 0;
    if (sizeFlag && card.Crc3) {
        const int64_t size = item->LinkTarget ? item->LinkTarget->Size : int64_t(item->Size);
        link->bSampledHash = size > item->Scan()->Settings.BlockGapP0x ? 1 : 0;
    }
    item->Link = std::move(link);
    return item->Link.get();
}

bool TScanItemLink::IsHidden(const TScanItemLink *link) {
    if (!link) return false;
    if (link->Hidden) return true;
    return gAutoHideEmptyGroups.load(std::memory_order_relaxed) &&
           (link->State == 3 || link->State == 4);
}

// ---- Construction -------------------------------------------------------------------------------

namespace {

// Sanitizer builds keep the plain heap, whose every object the sanitizers watch.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kItemsInBlocks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kItemsInBlocks = false;
#else
constexpr bool kItemsInBlocks = true;
#endif
#else
constexpr bool kItemsInBlocks = true;
#endif

// Display records in blocks of small pages (a few MB even for millions of files: a huge page
// would be mostly empty); null in sanitizer builds.
TBlockHeap *LinkHeap() {
    if (!kObjectsInBlockHeaps) return nullptr;
    static TBlockHeap *heap = new TBlockHeap(UINT32_MAX, alignof(TScanItemLink));
    return heap;
}

TBlockHeap &ItemHeap() {
    // Never freed: items may outlive statics. Cut at the item's own alignment, not 16 bytes.
    static TBlockHeap *heap = new TBlockHeap(2, alignof(TScanItem));
    return *heap;
}

} // namespace

void *TScanItem::operator new(size_t bytes) {
    if (!kItemsInBlocks) return ::operator new(bytes);
    return ItemHeap().Allocate(bytes);
}

void TScanItem::operator delete(void *p) {
    if (!kItemsInBlocks) return ::operator delete(p);
    TBlockHeap::Free(p);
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

TScanItem::~TScanItem() = default;

void TScanItem::Construct(TFoundFile &record) {
    DeviceObject = std::move(record.Device);
    const TFindData &fd = *record.FindData;
    if (record.ArchivePathLength != 0) {
        Archive = std::make_unique<TScanItemArchive>();
        Archive->ArchivePathLength = int16_t(record.ArchivePathLength);
        Archive->ArchiveByte = record.ArchiveKind;
    }
    // "%i" has no extension and so yields the NONE card.
    Card = CardOf(record.NoExtensionCard ? QStringLiteral("%i") : ExtensionOf(fd.Name));
    IsSearchedFile = record.Reference ? 1 : 0;
    if (!Archive && !DeviceObject) {
        DeviceId = fd.DeviceId;
        Inode = fd.Inode;
        ChangeTime = fd.ChangeTime;
    }
    FillKeys(record);
    if (DbLite && DbLite->pTF && DbLite->pTF->State == 2) {
        FindDbRow(true);
        ReadFactsOnConstruction(record);
    }
}

void TScanItem::FillKeys(const TFoundFile &record) {
    const TFindData &fd = *record.FindData;
    const TScanCriteria &crit = Criteria();
    if (crit.bAreTextCrit) Texts = std::make_unique<TScanItemTexts>();
    Folder = Bank().Add(record.Folder);
    SetName(fd.Name);
    if (Texts) Texts->Text[3] = Folder->toLower();
    Attributes = fd.Attributes;
    Size = fd.Size;
    if (Attributes & platform::FA_REPARSE_POINT) {
        LinkTarget = std::make_unique<TScanItemLinkTarget>();
        LinkTarget->Size = int64_t(record.Size);
        LinkTarget->Path = record.LinkTarget;
    }
    LastWrite = fd.LastWriteTime;
    switch (Scan()->Params.DateKind) {
    case 0: CriteriaDate = fd.CreationTime; break;
    case 1: CriteriaDate = fd.LastAccessTime; break;
    default: CriteriaDate = fd.LastWriteTime; break;
    }
    uint64_t local = CriteriaDate;
    if (!platform::FileTimeToLocalFileTime(CriteriaDate, local)) local = CriteriaDate;
    CriteriaDay = int32_t(local / platform::kFileTimePerDay);
    const TDBLiteKey128 key = ItemKeyOfPath(FullPath());
    Row.KeyLo = key.Lo;
    Row.KeyHi = key.Hi;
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
    Name = Bank().Add(name);
    if (!Texts) return;
    Texts->Text[0] = Name->toLower();
    const QString ext = ExtensionOf(*Name);
    Texts->Text[1] = Name->left(Name->size() - ext.size());
    Texts->Text[2] = ext;
}

// ---- Small services -----------------------------------------------------------------------------

QString TScanItem::FullPath() const {
    if (Name->isEmpty()) return *Folder;
    QString path;
    path.reserve(Folder->size() + 1 + Name->size());
    path += *Folder;
    path += u'/';
    path += *Name;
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
    const int32_t id = Row.CodecId;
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
