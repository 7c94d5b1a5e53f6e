/*
 * Icons for the results grid, cached by file extension: a name's extension is packed into a 64-bit
 * key, and each key asks the provider only once for a non-null picture, which is then reused.
 * Folders share one fixed key. The default provider takes the desktop theme's icon for the folder
 * or for the MIME type guessed from the name. When the theme has none, it draws a plain folder, or
 * a sheet with a folded corner and the extension on it.
 */
#include "results/IconCache.h"

#include "filetypes/IdCards.h"
#include "platform/FileSystem.h"
#include "scan/ScanItem.h"

#include <QFileInfo>
#include <QIcon>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

TIconCache::TIconCache(int size, Provider provider)
    : size_(size), provider_(provider ? std::move(provider) : Provider(&DesktopFileIcon)) {}

uint64_t TIconCache::IconKey(const QString &fileName, bool folder) {
    if (folder) return kFolderIconKey;
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // No dot gives key 0, as does a name ending in a dot, so all such files share one cached icon.
    if (dot < 0) return 0;
    const QStringView ext = QStringView(fileName).mid(dot + 1);
    const qsizetype n = std::min<qsizetype>(7, ext.size());
    uint64_t key = 0;
    // The low byte of each character is shifted in: "photo.jpg" gives 0x6A7067. Case counts, so
    // "JPG" is a separate key, and a longer extension keys on its first seven characters.
    for (qsizetype i = 0; i < n; ++i) key = (key << 8) | (ext[i].unicode() & 0xFF);
    return key;
}

namespace {
// A folder of the duplicate-folder search carries the NONE card: its attributes say what it is.
bool IsFolderItem(const TScanItem &item) {
    return (item.Card && item.Card->FF == 0x8000) || (item.Attributes & platform::FA_DIRECTORY);
}
} // namespace

uint64_t TIconCache::IconKey(const TScanItem &item) {
    return IconKey(item.NameText(), IsFolderItem(item));
}

QPixmap TIconCache::GetIcon(const TScanItem &item) {
    return GetIcon(item.FullPath(), IsFolderItem(item));
}

QPixmap TIconCache::GetIcon(const QString &path, bool folder) {
    // Only the name after the last slash feeds the key, so files in different folders with the
    // same extension share one icon.
    const uint64_t key = IconKey(path.section(u'/', -1), folder);
    auto it = icons_.find(key);
    if (it != icons_.end()) return it->second;
    ++lookups_;
    QPixmap icon = provider_(path, folder, size_);
    // A null picture is not stored, so the next call for this key asks the provider again and adds
    // another lookup.
    if (icon.isNull()) return icon;
    icons_[key] = icon;
    return icon;
}

QPixmap DesktopFileIcon(const QString &path, bool folder, int size) {
    static const QMimeDatabase db;
    QIcon icon;
    QString ext;
    if (folder) {
        icon = QIcon::fromTheme(QStringLiteral("folder"));
    } else {
        // By name only: the file is never opened for its icon.
        const QMimeType type = db.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
        icon = QIcon::fromTheme(type.iconName());
        if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
        // At most four characters of the suffix, upper-cased, go on the drawn sheet; a folder gets
        // none.
        ext = QFileInfo(path).suffix().left(4).toUpper();
    }
    if (!icon.isNull()) {
        QPixmap p = icon.pixmap(size, size);
        if (!p.isNull()) return p;
    }
    // A sheet with a folded corner and the extension, drawn once per type.
    QPixmap p(size, size);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    // The margin and the cut corner scale with size: at 32 pixels, m is 5.12 and fold is 7.04.
    const qreal m = size * 0.16, fold = size * 0.22;
    QPainterPath sheet;
    if (folder) {
        sheet.addRoundedRect(QRectF(size * 0.08, size * 0.22, size * 0.84, size * 0.6), 3, 3);
        g.fillPath(sheet, QColor(0xE8, 0xB8, 0x4A));
        g.setPen(QColor(0xA0, 0x78, 0x20));
        g.drawPath(sheet);
    } else {
        const QRectF r(m, size * 0.06, size - 2 * m, size * 0.88);
        sheet.moveTo(r.left(), r.top());
        sheet.lineTo(r.right() - fold, r.top());
        sheet.lineTo(r.right(), r.top() + fold);
        sheet.lineTo(r.right(), r.bottom());
        sheet.lineTo(r.left(), r.bottom());
        sheet.closeSubpath();
        g.fillPath(sheet, QColor(0xF6, 0xF6, 0xF6));
        g.setPen(QColor(0x88, 0x88, 0x88));
        g.drawPath(sheet);
        if (!ext.isEmpty()) {
            QFont f;
            f.setPixelSize(std::max(7, size / 5));
            f.setBold(true);
            g.setFont(f);
            g.setPen(QColor(0x3A, 0x5F, 0x9E));
            // The text sits below the fold, and its font is a fifth of size but never below 7
            // pixels.
            g.drawText(r.adjusted(1, fold, -1, -2), Qt::AlignCenter, ext);
        }
    }
    return p;
}
