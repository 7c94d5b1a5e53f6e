/*
 * Turns the program's arguments into one command-line text, turns that text into
 * TCommandLineOptions, and tells an unattended caller what went wrong. BuildCommandLine quotes
 * each argument so that Tokens splits the text back into the same arguments. ParseCommandLine then
 * looks for each key only at the start of a token, reading yes flags, quoted values and word
 * values by prefix. The results sit in the global CommandLineOptions, which FailUnattendedRun also
 * marks with the run's exit code. Messages for the caller go to stderr, and to the log when gLogs
 * exists.
 */
#include "startup/CommandLine.h"

#include "core/Logs.h"
#include "platform/FileNames.h"
#include "startup/Lang.h"

#include <cstdio>

// Filled by ParseCommandLine(text); a key absent from the text leaves its field as it was.
TCommandLineOptions CommandLineOptions;

namespace {

// One argument of the command-line text: a run of characters up to a blank outside double quotes.
// Inside quotes, \" and \\ stand for a quote and a backslash (BuildCommandLine writes them so
// that one argument stays one token whatever it holds).
QStringList Tokens(const QString &text) {
    // Quotes stay in the token, and a quote only switches whether blanks end it. Example:
    // "Profile="a b" X" gives the tokens "Profile="a b"" and "X". An unclosed quote runs to the
    // end of the text.
    QStringList tokens;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        while (i < n && text[i].isSpace()) ++i;
        if (i >= n) break;
        const qsizetype start = i;
        bool quoted = false;
        while (i < n && (quoted || !text[i].isSpace())) {
            // An escaped quote is stepped over as a pair, so it does not end the quoted run;
            // outside quotes a backslash is an ordinary character.
            if (quoted && text[i] == u'\\' && i + 1 < n &&
                (text[i + 1] == u'"' || text[i + 1] == u'\\')) {
                i += 2;
                continue;
            }
            if (text[i] == u'"') quoted = !quoted;
            ++i;
        }
        tokens << text.mid(start, i - start);
    }
    return tokens;
}

// "Key=yes" at the start of an argument (further letters after "yes" do not matter).
bool HasYes(const QStringList &tokens, const char *key) {
    // The match is case-sensitive, and "Uninstall=yesno" also counts as yes.
    const QString prefix = QLatin1String(key) + QLatin1String("=yes");
    for (const QString &t : tokens)
        if (t.startsWith(prefix)) return true;
    return false;
}

// Key="value" at the start of an argument, value at least one character up to the closing quote;
// the first argument that has it counts. Null when none has.
QString QuotedValue(const QStringList &tokens, const char *key) {
    const QString prefix = QLatin1String(key) + QLatin1String("=\"");
    for (const QString &t : tokens) {
        if (!t.startsWith(prefix)) continue;
        QString value;
        for (qsizetype i = prefix.size(); i < t.size(); ++i) {
            const QChar c = t[i];
            if (c == u'\\' && i + 1 < t.size() && (t[i + 1] == u'"' || t[i + 1] == u'\\')) {
                value += t[++i];
            } else if (c == u'"') {
                if (!value.isEmpty()) return value;
                break;
            } else {
                value += c;
            }
        }
    }
    return QString();
}

void TakeQuoted(const QStringList &tokens, const char *key, QString &field) {
    const QString value = QuotedValue(tokens, key);
    // A null value means the key is absent, so the field keeps its earlier value.
    if (!value.isNull()) field = value;
}

bool IsWordChar(QChar c, bool dash) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
           (dash && u == '-');
}

// Key=word at the start of an argument (letters and digits, with dash also '-'). Null: none.
QString WordValue(const QStringList &tokens, const char *key, bool dash) {
    // The '=' in the prefix keeps "Sort" from matching "SortDesc=yes".
    const QString prefix = QLatin1String(key) + u'=';
    for (const QString &t : tokens) {
        if (!t.startsWith(prefix)) continue;
        qsizetype end = prefix.size();
        while (end < t.size() && IsWordChar(t[end], dash)) ++end;
        if (end > prefix.size()) return t.mid(prefix.size(), end - prefix.size());
    }
    return QString();
}

// Keys whose values BuildCommandLine always quotes, since QuotedValue reads them only in the
// Key="value" form.
bool IsQuotedValueKey(const QString &key) {
    static const QStringList keys = {QStringLiteral("Profile"), QStringLiteral("Export0"),
                                     QStringLiteral("Export1"), QStringLiteral("Export2"),
                                     QStringLiteral("SelectDir"), QStringLiteral("CopySel"),
                                     QStringLiteral("MoveSel")};
    return keys.contains(key);
}

