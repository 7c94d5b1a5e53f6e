// The marks and exports of a scan without a grid, driven by the end-of-scan automation: Export0
// writes every item and leaves no mark, "all-1" with inversion leaves the first item of each
// group, a folder pattern marks its folder's items, items gone or moved are never marked, and
// an export with an unknown extension fails the run.
#include "results/WindowlessResults.h"

#include "scan/EndOfScanAutomation.h"
#include "scan/ScanItem.h"
#include "startup/CommandLine.h"
#include "support/FixtureScan.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <set>

namespace {

const QByteArray kWindowlessScan = R"({"pools":[{"groups":[
    {"items":[{"id":"a1","path":"keep/a1"},{"id":"a2","path":"other/a2"},
              {"id":"a3","path":"keep/a3","state":3}]},
    {"items":[{"id":"b1","path":"other/b1"},{"id":"b2","path":"keep/b2"}]},
    {"hidden":true,"items":[{"id":"h1","path":"keep/h1"},{"id":"h2","path":"keep/h2"}]}]}]})";

std::set<QString> MarkedIds(const qbtest::FixtureScan &f) {
    std::set<QString> ids;
    for (const char *id : {"a1", "a2", "a3", "b1", "b2", "h1", "h2"})
        if (f.Item(id)->Link->Checked) ids.insert(QString::fromLatin1(id));
    return ids;
}

std::set<QString> ExportedNames(const QString &path) {
    std::set<QString> names;
    const QJsonDocument doc = QJsonDocument::fromJson(qbtest::ReadFile(path));
    for (const QJsonValue &g : doc.object().value("Export").toArray())
        for (const QJsonValue &d : g.toObject().value("Duplicates").toArray())
            names.insert(d.toObject().value("Filename").toString());
    return names;
}

TEST(WindowlessResults, AutomationMarksAndExportsOverTheScan) {
    qbtest::TempDir dir;
    auto f = qbtest::FixtureScan::Load(dir.path(), kWindowlessScan);
    ASSERT_TRUE(f);
    TWindowlessResults results(f->Scan());
    TCommandLineOptions o;
    ParseCommandLine(o, "qb Profile=\"p\" Export0=\"" + dir.file("all.json") +
                            "\" SelectCol=all-1 SelectInv=yes Export1=\"" + dir.file("firsts.json") +
                            "\" AutoClose=yes");
    TEndOfScanAutomation run(o, results);
    EXPECT_EQ(run.Run(true, true), TEndOfScanAutomation::eState::Done);
    EXPECT_FALSE(run.Failed());
    EXPECT_TRUE(results.Closed());
    // Export0: every markable item of the visible groups; the gone item and the hidden group
    // are not written.
    EXPECT_EQ(ExportedNames(dir.file("all.json")), (std::set<QString>{"a1", "a2", "b1", "b2"}));
    // "all-1" then inverted: the first item of each group.
    EXPECT_EQ(ExportedNames(dir.file("firsts.json")), (std::set<QString>{"a1", "b1"}));
    EXPECT_EQ(MarkedIds(*f), (std::set<QString>{"a1", "b1"}));

    results.ClearMarks();
    EXPECT_TRUE(MarkedIds(*f).empty());
    results.SelectByPathWildcard("*/KEEP");
    EXPECT_EQ(MarkedIds(*f), (std::set<QString>{"a1", "b2"}));
    results.ReverseSelectionAll();
    EXPECT_EQ(MarkedIds(*f), (std::set<QString>{"a2", "b1"}));

    // An export the automation cannot write fails the run, and the close still comes.
    TCommandLineOptions bad;
    ParseCommandLine(bad, "qb Profile=\"p\" Export2=\"" + dir.file("x.htm") + "\" AutoClose=yes");
    TWindowlessResults other(f->Scan());
    TEndOfScanAutomation failing(bad, other);
    EXPECT_EQ(failing.Run(true, true), TEndOfScanAutomation::eState::Done);
    EXPECT_TRUE(failing.Failed());
    EXPECT_TRUE(other.Closed());
    EXPECT_FALSE(QFile::exists(dir.file("x.htm")));
    EXPECT_EQ(other.Records().size(), 2);
}

} // namespace
