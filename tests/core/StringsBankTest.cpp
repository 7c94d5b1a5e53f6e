#include "core/StringsBank.h"

#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <QByteArray>
#include <QUtf8StringView>

#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

// A holder keeps one pointer per pooled text and copies it freely.
static_assert(sizeof(TPooledText) == sizeof(void *));
static_assert(std::is_trivially_copyable_v<TPooledText>);
static_assert(sizeof(TPooledName) == sizeof(void *));
static_assert(std::is_trivially_copyable_v<TPooledName>);

namespace {

// A text of length characters, chars over and over (from an offset the length gives, so that
// texts of neighbouring lengths differ).
QString MadeText(qsizetype length, const std::u16string &chars) {
    QString text(length, Qt::Uninitialized);
    for (qsizetype i = 0; i < length; ++i)
        text[i] = QChar(chars[size_t((i + length) % qsizetype(chars.size()))]);
    return text;
}

} // namespace

TEST(StringsBank, OneEntryPerDistinctOrdinalText) {
    TStringsBank bank(false);
    const TPooledText photos = bank.Add("Photos");
    EXPECT_EQ(bank.Add(QString("Pho") + "tos"), photos);
    EXPECT_EQ(bank.Add(QStringView(u"Photos")), photos) << "a view finds the same entry";
    EXPECT_NE(bank.Add("photos"), photos) << "case-sensitive";
    const TPooledText empty = bank.Add(QString());
    EXPECT_EQ(bank.Add(QString()), empty) << "the null text again, found as the last one";
    EXPECT_EQ(bank.Add(QString("")), empty);
    EXPECT_FALSE(empty.IsNull());
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(bank.Count(), 3);
    EXPECT_EQ(photos.View(), u"Photos");
    EXPECT_EQ(photos.Text(), "Photos");

    // The reference no pool gave out reads as an empty text.
    const TPooledText none;
    EXPECT_TRUE(none.IsNull());
    EXPECT_EQ(none.Size(), 0);
    EXPECT_TRUE(none.View().isEmpty());
    EXPECT_TRUE(none.Text().isEmpty());
}

TEST(StringsBank, PooledTextOwnsItsBufferAndSurvivesTheCaller) {
    TStringsBank bank(false);
    QString folder = "/home/user/Pictures";
    const TPooledText pooled = bank.Add(folder);
    EXPECT_NE(pooled.View().data(), folder.constData());
    folder[0] = 'X';
    folder.clear();
    EXPECT_EQ(pooled.View(), u"/home/user/Pictures");
    bank.Clear();
    EXPECT_EQ(bank.Count(), 0);
    EXPECT_EQ(bank.Add("/home/user/Pictures").Text(), "/home/user/Pictures");
    EXPECT_EQ(bank.Count(), 1);
}

TEST(StringsBankThreaded, EightThreadsGetOneStableReferencePerText) {
    TStringsBank bank(true);
    constexpr int kThreads = 8;
    constexpr int kTexts = 2000;
    std::vector<std::vector<TPooledText>> got(kThreads, std::vector<TPooledText>(kTexts));
    std::vector<int> wrongCopies(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Each thread walks the texts in its own order, so first adds race everywhere; the
            // copies it makes and drops move the shared count of blocks other threads fill.
            for (int k = 0; k < kTexts; ++k) {
                const int i = (k * 7919 + t * 131) % kTexts;
                const QString text = QString("/data/folder%1").arg(i);
                const TPooledText pooled = bank.Add(text);
                got[size_t(t)][size_t(i)] = pooled;
                const QString copy = pooled.Text();
                wrongCopies[size_t(t)] += copy != text;
            }
        });
    for (auto &th : threads) th.join();
    EXPECT_EQ(bank.Count(), kTexts);
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrongCopies[size_t(t)], 0) << t;
    for (int i = 0; i < kTexts; ++i) {
        for (int t = 1; t < kThreads; ++t)
            ASSERT_EQ(got[size_t(t)][size_t(i)], got[0][size_t(i)]) << i;
        EXPECT_EQ(got[0][size_t(i)].View(), QString("/data/folder%1").arg(i));
    }
    bank.Clear(); // frees all; the sanitizer build checks nothing is left
    EXPECT_EQ(bank.Count(), 0);
}

