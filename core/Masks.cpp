#include "core/Masks.h"

#include <memory>

namespace {

enum ElemKind { ekLiteral, ekAny, ekSet, ekStar, ekDoubleStar, ekNever };

// One mask element starting at a position of the mask. Sets keep the range of their members in
// the mask (first member .. one past the last) so that matching allocates nothing.
struct Elem {
    ElemKind kind;
    char16_t ch = 0;        // ekLiteral
    qsizetype setBegin = 0; // ekSet members
    qsizetype setEnd = 0;
    bool negated = false;
    qsizetype next = 0; // mask position after the element
};

// Parses the element at i. Consecutive stars: outside path mode all of them form one star; in
// path mode two in a row form '**' and a third starts a new element.
Elem ParseElem(const char16_t *m, qsizetype n, qsizetype i, bool pathMode, char16_t escape,
               bool hasEscape) {
    Elem e;
    const char16_t c = m[i];
    if (hasEscape && c == escape) {
        if (i + 1 >= n) {
            // A mask ending with its escape character has nothing to take literally.
            e.kind = ekNever;
            e.next = n;
        } else {
            e.kind = ekLiteral;
            e.ch = m[i + 1];
            e.next = i + 2;
        }
        return e;
    }
    switch (c) {
    case u'*':
        if (!pathMode) {
            qsizetype j = i + 1;
            while (j < n && m[j] == u'*') ++j;
            e.kind = ekStar;
            e.next = j;
        } else if (i + 1 < n && m[i + 1] == u'*') {
            e.kind = ekDoubleStar;
            e.next = i + 2;
        } else {
            e.kind = ekStar;
            e.next = i + 1;
        }
        return e;
    case u'?':
        e.kind = ekAny;
        e.next = i + 1;
        return e;
    case u'[': {
        e.kind = ekSet;
        qsizetype j = i + 1;
        if (j < n && m[j] == u'!') {
            e.negated = true;
            ++j;
        }
        e.setBegin = j;
        if (j < n && m[j] == u']') {
            e.setEnd = j; // empty set
            e.next = j + 1;
            return e;
        }
        while (j < n && m[j] != u']') ++j;
        e.setEnd = j;
        e.next = j < n ? j + 1 : n;
        return e;
    }
    default:
        e.kind = ekLiteral;
        e.ch = c;
        e.next = i + 1;
        return e;
    }
}

// Membership of c in a set: members and "x-y" ranges, where x is the mask character before the
// '-' (for a '-' right after "[" or "[!" that is '[' or '!') and y the one after it; a '-' just
// before the set's end is a member. A range with x above y matches nothing.
bool InSet(const char16_t *m, const Elem &e, char16_t c) {
    bool found = false;
    qsizetype j = e.setBegin;
    while (j < e.setEnd) {
        if (m[j] == u'-' && j + 1 < e.setEnd) {
            const char16_t lo = m[j - 1], hi = m[j + 1];
            if (lo <= c && c <= hi) found = true;
            j += 2;
        } else {
            if (m[j] == c) found = true;
            ++j;
        }
    }
    return found != e.negated;
}

// Single-character elements; false for stars.
inline bool MatchOne(const char16_t *m, const Elem &e, char16_t c) {
    switch (e.kind) {
    case ekLiteral: return e.ch == c;
    case ekAny: return true;
    case ekSet: return InSet(m, e, c);
    default: return false;
    }
}

// Outside path mode every element but the star takes exactly one character, so on a failure only
// the most recent star needs to take one character more: the classic single-backtrack walk, at
// most text length x mask length steps.
bool MatchPlain(const char16_t *t, qsizetype tn, const char16_t *m, qsizetype mn, char16_t escape,
                bool hasEscape) {
    qsizetype ti = 0, mi = 0;
    qsizetype starNext = -1, starText = 0;
    // When a literal follows the star, a retry can only succeed where the text holds it.
    int starLiteral = -1;
    while (ti < tn) {
        if (mi < mn) {
            const Elem e = ParseElem(m, mn, mi, false, escape, hasEscape);
            if (e.kind == ekStar) {
                starNext = e.next;
                starText = ti;
                mi = e.next;
                starLiteral = -1;
                if (mi < mn) {
                    const Elem after = ParseElem(m, mn, mi, false, escape, hasEscape);
                    if (after.kind == ekLiteral) starLiteral = after.ch;
                }
                continue;
            }
            if (MatchOne(m, e, t[ti])) {
                mi = e.next;
                ++ti;
                continue;
            }
        }
        if (starNext < 0) return false;
        mi = starNext;
        ti = ++starText;
        if (starLiteral >= 0) {
            while (ti < tn && t[ti] != char16_t(starLiteral)) ++ti;
            starText = ti;
        }
    }
    // Text used up: only stars may remain.
    while (mi < mn) {
        const Elem e = ParseElem(m, mn, mi, false, escape, hasEscape);
        if (e.kind != ekStar) return false;
        mi = e.next;
    }
    return true;
}

} // namespace

