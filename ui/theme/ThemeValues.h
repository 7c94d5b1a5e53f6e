// The value texts of a theme file and how they reach the widgets: colours (0xRRGGBB in the file,
// 0x00BBGGRR in the program), fonts, boxes and pairs, the integer reading rule every theme value
// follows, and ApplyThemeFont / ApplyThemeBox, with which every window takes its theme fonts and
// places its rollover labels. UI thread only (ApplyThemeFont reads the screen scale).
#pragma once

#include <QColor>
#include <QString>

#include <cstdint>
#include <stdexcept>

class QFont;
class QWidget;

// A theme value text whose number is not readable: raised by the strict integer reading, the
// font parser and the box and pair parsers. Carries the text that failed.
class EThemeConvertError : public std::runtime_error {
public:
    explicit EThemeConvertError(const QString &text);
    QString Text;
};

// Screen pixels per inch / 96 as start-up measured it (the start-up's ScreenScaleFactor).
float ThemeScreenScale();

struct ThemeFont {
    QString Face;       // empty: the font's face stays
    char16_t Sign = 0;  // '+' or '-': Size changes the current size; 0: absolute
    int32_t Size = 0;   // points
    uint8_t Style = 0;  // 1 bold, 2 italic, 4 underline, 8 strike-out
    int32_t Color = -1; // platform colour 0x00BBGGRR; -1 keeps the font's colour
    bool operator==(const ThemeFont &) const = default;
};

struct ThemeBox {
    int32_t Left = 0, Top = 0, Width = 0, Height = 0; // pixels at 96 per inch
    int32_t Color = 0x0000FF;                         // platform colour
    bool operator==(const ThemeBox &) const = default;
};

struct ThemePair {
    int32_t First = 0, Second = 0;
    bool operator==(const ThemePair &) const = default;
};

// Flags of ApplyThemeFont.
enum : int { tfFace = 1, tfSize = 2, tfColor = 4, tfStyle = 8, tfAll = 15 };

// Integer reading: leading blanks, an optional sign, then decimal digits or hexadecimal digits
// after "$", "x", "X", "0x" or "0X"; nothing may follow. Hexadecimal of up to eight digits is a
// 32-bit pattern (0xFFFFFFFF is -1). False for anything else, an empty text included, and for a
// value that does not fit.
bool TryReadInt32(const QString &text, int32_t &value);
bool TryReadInt64(const QString &text, int64_t &value);
// Strict: throws EThemeConvertError when TryReadInt32 fails.
int32_t ReadInt32(const QString &text);
int64_t ReadInt64Def(const QString &text, int64_t def);

// 0xRRGGBB (web order) to the platform order 0x00BBGGRR: red and blue bytes swap, bits above 24
// are dropped. An empty or unreadable text gives red.
int32_t ParseThemeColor(const QString &text);
int32_t WebToPlatformColor(int64_t web);
// Platform colour to QColor and back (opaque).
QColor PlatformColor(int32_t platform);
int32_t ToPlatformColor(const QColor &colour);

// "(face, [+-]size, 0xstyle, 0xcolour)"; no match gives Arial 10 red. Throws for a matching text
// whose size or style is not a number.
ThemeFont ParseThemeFont(const QString &text);
// "(left, top, width, height, 0xcolour)"; no match: zero rectangle and red.
ThemeBox ParseThemeBox(const QString &text);
// "(first, second)"; no match gives (0, 0).
ThemePair ParseThemePair(const QString &text);
// The font text that reads back as font (colour -1 written as 0xFFFFFFFF).
QString ThemeFontText(const ThemeFont &font);

// The damping of a scaled font size for screen scale s.
float ThemeFontDamping(float s);
// Half away from zero, as the sizes and boxes round.
int32_t RoundHalfAway(float v);
// Gives font the parts of record chosen by flags. The size is scaled (scale x size x damping)
// only when scale and the screen scale both differ from 1. colour, when given, takes the
// record's colour unless it is -1 (the font's own colour in the platform this came from).
void ApplyThemeFont(QFont &font, QColor *colour, const ThemeFont &record, int flags, float scale);
// The same on a widget: its font, and its text colours (window text, text, button text).
void ApplyThemeFont(QWidget *widget, const ThemeFont &record, int flags, float scale);
// Places the widget at the box times the screen scale and gives it the box's colour as its
// background.
void ApplyThemeBox(QWidget *widget, const ThemeBox &box);
// Background and text colour of a widget through its palette (and auto-fill for the background).
void SetWidgetBackColor(QWidget *widget, int32_t platformColour);
void SetWidgetFontColor(QWidget *widget, int32_t platformColour);