// Pooled texts live in the pool's arena blocks; the QStrings made of them are ordinary shared
// strings over the same characters, at every length an entry can have: empty, odd and even
// (entries of both sizes' parities), a block's size and past it (a block of its own), and past
// what the entry's length word holds.
TEST(StringsBank, ViewsAndCopiesReadThePooledCharactersAtEveryLength) {
    const qsizetype longLength = qsizetype(pooled::kLongLength);
    // clang-format off
    const std::vector<qsizetype> lengths = {
        0, 1, 2, 3, 4, 5, 21, 22, 255, 4096, 32759, 32760, 40000, 70000, longLength - 1, longLength,
        longLength + 1, 600000
    };
    // clang-format on
    std::u16string wide;
    for (char16_t c = 0x41; c < 0x41 + 900; ++c) wide += c;
    TStringsBank bank(false);
    std::vector<std::pair<QString, TPooledText>> pooled;
    for (const qsizetype length : lengths) {
        const QString text = MadeText(length, wide);
        pooled.emplace_back(text, bank.Add(text));
        bank.Add(QString::number(length)); // a short neighbour after each
    }
    for (const auto &[text, entry] : pooled) {
        const qsizetype length = text.size();
        SCOPED_TRACE(length);
        EXPECT_EQ(entry.Size(), length);
        EXPECT_EQ(entry.View(), text);
        EXPECT_EQ(bank.Add(text), entry);
        const QString copy = entry.Text();
        EXPECT_EQ(copy, text);
        if (length == 0) continue;
        EXPECT_EQ(copy.constData(), entry.View().data())
            << "a copy shares the characters";
        EXPECT_EQ(copy.utf16()[length], 0) << "terminated like any QString";
        EXPECT_EQ(copy.utf16(), reinterpret_cast<const ushort *>(copy.constData()))
            << "reading the terminated form must not reallocate the pooled text";
        QString changed = copy;
        changed[0] = u'~';
        EXPECT_EQ(entry.View(), text) << "a changed copy detaches";
    }

    // Many texts across many blocks keep their content and their entries.
    std::vector<TPooledText> many;
    for (int i = 0; i < 20000; ++i) many.push_back(bank.Add(QString("dir/%1.bin").arg(i)));
    for (int i = 0; i < 20000; i += 997) {
        EXPECT_EQ(many[size_t(i)].Text(), QString("dir/%1.bin").arg(i));
        EXPECT_EQ(bank.Add(QString("dir/%1.bin").arg(i)), many[size_t(i)]);
    }
}

// The texts of a block lie next to each other under one shared header, so a copy that believed it
// owned the block could grow into its neighbour's characters: every change must detach first.
TEST(StringsBank, NoChangeOfACopyReachesANeighbouringText) {
    const std::vector<std::pair<const char *, std::function<void(QString &)>>> changes = {
        {"append", [](QString &s) { s.append(QStringLiteral("XYZ")); }},
        {"operator+=", [](QString &s) { s += QLatin1Char('!'); }},
        {"builder +=", [](QString &s) { s += QStringLiteral("a") + QStringLiteral("b"); }},
        {"resize longer", [](QString &s) { s.resize(s.size() + 5, u'#'); }},
        {"resize shorter", [](QString &s) { s.resize(2); }},
        {"chop", [](QString &s) { s.chop(1); }},
        {"insert", [](QString &s) { s.insert(1, QStringLiteral("--")); }},
        {"replace", [](QString &s) { s.replace(u'a', u'b'); }},
        {"reserve then append", [](QString &s) { s.reserve(500); s.append(u'z'); }},
        {"squeeze then append", [](QString &s) { s.squeeze(); s.append(u'z'); }},
        {"data()", [](QString &s) { s.data()[0] = u'Q'; }},
        {"fill", [](QString &s) { s.fill(u'w'); }},
        {"clear then append", [](QString &s) { s.clear(); s.append(u'c'); }},
    };
    for (const auto &[name, change] : changes) {
        TStringsBank bank(false);
        const TPooledText first = bank.Add(QStringLiteral("alpha.jpg"));
        const TPooledText second = bank.Add(QStringLiteral("beta.jpg"));
        QString copy = first.Text();
        change(copy);
        EXPECT_EQ(first.View(), u"alpha.jpg") << name;
        EXPECT_EQ(second.View(), u"beta.jpg") << name;
        EXPECT_EQ(second.Size(), 8) << name << ": the neighbour's length word";
        EXPECT_EQ(first.View().utf16()[first.Size()], 0) << name;
        EXPECT_NE(copy.constData(), first.View().data())
            << name << ": a changed copy detaches";
    }
}

// A copy made from a pooled text stays readable after the pool is cleared or destroyed (the
// address checker reads it): the block holding it is kept.
TEST(StringsBank, ACopyOutlivesThePool) {
    QString kept, detached, longKept;
    {
        TStringsBank bank(true);
        for (int i = 0; i < 5000; ++i) bank.Add(QString("/photos/%1.jpg").arg(i));
        kept = bank.Add(QStringLiteral("/photos/17.jpg")).Text();
        detached = bank.Add(QStringLiteral("/photos/18.jpg")).Text();
        detached.detach();
        longKept = bank.Add(QString(50000, u'L')).Text(); // a block of its own
        bank.Clear();
        EXPECT_EQ(bank.Count(), 0);
        EXPECT_EQ(bank.Add(QStringLiteral("/photos/17.jpg")).Text(), kept);
    }
    EXPECT_EQ(kept, QStringLiteral("/photos/17.jpg"));
    EXPECT_EQ(detached, QStringLiteral("/photos/18.jpg"));
    EXPECT_EQ(longKept, QString(50000, u'L'));
    kept.clear();
}

