// The steps that wait for the main window's first activation, all only while the user allows
// contact with the update server ("AS2S" not 0): the new-version check (from the third start on,
// at most every five days, each newer version announced once) and the install statistics (at the
// third start only), then the network refresh timers. Requests go to the configured server
// address; with none nothing is sent.
#pragma once

#include <QString>

#include <functional>

class TfMain;

namespace activation {

// Request paths and the names of the answer's values.
QString NewVersionPath();
QString StatisticsPath();
QByteArray StatisticsKey();
QString AvailableValueName(); // "1": a version is offered
QString VersionValueName();   // the newest version text

// Shows the new-version dialog (tests replace it).
std::function<void(const QString &version)> &NewVersionDialog();

// checkEnabled: cbCheckNewVersion; nowUnix: seconds since 1970 (UTC).
void CheckNewVersion(bool force, bool checkEnabled, int64_t nowUnix);
void StatNewQbkInstall(bool force);
// The network refresh: with ScanOnStart one refresh request 4 s from now, with PeriodDiscov
// (seconds) a repeating timer that requests one each period (the window's NetRefreshTimer).
void PrepareNetServStep2(TfMain &w);
void FirstActivation(TfMain &w);
void InstallActivationHooks();

} // namespace activation
