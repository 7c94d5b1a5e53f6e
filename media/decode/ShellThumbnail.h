// The desktop's thumbnail of a file, read (never written) from the freedesktop thumbnail cache:
// $XDG_CACHE_HOME/thumbnails/<size>/<md5 of the file URI>.png, accepted only when the
// thumbnail's recorded modification time matches the file's.
#pragma once

#include <QImage>
#include <QString>

class TBitmapEx;
class TMediaInfo;

// The file's URI as the thumbnail cache keys it ("file://" and the percent-encoded path).
QString ThumbnailUri(const QString &path);
// The cache file for path in the folder of a size ("normal", "large", "x-large", "xx-large").
QString ThumbnailCachePath(const QString &path, const QString &sizeFolder);

// 0 delivered (or nothing asked); -1 no thumbnail yet; 1 both a bitmap and a PNG image given;
// 2 failed. The picture is at most width x height (scaled down keeping its proportions). info,
// when given, receives the thumbnail's original picture size where the cache records it.
int GetThumbnail(const QString &path, TBitmapEx *bitmap, QImage *png, int width, int height,
                 TMediaInfo *info = nullptr);
