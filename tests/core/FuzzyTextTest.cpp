/*
 * Checks the text helpers: tag wrapping and extraction with the exception thrown on a miss, XOR
 * scrambling with a cycling key, NUL trimming and UTF-8 decoding, single-unit accent folding
 * across the whole 16-bit range, and normalisation by flag bits. It also checks two edit-distance
 * forms that must agree, plus the tolerant comparison and name matching that use them. The random
 * tests use fixed seeds, so any failure repeats with the same inputs.
 */
#include "core/ExceptionEx.h"
#include "core/FuzzyText.h"
#include "core/Logs.h"
#include "core/SysFunctions.h"

#include <gtest/gtest.h>

#include <random>

TEST(FuzzyText, TaggedValues) {
    // Without an explicit closing tag, the closing tag is the opening one with "/" after its first
    // character.
    EXPECT_EQ(EncloseInTags("42", "<n>"), "<n>42</n>");
    EXPECT_EQ(EncloseInTags("42", "<n>", "[/n]"), "<n>42[/n]");
    EXPECT_EQ(EncloseInTags("", "<v>"), "<v></v>");
    EXPECT_EQ(ExtractValueStr("<a>1</a><n>42</n>", "<n>"), "42");
    EXPECT_EQ(ExtractValueStr("<n></n>", "<n>"), "");
    // Extraction takes the text after the first opening tag up to the next closing tag. A closing
    // tag before it is skipped, and only the first pair counts.
    EXPECT_EQ(ExtractValueStr("</n><n>7</n><n>8</n>", "<n>"), "7");
    EXPECT_EQ(ExtractValueStr("{x}9{/y}", "{x}", "{/y}"), "9");

    // The inputs lack the closing tag, lack the opening tag, are empty, or use an empty opening
    // tag. Each Dump shows the opening tag, "..." and the derived closing tag, so an empty opening
    // tag leaves just "/".
    const struct {
        const char *text, *open;
        QString dump;
    } failures[] = {
        {"<n>42", "<n>", "<n>...</n>"},
        {"42</n>", "<n>", "<n>...</n>"},
        {"", "<n>", "<n>...</n>"},
        {"abc", "", ".../"},
    };
    for (const auto &f : failures) {
        try {
            ExtractValueStr(f.text, f.open);
            ADD_FAILURE() << "no exception for " << f.text;
        } catch (const ExceptionEx &e) {
            // These fields are the same for every miss; only Dump depends on the tags.
            EXPECT_EQ(e.File, "LibGen");
            EXPECT_EQ(e.Method, "ExtractValueStr");
            EXPECT_EQ(e.Description, "No Match");
            EXPECT_EQ(e.Level, uint32_t(llWarning));
            EXPECT_EQ(e.Dump, f.dump);
            EXPECT_EQ(e.Code, -1);
        }
    }
}

