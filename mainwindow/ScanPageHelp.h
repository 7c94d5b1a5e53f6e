// The explanatory texts of the scan page's "?" buttons, in the tip dialog's BBCode. Built from
// the interface strings through the lookup given (the current language's in the program).
#pragma once

#include <QString>

#include <functional>

using TLangLookup = std::function<QString(int id)>;

// Criteria versus filters: the properties, file-content and filter "?" buttons (tip kind 6).
QString CriteriaHelpText(const TLangLookup &L);
// "Allow different contents" (tip kind 7).
QString AllowDifferentContentsHelpText(const TLangLookup &L);
// Groups with one file (tip kind 9).
QString GroupsWith1ItemHelpText(const TLangLookup &L);

// The default file-name patterns of the name filter's list, in order.
const QStringList &DefaultNamePatterns();
