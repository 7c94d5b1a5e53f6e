/*
 * Builds pages of plain controls from one-line texts. AddControlRows splits each row text into
 * items, reads each item's name, caption and design state, has MakeOne create the widget, and
 * places the row in a one- or two-column grid. MakeRowsPage wraps such a grid in a scrolling
 * panel. TBoundedNumberValidator and BoundedNumber keep the number edits within their bounds, and
 * EditLabel finds the label AddControlRows made for a labelled edit, since both use the same
 * parent and the name plus "Label".
 */
#include "mainwindow/ControlSpec.h"

#include "ui/ControlsRegistry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>

TBoundedNumberValidator::TBoundedNumberValidator(qint64 max, QObject *parent)
    : QValidator(parent), max_(max) {}

// Example with max 255: "300" has no more digits than 255 and is Intermediate, so it can be typed
// and fixup later brings it back to 255. "1000" has four digits and is refused. An empty text
// stays Intermediate, so the edit may be cleared.
QValidator::State TBoundedNumberValidator::validate(QString &input, int &) const {
    if (input.isEmpty()) return Intermediate;
    for (QChar c : input)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return Invalid;
    if (input.size() > QString::number(max_).size()) return Invalid;
    return input.toLongLong() > max_ ? Intermediate : Acceptable;
}

void TBoundedNumberValidator::fixup(QString &input) const {
    input = QString::number(BoundedNumber(input, max_));
}

// A text that is no number or is negative gives 0, so fixup on an empty edit writes "0".
qint64 BoundedNumber(const QString &text, qint64 max) {
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    if (!ok || v < 0) return 0;
    return v > max ? max : v;
}

namespace {

// Any kind letter outside the list makes a label, so an unknown kind still shows its caption.
// Every widget gets name as its object name.
QWidget *MakeOne(QWidget *parent, QChar kind, const QString &name, const QString &caption) {
    QWidget *w = nullptr;
    switch (kind.unicode()) {
    case 'C': w = new QCheckBox(caption, parent); break;
    case 'T': w = new ToggleSwitch(caption, parent); break;
    case 'K': {
        auto *c = new QComboBox(parent);
        // The designer's items: as many as the list has ("a|b|c").
        if (!caption.isEmpty()) c->addItems(caption.split(QLatin1Char('|')));
        if (c->count()) c->setCurrentIndex(0);
        c->setMinimumWidth(90);
        c->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        w = c;
        break;
    }
    case 'X': {
        auto *c = new QComboBox(parent);
        c->setEditable(true);
        w = c;
        break;
    }
    case 'E': {
        auto *e = new QLineEdit(parent);
        e->setText(caption);
        w = e;
        break;
    }
    case 'N': {
        auto *e = new QLineEdit(parent);
        // "value^max": a bounded number; otherwise any run of digits.
        const qsizetype hat = caption.indexOf(QLatin1Char('^'));
        // Example "N:leLimit=5^99": the edit shows 5, accepts up to 99, keeps 99 in the property
        // qbMax and is at most 48 wide, since 99 is below 1000.
        if (hat >= 0) {
            const qint64 max = caption.mid(hat + 1).toLongLong();
            e->setValidator(new TBoundedNumberValidator(max, e));
            e->setProperty("qbMax", max);
            e->setText(caption.left(hat));
            e->setMaximumWidth(max < 1000 ? 48 : 96);
        } else {
            e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), e));
            e->setText(caption);
            e->setMaximumWidth(80);
        }
        w = e;
        break;
    }
    case 'L': w = new QLabel(caption, parent); break;
    case 'B': {
        auto *b = new QPushButton(caption, parent);
        // A button of one sign ("…", "?") is a small square beside its field, not a wide bar.
        if (caption.size() == 1) b->setMaximumWidth(b->fontMetrics().height() * 3);
        w = b;
        break;
    }
    case 'M': {
        auto *m = new QPlainTextEdit(parent);
        m->setPlainText(caption);
        m->setMaximumHeight(90);
        w = m;
        break;
    }
    case 'D': {
        auto *d = new QDateTimeEdit(parent);
        d->setCalendarPopup(true);
        w = d;
        break;
    }
    default: w = new QLabel(caption, parent); break;
    }
    w->setObjectName(name);
    return w;
}

} // namespace

