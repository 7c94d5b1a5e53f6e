// Renaming one file of a results view in its own folder: the part of the name the dialog
// selects for typing, and the rename through the scan item (which never replaces a file and
// refuses a name that is not one name), with the log record and the error message of a failure.
#pragma once

#include "results/FileCommands.h"

#include <QString>

#include <cstdint>

class TScanItem;

// The selection of the name edit: from the first character, the name without its last
// extension ("photo" of "photo.jpg"; the whole name without a dot; nothing of ".profile").
struct TNameSelection {
    int Start = 0;
    int Length = 0;
};
TNameSelection RenameSelection(const QString &name);

// The message of a failed rename: "The file could not be renamed.", an empty line, then
// "Error: 0x" and the code in 8 upper-case hexadecimal digits.
QString RenameFailureText(uint32_t code);

// Renames the item's file to newName (as typed); on failure logs a warning "Rename failed!!!"
// and shows the error message through the seam. The code (0 success); the item keeps its name
// on failure.
uint32_t RenameOneItem(TScanItem &item, const QString &newName, IQuestionSeam *seam);
