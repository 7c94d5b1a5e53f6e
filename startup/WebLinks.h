// The two places the program reaches on the network: the update server's base address, handed to
// THttp at start-up, and the web site's pages that the main window opens (help, how-to). The
// server address is a setting that is empty by default, so a default installation sends nothing;
// the site address is compiled in scrambled.
#pragma once

#include "settings/GlobalSettings.h" // kServerAddressSetting, kServerAddressOldSetting

#include <QString>

// EAPIHH chooses between the server's two address forms (settings "Misc", GlobalSettings.h).

// EAPIHH 2: the current form; 1: the old form; other values: the current form when the system
// is a current one (always here), else the old form. Empty when the chosen setting is empty.
QString GetServerBase();
QString GetServerBase(int32_t eapihh, bool currentSystem);

// The site address, with the language's own part (interface text 50) and "?ot=qbk" as asked.
QString GetSiteLink(bool withLanguagePart, bool withOrigin);
// The site address joined with text 53 ("/help.html") or 54 ("/howto.html").
QString GetHelpLink(bool withOrigin);
QString GetHelpLink2(bool withOrigin);

// Two address parts with exactly one "/" between them; an empty second part leaves the first.
QString JoinUrlParts(const QString &first, const QString &second);
