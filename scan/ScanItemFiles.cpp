// Checks of the item's file after the scan (still there, unchanged, a system file), renaming
// without ever replacing, and the link state after a file was replaced by a link.
#include "scan/ScanItem.h"

#include "scan/Scan.h"
#include "scan/ScanSources.h"
#include "scan/pools/ScanGroup.h"

#include "core/DeleteUtils.h"
#include "core/ExceptionEx.h"
#include "core/Logs.h"
#include "platform/ErrorCodes.h"
#include "platform/FileSystem.h"

namespace {

const TArchiveMember *FindMember(const std::vector<TArchiveMember> &members, const QString &path) {
    for (const TArchiveMember &m : members)
        if (!m.IsFolder && m.Path == path) return &m;
    return nullptr;
}

// The scan's archive access, or the program's; null when neither exists.
IScanArchiveAccess *ArchivesOf(TScan *scan) {
    return scan->Archives ? scan->Archives : DefaultArchiveAccess();
}

bool ListMembers(TScan *scan, const QString &archive, std::vector<TArchiveMember> &members) {
    IScanArchiveAccess *access = ArchivesOf(scan);
    return access && access->List(archive, members);
}

} // namespace

bool TScanItem::FileExists() {
    if (DeviceObject()) {
        IScanDeviceClient *devices = Scan()->Devices;
        const TScanItemDeviceObject &d = *DeviceObject();
        if (!devices || !devices->HasDevice(d.DeviceName)) return false;
        if (devices->OpenDevice(d.DeviceName) < 0)
            throw ExceptionEx("ScanItem", __LINE__, "FileExists", "WPD open error", llError,
                              d.DeviceName);
        TDeviceObjectFacts facts;
        const int32_t r =
            devices->StatObject(d.DeviceName, d.ObjectId, d.ObjectPath, facts, nullptr);
        if (r < 0)
            throw ExceptionEx("ScanItem", __LINE__, "FileExists", "WPD open error", llError,
                              d.DeviceName, r);
        return facts.Size != -1;
    }
    if (Archive()) {
        std::vector<TArchiveMember> members;
        if (!ListMembers(Scan(), GetArchivePath(), members)) return false;
        return FindMember(members, GetArchiveMemberPath()) != nullptr;
    }
    return platform::PathExists(FullPath());
}

bool TScanItem::IsFileUnchanged() {
    // The facts the item was found with: they equal the row's whenever a row exists, and an
    // item that never got a row still has them.
    if (DeviceObject()) {
        IScanDeviceClient *devices = Scan()->Devices;
        const TScanItemDeviceObject &d = *DeviceObject();
        if (!devices || !devices->HasDevice(d.DeviceName) || devices->OpenDevice(d.DeviceName) < 0)
            return false;
        TDeviceObjectFacts facts;
        if (devices->StatObject(d.DeviceName, d.ObjectId, d.ObjectPath, facts, nullptr) < 0)
            return false;
        return facts.Date == LastWrite;
    }
    if (Archive()) {
        std::vector<TArchiveMember> members;
        if (!ListMembers(Scan(), GetArchivePath(), members)) return false;
        const TArchiveMember *m = FindMember(members, GetArchiveMemberPath());
        if (!m) return false;
        return m->Time == 0 || m->Time == LastWrite;
    }
    // A link item holds the link's own time and its target's identity (as the walk and
    // SetLinkTarget record them): each is read back from the side of the link it came from.
    const QString path = FullPath();
    platform::FileFacts f;
    if (platform::GetFileFacts(path, f, false) != 0) return false;
    if (f.lastWriteTime != LastWrite || f.isLink != IsLink()) return false;
    if (IsLink()) {
        // The link's own size is the length of its target text; a changed target shows in the
        // target's identity below.
        if (platform::GetFileFacts(path, f, true) != 0) return false;
    } else if (uint64_t(std::max<int64_t>(f.size, 0)) != Size) {
        return false;
    }
    // Size and time can be put back; the change time cannot, and the inode tells a file put in
    // this one's place from the file itself. Items found without them (made-up facts) skip this.
    if (Inode == 0 && ChangeTime == 0) return true;
    return f.inode == Inode && f.device == DeviceId && f.changeTime == ChangeTime;
}

uint32_t TScanItem::Rename(const QString &newName) {
    // One name in the item's own folder, nothing else: no separator, no NUL, no "." or "..".
    if (newName.isEmpty() || newName.contains(u'/') || newName.contains(QChar(0)) ||
        newName == QLatin1String(".") || newName == QLatin1String(".."))
        return 123;                         // ERROR_INVALID_NAME
    if (DeviceObject() || Archive()) return 50; // ERROR_NOT_SUPPORTED
    const uint32_t rc = platform::RenameNoReplace(FullPath(), FolderText() + u'/' + newName);
    if (rc != 0) return rc;
    // The item keeps the key of the path it was found under (its cache row and thumbnails):
    // once the name changes the key can no longer be computed from the path.
    Extras();
    SetName(newName);
    return 0;
}

bool TScanItem::IsSystemFile() const {
    if (Attributes & platform::FA_SYSTEM) return true;
    return IsProtectedSystemPath(FolderText());
}

void TScanItem::SetLinkTarget(const QString &target) {
    // The file is another one now: the row copy was of the file that was replaced.
    SetFlag(kFlagRowOfFile, false);
    Attributes |= platform::FA_REPARSE_POINT;
    Size = 0; // the link's own bytes, below, when it can be read
    if (!LinkTarget()) Extras().LinkTarget = std::make_unique<TScanItemLinkTarget>();
    LinkTarget()->Path = target;
    platform::FileFacts f;
    LinkTarget()->Size = platform::GetFileFacts(target, f) == 0 ? f.size : -1;
    // The file is now the link: its own time and its target's identity, as a walk would record
    // them, so that IsFileUnchanged compares like with like.
    if (Archive() || DeviceObject()) return;
    platform::FileFacts own;
    if (platform::GetFileFacts(FullPath(), own, false) == 0 && own.isLink) {
        // The link's own bytes (its target text), as a walk records them: what the figures show
        // when the target cannot be read.
        Size = uint64_t(std::max<int64_t>(own.size, 0));
        const uint64_t date = CriteriaDate(); // the date the file was found with stays
        LastWrite = own.lastWriteTime;
        SetCriteriaDate(date);
        const bool known = platform::GetFileFacts(FullPath(), f, true) == 0;
        DeviceId = known ? f.device : 0;
        Inode = known ? f.inode : 0;
        ChangeTime = known ? f.changeTime : 0;
    }
}
