// Configuration checks at the window's creation: settings of the system that stand in the
// program's way are listed, three lines each (the issue, the change that cures it, a blank line),
// in the configuration-issues memo and logged; and the warnings for whoever prepares a release (a
// maintenance start file in place, debug or verbose mode on) are shown on the ribbon.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class TfMain;

namespace configchecks {

// Reads a DWORD of the settings store below HKEY_CURRENT_USER; nothing when it cannot.
using TDwordReader = std::function<std::optional<int>(const QString &key, const QString &name)>;

// The thumbnail policy checks: only a value of exactly 1 is an issue.
QStringList ConfigIssueLines(const TDwordReader &read);

// startFile: 0 none, 1 present and valid, 2 present but invalid. notSigned: file names.
QString ReleaseWarningsText(int startFile, bool debugMode, bool verbose,
                            const QStringList &notSigned = {});

void ConfigIssues(TfMain &w);
void CheckReady4Release(TfMain &w);
void InstallConfigCheckHooks();

} // namespace configchecks
