// The pictures of the results grid's popup menu (the image list ilPopupMenuGrid): 68 pictures of
// 16 x 16, each showing its command (folders, pages, the Trash, arrows, the highlight colours),
// drawn with mid-tone outlines and filled shapes so that they read on light and dark menus.
#pragma once

#include <QImage>
#include <QSize>

// Picture index of the list; sharp at the theme's picture scale.
QImage DrawGridMenuPicture(QSize size, int index);
