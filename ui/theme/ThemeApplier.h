// Making a theme the current one: the name goes into the themes object, "Theme.ini" into the
// theme record, the pictures into the record's image lists and pictures and into the main
// window's images and button glyphs, and the theme's style sheet is activated. The main window
// runs it at creation, on a change of theme and on a reset of the parameters. UI thread only.
#pragma once

#include "ui/theme/Theme.h"
#include "ui/theme/Themes.h"

class QAbstractButton;
class QLabel;
class QWidget;

// The main window's controls the applier sets; any may be null (then skipped).
struct TThemeTargets {
    QLabel *imgRibbon = nullptr, *imScanConfig = nullptr, *imScanResultLeft = nullptr,
           *imParamsLeft = nullptr, *imAboutLeft = nullptr, *imHelpLeft = nullptr,
           *imLeftRef = nullptr, *imProgressRef = nullptr, *imStatsFilesRef = nullptr,
           *imStatsFoldersRef = nullptr;
    QAbstractButton *sbImages = nullptr, *sbVideos = nullptr, *sbAudios = nullptr,
                    *sbPauseContinueRef = nullptr, *sbStopRef = nullptr,
                    *sbFilterFTimageRef = nullptr, *sbFilterFTvideoRef = nullptr,
                    *sbFilterFTaudioRef = nullptr, *sbFilterFilesRef = nullptr,
                    *sbFilterFoldersRef = nullptr;
    QWidget *pRightRef = nullptr, *dgScanRef = nullptr;

    // The controls of that name below window.
    static TThemeTargets FromWindow(QWidget *window);
};

// Applies the theme of that name. An integer or flag key that is not a number throws
// EThemeConvertError out of it: the keys before it keep their new values, and no picture and
// no style changes. A picture that does not decode is logged as an error and takes an empty
// place (lists keep their indexes), and the application goes on.
void ApplyTheme(TThemes &themes, const QString &name, const TThemeTargets &targets,
                TThemeData &theme = Theme);

// The application's palette from the theme's message-box colours, so that windows not written
// against the theme (stock message and file dialogs) match it; null restores the palette the
// application had before the first theme.
void ApplyThemePalette(const TThemeData *theme);

// The ".pngx"-then-".png" frame numbering: n padded with '0' to three digits.
QString ProgressFrameName(int n);
