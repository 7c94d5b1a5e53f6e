/*
 * Checks the mask language's wildcard matchers against hand-picked cases, against a slow recursive
 * reference on random inputs, on masks that would make that reference blow up, and through the
 * mask-list class. Each case goes through MatchWildcard and masks_detail::MatchByTable, and both
 * must give the answer of Reference. Path mode makes '/' a separator that a single '*' cannot
 * cross but '**' can. The escape character, when not null, makes the next mask character literal.
 */
#include "core/Masks.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// The matcher exactly as the mask language defines it, by plain recursion at every star (which
// takes exponential time on bad masks): the reference for the fast matchers on small inputs.
bool Reference(const QString &t, int ti, const QString &m, int mi, bool path, QChar esc) {
    const int tn = int(t.size()), mn = int(m.size());
    // An empty rest of mask matches only an empty rest of text.
    if (mi == mn) return ti == tn;
    const QChar c = m[mi];
    const bool textEnd = ti == tn;
    // The escape is tested before any other special character, so an escaped '*', '?' or '[' is
    // compared as plain text. A null QChar turns escaping off.
    if (!esc.isNull() && c == esc) {
        // An escape at the end of the text, or one that is the last mask character, fails. That is
        // why "a/" matches neither "a" nor "ab".
        if (textEnd || mi + 1 >= mn) return false;
        return m[mi + 1] == t[ti] && Reference(t, ti + 1, m, mi + 2, path, esc);
    }
    if (c == '*') {
        bool dbl = false;
        int rest = mi + 1;
        // Outside path mode a run of stars acts as one. In path mode only a pair is taken as '**',
        // so "***" is '**' followed by '*'.
        if (!path) {
            while (rest < mn && m[rest] == '*') ++rest;
        } else if (rest < mn && m[rest] == '*') {
            dbl = true;
            ++rest;
        }
        if (!path) {
            // Tries every split, from the star taking nothing to it taking the whole rest of the
            // text.
            for (int k = ti; k <= tn; ++k)
                if (Reference(t, k, m, rest, path, esc)) return true;
            return false;
        }
        const int sep = int(t.indexOf('/', ti));
        if (!dbl && sep >= 0) {
            for (int k = ti; k <= sep; ++k)
                if (Reference(t, k, m, rest, path, esc)) return true;
            return false;
        }
        if (textEnd) return rest == mn;
        // With '**', or with no '/' left, the star may take up to all but the last character while
        // the mask goes on. Taking the whole remaining text is allowed only when the star ends the
        // mask. For "a/" against "***", the final '*' would have to take the '/', so it fails,
        // while "**" alone matches.
        for (int k = ti; k < tn; ++k)
            if (Reference(t, k, m, rest, path, esc)) return true;
        return rest == mn;
    }
    // Every remaining kind of mask character needs one text character.
    if (textEnd) return false;
    // '?' takes any single character, '/' included even in path mode, so "a/b" matches "a?b".
    if (c == '?') return Reference(t, ti + 1, m, mi + 1, path, esc);
    if (c == '[') {
        int j = mi + 1;
        bool neg = false;
        // A '!' right after '[' negates the set.
        if (j < mn && m[j] == '!') neg = true, ++j;
        bool in = false;
        int end;
        // "[]" and "[!]" are complete sets with no members: the first matches nothing, the second
        // matches any one character.
        if (j < mn && m[j] == ']') {
            end = j;
        } else {
            end = j;
            while (end < mn && m[end] != ']') ++end;
            for (int k = j; k < end; ++k) {
                // A '-' with a character after it is a range starting from the character before
                // it. When '-' comes first, that character is '[' or '!', so "[-a]" takes '[' and
                // '\\'. A trailing '-' is a plain member.
                if (m[k] == '-' && k + 1 < end) {
                    if (m[k - 1] <= t[ti] && t[ti] <= m[k + 1]) in = true;
                    // The upper end is skipped, so in "[z-a]" only 'z' is a member and the
                    // reversed range adds nothing.
                    ++k;
                } else if (m[k] == t[ti]) {
                    in = true;
                }
            }
        }
        // A plain set must contain the character and a negated one must not.
        if (in == neg) return false;
        // Matching resumes after the ']', or at the mask end for an unclosed set.
        return Reference(t, ti + 1, m, end < mn ? end + 1 : mn, path, esc);
    }
    return c == t[ti] && Reference(t, ti + 1, m, mi + 1, path, esc);
}

bool Ref(const QString &text, const QString &mask, bool path, QChar esc) {
    return Reference(text, 0, mask, 0, path, esc);
}

} // namespace

