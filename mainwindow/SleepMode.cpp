/*
 * DecideSleep turns the sleep threshold text, the elapsed ticks and the ended scan's status into
 * Wait, NoDialog or Dialog. The count-down dialog builds its own layout, starts a timer and
 * rewrites its label through SleepMessage on each tick. On the tick that reaches zero it stops the
 * timer, asks the platform to sleep, then hides and frees itself. Cancel closes it, and the
 * delete-on-close attribute frees it.
 */
#include "mainwindow/SleepMode.h"

#include "core/Logs.h"
#include "platform/Power.h"
#include "startup/Folders.h"
#include "startup/Lang.h"
#include "ui/Msgdlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace sleepmode {

namespace {
constexpr int32_t kStatusEnded = 7;
} // namespace

TSleepDecision DecideSleep(const TSleepCheck &c) {
    if (c.OtherScanBusy) return TSleepDecision::Wait;
    bool ok = false;
    const int64_t minutes = c.ThresholdText.trimmed().toLongLong(&ok);
    // Minutes become milliseconds: "30" gives 1800000. Empty, non-numeric, zero or negative text
    // gives 0, which means off.
    const int64_t threshold = ok && minutes > 0 ? minutes * 60000 : 0;
    // The comparison is strict, and only the ended status qualifies, so a scan stopped by the user
    // never opens the dialog. Example: start 1000 and now 1801001 with "30" gives 1800001 >
    // 1800000, which opens the dialog.
    if (threshold != 0 && c.StartTick != 0 && c.NowTick - c.StartTick > threshold &&
        c.Status == kStatusEnded)
        return TSleepDecision::Dialog;
    return TSleepDecision::NoDialog;
}

QString SleepMessage(const QString &messageTemplate, int seconds) {
    QString text = messageTemplate;
    // Every occurrence is replaced. A template without the token is returned unchanged.
    return text.replace(QStringLiteral("%0%"), QString::number(seconds));
}

bool ScanEndSoundWanted(bool applicationActive, bool noSoundEffects) {
    return !applicationActive && !noSoundEffects;
}

QString ScanEndSoundFile() { return GetMisc1Folder() + QStringLiteral("/ScanEnd.mp3"); }

} // namespace sleepmode

namespace {
void Log(const QString &method, const QString &dump) {
    if (gLogs)
        gLogs->Log(QStringLiteral("SleepMode"), __LINE__, method, QStringLiteral("SleepMode"), llInfo,
                   dump);
}
} // namespace

TfSleepMode::TfSleepMode(QWidget *owner, const QString &messageTemplate, int tickMs)
    : QDialog(owner), template_(messageTemplate) {
    setObjectName(QStringLiteral("fSleepMode"));
    // With this attribute, closing through Cancel deletes the dialog and its child timer.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint);
    resize(463, 150);
    auto *column = new QVBoxLayout(this);
    auto *top = new QWidget(this);
    top->setObjectName(QStringLiteral("pTop"));
    top->setFixedHeight(89);
    auto *row = new QHBoxLayout(top);
    auto *icon = new QLabel(top);
    icon->setObjectName(QStringLiteral("iIcon"));
    icon->setFixedSize(50, 50);
    icon->setPixmap(QPixmap::fromImage(MsgDlgIcon(0)));
    row->addWidget(icon);
    lMessage = new QLabel(top);
    lMessage->setObjectName(QStringLiteral("lMessage"));
    lMessage->setAlignment(Qt::AlignCenter);
    lMessage->setWordWrap(true);
    row->addWidget(lMessage, 1);
    column->addWidget(top);
    bCancel = new QPushButton(this);
    bCancel->setObjectName(QStringLiteral("bCancel"));
    bCancel->setFixedSize(97, 33);
    column->addWidget(bCancel, 0, Qt::AlignHCenter);
    Log(QStringLiteral("TfSleepMode"), QStringLiteral("QBK will hibernate in 60 seconds"));
    // Set before UpdateMessage so the first text shows 60.
    remaining_ = 60;
    UpdateMessage();
    setWindowTitle(GetLangString(15004));
    bCancel->setText(GetLangString(124));
    connect(bCancel, &QPushButton::clicked, this, &QDialog::close);
    tTimer = new QTimer(this);
    tTimer->setInterval(tickMs);
    connect(tTimer, &QTimer::timeout, this, &TfSleepMode::tTimerTimer);
    tTimer->start();
}

void TfSleepMode::UpdateMessage() {
    lMessage->setText(sleepmode::SleepMessage(template_, remaining_));
}

void TfSleepMode::tTimerTimer() {
    // The decrement is postfix, so on the tick where before is 1 remaining reaches 0. That is the
    // 60th tick, about a minute after start at the default interval.
    const int before = remaining_--;
    if (before == 1) {
        // The timer stops before the sleep call, so no further tick runs. Because the dialog was
        // not closed, deleteLater is what frees it afterwards.
        tTimer->stop();
        Log(QStringLiteral("tTimerTimer"), QStringLiteral("QBK is hibernating"));
        platform::ShutdownSystem(platform::paSleep);
        Log(QStringLiteral("tTimerTimer"), QStringLiteral("QBK wakes from hibernation"));
        hide();
        deleteLater();
        return;
    }
    UpdateMessage();
}
