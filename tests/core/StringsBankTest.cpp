#include "core/StringsBank.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdio>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

TEST(StringsBank, OneEntryPerDistinctOrdinalText) {
    TStringsBank bank(false);
    const QString *photos = bank.Add("Photos");
    EXPECT_EQ(bank.Add(QString("Pho") + "tos"), photos);
    EXPECT_NE(bank.Add("photos"), photos) << "case-sensitive";
    const QString *empty = bank.Add(QString());
    EXPECT_EQ(bank.Add(QString("")), empty);
    EXPECT_TRUE(empty->isEmpty());
    EXPECT_EQ(bank.Count(), 3);
    EXPECT_EQ(*photos, "Photos");
}

TEST(StringsBank, PooledTextOwnsItsBufferAndSurvivesTheCaller) {
    TStringsBank bank(false);
    QString folder = "/home/user/Pictures";
    const QString *pooled = bank.Add(folder);
    EXPECT_NE(pooled->constData(), folder.constData());
    folder[0] = 'X';
    folder.clear();
    EXPECT_EQ(*pooled, "/home/user/Pictures");
    bank.Clear();
    EXPECT_EQ(bank.Count(), 0);
    EXPECT_EQ(*bank.Add("/home/user/Pictures"), "/home/user/Pictures");
    EXPECT_EQ(bank.Count(), 1);
}

TEST(StringsBankThreaded, EightThreadsGetOneStablePointerPerText) {
    TStringsBank bank(true);
    constexpr int kThreads = 8;
    constexpr int kTexts = 2000;
    std::vector<std::vector<const QString *>> got(kThreads, std::vector<const QString *>(kTexts));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Each thread walks the texts in its own order, so first adds race everywhere.
            for (int k = 0; k < kTexts; ++k) {
                const int i = (k * 7919 + t * 131) % kTexts;
                got[size_t(t)][size_t(i)] = bank.Add(QString("/data/folder%1").arg(i));
            }
        });
    for (auto &th : threads) th.join();
    EXPECT_EQ(bank.Count(), kTexts);
    for (int i = 0; i < kTexts; ++i) {
        for (int t = 1; t < kThreads; ++t)
            ASSERT_EQ(got[size_t(t)][size_t(i)], got[0][size_t(i)]) << i;
        EXPECT_EQ(*got[0][size_t(i)], QString("/data/folder%1").arg(i));
    }
    bank.Clear(); // frees all; the sanitizer build checks nothing is left
    EXPECT_EQ(bank.Count(), 0);
}

// Pooled texts live in the pool's arena blocks; copies of them are ordinary shared strings.
TEST(StringsBank, CopiesShareThePooledTextAndDetachOnChange) {
    TStringsBank bank(false);
    const QString *name = bank.Add(QStringLiteral("IMG_0001.JPG"));
    QString copy = *name;
    EXPECT_EQ(copy.constData(), name->constData()) << "a copy shares the characters";
    EXPECT_EQ(name->utf16()[name->size()], 0) << "terminated like any QString";
    EXPECT_EQ(name->utf16(), reinterpret_cast<const ushort *>(name->constData()))
        << "reading the terminated form must not reallocate the pooled text";
    copy[0] = u'X';
    copy.append(QStringLiteral(".bak"));
    EXPECT_EQ(*name, QStringLiteral("IMG_0001.JPG"));
    EXPECT_EQ(copy, QStringLiteral("XMG_0001.JPG.bak"));
    QString moved = std::move(copy);
    EXPECT_EQ(moved, QStringLiteral("XMG_0001.JPG.bak"));

    // Texts longer than a block, and many texts across many blocks, keep their content.
    const QString longText(40000, u'\u00e9');
    const QString *pooledLong = bank.Add(longText);
    std::vector<const QString *> many;
    for (int i = 0; i < 20000; ++i) many.push_back(bank.Add(QString("dir/%1.bin").arg(i)));
    EXPECT_EQ(*pooledLong, longText);
    EXPECT_EQ(bank.Add(longText), pooledLong);
    for (int i = 0; i < 20000; i += 997) {
        EXPECT_EQ(*many[size_t(i)], QString("dir/%1.bin").arg(i));
        EXPECT_EQ(bank.Add(QString("dir/%1.bin").arg(i)), many[size_t(i)]);
    }
    EXPECT_EQ(bank.Count(), 20002);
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
        const QString *first = bank.Add(QStringLiteral("alpha.jpg"));
        const QString *second = bank.Add(QStringLiteral("beta.jpg"));
        QString copy = *first;
        change(copy);
        EXPECT_EQ(*first, QStringLiteral("alpha.jpg")) << name;
        EXPECT_EQ(*second, QStringLiteral("beta.jpg")) << name;
        EXPECT_EQ(first->utf16()[first->size()], 0) << name;
        EXPECT_NE(copy.constData(), first->constData()) << name << ": a changed copy detaches";
    }
}

// A copy made from a pooled text stays readable after the pool is cleared or destroyed (the
// address checker reads it): the block holding it is kept.
TEST(StringsBank, ACopyOutlivesThePool) {
    QString kept, detached;
    {
        TStringsBank bank(true);
        for (int i = 0; i < 5000; ++i) bank.Add(QString("/photos/%1.jpg").arg(i));
        kept = *bank.Add(QStringLiteral("/photos/17.jpg"));
        detached = *bank.Add(QStringLiteral("/photos/18.jpg"));
        detached.detach();
        bank.Clear();
        EXPECT_EQ(bank.Count(), 0);
        EXPECT_EQ(*bank.Add(QStringLiteral("/photos/17.jpg")), kept);
    }
    EXPECT_EQ(kept, QStringLiteral("/photos/17.jpg"));
    EXPECT_EQ(detached, QStringLiteral("/photos/18.jpg"));
    kept.clear();
}

// What a scan pays per file name: the heap the pool takes for 200,000 distinct names of 21
// characters (a corpus's "f0030463_3926c828.bin"), measured by the C heap's own books. An
// entry with its own heap allocation and a 16-byte slot cost about 150 bytes here, one with a
// header of its own in the arena and a table at most three quarters full about 114; the entry
// itself (string and characters) is 72.
TEST(StringsBank, AFileNameCostsAtMost96BytesOfHeap) {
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
        EXPECT_LE(perName, 96.0);
        EXPECT_LE(double(bank.BytesHeld()) / kNames, 96.0);
        std::printf("name pool: %.1f bytes of heap per 21-character name\n", perName);
    }
}
