/*
 * Paints menus and tab bars by hand from the current theme record instead of the platform style.
 * For menus, TOwnerDrawMenuStyle turns each menu item's style option into a TMenuItemInfo and
 * hands it to DrawMenuItem. It also sizes the items and draws the menu's 1-pixel frame.
 * SetMenuOwnerDraw attaches one shared instance of that style to a menu tree, or detaches it. For
 * tabs, TOwnerDrawTabBar passes each tab to DrawTab with a copy of its Params and that tab's own
 * caption and image index. Every paint reads Theme afresh, so a theme change only needs a repaint.
 */
#include "ui/OwnerDraw.h"

#include "core/Hsl.h"
#include "ui/theme/Theme.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QStyleOptionMenuItem>

namespace {

// Short form used throughout the file: turns a theme's platform colour value into a QColor.
QColor C(int32_t platform) {
    return PlatformColor(platform);
}

// Takes left, top, right and bottom edges, with right and bottom exclusive: l 0 and r 10 fill 10
// pixels. An empty or inverted rectangle draws nothing.
void FillVcl(QPainter &p, int l, int t, int r, int b, const QColor &c) {
    if (r > l && b > t) p.fillRect(QRect(l, t, r - l, b - t), c);
}

// Draws a 1-pixel outline just inside the same exclusive rectangle as four thin fills, and draws
// nothing when the rectangle is empty.
void FrameVcl(QPainter &p, int l, int t, int r, int b, const QColor &c) {
    if (r <= l || b <= t) return;
    p.fillRect(QRect(l, t, r - l, 1), c);
    p.fillRect(QRect(l, b - 1, r - l, 1), c);
    p.fillRect(QRect(l, t, 1, b - t), c);
    p.fillRect(QRect(r - 1, t, 1, b - t), c);
}

} // namespace

