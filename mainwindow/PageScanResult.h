// The Results page of the main window (tsScanResult): the left panel with the page title, the
// right panel whose top strip holds the scan headers (pScanResultTabs) and whose body shows the
// scan on screen, and the hidden templates ("...Ref") from which each result tab copies its
// statistics labels, buttons and panels, so texts and theme set on them reach every new tab.
#pragma once

class QTabWidget;
class QWidget;

QWidget *BuildScanResultPage(QTabWidget *pcMain);
