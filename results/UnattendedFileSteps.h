// The file steps of a scan run without a person (the command line's CopySel="FOLDER",
// MoveSel="FOLDER" and DeleteSel=yes with RecycleBin=yes): copy, move, then delete the marked
// files, each inline, with the questions answered by the unattended table. The report lists
// every file a step left alone and why (a copy that changed since the scan, the last copy of a
// group, a refusal of the system), for the log and the command line, and counts apart the
// marked members inside archives, which no step takes out of their archive.
#pragma once

#include "results/FileCommands.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

struct TCommandLineOptions;

struct TUnattendedFileSteps {
    QString CopyTo, MoveTo;
    bool Delete = false;
    bool ToRecycleBin = false;
    // Last, the marked copies replaced by links of this kind to their group's master file (the
    // developer tool's link jobs; no command line of the program asks for it).
    std::optional<eLinkKind> Links;
};
TUnattendedFileSteps FileStepsFromOptions(const TCommandLineOptions &options);

// The unattended answers: no to every question (a move of system files, which is asked even
// then, does not happen); messages are kept in Told.
class TUnattendedAnswers : public IQuestionSeam {
public:
    int Ask(const TQuestion &q) override;
    QStringList Told;
};

struct TUnattendedReport {
    int32_t Copied = 0, Moved = 0, Deleted = 0, Linked = 0;
    uint64_t BytesFreed = 0;
    // One line per file left alone: its path, a tab and the reason.
    QStringList LeftAlone;
    // A step was stopped (a termination request) after its file in hand; the files it had not
    // reached are in no list, and no later step ran.
    bool Stopped = false;
    // The same files: their paths and result codes, in that order.
    QStringList LeftAlonePaths;
    std::vector<uint16_t> LeftAloneCodes;
    // Marked members inside archives, which stay there (no failure): how many.
    int32_t InArchives = 0;
};

// Runs the steps on the view's marked items (view.Unattended is set for the run).
TUnattendedReport RunUnattendedFileSteps(const TUnattendedFileSteps &steps, TCommandView &view);
