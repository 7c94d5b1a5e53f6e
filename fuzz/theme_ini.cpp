// Theme.ini reader and the theme value parsers on arbitrary bytes: the file is read into a
// theme record key by key (a bad integer must raise the conversion error, nothing else), every
// value text goes through the colour, font, box and pair parsers, and the values read are put on
// real widgets (the demonstration form, the hint, the message dialog) as the windows do, offscreen.
#include "ui/Hint.h"
#include "ui/Msgdlg.h"
#include "ui/ThemeDemo.h"
#include "ui/theme/Theme.h"
#include "ui/theme/ThemeIni.h"

#include <QApplication>
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace {

QApplication &App() {
    static int argc = 1;
    static char name[] = "fuzz_theme_ini";
    static char *argv[] = {name, nullptr};
    static QApplication *app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

// What the windows do with the values: fonts, colours, tab heights, boxes and borders.
void ApplyToWidgets(const TThemeData &theme) {
    App();
    static TfThemeDemo *form = [] {
        auto *f = new TfThemeDemo;
        f->resize(1100, 700);
        return f;
    }();
    static TfHint *hint = new TfHint;
    Theme = theme;
    form->ApplyThemeValues();
    hint->ShowText(QStringLiteral("hint"), QRect(), 0, 100000, 100000, false);
    hint->StopTimer();
    TfMsgDlg dialog(nullptr, nullptr, -1, -1, Confirmation, QStringLiteral("Delete this?"));
    QWidget box;
    ApplyThemeBox(&box, theme.ImagesRollover);
    ApplyThemeBox(&box, theme.SensibilityRollover);
}

} // namespace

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
    ApplyToWidgets(theme);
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
