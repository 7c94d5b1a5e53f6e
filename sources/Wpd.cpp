/*
 * Gives access to portable devices. A process-wide backend is chosen under a mutex, either a fixed
 * instance or a factory. TWpd lists the devices once, when it is built. TWpdDevice opens one
 * connection per device and walks its folders in batches of ten ids. TWpdObject opens one object
 * under its device's recursive lock, reads all of its property values in a single request, derives
 * names, kind, size, date and flags from them, and can copy its stream into a local file. A device
 * must be opened before its objects or walks are used, and each opened object holds the device
 * lock until Close or destruction.
 */
#include "sources/Wpd.h"

#include "core/Logs.h"
#include "core/PathText.h"
#include "core/ShellOps.h"
#include "filetypes/IdCards.h"
#include "settings/GlobalSettings.h"
#include "sources/WpdMtp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <thread>

using namespace wpd;

namespace {

// Log file name given to every record this code writes.
const QString kLogFile = QStringLiteral("Wpd");

// Forwards to the global logger only when one exists, so records made before it is set up are
// dropped.
void Log(int line, const char *method, const QString &description, uint32_t level,
         const QString &dump = QString(), int32_t code = -1) {
    if (gLogs)
        gLogs->Log(kLogFile, line, QString::fromLatin1(method), description, level, dump, code);
}

// True only when the verbose bit is set in the mask; the walk checks it before collecting visible
// names.
bool VerboseLogged() {
    return gLogs && (gLogs->LevelMask.load() & llVerbose);
}

// Guards gFixedBackend and gFactory; gWriteCheck is not covered by it.
std::mutex gBackendLock;
// When set, this shared instance is returned by every DefaultBackend call ahead of the factory.
std::shared_ptr<IWpdBackend> gFixedBackend;
std::shared_ptr<IWpdBackend> (*gFactory)() = &MakeMtpBackend;
// Null means Copy's writes are not vetted.
bool (*gWriteCheck)(int64_t, int64_t) = nullptr;

// Returns the global table when present, else a default-built static, so GetFT always has an
// object to call.
const TExtIdCards &ExtCards() {
    if (gExtIdCards) return *gExtIdCards;
    static const TExtIdCards fallback;
    return fallback;
}

} // namespace

namespace wpd {
// Returns the fixed backend, else a new instance from the factory on each call, else null when the
// factory was cleared.
std::shared_ptr<IWpdBackend> DefaultBackend() {
    std::lock_guard<std::mutex> guard(gBackendLock);
    if (gFixedBackend) return gFixedBackend;
    return gFactory ? gFactory() : nullptr;
}
// A null factory makes DefaultBackend return null unless a fixed backend is set.
void SetBackendFactory(std::shared_ptr<IWpdBackend> (*factory)()) {
    std::lock_guard<std::mutex> guard(gBackendLock);
    gFactory = factory;
}
// Passing null hands the choice back to the factory.
void SetBackend(std::shared_ptr<IWpdBackend> backend) {
    std::lock_guard<std::mutex> guard(gBackendLock);
    gFixedBackend = std::move(backend);
}
} // namespace wpd

// ---- Device path texts ------------------------------------------------------------------------

QString StripWpdPrefix(const QString &path) {
    // Drops only the first character, and only for device paths: "#Phone" gives "Phone"; other
    // text is returned unchanged.
    return IsWpdPath(path) ? path.mid(1) : path;
}

// "#Phone/DCIM/a.jpg": the first '/' is at 6, so mid(1, 5) gives "Phone"; "#Phone" has no '/' and
// gives "Phone"; a path that is not a device path gives empty.
QString GetWpdDeviceName(const QString &path) {
    if (!IsWpdPath(path)) return QString();
    const qsizetype p = path.indexOf(u'/');
    return p < 0 ? path.mid(1) : path.mid(1, p - 1);
}