// Every example must give the same answer from both fast matchers and from the reference, so the
// reference itself is checked here too.
TEST(Masks, MatchesTheLanguageExamples) {
    struct Case {
        const char *text, *mask;
        bool path;
        char escape;
        bool match;
    };
    const Case cases[] = {
        {"abc", "abc", false, '/', true},
        {"abc", "a*", false, '/', true},
        {"abc", "*c", false, '/', true},
        {"abc", "a?c", false, '/', true},
        {"abc", "a*b*c", false, '/', true},
        {"ab", "a?c", false, '/', false},
        {"abc", "ABC", false, '/', false}, // no case folding here
        // Folder paths use '\' as the escape, '/' as the separator.
        {"dir/sub/x.jpg", "*/x.jpg", false, '\\', true},
        {"dir/sub/x.jpg", "*/x.jpg", true, '\\', false},
        {"dir/sub/x.jpg", "*/*/x.jpg", true, '\\', true},
        {"dir/sub/x.jpg", "**/x.jpg", true, '\\', true},
        {"dir", "dir*", true, '\\', true},
        {"dir1/x", "dir*", true, '\\', false},
        {"a/b", "a?b", true, '\\', true},
        {"photo1.jpg", "photo[0-9].jpg", false, '/', true},
        {"photoa.jpg", "photo[!0-9].jpg", false, '/', true},
        {"photo5.jpg", "photo[!0-9].jpg", false, '/', false},
        {"a*b", "a/*b", false, '/', true},
        {"axb", "a/*b", false, '/', false},
        {"a/b", "a//b", false, '/', true},
        {"a-b", "a[-]b", false, '/', true},
        {"a]b", "a[]]b", false, '/', false}, // "[]" is an empty set
        {"a", "[!]", false, '/', true},
        {"", "[!]", false, '/', false},
        {"", "[]", false, '/', false},
        {"abc", "abc[!x]", false, '/', false},
        {"", "", false, '/', true},
        {"", "*", false, '/', true},
        {"", "**", true, '\\', true},
        {"a", "", false, '/', false},
        {"[", "[-a]", false, '/', true},
        {"\\", "[-a]", false, '/', true},
        {"b", "[-a]", false, '/', false},
        {"-", "[a-", false, '/', true},
        {"a", "[a-", false, '/', true},
        {"b", "[a-", false, '/', false},
        {"z", "[z-a]", false, '/', true}, // z is a member; the reversed range itself is empty
        {"m", "[z-a]", false, '/', false},
        {"*", "[*?/]", false, '/', true}, // inside a set the escape and stars are members
        {"ab", "a/", false, '/', false},  // a dangling escape matches nothing
        {"a", "a/", false, '/', false},
        {"a/", "***", true, '\\', false}, // '**' then '*' in path mode
        {"a/", "**", true, '\\', true},
        {"IMG_0001.JPG", "img_*.jpg", false, '/', false},
    };
    for (const Case &c : cases) {
        const QString text = c.text, mask = c.mask;
        EXPECT_EQ(MatchWildcard(text, mask, c.path, QLatin1Char(c.escape)), c.match)
            << c.text << " ~ " << c.mask << (c.path ? " (path)" : "");
        EXPECT_EQ(masks_detail::MatchByTable(text, mask, c.path, QLatin1Char(c.escape)), c.match)
            << c.text << " ~ " << c.mask;
        EXPECT_EQ(Ref(text, mask, c.path, QLatin1Char(c.escape)), c.match)
            << c.text << " ~ " << c.mask;
    }
}

// Both fast matchers give the answers of the plain recursion, in both modes, for every escape.
TEST(Masks, FastMatchersAgreeWithTheRecursiveDefinition) {
    // Texts use only the first four characters (a, b, '/' and '\\'), while masks use all ten.
    // Masks thus carry every special character, and texts keep separators and escape characters in
    // play.
    const char16_t alphabet[] = u"ab/\\*?[]!-";
    // The fixed seed makes every run try the same 300000 cases.
    std::mt19937 rng(1);
    auto word = [&](int maxLen, int letters) {
        QString s;
        // Lengths run from 0 to maxLen, so empty texts and masks come up too.
        const int n = int(rng() % unsigned(maxLen + 1));
        for (int i = 0; i < n; ++i) s += QChar(alphabet[rng() % unsigned(letters)]);
        return s;
    };
    // A null QChar tests matching with no escape at all.
    const QChar escapes[] = {QChar(0), QLatin1Char('/'), QLatin1Char('\\')};
    for (int i = 0; i < 300000; ++i) {
        const QString text = word(7, 4);
        const QString mask = word(7, 10);
        const bool path = rng() & 1;
        const QChar esc = escapes[rng() % 3];
        const bool expected = Ref(text, mask, path, esc);
        ASSERT_EQ(MatchWildcard(text, mask, path, esc), expected)
            << text.toStdString() << " ~ " << mask.toStdString() << ' ' << path;
        ASSERT_EQ(masks_detail::MatchByTable(text, mask, path, esc), expected)
            << text.toStdString() << " ~ " << mask.toStdString();
    }
}

