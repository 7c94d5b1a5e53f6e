// The folder line of a result cell. Copies of one file usually differ by one folder somewhere
// in the middle of their paths (~/Backup/Pictures 2024 against ~/Pictures/Camera, a project
// against its "-old" copy), and cutting a long path in its middle hides exactly that folder. So
// the line keeps the folders where a file's path parts from the paths of the other files of its
// group, and the last folders, and drops what they share in front ("…/Backup/Pictures 2024");
// where even that is too wide, folders between go first ("…/pygments-old/…/lexers"), then the
// front of what follows the parting folder. Plain code: the grid draws what these give, the
// hint and the status line show the whole path.
#pragma once

#include <QFontMetrics>
#include <QString>
#include <QStringView>

#include <vector>

// Where a folder parts from the others of its group, as indexes of its components ("/a/b/c"
// splits into "", "a", "b", "c"): First, the earliest component where it differs from any of
// them; Last, the latest (where it parts from the one nearest to it). Each is the number of
// components the folder shares with the other one, at most its own last component (a folder
// that holds the other one, or is the same, parts at its last). Alone: its last component.
struct TPartingRange {
    int First = 0, Last = 0;
};
TPartingRange PartingRange(QStringView folder, const std::vector<QStringView> &others);

// The folder text fitted into width pixels, the first that fits of: the whole folder; from the
// first parting component on, after "…/"; the first parting component, "…/" and the rest from
// the last parting component on; from the last parting component on; that component, "…/" and
// as many of the last components as fit; that component whole and what follows it cut at its
// front; that component cut in its middle.
QString FittedFolderText(const QFontMetrics &fm, const QString &folder, TPartingRange parting,
                         int width);
