/*
 * Makes hidden parts of a text visible by copying it one UTF-16 unit at a time. Valid surrogate
 * pairs and ordinary characters are kept unchanged. Stray bytes, lone surrogates, controls and
 * invisible formatting characters become hex escapes.
 */
#include "ui/VisibleText.h"

namespace {

// Characters that change the order of the text around them or draw nothing at all.
bool IsHiddenFormat(char16_t c) {
    return c == 0x061C || c == 0x180E || c == 0x200B || c == 0x200E ||
           c == 0x200F || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x2069) ||
           c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB);
}

QString Hex(uint value, int digits) {
    return QString::number(value, 16).toUpper().rightJustified(digits, u'0');
}

} // namespace

QString VisibleText(const QString &text, bool keepLineBreaks) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text[i + 1].unicode())) {
            out += text[i];
            out += text[++i];
            continue;
        }
        // This range is checked before the general surrogate test because it lies inside the low
        // surrogates. Unit 0xDCE9 becomes byte E9 and is written "\xE9".
        if (c >= 0xDC80 && c <= 0xDCFF) { // one byte of a name that is not UTF-8
            out += QStringLiteral("\\x") + Hex(c - 0xDC00, 2);
        } else if (QChar::isSurrogate(c)) {
            out += QStringLiteral("\\u") + Hex(c, 4);
        } else if (keepLineBreaks && (c == u'\n' || c == u'\r' || c == u'\t')) {
            out += QChar(c);
        } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) {
            out += QStringLiteral("\\x") + Hex(c, 2);
        } else if (IsHiddenFormat(c)) {
            out += QStringLiteral("\\u") + Hex(c, 4);
        } else {
            out += QChar(c);
        }
    }
    return out;
}
