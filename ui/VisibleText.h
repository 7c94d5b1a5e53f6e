// Outside data (file and folder names, paths, server answers) shown in a dialog, hint or tip.
// Such texts are always set as plain text; these helpers also make visible what a plain text
// would still hide: bytes of a name that are not UTF-8 (kept by NameFromBytes as U+DC80 + byte),
// control characters, and the invisible formatting characters that reorder or hide text (a
// right-to-left override makes "photo<RLO>gpj.exe" read as "photoexe.jpg").
#pragma once

#include <QString>

// Each such character becomes a visible escape: "\xE9" for a byte that is not UTF-8 or a C0/C1
// control, "\u202E" for a formatting character. keepLineBreaks keeps '\n', '\r' and '\t' (a
// whole message); names keep none.
QString VisibleText(const QString &text, bool keepLineBreaks = true);
inline QString VisibleName(const QString &name) {
    return VisibleText(name, false);
}
