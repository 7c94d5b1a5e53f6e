/*
 * Turns theme value texts into numbers, colours, fonts, boxes and pairs, and applies them to Qt
 * widgets. Integers go through ReadInteger, which takes decimal or hexadecimal ($, x or 0x prefix)
 * with an optional sign. ReadInt32 throws EThemeConvertError where the Try forms return false.
 * Colour texts are in web order 0xRRGGBB and are stored with red in the low byte, which
 * PlatformColor reads back. Font, box and pair texts are matched by fixed expressions: a text that
 * does not match gives defaults, but a matched number field that is empty or not a number throws.
 * The Apply functions scale lengths and font sizes by ThemeScreenScale.
 */
#include "ui/theme/ThemeValues.h"

#include "startup/Quellbrook.h"

#include <QFont>
#include <QPalette>
#include <QRegularExpression>
#include <QWidget>

#include <cmath>
#include <limits>

EThemeConvertError::EThemeConvertError(const QString &text)
    : std::runtime_error(
          QStringLiteral("'%1' is not a valid integer value").arg(text).toStdString()),
      Text(text) {}

float ThemeScreenScale() {
    return ScreenScaleFactor;
}

namespace {

int HexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

// Reads the text into a 64-bit magnitude; maxHexDigits bounds the hexadecimal form, limit the
// decimal magnitude (the negative side may reach limit + 1).
bool ReadInteger(const QString &text, int maxHexDigits, uint64_t limit, bool &negative,
                 uint64_t &magnitude, bool &hex) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == u' ') ++i;
    negative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    hex = false;
    // The sign comes before the prefix, as in "-$10".
    if (i < n && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }
    // A text with nothing after its sign or prefix fails: "", "-", "0x".
    if (i >= n) return false;
    magnitude = 0;
    if (hex) {
        int digits = 0;
        while (i < n && text[i] == u'0') ++i, ++digits; // leading zeros do not count
        int significant = 0;
        for (; i < n; ++i) {
            const int d = HexDigit(text[i]);
            if (d < 0) return false;
            if (++significant > maxHexDigits) return false;
            magnitude = magnitude * 16 + uint64_t(d);
        }
        return digits + significant > 0;
    }
    for (; i < n; ++i) {
        const char16_t u = text[i].unicode();
        if (u < '0' || u > '9') return false;
        magnitude = magnitude * 10 + (u - '0');
        if (magnitude > limit + 1) return false;
    }
    // For int32 the limit is 2147483647: "-2147483648" passes, "2147483648" fails.
    if (magnitude > limit + (negative ? 1 : 0)) return false;
    return true;
}

} // namespace

bool TryReadInt32(const QString &text, int32_t &value) {
    bool negative = false, hex = false;
    uint64_t m = 0;
    if (!ReadInteger(text, 8, uint64_t(std::numeric_limits<int32_t>::max()), negative, m, hex))
        return false;
    // A hex text is a bit pattern: "0xFFFFFFFF" gives -1 and "0x80000000" gives the int32 minimum.
    // A minus sign negates that pattern, so "-0x10" gives -16.
    const int32_t v = hex ? int32_t(uint32_t(m)) : int32_t(negative ? -int64_t(m) : int64_t(m));
    value = hex && negative ? int32_t(0u - uint32_t(v)) : v;
    return true;
}

bool TryReadInt64(const QString &text, int64_t &value) {
    bool negative = false, hex = false;
    uint64_t m = 0;
    if (!ReadInteger(text, 16, uint64_t(std::numeric_limits<int64_t>::max()), negative, m, hex))
        return false;
    // The magnitude is negated in wrapping unsigned arithmetic, so "-9223372036854775808" gives
    // the int64 minimum and "0xFFFFFFFFFFFFFFFF" gives -1.
    value = negative ? int64_t(0ull - m) : int64_t(m);
    return true;
}

int32_t ReadInt32(const QString &text) {
    int32_t v = 0;
    if (!TryReadInt32(text, v)) throw EThemeConvertError(text);
    return v;
}

int64_t ReadInt64Def(const QString &text, int64_t def) {
    int64_t v = 0;
    return TryReadInt64(text, v) ? v : def;
}

