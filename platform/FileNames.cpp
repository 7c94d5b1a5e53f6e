#include "platform/FileNames.h"

namespace platform {

QString NameFromBytes(const char *bytes, qsizetype length) {
    const auto *s = reinterpret_cast<const unsigned char *>(bytes);
    QString out;
    out.reserve(length);
    qsizetype i = 0;
    while (i < length) {
        const unsigned char b = s[i];
        if (b < 0x80) {
            out.append(QChar(b));
            ++i;
            continue;
        }
        int need = 0;
        char32_t cp = 0, min = 0;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
            cp = b & 0x1F;
            min = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            cp = b & 0x0F;
            min = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            cp = b & 0x07;
            min = 0x10000;
        }
        bool ok = need > 0;
        for (int k = 1; ok && k <= need; ++k) {
            if (i + k >= length || (s[i + k] & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Overlong forms, UTF-16 surrogates and values beyond U+10FFFF are not valid UTF-8.
        if (ok && (cp < min || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)) ok = false;
        if (!ok) {
            out.append(QChar(char16_t(0xDC00 + b)));
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            out.append(QChar(QChar::highSurrogate(cp)));
            out.append(QChar(QChar::lowSurrogate(cp)));
        } else {
            out.append(QChar(char16_t(cp)));
        }
        i += need + 1;
    }
    return out;
}

QString NameFromBytes(const QByteArray &bytes) {
    return NameFromBytes(bytes.constData(), bytes.size());
}

QByteArray NameToBytes(const QString &name) {
    return NameToBytes(QStringView(name));
}

QByteArray NameToBytes(QStringView name) {
    // At most 3 bytes per UTF-16 unit (a surrogate pair gives 4 for 2): written through a
    // pointer into a buffer of that size, then cut to length.
    const qsizetype n = name.size();
    QByteArray out(n * 3, Qt::Uninitialized);
    char *o = out.data();
    const char16_t *s = name.utf16();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = s[i];
        if (u < 0x80) {
            *o++ = char(u);
            continue;
        }
        char32_t cp = u;
        if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(s[i + 1])) {
            cp = QChar::surrogateToUcs4(u, s[i + 1]);
            ++i;
        } else if (u >= 0xDC80 && u <= 0xDCFF) {
            *o++ = char(u - 0xDC00); // a byte that was not valid UTF-8
            continue;
        } else if (QChar::isSurrogate(u)) {
            cp = 0xFFFD; // a lone surrogate typed by the user has no byte form
        }
        if (cp < 0x800) {
            *o++ = char(0xC0 | (cp >> 6));
            *o++ = char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            *o++ = char(0xE0 | (cp >> 12));
            *o++ = char(0x80 | ((cp >> 6) & 0x3F));
            *o++ = char(0x80 | (cp & 0x3F));
        } else {
            *o++ = char(0xF0 | (cp >> 18));
            *o++ = char(0x80 | ((cp >> 12) & 0x3F));
            *o++ = char(0x80 | ((cp >> 6) & 0x3F));
            *o++ = char(0x80 | (cp & 0x3F));
        }
    }
    out.truncate(o - out.constData());
    return out;
}

} // namespace platform