// Names are kept once per holder, in Latin-1 when every character is below 256 and in UTF-16
// otherwise, at every length an entry can have (the short Latin-1 form's last length and the
// first past it, across the first blocks' and a block's size, past it, and past what the length
// word holds). Entries of odd and even sizes alternate, so words land at both parities. Each
// reads back as it was added through its view, its widened view, its copy and its bytes, and
// the forms lie next to each other in one arena without touching one another.
TEST(StringsBank, NamesReadBackInTheirFormAtEveryLength) {
    const qsizetype longLength = qsizetype(pooled::kLongLength);
    // clang-format off
    const std::vector<qsizetype> lengths = {
        0, 1, 2, 3, 4, 5, 21, 22, 126, 127, 128, 129, 255, 4095, 4096, 65519, 65520, 70000,
        longLength - 1, longLength, longLength + 1, 300000
    };
    // clang-format on
    struct Form {
        const char *name;
        std::u16string chars;
        bool latin1;
    };
    const std::vector<Form> forms = {
        {"ASCII", u"abcxyz.0_-", true},
        {"0x7F and 0x80", u"a\u007F\u0080b", true},
        {"up to 0xFF", u"caf\u00E9\u00FF\u00A0\u00D8", true},
        {"0x100", u"ab\u0100", false},
        {"CJK", u"\u65E5\u672C.flac", false},
        {"surrogate pair", u"x\U0001F600y", false},
        {"byte that was not UTF-8", u"photo\xDCFF.jpg", false},
    };
    TStringsBank bank(false);
    struct Kept {
        QString text;
        TPooledName name;
        bool latin1;
        std::string trace;
    };
    std::vector<Kept> kept;
    for (const qsizetype length : lengths)
        for (const Form &form : forms) {
            const QString text = MadeText(length, form.chars);
            // A text too short to reach its form's first wide character is Latin-1 after all.
            bool latin1 = true;
            for (const QChar c : text) latin1 = latin1 && c.unicode() < 0x100;
            kept.push_back({text, bank.AddName(text), latin1,
                            std::string(form.name) + " " + std::to_string(length)});
            if (length >= 16) {
                EXPECT_EQ(latin1, form.latin1) << kept.back().trace;
            }
        }
    EXPECT_EQ(bank.NameCount(), int(kept.size()));
    EXPECT_EQ(bank.Count(), 0) << "names are not interned";
    for (const Kept &k : kept) {
        SCOPED_TRACE(k.trace);
        EXPECT_FALSE(k.name.IsNull());
        EXPECT_EQ(k.name.Size(), k.text.size());
        EXPECT_EQ(k.name.IsEmpty(), k.text.isEmpty());
        EXPECT_EQ(k.name.IsLatin1(), k.latin1);
        EXPECT_EQ(k.name.View().size(), k.text.size());
        EXPECT_TRUE(k.name.View() == QAnyStringView(k.text));
        EXPECT_EQ(TUtf16Of(k.name.View()).View(), k.text);
        const QString copy = k.name.Text();
        EXPECT_EQ(copy, k.text);
        if (!k.latin1 && !k.text.isEmpty()) {
            // A UTF-16 name's copy shares the pooled characters; a change detaches it.
            EXPECT_EQ(copy.constData(), TUtf16Of(k.name.View()).View().data());
            QString changed = copy;
            changed.append(u'~');
            changed[0] = u'#';
            EXPECT_EQ(TUtf16Of(k.name.View()).View(), k.text);
        }
    }
    // The same text twice is two entries: nothing is looked up.
    const TPooledName again = bank.AddName(kept[7].text);
    EXPECT_EQ(TUtf16Of(again.View()).View(), kept[7].text);
    EXPECT_NE(TUtf16Of(again.View()).View().data(), TUtf16Of(kept[7].name.View()).View().data());

    const TPooledName none;
    EXPECT_TRUE(none.IsNull());
    EXPECT_TRUE(none.IsEmpty());
    EXPECT_FALSE(none.IsLatin1());
    EXPECT_TRUE(none.View().isEmpty());
    EXPECT_TRUE(none.Text().isEmpty());
}

