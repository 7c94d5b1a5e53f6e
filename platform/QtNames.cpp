#include "platform/QtNames.h"

#include "platform/FileNames.h"

#include <QFile>
#include <QStringList>

#include <dirent.h>

namespace platform {

QString NameForQt(const QString &name) {
    return QFile::decodeName(NameToBytes(name));
}

namespace {

// The one entry of folder whose Qt reading is shown; empty when there is none or more than one.
QByteArray EntryShownAs(const QByteArray &folder, const QString &shown) {
    DIR *dir = ::opendir(folder.constData());
    if (!dir) return {};
    QByteArray found;
    int matches = 0;
    while (const dirent *e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        if (QFile::decodeName(name) != shown) continue;
        found = name;
        if (++matches > 1) break;
    }
    ::closedir(dir);
    return matches == 1 ? found : QByteArray();
}

} // namespace

QString NameFromQt(const QString &path) {
    static constexpr QChar kReplacement(0xFFFD);
    if (!path.contains(kReplacement)) return path;
    const QStringList parts = path.split(u'/');
    QString out;
    QByteArray folder; // the bytes of the components resolved so far
    for (qsizetype i = 0; i < parts.size(); ++i) {
        QString part = parts[i];
        if (part.contains(kReplacement)) {
            // A relative path starts in the working folder; "/x" splits into "" and "x".
            const QByteArray parent = i == 0             ? QByteArray(".")
                                      : folder.isEmpty() ? QByteArray("/")
                                                         : folder;
            const QByteArray entry = EntryShownAs(parent, part);
            if (!entry.isEmpty()) part = NameFromBytes(entry);
        }
        if (i > 0) {
            out += u'/';
            folder += '/';
        }
        out += part;
        folder += NameToBytes(part);
    }
    return out;
}

} // namespace platform
