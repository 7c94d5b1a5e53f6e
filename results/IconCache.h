// The file-type icons the results grid draws where a cell has no thumbnail: one icon per file
// extension (and one for all folders), asked of the desktop once and kept for the grid's life.
#pragma once

#include <QPixmap>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>

class TScanItem;

class TIconCache {
public:
    // The key all folders share.
    static constexpr uint64_t kFolderIconKey = 0x00000000FFFFFFFFull;
    // Where icons come from: the path of the file (or folder) and whether it is a folder; a null
    // pixmap is a failure (not kept, asked again next time). The default asks the desktop's icon
    // theme by the file's type.
    using Provider = std::function<QPixmap(const QString &path, bool folder, int size)>;

    explicit TIconCache(int size = 48, Provider provider = {});
    TIconCache(const TIconCache &) = delete;
    TIconCache &operator=(const TIconCache &) = delete;

    // The key of a file name: up to 7 characters after the last dot, low byte of each, case
    // kept; 0 without an extension.
    static uint64_t IconKey(const QString &fileName, bool folder);
    static uint64_t IconKey(const TScanItem &item);

    // The icon for the item (owned by the cache); null when the desktop gives none.
    QPixmap GetIcon(const TScanItem &item);
    QPixmap GetIcon(const QString &path, bool folder);

    int Size() const { return size_; }
    size_t Entries() const { return icons_.size(); }
    // How many times the provider was asked.
    int Lookups() const { return lookups_; }

private:
    int size_;
    Provider provider_;
    std::map<uint64_t, QPixmap> icons_;
    int lookups_ = 0;
};

// The default provider: the icon theme's icon of the file's MIME type, else a generic one,
// else a drawn sheet with the extension on it.
QPixmap DesktopFileIcon(const QString &path, bool folder, int size);
