// The settings store that stands in for the Windows registry: a tree of keys holding typed values
// (DWORD, QWORD, string, expandable string, multi-string, binary), kept in memory per process and
// saved as one .reg-style text file under $XDG_CONFIG_HOME/Quellbrook. The settings load and save,
// the stored controls and profiles, the file-type overrides, the cloud rows and the crash guard
// reach it through `TRegistry`, shaped like the VCL class of the same name.
//
// Names. Key paths are '\'-separated; key and value names are compared without case (the stored
// spelling is the one given when the key or value was made). A value name may hold any character,
// '\', '/', '=', quotes, tabs and line breaks included. A key name may hold any character except
// '\' (the separator), control characters and unpaired surrogates, and is at most 255 units long;
// keys lie at most 512 levels below their hive. A settings file is read and written up to 16 MB.
//
// When the file is written. Reads and writes act on the process's in-memory tree at once, so every
// TRegistry of the process sees them. The file is replaced:
//   - when a TRegistry that changed something is destroyed (so a sequence of writes through one
//     object - the whole settings save at exit - costs one file replace);
//   - at every change made through a TRegistry whose LazyWrite is false, before the call returns
//     (for values that must survive a crash of this process right away, as the crash guard's);
//   - at TRegistry::Flush / TRegistryStore::Flush.
// A save that fails (disk full, folder not writable) keeps the old file untouched and keeps the
// changes pending in memory, to be saved with the next save. Flush and the LazyWrite=false writes
// throw ERegistryException then; a save at destruction reports through the save-error handler.
//
// How the file is written. Under an exclusive flock on "<file>.lock" the store reads the file;
// when its content is not what this process last read or wrote (another process saved), it
// parses it and applies this process's own changes in their order onto it; then it writes
// "<file>.tmp" (mode 0600), fsyncs it, renames it over the file and fsyncs the folder. Lines of a
// damaged file that were not understood are kept in "<file>.bad" before the first rewrite.
// A process killed at any moment
// leaves the previous file or the new one, never a mix; two processes writing different values at
// the same time lose neither's values; where both wrote the same value, the later save wins.
// A file that another process replaced is also re-read when a key is opened, so changes made by
// another process show up here without a restart.
//
// File layout (UTF-8, "\n" line ends; a UTF-16 export of regedit also loads):
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CURRENT_USER\Software\Quellbrook\Misc]
//   "NumMaxThreadsX32"=dword:00000008
//   "InstallTS"=hex(b):00,10,00,00,00,00,00,00
//   "Theme"="QBK Blue"
//   "Hosts"=hex(7):61,00,00,00,00,00
//   "Blob"=hex:01,02,ff
//   @="the unnamed value"
// Every key that holds values or has no subkeys has its own section (a key with subkeys exists
// through them). In quoted names and strings '\' and '"' are
// written as \\ and \", CR, LF and TAB as \r, \n and \t, other control characters and unpaired
// surrogates as \uXXXX. Strings that a quoted form cannot carry exactly (an inner NUL, no final
// NUL) are written as hex(1). Long hex data continues on the next line after ",\".
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>