// A null device leaves an empty id component between the two '/' separators.
QString GetWpdShellPath(const TWpdDevice *device, const QString &path) {
    return GetThisPcName(true) + u'/' + (device ? device->DeviceID : QString()) + u'/' +
           RightOfNthBackslash(path, 1);
}

// "a/b" becomes "a_b"; "" becomes "_" and ".." becomes "_..", so no result is empty or a dot name.
QString SafeWpdName(const QString &name) {
    QString safe = name;
    for (QChar &c : safe)
        if (c == u'/' || c == QChar(0)) c = u'_';
    if (safe.isEmpty() || safe == u"." || safe == u"..") safe.prepend(u'_');
    return safe;
}

// ---- TWpdObject -------------------------------------------------------------------------------

TWpdObject::TWpdObject(TWpdDevice *device, const QString &objectId, const QString &folderPath)
    : usObjectID(objectId), usPath(folderPath), device_(device) {}

// Closing here releases the device lock even when the owner never calls Close.
TWpdObject::~TWpdObject() {
    Close();
}

// Static: one check serves every object's Copy, and it is set without the backend mutex.
void TWpdObject::SetWriteCheck(bool (*check)(int64_t, int64_t)) {
    gWriteCheck = check;
}

QString TWpdObject::GetDeviceName() const {
    return device_ ? device_->DeviceName : QString();
}

// Bit 1 marks the original file name and bit 2 the object name; with both read (3), the original
// file name wins.
QString TWpdObject::GetReportedName() const {
    if (NamesRead & 1) return usObjectOriginalFileName;
    if (NamesRead & 2) return usObjectName;
    return QString();
}

QString TWpdObject::GetFileName() const {
    // Empty when no name was read, instead of the "?/:<Unknown>" default.
    return NamesRead ? SafeWpdName(GetReportedName()) : QString();
}

QString TWpdObject::LogText() const {
    return QStringLiteral("Path=\"") + usPath + QStringLiteral("\" \"ObjectOriginalFileName=") +
           usObjectOriginalFileName + QStringLiteral("\" \"ObjectName=") + usObjectName +
           QStringLiteral("\" \"ObjectID=") + usObjectID + u'"';
}

// Repeats request while it returns E_BUSY, sleeping 200 ms between tries, until the setting's
// seconds have passed. A setting of 2 allows about ten tries; 0 allows one. Any other code is
// returned at once. Abort is checked only after a sleep and also yields E_BUSY.
int32_t TWpdObject::BusyWait(const char *method, const std::atomic<bool> *abort,
                             const std::function<int32_t()> &request) {
    const int64_t limitMs = int64_t(GlobalSettings.Misc.WPDRetryDurationOnBusy.load()) * 1000;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const int32_t hr = request();
        if (hr != E_BUSY) return hr;
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count();
        if (elapsed >= limitMs) {
            Log(__LINE__, method, QStringLiteral("WPD failed! Ressource busy!"), llVerbose,
                LogText());
            return E_BUSY;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (abort && abort->load()) return E_BUSY;
    }
}

// Does nothing when already open. The device lock is taken before anything else; it is recursive,
// so one thread can keep several objects open, and every failure path goes through Close to
// release it.
int32_t TWpdObject::Open(const std::atomic<bool> *abort) {
    if (open_) return S_OK;
    device_->Lock.lock();
    lockHeld_ = true;
    IWpdConnection *content = device_->Content();
    if (!content) {
        Log(__LINE__, "Open", QStringLiteral("WPD failed! pPortableDeviceContent is NULL!"),
            llError, LogText());
        Close();
        return E_POINTER;
    }
    // Values are read into a local and stored only on success, so values_ stays null after a
    // failed Open.
    auto values = std::make_unique<TWpdValues>();
    const int32_t hr =
        BusyWait("Open", abort, [&] { return content->GetValues(usObjectID, *values); });
    if (Failed(hr)) {
        Log(__LINE__, "Open", QStringLiteral("WPD failed!"), llError, LogText(), hr);
        Close();
        return hr;
    }
    // Names are read before the content type, which uses bit 1 of NamesRead. The results of the
    // Retrieve calls are ignored, and each field keeps its default when its value failed.
    values_ = std::move(values);
    open_ = true;
    RetrieveObjectNames();
    RetrieveContentType();
    RetrieveObjectSize();
    RetrieveDateModified();
    RetrieveExtraData();
    return S_OK;
}

