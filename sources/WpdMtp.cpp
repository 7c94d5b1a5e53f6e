/*
 * Implements the device service over libmtp. TMtpBackend detects raw USB devices and names them
 * "usb:<bus>,<devnum>"; it opens a device afresh for each name query and keeps one open in a
 * TMtpConnection after Open. The connection's mutex serializes every libmtp call on its device,
 * including the whole file transfer that a TMtpStream runs on its worker thread. Other requests on
 * that connection therefore wait until the stream has been read to the end or destroyed. Errors
 * are read from libmtp's error stack and mapped to E_BUSY, E_NOT_FOUND or E_FAIL.
 */
#include "sources/WpdMtp.h"

#include "platform/SystemTime.h"

#include <libmtp.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace wpd {

QString MtpContentType(int filetype) {
    const auto t = LIBMTP_filetype_t(filetype);
    // Folders are tested first and the category macros next, so an audio-video type reports Video
    // because that test comes before the audio one. Types outside all lists report GenericFile,
    // while an unknown type reports Unspecified.
    if (t == LIBMTP_FILETYPE_FOLDER) return guid::Folder;
    if (LIBMTP_FILETYPE_IS_IMAGE(t)) return guid::Image;
    if (LIBMTP_FILETYPE_IS_VIDEO(t) || LIBMTP_FILETYPE_IS_AUDIOVIDEO(t)) return guid::Video;
    if (LIBMTP_FILETYPE_IS_AUDIO(t)) return guid::Audio;
    switch (t) {
    case LIBMTP_FILETYPE_TEXT:
    case LIBMTP_FILETYPE_HTML:
    case LIBMTP_FILETYPE_DOC:
    case LIBMTP_FILETYPE_XML:
    case LIBMTP_FILETYPE_XLS:
    case LIBMTP_FILETYPE_PPT: return guid::Document;
    case LIBMTP_FILETYPE_FIRMWARE:
    case LIBMTP_FILETYPE_WINEXEC: return guid::Program;
    case LIBMTP_FILETYPE_VCARD2:
    case LIBMTP_FILETYPE_VCARD3:
    case LIBMTP_FILETYPE_VCALENDAR1:
    case LIBMTP_FILETYPE_VCALENDAR2: return guid::Contact; // not a file for a scan
    case LIBMTP_FILETYPE_UNKNOWN: return guid::Unspecified;
    default: return guid::GenericFile;
    }
}

int32_t MtpErrorToHresult(int errorNumber, const QString &errorText) {
    // The text test comes before the error number, so a busy message anywhere in the stack gives
    // E_BUSY whatever the number.
    if (errorText.contains(QStringLiteral("busy"), Qt::CaseInsensitive) ||
        errorText.contains(QStringLiteral("0x2019")))
        return E_BUSY;
    if (errorNumber == LIBMTP_ERROR_NO_DEVICE_ATTACHED) return E_NOT_FOUND;
    return E_FAIL;
}

QString MtpStorageObjectId(uint32_t storageId) {
    // Storage 65537 gives "s65537". Objects are plain decimal, so the 's' keeps the two kinds
    // apart.
    return QStringLiteral("s") + QString::number(storageId);
}

bool MtpParseObjectId(const QString &id, bool &isStorage, uint32_t &value) {
    // "s12" gives storage 12 and "34" gives object 34; "s", "abc" or a number beyond 32 bits
    // return false. The caller must test for RootObjectId before this call.
    isStorage = id.startsWith(u's');
    bool ok = false;
    value = (isStorage ? id.mid(1) : id).toUInt(&ok);
    return ok;
}

