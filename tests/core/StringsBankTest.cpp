#include "core/StringsBank.h"

#include <gtest/gtest.h>

#include <thread>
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
