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

// The entries of folder whose Qt reading is shown (an entry whose own name holds U+FFFD is one
// of them).
QList<QByteArray> EntriesShownAs(const QByteArray &folder, const QString &shown) {
    QList<QByteArray> found;
    DIR *dir = ::opendir(folder.constData());
    if (!dir) return found;
    while (const dirent *e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        if (QFile::decodeName(name) == shown) found << name;
    }
    ::closedir(dir);
    return found;
}

} // namespace

QString NameFromQt(const QString &path, QStringList *alike) {
    static constexpr QChar kReplacement(0xFFFD);
    if (alike) alike->clear();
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
            const QList<QByteArray> entries = EntriesShownAs(parent, part);
            if (entries.size() > 1) {
                // Several entries read alike: the text stands for none of them, not even for
                // the one whose own name it is.
                if (alike) {
                    const QByteArray prefix = i == 0 ? QByteArray() : folder + '/';
                    for (const QByteArray &entry : entries)
                        *alike << NameFromBytes(prefix + entry);
                    alike->sort();
                }
                return QString();
            }
            if (entries.size() == 1) part = NameFromBytes(entries.constFirst());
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