namespace {

uint64_t FileTimeOf(time_t t) {
    // A zero or negative time means the device gave no date and yields 0. Otherwise seconds are
    // scaled to FILETIME ticks and added to the Unix-epoch offset.
    return t <= 0 ? 0 : platform::kUnixEpochFileTime + uint64_t(t) * platform::kFileTimePerSecond;
}

class TMtpEnum final : public IWpdEnum {
public:
    explicit TMtpEnum(QStringList ids) : ids_(std::move(ids)) {}
    // Same batching as the fake enumerator: S_OK while a full batch is given, S_FALSE once fewer
    // are left.
    int32_t Next(uint32_t count, QStringList &ids) override {
        uint32_t given = 0;
        while (given < count && at_ < ids_.size()) {
            ids.append(ids_[at_++]);
            ++given;
        }
        return given == count ? S_OK : S_FALSE;
    }

private:
    QStringList ids_;
    qsizetype at_ = 0;
};

// The device pushes a file's data through a handler; a helper thread runs the transfer and the
// reader pulls from a bounded queue.
class TMtpStream final : public IWpdStream {
public:
    TMtpStream(LIBMTP_mtpdevice_t *device, std::mutex &deviceLock, uint32_t handle) {
        // The worker holds the connection's device lock for the whole transfer, so no other
        // request on that connection runs until the file is delivered, cancelled or failed.
        worker_ = std::thread([this, device, &deviceLock, handle] {
            std::lock_guard<std::mutex> guard(deviceLock);
            const int rc = LIBMTP_Get_File_To_Handler(device, handle, &Put, this, nullptr, nullptr);
            std::lock_guard<std::mutex> g(lock_);
            // A cancelled transfer is no failure: only an error the destructor did not cause sets
            // failed_.
            failed_ = rc != 0 && !cancel_;
            done_ = true;
            cv_.notify_all();
        });
    }
    ~TMtpStream() override {
        {
            std::lock_guard<std::mutex> g(lock_);
            cancel_ = true;
            cv_.notify_all();
        }
        worker_.join();
    }
    int32_t Read(char *buffer, uint32_t size, uint32_t &read) override {
        read = 0;
        std::unique_lock<std::mutex> g(lock_);
        // Blocks until a chunk is queued or the transfer has ended; a Read after the end returns
        // at once.
        cv_.wait(g, [&] { return !queue_.empty() || done_; });
        // Copies across chunk boundaries and keeps the rest of a partly used chunk at the front.
        // With chunks of 5 and 5 bytes and size 7, Read takes 5 from the first and 2 from the
        // second, and 3 stay queued.
        while (read < size && !queue_.empty()) {
            QByteArray &front = queue_.front();
            const uint32_t n = std::min<uint32_t>(size - read, uint32_t(front.size()));
            memcpy(buffer + read, front.constData(), n);
            front.remove(0, n);
            read += n;
            if (front.isEmpty()) queue_.pop_front();
        }
        // Wakes Put if it is waiting for room in the queue.
        cv_.notify_all();
        // Queued data is delivered before a failure shows: E_FAIL comes only on a Read that finds
        // nothing left. After a clean end, Read answers S_OK with 0 bytes.
        return (read == 0 && failed_) ? E_FAIL : S_OK;
    }

private:
    static uint16_t Put(void *, void *priv, uint32_t sendlen, unsigned char *data,
                        uint32_t *putlen) {
        auto *self = static_cast<TMtpStream *>(priv);
        std::unique_lock<std::mutex> g(self->lock_);
        // At most eight chunks wait in the queue, which bounds memory when the reader is slower
        // than the device; a cancel ends the wait at once.
        self->cv_.wait(g, [&] { return self->queue_.size() < 8 || self->cancel_; });
        if (self->cancel_) return LIBMTP_HANDLER_RETURN_CANCEL;
        self->queue_.emplace_back(reinterpret_cast<const char *>(data), qsizetype(sendlen));
        *putlen = sendlen;
        self->cv_.notify_all();
        return LIBMTP_HANDLER_RETURN_OK;
    }
    std::mutex lock_;
    std::condition_variable cv_;
    std::deque<QByteArray> queue_;
    bool done_ = false, failed_ = false, cancel_ = false;
    std::thread worker_;
};

class TMtpConnection final : public IWpdConnection {
public:
    explicit TMtpConnection(LIBMTP_mtpdevice_t *device) : device_(device) {}
    ~TMtpConnection() override { LIBMTP_Release_Device(device_); }

