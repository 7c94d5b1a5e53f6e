/*
 * Converts between QString text and code pages given by number, through iconv. The page number is
 * mapped to an iconv name, and each conversion descriptor is wrapped in a scoped Converter.
 * Characters or bytes that iconv rejects are not dropped: an undefined single byte becomes the
 * character of the same number where the rules allow, and '?' stands in otherwise.
 */
#include "platform/CodePage.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace platform {
namespace {

QByteArray IconvName(int codePage) {
    switch (codePage) {
    case 65001: return "UTF-8";
    case 20127: return "ASCII";
    case 28591: return "ISO-8859-1";
    case 1200: return "UTF-16LE";
    // Any other number becomes "CP" plus the number, e.g. 1252 gives "CP1252", leaving iconv_open
    // to decide whether it exists.
    default: return "CP" + QByteArray::number(codePage);
    }
}

class Converter {
public:
    Converter(const char *to, const char *from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (ok()) iconv_close(cd_);
    }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    // Converts one unit of input (in, inLen); false when it cannot be converted.
    bool One(const char *in, size_t inLen, QByteArray &out) {
        char buffer[16];
        char *src = const_cast<char *>(in);
        char *dst = buffer;
        size_t left = sizeof buffer;
        // Resets the shift state so each unit converts on its own, independent of earlier calls.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        const size_t r = iconv(cd_, &src, &inLen, &dst, &left);
        // Also fails when iconv left input unconsumed, such as a surrogate pair the page cannot
        // hold.
        if (r == size_t(-1) || inLen != 0) return false;
        out.append(buffer, int(sizeof buffer - left));
        return true;
    }
    // Converts as much as possible; returns the number of input bytes consumed.
    size_t Run(const char *in, size_t inLen, QByteArray &out) {
        char buffer[4096];
        char *src = const_cast<char *>(in);
        size_t remaining = inLen;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        while (remaining > 0) {
            char *dst = buffer;
            size_t left = sizeof buffer;
            const size_t r = iconv(cd_, &src, &remaining, &dst, &left);
            out.append(buffer, int(sizeof buffer - left));
            // E2BIG only means the 4096-byte buffer filled; it has been appended and the loop goes
            // on. Any other error stops at the rejected byte, which the caller handles.
            if (r == size_t(-1) && errno != E2BIG) break;
        }
        return inLen - remaining;
    }

private:
    iconv_t cd_;
};

} // namespace

bool IsCodePageKnown(int codePage) {
    if (codePage <= 0) return false;
    Converter c("UTF-16LE", IconvName(codePage).constData());
    return c.ok();
}

QByteArray UnicodeToCodePage(const QString &text, int codePage) {
    QByteArray out;
    Converter c(IconvName(codePage).constData(), "UTF-16LE");
    const char16_t *units = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype n = text.size();
    out.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        const bool pair =
            QChar::isHighSurrogate(units[i]) && i + 1 < n && QChar::isLowSurrogate(units[i + 1]);
        // A surrogate pair is handed to iconv as one 4-byte unit, and its low half is skipped
        // after it.
        const size_t bytes = pair ? 4 : 2;
        // ASCII is copied directly, without the converter.
        if (units[i] < 0x80) {
            out.append(char(units[i]));
        } else if (!c.ok() || !c.One(reinterpret_cast<const char *>(units + i), bytes, out)) {
            // Single-byte pages keep their undefined bytes as the characters of the same number.
            if (units[i] >= 0x80 && units[i] <= 0xFF && c.ok()) {
                const char b = char(units[i]);
                QByteArray probe;
                Converter back("UTF-16LE", IconvName(codePage).constData());
                // If the page defines this byte, writing it would read back as a different
                // character, so '?' is used; only a byte the page leaves undefined stands for
                // itself.
                if (!back.One(&b, 1, probe))
                    out.append(b);
                else
                    out.append('?');
            } else {
                out.append('?');
            }
        }
        if (pair) ++i;
    }
    return out;
}

QString CodePageToUnicode(const QByteArray &bytes, int codePage) {
    Converter c("UTF-16LE", IconvName(codePage).constData());
    QByteArray utf16;
    const char *data = bytes.constData();
    size_t at = 0;
    const size_t n = size_t(bytes.size());
    while (at < n) {
        // Without a converter each byte is taken alone: ASCII as is, anything else as '?'.
        if (!c.ok()) {
            const char16_t u = uchar(data[at]) < 0x80 ? char16_t(uchar(data[at])) : u'?';
            utf16.append(reinterpret_cast<const char *>(&u), 2);
            ++at;
            continue;
        }
        const size_t used = c.Run(data + at, n - at, utf16);
        at += used;
        // Run stopped short: the rejected byte becomes the character of its own value, and
        // conversion resumes after it.
        if (at < n) {
            // An undefined byte (or a cut double-byte sequence): the character of that number.
            const char16_t u = char16_t(uchar(data[at]));
            utf16.append(reinterpret_cast<const char *>(&u), 2);
            ++at;
        }
    }
    // The accumulated bytes are UTF-16LE, so the length in characters is half the byte count.
    return QString(reinterpret_cast<const QChar *>(utf16.constData()), utf16.size() / 2);
}

} // namespace platform
