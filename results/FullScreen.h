// The grid's full-screen command: a cycle over four layouts of the main window and a scan's
// result tab. Each press reads where the window stands (its state and frame, the width of the
// grid's group column and of the summary panel) and moves to the next layout; nothing is kept
// between presses, so a window the user resized or restored by other means continues from
// what it shows.
//   normal window                          -> maximized, nothing else changes
//   maximized, not yet collapsed           -> ribbon hidden, group column and summary collapsed
//   maximized and collapsed                -> full screen without a frame, still collapsed
//   anything else (full screen, minimized) -> restored with a frame, ribbon as its setting says,
//                                             group column and summary panel at their widths
#pragma once

#include <cstdint>

class QAbstractButton;
class QWidget;
class TScanDrawGrid;
class TScanResultTab;

enum class eFullScreenStep { Maximize, Collapse, FullScreen, Restore };

// The parts the cycle acts on; any but the window may be missing.
struct TFullScreenParts {
    QWidget *Window = nullptr;
    QWidget *Ribbon = nullptr;                  // pRibbon
    QAbstractButton *RibbonVisible = nullptr;   // cbRibbonVisible
    TScanDrawGrid *Grid = nullptr;              // its column 0 is the group column
    QWidget *SummaryPanel = nullptr;            // the tab's pLeft
    int32_t SummaryWidth = 202;                 // the summary panel's normal width
};

// The collapsed width of the group column and of the summary panel.
constexpr int32_t kCollapsedWidth = 10;

// Gives the summary panel a width; collapsed to kCollapsedWidth it shows a plain strip of its
// background instead of slivers of its controls.
void SetSummaryPanelWidth(QWidget *panel, int32_t width);

// What the next press does, read from the window as it is now.
eFullScreenStep NextFullScreenStep(const TFullScreenParts &parts);
// One press; returns the step taken.
eFullScreenStep RunFullScreenStep(const TFullScreenParts &parts);

// The parts of a result tab in its main window (ribbon and its box found by name there).
TFullScreenParts FullScreenPartsOf(TScanResultTab &tab);