// Unlocks only when this object holds the lock, so a second Close does not unlock again. Fields
// already read stay.
void TWpdObject::Close() {
    values_.reset();
    open_ = false;
    if (lockHeld_) {
        lockHeld_ = false;
        device_->Lock.unlock();
    }
}

// Each name whose code passes Failed sets its bit. S_OK is returned only when one code is exactly
// S_OK; otherwise the name's code is returned even if the original name was read.
int32_t TWpdObject::RetrieveObjectNames() {
    if (!values_) {
        Log(__LINE__, "RetrieveObjectNames", QStringLiteral("WPD failed! pAttributes is NULL!"),
            llError, LogText());
        return E_FAIL;
    }
    const TWpdValues &v = *values_;
    if (!Failed(v.NameHr)) {
        usObjectName = v.Name;
        NamesRead |= 2;
    }
    if (!Failed(v.OriginalFileNameHr)) {
        usObjectOriginalFileName = v.OriginalFileName;
        NamesRead |= 1;
    }
    if (v.NameHr == S_OK || v.OriginalFileNameHr == S_OK) return S_OK;
    Log(__LINE__, "RetrieveObjectNames", QStringLiteral("WPD unrecovered ObjectNames!"), llWarning,
        LogText(), v.NameHr);
    return v.NameHr;
}

// Maps the type text through kTable. An unmatched text gives wctUnspecified, and a failed read
// gives wctUnknown.
int32_t TWpdObject::RetrieveContentType() {
    if (!values_) {
        Log(__LINE__, "RetrieveContentType", QStringLiteral("WPD failed! pAttributes is NULL!"),
            llError, LogText());
        return E_FAIL;
    }
    const TWpdValues &v = *values_;
    if (Failed(v.ContentTypeHr)) {
        Log(__LINE__, "RetrieveContentType", QStringLiteral("WPD unrecovered data!"), llVerbose,
            LogText(), v.ContentTypeHr);
        eContentType = wctUnknown;
        return v.ContentTypeHr;
    }
    usContentType = v.ContentType;
    static const struct {
        const QString *guid;
        int32_t kind;
    } kTable[] = {{&guid::Folder, wctFolder},
                  {&guid::FunctionalObject, wctFunctionalObject},
                  {&guid::Image, wctImage},
                  {&guid::Video, wctVideo},
                  {&guid::Audio, wctAudio},
                  {&guid::Document, wctDocument},
                  {&guid::Memo, wctMemo},
                  {&guid::Program, wctProgram},
                  {&guid::GenericFile, wctGenericFile},
                  {&guid::Unspecified, wctUnspecified}};
    eContentType = wctUnspecified;
    for (const auto &row : kTable)
        if (usContentType == *row.guid) {
            eContentType = row.kind;
            break;
        }
    // Unspecified objects with an original file name are typed by their lowercased extension.
    // Types 1–3 are kept; anything else becomes wctGenericFile, so the walk lists these objects as
    // files instead of skipping them.
    if (usContentType == guid::Unspecified && (NamesRead & 1)) {
        const int ft = ExtCards().GetFT(usObjectOriginalFileName.toLower());
        eContentType = (ft == 1 || ft == 2 || ft == 3) ? ft : wctGenericFile;
    }
    return v.ContentTypeHr;
}

