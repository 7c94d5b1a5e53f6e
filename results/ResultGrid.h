// The results grid in a scan's result tab: installs the factory the tab asks for its grid.
#pragma once

#include "mainwindow/ScanResultTab.h"

class QWidget;
class TResultView;
struct TExportSettings;
class TScan;
class TScanDrawGrid;

void InstallResultGrid();
// The grid behind a tab's grid (null for another kind or after the scan went).
TScanDrawGrid *ScanDrawGridOf(IResultGrid *grid);
// Makes the grid of a result view's scan and puts it in the view's grid place; the view's status
// bar then shows the marks and the item under the pointer.
TScanDrawGrid *PutGridInView(TResultView &view, TScan *scan);
// The user's CSV separator and date order for exports, as the main window's parameters hold
// them (leCsvSeparator, cbDateFormat); window is the main window or a widget inside it. Without
// those controls the settings keep their values.
void ReadWindowExportSettings(const QWidget *window, TExportSettings &settings);
