// The hidden Debug page of the main window (tsDebug): the 64-bit bit calculator, the memory
// report switch, a free text memo, the button that hides the page again, and one grid per table
// of the signature database (its debug view).
#pragma once

class QTabWidget;
class QWidget;

QWidget *BuildDebugPage(QTabWidget *pcMain);
