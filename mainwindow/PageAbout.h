// The About page of the main window (tsAbout): the page title on the left, and on the right the
// program's picture, its version and the language table's version, the notice line with its
// link, and the dependencies button.
#pragma once

class QTabWidget;
class QWidget;

QWidget *BuildAboutPage(QTabWidget *pcMain);
