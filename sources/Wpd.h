// Portable devices (phones, cameras, players) scanned like folders. TWpd is the device client
// of one owner (each scan, the location tree): it lists the attached devices once and owns one
// TWpdDevice per accepted device. TWpdObject is one object of a device, opened to read its
// names, content kind, size, date and flags and to copy its data into a local file. The walks
// (EnumerateObjectContent for the tree, EnumerateAllContent for a scan) go over a device's
// objects and hand each file on as a found-file record.
//
// Device paths: "#", the device name, then the folder and file names, separated by '/'
// ("#Phone/Internal storage/DCIM/a.jpg"). Names the device reports are made safe for paths
// ('/' and NUL replaced, "." and ".." renamed); the original text stays for display.
//
// The classes never throw: they return HRESULTs (wpd::S_OK, the backend's failure codes,
// E_POINTER, E_FAIL, E_INVALID_HANDLE) with a log record (file "Wpd").
#pragma once

#include "sources/WpdClient.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class TWpdDevice;

// Content kinds of an object; 8 and 9 are containers, 10 neither folder nor file, the others
// (1..7 and -1) files.
enum eWPD_CONTENT_TYPE : int32_t {
    wctUnknown = -1,
    wctImage = 1,
    wctVideo = 2,
    wctAudio = 3,
    wctDocument = 4,
    wctGenericFile = 5,
    wctMemo = 6,
    wctProgram = 7,
    wctFolder = 8,
    wctFunctionalObject = 9,
    wctUnspecified = 10,
};

// The reference a scan item keeps to a device file.
struct TWpdObjectRef {
    QString DeviceName;
    QString ObjectId;
    QString FolderPath;
    bool Cached = false;
    bool IsEmpty() const { return ObjectId.isEmpty(); }
};

// The found-file record a device walk hands on (the fields a folder walk's record has).
struct TWpdFoundFile {
    uint32_t Attributes = 0; // 0x80 normal, 0x02 hidden added
    uint64_t CreationTime = 0, LastAccessTime = 0, LastWriteTime = 0;
    int64_t Size = 0;
    QString FileName; // at most 260 characters
};

class TWpdObject {
public:
    TWpdObject(TWpdDevice *device, const QString &objectId, const QString &folderPath);
    ~TWpdObject();
    TWpdObject(const TWpdObject &) = delete;
    TWpdObject &operator=(const TWpdObject &) = delete;

    // abort: set from elsewhere to end a busy wait; null for none.
    int32_t Open(const std::atomic<bool> *abort = nullptr);
    void Close();
    bool IsOpen() const { return open_; }
    // Copies the object's data to dest (folders made as needed). Every write is checked; on any
    // failure, a byte count that differs from the size, or an abort, no file is left at dest.
    int32_t Copy(const QString &dest, const std::atomic<bool> *abort = nullptr);

    QString GetDeviceName() const;
    // The name used in device paths: the original file name, else the object name, made safe;
    // empty when neither was read.
    QString GetFileName() const;
    // The name as the device reported it.
    QString GetReportedName() const;
    QString LogText() const;
    TWpdDevice *Device() const { return device_; }

    int32_t RetrieveObjectNames();
    int32_t RetrieveContentType();
    int32_t RetrieveObjectSize();
    int32_t RetrieveDateModified();
    int32_t RetrieveExtraData();

    QString usObjectID;
    QString usPath;
    uint32_t NamesRead = 0;
    QString usObjectOriginalFileName = QStringLiteral("?/:<Unknown>");
    QString usObjectName = QStringLiteral("?/:<Unknown>");
    QString usContentType;
    int64_t iObjectSize = -1;
    uint64_t ftDateModified = 0;
    bool bHidden = false, bCanDelete = false, bSystem = false;
    int32_t eContentType = wctUnknown;

    // Test seam: each write of Copy asks this first (bytes already written, bytes to write);
    // false makes the write fail as a full disk would.
    static void SetWriteCheck(bool (*check)(int64_t written, int64_t size));

private:
    int32_t BusyWait(const char *method, const std::atomic<bool> *abort,
                     const std::function<int32_t()> &request);
    TWpdDevice *device_;
    std::unique_ptr<wpd::TWpdValues> values_;
    bool open_ = false;
    bool lockHeld_ = false;
};