// The unsigned size is clamped to INT64_MAX. On failure it stays -1, which no byte count equals,
// so a later Copy ends with E_FAIL.
int32_t TWpdObject::RetrieveObjectSize() {
    if (!values_) {
        Log(__LINE__, "RetrieveObjectSize", QStringLiteral("WPD failed! pAttributes is NULL!"),
            llError, LogText());
        return E_FAIL;
    }
    if (Failed(values_->SizeHr)) {
        Log(__LINE__, "RetrieveObjectSize", QStringLiteral("WPD unrecovered data!"), llVerbose,
            LogText(), values_->SizeHr);
        return values_->SizeHr;
    }
    iObjectSize = int64_t(std::min<uint64_t>(values_->Size, INT64_MAX));
    return S_OK;
}

// Unlike its siblings, a null values_ is not logged here. ftDateModified stays 0 when the date
// failed.
int32_t TWpdObject::RetrieveDateModified() {
    if (!values_) return E_FAIL;
    if (Failed(values_->DateHr)) {
        Log(__LINE__, "RetrieveDateModified", QStringLiteral("WPD unrecovered data!"), llVerbose,
            LogText(), values_->DateHr);
        return values_->DateHr;
    }
    ftDateModified = values_->DateModified;
    return S_OK;
}

// Reads the flags in the order hidden, can-delete, system. The first failed code stops the loop:
// if CanDeleteHr fails, bHidden is set while bCanDelete and bSystem keep false.
int32_t TWpdObject::RetrieveExtraData() {
    if (!values_) {
        Log(__LINE__, "RetrieveExtraData", QStringLiteral("WPD failed! pAttributes is NULL!"),
            llError, LogText());
        return E_FAIL;
    }
    const TWpdValues &v = *values_;
    const struct {
        int32_t hr;
        bool value;
        bool *field;
    } flags[] = {{v.HiddenHr, v.Hidden, &bHidden},
                 {v.CanDeleteHr, v.CanDelete, &bCanDelete},
                 {v.SystemHr, v.System, &bSystem}};
    for (const auto &f : flags) {
        if (Failed(f.hr)) {
            Log(__LINE__, "RetrieveExtraData", QStringLiteral("WPD unrecovered data!"), llVerbose,
                LogText(), f.hr);
            return f.hr;
        }
        *f.field = f.value;
    }
    return S_OK;
}

// Does not open the object or take the device lock. The byte count is compared with iObjectSize,
// so the object should have been opened first to read its size. The destination's parent folders
// are created before the file.
int32_t TWpdObject::Copy(const QString &dest, const std::atomic<bool> *abort) {
    QDir().mkpath(QFileInfo(dest).absolutePath());
    int32_t result = S_OK;
    int64_t count = 0;
    bool created = false, writeFailed = false;
    QFile file(dest);
    std::unique_ptr<IWpdStream> stream;
    IWpdConnection *content = device_ ? device_->Content() : nullptr;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        Log(__LINE__, "Copy", QStringLiteral("WPD failed! Cannot create file:"), llError, dest);
        result = E_INVALID_HANDLE;
    } else if (created = true, !content) {
        Log(__LINE__, "Copy", QStringLiteral("WPD failed! pPortableDeviceContent is NULL!"),
            llError, LogText());
        result = E_POINTER;
    } else {
        uint32_t optimal = 0;
        const int32_t hr = BusyWait(
            "Copy", abort, [&] { return content->GetStream(usObjectID, stream, optimal); });
        if (Failed(hr)) {
            Log(__LINE__, "Copy", QStringLiteral("WPD failed!"), llError, LogText(), hr);
            result = hr;
        } else {
            // Falls back to 10240-byte reads when the backend suggests 0.
            const uint32_t chunk = optimal ? optimal : 10240;
            std::vector<char> buffer(chunk);
            for (;;) {
                uint32_t n = 0;
                // The loop ends on abort, a failed read, or a zero-byte read. Bytes delivered by a
                // read that also fails are still written first.
                result = stream->Read(buffer.data(), chunk, n);
                count += n;
                if (n > 0) {
                    // Every write is checked: a short write (full disk) fails the copy.
                    const bool allowed = !gWriteCheck || gWriteCheck(count - n, n);
                    if (!allowed || file.write(buffer.data(), n) != qint64(n)) {
                        Log(__LINE__, "Copy", QStringLiteral("WPD failed! Cannot write file:"),
                            llError, dest, int32_t(file.error()));
                        writeFailed = true;
                        break;
                    }
                }
                if ((abort && abort->load()) || Failed(result) || n == 0) break;
            }
        }
    }
    // The stream is released before the file is closed and possibly removed.
    stream.reset();
    if (file.isOpen()) {
        file.close();
        // An error raised on close, such as a failed flush, counts as a write failure unless one
        // was already logged.
        if (file.error() != QFileDevice::NoError && !writeFailed) {
            Log(__LINE__, "Copy", QStringLiteral("WPD failed! Cannot write file:"), llError, dest,
                int32_t(file.error()));
            writeFailed = true;
        }
    }
    // A count that differs from the size overrides a successful result; an abort partway through
    // also ends here.
    if (count != iObjectSize) {
        Log(__LINE__, "Copy",
            QStringLiteral("WPD failed! All bytes not read! (") + QString::number(count) + u'/' +
                QString::number(iObjectSize) + u')',
            llError, LogText());
        result = E_FAIL;
    }
    // A write failure forces E_FAIL whatever the stream reported.
    if (writeFailed) result = E_FAIL;
    // Only the file this copy made is removed; a path it could not create is left alone.
    if (created && (Failed(result) || (abort && abort->load()))) QFile::remove(dest);
    return result;
}

