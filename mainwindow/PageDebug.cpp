/*
 * Builds the Debug tab: a grid at the top takes three rows of controls described by spec strings,
 * and below it a page control takes one empty table per listed name, in the listed order.
 */
#include "mainwindow/PageDebug.h"

#include "mainwindow/ControlSpec.h"
#include "mainwindow/FormParts.h"

#include <QGridLayout>
#include <QTableWidget>
#include <QVBoxLayout>

QWidget *BuildDebugPage(QTabWidget *pcMain) {
    QWidget *page = AddTabPage(pcMain, "tsDebug");
    auto *l = new QVBoxLayout(page);
    l->setContentsMargins(12, 12, 12, 12);
    auto *grid = new QGridLayout;
    AddControlRows(page, grid,
                   {"E:leDebugNumberA E:leDebugNumberB B:bDebugXOR=XOR B:bDebugAND=AND",
                    "B:bDebugMemLeak=Memory_Leak_ON B:bHide_tsDebug=Hide", "M:mDebugDivers"});
    l->addLayout(grid);
    auto *pc = new TPageControl(page, "pcDebugTables");
    // The signature database's tables, in its table order.
    for (const char *name : {"sgDebugAdmin", "sgDebugFiles", "sgDebugISH", "sgDebugVSH",
                             "sgDebugASH", "sgDebugMETA"}) {
        auto *t = new QTableWidget;
        t->setObjectName(QString::fromLatin1(name));
        // The tab caption drops the seven-letter prefix, so "sgDebugAdmin" shows as "Admin".
        pc->addTab(t, QString::fromLatin1(name).mid(7));
    }
    // Stretch 1 gives the tables all the height left under the control grid.
    l->addWidget(pc, 1);
    return page;
}
