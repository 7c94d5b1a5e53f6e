/*
 * Maps keys to the scan page's shortcut actions and carries them out. MainKeyAction is the pure
 * key table. HandleMainKeyPress drops auto-repeats and lets the focused control claim the key with
 * a ShortcutOverride, and only then does HandleMainKey act, mostly through MainHooks entries that
 * may be unset. ToggleFullScreen steps the window through its three states.
 */
#include "mainwindow/MainKeys.h"

#include "mainwindow/DiskView.h"
#include "mainwindow/FormParts.h"
#include "mainwindow/Main.h"
#include "mainwindow/MainCache.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QComboBox>
#include <QTableWidget>
#include <QToolButton>

// Off the scan page every key gives None. Keypad digits carry the same Qt::Key_0..Key_9 codes plus
// KeypadModifier, so Ctrl+7 from either row gives LoadProfile with digit 7.
eMainKeyAction MainKeyAction(bool onScanPage, int key, Qt::KeyboardModifiers mods, int *digit) {
    if (!onScanPage) return eMainKeyAction::None;
    const bool ctrl = mods.testFlag(Qt::ControlModifier);
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        if (!ctrl) return eMainKeyAction::None;
        if (digit) *digit = key - Qt::Key_0;
        return eMainKeyAction::LoadProfile;
    }
    switch (key) {
    // The function keys act whatever modifiers are held.
    case Qt::Key_F3: return eMainKeyAction::StartOneThread;
    case Qt::Key_F4: return eMainKeyAction::Start;
    case Qt::Key_F5: return eMainKeyAction::ReloadTree;
    case Qt::Key_F11: return eMainKeyAction::FullScreen;
    // These three need Ctrl; other modifiers are not checked, so Ctrl+Shift+P also opens the
    // dialog.
    case Qt::Key_Delete: return ctrl ? eMainKeyAction::ClearCaches : eMainKeyAction::None;
    case Qt::Key_P: return ctrl ? eMainKeyAction::ProfilesDialog : eMainKeyAction::None;
    case Qt::Key_U: return ctrl ? eMainKeyAction::SaveProfile : eMainKeyAction::None;
    default: return eMainKeyAction::None;
    }
}

namespace {

// Beeps unless the no-sound-effects box exists and is checked.
void Beep(TfMain &w) {
    auto *quiet = w.Ctl<QCheckBox>("cbNoSoundEffects");
    if (!quiet || !quiet->isChecked()) QApplication::beep();
}

} // namespace

namespace {

// False when the page control is absent.
bool OnScanPage(TfMain &w) {
    TPageControl *pc = w.PageControl("pcMain");
    return pc && pc->currentWidget() == w.Ctl("tsScanConfig");
}

} // namespace

bool HandleMainKeyPress(TfMain &w, QWidget *target, const QKeyEvent &key) {
    // Auto-repeats never act, so holding F4 down starts one query.
    if (key.isAutoRepeat() || !target) return false;
    // A key with no action is left to normal delivery without asking the control.
    if (MainKeyAction(OnScanPage(w), key.key(), key.modifiers()) == eMainKeyAction::None)
        return false;
    // The control with the focus is asked first, as for any shortcut of the window.
    QKeyEvent ask(QEvent::ShortcutOverride, key.key(), key.modifiers(), key.nativeScanCode(),
                  key.nativeVirtualKey(), key.nativeModifiers(), key.text());
    // The event starts ignored, so only a control that explicitly accepts the override claims the
    // key.
    ask.ignore();
    QCoreApplication::sendEvent(target, &ask);
    // A claimed key returns false, and the key event goes on to the control.
    if (ask.isAccepted()) return false;
    return HandleMainKey(w, key.key(), key.modifiers());
}

// Returns true for every action key, even when its hook is unset or the button is disabled, so the
// key is consumed either way.
bool HandleMainKey(TfMain &w, int key, Qt::KeyboardModifiers mods) {
    const bool onScanPage = OnScanPage(w);
    int digit = -1;
    auto &hooks = MainHooks();
    switch (MainKeyAction(onScanPage, key, mods, &digit)) {
    case eMainKeyAction::None: return false;
    case eMainKeyAction::LoadProfile:
        if (hooks.LoadProfileByIndex) hooks.LoadProfileByIndex(w, digit);
        return true;
    case eMainKeyAction::StartOneThread:
    case eMainKeyAction::Start:
        // F3 passes 1 and F4 passes 0 to the start query.
        if (hooks.StartScanQuery) hooks.StartScanQuery(w, key == Qt::Key_F3 ? 1 : 0);
        return true;
    case eMainKeyAction::ClearCaches: {
        auto *b = w.Ctl<QToolButton>("bClearCacheAll");
        // With the clear button disabled, the key is swallowed without a beep.
        if (!b || !b->isEnabled()) return true;
        Beep(w);
        // The similarity list and the black list are the user's own work: asked first.
        ClearAllCaches(w, true);
        return true;
    }
    case eMainKeyAction::ProfilesDialog:
        if (hooks.OpenProfilesDialog) hooks.OpenProfilesDialog(w);
        return true;
    case eMainKeyAction::SaveProfile:
        Beep(w);
        if (hooks.SaveCheckedProfile) hooks.SaveCheckedProfile(w);
        return true;
    case eMainKeyAction::ReloadTree:
        if (TDiskView *view = w.DiskView()) {
            auto *format = w.Ctl<QComboBox>("cbDateFormat");
            // The tree is rebuilt with the selected date-format index, or 0 without the combo, and
            // the file grid is emptied.
            view->Rebuild(format ? format->currentIndex() : 0);
        }
        if (auto *grid = w.Ctl<QTableWidget>("sgFiles")) grid->setRowCount(0);
        return true;
    case eMainKeyAction::FullScreen: ToggleFullScreen(w); return true;
    }
    return false;
}

void ToggleFullScreen(TfMain &w) {
    const Qt::WindowStates state = w.windowState();
    const bool frameless = w.windowFlags().testFlag(Qt::FramelessWindowHint);
    QWidget *ribbon = w.Ctl("pRibbon");
    const bool visible = w.isVisible();
    // Framed, neither minimized nor maximized: maximize and hide the ribbon.
    if (!state.testFlag(Qt::WindowMinimized) && !state.testFlag(Qt::WindowMaximized) && !frameless) {
        w.setWindowState(Qt::WindowMaximized);
        if (ribbon) ribbon->hide();
    } else if (state.testFlag(Qt::WindowMaximized) && !frameless) {
        w.setWindowFlag(Qt::FramelessWindowHint, true);
        w.setWindowState(Qt::WindowNoState);
        w.setWindowState(Qt::WindowMaximized);
        if (ribbon) ribbon->hide();
    } else {
        w.setWindowFlag(Qt::FramelessWindowHint, false);
        w.setWindowState(Qt::WindowNoState);
        auto *shown = w.Ctl<QCheckBox>("cbRibbonVisible");
        if (ribbon) ribbon->setVisible(!shown || shown->isChecked());
    }
    // Changing the frame hides the window; it comes back as it was.
    if (visible && !w.isVisible()) w.show();
}
