// qbtool lang: one interface text by id, looked up as the program does after its start-up step
// (table chosen by LangDll, source mode, missing-id marks, arguments).
#include "Command.h"

#include "startup/Lang.h"

namespace {

// The same text serves as the registered usage and as Usage's message. The --table line shows the
// rule that RunLang applies: the file name without its 8-unit tail "x32.lang" becomes LangDll.
const char kUsage[] =
    "lang ID [--table FILE | --folder DIR [--langdll CODE]] [--mode N] [--dbg N] [ARG...]\n"
    "      --table FILE: LangDll names that table file (\"LangFRx32.lang\" gives LangFR);\n"
    "      --mode: source mode 0..4 (default 4); --dbg 1638 shows a missing id as ?id?;\n"
    "      ARG i fills %i%. Without a table the built-in English table answers";

// Declared ahead because RunLang calls it before its definition.
int Usage();

// The first argument must parse as an integer id. After it, options and text arguments may mix in
// any order. An unknown word, or an option with no value left, becomes a text argument.
int RunLang(const QStringList &input) {
    QStringList args = input;
    if (args.isEmpty()) return Usage();
    bool ok = false;
    const int id = args.takeFirst().toInt(&ok);
    if (!ok) {
        qbtool::err() << "qbtool lang: the id must be a number\n";
        return Usage();
    }
    TLangSettings settings;
    QString folder;
    QStringList textArgs;
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        if (a == QLatin1String("--table") && !args.isEmpty()) {
            const QString file = args.takeFirst();
            const qsizetype slash = file.lastIndexOf(u'/');
            // The folder is the part before the last slash, or "." for a bare name. For example,
            // "t/LangFRx32.lang" gives folder "t" and name "LangFRx32.lang"; with no slash, slash
            // is -1 and mid(0) keeps the whole name.
            folder = slash >= 0 ? file.left(slash) : QStringLiteral(".");
            const QString name = file.mid(slash + 1);
            if (!name.endsWith(QLatin1String("x32.lang"))) {
                qbtool::err() << "qbtool lang: a table file is named Lang<CODE>x32.lang\n";
                return Usage();
            }
            // chopped(8) drops "x32.lang", so "LangFRx32.lang" becomes "LangFR".
            settings.LangDll = name.chopped(8);
        } else if (a == QLatin1String("--folder") && !args.isEmpty()) {
            folder = args.takeFirst();
        } else if (a == QLatin1String("--langdll") && !args.isEmpty()) {
            settings.LangDll = args.takeFirst();
        } else if (a == QLatin1String("--mode") && !args.isEmpty()) {
            settings.LangSource_F = args.takeFirst().toInt();
        } else if (a == QLatin1String("--dbg") && !args.isEmpty()) {
            settings.DbgCode = args.takeFirst().toInt();
        } else {
            textArgs << a;
        }
    }
    // DefaultLangDll fills the name only when neither --table nor --langdll gave one.
    if (settings.LangDll.isEmpty()) settings.LangDll = DefaultLangDll();
    // With no folder, PrepareLang gets a path that does not exist and its warnings and errors are
    // silenced. Messages are printed only when a folder was given.
    PrepareLang(settings, folder.isEmpty() ? QStringLiteral("/nonexistent") : folder,
                [&](int kind, const QString &text) {
                    if (!folder.isEmpty())
                        qbtool::err() << (kind == 0 ? "Warning: " : "Error: ") << text << '\n';
                });
    TLangResources *lang = gLangResources.load();
    // PrepareLang may keep another source mode than the one asked for. This reports the refusal,
    // but the lookup still goes ahead in the mode that stayed.
    if (lang->Source() != settings.LangSource_F)
        qbtool::err() << "qbtool lang: mode " << settings.LangSource_F << " refused, mode "
                      << lang->Source() << " stays\n";
    // With text arguments the ArgList form fills %i% from them; without them the plain lookup is
    // used.
    qbtool::out() << (textArgs.isEmpty() ? GetLangString(id) : GetLangStringArgList(id, textArgs))
                  << '\n';
    FreeLang();
    return 0;
}

int Usage() {
    qbtool::err() << "usage: qbtool " << kUsage << '\n';
    return 2;
}

} // namespace

QB_COMMAND("lang", kUsage, RunLang);