// ---- TWpdDevice -------------------------------------------------------------------------------

TWpdDevice::TWpdDevice(IWpdBackend *backend, const QString &deviceId, const QString &name)
    : DeviceName(name), DeviceID(deviceId), backend_(backend) {}

TWpdDevice::~TWpdDevice() = default;

QString TWpdDevice::LogText() const {
    return QStringLiteral("DeviceName=\"") + DeviceName + u'"';
}

// Does nothing when already connected. A null backend returns E_POINTER without a log. A success
// code with no connection becomes E_FAIL; otherwise the backend's own success code is returned.
int32_t TWpdDevice::Open() {
    if (content_) return S_OK;
    if (!backend_) return E_POINTER;
    std::unique_ptr<IWpdConnection> c;
    const int32_t hr = backend_->Open(DeviceID, c);
    if (Failed(hr) || !c) {
        Log(__LINE__, "Open", QStringLiteral("WPD failed!"), llError, LogText(),
            Failed(hr) ? hr : E_FAIL);
        return Failed(hr) ? hr : E_FAIL;
    }
    content_ = std::move(c);
    return hr;
}

// Reads child ids in batches of ten. Objects that fail to open or have no name are dropped, as are
// unspecified ones; wctUnknown counts as a file. Kept objects stay open, each holding the device
// lock, and a null vector discards that kind.
void TWpdDevice::EnumerateObjectContent(const QString &parentId, const QString &folderPath,
                                        std::vector<std::unique_ptr<TWpdObject>> *folders,
                                        std::vector<std::unique_ptr<TWpdObject>> *files) {
    if (!content_) {
        Log(__LINE__, "EnumerateObjectContent", QStringLiteral("WPD failed!"), llError, QString(),
            E_POINTER);
        return;
    }
    std::unique_ptr<IWpdEnum> e;
    int32_t hr = content_->EnumObjects(parentId, e);
    if (Failed(hr)) {
        Log(__LINE__, "EnumerateObjectContent", QStringLiteral("WPD failed!"), llError, QString(),
            hr);
        return;
    }
    // S_FALSE from EnumObjects means the folder has no children.
    if (hr == S_FALSE || !e) return;
    // A batch that comes with a success code other than S_OK is still handled; the loop then ends.
    do {
        QStringList ids;
        hr = e->Next(10, ids);
        if (Failed(hr)) {
            Log(__LINE__, "EnumerateObjectContent", QStringLiteral("WPD failed!"), llError,
                QString(), hr);
            return;
        }
        for (const QString &id : ids) {
            auto object = std::make_unique<TWpdObject>(this, id, folderPath);
            if (object->Open() != S_OK || object->NamesRead == 0) continue;
            const int32_t kind = object->eContentType;
            if (kind == wctFolder || kind == wctFunctionalObject) {
                if (folders) folders->push_back(std::move(object));
            } else if (kind != wctUnspecified) {
                if (files) files->push_back(std::move(object));
            }
        }
    } while (hr == S_OK);
}