// Paints in a fixed order, each layer over the last: background and frame, the optional left
// strip, the caption or separator line, the sub-menu arrow, then either the item's image or its
// check mark.
void DrawMenuItem(QPainter &canvas, const QRect &rect, const TMenuItemInfo &item, bool selected) {
    const int l = rect.x(), t = rect.y(), r = rect.x() + rect.width(), b = rect.y() + rect.height();
    QFont font = canvas.font();
    QColor fontColour = QApplication::palette().color(QPalette::Text);
    // Gives the font the theme's menu font; fontColour starts as the palette's text colour and may
    // be changed by the theme.
    ApplyThemeFont(font, &fontColour, Theme.MenuFont, tfAll, 1.0f);

    int32_t back, border, text;
    // A menu font that keeps its colour (-1) shows the system's text colour.
    const int32_t menuText =
        Theme.MenuFont.Color == -1 ? ToPlatformColor(fontColour) : Theme.MenuFont.Color;
    // An unselected item's border equals its background, so its frame is invisible. Only selected
    // items show a frame.
    if (!selected) {
        back = Theme.MenuColorBack;
        border = back;
        text = menuText;
    } else if (item.Enabled) {
        back = Theme.MenuColorSelectedBack;
        border = ShiftColorHsl(back, -0.3f, 0.2f, 0.0f);
        text = Theme.MenuColorSelectedFont;
    } else {
        // A selected but disabled item gets a toned-down background and border derived from the
        // menu colours rather than the selected-item colours.
        const int32_t c = ContrastColorHsl(Theme.MenuColorBack, -0.1f, 0.0f, 0.0f);
        back = ShiftColorHsl(c, 0.0f, -0.6f, 0.0f);
        border = ShiftColorHsl(Theme.MenuColorSelectedBack, 0.0f, -0.7f, 0.0f);
        text = menuText;
    }
    // Whatever the selection state, a disabled item's caption, arrow and check mark use the
    // disabled font colour.
    if (!item.Enabled) text = Theme.MenuColorDisabledFont;

    FillVcl(canvas, l, t, r, b, C(back));
    FrameVcl(canvas, l, t, r, b, C(border));

    // The strip always ends at absolute x 24, with a 1-pixel line at x 24. When selected, the
    // strip is inset by one pixel at the top, left and bottom so the selection frame stays
    // visible.
    if (Theme.MenuLeftBorder) {
        int sl = l, st = t, sr = 24, sb = b;
        if (selected) {
            ++sl;
            ++st;
            --sb;
        }
        const int32_t strip = ShiftColorHsl(back, -0.05f, 0.0f, 0.0f);
        FillVcl(canvas, sl, st, sr, sb, C(strip));
        int32_t line = ShiftColorHsl(strip, -0.1f, 0.0f, 0.0f);
        if (selected) {
            THsl hsl;
            hsl.SetColor(line);
            hsl.SetColorParts(back, true, false, false);
            line = hsl.colour;
        }
        FillVcl(canvas, 24, st, 25, sb, C(line));
    }

    // A separator is a 1-pixel line from x l+28 to r-3 at t+2. It fits the 5-pixel height that
    // sizeFromContents gives separators.
    if (item.Caption == QLatin1String("-")) {
        FillVcl(canvas, l + 28, t + 2, r - 3, t + 3, QColor(0xD7, 0xD7, 0xD7));
    } else {
        QFont captionFont = font;
        if (!Theme.MenuFont.Face.isEmpty()) captionFont.setFamily(Theme.MenuFont.Face);
        // The theme size is clamped to 1..1000 because setPointSize needs a positive size.
        captionFont.setPointSize(std::clamp(Theme.MenuFont.Size, 1, 1000));
        canvas.setFont(captionFont);
        canvas.setPen(C(text));
        // The caption starts at l+28, the same left edge as the separator line. The width and
        // height are floored at 0 for very narrow items.
        canvas.drawText(QRect(l + 28, t + 2, std::max(0, r - l - 28), std::max(0, b - t - 2)),
                        Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, item.Caption);
    }

    if (item.SubMenu) {
        // A small solid arrow, centred on the caption's line.
        const int cy = t + (b - t) / 2;
        canvas.save();
        canvas.setRenderHint(QPainter::Antialiasing);
        canvas.setPen(Qt::NoPen);
        canvas.setBrush(C(text));
        // The arrow is a triangle 4 pixels wide and 8 tall, with its tip 9 pixels from the right
        // edge.
        const QPointF arrow[] = {QPointF(r - 13, cy - 4), QPointF(r - 9, cy),
                                 QPointF(r - 13, cy + 4)};
        canvas.drawPolygon(arrow, 3);
        canvas.restore();
    }
    // The image is drawn only when the index falls inside the list. Returning here means an item
    // with an image never shows a check mark.
    if (item.Images && item.ImageIndex >= 0 && item.ImageIndex < item.Images->Count()) {
        canvas.drawImage(item.Images->Cell(item.ImageIndex, QPoint(l + 3, t + 3)),
                         item.Images->Images[item.ImageIndex]);
        return;
    }
    if (item.Checked) {
        // Uses the pen colour set for the caption, so the mark matches the text colour chosen
        // above.
        const QColor tick = canvas.pen().color();
        canvas.save();
        canvas.setPen(Qt::NoPen);
        canvas.setBrush(tick);
        // Exclusive (radio) items get an antialiased 5×5 dot; other checked items get a 5×5 square
        // at the same place.
        if (item.Radio) {
            canvas.setRenderHint(QPainter::Antialiasing);
            canvas.drawEllipse(QRect(l + 9, t + 8, 5, 5));
        } else {
            canvas.fillRect(QRect(l + 9, t + 8, 5, 5), tick);
        }
        canvas.restore();
    }
}

TOwnerDrawMenuStyle::TOwnerDrawMenuStyle() : QProxyStyle() {}