// Text that cannot stand unquoted as one argument: a blank splits it, a quote or a backslash
// would be read as quoting.
bool NeedsQuotes(const QString &text) {
    for (QChar c : text)
        if (c.isSpace() || c == u'"' || c == u'\\') return true;
    return false;
}

QString Quoted(const QString &text) {
    QString out = QStringLiteral("\"");
    for (QChar c : text) {
        if (c == u'"' || c == u'\\') out += u'\\';
        out += c;
    }
    return out + u'"';
}

bool IsKeyName(const QString &key) {
    // A key name starts with an ASCII letter and holds only ASCII letters, digits and '_';
    // anything else is quoted as a plain argument.
    if (key.isEmpty() || !key[0].isLetter() || key[0].unicode() > 127) return false;
    for (QChar c : key)
        if (!IsWordChar(c, false) && c != u'_') return false;
    return true;
}

} // namespace

void ParseCommandLine(TCommandLineOptions &o, const QString &text) {
    // An empty text changes nothing, not even CommandLine.
    if (text.isEmpty()) return;
    o.CommandLine = text;
    // A key counts only at the start of an argument, so a value (a profile name, a path) never
    // sets another key.
    const QStringList t = Tokens(text);
    o.Uninstall = HasYes(t, "Uninstall");
    TakeQuoted(t, "Profile", o.Profile);
    TakeQuoted(t, "Export0", o.Export0);
    TakeQuoted(t, "Export1", o.Export1);
    TakeQuoted(t, "Export2", o.Export2);
    const QString sort = WordValue(t, "Sort", false);
    if (!sort.isNull()) o.Sort = sort;
    o.SearchDuplFolders = HasYes(t, "SearchDuplFolders");
    o.SortDesc = HasYes(t, "SortDesc");
    TakeQuoted(t, "SelectDir", o.SelectDir);
    const QString col = WordValue(t, "SelectCol", true);
    if (!col.isNull())
        o.SelectCol = col == QStringLiteral("all")     ? 2147483647
                      : col == QStringLiteral("all-1") ? -1
                                                       : 0;
    o.HideFilesAll = HasYes(t, "HideFilesAll");
    o.SelectInv = HasYes(t, "SelectInv");
    o.RecycleBin = HasYes(t, "RecycleBin");
    // The automation's file jobs: copy or move the marked items to a folder, delete them.
    TakeQuoted(t, "CopySel", o.CopyTo);
    TakeQuoted(t, "MoveSel", o.MoveTo);
    o.DeleteMarked = HasYes(t, "DeleteSel");
    o.AutoStart = HasYes(t, "AutoStart");
    o.AutoClose = HasYes(t, "AutoClose");
    const QString state = WordValue(t, "WindowState", true);
    if (!state.isNull())
        o.WindowState = state == QStringLiteral("minimized")   ? -1
                        : state == QStringLiteral("maximized") ? 1
                                                               : 0;
}

void ParseCommandLine(const QString &text) {
    ParseCommandLine(CommandLineOptions, text);
}

bool IsUnattendedRun(const TCommandLineOptions &o) {
    // Uninstall wins: with it set, AutoStart and AutoClose do not make the run unattended.
    return o.AutoStart && o.AutoClose && !o.Uninstall;
}

bool IsUnattendedRun() {
    return IsUnattendedRun(CommandLineOptions);
}

void FailUnattendedRun(int32_t code, const QString &why) {
    // The first nonzero code is kept; later failures still log and print but do not change it.
    if (CommandLineOptions.UnattendedExit == 0) CommandLineOptions.UnattendedExit = code;
    if (gLogs)
        gLogs->Log(QStringLiteral("CommandLine"), __LINE__, QStringLiteral("FailUnattendedRun"),
                   QStringLiteral("The unattended run ends (exit code %1)").arg(code), llError,
                   why);
    // simplified() folds newlines and runs of blanks, so each message stays one stderr line.
    if (why.isEmpty())
        std::fprintf(stderr, "quellbrook: exit code %d\n", int(code));
    else
        std::fprintf(stderr, "quellbrook: %s (exit code %d)\n", qUtf8Printable(why.simplified()),
                     int(code));
    std::fflush(stderr);
}

void TellUnattendedCaller(const QString &what) {
    if (gLogs)
        gLogs->Log(QStringLiteral("CommandLine"), __LINE__, QStringLiteral("TellUnattendedCaller"),
                   QStringLiteral("Told to the caller"), llWarning, what);
    std::fprintf(stderr, "quellbrook: %s\n", qUtf8Printable(what.simplified()));
    std::fflush(stderr);
}

