// Shared libraries opened at run time (dlopen): the media decoders load FFmpeg and other codec
// libraries by soname or by path and look their entry points up by name.
#pragma once

#include <QString>

namespace platform {

// Opens the library (a soname is searched on the loader's path; a path with '/' is taken as
// is). Returns null on failure and sets error to the loader's message.
void *OpenSharedLibrary(const QString &nameOrPath, QString *error = nullptr);
// The address of symbol in the library, null when it has none.
void *SharedLibrarySymbol(void *handle, const char *symbol);
void CloseSharedLibrary(void *handle);

} // namespace platform