// Sets the owner for this walk and clears the loop guard. Names collected during the walk, only
// when verbose, are logged once. Resetting owner_ makes later direct RecursiveEnumerate calls
// return null.
void TWpdDevice::EnumerateAllContent(IWpdWalkOwner *owner, const QString &rootId,
                                     const QString &path, bool withSubFolders) {
    owner_ = owner;
    walkStack_.clear();
    RecursiveEnumerate(rootId, path, withSubFolders, 0);
    if (!VisibleNames.isEmpty()) {
        Log(__LINE__, "EnumerateAllContent", QStringLiteral("Device visible filenames"), llInfo,
            QStringLiteral("\r\n") + VisibleNames);
        VisibleNames.clear(); // each walk logs its own names once
    }
    owner_ = nullptr;
}

// Returns the owner's folder record for this folder, or null. A level above kMaxWalkDepth (129 and
// up) or an id already on the stack of ancestors cuts the walk there.
void *TWpdDevice::RecursiveEnumerate(const QString &parentId, const QString &path,
                                     bool withSubFolders, int level) {
    if (!owner_ || !content_) return nullptr;
    if (level > kMaxWalkDepth ||
        std::find(walkStack_.begin(), walkStack_.end(), parentId) != walkStack_.end()) {
        Log(__LINE__, "RecursiveEnumerate",
            QStringLiteral("WPD walk cut! Folder too deep or met again."), llWarning, path);
        return nullptr;
    }
    std::unique_ptr<IWpdEnum> e;
    int32_t hr = content_->EnumObjects(parentId, e);
    if (Failed(hr)) {
        Log(__LINE__, "RecursiveEnumerate", QStringLiteral("WPD failed!"), llError, QString(), hr);
        return nullptr;
    }
    // A record is made only after EnumObjects succeeds, even for an empty folder; it may be
    // removed at the end.
    void *slot = owner_->AddFolder(path, int16_t(level));
    if (slot) owner_->AddFolderCount();
    if (hr != S_FALSE && e) {
        // Only ancestors are on the stack: the id is popped after its children, so siblings are
        // never cut.
        walkStack_.push_back(parentId);
        do {
            QStringList ids;
            hr = e->Next(10, ids);
            if (Failed(hr)) {
                Log(__LINE__, "RecursiveEnumerate", QStringLiteral("WPD failed!"), llError,
                    QString(), hr);
                break;
            }
            for (const QString &id : ids) {
                auto object = std::make_unique<TWpdObject>(this, id, path);
                if (object->Open() == S_OK && object->NamesRead != 0) {
                    const int32_t kind = object->eContentType;
                    if (kind == wctFolder || kind == wctFunctionalObject) {
                        const QString name = object->GetFileName();
                        // Releases this object's lock hold and values before descending, so a deep
                        // walk keeps no open object per level.
                        object.reset();
                        if (withSubFolders) {
                            owner_->ShowCurrentPath(path, QString());
                            void *child =
                                RecursiveEnumerate(id, path + u'/' + name, true, level + 1);
                            if (slot && child) owner_->AddSubFolder(slot, child);
                        }
                    } else if (kind != wctUnspecified && !object->bSystem) {
                        TWpdFoundFile found;
                        // A normal file is 0x80; a hidden one is 0x82.
                        found.Attributes = 0x80 | (object->bHidden ? 0x2 : 0);
                        // The device gives only a modified date, used for all three times.
                        found.CreationTime = found.LastAccessTime = found.LastWriteTime =
                            object->ftDateModified;
                        found.Size = object->iObjectSize;
                        found.FileName = object->GetFileName().left(260);
                        if (VerboseLogged())
                            VisibleNames +=
                                object->usPath + u'/' + found.FileName + QStringLiteral("\r\n");
                        object->Close(); // the lock is not held while the file is processed
                        // Close kept the fields already read, so the owner still sees the name,
                        // size, date and flags.
                        owner_->ProcessFile(object->usPath, found, *object);
                        if (slot)
                            owner_->AddFile(slot, found,
                                            TWpdObjectRef{DeviceName, id, object->usPath, false});
                        owner_->ShowCurrentPath(object->usPath, found.FileName);
                    }
                }
                if (owner_->Terminated()) break; // the rest of the batch is dropped unread
            }
            // Pause handshake: only a state of 1 is moved to 2, and PauseManual blocks until
            // resume. It is checked once per batch, so a pause takes effect within ten objects.
            if (std::atomic<int> *paused = owner_->PausedState()) {
                int asked = 1;
                if (paused->compare_exchange_strong(asked, 2)) owner_->PauseManual();
            }
        } while (hr == S_OK && !owner_->Terminated());
        walkStack_.pop_back();
    }
    // An empty folder's record is removed and null returned, so the parent never links it.
    if (slot && owner_->RemoveEmptyFolder(slot)) slot = nullptr;
    return slot;
}

