#include "settings/RegistryRoot.h"

QString GetRegistryRoot() {
    // A function-local static: built once, thread-safe, identical text on every call.
    static const QString root = QStringLiteral("Software\\Quellbrook");
    return root;
}

QString RegistrySubKeyPath(const QString &subKey) {
    return subKey.isEmpty() ? GetRegistryRoot() : GetRegistryRoot() + QLatin1Char('\\') + subKey;
}

QString RegistryAbsoluteKey(const QString &subKey) { return QLatin1Char('\\') + RegistrySubKeyPath(subKey); }
