// How the scan model reaches files that are not plain local files: members of archives and
// objects on portable devices. The scan holds one archive access and one device client; the
// scan-location sources implement them (the archive access over the 7zz program is
// sources/ZipArchiveAccess.h, which the program installs as the default). Implementations are
// called from several threads at once.
#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <cstdint>
#include <vector>

// One member of an archive as its listing gives it.
struct TArchiveMember {
    QString Path; // inside the archive, '/'-separated, as listed (untrusted)
    int64_t Size = -1;
    uint64_t Time = 0; // FILETIME of the member, 0 when the listing gives none
    bool IsFolder = false;
};

class IScanArchiveAccess {
public:
    virtual ~IScanArchiveAccess() = default;
    // The member list; false when the archive cannot be read.
    virtual bool List(const QString &archive, std::vector<TArchiveMember> &members) = 0;
    // Extracts the member at memberPath into outFolder as a file named by the member's last
    // path component (never by its folders), and waits until it is there. 0 or an error code.
    // listedSize (-1 unknown) is the member's size as listed: a member that cannot fit the free
    // space is refused before anything is written.
    virtual int32_t ExtractAndWait(const QString &archive, const QString &memberPath,
                                   const QString &outFolder, int64_t listedSize) = 0;
};

// The archive access of scans that name none; null until the program installs one, and then a
// scan without one reads no archive (lists fail, extractions fail).
void SetDefaultArchiveAccess(IScanArchiveAccess *access);
IScanArchiveAccess *DefaultArchiveAccess();

struct TDeviceObjectFacts {
    int64_t Size = -1;
    uint64_t Date = 0; // FILETIME
};

// Portable devices by name. Result codes below 0 are failures.
class IScanDeviceClient {
public:
    virtual ~IScanDeviceClient() = default;
    // Whether a device of that name is connected.
    virtual bool HasDevice(const QString &device) = 0;
    virtual int32_t OpenDevice(const QString &device) = 0;
    // Opens an object, reads its size and date, and closes it again.
    virtual int32_t StatObject(const QString &device, const QString &objectId,
                               const QString &objectPath, TDeviceObjectFacts &facts,
                               const std::atomic<bool> *stop) = 0;
    // Copies the object's content to a new local file at localPath. 0 or an error code.
    virtual int32_t CopyObject(const QString &device, const QString &objectId,
                               const QString &objectPath, const QString &localPath,
                               const std::atomic<bool> *stop) = 0;
    // A path the desktop's file manager can open for an object; empty when none.
    virtual QString ShellPath(const QString &device, const QString &fullPath) = 0;
    // Walks the files below an object ("DEVICE": the whole device) of an opened device: each
    // file's device folder ("#device/…"), name, object id, size and date. 0 or an error code.
    using ContentFn = std::function<void(const QString &folder, const QString &name,
                                         const QString &objectId, int64_t size, uint64_t date)>;
    virtual int32_t EnumerateContent(const QString &device, const QString &objectId,
                                     const ContentFn &fn, const std::atomic<bool> *stop) {
        (void)device, (void)objectId, (void)fn, (void)stop;
        return -1;
    }
};
