// The item's files in the program's cache folder: local copies of device objects and archive
// members (Cache/WPD, Cache/ZIP), thumbnails and video stripe frames (Cache/THUMB).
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

#include "core/ExceptionEx.h"
#include "core/Logs.h"
#include "filetypes/IdCards.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/FileTime.h"
#include "startup/Folders.h"

#include <QFile>
#include <QRegularExpression>
#include <QImage>
#include <QImageWriter>
#include <QTransform>

#include <xxhash.h>

#include <chrono>

namespace {

// One path component made safe for the cache: separators and control characters become '_',
// and a component that is empty, "." or ".." becomes "_".
QString SafeComponent(const QString &name) {
    QString s = name;
    for (QChar &c : s) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || u == u'/' || u == u'\\') c = u'_';
    }
    if (s.isEmpty() || s == QLatin1String(".") || s == QLatin1String(".."))
        return QStringLiteral("_");
    return s;
}

// A relative path ('/' or '\' separated) made of safe components.
QString SafeRelativePath(const QString &path) {
    QStringList parts;
    for (const QString &p :
         path.split(QRegularExpression(QStringLiteral("[/\\\\]")), Qt::SkipEmptyParts))
        parts << SafeComponent(p);
    return parts.join(u'/');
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

bool SaveJpeg(const QImage &image, const QString &path) {
    QImageWriter w(path, "jpg");
    w.setQuality(80);
    w.setOptimizedWrite(false);
    w.setProgressiveScanWrite(false); // baseline
    return w.write(image.hasAlphaChannel() ? image.convertToFormat(QImage::Format_RGB32) : image);
}

bool SavePng(const QImage &image, const QString &path) {
    QImageWriter w(path, "png");
    return w.write(image);
}

QImage Rotated(const QImage &image, int32_t angle) {
    int32_t a;
    switch (angle) {
    case 90:
    case -270: a = 90; break;
    case 180:
    case -180: a = 180; break;
    case 270:
    case -90: a = 270; break;
    default: return image;
    }
    return image.transformed(QTransform().rotate(a));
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
    if (DeviceObject) {
        TScanItemDeviceObject &d = *DeviceObject;
        const QString root = GetCacheFolder(QStringLiteral("WPD"));
        const QString key = GetTextKeyHex(*Folder + d.ObjectId + u'|' + QString::number(Size) +
                                              u'|' + QString::number(LastWrite),
                                          false);
        const QString path = root + u'/' + key + u'/' + SafeComponent(*Name);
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
    if (Archive) {
        TScanItemArchive &a = *Archive;
        const QString archive = GetArchivePath();
        QString keyText = archive;
        platform::FileFacts af;
        if (platform::GetFileFacts(archive, af) == 0)
            keyText += u'|' + QString::number(af.size) + u'|' + QString::number(af.lastWriteTime);
        const QString root = GetCacheFolder(QStringLiteral("ZIP"));
        const QString keyFolder = root + u'/' + GetTextKeyHex(keyText, false);
        const QString inner = SafeRelativePath(Folder->mid(a.ArchivePathLength + 1));
        const QString outFolder = inner.isEmpty() ? keyFolder : keyFolder + u'/' + inner;
        const QString path = outFolder + u'/' + SafeComponent(*Name);
        if (!copy || a.ExtractState != 0) return path;
        if (!InsideFolder(path, root)) return path; // never: components are safe
        const int64_t existing = FileSizeOf(path);
        if (existing >= 0 && (existing == int64_t(Size) || Size == ~0ull)) {
            a.ExtractState = 1;
            return path;
        }
        if (existing >= 0) platform::DeleteFileNoFollow(path);
        IScanArchiveAccess *access = Scan()->Archives ? Scan()->Archives : DefaultArchiveAccess();
        int32_t result = access ? platform::CreateDirChain(outFolder) : 1;
        if (result == 0)
            result = access->ExtractAndWait(archive, GetArchiveMemberPath(), outFolder);
        if (result == 0 && FileSizeOf(path) < 0) result = 2;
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

int32_t TScanItem::MakeQbkCacheThumbnail(const QImage *picture, int32_t angle, int32_t maxWidth,
                                         int32_t maxHeight) {
    if (!picture || picture->isNull()) return 1;
    try {
        const QString path = GetThumbnailCachePath();
        platform::CreateDirChain(path.left(path.lastIndexOf(u'/')));
        QImage image = *picture;
        if (maxWidth != 0 && (image.width() > maxWidth || image.height() > maxHeight)) {
            const double rW = double(image.width()) / maxWidth;
            const double rH = double(image.height()) / maxHeight;
            QSize size = rH < rW ? QSize(maxWidth, int(image.height() / rW))
                                 : QSize(int(image.width() / rH), maxHeight);
            size = size.expandedTo(QSize(1, 1));
            // 32-bit with defined alpha; premultiplied so the filter weighs by alpha.
            image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                        .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                        .convertToFormat(QImage::Format_ARGB32);
        }
        if (angle != 0) image = Rotated(image, angle);
        const bool ok = Card->Transparent ? SavePng(image, path) : SaveJpeg(image, path);
        if (!ok) throw std::runtime_error("the thumbnail could not be written");
        return 0;
    } catch (const std::exception &e) {
        Log(llError, "MakeQbkCacheThumbnail", QString::fromUtf8(e.what()), GetLogText(2));
        return 2;
    }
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

int32_t TScanItem::MakeQbkCacheVideoStripe(const QImage *bitmap, uint32_t frame, int32_t angle) {
    if (!bitmap || bitmap->isNull()) return 1;
    try {
        const QString path = GetStripeCachePath() + QStringLiteral("/S") +
                             QStringLiteral("%1").arg(frame, 8, 16, QChar(u'0')).toUpper() +
                             QStringLiteral(".jpg");
        const QImage image = angle != 0 ? Rotated(*bitmap, angle) : *bitmap;
        if (!SaveJpeg(image, path))
            throw std::runtime_error("the stripe frame could not be written");
        return 0;
    } catch (const std::exception &e) {
        Log(llError, "MakeQbkCacheVideoStripe", QString::fromUtf8(e.what()), GetLogText(2));
        return 2;
    }
}
