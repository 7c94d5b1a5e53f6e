// A demonstration form of the themed widgets: the ribbon, the owner-drawn main tabs, the scan
// configuration with the check-box folder tree, mode buttons and the Start button, a result
// tab's header and groups, and a tip text. It carries the main window's picture targets under
// their names, so the theme applier fills it like the main window. Used by "qbtool theme apply"
// and the GUI tests for screenshots of a theme.
#pragma once

#include <QWidget>

class TTreeEx;
class TOwnerDrawTabBar;
class QLabel;

class TfThemeDemo : public QWidget {
    Q_OBJECT
public:
    explicit TfThemeDemo(QWidget *parent = nullptr);
    // Takes the colours, fonts and pictures of the theme record (after ApplyTheme).
    void ApplyThemeValues();
    TTreeEx *Tree() const { return tree_; }

private:
    TTreeEx *tree_;
    TOwnerDrawTabBar *tabs_;
    QWidget *ribbon_, *left_, *center_, *right_;
    QLabel *start_;
    QList<QWidget *> groupRows_;
};