// Swaps the low and third bytes and drops the top one: 0x112233 gives 0x332211, and 0xFF112233
// gives the same.
int32_t WebToPlatformColor(int64_t web) {
    const uint32_t v = uint32_t(uint64_t(web));
    return int32_t(((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF));
}

int32_t ParseThemeColor(const QString &text) {
    // A text that is not a number falls back to web 0xFF0000, which becomes 0x0000FF here and
    // reads back as red.
    return WebToPlatformColor(ReadInt64Def(text, 0xFF0000));
}

QColor PlatformColor(int32_t platform) {
    const uint32_t v = uint32_t(platform);
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

int32_t ToPlatformColor(const QColor &colour) {
    return int32_t(uint32_t(colour.red()) | (uint32_t(colour.green()) << 8) |
                   (uint32_t(colour.blue()) << 16));
}

namespace {

const QRegularExpression &FontExpression() {
    // The font form is "(Face, [+-]Size, 0xStyle, 0xColour)". The match is not anchored, so the
    // first such group anywhere in the text counts.
    static const QRegularExpression re(QStringLiteral(
        R"(\(([ 0-9A-Za-z!]*), *([+-]?)([0-9]*), *(0x[0-9A-Za-z]*), *(0x[0-9A-Za-z]*)\))"));
    return re;
}
const QRegularExpression &BoxExpression() {
    static const QRegularExpression re(
        QStringLiteral(R"(\(([0-9]*), *([0-9]*), *([0-9]*), *([0-9]*), *(0x[0-9A-Za-z]*)\))"));
    return re;
}
const QRegularExpression &PairExpression() {
    static const QRegularExpression re(QStringLiteral(R"(\(([0-9]*), *([0-9]*)\))"));
    return re;
}

} // namespace

ThemeFont ParseThemeFont(const QString &text) {
    ThemeFont font;
    const QRegularExpressionMatch m = FontExpression().match(text);
    if (!m.hasMatch()) {
        font.Face = QStringLiteral("Arial");
        font.Size = 10;
        font.Color = 0x0000FF;
        return font;
    }
    font.Face = m.captured(1);
    const QString sign = m.captured(2);
    // Sign holds '+' or '-' for a size relative to the widget's current one, or 0 for an absolute
    // size.
    font.Sign = sign.isEmpty() ? 0 : sign[0].unicode();
    font.Size = ReadInt32(m.captured(3));
    font.Style = uint8_t(ReadInt32(m.captured(4)) & 0xFF);
    const int64_t colour = ReadInt64Def(m.captured(5), 0xFF0000);
    // An all-ones colour, such as 0xFFFFFFFF, is kept as -1, which ApplyThemeFont takes as "leave
    // the colour"; converting it would give the real colour 0xFFFFFF instead.
    font.Color =
        (uint64_t(colour) & 0xFFFFFFFFull) == 0xFFFFFFFFull ? -1 : WebToPlatformColor(colour);
    return font;
}

ThemeBox ParseThemeBox(const QString &text) {
    ThemeBox box;
    const QRegularExpressionMatch m = BoxExpression().match(text);
    if (!m.hasMatch()) return box; // zero rectangle, red: a gap in the theme shows
    box.Left = ReadInt32(m.captured(1));
    box.Top = ReadInt32(m.captured(2));
    box.Width = ReadInt32(m.captured(3));
    box.Height = ReadInt32(m.captured(4));
    box.Color = ParseThemeColor(m.captured(5));
    return box;
}

ThemePair ParseThemePair(const QString &text) {
    ThemePair pair;
    const QRegularExpressionMatch m = PairExpression().match(text);
    if (!m.hasMatch()) return pair;
    pair.First = ReadInt32(m.captured(1));
    pair.Second = ReadInt32(m.captured(2));
    return pair;
}

// The reverse of ParseThemeFont: Arial, '+', 2, style 1 and platform 0x0000FF give "(Arial, +2,
// 0x01, 0xFF0000)", and a colour of -1 prints as FFFFFFFF.
QString ThemeFontText(const ThemeFont &font) {
    const uint32_t p = uint32_t(font.Color);
    const uint32_t web =
        font.Color == -1 ? 0xFFFFFFFFu : ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF);
    return QStringLiteral("(%1, %2, 0x%3, 0x%4)")
        .arg(font.Face,
             (font.Sign ? QString(QChar(font.Sign)) : QString()) + QString::number(font.Size),
             QString::number(font.Style, 16).rightJustified(2, u'0').toUpper(),
             QString::number(web, 16).rightJustified(6, u'0').toUpper());
}

float ThemeFontDamping(float s) {
    if (s <= 1.25f) return 1.0f;
    if (s <= 1.5f) return 0.95f;
    if (s <= 1.75f) return 0.9f;
    if (s <= 2.0f) return 0.85f;
    return 0.8f;
}

int32_t RoundHalfAway(float v) {
    const float r = std::round(v); // std::round rounds halves away from zero
    // A NaN fails both comparisons and gives the int32 minimum, as do values below the int32
    // range.
    if (!(r > -2147483648.0f)) return std::numeric_limits<int32_t>::min();
    if (!(r < 2147483648.0f)) return std::numeric_limits<int32_t>::max();
    return int32_t(r);
}

namespace {

int CurrentPointSize(const QFont &font) {
    if (font.pointSize() > 0) return font.pointSize();
    // Converts at 96 pixels per inch: 16 px gives 12 points. When the font has neither size set, 9
    // is used.
    if (font.pixelSize() > 0) return std::max(1, RoundHalfAway(font.pixelSize() * 72.0f / 96.0f));
    return 9;
}

void SetPointSize(QFont &font, int64_t size) {
    // Qt refuses sizes below 1 point; a theme that asks for one gets the smallest.
    font.setPointSize(int(std::clamp<int64_t>(size, 1, 1000)));
}

} // namespace

void ApplyThemeFont(QFont &font, QColor *colour, const ThemeFont &record, int flags, float scale) {
    if ((flags & tfFace) && !record.Face.isEmpty()) font.setFamily(record.Face);
    if (flags & tfSize) {
        const int64_t current = CurrentPointSize(font);
        int64_t size = record.Size;
        // Relative sizes apply to the current size: with 9 points, "-1" gives 8 and "+2" gives 11,
        // and a result below 1 is clamped to 1.
        if (record.Sign == u'-')
            size = current - record.Size;
        else if (record.Sign == u'+')
            size = current + record.Size;
        SetPointSize(font, size);
        const float s = ThemeScreenScale();
        // Rescales only when both the scale argument and the screen scale differ from 1: 10 points
        // at scale 1.5 on a 1.5 screen give 1.5 × 10 × 0.95 = 14.25, rounded to 14.
        if (scale != 1.0f && s != 1.0f) {
            const float n = float(CurrentPointSize(font));
            SetPointSize(font, RoundHalfAway(scale * n * ThemeFontDamping(s)));
        }
    }
    if ((flags & tfColor) && record.Color != -1 && colour) *colour = PlatformColor(record.Color);
    if (flags & tfStyle) {
        // Each bit sets its attribute and clears it when unset: 1 bold, 2 italic, 4 underline, 8
        // strike-out.
        font.setBold(record.Style & 1);
        font.setItalic(record.Style & 2);
        font.setUnderline(record.Style & 4);
        font.setStrikeOut(record.Style & 8);
    }
}

void ApplyThemeFont(QWidget *widget, const ThemeFont &record, int flags, float scale) {
    if (!widget) return;
    QFont font = widget->font();
    QColor colour = widget->palette().color(QPalette::WindowText);
    ApplyThemeFont(font, &colour, record, flags, scale);
    widget->setFont(font);
    // The text colour goes to the widget's palette through SetWidgetFontColor, in all three text
    // roles.
    if ((flags & tfColor) && record.Color != -1) SetWidgetFontColor(widget, record.Color);
}

void ApplyThemeBox(QWidget *widget, const ThemeBox &box) {
    if (!widget) return;
    const float s = ThemeScreenScale();
    // Box values are in 96-per-inch pixels: at a scale of 1.5, a Left of 5 gives 7.5, which rounds
    // to 8.
    widget->setGeometry(RoundHalfAway(box.Left * s), RoundHalfAway(box.Top * s),
                        RoundHalfAway(box.Width * s), RoundHalfAway(box.Height * s));
    SetWidgetBackColor(widget, box.Color);
}

void SetWidgetBackColor(QWidget *widget, int32_t platformColour) {
    if (!widget) return;
    QPalette p = widget->palette();
    const QColor c = PlatformColor(platformColour);
    p.setColor(QPalette::Window, c);
    p.setColor(QPalette::Base, c);
    widget->setPalette(p);
    // Without automatic filling, the Window colour would not paint the widget's background; Base
    // covers fields and lists.
    widget->setAutoFillBackground(true);
}

void SetWidgetFontColor(QWidget *widget, int32_t platformColour) {
    if (!widget) return;
    QPalette p = widget->palette();
    const QColor c = PlatformColor(platformColour);
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::Text, c);
    p.setColor(QPalette::ButtonText, c);
    widget->setPalette(p);
}
