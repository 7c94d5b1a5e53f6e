/*
 * Reports crashes to the server and shows the crash-file state at start. ManageCrashFiles, run
 * through MainHooks, counts a crash found from the last run, sends its event, fills the
 * excluded-files memo and logs the report. SendThreadCrashEventToServer is handed to the media
 * scan hooks. Both senders build a short tagged text from the version, a fixed "p" element, a
 * system summary and crash details whose extent SC2S chooses, and send it only when AS2S and SC2S
 * are both non-zero.
 */
#include "mainwindow/CrashRecovery.h"

#include "mainwindow/Main.h"

#include "core/Logs.h"
#include "media/pools/MediaHashStep.h"
#include "scan/Crashfiles.h"
#include "settings/GlobalSettings.h"
#include "settings/Sregistry.h"
#include "startup/Http.h"
#include "startup/Quellbrook.h"
#include "startup/SysInfo.h"

#include <QCheckBox>
#include <QPlainTextEdit>

#include <mutex>

namespace crashrecovery {

namespace {

const QString kUnit = QStringLiteral("CrashRecovery");

// Example: Element("s", "abc") gives "<s>abc</s>".
QString Element(const QString &name, const QString &value) {
    // The closing text is the opening one with '/' after its first character.
    const QString open = QLatin1Char('<') + name + QLatin1Char('>');
    QString close = open;
    close.insert(1, QLatin1Char('/'));
    return open + value + close;
}

// Characters outside Latin-1 reach the server as '?', as the event's 8-bit form carries them.
QString EightBit(const QString &text) {
    return QString::fromLatin1(text.toLatin1());
}

QString Common(const QString &summary) {
    return Element(QStringLiteral("v"), QString::fromLatin1(kAppVersionNumber)) +
           Element(QStringLiteral("p"), QStringLiteral("x32")) + Element(QStringLiteral("s"), summary);
}

// Both settings must be non-zero. SC2S also serves as the event level, where 1 adds the full
// report or the full file path.
bool Allowed() {
    return GlobalSettings.AS2S.load() != 0 && GlobalSettings.SC2S.load() != 0;
}

// One lock for both event kinds keeps each AddParam together with its Send, so another event's
// AddParam cannot come between them.
std::mutex &EventLock() {
    static std::mutex lock;
    return lock;
}

void Log(const QString &method, const QString &text, uint32_t level, const QString &dump = {}) {
    if (gLogs) gLogs->Log(kUnit, __LINE__, method, text, level, dump);
}

} // namespace

// The dot must come after the last '/' or '\\'. "C:/a.b/file" gives an empty text, and
// "C:/m/a.mp4" gives ".mp4", dot included.
QString CrashFileExtension(const QString &path) {
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')),
                                     path.lastIndexOf(QLatin1Char('\\')));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot < slash) return QString();
    return path.mid(dot);
}

QString AppliCrashEventText(const QString &summary, const QString &params, const QString &report,
                            int level) {
    QString text = Common(summary) + Element(QStringLiteral("l"), params);
    if (level == 1) text += Element(QStringLiteral("r"), report);
    return EightBit(text);
}

// Below level 1 only the file's extension is sent, never its path.
QString ThreadCrashEventText(const QString &summary, const QString &file, int level) {
    return EightBit(Common(summary) +
                    Element(QStringLiteral("f"), level == 1 ? file : CrashFileExtension(file)));
}

QString AppliCrashPath() { return QStringLiteral("crash/appli"); }
QString ThreadCrashPath() { return QStringLiteral("crash/thread"); }
QByteArray CrashEventKey() { return QByteArrayLiteral("qb-crash-13"); }

void SendAppliCrashEventToServer() {
    if (!Allowed()) return;
    const QString method = QStringLiteral("SendAppliCrashEventToServer");
    Log(method, QStringLiteral("An event will be sent to Server!"), llInfo);
    const QString report = gCrashFiles ? gCrashFiles->GetReport(false, true) : QString();
    const QString params = gCrashFiles ? gCrashFiles->GetLastScanParams() : QString();
    if (gHttp) {
        std::lock_guard<std::mutex> lock(EventLock());
        gHttp->AddParam(AppliCrashEventText(GetServerSystemSummary(), params, report,
                                            GlobalSettings.SC2S.load()));
        gHttp->Send(AppliCrashPath(), CrashEventKey(), true);
    }
    Log(method, QStringLiteral("An event has been sent to Server!"), llInfo);
}

void SendThreadCrashEventToServer(const QString &file) {
    // The thread crash is counted before the check, so it is counted even when no event may be
    // sent.
    IncrementNumThreadCr();
    if (!Allowed()) return;
    const QString method = QStringLiteral("SendThreadCrashEventToServer");
    Log(method, QStringLiteral("An event will be sent to Server!"), llInfo);
    if (gHttp) {
        std::lock_guard<std::mutex> lock(EventLock());
        gHttp->AddParam(
            ThreadCrashEventText(GetServerSystemSummary(), file, GlobalSettings.SC2S.load()));
        gHttp->Send(ThreadCrashPath(), CrashEventKey(), true);
    }
    Log(method, QStringLiteral("An event has been sent to Server!"), llInfo);
}

void ManageCrashFiles(TfMain &w) {
    if (!gCrashFiles) return;
    const bool crashMode = gCrashFiles->CrashMode();
    const QString state = crashMode ? QStringLiteral("On") : QStringLiteral("Off");
    QString crashText;
    if (gCrashFiles->CrashDetected()) {
        // The count is raised before it is read, so the logged total includes this crash.
        IncrementNumAppliCr();
        crashText = QStringLiteral("\r\nAppli crash detected on last QBK execution!\r\n") +
                    QStringLiteral("Total num appli crashes=") +
                    QString::number(GlobalSettings.NumAppliCr.load()) + QStringLiteral("\r\n") +
                    gCrashFiles->GetLastScanParams() + QStringLiteral("\r\n\r\n");
        SendAppliCrashEventToServer();
    }
    QString report = gCrashFiles->GetReport(false, false);
    // An empty report leaves the memo as it was and is logged as "Empty list".
    if (!report.isEmpty()) {
        if (auto *memo = w.Ctl<QPlainTextEdit>("mExcludedFiles")) memo->setPlainText(report);
    } else {
        report = QStringLiteral("Empty list");
    }
    if (gLogs)
        gLogs->Log(QStringLiteral("Main"), __LINE__, QStringLiteral("ManageCrashFiles"),
                   QStringLiteral("Crash files defense:") + state, llInit, crashText + report);
    if (auto *box = w.Ctl<QCheckBox>("cbCrashMode")) box->setChecked(crashMode);
}

void InstallCrashRecoveryHooks() {
    // These are plain assignments, so a later call replaces whatever the two hooks held.
    MainHooks().ManageCrashFiles = ManageCrashFiles;
    nsScan::gMediaScanHooks.SendThreadCrashEvent = SendThreadCrashEventToServer;
}

} // namespace crashrecovery