TEST(FuzzyText, XorScramblingAndNuls) {
    const QByteArray original("\x01\x02\x03\x04\x05", 5);
    QByteArray data = original;
    const QByteArray shared = data; // the caller's other copy must not change
    // Each byte is XORed with the key byte at its index plus the offset, with the key cycling.
    // With offset 1 and key 10 20, byte 0 becomes 0x01^0x20=0x21 and byte 1 becomes
    // 0x02^0x10=0x12. Applying the same key twice restores the data.
    XorBytesWithKey(data, QByteArray("\x10\x20", 2), 1);
    EXPECT_EQ(data, QByteArray("\x21\x12\x23\x14\x25", 5));
    EXPECT_EQ(shared, original);
    XorBytesWithKey(data, QByteArray("\x10\x20", 2), 1);
    EXPECT_EQ(data, original);
    // The data is back to the original here, so byte 0 becomes 0x01^0x30=0x31.
    XorBytesWithKey(data, QByteArray("\x10\x20\x30", 3), -1); // offset -1 is the key's last byte
    EXPECT_EQ(uint8_t(data[0]), 0x31);
    XorBytesWithKey(data, QByteArray(), 0); // nothing to combine with
    EXPECT_EQ(uint8_t(data[0]), 0x31);

    QString s = QString("abc") + QChar(0) + QChar(0);
    // Only NULs at the end are removed: an inner NUL stays, and a string of only NULs becomes
    // empty.
    TrimTrailingNuls(s);
    EXPECT_EQ(s, "abc");
    QString inner = QString("a") + QChar(0) + "b";
    TrimTrailingNuls(inner);
    EXPECT_EQ(inner.size(), 3);
    QString only(3, QChar(0));
    TrimTrailingNuls(only);
    EXPECT_TRUE(only.isEmpty());

    const char tag[] = "caf\xc3\xa9\0\0";
    // The seven bytes end in two NULs. With true they are dropped; with false both stay, so that
    // result is two units longer. An invalid byte becomes U+FFFD, and a null pointer with length 0
    // gives an empty string.
    EXPECT_EQ(Utf8BytesToStr(tag, 7, true), QString::fromUtf8("caf\xc3\xa9"));
    EXPECT_EQ(Utf8BytesToStr(tag, 7, false).size(), 6);
    EXPECT_EQ(Utf8BytesToStr("\xff", 1, true), QString(QChar(0xFFFD)));
    EXPECT_EQ(Utf8BytesToStr(nullptr, 0, true), "");
}

