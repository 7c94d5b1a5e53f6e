// The item's files in the program's cache folder: local copies of device objects and archive
// members (Cache/WPD, Cache/ZIP), thumbnails and video stripe frames (Cache/THUMB). The
// pictures themselves are written in ScanItemPictures.cpp, so that a program that never draws
// one (the identical-content search) does not load the picture libraries.
//
// Names that come from archives and devices are not trusted: every component of a cache path
// built from them is made safe ("..", ".", empty names, separators and control characters never
// survive), and the result must lie inside its cache sub-folder before anything is deleted or
// written there. A cache folder's key includes the source's size and time, so a changed archive
// or device object gets a fresh copy instead of a stale one of the same size.
#include "scan/ScanItem.h"

#include "scan/Scan.h"
#include "scan/ScanSources.h"
#include "scan/pools/ScanGroup.h"

#include "core/DeleteUtils.h"
#include "core/ExceptionEx.h"
#include "core/Logs.h"
#include "filetypes/IdCards.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/FileTime.h"
#include "startup/Folders.h"

#include <QFile>
#include <QRegularExpression>

#include <xxhash.h>

#include <chrono>
#include <cstdlib>

namespace {

// One path component as a name in the cache, one-to-one: '%', separators and control
// characters become "%XX" (their code in hex), and an empty, "." or ".." name becomes "%",
// "%2E" or "%2E%2E". Two distinct names never share a copy, and no name leaves its folder.
QString CacheComponent(const QString &name) {
    if (name.isEmpty()) return QStringLiteral("%");
    if (name == QLatin1String(".")) return QStringLiteral("%2E");
    if (name == QLatin1String("..")) return QStringLiteral("%2E%2E");
    QString s;
    s.reserve(name.size());
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || u == u'/' || u == u'\\' || u == u'%')
            s += QStringLiteral("%%1").arg(unsigned(u), 2, 16, QChar(u'0')).toUpper();
        else
            s += c;
    }
    return s;
}

// A member's folder inside its archive ('/'-separated) as cache components.
QString CacheRelativePath(const QString &path) {
    QStringList parts;
    for (const QString &p : path.split(u'/')) parts << CacheComponent(p);
    return parts.join(u'/');
}

// Removes a staging folder and whatever a run left in it (links are removed, never followed).
void RemoveStaging(const QString &folder) {
    if (!folder.isEmpty() && platform::PathExistsNoFollow(folder)) DeleteDir(folder, false);
}

// The one regular file a run left in its staging folder; empty when there is not exactly one.
QString TheExtractedFile(const QString &folder) {
    uint32_t error = 0;
    platform::DirHandle dir = platform::DirHandle::Open(folder, false, &error);
    if (!dir.IsValid()) return QString();
    std::vector<platform::DirEntry> entries;
    if (dir.ReadAll(entries) != 0 || entries.size() != 1) return QString();
    platform::FileFacts f;
    if (dir.ChildFacts(entries[0].name, f) != 0 || !f.isRegular) return QString();
    return folder + u'/' + entries[0].name;
}

bool InsideFolder(const QString &path, const QString &folder) {
    return platform::PathIsInFolder(path, folder) && !platform::SamePath(path, folder);
}

int64_t FileSizeOf(const QString &path) {
    platform::FileFacts f;
    if (platform::GetFileFacts(path, f, false) != 0 || !f.isRegular) return -1;
    return f.size;
}

void Log(uint32_t level, const QString &method, const QString &text, const QString &dump) {
    if (gLogs) gLogs->Log("ScanItem", 0, method, text, level, dump);
}

} // namespace

QString GetTextKeyHex(const QString &text, bool full) {
    const XXH128_hash_t h = XXH3_128bits(text.utf16(), size_t(text.size()) * 2);
    QString s = QStringLiteral("%1").arg(h.low64, 16, 16, QChar(u'0')).toUpper();
    if (full) s += QStringLiteral("%1").arg(h.high64, 16, 16, QChar(u'0')).toUpper();
    return s;
}

// ---- Local copies ------------------------------------------------------------------------------

