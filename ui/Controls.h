// Small functions the windows use around their widgets: painting off and on during bulk
// updates, delayed posts, key state, metrics, finding child widgets by class, name pattern and
// position, positions of widgets and of the mouse, and copying one widget's properties or a
// tab widget's layout onto another. UI thread only, except PostMessageDelayed and IsKeyDown.
#pragma once

#include "core/TimerEx.h" // PostMessageDelayed

#include <QList>
#include <QPoint>
#include <QString>

#include <algorithm>

class QObject;
class QTabWidget;
class QWidget;
struct QMetaObject;

// Painting of control and its children off / back on (then everything is repainted).
void BeginUpdateRedraw(QWidget *control);
void EndUpdateRedraw(QWidget *control);

// Virtual key codes as the program names them.
enum : int {
    VK_LBUTTON_CODE = 0x01,
    VK_RBUTTON_CODE = 0x02,
    VK_MBUTTON_CODE = 0x04,
    VK_BACK_CODE = 0x08,
    VK_TAB_CODE = 0x09,
    VK_RETURN_CODE = 0x0D,
    VK_SHIFT_CODE = 0x10,
    VK_CONTROL_CODE = 0x11,
    VK_MENU_CODE = 0x12,
    VK_ESCAPE_CODE = 0x1B,
    VK_SPACE_CODE = 0x20,
    VK_PRIOR_CODE = 0x21,
    VK_NEXT_CODE = 0x22,
    VK_END_CODE = 0x23,
    VK_HOME_CODE = 0x24,
    VK_LEFT_CODE = 0x25,
    VK_UP_CODE = 0x26,
    VK_RIGHT_CODE = 0x27,
    VK_DOWN_CODE = 0x28,
    VK_INSERT_CODE = 0x2D,
    VK_DELETE_CODE = 0x2E,
    VK_F1_CODE = 0x70, // .. F24 at 0x87
};

// Whether the key (a virtual key code; '0'..'9' and 'A'..'Z' are their own codes) is down,
// from the key and mouse events the application has seen. Any thread may ask. The tracker
// starts with InstallKeyStateTracker (the start-up, or the first call on the UI thread).
bool IsKeyDown(int virtualKey);
void InstallKeyStateTracker();

// Scroll bar metrics of the current style.
int GetHScrollArrowWidth();
int GetVScrollWidth();

// CollectControls flags, applied to the list in this order: by position, by tab order, by
// the "Tag" property; then reversed.
enum : int { ccReverse = 1, ccSortByPosition = 2, ccSortByTabOrder = 4, ccSortByTag = 8 };

// Counts the direct child widgets of container that are of class cls (or derive from it; null:
// any), whose object name contains a match of the regular expression pattern (empty: any), and
// that lie inside x0 <= left, left + width < x1, y0 <= top, top + height < y1 (x0 < 0: anywhere).
// Matching widgets are appended to list when one is given, and the list is sorted by flags.
int CollectControls(QWidget *container, QList<QWidget *> *list, int flags, const QMetaObject *cls,
                    const QString &pattern, int x0, int y0, int x1, int y1);

template <class T>
void ReverseList(QList<T> &list) {
    std::reverse(list.begin(), list.end());
}

// Position in its window's client area: its own position plus those of its parents below the
// window (a widget without a parent gives its own position).
QPoint GetControlPosInForm(const QWidget *control);
// Whether (x, y), in window client coordinates, lies on control.
bool IsPointInControl(const QWidget *control, int x, int y);
// The mouse position in control's coordinates.
QPoint GetCursorPosInControl(const QWidget *control);

// Copies the stored, designable properties of source (and its dynamic properties) onto
// destination; each keeps its own object name. A property destination cannot take ends the copy
// with the error "Object recopy failed!" in the log.
void CopyComponent(QObject *destination, QObject *source);
// Copies the tab position, shape, size, icon size and scrolling of the tab bar.
void CopyTabControlLayout(QTabWidget *destination, QTabWidget *source);
