// qbtool log write|decode: writes records into a log folder and closes the log (so that it is
// packed into Logs.zip), and prints a log's records as text with the scrambling undone.
#include "Command.h"

#include "core/ExceptionEx.h"
#include "core/LogReader.h"
#include "core/Logs.h"

namespace {

// Shared by the log command's registration, its usage errors and both sub-commands.
const char kUsage[] =
    "log write [--index N] [--plain] FOLDER [--deferred] [--repeat UNITS] LEVEL:TEXT ...\n"
    "      LEVEL is Info, Warning, Error, Debug, DebugRel, Init, Verbose or a number;\n"
    "      --deferred and --repeat (TEXT repeated to UNITS units) apply to the next record\n"
    "  log decode [--brief] Logs.zip|Logs.dat";

// Names are compared case-insensitively against each single bit from 1 up to llVerbose, so a name
// always yields one bit. Anything else is parsed with base 0: "0x10" is read as hex 16, "010" as
// octal 8 and "10" as decimal.
bool ParseLevel(const QString &text, uint32_t &level) {
    for (uint32_t bit = 1; bit <= llVerbose; bit <<= 1) {
        if (text.compare(TLogs::GetLevelName(bit), Qt::CaseInsensitive) == 0) {
            level = bit;
            return true;
        }
    }
    bool ok = false;
    level = text.toUInt(&ok, 0);
    return ok;
}

// Options are read only before FOLDER. The level index defaults to 2 and scrambling is on unless
// --plain is given. An unknown leading option returns 2 before any log is created. A non-numeric
// --index converts to 0.
int RunWrite(QStringList args) {
    int32_t index = 2;
    bool scramble = true;
    while (!args.isEmpty() && args[0].startsWith(QStringLiteral("--"))) {
        const QString option = args.takeFirst();
        if (option == QStringLiteral("--plain")) {
            scramble = false;
        } else if (option == QStringLiteral("--index") && !args.isEmpty()) {
            index = args.takeFirst().toInt();
        } else {
            qbtool::err() << "qbtool log write: unknown option " << option << '\n';
            return 2;
        }
    }
    if (args.isEmpty()) {
        qbtool::err() << "usage: qbtool " << kUsage << '\n';
        return 2;
    }
    const QString folder = args.takeFirst();
    TLogs *log = nullptr;
    // When the TLogs constructor throws ExceptionEx, its description is printed and 1 is returned
    // with no records written.
    try {
        log = new TLogs(index, scramble, folder);
    } catch (const ExceptionEx &e) {
        qbtool::err() << e.Description << '\n';
        return 1;
    }
    int written = 0;
    bool deferred = false;
    int repeat = 0;
    int rc = 0;
    // --deferred and --repeat affect only the next LEVEL:TEXT and are reset after it is logged.
    while (!args.isEmpty()) {
        const QString arg = args.takeFirst();
        if (arg == QStringLiteral("--deferred")) {
            deferred = true;
            continue;
        }
        if (arg == QStringLiteral("--repeat") && !args.isEmpty()) {
            repeat = args.takeFirst().toInt();
            continue;
        }
        const qsizetype colon = arg.indexOf(u':');
        uint32_t level = 0;
        // A colon index of 0 or less rejects both text with no colon (-1) and an empty level
        // (":x"). The first bad record stops the loop, and earlier records stay logged. The log is
        // still closed, and 2 is returned afterwards.
        if (colon <= 0 || !ParseLevel(arg.left(colon), level)) {
            qbtool::err() << "qbtool log write: not LEVEL:TEXT: " << arg << '\n';
            rc = 2;
            break;
        }
        QString text = arg.mid(colon + 1);
        // The text is repeated and then cut to exactly repeat units. For example, "ab" with repeat
        // 5 grows to "ababab" and is cut to "ababa". Empty text is skipped because the loop would
        // never end.
        if (repeat > 0 && !text.isEmpty()) {
            QString longText;
            longText.reserve(repeat);
            while (longText.size() < repeat) longText += text;
            text = longText.left(repeat);
        }
        log->Log(QStringLiteral("qbtool"), __LINE__, QStringLiteral("RunWrite"), text, level,
                 QString(), -1, deferred);
        ++written;
        deferred = false;
        repeat = 0;
    }
    // The log is closed before the summary is printed. The summary counts records passed to Log,
    // not records confirmed on disk.
    delete log;
    qbtool::out() << "passed " << written << " record(s) to the log at level index " << index
                  << (scramble ? ", scrambled" : ", readable") << "; closed into " << folder
                  << "/Logs.zip\n";
    return rc;
}

// Long lines keep their head and tail so that cut signs and ends stay visible.
QString Shorten(const QString &line) {
    // Lines of up to 120 units print unchanged. A 200-unit line keeps its first 40 and last 40
    // units around a marker that names the 120 units left out.
    constexpr qsizetype kKeep = 40;
    if (line.size() <= 3 * kKeep) return line;
    return line.left(kKeep) +
           QStringLiteral(u" \u27e8%1 units\u27e9 ").arg(line.size() - 2 * kKeep) +
           line.right(kKeep);
}

// --brief is recognised only as the first argument, and exactly one path must follow it.
int RunDecode(QStringList args) {
    bool brief = false;
    if (!args.isEmpty() && args[0] == QStringLiteral("--brief")) {
        brief = true;
        args.removeFirst();
    }
    if (args.size() != 1) {
        qbtool::err() << "usage: qbtool " << kUsage << '\n';
        return 2;
    }
    QByteArray bytes;
    QString error;
    // On a read failure the reader's own error text is printed and 1 is returned.
    if (!ReadLogBytes(args[0], bytes, error)) {
        qbtool::err() << "qbtool log decode: " << error << '\n';
        return 1;
    }
    const TLogContent content = ParseLog(bytes);
    size_t scrambled = 0;
    for (const TLogRecordText &r : content.Records) scrambled += r.Scrambled ? 1 : 0;
    qbtool::out() << "# " << bytes.size() << " bytes, first bytes "
                  << bytes.left(8).toHex(' ').toUpper() << '\n'
                  << "# byte-order mark FF FE: " << (content.HasBom ? "yes" : "no") << '\n'
                  << "# " << content.Records.size() << " record(s), " << scrambled
                  << " scrambled (framed by 8D 1A 6D DC 97 88 ... 97 88 6D DC 8D 1A)\n";
    // Units after the last complete record are reported as a count only; they are not printed.
    if (content.TrailingUnits > 0)
        qbtool::out() << "# " << content.TrailingUnits
                      << " unit(s) at the end belong to no complete record\n";
    for (const TLogRecordText &r : content.Records) {
        QString text = r.Text;
        // Each record's text ends with an extra CRLF. For example, "a\r\nb\r\n\r\n" is chopped to
        // "a\r\nb\r\n" and split into "a", "b" and "", and the empty last piece is dropped below.
        if (text.endsWith(QStringLiteral("\r\n")))
            text.chop(2); // the empty line that closes each record
        QStringList lines = text.split(QStringLiteral("\r\n"));
        if (lines.size() > 1 && lines.last().isEmpty()) lines.removeLast();
        // The brief header gives the size of the full record text, including the CRLFs that were
        // chopped.
        if (brief) qbtool::out() << "# record " << r.Id << ": " << r.Text.size() << " units\n";
        for (const QString &line : lines) qbtool::out() << (brief ? Shorten(line) : line) << '\n';
        qbtool::out() << '\n';
    }
    return 0;
}

// Only "write" and "decode" are dispatched. Anything else, including no arguments, prints the
// usage and returns 2.
int RunLog(const QStringList &args) {
    if (!args.isEmpty() && args[0] == QStringLiteral("write")) return RunWrite(args.mid(1));
    if (!args.isEmpty() && args[0] == QStringLiteral("decode")) return RunDecode(args.mid(1));
    qbtool::err() << "usage: qbtool " << kUsage << '\n';
    return 2;
}

} // namespace

QB_COMMAND("log", kUsage, RunLog);
