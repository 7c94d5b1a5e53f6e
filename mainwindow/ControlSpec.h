// A compact way for the pages to list their plain controls: one text per row of a form, its
// controls separated by blanks, each "K:name" or "K:name=caption" where K is the kind:
//   C check box, T on/off switch, K drop-down list, X editable combo box, E line edit,
//   N number edit (digits only), L label, B push button, M multi-line text, D date-time edit.
// A number edit or line edit whose name starts with "le" gets its own label ("<name>Label")
// in front of it. The caption is the designer's text until the language tables set theirs.
// "K:name+" is a check box checked at design time, "K:name@n" a list on its item n.
#pragma once

#include <QStringList>

class QGridLayout;
class QWidget;

// Adds the rows to grid (below its last row), the controls as children of parent. Returns the
// row after the last one added.
int AddControlRows(QWidget *parent, QGridLayout *grid, const QStringList &rows);

// A page that scrolls: a scroll area named name holding a panel with a grid of rows, stretch
// below. Returns the scroll area (its panel is named name + "Panel").
class QScrollArea;
QScrollArea *MakeRowsPage(QWidget *parent, const char *name, const QStringList &rows);

// The buddy label of a labelled edit ("<name>Label"), or null.
class QLabel;
QLabel *EditLabel(QWidget *edit);
