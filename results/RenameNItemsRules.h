// The rules of the batch rename dialog that need no widget: the lines of its tag palette, the
// filter of typed pattern characters, the guard on the preview's column widths, and the texts
// of its questions and help. The dialog (RenameNItems.h) lays them out.
#pragma once

#include <QString>

#include <vector>

// One line of the tag palette; a line whose texts are all empty is an empty line.
struct TRenamePaletteLine {
    QString Tag;         // the clickable label, blue
    QString Description; // beside it
    QString InsertText;  // what a double-click puts into the pattern (empty: the tag itself)
    QString ExamplePattern;
    QString ExampleResult;
    bool Clickable = false;
    QString TextToInsert() const { return InsertText.isEmpty() ? Tag : InsertText; }
};

// The palette in its order: 43 lines for a media scan (with the metadata and media tags), 27
// for a scan of identical files.
std::vector<TRenamePaletteLine> RenamePaletteLines(bool mediaMode);

// Whether a typed character reaches the pattern: control keys pass; * / : ? | \ never do.
bool RenamePatternKeyAllowed(QChar c);

// The preview's column widths after the user resized one (saved: the widths last accepted,
// updated): no column narrower than 15, the last one fixed, and what one column gains the next
// one gives up, so the sum stays.
void GuardColumnWidths(std::vector<int> &widths, std::vector<int> &saved);

// The question asked when names collide, and the warning after a run with failures.
QString RenameConflictQuestion();
QString RenameFailureWarning();
// The help text (BBCode).
QString RenameHelpText();
