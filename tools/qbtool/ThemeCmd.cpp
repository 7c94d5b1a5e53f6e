// qbtool theme: the theme value parsers and the theme applier.
//   theme parse-font TEXT          the parsed font record
//   theme parse-box TEXT           the box record, and the box at the screen scale
//   theme apply DIR [--scale S] [--screenshot OUT.png]
//                                  applies the theme folder DIR to the demonstration form and
//                                  prints the list counts; with --screenshot saves the form
//   theme bbcode TEXT              the runs a BBCode text renders into
#include "Command.h"

#include "startup/Quellbrook.h"
#include "ui/Bbcode2richedit.h"
#include "ui/ImageData.h"
#include "ui/ThemeDemo.h"
#include "ui/theme/ThemeApplier.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextBlock>
#include <QTextEdit>

namespace {

// Formats the value as "0x" and upper-case hex padded to at least six digits. For example, 255
// gives "0x0000FF". A negative value, cast to uint32_t, gives all eight digits, so -1 prints
// "0xFFFFFFFF".
QString ColourText(int32_t platform) {
    return QStringLiteral("0x") +
           QString::number(uint32_t(platform), 16).rightJustified(6, u'0').toUpper();
}

// Exit code 2 when there is not exactly one argument, 1 when ParseThemeFont throws
// EThemeConvertError, 0 after all four fields are printed.
int ParseFont(const QStringList &args) {
    if (args.size() != 1) {
        qbtool::err() << "usage: qbtool theme parse-font TEXT\n";
        return 2;
    }
    try {
        const ThemeFont f = ParseThemeFont(args[0]);
        qbtool::out() << "face     \"" << f.Face << "\"\n";
        qbtool::out() << "size     "
                      << (f.Sign == u'-'   ? "relative -"
                          : f.Sign == u'+' ? "relative +"
                                           : "absolute ")
                      << f.Size << '\n';
        // Style is read as bit flags: 1 bold, 2 italic, 4 underline, 8 strike-out. For example,
        // Style 5 prints "0x05 (bold underline)". Higher bits show only in the hex value.
        QStringList styles;
        if (f.Style & 1) styles << QStringLiteral("bold");
        if (f.Style & 2) styles << QStringLiteral("italic");
        if (f.Style & 4) styles << QStringLiteral("underline");
        if (f.Style & 8) styles << QStringLiteral("strike-out");
        qbtool::out() << "style    0x"
                      << QString::number(f.Style, 16).rightJustified(2, u'0').toUpper()
                      << (styles.isEmpty() ? QString()
                                           : QStringLiteral(" (") + styles.join(u' ') + u')')
                      << '\n';
        // A Color of -1 means the font keeps its colour. Any other value is printed through
        // ColourText.
        qbtool::out() << "colour   "
                      << (f.Color == -1
                              ? QStringLiteral("keep")
                              : ColourText(f.Color) +
                                    QStringLiteral(" (platform order, red in the low byte)"))
                      << '\n';
        return 0;
    } catch (const EThemeConvertError &e) {
        qbtool::err() << "conversion error: " << e.what() << '\n';
        return 1;
    }
}

int ParseBox(const QStringList &args) {
    if (args.size() != 1) {
        qbtool::err() << "usage: qbtool theme parse-box TEXT\n";
        return 2;
    }
    try {
        const ThemeBox b = ParseThemeBox(args[0]);
        qbtool::out() << "box      " << b.Left << ' ' << b.Top << ' ' << b.Width << ' ' << b.Height
                      << " colour " << ColourText(b.Color) << '\n';
        // Each field is multiplied by the factor and rounded with RoundHalfAway. The factors
        // include halfway cases: Left 3 at 1.5 gives 4.5 before rounding.
        for (float s : {1.0f, 1.25f, 1.5f, 2.0f})
            qbtool::out() << "scale " << s << "  " << RoundHalfAway(b.Left * s) << ' '
                          << RoundHalfAway(b.Top * s) << ' ' << RoundHalfAway(b.Width * s) << ' '
                          << RoundHalfAway(b.Height * s) << '\n';
        return 0;
    } catch (const EThemeConvertError &e) {
        qbtool::err() << "conversion error: " << e.what() << '\n';
        return 1;
    }
}

int Apply(const QStringList &args) {
    QString dir, shot;
    // Any word that is not a recognised option with a following value is taken as DIR, and the
    // last such word wins. A trailing "--scale" or "--screenshot" with no value therefore becomes
    // DIR itself. ScreenScaleFactor is set here, before the theme is applied.
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--screenshot") && i + 1 < args.size())
            shot = args[++i];
        else if (args[i] == QLatin1String("--scale") && i + 1 < args.size())
            ScreenScaleFactor = args[++i].toFloat();
        else
            dir = args[i];
    }
    // A QApplication, not just a core application, is required because a widget form is built and
    // may be grabbed.
    if (dir.isEmpty() || !qobject_cast<QApplication *>(QCoreApplication::instance())) {
        qbtool::err() << "usage: qbtool theme apply DIR [--scale S] [--screenshot OUT.png]\n";
        return 2;
    }
    const QFileInfo info(dir);
    // The themes folder becomes DIR's parent. The theme is then named by DIR's last component,
    // info.fileName(), when ApplyTheme is called.
    SetThemesFolderOverride(info.absoluteDir().absolutePath());
    // The theme's log messages go to stderr as "method: description [dump]". The numeric argument
    // is ignored.
    SetThemeLogSink([](const QString &method, const QString &description, uint32_t,
                       const QString &dump) {
        qbtool::err() << method << ": " << description
                      << (dump.isEmpty() ? QString() : QStringLiteral(" [") + dump + u']') << '\n';
    });
    // The container is made only when none exists yet, so an existing one is reused.
    if (!dmContainer) dmContainer = std::make_unique<TdmContainer>();
    TThemes *themes = LoadThemeFonts();
    Themes = themes;
    TfThemeDemo form;
    try {
        ApplyTheme(*themes, info.fileName(), TThemeTargets::FromWindow(&form));
    } catch (const EThemeConvertError &e) {
        qbtool::err() << "theme not applied: " << e.what() << '\n';
        UnloadThemeFonts(themes);
        delete themes;
        return 1;
    }
    // The form's own theme values are applied only after ApplyTheme has set up the shared Theme
    // state that the prints below read.
    form.ApplyThemeValues();
    qbtool::out() << "theme        " << themes->Name << '\n';
    qbtool::out() << "style        "
                  << (themes->StyleActive ? ActiveStyleName() : QStringLiteral("(system)")) << '\n';
    // One line per image list: the name padded to 18 columns, the image count, then the image
    // width x height.
    for (const TImageList *list : Theme.ImageLists())
        qbtool::out() << QString(list->Name).leftJustified(18) << list->Count() << " x "
                      << list->Size.width() << 'x' << list->Size.height() << '\n';
    qbtool::out() << "pictures     imFond " << (Theme.pictFond ? "yes" : "no") << ", imFondGrey "
                  << (Theme.pictFondGrey ? "yes" : "no") << '\n';
    if (!shot.isEmpty()) {
        // The form is shown and pending events are processed before grab(), so the grabbed image
        // is of a laid-out, painted form.
        form.show();
        QApplication::processEvents();
        const QImage image = form.grab().toImage();
        // The screenshot's folder is created first; image.save() fails when the folder is missing.
        QDir().mkpath(QFileInfo(shot).absolutePath());
        if (!image.save(shot)) {
            qbtool::err() << "cannot write " << shot << '\n';
            return 1;
        }
        qbtool::out() << "screenshot   " << shot << " (" << image.width() << 'x' << image.height()
                      << ")\n";
    }
    // Fonts are unloaded while the themes object still exists, the global is cleared, and only
    // then is the object deleted.
    UnloadThemeFonts(themes);
    Themes = nullptr;
    delete themes;
    return 0;
}

