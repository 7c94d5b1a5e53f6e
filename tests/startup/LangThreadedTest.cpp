/*
 * Checks that GetLangString and GetLangStringArg can run on worker threads while another thread
 * keeps switching the loaded table through LoadDll. Two tables are written that differ only in
 * name, code page and the text of 10654, and PrepareLang loads the French one. The workers count
 * any answer that is not one table's whole text, or not the English fall-back for 10653.
 */
#include "startup/Lang.h"
#include "startup/LangTable.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

namespace {

// Each table carries only header ids plus 10654, so 10653 always comes from the built-in English
// table.
void WriteTable(const QString &path, const QString &name, const QString &codePage,
                const QString &landscape) {
    const std::map<uint16_t, QString> clear{{1, "<LANGUAGE>"}, {2, "<Quellbrook>"},
                                            {4, name},         {8, codePage},
                                            {10, "9"},         {10654, landscape}};
    std::map<uint16_t, QString> stored;
    for (const auto &[id, text] : clear)
        stored.emplace(id, TLangTable::EncodeStored(text, codePage.toInt()));
    qbtest::WriteFile(path, TLangTable::Build(stored));
}

} // namespace

// Workers look texts up while the UI thread switches the language: every answer is the whole text
// of one of the tables, never a mix or a freed table.
TEST(LangThreaded, LookupsWhileTheLanguageChanges) {
    qbtest::TempDir dir;
    WriteTable(dir.file("LangFRx32.lang"), QStringLiteral("Français"), "1252",
               QStringLiteral("Paysage"));
    WriteTable(dir.file("LangRUx32.lang"), QStringLiteral("Русский"), "1251",
               QStringLiteral("Пейзаж"));
    TLangSettings settings{"LangFR", 4, 0};
    PrepareLang(settings, dir.path());
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&] {
            while (!stop.load()) {
                const QString s = GetLangStringArg(10654, "x");
                if (s != QStringLiteral("Paysage") && s != QStringLiteral("Пейзаж")) ++bad;
                if (GetLangString(10653) != QStringLiteral("Portrait")) ++bad;
            }
        });
    TLangResources *lang = gLangResources.load();
    // Indices 0 and 1 alternate, French and Russian in list order; the workers are stopped and
    // joined before FreeLang destroys the object they read.
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(lang->LoadDll(i % 2));
    stop = true;
    for (std::thread &w : workers) w.join();
    EXPECT_EQ(bad.load(), 0);
    FreeLang();
}