// What a scan's walk hands its found files to (the file identification thread) and, when the
// scan also looks for duplicate folders, where it builds their folder records.
class IWpdWalkOwner {
public:
    virtual ~IWpdWalkOwner() = default;
    virtual void ProcessFile(const QString &folderPath, const TWpdFoundFile &found,
                             const TWpdObject &object) = 0;
    virtual void ShowCurrentPath(const QString &path, const QString &name) {
        (void)path;
        (void)name;
    }
    // The walking thread's terminate request.
    virtual bool Terminated() const { return false; }
    // Pause request: 1 asked; the walk sets 2 and calls PauseManual, which returns on resume.
    virtual std::atomic<int> *PausedState() { return nullptr; }
    virtual void PauseManual() {}
    virtual void AddFolderCount() {}
    // Duplicate-folder records; null from AddFolder means none is kept.
    virtual void *AddFolder(const QString &path, int16_t level) {
        (void)path;
        (void)level;
        return nullptr;
    }
    virtual void AddSubFolder(void *parent, void *child) {
        (void)parent;
        (void)child;
    }
    virtual void AddFile(void *folder, const TWpdFoundFile &found, const TWpdObjectRef &ref) {
        (void)folder;
        (void)found;
        (void)ref;
    }
    virtual bool RemoveEmptyFolder(void *folder) {
        (void)folder;
        return false;
    }
};

class TWpdDevice {
public:
    TWpdDevice(wpd::IWpdBackend *backend, const QString &deviceId, const QString &name);
    ~TWpdDevice();
    TWpdDevice(const TWpdDevice &) = delete;
    TWpdDevice &operator=(const TWpdDevice &) = delete;

    int32_t Open();
    QString LogText() const;

    // Children of one folder as open objects (the caller owns them and so holds the device
    // lock once per object until it destroys them).
    void EnumerateObjectContent(const QString &parentId, const QString &folderPath,
                                std::vector<std::unique_ptr<TWpdObject>> *folders,
                                std::vector<std::unique_ptr<TWpdObject>> *files);
    // The identification walk from rootId along the path record (path, with sub-folders).
    void EnumerateAllContent(IWpdWalkOwner *owner, const QString &rootId, const QString &path,
                             bool withSubFolders);
    void *RecursiveEnumerate(const QString &parentId, const QString &path, bool withSubFolders,
                             int level);

    // Deepest folder level a walk enters; a device that reports a deeper or looping tree is cut
    // there.
    static constexpr int kMaxWalkDepth = 128;

    QString DeviceName;
    QString DeviceID;
    std::recursive_mutex Lock;
    wpd::IWpdConnection *Content() const { return content_.get(); }
    QString VisibleNames;

private:
    friend class TWpdObject;
    wpd::IWpdBackend *backend_;
    std::unique_ptr<wpd::IWpdConnection> content_;
    IWpdWalkOwner *owner_ = nullptr;
    std::vector<QString> walkStack_; // object ids of the folders being walked (loop guard)
};

class TWpd {
public:
    // backend null: wpd::DefaultBackend().
    explicit TWpd(std::shared_ptr<wpd::IWpdBackend> backend = nullptr);
    ~TWpd();
    TWpd(const TWpd &) = delete;
    TWpd &operator=(const TWpd &) = delete;

    TWpdDevice *GetDevice(int index) const;
    // name: a device name or the device path of a device itself ("#Phone").
    TWpdDevice *FindDevice(const QString &name) const;
    int EnumerateAllDevices();
    int DeviceCount() const { return int(devices_.size()); }

private:
    QString DisplayFriendlyName(const QString &id);
    QString DisplayDescription(const QString &id);
    std::shared_ptr<wpd::IWpdBackend> backend_;
    std::vector<std::unique_ptr<TWpdDevice>> devices_;
};

// Device path text operations (pure).
QString StripWpdPrefix(const QString &path);
QString GetWpdDeviceName(const QString &path);
QString GetWpdShellPath(const TWpdDevice *device, const QString &path);
// A device-reported name made safe as one path component.
QString SafeWpdName(const QString &name);
// The object a device path names; empty when the path names the device itself, a request
// fails, a component does not match, or a file is met before the last component.
TWpdObjectRef DetermineWpdObject(TWpdDevice *device, const QString &path);
