// The start of a run that may change the user's files (the program, and the developer tool's
// file jobs and exports): what runs that were killed left half done is put right, then this
// process lists its own such places in the same journal folder, so that the next start of
// either puts back what a killed run of either left.
#pragma once

#include "platform/TempJournal.h"

#include <QString>

// Puts right what the killed runs listed in workingFolder's "Journal" (temporary files of
// exports, copies and moves; Trash entries whose file never moved in; open rename cycles; copies
// of link jobs under their temporary names), logs what it did (when there is a log), then opens
// this process's journal there. platform::CloseTempJournal ends it at a normal end.
platform::TJournalCleanup PutRightKilledRunsAndJournal(const QString &workingFolder);
