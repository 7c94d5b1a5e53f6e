/*
 * Serves each sub-folder of a base folder as a portable device through IWpdBackend, with faults
 * that can be injected per device. TWpdFolderBackend mints the ids and keeps each device's ini
 * values and faults under one mutex. Open hands out a TFakeConnection, which maps ids back to
 * device-relative paths and answers from the disk; its GetStream returns a TFakeStream over the
 * file. Each request copies the faults when it starts, so a change made through Faults() applies
 * from the next request on. The busy-answer counter is one per thread, shared by every fake
 * connection on that thread.
 */
#include "sources/WpdFake.h"

#include "platform/SystemTime.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <thread>

namespace wpd {
namespace {

// A folder directly under the device folder, with no '/' in its relative path (e.g. "Internal
// storage"), is a storage and reports FunctionalObject; a deeper one ("Internal storage/DCIM")
// reports Folder. Files go by their lower-cased suffix, so "x.JPG" is an image, and an unlisted or
// missing suffix is Unspecified.
QString ContentTypeOf(const QString &relative, bool isDir) {
    if (isDir) return relative.contains(u'/') ? guid::Folder : guid::FunctionalObject;
    const QString ext = QFileInfo(relative).suffix().toLower();
    static const QSet<QString> images{"jpg", "jpeg", "png", "gif", "heic", "bmp", "tif"};
    static const QSet<QString> videos{"mp4", "mov", "avi", "mkv", "3gp"};
    static const QSet<QString> audios{"mp3", "wav", "flac", "m4a", "ogg"};
    if (images.contains(ext)) return guid::Image;
    if (videos.contains(ext)) return guid::Video;
    if (audios.contains(ext)) return guid::Audio;
    if (ext == u"vcf") return guid::Contact;
    return guid::Unspecified;
}

// Asks again while the injected busy answers last; counts are per request.
bool AnswerBusy(int busyAnswers, int &served) {
    // A negative count makes every request answer busy, and served is never advanced.
    if (busyAnswers < 0) return true;
    // With BusyAnswers 2, the first two calls raise served to 1 and then 2 and answer busy, and
    // the third returns false. The caller then resets served, so the next request meets two busy
    // answers again.
    if (served < busyAnswers) {
        ++served;
        return true;
    }
    return false;
}

class TFakeEnum final : public IWpdEnum {
public:
    explicit TFakeEnum(QStringList ids) : ids_(std::move(ids)) {}
    // Appends up to count ids after those already in ids. With five ids and count 3, the first
    // call gives three and S_OK, the second two and S_FALSE, and later calls none and S_FALSE; a
    // count of 0 always answers S_OK.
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

class TFakeStream final : public IWpdStream {
public:
    // The limit is fixed at open: with ShortRead a 10-byte file yields 9 bytes, and an empty one
    // still 0. If the file fails to open, every Read answers E_FAIL.
    TFakeStream(const QString &path, const TFakeFaults &f) : file_(path), faults_(f) {
        file_.open(QIODevice::ReadOnly);
        limit_ = file_.size() - (f.ShortRead && file_.size() > 0 ? 1 : 0);
    }
    int32_t Read(char *buffer, uint32_t size, uint32_t &read) override {
        read = 0;
        if (!file_.isOpen()) return E_FAIL;
        // Reads are cut at ReadFailAt, so the failure comes at an exact byte: with ReadFailAt 4
        // and a request of 8, the first Read gives 4 bytes and S_OK and the next gives E_FAIL.
        // Once the limit is reached, Read answers S_OK with 0 bytes, which is the end.
        if (faults_.ReadFailAt >= 0 && given_ >= faults_.ReadFailAt) return E_FAIL;
        int64_t want = std::min<int64_t>(size, limit_ - given_);
        if (faults_.ReadFailAt >= 0) want = std::min<int64_t>(want, faults_.ReadFailAt - given_);
        if (want <= 0) return S_OK;
        const qint64 n = file_.read(buffer, want);
        if (n < 0) return E_FAIL;
        read = uint32_t(n);
        given_ += n;
        return S_OK;
    }

private:
    QFile file_;
    TFakeFaults faults_;
    int64_t limit_ = 0;
    int64_t given_ = 0;
};

class TFakeConnection final : public IWpdConnection {
public:
    TFakeConnection(TWpdFolderBackend &b, QString device) : b_(b), device_(std::move(device)) {}

    // Base "/b", device "Phone" and relative "Card/a.jpg" give "/b/Phone/Card/a.jpg"; an empty
    // relative is the device folder itself.
    QString Disk(const QString &relative) const {
        return b_.Base() + u'/' + device_ + (relative.isEmpty() ? QString() : u'/' + relative);
    }
    // The root id maps to the empty path. Any other id must have been minted by IdOf for this same
    // device, so an id from another fake device is unknown here.
    bool Resolve(const QString &id, QString &relative) {
        if (id == RootObjectId()) {
            relative.clear();
            return true;
        }
        QString device;
        return b_.PathOf(id, device, relative) && device == device_;
    }