// Renders the BBCode text into a QTextEdit through TBBCode2RichEdit, then prints every fragment of
// every block. A fragment is reported bold when its weight is at least QFont::Bold. Alignment is
// printed as the integer value of the block's Qt::Alignment flags.
int Bbcode(const QStringList &args) {
    if (args.size() != 1 || !qobject_cast<QApplication *>(QCoreApplication::instance())) {
        qbtool::err() << "usage: qbtool theme bbcode TEXT\n";
        return 2;
    }
    QTextEdit edit;
    TBBCode2RichEdit writer(&edit);
    writer.AddText(args[0], false);
    for (QTextBlock b = edit.document()->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const QTextCharFormat cf = f.charFormat();
            qbtool::out() << '"' << f.text() << "\" "
                          << (cf.fontWeight() >= QFont::Bold ? "bold " : "")
                          << (cf.fontItalic() ? "italic " : "")
                          << (cf.fontUnderline() ? "underline " : "")
                          << (cf.fontStrikeOut() ? "strike " : "") << cf.foreground().color().name()
                          << ' ' << cf.fontPointSize() << "pt align "
                          << int(b.blockFormat().alignment()) << '\n';
        }
    return 0;
}

// Dispatches on the first word and passes the remaining words to the subcommand. With no
// arguments, value(0) is an empty string, so the general usage line is printed and the exit code
// is 2.
int RunTheme(const QStringList &args) {
    const QString sub = args.value(0);
    if (sub == QLatin1String("parse-font")) return ParseFont(args.mid(1));
    if (sub == QLatin1String("parse-box")) return ParseBox(args.mid(1));
    if (sub == QLatin1String("apply")) return Apply(args.mid(1));
    if (sub == QLatin1String("bbcode")) return Bbcode(args.mid(1));
    qbtool::err() << "usage: qbtool theme parse-font TEXT | parse-box TEXT | apply DIR [--scale S] "
                     "[--screenshot OUT.png] | bbcode TEXT\n";
    return 2;
}

} // namespace

// Registers the command under "theme" with its one-line help text and RunTheme as the handler.
QB_COMMAND(
    "theme",
    "theme parse-font TEXT | parse-box TEXT | apply DIR [--screenshot OUT.png] | bbcode TEXT",
    RunTheme);
