// Sleep after a long scan: when the last busy scan ends normally and the scans ran longer than
// the threshold of the parameters page, a count-down dialog puts the computer to sleep after 60
// seconds unless the user cancels it. The decision is a plain rule; the dialog's clock interval
// can be shortened (tests), and the sleep goes through platform::ShutdownSystem.
#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>

class QLabel;
class QPushButton;
class QTimer;

namespace sleepmode {

struct TSleepCheck {
    QString ThresholdText;   // leSleepModeThresholdDuration: whole minutes, 0 or empty = off
    int64_t StartTick = 0;   // ms of the first running scan's start; 0 = none recorded
    int64_t NowTick = 0;     // ms now
    int32_t Status = 0;      // the ended scan's status (7 ended, 5 stopped by the user)
    bool OtherScanBusy = false;
};

enum class TSleepDecision {
    Wait,     // another scan is still busy: nothing happens, the start tick stays
    NoDialog, // the start tick is reset
    Dialog,   // the start tick is reset and the count-down opens
};

TSleepDecision DecideSleep(const TSleepCheck &check);
// The template with every "%0%" replaced by the seconds.
QString SleepMessage(const QString &messageTemplate, int seconds);

// The end-of-scan sound plays for every scan that ends or is stopped, unless the user is looking
// at the program (it is the active application) or "No sounds" is checked.
bool ScanEndSoundWanted(bool applicationActive, bool noSoundEffects);
// "<Misc1 package folder>/ScanEnd.mp3".
QString ScanEndSoundFile();

} // namespace sleepmode

class TfSleepMode : public QDialog {
    Q_OBJECT
public:
    // Counts down from 60, one step per tickMs; frees itself when closed or after the sleep.
    TfSleepMode(QWidget *owner, const QString &messageTemplate, int tickMs = 1000);
    int Remaining() const { return remaining_; }
    void UpdateMessage();

    QLabel *lMessage = nullptr;
    QPushButton *bCancel = nullptr;
    QTimer *tTimer = nullptr;

private:
    void tTimerTimer();
    QString template_;
    int remaining_ = 60;
};
