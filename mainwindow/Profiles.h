// Scan profiles on the main window: saving the scan configuration page (mode, media kinds,
// sensitivity, the one-item-groups filter, every criterion and filter control, the checked
// locations) under a name, loading it back, the profile list of the pop-up menu and the start-up
// step that makes sure a profile exists and applies the default one (or the one the command line
// names). The store itself is settings/ProfileStore.h.
#pragma once

#include "settings/ProfileStore.h"

#include <QString>

class QMenu;
class TfMain;

namespace profiles {

// The nine containers of the scan configuration page whose controls a profile carries.
extern const char *const kProfileContainers[9];

// Saves the window's configuration as the profile (an empty name writes nothing).
void SaveProfile(TfMain &w, const QString &name);
// Saves a profile as the window would with a scan configuration page as it is made (every
// criterion and filter control at its first value) and the given mode, kinds, sensitivity and
// locations; needs a QApplication. The shell's "qbtool profile save" writes through it.
void SaveProfileOfNewPage(const QString &name, const TProfileCore &core);
// Loads it into the window: 0 on success, 1 when the profile does not exist (nothing changes).
// A value the profile lacks (saved before that value existed) leaves its control as it is, with
// one warning in the log. The summary is refreshed in both cases. A folder of the profile that
// the location tree does not show (gone, or an unplugged disk) is left out, named in the log and
// in notFound when given.
int LoadProfile(TfMain &w, const QString &name, QStringList *notFound = nullptr);
// With no profile stored, saves the current configuration as "Profile 0" (LoadDirs 0) and makes
// it the default.
void EnsureDefaultProfile(TfMain &w);
// The radio items of the profile list, one per profile, none checked.
void BuildProfilesMenu(TfMain &w);
QMenu *ProfilesMenu(TfMain &w);
// Loads the profile of a caption (or name) and checks its menu item on success; 0 or 1.
int LoadProfileFromMenu(TfMain &w, const QString &captionOrName, QStringList *notFound = nullptr);
QString GetCheckedProfileName(TfMain &w);
// Saves the checked profile again (asks first when confirm is set); nothing without one.
void UpdateCurrentProfile(TfMain &w, bool confirm);
// The start-up step.
void PrepareProfile(TfMain &w);
// Plugs the start-up step and the menu commands into the main window's hooks.
void InstallProfileHooks();

} // namespace profiles
