#include "mainwindow/PageHelp.h"

#include "mainwindow/FormParts.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

QWidget *BuildHelpPage(QTabWidget *pcMain) {
    QWidget *page = AddTabPage(pcMain, "tsHelp");
    auto *row = new QHBoxLayout(page);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto *left = MakePanel(page, "pHelpLeft");
    left->setFixedWidth(220);
    auto *ll = new QVBoxLayout(left);
    ll->setContentsMargins(16, 16, 16, 16);
    ll->addWidget(MakeControl<QLabel>(left, "lHelpLeft"));
    ll->addWidget(MakeControl<QLabel>(left, "imHelpLeft"));
    ll->addStretch(1);
    row->addWidget(left);
    auto *right = MakePanel(page, "pHelp");
    auto *rl = new QVBoxLayout(right);
    rl->setContentsMargins(0, 0, 0, 0);
    auto *sb = MakeControl<QScrollArea>(right, "sbHelp");
    sb->setWidgetResizable(true);
    sb->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("sbHelpContent"));
    auto *cl = new QVBoxLayout(content);
    cl->setContentsMargins(24, 20, 24, 20);
    cl->setSpacing(12);
    for (const char *name : {"llHelpUserGuide", "llBestPractices"}) {
        auto *link = MakeControl<QLabel>(content, name);
        link->setTextFormat(Qt::RichText);
        // Links go through the window's guarded opener, never straight to the desktop.
        link->setOpenExternalLinks(false);
        cl->addWidget(link);
    }
    cl->addStretch(1);
    sb->setWidget(content);
    rl->addWidget(sb);
    row->addWidget(right, 1);
    return page;
}