namespace platform {

using HKEY = std::uintptr_t;
inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
inline constexpr HKEY HKEY_USERS = 0x80000003u;
inline constexpr HKEY HKEY_CURRENT_CONFIG = 0x80000005u;

// Access masks. Only the right to set values is enforced: a key opened without it (OpenKeyReadOnly,
// or a TRegistry made with KEY_READ) refuses writes and deletions of values. Creating and deleting
// keys is allowed with any mask, as on Windows.
inline constexpr uint32_t KEY_QUERY_VALUE = 0x0001;
inline constexpr uint32_t KEY_SET_VALUE = 0x0002;
inline constexpr uint32_t KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr uint32_t KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr uint32_t KEY_READ = 0x20019;
inline constexpr uint32_t KEY_WRITE = 0x20006;
inline constexpr uint32_t KEY_ALL_ACCESS = 0xF003F;

// Value types, with the registry's numbers (they appear in the file as hex(N)).
inline constexpr uint32_t REG_NONE = 0;
inline constexpr uint32_t REG_SZ = 1;
inline constexpr uint32_t REG_EXPAND_SZ = 2;
inline constexpr uint32_t REG_BINARY = 3;
inline constexpr uint32_t REG_DWORD = 4;
inline constexpr uint32_t REG_MULTI_SZ = 7;
inline constexpr uint32_t REG_QWORD = 11;

enum TRegDataType {
    rdUnknown,
    rdString,
    rdExpandString,
    rdInteger,
    rdBinary,
    rdMultiString,
    rdInt64
};

struct TRegDataInfo {
    TRegDataType RegData = rdUnknown;
    int DataSize = 0; // bytes, in the registry's layout (strings: UTF-16 with the final NUL)
};

// The registry error. Its message names the value or key, in the VCL's words
// ("Failed to get data for 'X'", "Invalid data type for 'X'", "Failed to set data for 'X'").
class ERegistryException : public std::runtime_error {
public:
    // code: the system's code of the failure (platform/ErrorCodes.h), 0 when none is known.
    explicit ERegistryException(const QString &message, uint32_t code = 0);
    QString Message() const { return message_; }
    uint32_t Code() const { return code_; }

private:
    QString message_;
    uint32_t code_ = 0;
};

// A save waits for the lock of its settings file (held by another process only for that
// process's own write) at most this long, and no longer once a termination was requested; the
// save then fails. After such a failure a later save of this process tries once without waiting,
// and handler (set once at start; any thread) is called with the file's path and the wait.
inline constexpr int kSettingsLockWaitMs = 5000;
void OnSettingsLockGivenUp(std::function<void(const QString &path, int waitedMs)> handler);
// Waits for the lock of the settings file at path as a save would, then lets it go at once: a
// run that could not save its settings learns it before its work. False (after the handler's
// call) when another process kept the lock; true when it was free, when no lock file exists
// (nobody holds it) and when a termination request ended the wait.
bool WaitForSettingsLock(const QString &path);

// One settings file and its in-memory tree. The program uses the process-wide Default(); tests
// and tools may make stores of their own on other files (two stores on one file behave like two
// processes). Thread-safe.
class TRegistryStore {
public:
    explicit TRegistryStore(const QString &filePath);
    // Does not save: pending changes of a store that is destroyed are dropped.
    ~TRegistryStore();
    TRegistryStore(const TRegistryStore &) = delete;
    TRegistryStore &operator=(const TRegistryStore &) = delete;

    // The process-wide store on DefaultFilePath(), made on first use and never destroyed.
    static TRegistryStore &Default();
    // $XDG_CONFIG_HOME/Quellbrook/settings.reg (XDG_CONFIG_HOME defaults to ~/.config), unless
    // SetDefaultFilePath chose another file before the first use of Default().
    static QString DefaultFilePath();
    static void SetDefaultFilePath(const QString &filePath);

    // Where failed saves at TRegistry destruction are reported (the log installs its own; the
    // default writes a warning to stderr). Called without any store lock held.
    static void SetSaveErrorHandler(std::function<void(const QString &message)> handler);

    const QString &FilePath() const { return path_; }

    // Saves the pending changes now (see the header comment). Throws ERegistryException when
    // the file cannot be written; the changes stay pending then.
    void Flush();
    bool HasPendingChanges() const;
    // Re-reads the file now when another process replaced it.
    void Refresh();

    // The whole tree (or the subtree of one key, "HKEY_CURRENT_USER\Software\...") in the file's
    // layout. Empty when the key does not exist.
    QString ExportText(const QString &keyPath = QString()) const;
    // Lines of the last file read that were not understood (each "line N: text"), or why the
    // file could not be read. A save after such a read first keeps the damaged file as
    // "<file>.bad"; the four copies before it move to "<file>.bad.1" .. ".4".
    QStringList LoadProblems() const;
    // A value found damaged after the load (of a type its reader refuses) is about to be reset:
    // the next save keeps the file as it was first, as for lines not understood.
    void KeepDamagedCopyAtNextSave();

private:
    friend class TRegistry;
    struct Impl;
    QString path_;
    std::unique_ptr<Impl> d;
};

// Access to the store in the shape of the VCL's TRegistry: RootKey, one current key opened with
// OpenKey, typed reads and writes on it. One object is used by one thread at a time, except that
// value reads and writes on an open key may come from several threads.
class TRegistry {
public:
    explicit TRegistry(uint32_t access = KEY_ALL_ACCESS);
    TRegistry(uint32_t access, TRegistryStore &store);
    // Closes the key; saves the store when this object changed anything (errors go to the
    // save-error handler, the changes stay pending).
    ~TRegistry();
    TRegistry(const TRegistry &) = delete;
    TRegistry &operator=(const TRegistry &) = delete;

