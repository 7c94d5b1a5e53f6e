// The main window's tips: each request counts down the tip's counter in the settings and opens
// the tip dialog when it reaches its turn, unless hints are switched off.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>

class QCheckBox;
class TfMain;

// What shows a tip (tests record; empty: the tip dialog). The dialog may set *counter to -1
// and uncheck showHints.
std::function<void(const QString &text, int32_t *counter, QCheckBox *showHints, int picture)> &TipDialogSeam();

// The text of a main-window tip (0, 1, 2, 4, 5), empty for any other number.
QString MainTipText(int tip);

// The handler of a tip request; true when the tip was shown.
bool OnShowTip(TfMain &w, int tip);

// Fills MainHooks().ShowTip.
void InstallTipHooks();