    int32_t EnumObjects(const QString &parentId, std::unique_ptr<IWpdEnum> &e) override {
        // Counted before any check, so a request that fails is counted too.
        ++b_.Requests;
        QString relative;
        if (parentId.isEmpty() || !Resolve(parentId, relative)) return E_FAIL;
        if (b_.FaultsCopy(device_).EnumFails.contains(relative)) return E_FAIL;
        QDir dir(Disk(relative));
        if (!dir.exists()) return E_NOT_FOUND;
        QDir::Filters filter = QDir::NoDotAndDotDot | QDir::Hidden | QDir::System | QDir::Dirs;
        if (!relative.isEmpty()) filter |= QDir::Files; // the root holds storages only
        QStringList ids;
        // Entries come sorted by name, dot-names included through the Hidden filter. IdOf returns
        // the same id for the same path every time, so a second enumeration repeats the ids of the
        // first.
        for (const QString &name : dir.entryList(filter, QDir::Name))
            ids.append(b_.IdOf(device_, relative.isEmpty() ? name : relative + u'/' + name));
        e = std::make_unique<TFakeEnum>(ids);
        return S_OK;
    }

    int32_t GetValues(const QString &objectId, TWpdValues &v) override {
        ++b_.Requests;
        const TFakeFaults faults_ = b_.FaultsCopy(device_);
        // The busy check comes before the id is resolved, so even an unknown id gets its busy
        // answers first.
        if (AnswerBusy(faults_.BusyAnswers, busyServed_)) return E_BUSY;
        busyServed_ = 0;
        QString relative;
        if (!Resolve(objectId, relative)) return E_NOT_FOUND;
        const QFileInfo info(Disk(relative));
        if (!info.exists()) return E_NOT_FOUND;
        // Reset so that each property left unset keeps its E_FAIL answer; folders thus report no
        // size and no original file name.
        v = TWpdValues();
        const QString name = relative.isEmpty() ? device_ : info.fileName();
        // A name from Names replaces the disk name in the answer, but the Hidden and System tests
        // below still use the disk name.
        const QString shown = faults_.Names.value(relative, name);
        if (!faults_.NoNames.contains(relative)) {
            v.NameHr = S_OK;
            v.Name = shown;
            if (!info.isDir()) {
                v.OriginalFileNameHr = S_OK;
                v.OriginalFileName = shown;
            }
        }
        v.ContentTypeHr = S_OK;
        v.ContentType =
            relative.isEmpty() ? guid::FunctionalObject : ContentTypeOf(relative, info.isDir());
        if (!info.isDir()) {
            v.SizeHr = S_OK;
            v.Size = uint64_t(info.size());
        }
        v.DateHr = S_OK;
        // FILETIME counts 100-nanosecond ticks, 10000 per millisecond; the Unix-epoch offset is
        // added to the file's milliseconds since the Unix epoch.
        v.DateModified = platform::kUnixEpochFileTime +
                         uint64_t(info.lastModified().toMSecsSinceEpoch()) * 10000u;
        v.HiddenHr = v.CanDeleteHr = v.SystemHr = S_OK;
        // The root is hidden only through "hidden=1", which stores the empty path. Other objects
        // are hidden when their disk name starts with '.' or their path is listed.
        v.Hidden = relative.isEmpty()
                       ? faults_.Hidden.contains(QString())
                       : (name.startsWith(u'.') || faults_.Hidden.contains(relative));
        v.System = faults_.System.contains(relative) || name.startsWith(u'$');
        v.CanDelete = true;
        return S_OK;
    }

