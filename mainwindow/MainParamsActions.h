// Controls of the parameters pages that act at once: the date pickers' display format, hints,
// the tips' reset, the ribbon picture, the empty-results panel, the proxy dialog, hiding empty
// groups, the cache age setting, opening the storage folder and the two help buttons of the
// clouds page. Nothing here writes the settings store (the controls are saved at close).
#pragma once

#include <QString>

#include <functional>

class TfMain;

namespace paramsactions {

// Shows a folder in the desktop's file manager (tests record; empty: the desktop's handler).
std::function<void(const QString &folder)> &FolderOpener();
// Opens the storage folder when it is an existing folder; anything else is logged and left.
// True when it was handed on.
bool OpenStorageFolder(const QString &folder);

// The date pickers' formats for the order of cbDateFormat (0 day/month/year, 1 year/month/day,
// 2 month/day/year).
void ApplyDateFormat(TfMain &w, int order);
// The cache age typed into leDeleteCacheTooOldDays; text that is no whole number changes nothing.
// True when the setting took the number.
bool TakeCacheAgeText(const QString &text);

// The help texts of the clouds page.
QString CloudHelpText();
QString CloudCheckVolumeNameText();

void ConnectParamsHandlers(TfMain &w);

} // namespace paramsactions
