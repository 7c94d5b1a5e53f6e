// qbtool md5, base64 and scramble: the program's codings of a text given on the command line
// (as UTF-8 bytes for MD5 and Base64, as UTF-16 units for the scrambler).
#include "Command.h"

#include "core/Base64.h"
#include "core/CharCrypt.h"
#include "core/ExceptionEx.h"
#include "core/Md5.h"

#include <cstdio>

namespace {

// Hashes the argument's UTF-8 bytes and prints the result on one line. Any other argument count
// prints the usage and returns 2.
int RunMd5(const QStringList &args) {
    if (args.size() != 1) {
        qbtool::err() << "usage: qbtool md5 TEXT\n";
        return 2;
    }
    // The hasher is created before the hash and destroyed after it, so each run uses a fresh one.
    Md5 *md5 = nullptr;
    Md5::Create(md5);
    qbtool::out() << Md5::HashString(md5, args[0].toUtf8()) << '\n';
    Md5::Destroy(md5);
    return 0;
}

int RunBase64(const QStringList &arguments) {
    QStringList args = arguments;
    bool url = false;
    bool decode = false;
    // Leading options are read until the first argument that does not start with "--". An unknown
    // option clears the list, which ends the loop and, with no text left, leads to the usage.
    // Example: "--url --decode QUJD" sets both flags and keeps "QUJD" as the text.
    while (!args.isEmpty() && args[0].startsWith(QStringLiteral("--"))) {
        const QString option = args.takeFirst();
        if (option == QStringLiteral("--url"))
            url = true;
        else if (option == QStringLiteral("--decode"))
            decode = true;
        else
            args.clear();
    }
    if (args.size() != 1) {
        qbtool::err() << "usage: qbtool base64 [--url] [--decode] TEXT\n";
        return 2;
    }
    QByteArray text = args[0].toUtf8();
    if (!decode) {
        const QByteArray encoded = Base64EncodeAnsi(text);
        qbtool::out() << (url ? Base64ToUrlSafe(encoded) : encoded) << '\n';
        return 0;
    }
    if (url) {
        // The program never decodes the URL-safe form; the tool maps it back for convenience.
        text.replace('-', '+').replace('_', '/');
    }
    const QByteArray clear = Base64DecodeAnsi(text);
    // The decoded bytes need not be UTF-8, so they go to stdout raw. The text stream is flushed
    // first so that anything it still buffers comes out before them.
    qbtool::out().flush();
    std::fwrite(clear.constData(), 1, size_t(clear.size()), stdout);
    std::fputc('\n', stdout);
    return 0;
}

int RunScramble(const QStringList &arguments) {
    QStringList args = arguments;
    bool random = true;
    int repeat = 0;
    // Options work as in base64, except that --repeat takes the next argument as its count. An
    // unknown option, or --repeat with nothing after it, ends the loop with an empty list and so
    // the usage. A count that is not a number reads as 0 and leaves the text as given.
    while (!args.isEmpty() && args[0].startsWith(QStringLiteral("--"))) {
        const QString option = args.takeFirst();
        if (option == QStringLiteral("--fixed")) {
            random = false;
        } else if (option == QStringLiteral("--repeat") && !args.isEmpty()) {
            repeat = args.takeFirst().toInt();
        } else {
            args.clear();
            break;
        }
    }
    if (args.size() != 1) {
        qbtool::err() << "usage: qbtool scramble [--fixed] [--repeat UNITS] TEXT\n";
        return 2;
    }
    QString text = args[0];
    // The text is repeated and cut to exactly that many UTF-16 units: "ab" with --repeat 5 builds
    // "ababab" and keeps "ababa". An empty text stays empty.
    if (repeat > 0 && !text.isEmpty()) {
        QString longText;
        while (longText.size() < repeat) longText += text;
        text = longText.left(repeat);
    }
    QString encoded;
    // An encoding failure prints the exception's description with the unit count and returns 1,
    // with nothing on stdout.
    try {
        CharCrypt::EncodeText(encoded, text, random);
    } catch (const ExceptionEx &e) {
        qbtool::err() << e.Description << " (" << text.size() << " units)\n";
        return 1;
    }
    // Decoding the log form back and comparing it with the input checks the round trip. A mismatch
    // prints DIFFERENT and makes the exit code 1.
    QString back;
    CharCrypt::DecodeLogForm(reinterpret_cast<const char16_t *>(encoded.utf16()), encoded.size(),
                             back);
    qbtool::out() << "units: " << text.size() << " -> " << encoded.size() << '\n';
    // The first two units are shown as four hex digits each, with their XOR printed as the length.
    // After them come at most 32 of the remaining units, with "..." when more remain.
    qbtool::out() << "header: " << QString::number(encoded[0].unicode(), 16).rightJustified(4, u'0')
                  << ' ' << QString::number(encoded[1].unicode(), 16).rightJustified(4, u'0')
                  << "  (length " << (encoded[0].unicode() ^ encoded[1].unicode()) << ")\n";
    qbtool::out() << "scrambled:";
    const qsizetype shown = qMin<qsizetype>(encoded.size() - 2, 32);
    for (qsizetype i = 0; i < shown; ++i)
        qbtool::out() << ' '
                      << QString::number(encoded[i + 2].unicode(), 16).rightJustified(4, u'0');
    if (shown < encoded.size() - 2) qbtool::out() << " ...";
    qbtool::out() << '\n';
    qbtool::out() << "decoded back: " << (back == text ? "identical" : "DIFFERENT") << '\n';
    return back == text ? 0 : 1;
}

} // namespace

QB_COMMAND("md5", "md5 TEXT", RunMd5);
QB_COMMAND("base64", "base64 [--url] [--decode] TEXT", RunBase64);
QB_COMMAND("scramble", "scramble [--fixed] [--repeat UNITS] TEXT   (log form of the text)",
           RunScramble);