    HKEY RootKey() const { return root_; }
    // Closes the current key.
    void SetRootKey(HKEY root);
    uint32_t Access() const { return access_; }
    void SetAccess(uint32_t access) { access_ = access; }
    bool LazyWrite() const { return lazyWrite_; }
    void SetLazyWrite(bool lazy) { lazyWrite_ = lazy; }

    // Key paths: a path that starts with '\' is taken from the root key; any other path is relative
    // to the current key when one is open, else to the root. An empty path names that base key.
    // Opens the key, creating it and its missing parents when canCreate; false when it does not
    // exist (or the name is not valid), the current key then stays open.
    bool OpenKey(const QString &key, bool canCreate);
    bool OpenKeyReadOnly(const QString &key);
    void CloseKey();
    bool HasCurrentKey() const { return open_; }
    // The open key's path below the root, without a leading '\' (empty when none is open).
    QString CurrentPath() const;
    // Creates the key; throws ERegistryException when the name is not valid.
    bool CreateKey(const QString &key);
    bool KeyExists(const QString &key);
    // Deletes the key with all its subkeys and values; false when it does not exist.
    bool DeleteKey(const QString &key);

    // Reads. ReadInteger and ReadUInt64 throw on a missing value and on a value of another type
    // or size; ReadString gives "" for a missing or empty value and throws for a non-string;
    // ReadBinaryData and ReadMultiString give empty data for a missing value and throw for
    // another type. With no open key a value counts as missing.
    int32_t ReadInteger(const QString &name);
    uint64_t ReadUInt64(const QString &name);
    bool ReadBool(const QString &name) { return ReadInteger(name) != 0; }
    QString ReadString(const QString &name);
    QStringList ReadMultiString(const QString &name);
    QByteArray ReadBinaryData(const QString &name);
    // VCL form: copies the binary value into buffer; throws when it is larger than size.
    // Returns the bytes copied (0 for a missing value).
    int ReadBinaryData(const QString &name, void *buffer, int size);

    // Writes. Throw ERegistryException with no open key, on a key opened without the right to set
    // values, on a key deleted since it was opened, and for a multi-string item holding a NUL.
    void WriteInteger(const QString &name, int32_t value);
    void WriteUInt64(const QString &name, uint64_t value);
    void WriteBool(const QString &name, bool value) { WriteInteger(name, value ? 1 : 0); }
    void WriteString(const QString &name, const QString &value);
    void WriteExpandString(const QString &name, const QString &value);
    void WriteMultiString(const QString &name, const QStringList &value);
    void WriteBinaryData(const QString &name, const QByteArray &value);
    void WriteBinaryData(const QString &name, const void *buffer, int size);

    bool ValueExists(const QString &name);
    // False when the value does not exist or the key refuses changes.
    bool DeleteValue(const QString &name);
    // rdUnknown for a missing value.
    TRegDataType GetDataType(const QString &name);
    // -1 for a missing value.
    int GetDataSize(const QString &name);
    bool GetDataInfo(const QString &name, TRegDataInfo &info);
    // The raw registry type (REG_*) of a value, or -1 when it is missing.
    int64_t GetValueType(const QString &name);

    // Subkey names in case-insensitive order, value names in the order they were made; both in
    // their stored spelling. Replace the list's content.
    void GetKeyNames(QStringList &names);
    void GetValueNames(QStringList &names);
    QStringList GetKeyNames();
    QStringList GetValueNames();
    bool HasSubKeys();

    // Saves the store now if anything is pending (also other objects' changes); throws
    // ERegistryException when the file cannot be written.
    void Flush();

private:
    QStringList Resolve(const QString &key, bool *ok) const;
    template <typename Fn>
    auto WithValue(const QString &name, Fn fn);
    void Changed();
    void WriteValue(const QString &name, uint32_t type, const QByteArray &data);

    TRegistryStore &store_;
    uint32_t access_;
    HKEY root_ = HKEY_CURRENT_USER;
    bool lazyWrite_ = true;
    bool open_ = false;
    bool writable_ = false;
    QStringList path_; // hive name first, then the key names
    std::atomic<bool> changed_{false};
};

} // namespace platform
