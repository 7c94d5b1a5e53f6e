// The Help page of the main window (tsHelp): the page title on the left and the help scroll box
// sbHelp with the user's guide and best-practices links; the page's video links are built when
// the page is shown.
#pragma once

class QTabWidget;
class QWidget;

QWidget *BuildHelpPage(QTabWidget *pcMain);
