// The theme record every window paints from: the values of the current theme's "Theme.ini"
// (field names are the key names, ThemeKeys.h), the eleven image lists of fixed picture sizes
// and the four pictures of the scan-mode buttons. One global instance, Theme, lives for the
// whole run; the theme applier (ThemeApplier.h) refills it. UI thread only.
#pragma once

#include "ui/ImageData.h"
#include "ui/theme/ThemeKeys.h"
#include "ui/theme/ThemeValues.h"

#include <QImage>
#include <QString>

#include <optional>

class TThemeIniFile;

#define QB_THEME_FIELD_COLOR int32_t
#define QB_THEME_FIELD_FONT ThemeFont
#define QB_THEME_FIELD_BOX ThemeBox
#define QB_THEME_FIELD_PAIR ThemePair
#define QB_THEME_FIELD_INT int32_t
#define QB_THEME_FIELD_FLAG bool
#define QB_THEME_FIELD_TEXT QString

struct TThemeData {
    TThemeData();

    // Pictures 0 disabled, 1 mouse over, 2 normal, 3 pressed of the Start button.
    TImageList ilStart;          // 140 x 47, drawn opaque
    TImageList ilMainTabs;       // 24 x 24, one per tab of the main and configuration pages
    TImageList ilTreeExCheckBox; // 15 x 15: check states 0..4, then the same disabled
    TImageList ilStatsTabs;      // 9 x 8
    TImageList ilProgressCell;   // 66 x 66, the searching animation's frames
    TImageList ilColumn0;        // 18 x 20: group number, number of files, duplicate volume
    // Null when the theme has no such file.
    std::optional<QImage> pictFond, pictFondGrey, pictModeChecked, pictModeUnchecked;
    TImageList ilIconGPNormal; // 48 x 60: identical content, images, videos, audio
    TImageList ilIconGPSmall;  // 24 x 30, the same order
    TImageList ilTab;          // 200 x 40: normal, selected, mouse over
    TImageList ilTabClose;     // 18 x 18: normal, mouse over, pressed
    TImageList ilIconCells;    // 16 x 16: anomaly

#define QB_THEME_DECLARE(section, name, kind, def) QB_THEME_FIELD_##kind name{};
    QB_THEME_KEYS(QB_THEME_DECLARE)
#undef QB_THEME_DECLARE

    // Every image list in construction order.
    QList<TImageList *> ImageLists();
    // Values back to the start-up state: empty fonts, zero numbers (lists and pictures stay).
    void ClearValues();
};
using TTheme = TThemeData;

extern TThemeData Theme;

// Bounds of the size keys (pixels at 96 per inch): tab heights, and every other length (list
// heights, box and trim values).
inline constexpr int32_t kMaxThemeTabHeight = 400;
inline constexpr int32_t kMaxThemeLength = 4000;

// Reads the 120 keys of ini into theme, in their order, each stored as soon as it is read; the
// "VclStyle" text goes to vclStyle (not kept in the record). Sizes, boxes, trims and the
// animation period are kept within bounds (kMaxThemeTabHeight...). An integer or flag key that is not
// a number throws EThemeConvertError: the keys before it keep their new values.
void ReadThemeIni(const TThemeIniFile &ini, TThemeData &theme, QString &vclStyle);
// The file form of one key's value in theme ("0xRRGGBB", font and box texts...), for dumps.
QStringList DumpThemeValues(const TThemeData &theme);
