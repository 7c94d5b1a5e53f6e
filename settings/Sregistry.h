// Small store services of the settings: deleting the program's whole root key (the fresh-install
// clean-up), writing one integer at once, and the two crash counters, which must reach the
// settings file at the moment they change because the run that counts them may not reach the
// exit save. The form-controls mirror that shares this unit's purpose lives in ui/ControlsRegistry.h.
#pragma once

#include <QString>

#include <cstdint>

// Deletes the root key with every subkey and value. True only when the key existed and could not
// be deleted (or the file could not be saved afterwards).
bool DeleteRegistryRoot();

// Opens (creating) key, a path below HKEY_CURRENT_USER, writes the integer and saves the file
// before returning. Throws platform::ERegistryException when it cannot be stored.
void WriteRegistryInteger(const QString &key, const QString &name, int32_t value);

// One more application crash / analysis-thread crash: the in-memory counter (GlobalSettings
// NumAppliCr / NumThreadCr) rises atomically and the store receives the counter's value under
// one lock, so concurrent calls lose no crash and the stored count never goes back. A failed
// write is logged (Error) and the in-memory count stays raised; nothing is thrown, so a crash
// handler may call them.
void IncrementNumAppliCr();
void IncrementNumThreadCr();
