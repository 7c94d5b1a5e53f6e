#include "settings/RegistryRoot.h"

#include "core/ProgramName.h"

QString GetRegistryRoot() {
    // "Software\" + the program's stored name parts, decoded once; a function-local static is
    // built thread-safely and gives the identical text on every call.
    static const QString root = program_name::Join(QStringLiteral("Software"), QLatin1Char('\\'));
    return root;
}

QString RegistrySubKeyPath(const QString &subKey) {
    return subKey.isEmpty() ? GetRegistryRoot() : GetRegistryRoot() + QLatin1Char('\\') + subKey;
}

QString RegistryAbsoluteKey(const QString &subKey) {
    return QLatin1Char('\\') + RegistrySubKeyPath(subKey);
}
