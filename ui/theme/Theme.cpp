/*
 * Holds the global theme record and reads it from, or writes it as, theme-file text. The
 * QB_THEME_KEYS list expands into ClearValues, ReadThemeIni and DumpThemeValues, so every key in
 * that list is cleared, read and dumped with its section, kind and default. Sizes, boxes and pairs
 * read from a file are clamped to fixed ranges. The image lists carry fixed names and sizes that
 * clearing and reading leave untouched.
 */
#include "ui/theme/Theme.h"

#include "ui/theme/ThemeIni.h"

#include <algorithm>

// The one theme record the rest of the program reads, such as the tip dialog's colours and default
// font.
TThemeData Theme;

namespace {

// Every list is 32 bits deep; only the name, the picture size and transparency differ.
TImageList MakeList(const char *name, int w, int h, bool transparent) {
    TImageList list;
    list.Name = QString::fromLatin1(name);
    list.Size = QSize(w, h);
    list.Depth = 32;
    list.Transparent = transparent;
    return list;
}

// Swaps the lowest and third bytes and drops the top byte. Platform 0x00332211 becomes web
// 0x112233, written "0x112233", padded to six upper-case digits.
QString WebText(int32_t platform) {
    const uint32_t p = uint32_t(platform);
    const uint32_t web = ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF);
    return QStringLiteral("0x") + QString::number(web, 16).rightJustified(6, u'0').toUpper();
}

// A colour goes through the theme colour parser; any other value is read as a plain 32-bit
// integer.
void Store(int32_t &field, const QString &text, bool colour) {
    field = colour ? ParseThemeColor(text) : ReadInt32(text);
}

// Theme files are user-made: a size or time read from one is kept within what a window can
// use, so that no later sum (a tab height added to a top) overflows.
int32_t BoundInt(const char *key, int32_t value) {
    struct Bound {
        const char *key;
        int32_t low, high;
    };
    static const Bound bounds[] = {
        {"PcMainTabHeight", 0, kMaxThemeTabHeight},
        {"PcSelectParamsTabHeight", 0, kMaxThemeTabHeight},
        {"SgFilesHeight", 0, kMaxThemeLength},
        {"AnimSearchingTimer", 10, 60000},
    };
    // The key is matched by exact name against the table; any other key passes unchanged. For
    // example, AnimSearchingTimer 5 becomes 10.
    for (const Bound &b : bounds)
        if (qstrcmp(b.key, key) == 0) return std::clamp(value, b.low, b.high);
    return value;
}

// Left and Top may be negative but sizes may not. The box colour is not bounded.
ThemeBox BoundBox(ThemeBox box) {
    box.Left = std::clamp(box.Left, -kMaxThemeLength, kMaxThemeLength);
    box.Top = std::clamp(box.Top, -kMaxThemeLength, kMaxThemeLength);
    box.Width = std::clamp(box.Width, 0, kMaxThemeLength);
    box.Height = std::clamp(box.Height, 0, kMaxThemeLength);
    return box;
}

ThemePair BoundPair(ThemePair pair) {
    pair.First = std::clamp(pair.First, -kMaxThemeLength, kMaxThemeLength);
    pair.Second = std::clamp(pair.Second, -kMaxThemeLength, kMaxThemeLength);
    return pair;
}

} // namespace

TThemeData::TThemeData()
    : ilStart(MakeList("ilStart", 140, 47, false)),
      ilMainTabs(MakeList("ilMainTabs", 24, 24, true)),
      ilTreeExCheckBox(MakeList("ilTreeExCheckBox", 15, 15, true)),
      ilStatsTabs(MakeList("ilStatsTabs", 9, 8, true)),
      ilProgressCell(MakeList("ilProgressCell", 66, 66, true)),
      ilColumn0(MakeList("ilColumn0", 18, 20, true)),
      ilIconGPNormal(MakeList("ilIconGPNormal", 48, 60, true)),
      ilIconGPSmall(MakeList("ilIconGPSmall", 24, 30, true)),
      ilTab(MakeList("ilTab", 200, 40, true)), ilTabClose(MakeList("ilTabClose", 18, 18, true)),
      ilIconCells(MakeList("ilIconCells", 16, 16, true)) {}