TEST(FuzzyText, AccentFoldingTable) {
    struct Row {
        char base;
        std::vector<std::pair<char16_t, char16_t>> ranges;
    };
    // Each row maps inclusive ranges of code units to an ASCII base letter; the rows are expanded
    // into the expected map below.
    const Row rows[] = {
        {'A', {{0xC0, 0xC5}, {0x100, 0x100}, {0x102, 0x102}, {0x104, 0x104}}},
        {'a', {{0xE0, 0xE5}, {0x101, 0x101}, {0x103, 0x103}, {0x105, 0x105}}},
        {'C', {{0xC7, 0xC7}, {0x106, 0x106}, {0x108, 0x108}, {0x10A, 0x10A}, {0x10C, 0x10C}}},
        {'c', {{0xE7, 0xE7}, {0x107, 0x107}, {0x109, 0x109}, {0x10B, 0x10B}, {0x10D, 0x10D}}},
        {'D', {{0xD0, 0xD0}, {0x10E, 0x10E}, {0x110, 0x110}}},
        {'d', {{0x10F, 0x10F}, {0x111, 0x111}}},
        {'E',
         {{0xC8, 0xCB},
          {0x112, 0x112},
          {0x114, 0x114},
          {0x116, 0x116},
          {0x118, 0x118},
          {0x11A, 0x11A}}},
        {'e',
         {{0xE8, 0xEB},
          {0x113, 0x113},
          {0x115, 0x115},
          {0x117, 0x117},
          {0x119, 0x119},
          {0x11B, 0x11B}}},
        {'G', {{0x11C, 0x11C}, {0x11E, 0x11E}, {0x120, 0x120}, {0x122, 0x122}}},
        {'g', {{0x11D, 0x11D}, {0x11F, 0x11F}, {0x121, 0x121}, {0x123, 0x123}}},
        {'H', {{0x124, 0x124}, {0x126, 0x126}}},
        {'h', {{0x125, 0x125}, {0x127, 0x127}}},
        {'I',
         {{0xCC, 0xCF},
          {0x128, 0x128},
          {0x12A, 0x12A},
          {0x12C, 0x12C},
          {0x12E, 0x12E},
          {0x130, 0x130}}},
        {'i',
         {{0xEC, 0xEF},
          {0x129, 0x129},
          {0x12B, 0x12B},
          {0x12D, 0x12D},
          {0x12F, 0x12F},
          {0x131, 0x131}}},
        {'J', {{0x134, 0x134}}},
        {'j', {{0x135, 0x135}}},
        {'K', {{0x136, 0x136}}},
        {'k', {{0x137, 0x137}}},
        {'L', {{0x139, 0x139}, {0x13B, 0x13B}, {0x13D, 0x13D}, {0x13F, 0x13F}, {0x141, 0x141}}},
        {'l', {{0x13A, 0x13A}, {0x13C, 0x13C}, {0x13E, 0x13E}, {0x140, 0x140}, {0x142, 0x142}}},
        {'N', {{0xD1, 0xD1}, {0x143, 0x143}, {0x145, 0x145}, {0x147, 0x147}, {0x14A, 0x14A}}},
        {'n', {{0xF1, 0xF1}, {0x144, 0x144}, {0x146, 0x146}, {0x148, 0x149}, {0x14B, 0x14B}}},
        {'O', {{0xD2, 0xD6}, {0x14C, 0x14C}, {0x14E, 0x14E}, {0x150, 0x150}}},
        {'o', {{0xF2, 0xF6}, {0x14D, 0x14D}, {0x14F, 0x14F}, {0x151, 0x151}}},
        {'R', {{0x154, 0x154}, {0x156, 0x156}, {0x158, 0x158}}},
        {'r', {{0x155, 0x155}, {0x157, 0x157}, {0x159, 0x159}}},
        {'S', {{0x15A, 0x15A}, {0x15C, 0x15C}, {0x15E, 0x15E}, {0x160, 0x160}}},
        {'s', {{0x15B, 0x15B}, {0x15D, 0x15D}, {0x15F, 0x15F}, {0x161, 0x161}}},
        {'T', {{0x162, 0x162}, {0x164, 0x164}, {0x166, 0x166}}},
        {'t', {{0x163, 0x163}, {0x165, 0x165}, {0x167, 0x167}}},
        {'U',
         {{0xD9, 0xDC},
          {0x168, 0x168},
          {0x16A, 0x16A},
          {0x16C, 0x16C},
          {0x16E, 0x16E},
          {0x170, 0x170},
          {0x172, 0x172}}},
        {'u',
         {{0xF9, 0xFC},
          {0x169, 0x169},
          {0x16B, 0x16B},
          {0x16D, 0x16D},
          {0x16F, 0x16F},
          {0x171, 0x171},
          {0x173, 0x173}}},
        {'W', {{0x174, 0x174}}},
        {'w', {{0x175, 0x175}}},
        {'Y', {{0xDD, 0xDD}, {0x176, 0x176}, {0x178, 0x178}}},
        {'y', {{0xFD, 0xFD}, {0xFF, 0xFF}, {0x177, 0x177}}},
        {'Z', {{0x179, 0x179}, {0x17B, 0x17B}, {0x17D, 0x17D}}},
        {'z', {{0x17A, 0x17A}, {0x17C, 0x17C}, {0x17E, 0x17E}}},
    };
    // A unit listed twice would overwrite its first entry and lower the size checked at the end,
    // so that count also guards against overlapping rows.
    std::map<char16_t, char16_t> expected;
    for (const Row &r : rows)
        for (const auto &[lo, hi] : r.ranges)
            for (char16_t u = lo; u <= hi; ++u) expected[u] = char16_t(r.base);
    // Every code unit of the first two 16-bit pages: listed ones fold, all others stay.
    for (uint32_t u = 0; u < 0x10000; ++u) {
        const auto it = expected.find(char16_t(u));
        const char16_t want = it == expected.end() ? char16_t(u) : it->second;
        // Stops at the first mismatch and prints the unit in hex.
        ASSERT_EQ(FoldAccent(char16_t(u)), want) << std::hex << u;
    }
    EXPECT_EQ(expected.size(), 176u);
}

