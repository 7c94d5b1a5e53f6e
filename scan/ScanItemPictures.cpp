// The item's pictures in the program's cache: the thumbnail and the video stripe frames. Kept
// apart from the rest of the item's cache files so that only programs that write pictures link
// (and load at start) the picture libraries.
#include "scan/ScanItem.h"

#include "core/Logs.h"
#include "filetypes/IdCards.h"
#include "platform/FileSystem.h"

#include <QImage>
#include <QImageWriter>
#include <QSaveFile>
#include <QTransform>

#include <stdexcept>

namespace {

void Log(uint32_t level, const QString &method, const QString &text, const QString &dump) {
    if (gLogs) gLogs->Log("ScanItem", 0, method, text, level, dump);
}

// Written beside the file and renamed over it: a grid reading the picture while it is made
// again at a larger size, or a run killed in the middle, never finds half a picture.
bool SaveImage(const QImage &image, const QString &path, const char *format) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    QImageWriter w(&file, format);
    if (qstrcmp(format, "jpg") == 0) {
        w.setQuality(80);
        w.setOptimizedWrite(false);
        w.setProgressiveScanWrite(false); // baseline
        if (!w.write(image.hasAlphaChannel() ? image.convertToFormat(QImage::Format_RGB32) : image))
            return false;
    } else if (!w.write(image)) {
        return false;
    }
    return file.commit();
}

bool SaveJpeg(const QImage &image, const QString &path) {
    return SaveImage(image, path, "jpg");
}

bool SavePng(const QImage &image, const QString &path) {
    return SaveImage(image, path, "png");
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