namespace masks_detail {

// Rows of match[e][t] ("elements e.. match text t..") filled from the last element back, each
// cell in constant time:
//   single character: t < n and the element takes text[t] and match[e+1][t+1];
//   star outside path mode: match[e+1][t] or match[e][t+1] (tries t .. n);
//   path-mode star: tries match[e+1][k] for k from t up to and including the first '/' at or
//     after t; with no '/' left it tries t .. n-1 and then accepts when nothing follows the star,
//     and at the end of the text it accepts only when nothing follows it;
//   '**': the same as a path-mode star with no '/' left.
bool MatchByTable(QStringView text, QStringView mask, bool pathMode, QChar escape) {
    const char16_t *t = text.utf16();
    const char16_t *m = mask.utf16();
    const qsizetype n = text.size(), mn = mask.size();
    const char16_t esc = escape.unicode();
    const bool hasEscape = esc != 0;

    // Element starts, so that the rows can run backwards.
    constexpr qsizetype kStack = 256;
    qsizetype starts[kStack];
    std::unique_ptr<qsizetype[]> heapStarts;
    qsizetype *elemStart = starts;
    if (mn + 1 > kStack) {
        heapStarts.reset(new qsizetype[size_t(mn + 1)]);
        elemStart = heapStarts.get();
    }
    qsizetype count = 0;
    for (qsizetype i = 0; i < mn; i = ParseElem(m, mn, i, pathMode, esc, hasEscape).next)
        elemStart[count++] = i;

    bool rowsStack[2 * 512] = {};
    std::unique_ptr<bool[]> heapRows;
    bool *rows = rowsStack;
    if (2 * (n + 1) > qsizetype(sizeof rowsStack)) {
        heapRows.reset(new bool[size_t(2 * (n + 1))]);
        rows = heapRows.get();
    }
    bool *next = rows;          // row e + 1
    bool *cur = rows + (n + 1); // row e
    for (qsizetype k = 0; k <= n; ++k) next[k] = k == n;
    for (qsizetype ei = count - 1; ei >= 0; --ei) {
        const Elem e = ParseElem(m, mn, elemStart[ei], pathMode, esc, hasEscape);
        const bool restEmpty = ei == count - 1;
        bool any = false;
        switch (e.kind) {
        case ekStar:
            if (!pathMode) {
                cur[n] = next[n];
                for (qsizetype k = n - 1; k >= 0; --k) cur[k] = next[k] || cur[k + 1];
                any = cur[0];
                break;
            }
            [[fallthrough]];
        case ekDoubleStar: {
            const bool single = e.kind == ekStar;
            cur[n] = restEmpty;
            any = restEmpty;
            bool run = false; // tries from k to the first '/' (or to n - 1)
            bool separatorAhead = false;
            for (qsizetype k = n - 1; k >= 0; --k) {
                if (single && t[k] == kMaskPathSeparator) {
                    run = next[k];
                    separatorAhead = true;
                } else {
                    run = next[k] || run;
                }
                cur[k] = separatorAhead ? run : (run || restEmpty);
                any |= cur[k];
            }
            break;
        }
        case ekNever: return false;
        default:
            cur[n] = false;
            for (qsizetype k = 0; k < n; ++k) {
                cur[k] = next[k + 1] && MatchOne(m, e, t[k]);
                any |= cur[k];
            }
            break;
        }
        // A row without any match leaves every row before it without one.
        if (!any) return false;
        std::swap(cur, next);
    }
    return next[0];
}

} // namespace masks_detail

bool MatchWildcard(QStringView text, QStringView mask, bool pathMode, QChar escape) {
    if (pathMode) return masks_detail::MatchByTable(text, mask, true, escape);
    return MatchPlain(text.utf16(), text.size(), mask.utf16(), mask.size(), escape.unicode(),
                      escape.unicode() != 0);
}

bool HasWildcards(QStringView text, QChar escape) {
    static const char16_t kWild[4] = {u'*', u'?', u'[', u']'};
    const char16_t esc = escape.unicode();
    const char16_t *t = text.utf16();
    const qsizetype n = text.size();
    for (char16_t w : kWild) {
        qsizetype plain = 0;
        for (qsizetype i = 0; i < n; ++i) plain += t[i] == w;
        if (plain == 0) continue;
        if (esc == 0) return true;
        // Non-overlapping escape+wildcard pairs, left to right.
        qsizetype escaped = 0;
        for (qsizetype i = 0; i + 1 < n;) {
            if (t[i] == esc && t[i + 1] == w) {
                ++escaped;
                i += 2;
            } else {
                ++i;
            }
        }
        if (plain != escaped) return true;
    }
    return false;
}

bool HasWildcardsStr(const QString &text, QChar escape) {
    return HasWildcards(QStringView(text), escape);
}

TMaskList::TMaskList(QChar escape) : Escape(escape) {}

void TMaskList::SetMasks(const QString &maskText, const QString &separator) {
    Masks.clear();
    // Lines as a string list reads its text: CR, LF or CR LF end a line; a last line break adds
    // no empty line. The separator is turned into a line break first.
    const QString text = separator.isEmpty()
                             ? maskText
                             : QString(maskText).replace(separator, QStringLiteral("\r\n"));
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype start = i;
        while (i < n && text[i] != QLatin1Char('\r') && text[i] != QLatin1Char('\n')) ++i;
        Masks.append(text.mid(start, i - start));
        if (i < n && text[i] == QLatin1Char('\r')) ++i;
        if (i < n && text[i] == QLatin1Char('\n')) ++i;
    }
    HasWildcard = HasWildcards(QStringView(maskText), QChar(0));
}

bool TMaskList::Matches(QStringView text, bool pathMode) const {
    for (const QString &mask : Masks) {
        if (HasWildcard ? MatchWildcard(text, mask, pathMode, Escape) : text == mask) return true;
    }
    return false;
}