TEST(FuzzyText, Normalisation) {
    struct Case {
        QString text;
        int flags;
        QString result;
    };
    // The flags are bits: 1 removes spaces, 2 folds accents to their base letter, and 4
    // lowercases, so 7 does all three. Units outside the folding table pass through flag 2
    // unchanged.
    const Case cases[] = {
        {QString::fromUtf8("\xc3\x89te \xc3\x89t\xc3\xa9"), 7, "eteete"},
        {QString::fromUtf8("\xc3\x89te \xc3\x89t\xc3\xa9"), 1,
         QString::fromUtf8("\xc3\x89te\xc3\x89t\xc3\xa9")},
        {QString::fromUtf8("\xc3\x89te \xc3\x89t\xc3\xa9"), 2, "Ete Ete"},
        {QString::fromUtf8("\xc3\x89te \xc3\x89t\xc3\xa9"), 4,
         QString::fromUtf8("\xc3\xa9te \xc3\xa9t\xc3\xa9")},
        {QString::fromUtf8("\xc3\x86 \xc3\x9f"), 3, QString::fromUtf8("\xc3\x86\xc3\x9f")},
        {"A\tB", 1, "A\tB"}, // only U+0020 is a space here
        {"", 7, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NormalizeText(c.text, c.flags), c.result)
            << c.text.toStdString() << ' ' << c.flags;
}

namespace {
int Row(const QString &a, const QString &b) {
    // Wraps the row form so cases can be written as QStrings; Bits wraps the bit-vector form the
    // same way.
    return EditDistance(a.constData(), int(a.size()), b.constData(), int(b.size()));
}
int Bits(const QString &a, const QString &b) {
    return EditDistanceBits(a.constData(), int(a.size()), b.constData(), int(b.size()));
}
} // namespace

TEST(FuzzyText, EditDistances) {
    struct Case {
        QString a, b;
        int distance;
    };
    // Each case is checked for both forms and in both argument orders. The bit-vector form accepts
    // a 200-unit text against a 64-unit one.
    const Case cases[] = {
        {"kitten", "knitting", 3},
        {"flaw", "lawn", 2},
        {"", "abc", 3},
        {"abc", "", 3},
        {QString(QChar(0x141)), "A", 1},
        {"", "", 0},
        {"same", "same", 0},
        {"abc", "cba", 2},
        {QString(64, 'a'), QString(64, 'b'), 64},
        {QString(64, 'a'), QString(200, 'a'), 136},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Row(c.a, c.b), c.distance) << c.a.toStdString() << '/' << c.b.toStdString();
        EXPECT_EQ(Bits(c.a, c.b), c.distance) << c.a.toStdString() << '/' << c.b.toStdString();
        EXPECT_EQ(Row(c.b, c.a), c.distance);
        EXPECT_EQ(Bits(c.b, c.a), c.distance);
    }
    // The bit-vector form returns -1 when both texts are 65 units, while the row form has no such
    // limit.
    EXPECT_EQ(Bits(QString(65, 'a'), QString(65, 'a')), -1);
    EXPECT_EQ(Row(QString(65, 'a'), QString(66, 'a')), 1);
}

// The row form and the bit-vector form give the same distance on random texts, Latin-1 and
// beyond, up to the 64-unit limit of the bit vector.
TEST(FuzzyText, RowAndBitVectorFormsAgreeOnRandomTexts) {
    // The alphabet includes two surrogate code units. They are drawn independently, so they also
    // appear unpaired.
    std::mt19937 rng(9);
    const char16_t alphabet[] = {u'a', u'b', u'c', u'A', 0xE9, 0x141, 0x4E2D, 0xD83D, 0xDE00, u' '};
    auto text = [&](int maxLen, int letters) {
        QString s;
        // The length ranges from 0 to maxLen inclusive, so empty texts occur too.
        const int n = int(rng() % unsigned(maxLen + 1));
        for (int i = 0; i < n; ++i) s += QChar(alphabet[rng() % unsigned(letters)]);
        return s;
    };
    for (int i = 0; i < 100000; ++i) {
        // Uses the first 2 to 10 letters of the alphabet; small alphabets make repeated letters
        // and near-matches common.
        const int letters = 2 + int(rng() % 9);
        // Every tenth round allows up to 64 units, and every seventh round lets b reach 120.
        const int maxLen = i % 10 == 0 ? 64 : 12;
        const QString a = text(maxLen, letters), b = text(i % 7 == 0 ? 120 : maxLen, letters);
        const int row = Row(a, b);
        ASSERT_EQ(Bits(a, b), row) << a.toStdString() << " / " << b.toStdString();
        ASSERT_EQ(Row(b, a), row);
    }
}

