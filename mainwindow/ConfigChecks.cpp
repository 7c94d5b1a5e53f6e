/*
 * Reads two thumbnail policy values from the settings store and turns each one set to 1 into three
 * report lines, which ConfigIssues appends to the window's issues memo and logs. It also builds
 * the release warnings text that CheckReady4Release puts on a label. InstallConfigCheckHooks puts
 * both checks into MainHooks, so they are reached through those hooks once it has been called.
 */
#include "mainwindow/ConfigChecks.h"

#include "mainwindow/Main.h"

#include "core/Logs.h"
#include "platform/Registry.h"
#include "startup/StartFile.h"

#include <QLabel>
#include <QPlainTextEdit>

namespace configchecks {

namespace {
const QString kExplorerPolicies =
    QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer");

// Any failure reads as no value: a key that will not open, a missing value or a registry exception
// all give nullopt, which ConfigIssueLines treats like any value other than 1.
std::optional<int> ReadStoreDword(const QString &key, const QString &name) {
    try {
        platform::TRegistry reg(platform::KEY_READ);
        if (!reg.OpenKeyReadOnly(QStringLiteral("\\") + key)) return std::nullopt;
        if (!reg.ValueExists(name)) return std::nullopt;
        return reg.ReadInteger(name);
    } catch (const platform::ERegistryException &) {
        return std::nullopt;
    }
}
} // namespace

QStringList ConfigIssueLines(const TDwordReader &read) {
    QStringList lines;
    for (const char *value : {"DisableThumbnailsOnNetworkFolders", "DisableThumbnails"}) {
        const QString name = QString::fromLatin1(value);
        if (read(kExplorerPolicies, name) == std::optional<int>(1))
            lines << name + QStringLiteral(" is set to 1!")
                  << QStringLiteral("Registry: Set HKEY_CURRENT_USER\\") + kExplorerPolicies +
                         QLatin1Char('\\') + name + QStringLiteral("=0 (REG_DWORD)")
                  << QString();
    }
    // The TLS 1.2 checks concern only systems older than the ones this program runs on.
    return lines;
}

QString ReleaseWarningsText(int startFile, bool debugMode, bool verbose,
                            const QStringList &notSigned) {
    QString text;
    // At most one of the two start-file pieces appears, and each piece ends in a blank. For
    // example, startFile 2 with debug mode gives "<qbk.ini file present (but invalid!!!)> <Debug
    // mode enabled> ".
    if (startFile == 1) text += QStringLiteral("<qbk.ini file present (And valid)> ");
    if (startFile == 2) text += QStringLiteral("<qbk.ini file present (but invalid!!!)> ");
    if (debugMode) text += QStringLiteral("<Debug mode enabled> ");
    if (verbose) text += QStringLiteral("<Verbose mode enabled> ");
    if (!notSigned.isEmpty())
        text += QStringLiteral("Dll/Exe not signed:") + notSigned.join(QLatin1Char('|')) +
                QStringLiteral("|=> Add a code signing certificate to these files");
    return text;
}

void ConfigIssues(TfMain &w) {
    const QStringList lines = ConfigIssueLines(ReadStoreDword);
    auto *memo = w.Ctl<QPlainTextEdit>("mConfigIssues");
    for (const QString &line : lines)
        if (memo) memo->appendPlainText(line);
    // When the memo exists, the log gets its whole text after the append, not only the new lines;
    // without it the lines are joined with CRLF. An empty result is logged as no issues; otherwise
    // a leading CRLF starts the list on a line of its own.
    const QString text = memo ? memo->toPlainText() : lines.join(QStringLiteral("\r\n"));
    if (gLogs)
        gLogs->Log(QStringLiteral("Main"), __LINE__, QStringLiteral("ConfigIssues"),
                   QStringLiteral("Configuration Issues"), llWarning,
                   text.isEmpty() ? QStringLiteral("No issues detected")
                                  : QStringLiteral("\r\n") + text);
}

void CheckReady4Release(TfMain &w) {
    const int startFile =
        !StartFile.StartFileFound ? 0 : StartFile.ValidSection ? 1 : 2;
    const bool verbose = gLogs && (gLogs->LevelMask.load() & llVerbose);
    // Code signatures embedded in libraries do not exist on this system: nothing to list.
    const QString text = ReleaseWarningsText(startFile, w.DebugMode, verbose);
    if (auto *label = w.Ctl<QLabel>("lReady4Release")) {
        // When no warning applies the label is hidden and keeps its former text.
        label->setVisible(!text.isEmpty());
        if (!text.isEmpty()) label->setText(text);
    }
}

void InstallConfigCheckHooks() {
    MainHooks().ConfigIssues = ConfigIssues;
    MainHooks().ReleaseWarnings = CheckReady4Release;
}

} // namespace configchecks
