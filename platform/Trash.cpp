#include "platform/Trash.h"

#include "platform/ErrorCodes.h"
#include "platform/FileSystem.h"

#include <QFile>

namespace platform {

uint32_t MoveToTrash(const QString &path, QString *trashedPath) {
    FileFacts facts;
    const uint32_t found = GetFileFacts(path, facts, false);
    if (found != 0) return found;
    QString where;
    if (!QFile::moveToTrash(path, &where)) {
        if (trashedPath) trashedPath->clear();
        // The file stays where it was; say so rather than remove it some other way.
        SetLastError(ERROR_ACCESS_DENIED_CODE);
        return ERROR_ACCESS_DENIED_CODE;
    }
    if (trashedPath) *trashedPath = where;
    SetLastError(0);
    return 0;
}

QString HomeTrashParent() {
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty() || !data.startsWith('/'))
        data = HomeFolder() + QStringLiteral("/.local/share");
    while (data.size() > 1 && data.endsWith('/')) data.chop(1);
    return data;
}

QString HomeTrashFolder() {
    return HomeTrashParent() + QStringLiteral("/Trash");
}

bool IsTopTrashName(const QString &name) {
    if (name == QLatin1String(".Trash")) return true;
    if (!name.startsWith(QLatin1String(".Trash-")) || name.size() == 7) return false;
    for (qsizetype i = 7; i < name.size(); ++i)
        if (!name[i].isDigit() || name[i].unicode() > 127) return false;
    return true;
}

} // namespace platform
