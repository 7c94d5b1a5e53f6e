/*
 * Implements the text helpers: tag enclosing and extraction, XOR of byte strings, UTF-8 decoding
 * with NUL trimming, accent folding and normalisation, and two edit-distance routines.
 * SameTextFuzzy chains a length pre-check, case folding and one of the two distance routines,
 * choosing the bit-vector one when both texts fit in a 64-bit word. MatchNameFuzzy routes to the
 * wildcard matcher or to SameTextFuzzy.
 */
#include "core/FuzzyText.h"

#include "core/ExceptionEx.h"
#include "core/Logs.h"
#include "core/Masks.h"

#include <QLocale>

#include <algorithm>
#include <memory>

namespace {
QString ClosingTag(const QString &open, const QString &close) {
    if (!close.isEmpty()) return close;
    // Both tags empty give "/" as the closing tag.
    return open.left(1) + QLatin1Char('/') + open.mid(1);
}
} // namespace

QString EncloseInTags(const QString &value, const QString &open, const QString &close) {
    return open + value + ClosingTag(open, close);
}

QString ExtractValueStr(const QString &text, const QString &open, const QString &close) {
    const QString closing = ClosingTag(open, close);
    // An empty opening tag is never found, as the platform's substring search has it.
    const qsizetype at = open.isEmpty() ? -1 : text.indexOf(open);
    // The closing tag is searched only after the opening tag, so they cannot overlap. from is also
    // computed on failure, but it is used only after a match.
    const qsizetype from = at + open.size();
    const qsizetype end = at < 0 ? -1 : text.indexOf(closing, from);
    if (end < 0)
        throw ExceptionEx(QStringLiteral("LibGen"), __LINE__, QStringLiteral("ExtractValueStr"),
                          QStringLiteral("No Match"), llWarning,
                          open + QStringLiteral("...") + closing, -1);
    return text.mid(from, end - from);
}

void XorBytesWithKey(QByteArray &data, const QByteArray &key, int start) {
    const qsizetype k = key.size();
    if (k == 0) return;
    char *d = data.data(); // detaches: the caller's copy alone changes
    const char *kk = key.constData();
    // Maps start into 0..k-1 even when it is negative: start -1 with k 4 gives (-1 + 4) % 4 = 3.
    qsizetype j = ((qsizetype(start) % k) + k) % k;
    for (qsizetype i = 0, n = data.size(); i < n; ++i) {
        d[i] = char(d[i] ^ kk[j]);
        if (++j == k) j = 0;
    }
}

void TrimTrailingNuls(QString &text) {
    qsizetype n = text.size();
    while (n > 0 && text[n - 1].isNull()) --n;
    text.truncate(n);
}

QString Utf8BytesToStr(const char *bytes, int n, bool trim) {
    // A null pointer or n of 0 or less gives an empty string.
    QString s = n > 0 && bytes ? QString::fromUtf8(bytes, n) : QString();
    if (trim) TrimTrailingNuls(s);
    return s;
}

char16_t FoldAccent(char16_t u) {
    // U+00C0..U+00FF, then U+0100..U+017F; 0 means "stays".
    static const char kLatin1[64 + 1] = "AAAAAA\0CEEEEIIIIDNOOOOO\0\0UUUUY\0\0"
                                        "aaaaaa\0ceeeeiiii\0nooooo\0\0uuuuy\0y";
    static const char kExtA[128 + 1] =
        "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIi\0\0JjKk\0LlLlLlLlLlNnNnNnnNnOoOoOo\0\0R"
        "rRrRrSsSsSsSsTtTtTtUuUuUuUuUuUuWwYyYZzZzZz\0";
    char r = 0;
    // Units outside both ranges, and table entries of 0, return the unit unchanged.
    if (u >= 0xC0 && u <= 0xFF)
        r = kLatin1[u - 0xC0];
    else if (u >= 0x100 && u <= 0x17F)
        r = kExtA[u - 0x100];
    return r ? char16_t(r) : u;
}

QString NormalizeText(const QString &text, int flags) {
    QString s = text;
    // The steps run in flag order, so spaces are gone before folding, and lower-casing sees folded
    // letters.
    if (flags & ntRemoveSpaces) s.remove(QLatin1Char(' '));
    if (flags & ntFoldAccents) {
        // data() detaches, so only this copy changes.
        char16_t *p = reinterpret_cast<char16_t *>(s.data());
        for (qsizetype i = 0, n = s.size(); i < n; ++i) p[i] = FoldAccent(p[i]);
    }
    // Lower-casing uses the default QLocale, so the result can depend on the process locale.
    if (flags & ntLowerCase) s = QLocale().toLower(s);
    return s;
}

int EditDistance(const QChar *a, int m, const QChar *b, int n) {
    // An empty side costs the other side's full length.
    if (m <= 0) return std::max(n, 0);
    if (n <= 0) return m;
    // Rows of up to 256 + 1 entries live on the stack; a longer a takes a heap row.
    constexpr int kStack = 256;
    int stackRow[kStack + 1];
    std::unique_ptr<int[]> heapRow;
    int *row = stackRow;
    if (m > kStack) {
        heapRow.reset(new int[size_t(m) + 1]);
        row = heapRow.get();
    }
    // row[i] is the distance between the first i units of a and the b prefix processed so far.
    // diagonal keeps the previous row's row[i-1] before it is overwritten. "kitten" against
    // "sitting" ends at 3.
    for (int i = 0; i <= m; ++i) row[i] = i;
    for (int j = 0; j < n; ++j) {
        int diagonal = row[0];
        row[0] = j + 1;
        for (int i = 1; i <= m; ++i) {
            const int above = row[i];
            const int cost = a[i - 1] == b[j] ? 0 : 1;
            row[i] = std::min(std::min(above + 1, row[i - 1] + 1), diagonal + cost);
            diagonal = above;
        }
    }
    return row[m];
}

