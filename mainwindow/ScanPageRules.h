// The scan page's rules that span several rows: what the mode allows (the file-size criterion,
// the image transforms, the Start button, the wildcard hint lines), the text filters whose
// tolerance means nothing once the text holds a wildcard, the coordinate and decimal key filters,
// the first showing of the criteria and filter tabs, "unselect all" of one tab, and the wildcard
// hints with the escape character. The pure parts are free functions the tests call directly.
#pragma once

#include <QString>
#include <QStringList>

class TfMain;

// What a typed character does to a coordinates edit: the text as it would be after the key
// (text with key inserted at pos). False when the key is refused. Control keys pass; digits,
// blank, comma and full stop pass; a sign ('-' or '+') passes only at the start of a number
// (first in the text, or after a blank or a comma).
bool GpsKeyAccepted(const QString &text, int pos, char16_t key);

// The hint lines naming the wildcard characters: the file-name and path filters know "**", the
// media text filters do not. s "Supported wildcard characters:", e "Esc.", escape the escape
// character.
QString PropertiesWildcardHint(const QString &s, const QString &e, const QString &escape);
QString MediaWildcardHint(const QString &s, const QString &e, const QString &escape);

// The media tab the criteria and filter pages jump to on their first showing: 0 images,
// 1 videos, 2 audio, -1 none switched on.
int FirstMediaKind(bool images, bool videos, bool audios);

// Names of the seven text filter edits and the controls their text governs (label, tolerance).
struct TTextFilter {
    const char *Edit, *Label, *Delta;
};
const TTextFilter *TextFilters(int *count);

// The window's side: wires the rules to the page's controls (called once, after the rows are
// built), and the refresh of what the mode allows (called by every refresh of the page).
void InstallScanPageRules(TfMain &w);
void ApplyModeRules(TfMain &w);
void UpdateWildcardHints(TfMain &w);
// Switches every criterion or filter of the tab shown off (each change runs its own handlers).
void UnselectAllOfShownTab(TfMain &w);
