// Theme.ini reader and the theme value parsers on arbitrary bytes: the file is read into a
// theme record key by key (a bad integer must raise the conversion error, nothing else), and
// every value text goes through the colour, font, box and pair parsers.
#include "ui/theme/Theme.h"
#include "ui/theme/ThemeIni.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    TThemeIniFile ini;
    ini.Parse(bytes);
    TThemeData theme;
    QString style;
    try {
        ReadThemeIni(ini, theme, style);
    } catch (const EThemeConvertError &) {
    }
    const QString text = QString::fromUtf8(bytes.left(4096));
    ParseThemeColor(text);
    int32_t v32;
    int64_t v64;
    TryReadInt32(text, v32);
    TryReadInt64(text, v64);
    try {
        const ThemeFont f = ParseThemeFont(text);
        // What the writer makes of a record reads back to the same record.
        if (f.Face.size() < 200 && !(ParseThemeFont(ThemeFontText(f)) == f)) __builtin_trap();
    } catch (const EThemeConvertError &) {
    }
    try {
        ParseThemeBox(text);
    } catch (const EThemeConvertError &) {
    }
    try {
        ParseThemePair(text);
    } catch (const EThemeConvertError &) {
    }
    return 0;
}
