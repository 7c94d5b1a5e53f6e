// Menus and page tabs drawn by the program in the theme's menu and tab fonts and colours, for
// themes that ask for it (MenuOwnerDraw, PcSelectParamsOwnerDraw): the painter of one menu item,
// the wiring of a whole menu tree to it, the painter of one tab and a tab bar that uses it.
// Each call reads the theme record as it is then. UI thread only.
#pragma once

#include "ui/ImageData.h"

#include <QColor>
#include <QProxyStyle>
#include <QRect>
#include <QString>
#include <QTabBar>

#include <cstdint>

class QMenu;
class QPainter;

// What the painter needs of one menu item.
struct TMenuItemInfo {
    QString Caption; // "-" for a separator
    bool Enabled = true;
    bool Checked = false;
    bool Radio = false;
    bool SubMenu = false; // opens a menu of its own: an arrow at its right end
    int ImageIndex = -1;
    const TImageList *Images = nullptr; // the menu's image list, or none
};

// Paints one item into r (rectangle of the item, in the painter's coordinates).
void DrawMenuItem(QPainter &canvas, const QRect &r, const TMenuItemInfo &item, bool selected);

// The style that hands menu items to DrawMenuItem. The menu's image list, when any, is the
// TImageList* in the menu's dynamic property "Images" (as a quintptr), an action's image index
// its property "ImageIndex".
class TOwnerDrawMenuStyle : public QProxyStyle {
public:
    TOwnerDrawMenuStyle();
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override;
    // The menu's own surface: its back in the menu colour and a frame that parts it from the
    // window below, whatever colour that window has.
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption *option,
                    const QWidget *widget) const override;
};

// The colour of a menu's frame: lighter than a dark menu, darker than a light one.
QColor MenuFrameColour(int32_t menuBack);

// Wires the menu's items (and their sub-menus, recursively) to the painter, or back to the
// application's style.
void SetMenuOwnerDraw(QMenu *menu, bool on);

enum eTabStyle { tsTabs, tsButtons, tsFlatButtons };

struct TabDrawParams {
    int selectedTextX = 0, selectedTextY = 0;
    int selectedImageX = 0, selectedImageY = 0;
    int textX = 0, textY = 0;
    int imageX = 0, imageY = 0;
    int32_t selectedBack = 0; // platform colour
    QString caption;
    const TImageList *images = nullptr; // none: no image, a fixed caption gap of 10
    bool active = false;                // not used: the current index decides
};

// Paints tab tabIndex of a control whose current tab is currentIndex; imageIndex is the tab's
// page image.
void DrawTab(QPainter &canvas, int currentIndex, int tabIndex, int imageIndex, const QRect &rect,
             const TabDrawParams &p, eTabStyle style = tsTabs);

// A tab bar drawn by DrawTab when OwnerDraw is set. Params gives the fixed part of the
// parameters (offsets, selected colour, images); each tab's caption and image index (tabData,
// else its position) are filled in.
class TOwnerDrawTabBar : public QTabBar {
    Q_OBJECT
public:
    explicit TOwnerDrawTabBar(QWidget *parent = nullptr);
    bool OwnerDraw = true;
    TabDrawParams Params;
    eTabStyle Style = tsTabs;
    int TabHeight = 0; // 0: the style's height

protected:
    void paintEvent(QPaintEvent *event) override;
    QSize tabSizeHint(int index) const override;
};
