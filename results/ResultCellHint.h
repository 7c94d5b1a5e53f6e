// What the cell hint of the result grid shows for the file under the mouse, read again from the
// file system when the hint opens: its time, its state icons (visible or hidden, writable or
// read-only, link or hard-link count, archive kind), its size and anomaly code, and where the
// hint box goes beside the cell. Plain code; the hint widget draws what these say.
#pragma once

#include <QString>

#include <cstdint>

class TScanItem;

// Icon numbers of the hint's image list; 0: the picture is hidden.
struct TCellHintFacts {
    bool Readable = false; // the file's facts could be read (else no time and no state icons)
    QString Time;
    int32_t VisibleIcon = 0;  // 1 visible, 2 hidden
    int32_t ReadOnlyIcon = 0; // 3 writable, 4 read-only
    int32_t LinkIcon = 0;     // 5 a symbolic link, 6..13 one to eight hard links, 14 more
    int32_t ArchiveIcon = 0;  // 15 a 7z/zip family archive, 16 any other
    QString Name, Folder, Size;
    QString Anomaly; // "Anomaly code: 0x5" after a failed operation
};

// The size shown for a file of the results: a link's is its target's (a user knows a link by
// what it opens, not by the few bytes of the path it holds), its own when the target is
// unreadable.
uint64_t ShownSize(const TScanItem &item);

// dateKind: 0 creation, 1 last access, 2 last write (the scan's date kind). dateOrder: the
// date order of the main window. The time is local.
TCellHintFacts CellHintFacts(const TScanItem &item, int32_t dateKind, bool scanArchives,
                             int32_t dateOrder);

struct TCellHintPlace {
    int32_t Left = 0, Top = 0;
};
// The box (width, height) beside the mouse at (x, y): 35 px left of it unless it would pass the
// right edge, then 25 px before that edge (never left of 0); below the cell's lower line + 8
// unless it would pass the bottom, then above the cell's upper line - 5.
TCellHintPlace CellHintPlace(int32_t x, int32_t width, int32_t height, int32_t right,
                             int32_t bottom, int32_t cellUpper, int32_t cellLower);
