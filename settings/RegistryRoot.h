// The program's root key in the settings store and the paths of its subkeys. Every settings read
// and write (the settings load and save, the stored controls, the crash counters, profiles,
// file-type overrides) forms its key path from GetRegistryRoot, so the root is chosen in one place.
#pragma once

#include <QString>

// Path of the program's root settings key relative to HKEY_CURRENT_USER: begins with
// "Software\", has no trailing separator. Built once on the first call and the same text
// afterwards; touches no store and never fails.
// The root is assembled from the program's stored scrambled name parts (core/ProgramName.h).
QString GetRegistryRoot();

// GetRegistryRoot() + "\" + subKey ("Misc", "Misc\WinCharReplacement", "Profiles\name").
// An empty subKey gives the root itself.
QString RegistrySubKeyPath(const QString &subKey);

// The same path from the store's root ("\Software\Quellbrook\Misc"), for TRegistry::OpenKey,
// which reads a path without the leading separator relative to an open key.
QString RegistryAbsoluteKey(const QString &subKey);
