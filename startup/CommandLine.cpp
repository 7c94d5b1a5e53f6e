#include "startup/CommandLine.h"

#include "platform/FileNames.h"

#include <QRegularExpression>

TCommandLineOptions CommandLineOptions;

namespace {

// Capture group 1 of the first match, or a null text when the pattern does not match.
QString Capture(const QString &subject, const QString &pattern) {
    const QRegularExpression re(pattern);
    const QRegularExpressionMatch m = re.match(subject);
    return m.hasMatch() ? m.captured(1) : QString();
}

bool HasYes(const QString &subject, const char *key) {
    // "Key=yes[^a-zA-Z0-9]?": the optional class restricts nothing, so "yes" suffices.
    return subject.contains(QLatin1String(key) + QLatin1String("=yes"));
}

void TakeQuoted(const QString &subject, const char *key, QString &field) {
    const QString value = Capture(subject, QLatin1String(key) + QLatin1String("=\"([^\"]+)\""));
    if (!value.isNull())
        field = value;
}

bool IsQuotedValueKey(const QString &key) {
    static const QStringList keys = {QStringLiteral("Profile"), QStringLiteral("Export0"), QStringLiteral("Export1"),
                                     QStringLiteral("Export2"), QStringLiteral("SelectDir")};
    return keys.contains(key);
}

bool HasBlank(const QString &text) {
    for (QChar c : text)
        if (c.isSpace())
            return true;
    return false;
}

} // namespace

void ParseCommandLine(TCommandLineOptions &o, const QString &text) {
    if (text.isEmpty())
        return;
    o.CommandLine = text;
    // The text is matched as it is: the program's texts are Unicode throughout, so there is no
    // 8-bit round trip that could change a value.
    const QString &s = text;
    o.Uninstall = HasYes(s, "Uninstall");
    TakeQuoted(s, "Profile", o.Profile);
    TakeQuoted(s, "Export0", o.Export0);
    TakeQuoted(s, "Export1", o.Export1);
    TakeQuoted(s, "Export2", o.Export2);
    const QString sort = Capture(s, QStringLiteral("Sort=([a-zA-Z0-9]+)"));
    if (!sort.isNull())
        o.Sort = sort;
    o.SearchDuplFolders = HasYes(s, "SearchDuplFolders");
    o.SortDesc = HasYes(s, "SortDesc");
    TakeQuoted(s, "SelectDir", o.SelectDir);
    const QString col = Capture(s, QStringLiteral("SelectCol=([a-zA-Z0-9\\-]+)"));
    if (!col.isNull())
        o.SelectCol = col == QStringLiteral("all") ? 2147483647 : col == QStringLiteral("all-1") ? -1 : 0;
    o.HideFilesAll = HasYes(s, "HideFilesAll");
    o.SelectInv = HasYes(s, "SelectInv");
    o.RecycleBin = HasYes(s, "RecycleBin");
    o.AutoStart = HasYes(s, "AutoStart");
    o.AutoClose = HasYes(s, "AutoClose");
    const QString state = Capture(s, QStringLiteral("WindowState=([a-zA-Z0-9\\-]+)"));
    if (!state.isNull())
        o.WindowState = state == QStringLiteral("minimized") ? -1 : state == QStringLiteral("maximized") ? 1 : 0;
}

void ParseCommandLine(const QString &text) { ParseCommandLine(CommandLineOptions, text); }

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
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << platform::NameFromBytes(QByteArray(argv[i]));
    return BuildCommandLine(arguments);
}

QString CommandLineOptionsText(const TCommandLineOptions &o) {
    auto b = [](bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); };
    QStringList lines;
    lines << QStringLiteral("CommandLine=") + o.CommandLine << QStringLiteral("Uninstall=") + b(o.Uninstall)
          << QStringLiteral("Profile=") + o.Profile << QStringLiteral("Export0=") + o.Export0
          << QStringLiteral("Export1=") + o.Export1 << QStringLiteral("Export2=") + o.Export2
          << QStringLiteral("Sort=") + o.Sort << QStringLiteral("SearchDuplFolders=") + b(o.SearchDuplFolders)
          << QStringLiteral("SortDesc=") + b(o.SortDesc) << QStringLiteral("SelectDir=") + o.SelectDir
          << QStringLiteral("SelectCol=%1").arg(o.SelectCol) << QStringLiteral("HideFilesAll=") + b(o.HideFilesAll)
          << QStringLiteral("SelectInv=") + b(o.SelectInv) << QStringLiteral("RecycleBin=") + b(o.RecycleBin)
          << QStringLiteral("AutoStart=") + b(o.AutoStart) << QStringLiteral("AutoClose=") + b(o.AutoClose)
          << QStringLiteral("WindowState=%1").arg(o.WindowState);
    return lines.join(u'\n') + u'\n';
}