// The UTF-16 of any view: a UTF-16 view is passed through, Latin-1 widened (past the stack
// room too), UTF-8 decoded.
TEST(StringsBank, Utf16OfEveryFormOfView) {
    const QString wide = QString::fromUtf16(u"\u00E9t\u00E9 \u65E5\U0001F600");
    EXPECT_EQ(TUtf16Of(QAnyStringView(wide)).View().data(), wide.constData()) << "no copy";
    EXPECT_EQ(TUtf16Of(QLatin1StringView("caf\xE9\xFF")).View(),
              QString::fromUtf16(u"caf\u00E9\u00FF"));
    const QByteArray longLatin1(1000, '\xE9');
    EXPECT_EQ(TUtf16Of(QLatin1StringView(longLatin1)).View(), QString(1000, QChar(0xE9)));
    EXPECT_EQ(TUtf16Of(QUtf8StringView(wide.toUtf8())).View(), wide);
    EXPECT_TRUE(TUtf16Of(QAnyStringView()).View().isEmpty());
}

// Threads add names at once, each into an arena of its own, while copies of the UTF-16 ones come
// and go; every name reads back as added.
TEST(StringsBankThreaded, EightThreadsAddNamesAtOnce) {
    TStringsBank bank(true);
    constexpr int kThreads = 8;
    constexpr int kNames = 20000;
    std::vector<std::vector<TPooledName>> got(kThreads);
    auto textOf = [](int t, int i) {
        return i % 3 == 0 ? QString::fromUtf16(u"\u65E5%1_%2.jpg").arg(t).arg(i)
                          : QString::fromUtf16(u"caf\u00E9%1_%2.jpg").arg(t).arg(i);
    };
    std::vector<int> wrongCopies(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kNames; ++i) {
                const QString text = textOf(t, i);
                got[size_t(t)].push_back(bank.AddName(text));
                wrongCopies[size_t(t)] += got[size_t(t)].back().Text() != text;
            }
        });
    for (auto &th : threads) th.join();
    EXPECT_EQ(bank.NameCount(), kThreads * kNames);
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(wrongCopies[size_t(t)], 0) << t;
        for (int i = 0; i < kNames; ++i)
            ASSERT_EQ(TUtf16Of(got[size_t(t)][size_t(i)].View()).View(), textOf(t, i))
                << t << " " << i;
    }
    bank.Clear();
    EXPECT_EQ(bank.NameCount(), 0);
}

// A copy of a UTF-16 name outlives the pool, as an interned text's does.
TEST(StringsBank, ACopyOfANameOutlivesThePool) {
    QString wideCopy, latin1Copy;
    {
        TStringsBank bank(true);
        for (int i = 0; i < 3000; ++i) bank.AddName(QString::fromUtf16(u"\u65E5%1.jpg").arg(i));
        wideCopy = bank.AddName(QString::fromUtf16(u"\u672C.flac")).Text();
        latin1Copy = bank.AddName(QStringLiteral("plain.txt")).Text();
        bank.Clear();
        EXPECT_EQ(bank.NameCount(), 0);
    }
    EXPECT_EQ(wideCopy, QString::fromUtf16(u"\u672C.flac"));
    EXPECT_EQ(latin1Copy, QStringLiteral("plain.txt"));
}

// What a scan pays per file name: the heap the pool takes for 200,000 distinct names of 21
// characters (a corpus's "f0030463_3926c828.bin"), measured by the C heap's own books. An
// entry with its own heap allocation and a 16-byte slot cost about 150 bytes here, one with a
// header of its own in the arena about 114, a QString object and the characters in a shared
// block about 86, a bare interned UTF-16 entry with its look-up slot about 62; a name kept in
// Latin-1 for its holder alone (a length byte and the characters, no slot) is 22.
TEST(StringsBank, AFileNameCostsAtMost24BytesOfHeap) {
    if (qbtest::kSanitizerHeap) GTEST_SKIP() << "a sanitizer's allocator keeps its own books";
    constexpr int kNames = 200000;
    std::vector<QString> names;
    names.reserve(kNames);
    for (int i = 0; i < kNames; ++i)
        names.push_back(QString::asprintf("f%07d_%08x.bin", i, unsigned(i) * 2654435761u));
    struct Case {
        const char *how;
        bool interned;
        double limit;
    } cases[] = {{"interned", true, 64.0}, {"name", false, 24.0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        const size_t before = mallinfo2().uordblks;
        TStringsBank bank(true);
        for (const QString &name : names) {
            if (c.interned)
                bank.Add(name);
            else
                bank.AddName(name);
        }
        const size_t after = mallinfo2().uordblks;
        ASSERT_EQ(c.interned ? bank.Count() : bank.NameCount(), kNames);
        const double perName = double(after - before) / kNames;
        EXPECT_LE(perName, c.limit);
        EXPECT_LE(double(bank.BytesHeld()) / kNames, c.limit);
        std::printf("%s: %.1f bytes of heap per 21-character name (%.1f held)\n", c.how, perName,
                    double(bank.BytesHeld()) / kNames);
    }
}
