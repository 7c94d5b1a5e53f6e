/*
 * Shows each main-window tip once its counter in the global settings counts down to one, building
 * its text from language strings. OnShowTip needs the hints box checked, and MainHooks().ShowTip
 * reaches it once InstallTipHooks has run; TipDialogSeam, when set, takes the dialog's place.
 */
#include "mainwindow/MainTips.h"

#include "mainwindow/Main.h"
#include "settings/GlobalSettings.h"
#include "startup/CommandLine.h"
#include "startup/Lang.h"
#include "ui/Bbcode2richedit.h"
#include "ui/Tip.h"

#include <QCheckBox>

namespace {

// Tip 3 and any number outside 0 to 5 have no counter, so no tip is ever shown for them.
TSettingInt *Counter(int tip) {
    switch (tip) {
    case 0: return &GlobalSettings.TipOnStarting1;
    case 1: return &GlobalSettings.TipOn1stDoublon;
    case 2: return &GlobalSettings.TipMinMaxPanels;
    case 4: return &GlobalSettings.TipClicTabSearch;
    case 5: return &GlobalSettings.TipMoveCell;
    default: return nullptr;
    }
}

QString Heading() {
    return BBCodeColor(BBCodeSize(GetLangString(11940), 12), 0x097FA8) + QStringLiteral("\r\n\r\n\r\n");
}

} // namespace

std::function<void(const QString &, int32_t *, QCheckBox *, int)> &TipDialogSeam() {
    static std::function<void(const QString &, int32_t *, QCheckBox *, int)> seam;
    return seam;
}

QString MainTipText(int tip) {
    switch (tip) {
    case 0: return GetLangStringArg(11910, BBCodeBold(GetLangString(11180)));
    case 1: return GetLangString(11911);
    case 2: return Heading() + GetLangString(11912);
    case 4: return Heading() + GetLangStringArg(11914, BBCodeBold(GetLangStringArg(10220, QString())));
    case 5: return Heading() + GetLangString(11915);
    default: return {};
    }
}

bool OnShowTip(TfMain &w, int tip) {
    // A run without a person neither shows a tip nor counts the request as one the user saw.
    if (IsUnattendedRun()) return false;
    auto *hints = w.Ctl<QCheckBox>("cbShowHint");
    if (!hints || !hints->isChecked()) return false;
    TSettingInt *counter = Counter(tip);
    if (!counter) return false;
    // With counter 3 the call stores 2 and shows nothing; at 1 it stores 0, shows the tip, then
    // stores value. Zero or below stays untouched.
    const int32_t c = counter->load();
    if (c <= 0) return false;
    counter->store(c - 1);
    if (c != 1) return false;
    // Shown now; it comes back after ten more requests unless the user hides it.
    int32_t value = 10;
    const QString text = MainTipText(tip);
    // The dialog may change value; whatever it leaves becomes the new counter.
    if (TipDialogSeam())
        TipDialogSeam()(text, &value, hints, tip);
    else
        ShowTipEx(text, &value, hints, tip);
    counter->store(value);
    return true;
}

void InstallTipHooks() {
    MainHooks().ShowTip = [](TfMain &w, int tip) { OnShowTip(w, tip); };
}