    // Walks the whole error stack: the last entry's number counts and the texts are joined one per
    // line. Clearing the stack keeps old errors out of the next failure; an empty stack maps to
    // E_FAIL.
    int32_t LastError() {
        QString text;
        int number = LIBMTP_ERROR_GENERAL;
        for (LIBMTP_error_t *e = LIBMTP_Get_Errorstack(device_); e; e = e->next) {
            number = e->errornumber;
            if (e->error_text) text += QString::fromUtf8(e->error_text) + u'\n';
        }
        LIBMTP_Clear_Errorstack(device_);
        return MtpErrorToHresult(number, text);
    }

    int32_t EnumObjects(const QString &parentId, std::unique_ptr<IWpdEnum> &e) override {
        std::lock_guard<std::mutex> guard(lock_);
        QStringList ids;
        if (parentId == RootObjectId()) {
            // The storage list is fetched again on each call, so it holds what the device reports
            // now.
            if (LIBMTP_Get_Storage(device_, 0) != 0) return LastError();
            for (LIBMTP_devicestorage_t *s = device_->storage; s; s = s->next)
                ids.append(MtpStorageObjectId(s->id));
        } else {
            bool isStorage = false;
            uint32_t value = 0;
            if (!MtpParseObjectId(parentId, isStorage, value)) return E_FAIL;
            // A storage id lists that storage's top level (LIBMTP_FILES_AND_FOLDERS_ROOT). An
            // object id lists that folder's children within its own storage, taken from its
            // metadata.
            uint32_t storage = value, parent = LIBMTP_FILES_AND_FOLDERS_ROOT;
            if (!isStorage) {
                LIBMTP_file_t *meta = LIBMTP_Get_Filemetadata(device_, value);
                if (!meta) return LastError();
                storage = meta->storage_id;
                parent = value;
                LIBMTP_destroy_file_t(meta);
            }
            // Each entry is freed as it is read. An empty or failed listing gives an empty
            // enumeration with S_OK.
            LIBMTP_file_t *list = LIBMTP_Get_Files_And_Folders(device_, storage, parent);
            for (LIBMTP_file_t *f = list; f;) {
                ids.append(QString::number(f->item_id));
                LIBMTP_file_t *next = f->next;
                LIBMTP_destroy_file_t(f);
                f = next;
            }
        }
        e = std::make_unique<TMtpEnum>(ids);
        return S_OK;
    }

    int32_t GetValues(const QString &objectId, TWpdValues &v) override {
        std::lock_guard<std::mutex> guard(lock_);
        // Fresh values leave every property not set below at E_FAIL; Hidden and System stay false
        // for every object.
        v = TWpdValues();
        // MTP has no hidden or system flags.
        v.HiddenHr = v.SystemHr = v.CanDeleteHr = S_OK;
        v.CanDelete = true;
        // The device root is named by the device's friendly name, which is empty if the device has
        // none; the root reports no size or date.
        if (objectId == RootObjectId()) {
            v.NameHr = S_OK;
            char *name = LIBMTP_Get_Friendlyname(device_);
            v.Name = QString::fromUtf8(name ? name : "");
            free(name);
            v.ContentTypeHr = S_OK;
            v.ContentType = guid::FunctionalObject;
            return S_OK;
        }
        bool isStorage = false;
        uint32_t value = 0;
        if (!MtpParseObjectId(objectId, isStorage, value)) return E_FAIL;
        if (isStorage) {
            // A storage is looked up in a freshly read storage list; an id the device no longer
            // lists answers E_NOT_FOUND.
            if (LIBMTP_Get_Storage(device_, 0) != 0) return LastError();
            for (LIBMTP_devicestorage_t *s = device_->storage; s; s = s->next) {
                if (s->id != value) continue;
                v.NameHr = S_OK;
                v.Name =
                    QString::fromUtf8(s->StorageDescription ? s->StorageDescription : "Storage");
                v.ContentTypeHr = S_OK;
                v.ContentType = guid::FunctionalObject;
                return S_OK;
            }
            return E_NOT_FOUND;
        }
        LIBMTP_file_t *meta = LIBMTP_Get_Filemetadata(device_, value);
        if (!meta) return LastError();
        // The MTP file name serves as both Name and OriginalFileName.
        v.NameHr = v.OriginalFileNameHr = S_OK;
        v.Name = v.OriginalFileName = QString::fromUtf8(meta->filename ? meta->filename : "");
        v.ContentTypeHr = S_OK;
        v.ContentType = MtpContentType(meta->filetype);
        // Folders report no size, so SizeHr keeps E_FAIL.
        if (meta->filetype != LIBMTP_FILETYPE_FOLDER) {
            v.SizeHr = S_OK;
            v.Size = meta->filesize;
        }
        v.DateHr = S_OK;
        v.DateModified = FileTimeOf(meta->modificationdate);
        LIBMTP_destroy_file_t(meta);
        return S_OK;
    }

