// The results grid in a scan's result tab: installs the factory the tab asks for its grid.
#pragma once

#include "mainwindow/ScanResultTab.h"

class TResultView;
class TScan;
class TScanDrawGrid;

void InstallResultGrid();
// The grid behind a tab's grid (null for another kind or after the scan went).
TScanDrawGrid *ScanDrawGridOf(IResultGrid *grid);
// Makes the grid of a result view's scan and puts it in the view's grid place; the view's status
// bar then shows the marks and the item under the pointer.
TScanDrawGrid *PutGridInView(TResultView &view, TScan *scan);