// ---- TWpd -------------------------------------------------------------------------------------

TWpd::TWpd(std::shared_ptr<IWpdBackend> backend)
    : backend_(backend ? std::move(backend) : DefaultBackend()) {
    // Without a backend no devices are listed and DeviceCount stays 0.
    if (!backend_) {
        Log(__LINE__, "TWpd", QStringLiteral("WPD failed!"), llError, QString(), E_POINTER);
        return;
    }
    EnumerateAllDevices();
}

// Devices hold a raw pointer to the backend, so they go before backend_ is released.
TWpd::~TWpd() {
    devices_.clear();
}

// A negative or too large index gives null.
TWpdDevice *TWpd::GetDevice(int index) const {
    return index >= 0 && size_t(index) < devices_.size() ? devices_[size_t(index)].get() : nullptr;
}

// An exact, case-sensitive match on the name after the prefix is removed.
TWpdDevice *TWpd::FindDevice(const QString &name) const {
    const QString key = StripWpdPrefix(name);
    for (const auto &d : devices_)
        if (d->DeviceName == key) return d.get();
    return nullptr;
}

QString TWpd::DisplayFriendlyName(const QString &id) {
    QString name;
    const int32_t hr = backend_->GetFriendlyName(id, name);
    if (Failed(hr)) {
        Log(__LINE__, "DisplayFriendlyName", QStringLiteral("WPD failed!"), llError, QString(), hr);
        return QString();
    }
    return name;
}

QString TWpd::DisplayDescription(const QString &id) {
    QString text;
    const int32_t hr = backend_->GetDescription(id, text);
    if (Failed(hr)) {
        Log(__LINE__, "DisplayDescription", QStringLiteral("WPD failed!"), llError, QString(), hr);
        return QString();
    }
    return text;
}

// Returns the number of ids the backend listed, not the number accepted. A device is kept only
// when its root object opens and is not hidden; a failed device Open leaves Content null, so the
// root Open fails and the device is rejected.
int TWpd::EnumerateAllDevices() {
    QStringList ids;
    const int32_t hr = backend_->GetDevices(ids);
    if (Failed(hr)) {
        Log(__LINE__, "EnumerateAllDevices", QStringLiteral("WPD failed!"), llError, QString(), hr);
        return 0;
    }
    for (const QString &id : ids) {
        QString name = DisplayFriendlyName(id);
        if (name.isEmpty()) name = DisplayDescription(id);
        // The name ends the device component of device paths: no '/' or NUL in it.
        for (QChar &c : name)
            if (c == u'/' || c == QChar(0)) c = u'_';
        auto device = std::make_unique<TWpdDevice>(backend_.get(), id, name);
        device->Open();
        bool accepted;
        {
            // The scope ends the root object's lock hold before the device is kept or dropped.
            TWpdObject root(device.get(), RootObjectId(), QString());
            accepted = root.Open() == S_OK && !root.bHidden;
        }
        if (!accepted) continue;
        // Among devices with the same name, the first accepted one is kept.
        if (FindDevice(name)) {
            Log(__LINE__, "EnumerateAllDevices",
                QStringLiteral("There is already a device with the same name. This device will "
                               "not be taken into account"),
                llWarning, name);
            continue;
        }
        devices_.push_back(std::move(device));
    }
    return int(ids.size());
}