// Masks that make the plain recursion take exponential time finish at once (the whole test
// would time out otherwise), with the same answers.
TEST(Masks, BadMasksOnLongNamesFinish) {
    QString name(200, QLatin1Char('a'));
    // Twenty-one stars against 200 a's, with a final 'b' the text lacks. The reference would try
    // every way of sharing the a's among the stars before failing.
    const QString manyStars = QString("*a").repeated(20) + "*b";
    EXPECT_FALSE(MatchWildcard(name, manyStars, false, QLatin1Char('/')));
    EXPECT_FALSE(MatchWildcard(name, manyStars, true, QLatin1Char('\\')));
    EXPECT_TRUE(MatchWildcard(name + "b", manyStars, false, QLatin1Char('/')));
    EXPECT_TRUE(MatchWildcard(name + "b", manyStars, true, QLatin1Char('\\')));
    // In path mode each single star is held within one segment, and the final 'b' is missing from
    // the 60-segment text.
    const QString pathStars = QString("*a/").repeated(10) + "**b";
    const QString longPath = QString("aaaa/").repeated(60);
    EXPECT_FALSE(MatchWildcard(longPath, pathStars, true, QLatin1Char('\\')));
    // '**' may cross separators, so ten "**a/" groups can spread over the 60 segments before the
    // closing 'b'.
    EXPECT_TRUE(MatchWildcard(longPath + "b", QString("**a/").repeated(10) + "**b", true,
                              QLatin1Char('\\')));
    const QString hugeName(5000, QLatin1Char('x'));
    // The text has no '/', so even in path mode each of the 300 stars ranges over the whole rest
    // of the 5000 characters.
    EXPECT_TRUE(MatchWildcard(hugeName, QString("*x").repeated(300), true, QLatin1Char('\\')));
}

TEST(Masks, WildcardPresence) {
    struct Case {
        const char *text;
        char escape;
        bool wild;
    };
    const Case cases[] = {
        {"a]b", 0, true},     {"a/*b", '/', false}, {"a/**b", '/', true}, {"plain", 0, false},
        {"", 0, false},       {"a?", 0, true},      {"x//*", '/', false}, {"a/[b/]", '/', false},
        {"a/[b]", '/', true}, {"a*", '/', true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(HasWildcards(QString(c.text), QChar(char16_t(c.escape))), c.wild) << c.text;
        EXPECT_EQ(HasWildcardsStr(c.text, QChar(char16_t(c.escape))), c.wild) << c.text;
    }
}

// The separator may be several characters long, and line breaks split too. An empty mask between
// two separators is kept, but a trailing one is not.
TEST(Masks, MaskListsFromOneUserText) {
    struct Case {
        const char *masks, *separator;
        QStringList expected;
        bool wild;
        const char *accepted, *refused;
    };
    const Case cases[] = {
        {"*.jpg|*.png", "|", {"*.jpg", "*.png"}, true, "x.png", "x.gif"},
        {"readme|notes", "|", {"readme", "notes"}, false, "notes", "notes.txt"},
        {"a||b", "|", {"a", "", "b"}, false, "", "c"},
        {"a|b|", "|", {"a", "b"}, false, "b", ""},
        {" a ; b", ";", {" a ", " b"}, false, " b", "b"},
        {"x::y", "::", {"x", "y"}, false, "y", ":"},
        {"a\nb", "|", {"a", "b"}, false, "b", "a\nb"}, // line breaks split as well
        {"", "|", {}, false, "", ""},
        {"[ab]|c", "|", {"[ab]", "c"}, true, "a", "[ab]"},
    };
    for (const Case &c : cases) {
        TMaskList list(QLatin1Char('/'));
        list.SetMasks(c.masks, c.separator);
        EXPECT_EQ(list.Masks, c.expected) << c.masks;
        EXPECT_EQ(list.HasWildcard, c.wild) << c.masks;
        // Empty text yields no masks and so has nothing to accept. An empty list refuses even the
        // empty text, while "a||b" accepts it through its empty mask.
        if (!c.expected.isEmpty()) {
            EXPECT_TRUE(list.Matches(QString(c.accepted), false))
                << c.masks << " accepts " << c.accepted;
        }
        EXPECT_FALSE(list.Matches(QString(c.refused), false))
            << c.masks << " refuses " << c.refused;
    }
    // Setting again replaces the list; path mode reaches the matcher.
    TMaskList list(QLatin1Char('\\'));
    list.SetMasks("photos/*|**/raw", "|");
    EXPECT_TRUE(list.Matches(u"photos/2024", true));
    EXPECT_FALSE(list.Matches(u"photos/2024/x", true));
    EXPECT_TRUE(list.Matches(u"a/b/raw", true));
    list.SetMasks("x", "|");
    EXPECT_FALSE(list.Matches(u"a/b/raw", true));
    EXPECT_EQ(list.Escape, QLatin1Char('\\'));
}
