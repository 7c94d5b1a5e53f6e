// What the main window does about crashes: at its creation, a previous run that ended during a
// scan is counted, logged with the scan's parameters and reported to the update server when the
// user allowed it, and the crash guard's excluded files are shown on the parameters page; during
// a scan, an analysis thread that died holding a file is counted and reported.
//
// Reports go only to the configured update server (gHttp), only while "AS2S" is not 0 and
// "SC2S" is not 0; with "SC2S" 1 they are full (the guard's report, the whole path of a crashed
// file), with any other level reduced (no report, only the file's extension).
#pragma once

#include <QString>
#include <QStringList>

class TfMain;

namespace crashrecovery {

// The extension of a crashed file as a reduced report carries it: from the last '.' after the
// last path separator, the dot included; empty when there is none.
QString CrashFileExtension(const QString &path);

// The request texts: each value between its opening and closing element, joined without
// separator.
QString AppliCrashEventText(const QString &systemSummary, const QString &lastScanParams,
                            const QString &report, int level);
QString ThreadCrashEventText(const QString &systemSummary, const QString &file, int level);

// The request addresses and key.
QString AppliCrashPath();
QString ThreadCrashPath();
QByteArray CrashEventKey();

void ManageCrashFiles(TfMain &w);
void SendAppliCrashEventToServer();
// Any thread; the counter and the request of two threads never mix.
void SendThreadCrashEventToServer(const QString &file);

// Plugs ManageCrashFiles into the window and the thread crash event into the media scan.
void InstallCrashRecoveryHooks();

} // namespace crashrecovery