QString TScanItem::CacheFile4Analysis(bool copy, const std::atomic<bool> *stop) {
    if (DeviceObject()) {
        TScanItemDeviceObject &d = *DeviceObject();
        const QString root = GetCacheFolder(QStringLiteral("WPD"));
        const QString key = GetTextKeyHex(FolderText() + d.ObjectId + u'|' + QString::number(Size) +
                                              u'|' + QString::number(LastWrite),
                                          false);
        const QString path = root + u'/' + key + u'/' + CacheComponent(NameText());
        if (!copy || d.CopyState != 0) return path;
        if (!InsideFolder(path, root)) return path; // never: components are safe
        const int64_t existing = FileSizeOf(path);
        if (existing == int64_t(Size)) {
            d.CopyState = 1;
            return path;
        }
        if (existing >= 0) platform::DeleteFileNoFollow(path);
        const QString folder = root + u'/' + key;
        auto fail = [&](const QString &text, const QString &dump) {
            Log(llError, "CacheFile4Analysis", text, dump);
            d.CopyState = 0xFF;
            Row.Status = dsExcluded;
            throw ExceptionEx("ScanItem", __LINE__, "CacheFile4Analysis",
                              "WPD Copy to cache failed!", llError);
        };
        if (platform::CreateDirChain(folder) != 0)
            fail("Wpd file copy failed! Folder creation failed!",
                 "Folder=" + folder + " File=" + GetLogText(2));
        IScanDeviceClient *devices = Scan()->Devices;
        if (!devices || !devices->HasDevice(d.DeviceName) || devices->OpenDevice(d.DeviceName) < 0)
            return path;
        TDeviceObjectFacts facts;
        if (devices->StatObject(d.DeviceName, d.ObjectId, d.ObjectPath, facts, stop) < 0)
            fail("Wpd file copy failed!", GetLogText(2));
        if (devices->CopyObject(d.DeviceName, d.ObjectId, d.ObjectPath, path, stop) != 0)
            fail("Wpd file copy failed!", GetLogText(2));
        d.CopyState = 1;
        return path;
    }
    if (Archive()) {
        TScanItemArchive &a = *Archive();
        const QString archive = GetArchivePath();
        QString keyText = archive;
        platform::FileFacts af;
        if (platform::GetFileFacts(archive, af) == 0)
            keyText += u'|' + QString::number(af.size) + u'|' + QString::number(af.lastWriteTime);
        const QString root = GetCacheFolder(QStringLiteral("ZIP"));
        const QString keyFolder = root + u'/' + GetTextKeyHex(keyText, false);
        const QString inner = CacheRelativePath(FolderText().mid(a.ArchivePathLength + 1));
        const QString outFolder = Folder.Size() <= a.ArchivePathLength
                                      ? keyFolder
                                      : keyFolder + u'/' + inner;
        const QString path = outFolder + u'/' + CacheComponent(NameText());
        if (!copy || a.ExtractState != 0) return path;
        if (!InsideFolder(path, root)) return path; // never: components are safe
        // Only a whole, checked extraction is ever moved to this path, so a file there is one.
        const int64_t existing = FileSizeOf(path);
        if (existing >= 0 && (existing == int64_t(Size) || Size == ~0ull)) {
            a.ExtractState = 1;
            return path;
        }
        if (existing >= 0) platform::DeleteFileNoFollow(path);
        IScanArchiveAccess *access = Scan()->Archives ? Scan()->Archives : DefaultArchiveAccess();
        // The run writes into a folder of its own (7zz names the file as it likes, and a failed
        // run leaves a partial file): its file takes its place in the cache only when the run
        // succeeded, and the folder goes whatever happened.
        QString staging;
        int32_t result = access ? platform::CreateDirChain(outFolder) : 1;
        if (result == 0) result = platform::CreateDirChain(root + QStringLiteral("/.staging"));
        if (result == 0) {
            QByteArray pattern =
                platform::NameToBytes(root + QStringLiteral("/.staging/member-XXXXXX"));
            if (::mkdtemp(pattern.data()))
                staging = platform::NameFromBytes(pattern);
            else
                result = 1;
        }
        if (result == 0)
            result = access->ExtractAndWait(archive, GetArchiveMemberPath(), staging,
                                            Size == ~0ull ? -1 : int64_t(Size));
        if (result == 0) {
            const QString extracted = TheExtractedFile(staging);
            result = extracted.isEmpty() ? 2 : platform::RenameNoReplace(extracted, path);
            // Another thread placed the same member meanwhile: its copy is as good as ours.
            if (result == 183 && FileSizeOf(path) == FileSizeOf(extracted)) result = 0;
        }
        RemoveStaging(staging);
        if (result != 0) {
            a.ExtractState = 0xFF;
            Row.Status = dsExcluded;
            Log(llError, "CacheFile4Analysis", "Zip file extract failed!",
                GetLogText(2) + " => " + path + " Error=" + QString::number(result));
            return path;
        }
        a.ExtractState = 1;
        const auto since = std::chrono::system_clock::now().time_since_epoch();
        const uint64_t now = platform::FileTimeFromUnix(
            std::chrono::duration_cast<std::chrono::seconds>(since).count(),
            uint32_t(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() %
                     1000000000));
        platform::SetFileTimesNative(path, nullptr, nullptr, &now);
        return path;
    }
    return FullPath();
}

// ---- Thumbnails ---------------------------------------------------------------------------------

QString TScanItem::GetThumbnailCachePath() const {
    return ThumbnailCachePathOf(Key(), *Card);
}

QString ThumbnailCachePathOf(const TDBLiteKey128 &itemKey, const ExtIdCard &card) {
    const QString key = HashToHex(itemKey);
    QString kind;
    switch (card.FT) {
    case FtImage: kind = QStringLiteral("THUMB/Image"); break;
    case FtVideo: kind = QStringLiteral("THUMB/Video"); break;
    case FtAudio: kind = QStringLiteral("THUMB/Audio"); break;
    default: kind = QStringLiteral("THUMB/Other"); break; // still inside the cache
    }
    return GetCacheFolder(kind) + u'/' + key.left(2) + u'/' + key.mid(1, 16) + u'/' +
           (card.Transparent ? QStringLiteral("Thumbnail.png") : QStringLiteral("Thumbnail.jpg"));
}

bool TScanItem::HasCachedThumbnail() const {
    platform::FileFacts f;
    if (platform::GetFileFacts(GetThumbnailCachePath(), f) != 0 || !f.isRegular) return false;
    // A thumbnail made before the file last changed shows content the file no longer has.
    return f.lastWriteTime >= LastWrite;
}

QString TScanItem::GetStripeFolder(const QString &keyHex) const {
    Q_UNUSED(keyHex);
    const QString thumb = GetThumbnailCachePath();
    return thumb.left(thumb.lastIndexOf(u'/')) + QStringLiteral("/Stripe");
}

int32_t TScanItem::SaveThumbnailPng(const QByteArray *png) {
    if (!png) return 1;
    const QString path = GetThumbnailCachePath();
    platform::CreateDirChain(path.left(path.lastIndexOf(u'/')));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(*png) != png->size())
        throw ExceptionEx("ScanItem", __LINE__, "SaveThumbnailPng", "Thumbnail save failed!",
                          llError, path);
    return 0;
}
