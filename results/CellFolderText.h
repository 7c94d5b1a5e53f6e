// The folder line of a result cell. Copies of one file usually differ by one folder somewhere
// in the middle of their paths (~/Backup/Pictures 2024 against ~/Pictures/Camera, a project
// against its "-old" copy), and cutting a long path in its middle hides exactly that folder. So
// the line keeps the folder where the paths of a group part, and the last folders, and drops
// what the group's files share in front ("…/Backup/Pictures 2024"); where even that is too
// wide, folders between the two go first ("…/pygments-old/…/lexers"), then the front of what
// follows the parting folder. Plain code: the grid draws what these give, the hint and the
// status line show the whole path.
#pragma once

#include <QFontMetrics>
#include <QString>
#include <QStringView>

#include <vector>

// The index of the first folder component where the folders of one group part ("/a/b/c"
// splits into "", "a", "b", "c"): the number of components every folder shares, one less when
// a folder is nothing but those shared components (so that it keeps a name to show), never
// below 0. One folder alone: its last component.
int PartingComponent(const std::vector<QStringView> &folders);

// The folder text fitted into width pixels: whole when it fits; else from the parting component
// on, after "…/"; else the parting component, "…/" and as many of the last components as fit;
// else the parting component whole and what follows it cut at its front; else the parting
// component cut in its middle.
QString FittedFolderText(const QFontMetrics &fm, const QString &folder, int parting, int width);
