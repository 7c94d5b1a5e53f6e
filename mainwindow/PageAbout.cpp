/*
 * Builds the About tab as a row of two panels. On the left, a 220-pixel panel shows the title
 * label and picture, held at the top by a stretch. On the right, a panel stacks the picture panel,
 * the two version labels, the rich-text notice and the dependencies button, also held at the top
 * by a closing stretch.
 */
#include "mainwindow/PageAbout.h"

#include "mainwindow/FormParts.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

QWidget *BuildAboutPage(QTabWidget *pcMain) {
    QWidget *page = AddTabPage(pcMain, "tsAbout");
    auto *row = new QHBoxLayout(page);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto *left = MakePanel(page, "pAboutLeft");
    left->setFixedWidth(220);
    auto *ll = new QVBoxLayout(left);
    ll->setContentsMargins(16, 16, 16, 16);
    ll->addWidget(MakeControl<QLabel>(left, "lAboutLeft"));
    ll->addWidget(MakeControl<QLabel>(left, "imAboutLeft"));
    ll->addStretch(1);
    row->addWidget(left);
    auto *right = MakePanel(page, "pAbout");
    auto *rl = new QVBoxLayout(right);
    rl->setContentsMargins(32, 28, 32, 28);
    rl->setSpacing(12);
    auto *qbk = MakePanel(right, "pAboutQbk");
    auto *ql = new QVBoxLayout(qbk);
    ql->setContentsMargins(0, 0, 0, 0);
    auto *picture = MakeControl<QLabel>(qbk, "imAboutQbk");
    picture->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ql->addWidget(picture);
    rl->addWidget(qbk);
    rl->addWidget(MakeControl<QLabel>(right, "lVersionAppli"));
    rl->addWidget(MakeControl<QLabel>(right, "lVersionLang"));
    auto *notice = MakeControl<QLabel>(right, "llBlabla");
    notice->setTextFormat(Qt::RichText);
    notice->setWordWrap(true);
    // With external opening off, a clicked link in the notice only emits the label's linkActivated
    // signal.
    notice->setOpenExternalLinks(false);
    rl->addWidget(notice);
    auto *deps = MakeControl<QPushButton>(right, "bDependencies");
    deps->setText(QStringLiteral("…"));
    rl->addWidget(deps, 0, Qt::AlignLeft);
    rl->addStretch(1);
    // Stretch 1 gives the right panel all the width the fixed left panel leaves.
    row->addWidget(right, 1);
    return page;
}
