// qbtool path encode|decode and errcode: the name round trip between bytes and program text, and
// the Windows code the program compares for an errno value.
#include "Command.h"

#include "platform/ErrorCodes.h"
#include "platform/FileNames.h"

namespace {

// Reads "\uXXXX" and "\xHH" escapes; other characters stand for themselves.
// In text mode \xHH gives the character U+00HH; in byte mode it gives the byte HH.
bool ReadHex(const QString &s, qsizetype at, int digits, uint32_t &value) {
    if (at + digits > s.size()) return false;
    bool ok = false;
    value = s.mid(at, digits).toUInt(&ok, 16);
    return ok;
}

bool UnescapeText(const QString &in, QString &out) {
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == u'\\' && i + 1 < in.size() && in[i + 1] == u'u') {
            uint32_t v = 0;
            if (!ReadHex(in, i + 2, 4, v)) return false;
            out.append(QChar(char16_t(v)));
            i += 5;
        } else if (in[i] == u'\\' && i + 1 < in.size() && in[i + 1] == u'\\') {
            out.append(u'\\');
            ++i;
        } else {
            out.append(in[i]);
        }
    }
    return true;
}

// Plain text is collected in run and converted to UTF-8 each time an escape is met, so "é\xff"
// gives C3 A9 FF.
bool UnescapeBytes(const QString &in, QByteArray &out) {
    QString run; // plain characters, encoded together so surrogate pairs stay whole
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == u'\\' && i + 1 < in.size() && (in[i + 1] == u'x' || in[i + 1] == u'\\')) {
            out.append(run.toUtf8());
            run.clear();
            if (in[i + 1] == u'\\') {
                out.append('\\');
                ++i;
                continue;
            }
            uint32_t v = 0;
            if (!ReadHex(in, i + 2, 2, v)) return false;
            // v is at most 0xFF because only two hex digits are read.
            out.append(char(v));
            i += 3;
        } else {
            run.append(in[i]);
        }
    }
    out.append(run.toUtf8());
    return true;
}

// Gives printable ASCII as itself, doubles a backslash and writes every other byte as lowercase
// \xhh, so the output can be passed back to "path decode".
QString EscapedBytes(const QByteArray &b) {
    QString s;
    for (const char c : b) {
        const auto u = uchar(c);
        if (u == '\\')
            s += QStringLiteral("\\\\");
        else if (u >= 0x20 && u < 0x7F)
            s += QChar(u);
        else
            s += QStringLiteral("\\x%1").arg(u, 2, 16, QChar(u'0'));
    }
    return s;
}

QString UnitEscape(char16_t u) {
    return QStringLiteral("\\u") + QString::number(u, 16).toUpper().rightJustified(4, u'0');
}

// Lone surrogates (bytes that were not UTF-8) and control characters are shown as \uXXXX;
// a valid surrogate pair is one character and printed as it is.
QString EscapedText(const QString &t) {
    QString s;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t[i];
        // A valid pair is copied before the lone-surrogate test below, so only unpaired surrogates
        // get escaped.
        if (c.isHighSurrogate() && i + 1 < t.size() && t[i + 1].isLowSurrogate()) {
            s += c;
            s += t[++i];
        } else if (c == u'\\') {
            s += QStringLiteral("\\\\");
        } else if (c.isSurrogate() || c.unicode() < 0x20 || c.unicode() == 0x7F) {
            s += UnitEscape(c.unicode());
        } else {
            s += c;
        }
    }
    return s;
}

int RunPath(const QStringList &args) {
    // Exactly a verb and one argument; anything else prints the usage and returns 2.
    if (args.size() != 2 ||
        (args[0] != QLatin1String("encode") && args[0] != QLatin1String("decode"))) {
        qbtool::err() << "usage: qbtool path encode TEXT | path decode BYTES\n"
                         "  TEXT may hold \\uXXXX escapes (lone surrogates \\uDC80..\\uDCFF stand "
                         "for bad bytes);\n"
                         "  BYTES may hold \\xHH escapes.\n";
        return 2;
    }
    if (args[0] == QLatin1String("encode")) {
        QString text;
        if (!UnescapeText(args[1], text)) {
            qbtool::err() << "qbtool path: bad \\u escape\n";
            return 2;
        }
        const QByteArray bytes = platform::NameToBytes(text);
        qbtool::out() << "hex: " << QString::fromLatin1(bytes.toHex(' ')) << '\n'
                      << "bytes: " << EscapedBytes(bytes) << '\n';
        return 0;
    }
    QByteArray bytes;
    if (!UnescapeBytes(args[1], bytes)) {
        qbtool::err() << "qbtool path: bad \\x escape\n";
        return 2;
    }
    const QString text = platform::NameFromBytes(bytes);
    QString units;
    // Each UTF-16 unit is printed as four hex digits and then uppercased, so "é" shows as "00E9"
    // and a character outside the BMP shows as two units.
    for (const QChar c : text) units += QStringLiteral("%1 ").arg(c.unicode(), 4, 16, QChar(u'0'));
    qbtool::out() << "text: " << EscapedText(text) << '\n'
                  << "utf16: " << units.trimmed().toUpper() << '\n';
    return 0;
}

int RunErrCode(const QStringList &args) {
    bool ok = false;
    // Base 0 accepts "0x11" (17) and a leading 0 as octal; a wrong argument count leaves ok false,
    // so it ends in the usage message.
    const int err = args.size() == 1 ? args[0].toInt(&ok, 0) : 0;
    if (!ok || err < 0) {
        qbtool::err() << "usage: qbtool errcode ERRNO\n";
        return 2;
    }
    const uint32_t code = platform::WinErrorFromErrno(err);
    // Prints the code as eight hex digits, then in decimal, then its text.
    qbtool::out() << QStringLiteral("0x%1 (%2) %3\n")
                         .arg(code, 8, 16, QChar(u'0'))
                         .arg(code)
                         .arg(platform::WinErrorText(code));
    return 0;
}

} // namespace

QB_COMMAND("path", "path encode TEXT | path decode BYTES   (name bytes <-> program text)", RunPath);
QB_COMMAND("errcode", "errcode ERRNO   (the Windows code and text of an errno value)", RunErrCode);