// Only menu items whose option really is a QStyleOptionMenuItem are drawn here. Every other
// element goes to the base style.
void TOwnerDrawMenuStyle::drawControl(ControlElement element, const QStyleOption *option,
                                      QPainter *painter, const QWidget *widget) const {
    const auto *mi = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
    if (element != CE_MenuItem || !mi) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    TMenuItemInfo item;
    // Drops anything after a tab (the shortcut text), so only the caption is painted.
    item.Caption = mi->menuItemType == QStyleOptionMenuItem::Separator
                       ? QStringLiteral("-")
                       : mi->text.section(u'\t', 0, 0);
    item.Enabled = mi->state & State_Enabled;
    item.Checked = mi->checked;
    item.Radio = mi->checkType == QStyleOptionMenuItem::Exclusive;
    item.SubMenu = mi->menuItemType == QStyleOptionMenuItem::SubMenu;
    if (const auto *menu = qobject_cast<const QMenu *>(widget)) {
        // The image list comes from the menu's "Images" property, stored as an integer-sized
        // pointer. It stays null when the property is unset.
        item.Images =
            reinterpret_cast<const TImageList *>(menu->property("Images").value<quintptr>());
        // The action is found by hit-testing the centre of the item's rectangle. That action's
        // "ImageIndex" property, when present, picks the image.
        const QAction *action = menu->actionAt(mi->rect.center());
        if (action && action->property("ImageIndex").isValid())
            item.ImageIndex = action->property("ImageIndex").toInt();
    }
    // Saving and restoring around the call keeps the font, pen and brush changes made by
    // DrawMenuItem from reaching later items.
    painter->save();
    DrawMenuItem(*painter, mi->rect, item, mi->state & State_Selected);
    painter->restore();
}

QSize TOwnerDrawMenuStyle::sizeFromContents(ContentsType type, const QStyleOption *option,
                                            const QSize &size, const QWidget *widget) const {
    QSize s = QProxyStyle::sizeFromContents(type, option, size, widget);
    if (type == CT_MenuItem)
        if (const auto *mi = qstyleoption_cast<const QStyleOptionMenuItem *>(option)) {
            // Separators are 5 pixels high at the base style's width.
            if (mi->menuItemType == QStyleOptionMenuItem::Separator) return QSize(s.width(), 5);
            // The width is at least the 28-pixel caption indent, plus the whole text (including
            // any shortcut after a tab), plus 24 pixels for the arrow. For example, a 60-pixel
            // text gives 112.
            s.setWidth(std::max(s.width(), 28 + mi->fontMetrics.horizontalAdvance(mi->text) + 24));
            // Other items are at least 22 pixels high.
            s.setHeight(std::max(s.height(), 22));
        }
    return s;
}

QColor MenuFrameColour(int32_t menuBack) {
    const QColor back = C(menuBack);
    // Dark backs get a frame at 175% of their brightness, light ones at 1/1.35 of it. Either way
    // the frame contrasts with the menu itself.
    return back.lightness() < 128 ? back.lighter(175) : back.darker(135);
}

void TOwnerDrawMenuStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option,
                                        QPainter *painter, const QWidget *widget) const {
    if (element == PE_PanelMenu || element == PE_FrameMenu) {
        const QRect r = option->rect;
        // Only the panel fills the background. Both the panel and the frame draw the same 1-pixel
        // border, using the rectangle's inclusive right and bottom edges.
        if (element == PE_PanelMenu) painter->fillRect(r, C(Theme.MenuColorBack));
        const QColor frame = MenuFrameColour(Theme.MenuColorBack);
        painter->fillRect(QRect(r.left(), r.top(), r.width(), 1), frame);
        painter->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), frame);
        painter->fillRect(QRect(r.left(), r.top(), 1, r.height()), frame);
        painter->fillRect(QRect(r.right(), r.top(), 1, r.height()), frame);
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

