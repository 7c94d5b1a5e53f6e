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

namespace {

// The bytes of the character that starts with unit u (below 0x80 handled by the callers); next is
// the unit after it (0 at the end), taken as the low half when u and next form a pair. Returns
// how many bytes were written to o (at most 4); *pair tells whether next was used.
inline int EncodeUnit(char16_t u, char16_t next, char *o, bool *pair) {
    *pair = false;
    char32_t cp = u;
    if (QChar::isHighSurrogate(u) && QChar::isLowSurrogate(next)) {
        cp = QChar::surrogateToUcs4(u, next);
        *pair = true;
    } else if (u >= 0xDC80 && u <= 0xDCFF) {
        o[0] = char(u - 0xDC00); // a byte that was not valid UTF-8
        return 1;
    } else if (QChar::isSurrogate(u)) {
        cp = 0xFFFD; // a lone surrogate typed by the user has no byte form
    }
    if (cp < 0x800) {
        o[0] = char(0xC0 | (cp >> 6));
        o[1] = char(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        o[0] = char(0xE0 | (cp >> 12));
        o[1] = char(0x80 | ((cp >> 6) & 0x3F));
        o[2] = char(0x80 | (cp & 0x3F));
        return 3;
    }
    o[0] = char(0xF0 | (cp >> 18));
    o[1] = char(0x80 | ((cp >> 12) & 0x3F));
    o[2] = char(0x80 | ((cp >> 6) & 0x3F));
    o[3] = char(0x80 | (cp & 0x3F));
    return 4;
}

// Walks the byte form of texts joined end to end, one byte at a time, without making it.
class JoinedNameBytes {
public:
    JoinedNameBytes(const QStringView *parts, size_t count) : part_(parts), end_(parts + count) {
        SkipEmptyParts();
    }
    // The next unit when it is ASCII and no bytes of a character are pending; else -1.
    int PeekAscii() const {
        if (at_ < pending_ || part_ == end_) return -1;
        const char16_t u = part_->utf16()[pos_];
        return u < 0x80 ? int(u) : -1;
    }
    void SkipAscii() { Advance(1); }
    // The next byte, or -1 at the end.
    int Next() {
        if (at_ < pending_) return int(uint8_t(bytes_[at_++]));
        if (part_ == end_) return -1;
        const char16_t u = part_->utf16()[pos_];
        if (u < 0x80) {
            Advance(1);
            return int(u);
        }
        bool pair = false;
        pending_ = EncodeUnit(u, UnitAfter(), bytes_, &pair);
        Advance(pair ? 2 : 1);
        at_ = 1;
        return int(uint8_t(bytes_[0]));
    }

private:
    // The unit after the current one, in this part or the next non-empty one; 0 at the end.
    char16_t UnitAfter() const {
        if (pos_ + 1 < part_->size()) return part_->utf16()[pos_ + 1];
        for (const QStringView *p = part_ + 1; p != end_; ++p)
            if (!p->isEmpty()) return p->utf16()[0];
        return 0;
    }
    void Advance(int units) {
        while (units-- > 0)
            if (++pos_ == part_->size()) {
                ++part_;
                pos_ = 0;
                SkipEmptyParts();
            }
    }
    void SkipEmptyParts() {
        while (part_ != end_ && part_->isEmpty()) ++part_;
    }
    const QStringView *part_;
    const QStringView *end_;
    qsizetype pos_ = 0;
    char bytes_[4] = {};
    int pending_ = 0, at_ = 0;
};

} // namespace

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
        bool pair = false;
        o += EncodeUnit(u, i + 1 < n ? s[i + 1] : char16_t(0), o, &pair);
        if (pair) ++i;
    }
    out.truncate(o - out.constData());
    return out;
}

int CompareNameBytes(std::initializer_list<QStringView> a, std::initializer_list<QStringView> b) {
    JoinedNameBytes x(a.begin(), a.size()), y(b.begin(), b.size());
    for (;;) {
        // Most names are ASCII: those units are their own bytes.
        const int ax = x.PeekAscii(), ay = y.PeekAscii();
        if (ax >= 0 && ay >= 0) {
            if (ax != ay) return ax < ay ? -1 : 1;
            x.SkipAscii();
            y.SkipAscii();
            continue;
        }
        const int cx = x.Next(), cy = y.Next();
        if (cx != cy) return cx < cy ? -1 : 1; // the end (-1) sorts first
        if (cx < 0) return 0;
    }
}

QUrl FileUrlOfName(const QString &path) {
    // Unreserved characters and the path's separators stay; every other byte is escaped.
    const QByteArray encoded = NameToBytes(path).toPercentEncoding("/");
    return QUrl::fromEncoded(QByteArrayLiteral("file://") + encoded, QUrl::StrictMode);
}

QString FileUrlToName(const QUrl &url) {
    if (url.scheme() != QLatin1String("file")) return QString();
    const QString host = url.host();
    if (!host.isEmpty() && host != QLatin1String("localhost")) return QString();
    return NameFromBytes(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

} // namespace platform
