// Theme folders and the current theme's state: the themes folder below the working folder, the
// folder of each theme, the theme archive, the styles folder "__VclStyles" (Qt style sheets,
// ".qss") and the fonts folder "__Fonts"; the picture loaders (plain, held and scrambled
// ".pngx"); the per-theme progress-cell archive; the theme selector; the private fonts and the
// style sheets. One TThemes object (the pointer Themes) exists while the main window does.
// UI thread only.
#pragma once

#include "ui/ImageData.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <stdexcept>

class QComboBox;
class QLabel;

// A picture file that exists but does not decode.
class EThemePictureError : public std::runtime_error {
public:
    explicit EThemePictureError(const QString &path);
    QString Path;
};

// Where the theme code's log records go (tests install a recorder; null: the program's log).
using TThemeLogSink = std::function<void(const QString &method, const QString &description,
                                         uint32_t level, const QString &dump)>;
void SetThemeLogSink(TThemeLogSink sink);
void ThemeLog(const QString &method, const QString &description, uint32_t level,
              const QString &dump = QString());

// Folders: the themes folder (GetThemesFolder of the start-up; tests may point it elsewhere).
void SetThemesFolderOverride(const QString &folder); // empty: the working folder's
QString ThemesFolder();
QString GetThemesLibPath();
QString GetVclStylesFolder();
QString GetThemeFontsFolder();

// Reads a file of a theme folder whole. Theme folders are user data, so only a regular file is
// read, opened without waiting (a FIFO is refused, not waited on) and without following a link
// in its last component, and only up to maxBytes: anything else gives false and no bytes.
bool ReadThemeFile(const QString &path, qint64 maxBytes, QByteArray &bytes);
// The bound of a style sheet.
inline constexpr qint64 kMaxStyleSheetBytes = 4 << 20;

// The key the ".pngx" pictures are combined with: 991 printable Latin-1 characters.
const QByteArray &ThemePictureKey();

// Picture loaders. Plain picture into a label: any failure leaves it without a picture.
void LoadThemePicture(const QString &path, QLabel *image);
// Held picture: the holder is emptied; a missing file leaves it empty; a file that does not
// decode throws EThemePictureError with the holder holding an empty picture.
void LoadThemePictureFile(const QString &path, std::optional<QImage> &holder);
// Scrambled picture into a label (cleared when missing, unreadable or not a picture); also into
// an image (null image on failure).
void LoadThemePngx(const QString &path, QLabel *image);
// fit: the size of the list the picture goes into (larger pictures are scaled down to it).
QImage LoadThemePngxImage(const QString &path, const QSize &fit = QSize());
// Writes the scrambled form of a plain picture file (used by the theme build and tests).
bool WriteThemePngx(const QByteArray &plainPng, const QString &path);

// Installs the progress-cell frames of folder from its "ProgressCell.lib" when neither frame
// "Anim/000.png" nor "Anim/000.pngx" exists. True only when an installation failed.
bool InstallThemeProgressCellLib(const QString &folder);

// The density theme pictures are loaded at: 2 on a high-density screen (device pixel ratio above
// 1.25), where a picture's "@2x" twin is taken when the theme has one; else 1. A test may fix it
// (0: follow the screen again).
int ThemePictureScale();
void SetThemePictureScale(int scale);
// "dir/name.png" -> "dir/name@2x.png".
QString ThemePictureTwin(const QString &path, int scale);

// Appends the PNG file as one entry of list. True when the file is missing (nothing added);
// throws EThemePictureError when it exists but does not decode, or is more than four times the
// list's picture size (a larger picture is scaled down to the list's size).
bool AddPngToImageList(TImageList &list, const QString &path);

class TThemes {
public:
    QString Name;                     // the applied theme
    bool StyleActive = false;         // the applied theme names a style
    std::optional<QStringList> Fonts; // the registered font files

    // Fills the selector with the theme folders (file-system order, the special folders left
    // out) and selects current, else the first.
    void Init(QComboBox *selector, const QString &current);
    void AddFonts();
    void RemoveFonts();

private:
    QList<int> fontIds_;
};

// The program-wide themes object (null before the main window makes it).
extern TThemes *Themes;

TThemes *LoadThemeFonts();
void UnloadThemeFonts(TThemes *themes);
int SelectTheme(QComboBox *selector, const QString &name);
// The theme name stored in the settings ("Misc" key, value "Theme"); "" when missing.
QString ReadThemeSetting();
QString GetCurrentThemeFolder(const TThemes &themes);
// The theme names of the themes folder, as the selector lists them.
QStringList ListThemeNames();

// Activates the style a theme names: empty restores the default look (no style sheet, the
// application's first style); a registered name (a Qt style or a sheet loaded before) is taken
// by name; otherwise "__VclStyles/<value>" is read as a style sheet. Only a bare file name is
// accepted. A failure is logged as "Missing VCL Style: <value>" and the look stays.
void LoadStyle(const QString &value);
// A style sheet names its pictures beside itself (url(CheckMark.png)); Qt would look for them in
// the working folder, so LoadStyle makes each relative name a full path into folder. Absolute
// and resource (":/") names stay as they are.
QString ResolveSheetPictures(const QString &sheet, const QString &folder);
// The name of the active style ("" for the default look).
QString ActiveStyleName();