// ---- Resolution -------------------------------------------------------------------------------

TWpdObjectRef DetermineWpdObject(TWpdDevice *device, const QString &path) {
    // Resolves the path from the root one component at a time, matching each child's safe name.
    // For components ["DCIM", "a.jpg"], DCIM's id becomes the parent, and a.jpg is then found as a
    // file.
    TWpdObjectRef result;
    if (!device || !device->Content()) return result;
    const QString rest = RightOfNthBackslash(path, 1);
    if (rest.isEmpty()) return result;
    QStringList components = rest.split(u'/');
    // A trailing '/' leaves an empty last component, which is dropped.
    if (components.last().isEmpty()) components.removeLast();
    QString parent = RootObjectId(), place, objectId;
    bool found = false, isFile = false;
    for (int level = 0; level < components.size() && !found; ++level) {
        const bool last = level == components.size() - 1;
        std::unique_ptr<IWpdEnum> e;
        int32_t hr = device->Content()->EnumObjects(parent, e);
        if (Failed(hr)) {
            Log(__LINE__, "DetermineWpdObject", QStringLiteral("WPD failed!"), llError, QString(),
                hr);
            return TWpdObjectRef();
        }
        QString matched;
        // place builds the matched path text, e.g. "DCIM" then "DCIM/a.jpg".
        place += (place.isEmpty() ? QString() : QStringLiteral("/")) + components[level];
        if (hr != S_FALSE && e) {
            bool stop = false;
            do {
                QStringList ids;
                hr = e->Next(10, ids);
                if (Failed(hr)) {
                    Log(__LINE__, "DetermineWpdObject", QStringLiteral("WPD failed!"), llError,
                        QString(), hr);
                    break;
                }
                for (const QString &id : ids) {
                    TWpdObject object(device, id, QString());
                    // A child that fails to open ends this batch, but the next batch is still
                    // read.
                    if (object.Open() != S_OK) break; // the rest of this batch is skipped
                    if (object.NamesRead == 0) continue;
                    const int32_t kind = object.eContentType;
                    // The first child with a matching name wins; later ones with the same name are
                    // never looked at.
                    if (kind == wctUnspecified || object.GetFileName() != components[level])
                        continue;
                    if (kind == wctFolder || kind == wctFunctionalObject) {
                        matched = id;
                        if (last) {
                            objectId = id;
                            found = true;
                        }
                    } else if (last) {
                        objectId = id;
                        found = isFile = true;
                    } else {
                        // A file where a folder must be: the path names nothing.
                        return TWpdObjectRef();
                    }
                    stop = true;
                    break;
                }
            } while (!stop && hr == S_OK);
        }
        // No child of that name: the path names nothing (never a search under an empty id).
        if (!found && matched.isEmpty()) return TWpdObjectRef();
        // Next level searches the matched folder's children.
        parent = matched;
    }
    if (!found) return result;
    result.DeviceName = device->DeviceName;
    result.ObjectId = objectId;
    // For a file, FolderPath is place without its last component: "DCIM/a.jpg" gives "DCIM",
    // "a.jpg" gives empty. For a folder, it is the whole place.
    result.FolderPath =
        isFile ? (place.contains(u'/') ? place.left(place.lastIndexOf(u'/')) : QString()) : place;
    return result;
}
