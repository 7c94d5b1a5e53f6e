// Cache and excluded-files maintenance of the main window, and the storage folder's checks: the
// database cache (tables, cache folder, temporary folder), the user's similarity list, the crash
// guard's three lists, and the emptying of the storage folder the user named. Every folder emptied
// here is judged on its exact bytes, never through a link; a failure is told to the user.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class TfMain;

// The window's questions and boxes (kind 1 error, 2 information, 3 question; 6 is Yes). Tests
// replace it; empty: the message dialog.
std::function<int(const QString &text, int kind)> &MainMsgSeam();
int MainMsg(const QString &text, int kind);

// Why a folder may not be emptied as the storage folder (empty: it may).
enum class eStorageRefusal { None, EmptyPath, Relative, Root, Home, DataFolder, Link, Missing };
eStorageRefusal StorageEmptyRefusal(const QString &path, const QString &home, const QString &dataFolder);
QString StorageRefusalText(eStorageRefusal why, const QString &path);
// Whether a picked folder may become the storage folder: an existing folder with nothing in it.
bool StorageFolderPickable(const QString &path);

// Empties the storage folder after the checks above (no question): the entries that stay are
// returned (empty on success); refused: the refusal in *refusal and nothing deleted.
QStringList EmptyStorageFolder(const QString &path, eStorageRefusal *refusal = nullptr);

// Clears the database cache: the cache tables when the database is ready, then the cache and
// temporary folders deleted and made again. Returns what failed (empty on success). The
// window's file-type tables are waited for first: their build writes into the cache folder.
QStringList ClearCacheDbLite(TfMain &w);
void ClearCacheForceSimilarity();
// Empties lists of the crash guard (1 CrashFiles, 2 ProcessingFiles, 4 BlackList).
void ExcludedFilesClear(TfMain &w, int flags, const QString &method, const QString &what);
void RefreshExcludedFilesList(TfMain &w);
// With ask, asks first; then clears the three caches. A failure of the database cache is told.
void ClearAllCaches(TfMain &w, bool ask);
bool ConfirmCacheClear();

// The handlers of the storage folder and cache controls (connected by ConnectCacheControls).
void StorageFolderPicked(TfMain &w, const QString &folder);
void StorageFolderEmptyClick(TfMain &w);
void ConnectCacheControls(TfMain &w);