TEST(FuzzyText, TextsWithATolerance) {
    struct Case {
        const char *a, *b;
        int tolerance;
        bool same;
    };
    // Tolerance is the number of edits allowed after case folding. "abc" against "abcdef" needs
    // three insertions, so 2 rejects the pair and 3 accepts it.
    const Case cases[] = {
        {"Photo", "photo", 0, true},
        {"Photo", "photo", 1, true},
        {"Photo", "pHOTO", 0, true},
        {"Photo", "pHOTO", 1, true}, // ASCII case is ignored at every tolerance
        {"abc", "abcdef", 2, false},
        {"abc", "abcdef", 3, true},
        {"holiday 1", "holiday 2", 0, false},
        {"holiday 1", "holiday 2", 1, true},
        {"x", "y", -1, false},
        // Case beyond ASCII folds as the exact keys fold it.
        {"\u00c9t\u00e9", "\u00e9t\u00e9", 0, true},
        {"\u0394\u03b5\u03bb\u03c4\u03b1", "\u03b4\u03b5\u03bb\u03c4\u03b1", 0, true},
        {"\u00c9t\u00e9", "ete", 0, false},
    };
    for (const Case &c : cases) {
        const QString a = QString::fromUtf8(c.a), b = QString::fromUtf8(c.b);
        EXPECT_EQ(SameTextFuzzy(a, b, c.tolerance), c.same)
            << c.a << '/' << c.b << ' ' << c.tolerance;
        // Equal at tolerance 0 exactly when the exact keys are equal.
        if (c.tolerance == 0) {
            EXPECT_EQ(CompareTextNoCase(a, b) == 0, c.same) << c.a;
        }
    }
    // Beyond 64 units the row form decides.
    EXPECT_TRUE(SameTextFuzzy(QString(70, 'a'), QString(69, 'a') + "B", 1));
    // Two substitutions exceed tolerance 1; at 70 units the bit-vector form cannot be used.
    EXPECT_FALSE(SameTextFuzzy(QString(70, 'a'), QString(68, 'a') + "BB", 1));

    // With true the pattern is a mask whose "*" matches any tail, and letter case counts there.
    // With false the pattern is compared as text within the tolerance, and "summer*" is far more
    // than five edits from the name.
    EXPECT_TRUE(MatchNameFuzzy("summer 2021.jpg", "summer*", 0, true, '/'));
    EXPECT_FALSE(MatchNameFuzzy("summer 2021.jpg", "Summer*", 0, true, '/'));
    EXPECT_TRUE(MatchNameFuzzy("summer 2021.jpg", "summer 2022.jpg", 1, false, '/'));
    EXPECT_FALSE(MatchNameFuzzy("summer 2021.jpg", "summer*", 5, false, '/'));
}

// Raising the tolerance never rejects a pair that a lower tolerance accepts.
TEST(FuzzyText, ToleranceIsMonotonic) {
    // Texts of up to 7 units are drawn from the 7 characters before the string's terminator.
    std::mt19937 rng(4);
    const char letters[] = "aAbBcC ";
    for (int i = 0; i < 50000; ++i) {
        QString a, b;
        for (int n = int(rng() % 8); n > 0; --n) a += QLatin1Char(letters[rng() % 7]);
        for (int n = int(rng() % 8); n > 0; --n) b += QLatin1Char(letters[rng() % 7]);
        bool before = false;
        // Tolerance rises from 0 to 8, and before holds the previous result, so a false after a
        // true fails the check.
        for (int k = 0; k <= 8; ++k) {
            const bool now = SameTextFuzzy(a, b, k);
            ASSERT_TRUE(now || !before) << a.toStdString() << '/' << b.toStdString() << ' ' << k;
            before = now;
        }
        ASSERT_TRUE(before); // at 8 every pair of these lengths is accepted
    }
}
