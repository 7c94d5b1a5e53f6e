/*
 * Wraps dlopen, dlsym and dlclose, passing over a null handle; libraries load with every symbol
 * bound at once and stay out of the global symbol namespace.
 */
#include "platform/SharedLibrary.h"

#include "platform/FileNames.h"

#include <dlfcn.h>

namespace platform {

void *OpenSharedLibrary(const QString &nameOrPath, QString *error) {
    const QByteArray name =
        nameOrPath.contains(u'/') ? NameToBytes(nameOrPath) : nameOrPath.toLatin1();
    // Clears any stale loader message so the one read after a failure is this call's.
    dlerror();
    void *handle = dlopen(name.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle && error) {
        const char *text = dlerror();
        *error = text ? QString::fromLocal8Bit(text) : QString();
    }
    return handle;
}

void *SharedLibrarySymbol(void *handle, const char *symbol) {
    return handle ? dlsym(handle, symbol) : nullptr;
}

void CloseSharedLibrary(void *handle) {
    if (handle) dlclose(handle);
}

} // namespace platform
