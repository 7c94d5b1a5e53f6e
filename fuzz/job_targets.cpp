// Copy and move targets from arbitrary sub-folder lines, source folders and names (texts that
// metadata, file names and the user's prefix can put there): a target is either refused (empty)
// or lies below the destination, with no empty, "." or ".." component and no NUL or control
// character that did not come from the file's own name.
// Input: one flag byte (bit 0 storage-folder mode), then line, a NUL byte, folder, a NUL byte,
// and the name, each taken as file-name bytes.
#include "results/FileJob.h"
#include "results/SubfolderNames.h"

#include "platform/FileNames.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const bool storage = data[0] & 1;
    const QList<QByteArray> parts =
        QByteArray(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1)).split('\0');
    const QString line = platform::NameFromBytes(parts.value(0));
    const QString folder = u'/' + platform::NameFromBytes(parts.value(1));
    const QString name = platform::NameFromBytes(parts.value(2));

    const QString component = SafePathComponent(line);
    if (component == u"." || component == u".." || component.contains(u'/') ||
        platform::NameToBytes(component).size() > 255)
        __builtin_trap();
    for (QChar c : component)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) __builtin_trap();

    const QString target = MakeJobTargetPath(QStringLiteral("/dest"), folder, name, storage, &line);
    if (target.isEmpty()) return 0;
    if (!target.startsWith(QStringLiteral("/dest/"))) __builtin_trap();
    const QStringList path = target.mid(6).split(u'/');
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QString &p = path[i];
        if (p.isEmpty() || p == u"." || p == u"..") __builtin_trap();
        if (i + 1 < path.size())
            for (QChar c : p)
                if (c.unicode() < 0x20 || c.unicode() == 0x7F) __builtin_trap();
    }
    if (path.back() != name) __builtin_trap();
    return 0;
}
