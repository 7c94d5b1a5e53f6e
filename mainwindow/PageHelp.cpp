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
    // The rows are placed by the page's show (mainhelp::tsHelpShow): the video list below the
    // links depends on the language, so the content has no layout of its own.
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("sbHelpContent"));
    {
        auto *heading = MakeControl<QLabel>(content, "lHelpOnline");
        QFont f = heading->font();
        f.setBold(true);
        heading->setFont(f);
        heading->move(24, 20);
    }
    for (const char *name : {"imHelpOnline", "imHelpBestPractices"}) {
        auto *picture = MakeControl<QLabel>(content, name);
        picture->setScaledContents(true);
        picture->resize(27, 27);
    }
    for (const char *name : {"llHelpUserGuide", "llBestPractices"}) {
        auto *link = MakeControl<QLabel>(content, name);
        link->setTextFormat(Qt::RichText);
        // Links go through the window's guarded opener, never straight to the desktop.
        link->setOpenExternalLinks(false);
    }
    {
        auto *videos = MakeControl<QLabel>(content, "lHelpVideo");
        QFont f = videos->font();
        f.setBold(true);
        videos->setFont(f);
    }
    content->setMinimumSize(560, 360);
    sb->setWidget(content);
    rl->addWidget(sb);
    row->addWidget(right, 1);
    return page;
}
