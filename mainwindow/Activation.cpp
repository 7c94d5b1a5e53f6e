/*
 * Runs the network steps of the main window's first activation, once InstallActivationHooks has
 * put FirstActivation into the window's hooks. All of them stop at once while AS2S is 0.
 * FirstActivation calls three steps in order: the new-version check, the install statistics and
 * the discovery refresh setup. The first two share the start counter NumStarts and the request
 * object gHttp, and send nothing while gHttp is null. The version check also keeps the last check
 * time and the last announced version in GlobalSettings.Misc.
 */
#include "mainwindow/Activation.h"

#include "mainwindow/Main.h"

#include "core/Logs.h"
#include "core/TimerEx.h"
#include "mainwindow/MainMessages.h"
#include "settings/GlobalSettings.h"
#include "settings/StartupStep.h"
#include "startup/Conversions.h"
#include "startup/Http.h"
#include "startup/Quellbrook.h"
#include "startup/SysInfo.h"
#include "ui/Msgdlg.h"

#include <QCheckBox>
#include <QDateTime>

#include <algorithm>
#include <limits>

namespace activation {

namespace {
const QString kFile = QStringLiteral("Main.cpp");

// A text that does not parse is never newer. A stored version that does not parse counts as {0,0},
// so on the first check an empty LastCheckUpdateVersion loses to any readable version. The parsed
// pairs compare element by element, first number first.
bool Newer(const QString &a, const QString &b) {
    std::pair<int32_t, int32_t> x, y;
    if (!TryVersionStrToNum(a.toLatin1(), x)) return false;
    if (!TryVersionStrToNum(b.toLatin1(), y)) y = {0, 0};
    return x > y;
}
} // namespace

QString NewVersionPath() { return QStringLiteral("check.php?ot=qbk"); }
QString StatisticsPath() { return QStringLiteral("stat.php?ot=qbk"); }
QByteArray StatisticsKey() { return QByteArrayLiteral("qb-stat-13"); }
QString AvailableValueName() { return QStringLiteral("<a>"); }
QString VersionValueName() { return QStringLiteral("<v>"); }

std::function<void(const QString &)> &NewVersionDialog() {
    static std::function<void(const QString &)> dialog = [](const QString &version) {
        ShowMsgDlg(QStringLiteral("Quellbrook ") + version, eMsgKind::Information);
    };
    return dialog;
}

void CheckNewVersion(bool force, bool checkEnabled, int64_t nowUnix) {
    const QString method = QStringLiteral("CheckNewVersion");
    const int32_t step = LogStepBegin(kFile, __LINE__, method);
    (void)step;
    // Unless forced, the first two starts never check.
    if (!force && GlobalSettings.NumStarts.load() <= 2) return;
    if ((force || checkEnabled) && gHttp) {
        // The unsigned subtraction makes a clock set back (now < last) wrap to a large gap, so
        // that case checks too. 432000 s is five days.
        const uint32_t now = uint32_t(nowUnix);
        const uint32_t last = uint32_t(GlobalSettings.Misc.LastCheckUpdate.load());
        if (force || now - last > 432000u) {
            // The time is stored before the request, so a failed request also waits the five days.
            GlobalSettings.Misc.LastCheckUpdate = int32_t(now);
            if (gHttp->Send(NewVersionPath(), QByteArray(), false) == httpAccepted) {
                const QString available = gHttp->GetAnswerValue(AvailableValueName(), QString());
                const QString newest = gHttp->GetAnswerValue(VersionValueName(), QString());
                // "0" means nothing is offered.
                if (available == QLatin1String("0")) return;
                const QString shown = GlobalSettings.Misc.LastCheckUpdateVersion.Get();
                // The offer must beat both the last announced version and the running one. Storing
                // it makes each version appear once.
                if (Newer(newest, shown) && Newer(newest, QString::fromLatin1(kAppVersionNumber))) {
                    GlobalSettings.Misc.LastCheckUpdateVersion = newest;
                    // Tests may replace the dialog or leave it empty, so it is tested before the
                    // call.
                    if (NewVersionDialog()) NewVersionDialog()(newest);
                }
            }
        }
    }
    LogStepEnd(kFile, __LINE__, method);
}

void StatNewQbkInstall(bool force) {
    if (GlobalSettings.AS2S.load() == 0) return;
    const QString method = QStringLiteral("StatNewQbkInstall");
    LogStepBegin(kFile, __LINE__, method);
    // Unforced, it reports only at exactly the third start.
    if ((force || GlobalSettings.NumStarts.load() == 3) && gHttp) {
        gHttp->AddParam(QStringLiteral("<i>") + QString::fromLatin1(kAppVersionNumber) +
                        QStringLiteral("</i>"));
        gHttp->Send(StatisticsPath(), StatisticsKey(), false);
    }
    LogStepEnd(kFile, __LINE__, method);
}

void PrepareNetServStep2(TfMain &w) {
    const QString method = QStringLiteral("PrepareNetServStep2");
    LogStepBegin(kFile, __LINE__, method);
    if (GlobalSettings.ScanOnStart.load() != 0)
        platform::PostMessageDelayed(w.Receiver(), WM_NetServersRefresh, 0, 0, 4000);
    const int64_t period = GlobalSettings.PeriodDiscov.load();
    // Only one timer is ever made, since an existing NetRefreshTimer is kept.
    if (period > 0 && !w.NetRefreshTimer) {
        // A tick only posts: whether a refresh is due is decided by the message's handler.
        const int64_t ms = std::min<int64_t>(period * 1000, std::numeric_limits<int32_t>::max());
        auto *timer = new TTimerEx(2, int32_t(ms), true);
        timer->SetPostMessage(w.Receiver(), WM_NetServersRefresh, 0, 0);
        timer->Start(0);
        w.NetRefreshTimer = timer;
    }
    LogStepEnd(kFile, __LINE__, method);
}

void FirstActivation(TfMain &w) {
    if (GlobalSettings.AS2S.load() == 0) return;
    auto *check = w.Ctl<QCheckBox>("cbCheckNewVersion");
    // A missing check box counts as unchecked.
    CheckNewVersion(false, check && check->isChecked(), QDateTime::currentSecsSinceEpoch());
    StatNewQbkInstall(false);
    PrepareNetServStep2(w);
}

void InstallActivationHooks() { MainHooks().FirstActivation = FirstActivation; }

} // namespace activation
