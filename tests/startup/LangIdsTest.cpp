// Every text id the program's sources ask for has an English text in the built-in table, so a
// control never shows an empty caption, hint or question. The ids are read from the sources
// themselves: every number of the interface range (10000-19999) outside comments and strings,
// and the first argument of the text look-ups wherever it is a number. A number of that range
// that is not a text id is listed below with what it is.
#include "startup/Lang.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <map>
#include <set>

namespace {

// The folders whose code can reach the language table (those below it cannot).
const char *const kTextFolders[] = {"app",     "startup", "filetypes",  "database", "scan", "media",
                                    "sources", "ui",      "mainwindow", "results",  "tools"};

// Numbers of the interface range that are not text ids.
const std::set<std::pair<QString, int>> kNotTextIds = {
    {"scan/identify/IdentifyThread.h", 10240},    // smallest media file size, bytes
    {"sources/Wpd.cpp", 10240},                   // device read chunk, bytes
    {"media/decode/AVcodec.cpp", 11000},          // codec class bit-rate bounds
    {"database/DBLiteIndex.cpp", 12138},          // index growth steps
    {"database/DBLiteIndex.cpp", 18207},          // index growth steps
    {"media/signature/VideoPairTest.cpp", 16000}, // frame-time table
    {"filetypes/IdCards.h", 16384},               // decoder flag bit
    {"media/decode/GetImage.h", 16384},           // loader flag bit
    {"scan/pools/ScanFileX.h", 16384},            // most parts left to write, items
    {"media/metadata/MediaInfo.cpp", 18246},      // EXIF rating tag
    {"media/metadata/PropertyStore.cpp", 18246},  // EXIF rating tag
};
// Ids whose English text is empty on purpose.
const std::set<int> kEmptyInEnglish = {
    50, // the language part of the site address: the English pages have none
};

// The code without its comments, strings and character constants (each replaced by a blank,
// line breaks kept).
QString CodeOnly(const QString &s) {
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size();) {
        const QChar c = s[i];
        if (s.mid(i, 2) == QLatin1String("//")) {
            while (i < s.size() && s[i] != u'\n') ++i;
        } else if (s.mid(i, 2) == QLatin1String("/*")) {
            const qsizetype end = s.indexOf(QLatin1String("*/"), i + 2);
            for (qsizetype k = i; k < (end < 0 ? s.size() : end + 2); ++k)
                if (s[k] == u'\n') out += u'\n';
            i = end < 0 ? s.size() : end + 2;
            out += u' ';
        } else if (c == u'"' || (c == u'\'' && (i == 0 || !s[i - 1].isLetterOrNumber()))) {
            // A quote after a digit is a digit separator, not a character constant.
            ++i;
            while (i < s.size() && s[i] != c && s[i] != u'\n') i += s[i] == u'\\' ? 2 : 1;
            ++i;
            out += u' ';
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// The text ids one source file asks for, each with its line.
std::multimap<int, int> TextIdsOf(const QString &source) {
    static const QRegularExpression inRange(QStringLiteral("(?<![\\w.])(1\\d{4})(?![\\w.])"));
    static const QRegularExpression lookUp(QStringLiteral(
        "\\b(?:GetLangString\\w*|GetLangInt|LoadLangText|UiLangString\\w*|Lang|L|T|Text)"
        "\\(\\s*(\\d+)\\s*[,)]"));
    const QString code = CodeOnly(source);
    std::multimap<int, int> ids;
    auto lineOf = [&](qsizetype at) { return int(code.left(at).count(u'\n')) + 1; };
    for (const auto *re : {&inRange, &lookUp})
        for (auto it = re->globalMatch(code); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const int id = m.captured(1).toInt();
            bool seen = false;
            for (auto [a, b] = ids.equal_range(id); a != b; ++a)
                seen = seen || a->second == lineOf(m.capturedStart(1));
            if (!seen) ids.emplace(id, lineOf(m.capturedStart(1)));
        }
    return ids;
}

TEST(LangIds, TheSourceReaderFindsEveryFormOfAnId) {
    struct Case {
        const char *code;
        std::vector<int> ids;
    };
    const Case cases[] = {
        {"MainMsg(GetLangStringArg(10122, a) + GetLangString(213));", {213, 10122}},
        {"{\"cbCritFileName\", 10562, 10563}, {\"@leCsvSeparator\", 10802, 10803},",
         {10562, 10563, 10802, 10803}},
        {"SetHint(x, L(11633)); b->setText(Text(125, QStringLiteral(\"Retry\"), f));",
         {125, 11633}},
        {"constexpr int kFirst = 17001; // 17009 and \"17010\" are not read", {17001}},
        {"/* 10000\n 10001 */ x = \"12345\"; c = '1'; y = 1'000; z = 10.5e3; w = 0x12345;", {}},
        {"int64_t big = 123456; q = a12345; GetLangInt(250, 0);", {250}},
    };
    for (const Case &c : cases) {
        std::vector<int> found;
        for (const auto &[id, line] : TextIdsOf(QString::fromUtf8(c.code))) found.push_back(id);
        EXPECT_EQ(found, c.ids) << c.code;
    }
}

TEST(LangIds, EveryIdTheProgramAsksForHasAnEnglishText) {
    qbtest::TempDir dir;
    TLangResources lang(dir.path(), QStringLiteral("<Quellbrook>"));
    ASSERT_TRUE(lang.SetSource(3)) << "no valid built-in table";
    QStringList missing;
    int files = 0, asked = 0;
    for (const char *folder : kTextFolders) {
        QDirIterator it(QStringLiteral(QB_SOURCE_DIR "/") + QLatin1String(folder),
                        {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString rel = path.mid(qsizetype(sizeof(QB_SOURCE_DIR)));
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
            ++files;
            for (const auto &[id, line] : TextIdsOf(QString::fromUtf8(f.readAll()))) {
                if (kNotTextIds.count({rel, id}) || kEmptyInEnglish.count(id)) continue;
                ++asked;
                if (!lang.HasText(id))
                    missing << QStringLiteral("%1:%2: %3").arg(rel).arg(line).arg(id);
            }
        }
    }
    EXPECT_GT(files, 100);
    EXPECT_GT(asked, 500);
    EXPECT_TRUE(missing.isEmpty())
        << "ids without an English text in startup/lang/en.txt (or numbers to list as not "
           "text ids):\n"
        << missing.join(u'\n').toStdString();
}

} // namespace
