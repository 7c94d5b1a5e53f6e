/*
 * Finds a file's existing thumbnail in the freedesktop cache. ThumbnailUri and ThumbnailCachePath
 * turn a path into the expected PNG name. GetThumbnail tries the size folders in a set order and
 * skips unreadable images and ones whose recorded modification time differs from the file's. From
 * the first thumbnail that passes, it fills info and the requested bitmap or image.
 */
#include "media/decode/ShellThumbnail.h"

#include "core/Logs.h"
#include "media/decode/BitmapEx.h"
#include "media/metadata/MediaInfo.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"

#include <QCryptographicHash>
#include <QDir>
#include <QImageReader>

#include <sys/stat.h>

QString ThumbnailUri(const QString &path) {
    // The path is made absolute and cleaned. Letters, digits and -._~ are never encoded, and the
    // listed characters stay as well, so a space, for instance, becomes %20.
    const QByteArray bytes = platform::NameToBytes(QDir::cleanPath(QDir(path).absolutePath()));
    // RFC 3986 unreserved characters and '/' stay; every other byte is percent-encoded.
    return QStringLiteral("file://") +
           QString::fromLatin1(bytes.toPercentEncoding(QByteArrayLiteral("/-._~!$&'()*+,;=:@")));
}

namespace {
QString CacheRoot() {
    QString root = qEnvironmentVariable("XDG_CACHE_HOME");
    // An unset or empty XDG_CACHE_HOME falls back to ~/.cache.
    if (root.isEmpty()) root = QDir::homePath() + QStringLiteral("/.cache");
    return root + QStringLiteral("/thumbnails");
}
} // namespace

QString ThumbnailCachePath(const QString &path, const QString &sizeFolder) {
    // toHex yields lower-case hex, so the name is 32 lower-case characters followed by .png.
    const QByteArray md5 =
        QCryptographicHash::hash(ThumbnailUri(path).toUtf8(), QCryptographicHash::Md5).toHex();
    return CacheRoot() + u'/' + sizeFolder + u'/' + QString::fromLatin1(md5) +
           QStringLiteral(".png");
}

int GetThumbnail(const QString &path, TBitmapEx *bitmap, QImage *png, int width, int height,
                 TMediaInfo *info) {
    if (bitmap && png) return 1;
    struct stat st;
    if (stat(platform::NameToBytes(path).constData(), &st) != 0) {
        if (gLogs)
            gLogs->Log(QStringLiteral("Thumbnail2Image"), __LINE__, QStringLiteral("GetThumbnail"),
                       QStringLiteral("Thumbnail Get failed!"), llWarning, path, errno);
        return 2;
    }
    // The smallest cached size that covers the request, then the others.
    static const struct {
        const char *folder;
        int side;
    } sizes[] = {{"normal", 128}, {"large", 256}, {"x-large", 512}, {"xx-large", 1024}};
    // Example: a 300 x 200 request (want 300) tries x-large, xx-large, then large and normal. Zero
    // or negative sizes try all four folders from small to large.
    const int want = std::max(width, height);
    QStringList order;
    for (const auto &s : sizes)
        if (s.side >= want) order << QString::fromLatin1(s.folder);
    for (int i = int(std::size(sizes)) - 1; i >= 0; --i)
        if (sizes[i].side < want) order << QString::fromLatin1(sizes[i].folder);
    for (const QString &folder : order) {
        const QString file = ThumbnailCachePath(path, folder);
        if (!platform::PathExists(file)) continue;
        QImageReader reader(file, "png");
        QImage image = reader.read();
        if (image.isNull()) continue;
        // A thumbnail of an older version of the file is not this file's.
        const QString mtime = image.text(QStringLiteral("Thumb::MTime"));
        // A thumbnail without an MTime entry is accepted.
        if (!mtime.isEmpty() && mtime.toLongLong() != int64_t(st.st_mtime)) continue;
        if (info) {
            const uint32_t w = image.text(QStringLiteral("Thumb::Image::Width")).toUInt();
            const uint32_t h = image.text(QStringLiteral("Thumb::Image::Height")).toUInt();
            // The original size is reported only when both entries parse to nonzero numbers.
            if (w && h) {
                info->Width = w, info->Height = h;
                info->Present |= miImageSize;
            }
        }
        // With neither a bitmap nor a png asked for, the first valid thumbnail ends the search and
        // only info is filled.
        if (!bitmap && !png) return 0;
        // The picture only ever shrinks; a thumbnail already inside the box keeps its size.
        if (width > 0 && height > 0 && (image.width() > width || image.height() > height))
            image = image.scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (png) {
            *png = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                                 : QImage::Format_RGB888);
        } else {
            try {
                bitmap->FromImage(image);
            } catch (const std::exception &) {
                return 2;
            }
        }
        return 0;
    }
    return -1;
}