// Pointers into this record, in a fixed order; they stay valid as long as the record does.
QList<TImageList *> TThemeData::ImageLists() {
    return {&ilStart,        &ilMainTabs, &ilTreeExCheckBox, &ilStatsTabs,
            &ilProgressCell, &ilColumn0,  &ilIconGPNormal,   &ilIconGPSmall,
            &ilTab,          &ilTabClose, &ilIconCells};
}

// Each key field becomes value-initialised (zero, false or empty); the image lists keep their
// names and sizes.
void TThemeData::ClearValues() {
#define QB_THEME_CLEAR(section, name, kind, def) name = {};
    QB_THEME_KEYS(QB_THEME_CLEAR)
#undef QB_THEME_CLEAR
}

void ReadThemeIni(const TThemeIniFile &ini, TThemeData &theme, QString &vclStyle) {
#define QB_THEME_READ_COLOR(name, text) Store(theme.name, text, true);
// #name turns the field name into the key text that BoundInt's table matches.
#define QB_THEME_READ_INT(name, text)                                                              \
    Store(theme.name, text, false);                                                                \
    theme.name = BoundInt(#name, theme.name);
#define QB_THEME_READ_FLAG(name, text) theme.name = ReadInt32(text) != 0;
#define QB_THEME_READ_FONT(name, text) theme.name = ParseThemeFont(text);
#define QB_THEME_READ_BOX(name, text) theme.name = BoundBox(ParseThemeBox(text));
#define QB_THEME_READ_PAIR(name, text) theme.name = BoundPair(ParseThemePair(text));
// The TEXT kind goes to vclStyle, not into the theme record.
#define QB_THEME_READ_TEXT(name, text) vclStyle = text;
// A key missing from its section reads as the default text def, which then passes through the same
// parsing and bounds.
#define QB_THEME_READ(section, name, kind, def)                                                    \
    {                                                                                              \
        const QString text =                                                                       \
            ini.ReadString(QStringLiteral(#section), QStringLiteral(#name), QStringLiteral(def));  \
        QB_THEME_READ_##kind(name, text)                                                           \
    }
    QB_THEME_KEYS(QB_THEME_READ)
#undef QB_THEME_READ
}

// Writes lines in theme-file form. A "[section]" header is written whenever a key's section
// differs from the one before it, so keys of one section give a single header only when they are
// adjacent in QB_THEME_KEYS.
QStringList DumpThemeValues(const TThemeData &theme) {
    QStringList out;
    QString section;
    QString vcl;
#define QB_THEME_TEXT_COLOR(name) WebText(theme.name)
#define QB_THEME_TEXT_INT(name) QString::number(theme.name)
#define QB_THEME_TEXT_FLAG(name) QString::number(theme.name ? 1 : 0)
#define QB_THEME_TEXT_FONT(name) ThemeFontText(theme.name)
// Written as (Left, Top, Width, Height, colour), with the colour in web byte order.
#define QB_THEME_TEXT_BOX(name)                                                                    \
    QStringLiteral("(%1, %2, %3, %4, %5)")                                                         \
        .arg(theme.name.Left)                                                                      \
        .arg(theme.name.Top)                                                                       \
        .arg(theme.name.Width)                                                                     \
        .arg(theme.name.Height)                                                                    \
        .arg(WebText(theme.name.Color))
#define QB_THEME_TEXT_PAIR(name)                                                                   \
    QStringLiteral("(%1, %2)").arg(theme.name.First).arg(theme.name.Second)
// TEXT keys are never written out. Their expansion still sits inside the skipped branch, so vcl
// gives it something to compile against.
#define QB_THEME_TEXT_TEXT(name) vcl
#define QB_THEME_DUMP(sec, name, kind, def)                                                        \
    if (section != QLatin1String(#sec)) {                                                          \
        section = QStringLiteral(#sec);                                                            \
        out << QStringLiteral("[%1]").arg(section);                                                \
    }                                                                                              \
    if (QLatin1String(#kind) != QLatin1String("TEXT"))                                             \
        out << QStringLiteral(#name "=") + QB_THEME_TEXT_##kind(name);
    QB_THEME_KEYS(QB_THEME_DUMP)
#undef QB_THEME_DUMP
    return out;
}
