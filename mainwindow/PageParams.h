// The Configuration page of the main window (tsParams): the page title on the left and the
// parameters page control pcParams on the right with its General, Search, Advanced, Cloud and
// Expert tabs (the Expert tab holds pcParamsExpert with five pages). The controls are the
// program's parameters: features read them directly, and they are restored at start and kept
// at close under their names.
#pragma once

class QTabWidget;
class QWidget;

QWidget *BuildParamsPage(QTabWidget *pcMain);

// The lists and number fields that lead the rows of one label column take one width, the widest
// one's (set again when texts or fonts change the lists' widths).
void ShareParamsFieldWidths(QWidget *params);