QString MoreInTheLogText(qsizetype n) {
    const QString text = GetLangStringArg(19722, QString::number(n));
    // When the language table gives no text, an English fallback still names the count.
    return text.isEmpty() ? QStringLiteral("... and %1 more (the log names each).").arg(n) : text;
}

void TellUnattendedCallerBounded(const QStringList &lines) {
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Only the first kNamedForCaller lines reach stderr. The rest go only to the log, and are
        // lost when there is no gLogs. Example: with kNamedForCaller + 3 lines, the caller's last
        // line reports 3 more.
        if (i < kNamedForCaller) {
            TellUnattendedCaller(lines[i]);
        } else if (gLogs) {
            gLogs->Log(QStringLiteral("CommandLine"), __LINE__,
                       QStringLiteral("TellUnattendedCaller"),
                       QStringLiteral("Logged, not told to the caller"), llWarning, lines[i]);
        }
    }
    if (lines.size() > kNamedForCaller)
        TellUnattendedCaller(MoreInTheLogText(lines.size() - kNamedForCaller));
}

QString BuildCommandLine(const QStringList &arguments) {
    QStringList parts;
    for (const QString &arg : arguments) {
        const qsizetype eq = arg.indexOf(u'=');
        // eq > 0 leaves an argument that starts with '=' to the plain path below.
        if (eq > 0 && IsKeyName(arg.left(eq))) {
            const QString key = arg.left(eq);
            const QString value = arg.mid(eq + 1);
            const QString inner = value.mid(1, value.size() - 2);
            // Passed through only when the inner text needs no escape, so QuotedValue reads it
            // back unchanged. Profile="My set" stays as it is, Profile=My set becomes Profile="My
            // set", and a value a"b becomes "a\"b".
            const bool alreadyQuoted = value.size() >= 2 && value.startsWith(u'"') &&
                                       value.endsWith(u'"') && !inner.contains(u'"') &&
                                       !inner.contains(u'\\');
            if (alreadyQuoted) {
                parts << arg; // already in the quoted form
            } else if (!value.isEmpty() && (IsQuotedValueKey(key) || NeedsQuotes(value))) {
                parts << key + u'=' + Quoted(value);
            } else {
                parts << arg;
            }
            continue;
        }
        // A plain argument with a blank, quote or backslash is quoted whole, so Tokens keeps it
        // one token.
        parts << (NeedsQuotes(arg) ? Quoted(arg) : arg);
    }
    return parts.join(u' ');
}

QString BuildCommandLine(int argc, char **argv) {
    // The program's own path is no part of the text: a folder named "Uninstall=yes" on the way
    // to the program must not set that key.
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << platform::NameFromBytes(QByteArray(argv[i]));
    return BuildCommandLine(arguments);
}

QString CommandLineOptionsText(const TCommandLineOptions &o) {
    // One Key=value line per field, each ending in a newline. CopyTo, MoveTo and DeleteMarked
    // appear under their command-line keys CopySel, MoveSel and DeleteSel, and values are written
    // unquoted.
    auto b = [](bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); };
    QStringList lines;
    lines << QStringLiteral("CommandLine=") + o.CommandLine
          << QStringLiteral("Uninstall=") + b(o.Uninstall) << QStringLiteral("Profile=") + o.Profile
          << QStringLiteral("Export0=") + o.Export0 << QStringLiteral("Export1=") + o.Export1
          << QStringLiteral("Export2=") + o.Export2 << QStringLiteral("Sort=") + o.Sort
          << QStringLiteral("SearchDuplFolders=") + b(o.SearchDuplFolders)
          << QStringLiteral("SortDesc=") + b(o.SortDesc)
          << QStringLiteral("SelectDir=") + o.SelectDir
          << QStringLiteral("SelectCol=%1").arg(o.SelectCol)
          << QStringLiteral("HideFilesAll=") + b(o.HideFilesAll)
          << QStringLiteral("SelectInv=") + b(o.SelectInv)
          << QStringLiteral("RecycleBin=") + b(o.RecycleBin)
          << QStringLiteral("AutoStart=") + b(o.AutoStart)
          << QStringLiteral("CopySel=") + o.CopyTo << QStringLiteral("MoveSel=") + o.MoveTo
          << QStringLiteral("DeleteSel=") + b(o.DeleteMarked)
          << QStringLiteral("AutoClose=") + b(o.AutoClose)
          << QStringLiteral("WindowState=%1").arg(o.WindowState);
    return lines.join(u'\n') + u'\n';
}
