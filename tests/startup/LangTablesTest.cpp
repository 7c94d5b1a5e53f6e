// The interface tables the build ships (build/lang), read as the program reads them: the folder
// scan lists each by its own name, and every table answers every id of the English one with a
// text that keeps what the program or the reader relies on (placeholders, markup, links, line
// breaks, edge spaces, the product's names).
#include "settings/SettingsRules.h"
#include "startup/Lang.h"
#include "startup/LangTable.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

namespace shippedtables {

QString ShippedFolder() {
    return QDir(QCoreApplication::applicationDirPath() + "/../lang").absolutePath();
}

// Everything of a text that must come through a translation unchanged, in a stable order (a
// translation may move a placeholder within its sentence).
QStringList Marks(const QString &text) {
    static const QRegularExpression re(
        QStringLiteral(R"(%\d+%|%[sdu]|\[/?[a-z]+(=[^\]]*)?\]|https?://[^\s\]]+|<[A-Za-z]+>|)"
                       R"(\r|\n|\t|Quellbrook|QBK|\((\*|!)\)|\[F\d+\])"));
    QStringList marks;
    for (auto it = re.globalMatch(text); it.hasNext();) marks << it.next().captured();
    marks.sort();
    static const QRegularExpression lead(QStringLiteral("^ +")), trail(QStringLiteral(" +$"));
    marks << "lead:" + lead.match(text).captured() << "trail:" + trail.match(text).captured();
    return marks;
}

class ShippedTables : public ::testing::Test {
protected:
    void SetUp() override {
        lang = std::make_unique<TLangResources>(ShippedFolder(), QStringLiteral("<Quellbrook>"));
        ASSERT_GT(lang->GetCount(), 0) << ShippedFolder().toStdString();
        // The English table the others answer: the built-in one.
        lang->SetSource(3);
        TLangTable en;
        QFile f(ShippedFolder() + "/LangENx32.lang");
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        ASSERT_TRUE(en.Parse(f.readAll()));
        for (uint16_t id : en.Ids()) {
            QString text;
            ASSERT_TRUE(lang->LoadText(id, text)) << id;
            english.emplace(id, text);
        }
    }
    std::unique_ptr<TLangResources> lang;
    std::map<uint16_t, QString> english;
};

// The selector lists the eleven languages by their own names, and each table says which
// language it is, so that the user's locale picks it (the LangDll default).
TEST_F(ShippedTables, ElevenLanguagesListedByTheirOwnNames) {
    const struct {
        const char *file, *name;
        int primary, codePage;
    } expected[] = {
        {"LangDEx32.lang", "Deutsch", 7, 1252},   {"LangENx32.lang", "English", 9, 1252},
        {"LangESx32.lang", "Español", 10, 1252},  {"LangFRx32.lang", "Français", 12, 1252},
        {"LangITx32.lang", "Italiano", 16, 1252}, {"LangJPx32.lang", "日本語", 17, 932},
        {"LangKOx32.lang", "한국어", 18, 65001},  {"LangNLx32.lang", "Nederlands", 19, 1252},
        {"LangPLx32.lang", "Polski", 21, 1250},   {"LangPTx32.lang", "Português", 22, 1252},
        {"LangRUx32.lang", "Русский", 25, 1251},
    };
    QStringList names;
    for (int i = 0; i < lang->GetCount(); ++i) names << lang->GetName(i);
    ASSERT_EQ(lang->GetCount(), int(std::size(expected))) << names.join(", ").toStdString();
    for (const auto &e : expected) {
        SCOPED_TRACE(e.file);
        const int index = lang->SelectByFileName(QString::fromLatin1(e.file));
        ASSERT_GE(index, 0);
        EXPECT_EQ(lang->GetName(index), QString::fromUtf8(e.name));
        EXPECT_EQ(lang->GetPrimaryLanguage(), e.primary);
        EXPECT_EQ(GetLangCodeForLanguageId(e.primary) + "x32.lang", e.file);
        EXPECT_EQ(GetLangConversionCodePage(), e.codePage);
        lang->SetSource(2);
        QString version;
        ASSERT_TRUE(lang->LoadText(5, version));
        EXPECT_EQ(version, english.at(5));
    }
}

// A missing id would show English in the middle of the language, an empty text nothing at all;
// a lost placeholder drops a name or a number, lost markup shows as brackets, a lost line break
// runs two lines into one.
TEST_F(ShippedTables, EveryTableAnswersEveryEnglishIdWithTheSameMarks) {
    std::set<uint16_t> englishIds;
    for (const auto &[id, text] : english) englishIds.insert(id);
    for (int i = 0; i < lang->GetCount(); ++i) {
        ASSERT_TRUE(lang->LoadDll(i));
        const QString file = lang->GetCurrentName();
        SCOPED_TRACE(file.toStdString());
        TLangTable table;
        QFile f(ShippedFolder() + '/' + file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        ASSERT_TRUE(table.Parse(f.readAll()));
        const std::vector<uint16_t> ids = table.Ids();
        std::vector<uint16_t> missing, extra;
        std::set_difference(englishIds.begin(), englishIds.end(), ids.begin(), ids.end(),
                            std::back_inserter(missing));
        std::set_difference(ids.begin(), ids.end(), englishIds.begin(), englishIds.end(),
                            std::back_inserter(extra));
        EXPECT_TRUE(missing.empty())
            << "missing ids, the first: " << (missing.empty() ? 0 : missing[0]);
        EXPECT_TRUE(extra.empty())
            << "ids English lacks, the first: " << (extra.empty() ? 0 : extra[0]);
        lang->SetSource(2);
        int untranslated = 0, sentences = 0;
        for (const auto &[id, en] : english) {
            QString text;
            if (!lang->LoadText(id, text)) continue;
            if (!en.isEmpty()) {
                EXPECT_FALSE(text.isEmpty()) << "id " << id << " is empty";
            }
            EXPECT_EQ(Marks(text), Marks(en)) << "id " << id << ": " << text.toStdString();
            EXPECT_FALSE(text.contains(QChar::ReplacementCharacter)) << "id " << id;
            if (id > 1000 && en.count(u' ') >= 3 && !file.startsWith("LangEN")) {
                ++sentences;
                if (text == en) ++untranslated;
            }
        }
        // A sentence left in English is a table not yet written, not a choice of words.
        if (!file.startsWith("LangEN")) {
            EXPECT_LT(untranslated, 1 + sentences / 50) << untranslated;
        }
    }
}

} // namespace shippedtables