int EditDistanceBits(const QChar *a, int m, const QChar *b, int n) {
    m = std::max(m, 0);
    n = std::max(n, 0);
    // The pattern is the shorter text (a when both are as long).
    const QChar *p = a, *s = b;
    int pm = m, sn = n;
    if (n < m) {
        std::swap(p, s);
        std::swap(pm, sn);
    }
    if (pm == 0) return sn;
    // The pattern has at most 64 units here, so the 64-entry others list cannot overflow.
    if (pm > 64) return -1;
    // Position masks per code unit of the pattern: a table for Latin-1, a short list otherwise.
    uint64_t latin1[256] = {};
    char16_t others[64];
    uint64_t otherMasks[64];
    int otherCount = 0;
    for (int i = 0; i < pm; ++i) {
        const char16_t c = p[i].unicode();
        const uint64_t bit = uint64_t(1) << i;
        if (c < 256) {
            latin1[c] |= bit;
            continue;
        }
        int k = 0;
        while (k < otherCount && others[k] != c) ++k;
        if (k == otherCount) {
            others[otherCount] = c;
            otherMasks[otherCount++] = 0;
        }
        otherMasks[k] |= bit;
    }
    const uint64_t last = uint64_t(1) << (pm - 1);
    // All-ones pv means every vertical step in column 0 is +1, the distances 0..pm. score is the
    // bottom cell, which starts at pm.
    uint64_t pv = ~uint64_t(0), mv = 0;
    int score = pm;
    for (int j = 0; j < sn; ++j) {
        const char16_t c = s[j].unicode();
        uint64_t eq = 0;
        if (c < 256) {
            eq = latin1[c];
        } else {
            for (int k = 0; k < otherCount; ++k)
                if (others[k] == c) {
                    eq = otherMasks[k];
                    break;
                }
        }
        const uint64_t xv = eq | mv;
        const uint64_t xh = (((eq & pv) + pv) ^ pv) | eq;
        uint64_t ph = mv | ~(xh | pv);
        uint64_t mh = pv & xh;
        // The bottom row's horizontal delta is read from the pattern's last bit before the shift.
        if (ph & last)
            ++score;
        else if (mh & last)
            --score;
        // Row 0 of the distance grows by one per subject unit: carry a +1 into bit 0.
        ph = (ph << 1) | 1;
        mh <<= 1;
        pv = mh | ~(xv | ph);
        mv = ph & xv;
    }
    return score;
}

namespace {
// Each UTF-16 unit to its lower case, as the exact-key comparison (CompareTextNoCase) folds:
// one rule for both, so a pair the name criterion matches is always in one exact-key run.
// Per unit, so the length (and with it the tolerance's meaning) stays.
QString FoldCase(const QString &text) {
    // Changing a unit only once a change is needed leaves an already-lower text unwritten; the
    // first write detaches the copy.
    QString s = text;
    char16_t *p = nullptr;
    for (qsizetype i = 0, n = s.size(); i < n; ++i) {
        const QChar c = s[i];
        // ASCII takes a direct A..Z rule. Other units use QChar::toLower one unit at a time, so
        // surrogate pairs are not folded as characters.
        const char16_t lower = c.unicode() < 0x80
                                   ? (c.unicode() >= u'A' && c.unicode() <= u'Z'
                                          ? char16_t(c.unicode() + 32)
                                          : c.unicode())
                                   : c.toLower().unicode();
        if (lower != c.unicode()) {
            if (!p) p = reinterpret_cast<char16_t *>(s.data());
            p[i] = lower;
        }
    }
    return s;
}
} // namespace

bool SameTextFuzzy(const QString &a, const QString &b, int tolerance) {
    // The length difference is a lower bound of the edit distance, so it rejects pairs before any
    // folding.
    const qsizetype diff = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
    if (tolerance < 0 || diff > tolerance) return false;
    const QString x = FoldCase(a);
    const QString y = FoldCase(b);
    // Tolerance 0 is an exact compare of the folded texts. "Color" against "colour" at tolerance 1
    // passes the length check and has distance 1, so it matches.
    if (tolerance == 0) return x == y;
    const int m = int(x.size()), n = int(y.size());
    // Both texts up to 64 units use the bit-vector routine; otherwise the row routine runs.
    const int d = m <= 64 && n <= 64 ? EditDistanceBits(x.constData(), m, y.constData(), n)
                                     : EditDistance(x.constData(), m, y.constData(), n);
    return d <= tolerance;
}

bool MatchNameFuzzy(const QString &a, const QString &b, int tolerance, bool wildcard,
                    QChar escape) {
    // With wildcard, tolerance is ignored.
    if (wildcard) return MatchWildcard(a, b, false, escape);
    return SameTextFuzzy(a, b, tolerance);
}
