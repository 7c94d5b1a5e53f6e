// A compact way for the pages to list their plain controls: one text per row of a form, its
// controls separated by blanks, each "K:name" or "K:name=caption" where K is the kind:
//   C check box, T on/off switch, K drop-down list, X editable combo box, E line edit,
//   N number edit (digits only), L label, B push button, M multi-line text, D date-time edit.
// A number edit or line edit whose name starts with "le" gets its own label ("<name>Label")
// in front of it. The caption is the designer's text until the language tables set theirs.
// "N:name=v^max" is a number edit holding v that takes no more than max (a larger value typed
// comes back as max when the edit is left).
// "K:name+" is a check box checked at design time, "K:name@n" a list on its item n.
#pragma once

#include <QStringList>
#include <QValidator>

// Digits only, no more of them than the maximum has; a value above the maximum is not yet
// acceptable and is brought back to the maximum when the edit is left.
class TBoundedNumberValidator : public QValidator {
public:
    TBoundedNumberValidator(qint64 max, QObject *parent);
    State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;

private:
    qint64 max_;
};
// The value of a bounded number edit's text: 0 for no number, max for more than max.
qint64 BoundedNumber(const QString &text, qint64 max);

class QGridLayout;
class QWidget;

// Adds the rows to grid (below its last row), the controls as children of parent. Returns the
// row after the last one added.
// boxColumn: a row's leading check box or switch goes in a first column of its own.
// labelColumn: a row's leading label (or a labelled edit's own label) goes in a first column of
// its own, so that the fields of the rows start at one x; rows without one span both columns.
int AddControlRows(QWidget *parent, QGridLayout *grid, const QStringList &rows,
                   bool boxColumn = false, bool labelColumn = false);

// A page that scrolls: a scroll area named name holding a panel with a grid of rows, stretch
// below. Returns the scroll area (its panel is named name + "Panel").
class QScrollArea;
QScrollArea *MakeRowsPage(QWidget *parent, const char *name, const QStringList &rows,
                          bool boxColumn = false);

// The buddy label of a labelled edit ("<name>Label"), or null.
class QLabel;
QLabel *EditLabel(QWidget *edit);