    int32_t GetStream(const QString &objectId, std::unique_ptr<IWpdStream> &stream,
                      uint32_t &optimalSize) override {
        bool isStorage = false;
        uint32_t value = 0;
        // Storages and the root have no data to stream. The device lock is not taken here; the
        // stream's worker takes it.
        if (!MtpParseObjectId(objectId, isStorage, value) || isStorage) return E_FAIL;
        stream = std::make_unique<TMtpStream>(device_, lock_, value);
        // This backend reports no preferred transfer size.
        optimalSize = 0;
        return S_OK;
    }

private:
    LIBMTP_mtpdevice_t *device_;
    std::mutex lock_; // libmtp serves one request per device at a time
};

class TMtpBackend final : public IWpdBackend {
public:
    TMtpBackend() {
        // libmtp is initialised once per process, however many backends are made.
        static std::once_flag once;
        std::call_once(once, [] { LIBMTP_Init(); });
    }
    int32_t GetDevices(QStringList &deviceIds) override {
        LIBMTP_raw_device_t *raw = nullptr;
        int count = 0;
        const LIBMTP_error_number_t rc = LIBMTP_Detect_Raw_Devices(&raw, &count);
        // No attached device gives an empty list, not a failure.
        if (rc == LIBMTP_ERROR_NO_DEVICE_ATTACHED) return S_OK;
        if (rc != LIBMTP_ERROR_NONE) return E_FAIL;
        for (int i = 0; i < count; ++i)
            deviceIds.append(
                QStringLiteral("usb:%1,%2").arg(raw[i].bus_location).arg(raw[i].devnum));
        free(raw);
        return S_OK;
    }
    int32_t GetFriendlyName(const QString &deviceId, QString &name) override {
        return NameOf(deviceId, name, true);
    }
    int32_t GetDescription(const QString &deviceId, QString &text) override {
        return NameOf(deviceId, text, false);
    }
    int32_t Open(const QString &deviceId, std::unique_ptr<IWpdConnection> &c) override {
        LIBMTP_mtpdevice_t *device = OpenRaw(deviceId);
        if (!device) return E_NOT_FOUND;
        c = std::make_unique<TMtpConnection>(device);
        return S_OK;
    }

private:
    // Detects the devices again and opens the one whose id matches. An unplugged device or any
    // detection error gives null, which callers turn into E_NOT_FOUND.
    static LIBMTP_mtpdevice_t *OpenRaw(const QString &deviceId) {
        LIBMTP_raw_device_t *raw = nullptr;
        int count = 0;
        if (LIBMTP_Detect_Raw_Devices(&raw, &count) != LIBMTP_ERROR_NONE) return nullptr;
        LIBMTP_mtpdevice_t *device = nullptr;
        for (int i = 0; i < count && !device; ++i)
            if (deviceId == QStringLiteral("usb:%1,%2").arg(raw[i].bus_location).arg(raw[i].devnum))
                device = LIBMTP_Open_Raw_Device_Uncached(&raw[i]);
        free(raw);
        return device;
    }
    int32_t NameOf(const QString &deviceId, QString &out, bool friendly) {
        // Each name query opens the device and releases it afterwards; an empty name is still an
        // S_OK answer.
        LIBMTP_mtpdevice_t *device = OpenRaw(deviceId);
        if (!device) return E_NOT_FOUND;
        char *text = friendly ? LIBMTP_Get_Friendlyname(device) : LIBMTP_Get_Modelname(device);
        out = QString::fromUtf8(text ? text : "");
        free(text);
        LIBMTP_Release_Device(device);
        return S_OK;
    }
};

} // namespace

std::shared_ptr<IWpdBackend> MakeMtpBackend() {
    return std::make_shared<TMtpBackend>();
}

} // namespace wpd
