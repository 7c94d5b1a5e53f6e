#include "startup/CommandLine.h"

#include "platform/FileNames.h"

#include <QRegularExpression>

TCommandLineOptions CommandLineOptions;

namespace {

// The regular-expression engine refuses text with unpaired surrogates (a name byte that is not
// UTF-8 becomes one, see platform/FileNames.h) and would match nothing. The subject stands each
// such unit in by U+FFFD, unit for unit, and captures are cut from the original text, so a value
// keeps its exact bytes.
QString MatchSubject(const QString &text) {
    QString subject = text;
    for (qsizetype i = 0; i < subject.size(); ++i) {
        const QChar c = subject[i];
        if (c.isHighSurrogate() && i + 1 < subject.size() && subject[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate()) subject[i] = QChar(0xFFFD);
    }
    return subject;
}

// Capture group 1 of the first match, or a null text when the pattern does not match.
QString Capture(const QString &text, const QString &subject, const QString &pattern) {
    const QRegularExpression re(pattern);
    const QRegularExpressionMatch m = re.match(subject);
    if (!m.hasMatch()) return QString();
    const QString value = text.mid(m.capturedStart(1), m.capturedLength(1));
    return value.isNull() ? QStringLiteral("") : value;
}

bool HasYes(const QString &subject, const char *key) {
    // "Key=yes[^a-zA-Z0-9]?": the optional class restricts nothing, so "yes" suffices.
    return subject.contains(QLatin1String(key) + QLatin1String("=yes"));
}

void TakeQuoted(const QString &text, const QString &subject, const char *key, QString &field) {
    const QString value =
        Capture(text, subject, QLatin1String(key) + QLatin1String("=\"([^\"]+)\""));
    if (!value.isNull()) field = value;
}

bool IsQuotedValueKey(const QString &key) {
    static const QStringList keys = {QStringLiteral("Profile"), QStringLiteral("Export0"),
                                     QStringLiteral("Export1"), QStringLiteral("Export2"),
                                     QStringLiteral("SelectDir")};
    return keys.contains(key);
}

bool HasBlank(const QString &text) {
    for (QChar c : text)
        if (c.isSpace()) return true;
    return false;
}

} // namespace

void ParseCommandLine(TCommandLineOptions &o, const QString &text) {
    if (text.isEmpty()) return;
    o.CommandLine = text;
    // The text is matched as it is: the program's texts are Unicode throughout, so there is no
    // 8-bit round trip that could change a value.
    const QString s = MatchSubject(text);
    o.Uninstall = HasYes(s, "Uninstall");
    TakeQuoted(text, s, "Profile", o.Profile);
    TakeQuoted(text, s, "Export0", o.Export0);
    TakeQuoted(text, s, "Export1", o.Export1);
    TakeQuoted(text, s, "Export2", o.Export2);
    const QString sort = Capture(text, s, QStringLiteral("Sort=([a-zA-Z0-9]+)"));
    if (!sort.isNull()) o.Sort = sort;
    o.SearchDuplFolders = HasYes(s, "SearchDuplFolders");
    o.SortDesc = HasYes(s, "SortDesc");
    TakeQuoted(text, s, "SelectDir", o.SelectDir);
    const QString col = Capture(text, s, QStringLiteral("SelectCol=([a-zA-Z0-9\\-]+)"));
    if (!col.isNull())
        o.SelectCol = col == QStringLiteral("all")     ? 2147483647
                      : col == QStringLiteral("all-1") ? -1
                                                       : 0;
    o.HideFilesAll = HasYes(s, "HideFilesAll");
    o.SelectInv = HasYes(s, "SelectInv");
    o.RecycleBin = HasYes(s, "RecycleBin");
    o.AutoStart = HasYes(s, "AutoStart");
    o.AutoClose = HasYes(s, "AutoClose");
    const QString state = Capture(text, s, QStringLiteral("WindowState=([a-zA-Z0-9\\-]+)"));
    if (!state.isNull())
        o.WindowState = state == QStringLiteral("minimized")   ? -1
                        : state == QStringLiteral("maximized") ? 1
                                                               : 0;
}

void ParseCommandLine(const QString &text) {
    ParseCommandLine(CommandLineOptions, text);
}

QString BuildCommandLine(const QStringList &arguments) {
    QStringList parts;
    for (const QString &arg : arguments) {
        const qsizetype eq = arg.indexOf(u'=');
        static const QRegularExpression keyRe(QStringLiteral("^[A-Za-z][A-Za-z0-9_]*$"));
        if (eq > 0 && keyRe.match(arg.left(eq)).hasMatch()) {
            const QString key = arg.left(eq);
            const QString value = arg.mid(eq + 1);
            const bool quoted = value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"');
            if (!quoted && !value.isEmpty() && (IsQuotedValueKey(key) || HasBlank(value))) {
                parts << key + QStringLiteral("=\"") + value + u'"';
                continue;
            }
            parts << arg;
            continue;
        }
        parts << (HasBlank(arg) ? u'"' + arg + u'"' : arg);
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
          << QStringLiteral("AutoClose=") + b(o.AutoClose)
          << QStringLiteral("WindowState=%1").arg(o.WindowState);
    return lines.join(u'\n') + u'\n';
}
