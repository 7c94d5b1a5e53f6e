#include "core/StringsBank.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdio>
#include <functional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

// A holder keeps one pointer per pooled text and copies it freely.
static_assert(sizeof(TPooledText) == sizeof(void *));
static_assert(std::is_trivially_copyable_v<TPooledText>);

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
// (the entries' 8-byte rounding), a block's size and past it (a block of its own), and past
// what the entry's length word holds.
TEST(StringsBank, ViewsAndCopiesReadThePooledCharactersAtEveryLength) {
    const std::vector<qsizetype> lengths = {0,     1,     2,     3,      4,     5,
                                            21,    22,    255,   4096,   32759, 32760,
                                            40000, 70000, 524286, 524287, 600000};
    TStringsBank bank(false);
    std::vector<std::pair<QString, TPooledText>> pooled;
    for (const qsizetype length : lengths) {
        QString text(length, Qt::Uninitialized);
        for (qsizetype i = 0; i < length; ++i) text[i] = QChar(char16_t(0x41 + (i * 7 + length) % 900));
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

// What a scan pays per file name: the heap the pool takes for 200,000 distinct names of 21
// characters (a corpus's "f0030463_3926c828.bin"), measured by the C heap's own books. An
// entry with its own heap allocation and a 16-byte slot cost about 150 bytes here, one with a
// header of its own in the arena about 114, a QString object and the characters in a shared
// block about 86; the entry itself (length word and characters) is 48.
TEST(StringsBank, AFileNameCostsAtMost64BytesOfHeap) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator keeps its own books";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    GTEST_SKIP() << "a sanitizer's allocator keeps its own books";
#endif
#endif
    constexpr int kNames = 200000;
    std::vector<QString> names;
    names.reserve(kNames);
    for (int i = 0; i < kNames; ++i)
        names.push_back(QString::asprintf("f%07d_%08x.bin", i, unsigned(i) * 2654435761u));
    const size_t before = mallinfo2().uordblks;
    {
        TStringsBank bank(true);
        for (const QString &name : names) bank.Add(name);
        const size_t after = mallinfo2().uordblks;
        ASSERT_EQ(bank.Count(), kNames);
        const double perName = double(after - before) / kNames;
        EXPECT_LE(perName, 64.0);
        EXPECT_LE(double(bank.BytesHeld()) / kNames, 64.0);
        std::printf("name pool: %.1f bytes of heap per 21-character name (%.1f held)\n", perName,
                    double(bank.BytesHeld()) / kNames);
    }
}
