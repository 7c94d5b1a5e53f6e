// The results grid in a scan's result tab: installs the factory the tab asks for its grid.
#pragma once

#include "mainwindow/ScanResultTab.h"

class TScanDrawGrid;

void InstallResultGrid();
// The grid behind a tab's grid (null for another kind or after the scan went).
TScanDrawGrid *ScanDrawGridOf(IResultGrid *grid);
