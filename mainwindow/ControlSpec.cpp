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

namespace {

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
        e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), e));
        e->setText(caption);
        e->setMaximumWidth(80);
        w = e;
        break;
    }
    case 'L': w = new QLabel(caption, parent); break;
    case 'B': w = new QPushButton(caption, parent); break;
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

int AddControlRows(QWidget *parent, QGridLayout *grid, const QStringList &rows) {
    int row = grid->rowCount();
    for (const QString &text : rows) {
        auto *line = new QHBoxLayout;
        line->setSpacing(8);
        bool stretches = false;
        for (const QString &item : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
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
            if (rest.endsWith(QLatin1Char('+'))) {
                checked = true;
                rest.chop(1);
            }
            if (const qsizetype at = rest.indexOf(QLatin1Char('@')); at > 0) {
                index = rest.mid(at + 1).toInt();
                rest.truncate(at);
            }
            if ((kind == QLatin1Char('E') || kind == QLatin1Char('N')) && rest.startsWith("le")) {
                auto *label = new QLabel(parent);
                label->setObjectName(rest + QStringLiteral("Label"));
                line->addWidget(label);
            }
            QWidget *w = MakeOne(parent, kind, rest, caption);
            if (auto *box = qobject_cast<QCheckBox *>(w)) box->setChecked(checked);
            if (auto *list = qobject_cast<QComboBox *>(w); list && index >= 0 && index < list->count())
                list->setCurrentIndex(index);
            const bool wide = kind == QLatin1Char('M') || kind == QLatin1Char('X') ||
                              (kind == QLatin1Char('E') && !rest.startsWith("le"));
            if (wide) w->setMaximumWidth(900);
            stretches = stretches || wide;
            line->addWidget(w, wide ? 1 : 0);
        }
        if (!stretches) line->addStretch(1);
        grid->addLayout(line, row++, 0);
    }
    return row;
}

QScrollArea *MakeRowsPage(QWidget *parent, const char *name, const QStringList &rows) {
    auto *area = new QScrollArea(parent);
    area->setObjectName(QString::fromLatin1(name));
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    auto *panel = new QWidget;
    panel->setObjectName(QString::fromLatin1(name) + QStringLiteral("Panel"));
    auto *grid = new QGridLayout(panel);
    grid->setContentsMargins(16, 12, 16, 12);
    grid->setVerticalSpacing(6);
    const int last = AddControlRows(panel, grid, rows);
    grid->setRowStretch(last, 1);
    area->setWidget(panel);
    return area;
}

QLabel *EditLabel(QWidget *edit) {
    if (!edit || !edit->parentWidget()) return nullptr;
    return edit->parentWidget()->findChild<QLabel *>(edit->objectName() + QStringLiteral("Label"),
                                                     Qt::FindDirectChildrenOnly);
}