int TOwnerDrawMenuStyle::pixelMetric(PixelMetric metric, const QStyleOption *option,
                                     const QWidget *widget) const {
    // A 1-pixel panel width matches the frame drawn in drawPrimitive, so items start just inside
    // it.
    if (metric == PM_MenuPanelWidth) return 1;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

void SetMenuOwnerDraw(QMenu *menu, bool on) {
    if (!menu) return;
    // One style object is created on the first switch-on and then shared by every menu. Switching
    // off passes null, which returns the menu to the application's style.
    static TOwnerDrawMenuStyle *style = nullptr;
    if (on && !style) style = new TOwnerDrawMenuStyle;
    menu->setStyle(on ? style : nullptr);
    // Each action carrying a sub-menu is visited, so the whole tree switches at once. A null menu
    // is ignored.
    for (QAction *a : menu->actions())
        if (QMenu *sub = a->menu()) SetMenuOwnerDraw(sub, on);
}

void DrawTab(QPainter &canvas, int currentIndex, int tabIndex, int imageIndex, const QRect &rect,
             const TabDrawParams &p, eTabStyle style) {
    QFont font = canvas.font();
    QColor colour = canvas.pen().color();
    ApplyThemeFont(font, &colour, Theme.TabFont, tfAll, 1.0f);
    canvas.setFont(font);
    const bool selected = currentIndex == tabIndex;
    const int textX = selected ? p.selectedTextX : p.textX;
    const int textY = selected ? p.selectedTextY : p.textY;
    const int imageX = selected ? p.selectedImageX : p.imageX;
    const int imageY = selected ? p.selectedImageY : p.imageY;
    // Space left before the caption for the image: the image width plus 2 (for example, 16 + 2 =
    // 18), or a fixed 10 when there is no list.
    const int gap = p.images ? p.images->Size.width() + 2 : 10;
    const QColor brush = C(selected ? p.selectedBack : Theme.ColorTabNotSelectedBack);
    const QColor text = C(selected ? Theme.ColorTabSelectedFont : Theme.ColorTabNotSelectedFont);
    const int h = QFontMetrics(font).height();
    canvas.fillRect(rect, brush);
    const int x = rect.x() + textX + gap;
    // Centres the text line vertically, then adds the offset and shifts up one pixel. With a
    // 40-pixel rect, a 16-pixel font and textY 0, y is rect.y() + 11.
    const int y = rect.y() + (rect.height() - h) / 2 + textY - 1;
    canvas.save();
    // Clipping keeps a long caption inside its own tab.
    canvas.setClipRect(rect);
    canvas.setPen(text);
    canvas.drawText(QRect(x, y, std::max(0, rect.right() + 1 - x), h),
                    Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, p.caption);
    canvas.restore();
    if (p.images && imageIndex >= 0 && imageIndex < p.images->Count()) {
        int dx = 0, dy = 0;
        // Images in the tab style move right 10 pixels when selected and 6 otherwise, and drop 1
        // pixel when not selected. The button styles use a flat 4-pixel indent.
        if (style == tsTabs) {
            dx = selected ? 10 : 6;
            dy = selected ? 0 : 1;
        } else {
            dx = 4;
        }
        // Vertical centring uses the height of the theme's main-tab image list, whichever list
        // p.images points to.
        const int H = Theme.ilMainTabs.Size.height();
        canvas.drawImage(
            p.images->Cell(imageIndex, QPoint(rect.x() + dx + imageX,
                                              rect.y() + dy + (rect.height() - H) / 2 + imageY)),
            p.images->Images[imageIndex]);
    }
}

TOwnerDrawTabBar::TOwnerDrawTabBar(QWidget *parent) : QTabBar(parent) {
    // No base line under the tabs, and tabs keep their own widths instead of stretching to fill
    // the bar.
    setDrawBase(false);
    setExpanding(false);
}

QSize TOwnerDrawTabBar::tabSizeHint(int index) const {
    QSize s = QTabBar::tabSizeHint(index);
    if (OwnerDraw) {
        QFont font = this->font();
        ApplyThemeFont(font, nullptr, Theme.TabFont, tfAll, 1.0f);
        const int gap = Params.images ? Params.images->Size.width() + 2 : 10;
        // The owner-drawn width mirrors DrawTab's layout: gap, 10, caption width, then 12. With
        // 16-pixel images and a 40-pixel caption that is 18 + 10 + 40 + 12 = 80.
        s.setWidth(gap + 10 + QFontMetrics(font).horizontalAdvance(tabText(index)) + 12);
    }
    // A fixed TabHeight applies whether or not the bar is owner-drawn.
    if (TabHeight > 0) s.setHeight(TabHeight);
    return s;
}

void TOwnerDrawTabBar::paintEvent(QPaintEvent *event) {
    if (!OwnerDraw) {
        QTabBar::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setFont(font());
    for (int i = 0; i < count(); ++i) {
        // Each tab works on a copy of Params, so filling in its caption never changes the shared
        // values.
        TabDrawParams p = Params;
        p.caption = tabText(i);
        const QVariant data = tabData(i);
        // A tab's image index is its tabData when set, else its position.
        DrawTab(painter, currentIndex(), i, data.isValid() ? data.toInt() : i, tabRect(i), p,
                Style);
    }
}