int AddControlRows(QWidget *parent, QGridLayout *grid, const QStringList &rows, bool boxColumn,
                   bool labelColumn) {
    int row = grid->rowCount();
    for (const QString &text : rows) {
        auto *line = new QHBoxLayout;
        line->setSpacing(8);
        bool stretches = false;
        bool first = true;
        QWidget *lead = nullptr;
        // A label that heads the row's fields goes in the label column (when asked for and
        // when the row has fields besides it).
        QWidget *label = nullptr;
        // Blanks separate items, so a caption writes its blanks as underscores:
        // "L:lTitle=Scan_folders" shows "Scan folders". Runs of blanks make no empty items.
        const QStringList items = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString &item : items) {
            const bool leading = first;
            first = false;
            const QChar kind = item.at(0);
            QString rest = item.mid(2);
            QString caption;
            const qsizetype eq = rest.indexOf(QLatin1Char('='));
            if (eq >= 0) {
                caption = rest.mid(eq + 1).replace(QLatin1Char('_'), QLatin1Char(' '));
                rest = rest.left(eq);
            }
            // The design state: "name+" a checked box, "name@n" a list on item n.
            bool checked = false;
            int index = -1;
            // The state marks are read from the name after the caption is cut away, so they stand
            // before "=". "C:cbAuto+=Auto" makes a checked box named cbAuto, and
            // "K:cbMode@2=a|b|c" makes a list showing c. An "@" at the very start of the name is
            // not read as a mark.
            if (rest.endsWith(QLatin1Char('+'))) {
                checked = true;
                rest.chop(1);
            }
            if (const qsizetype at = rest.indexOf(QLatin1Char('@')); at > 0) {
                index = rest.mid(at + 1).toInt();
                rest.truncate(at);
            }
            // The edit's own label is made before the edit, so within the row line it stands in
            // front of it. If it leads the row it moves to the label column; behind a leading
            // label it is hidden; otherwise it stays in the line.
            if ((kind == QLatin1Char('E') || kind == QLatin1Char('N')) && rest.startsWith("le")) {
                auto *own = new QLabel(parent);
                own->setObjectName(rest + QStringLiteral("Label"));
                if (labelColumn && leading)
                    label = own;
                else if (labelColumn && label)
                    own->hide(); // the row's label column already names the field
                else
                    line->addWidget(own);
            }
            QWidget *w = MakeOne(parent, kind, rest, caption);
            if (auto *box = qobject_cast<QCheckBox *>(w)) box->setChecked(checked);
            // The design index applies only within the list's items; an out-of-range n leaves the
            // first item that MakeOne chose.
            if (auto *list = qobject_cast<QComboBox *>(w); list && index >= 0 && index < list->count())
                list->setCurrentIndex(index);
            // In rows of value columns a text value keeps a reading width, not the page's.
            const bool wide = kind == QLatin1Char('M') || kind == QLatin1Char('X') ||
                              (kind == QLatin1Char('E') && !rest.startsWith("le") && !boxColumn);
            if (kind == QLatin1Char('E') && boxColumn) w->setFixedWidth(240);
            if (wide) w->setMaximumWidth(900);
            stretches = stretches || wide;
            // The rows' boxes in a column of their own, so their values line up.
            if (boxColumn && leading && (kind == QLatin1Char('C') || kind == QLatin1Char('T'))) {
                lead = w;
                continue;
            }
            if (labelColumn && leading && kind == QLatin1Char('L') && items.size() > 1) {
                label = w;
                continue;
            }
            line->addWidget(w, wide ? 1 : 0);
        }
        // A row whose wide field has reached its largest width keeps it at the row's start: the
        // space left goes to the end of the row, not to both sides of the field.
        line->addStretch(stretches ? 0 : 1);
        // A leading box takes column 0 ahead of any label. Rows with neither span both columns
        // when the grid has two, and otherwise sit in column 0. An empty row text still uses up a
        // grid row.
        if (lead) {
            grid->addWidget(lead, row, 0);
            grid->addLayout(line, row++, 1);
        } else if (label) {
            grid->addWidget(label, row, 0);
            grid->addLayout(line, row++, 1);
        } else if (boxColumn || labelColumn) {
            grid->addLayout(line, row++, 0, 1, 2);
        } else {
            grid->addLayout(line, row++, 0);
        }
    }
    return row;
}

QScrollArea *MakeRowsPage(QWidget *parent, const char *name, const QStringList &rows,
                          bool boxColumn) {
    auto *area = new QScrollArea(parent);
    area->setObjectName(QString::fromLatin1(name));
    // The panel follows the area's width. The stretch on the row after the last keeps the rows at
    // the top, and with a box column the value column takes the spare width.
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    auto *panel = new QWidget;
    panel->setObjectName(QString::fromLatin1(name) + QStringLiteral("Panel"));
    auto *grid = new QGridLayout(panel);
    grid->setContentsMargins(16, 12, 16, 12);
    grid->setVerticalSpacing(6);
    const int last = AddControlRows(panel, grid, rows, boxColumn);
    if (boxColumn) grid->setColumnStretch(1, 1);
    grid->setRowStretch(last, 1);
    area->setWidget(panel);
    return area;
}

QLabel *EditLabel(QWidget *edit) {
    // Only direct children of the edit's parent are searched, which is the parent AddControlRows
    // gives the label. An edit without a parent or without such a label gives null.
    if (!edit || !edit->parentWidget()) return nullptr;
    return edit->parentWidget()->findChild<QLabel *>(edit->objectName() + QStringLiteral("Label"),
                                                     Qt::FindDirectChildrenOnly);
}