    int32_t GetStream(const QString &objectId, std::unique_ptr<IWpdStream> &stream,
                      uint32_t &optimalSize) override {
        const TFakeFaults faults_ = b_.FaultsCopy(device_);
        if (AnswerBusy(faults_.BusyAnswers, busyServed_)) return E_BUSY;
        busyServed_ = 0;
        QString relative;
        // The root, whose path is empty, has no data and reports not found; an existing folder
        // reports E_FAIL. GetStream is not counted in Requests.
        if (!Resolve(objectId, relative) || relative.isEmpty()) return E_NOT_FOUND;
        if (!QFileInfo(Disk(relative)).isFile()) return E_FAIL;
        // The stream keeps this request's copy of the faults, so later changes don't reach a
        // stream that is already open.
        stream = std::make_unique<TFakeStream>(Disk(relative), faults_);
        optimalSize = faults_.OptimalSize;
        return S_OK;
    }

private:
    TWpdFolderBackend &b_;
    QString device_;
    // One counter per thread, shared by all fake connections. A request that has had its busy
    // answers resets it, so the next request on that thread starts again from 0.
    thread_local static int busyServed_;
};
thread_local int TFakeConnection::busyServed_ = 0;

} // namespace

// Ini files are read only here, for the device folders present now. A folder or ini file added
// later gets no name, no description and no ini faults.
TWpdFolderBackend::TWpdFolderBackend(const QString &baseFolder) : base_(baseFolder) {
    for (const QString &d : QDir(base_).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        ReadIni(d);
}

void TWpdFolderBackend::ReadIni(const QString &device) {
    QFile f(base_ + u'/' + device + QStringLiteral(".ini"));
    if (!f.open(QIODevice::ReadOnly)) return;
    // Entries are made only when the ini file opens, so a device without one keeps default faults.
    QMap<QString, QString> &values = ini_[device];
    TFakeFaults &faults = faults_[device];
    for (const QByteArray &raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        const qsizetype eq = line.indexOf(u'=');
        // A line without '=', or one that starts with it, is skipped. Keys match
        // case-insensitively and values are kept as written; a later key replaces an earlier one
        // in values. Each "system=" line adds one path, so several lines list several paths.
        if (eq <= 0) continue;
        const QString key = line.left(eq).trimmed().toLower(), value = line.mid(eq + 1).trimmed();
        values[key] = value;
        if (key == u"busy")
            faults.BusyAnswers = value.toInt();
        else if (key == u"shortread")
            faults.ShortRead = value == u"1";
        else if (key == u"readfail")
            faults.ReadFailAt = value.toLongLong();
        else if (key == u"optimal")
            faults.OptimalSize = value.toUInt();
        else if (key == u"hidden" && value == u"1")
            faults.Hidden.insert(QString());
        else if (key == u"system")
            faults.System.insert(value);
        else if (key == u"failopen")
            faults.FailDeviceOpen = value == u"1";
    }
}

// Creates the device's default entry when it has none.
TFakeFaults &TWpdFolderBackend::Faults(const QString &deviceFolder) {
    std::lock_guard<std::mutex> guard(lock_);
    return faults_[deviceFolder];
}

// A device without an entry gets default faults, and no entry is created.
TFakeFaults TWpdFolderBackend::FaultsCopy(const QString &deviceFolder) {
    std::lock_guard<std::mutex> guard(lock_);
    return faults_.value(deviceFolder);
}

QString TWpdFolderBackend::IdOf(const QString &device, const QString &relative) {
    std::lock_guard<std::mutex> guard(lock_);
    // The newline separates the device from the path and no folder name holds one, so the key
    // splits back without ambiguity. Ids run "o1", "o2", ... in the order paths are first seen,
    // across all devices.
    const QString key = device + u'\n' + relative;
    auto it = pathToId_.find(key);
    if (it != pathToId_.end()) return *it;
    const QString id = QStringLiteral("o") + QString::number(++next_);
    pathToId_.insert(key, id);
    idToPath_.insert(id, key);
    return id;
}

bool TWpdFolderBackend::PathOf(const QString &id, QString &device, QString &relative) {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = idToPath_.find(id);
    if (it == idToPath_.end()) return false;
    const qsizetype nl = it->indexOf(u'\n');
    device = it->left(nl);
    relative = it->mid(nl + 1);
    return true;
}

int32_t TWpdFolderBackend::GetDevices(QStringList &deviceIds) {
    // Lists the folders present now, sorted, as "fake:<folder>"; the ini maps use the bare folder
    // name.
    for (const QString &d : QDir(base_).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        deviceIds.append(QStringLiteral("fake:") + d);
    return S_OK;
}

int32_t TWpdFolderBackend::GetFriendlyName(const QString &deviceId, QString &name) {
    // mid(5) drops the "fake:" prefix.
    const QString d = deviceId.mid(5);
    std::lock_guard<std::mutex> guard(lock_);
    // operator[] adds an empty entry for an unknown device, which then falls through to the folder
    // name.
    const auto &values = ini_[d];
    if (values.contains("name")) {
        name = values.value("name");
        return S_OK;
    }
    if (values.contains("description")) { // a device that only describes itself
        name.clear();
        return S_OK;
    }
    // Without an ini name or description, the folder name is the friendly name.
    name = d;
    return S_OK;
}

int32_t TWpdFolderBackend::GetDescription(const QString &deviceId, QString &text) {
    std::lock_guard<std::mutex> guard(lock_);
    // An unknown device or a missing "description=" gives an empty text with S_OK.
    text = ini_[deviceId.mid(5)].value("description");
    return S_OK;
}

int32_t TWpdFolderBackend::Open(const QString &deviceId, std::unique_ptr<IWpdConnection> &c) {
    const QString d = deviceId.mid(5);
    // Both the prefix and the folder are checked now, so a device folder removed after listing
    // cannot be opened.
    if (!deviceId.startsWith(QStringLiteral("fake:")) || !QDir(base_ + u'/' + d).exists())
        return E_NOT_FOUND;
    if (FaultsCopy(d).FailDeviceOpen) return E_FAIL;
    c = std::make_unique<TFakeConnection>(*this, d);
    return S_OK;
}

} // namespace wpd
