/*
 * Builds the controls the window's pages and menus are made of. Each control gets an object name
 * from a Latin-1 string, so other code can find it by that name with findChild, and each is
 * created with the parent it belongs to.
 */
#include "mainwindow/FormParts.h"

#include <QTabWidget>

QAction *AddMenuItem(QMenu *menu, const char *name) {
    auto *item = new QAction(menu);
    item->setObjectName(QString::fromLatin1(name));
    // Any name that contains "Separator", such as "miDirsSeparator1", gives a separator action. It
    // keeps its object name, so code can still find it and show or hide it.
    if (QByteArray(name).contains("Separator")) item->setSeparator(true);
    menu->addAction(item);
    return item;
}

QMenu *AddSubMenu(QMenu *menu, const char *name) {
    auto *sub = new QMenu(menu);
    // "miProfiles" gives a menu named "miProfilesMenu" and an action named "miProfiles", so a
    // search by the plain name finds the action that carries the caption.
    sub->setObjectName(QString::fromLatin1(name) + QStringLiteral("Menu"));
    QAction *item = menu->addMenu(sub);
    item->setObjectName(QString::fromLatin1(name));
    return sub;
}

QWidget *MakePanel(QWidget *parent, const char *name) {
    auto *panel = new QWidget(parent);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setAutoFillBackground(true);
    return panel;
}

QWidget *AddTabPage(QTabWidget *pages, const char *name) {
    auto *page = new QWidget;
    page->setObjectName(QString::fromLatin1(name));
    pages->addTab(page, QString::fromLatin1(name));
    return page;
}

TPageControl::TPageControl(QWidget *parent, const char *name)
    : QTabWidget(parent), bar_(new TOwnerDrawTabBar(this)) {
    setObjectName(QString::fromLatin1(name));
    bar_->setObjectName(QString::fromLatin1(name) + QStringLiteral("Tabs"));
    bar_->OwnerDraw = false;
    setTabBar(bar_);
    setDocumentMode(true);
    // Document mode draws a base line under the tabs across the whole width; the pages' own
    // backgrounds mark the edge well enough.
    bar_->setDrawBase(false);
}

void TPageControl::SetTabShown(QWidget *page, bool shown) {
    const int i = indexOf(page);
    if (i >= 0) setTabVisible(i, shown);
}
