// Small builders the main window's pages use to make their controls: every control gets its
// object name (the name settings, profiles, texts and tests find it by) and, where the page
// lays controls out by hand, its place in design pixels (96 per inch). UI thread only.
#pragma once

#include <QAction>
#include <QMenu>
#include <QRect>
#include <QString>
#include <QWidget>

// A control of class T named name on parent; geometry when given (else the parent's layout
// places it).
template <class T>
T *MakeControl(QWidget *parent, const char *name, const QRect &geometry = QRect()) {
    auto *w = new T(parent);
    w->setObjectName(QString::fromLatin1(name));
    if (geometry.isValid()) w->setGeometry(geometry);
    return w;
}

// A menu item named name; a name holding "Separator" gives a separator.
QAction *AddMenuItem(QMenu *menu, const char *name);
// A sub-menu named name (its action carries the name too, so texts reach its caption).
QMenu *AddSubMenu(QMenu *menu, const char *name);

// A panel that paints its background from its palette (the theme colours it later).
QWidget *MakePanel(QWidget *parent, const char *name);

// The tab page of a page control: a plain widget with its name; the caption is set by the
// texts, and until then the name stands in.
QWidget *AddTabPage(class QTabWidget *pages, const char *name);

// A page control: a tab widget whose tab bar the program may draw itself (TOwnerDrawTabBar).
#include "ui/OwnerDraw.h"
#include <QTabWidget>
class TPageControl : public QTabWidget {
    Q_OBJECT
public:
    explicit TPageControl(QWidget *parent, const char *name);
    TOwnerDrawTabBar *Bar() const { return bar_; }
    // Hides or shows the tab of a page (the page stays in the control).
    void SetTabShown(QWidget *page, bool shown);

private:
    TOwnerDrawTabBar *bar_;
};
