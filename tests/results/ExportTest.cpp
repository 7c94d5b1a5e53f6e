// Exports of marked items: the four formats byte for byte against golden files, names of every
// awkward kind read back by real parsers (Python's csv and html.parser, QXmlStreamReader,
// QJsonDocument) to their exact bytes, the choice of items and groups, and failures (a
// read-only destination, a full disk) reported as failures with the previous file untouched.
#include "results/Export.h"

#include "ResultTestTexts.h"

#include "core/LogReader.h"
#include "core/Logs.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "platform/FileTime.h"
#include "platform/WriteFile.h"
#include "scan/Scan.h"
#include "scan/ScanItem.h"
#include "scan/pools/ScanGroup.h"
#include "support/ExportReaders.h"
#include "support/FixtureScan.h"
#include "support/PathGroups.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <set>

namespace {

using qbtest::FixtureScan;

const eExportFormat kFormats[] = {eExportFormat::CSV, eExportFormat::HTML, eExportFormat::XML,
                                  eExportFormat::JSON};

std::unique_ptr<FixtureScan> ExportFixture(const QString &root, const QByteArray &json) {
    QString error;
    auto f = FixtureScan::Load(root, json, &error);
    EXPECT_TRUE(f) << error.toStdString();
    return f;
}

// Real times, but a fixed birth time: a file's creation time cannot be set.
TExportSettings FixedBirthSettings() {
    TExportSettings s;
    s.ReadTimes = [](const TScanItem &item, platform::FileTimes &t) {
        if (platform::ReadFileTimes(item.FullPath(), t, true) != 0) return false;
        t.Creation = platform::FileTimeFromUnix(1577934245); // 2020-01-02 03:04:05
        t.HasBirthTime = true;
        return true;
    };
    return s;
}

// ---- Golden files -----------------------------------------------------------------------------

// One group of each pool kind, a hidden marked item, an unmarked item, a group without marks and
// a hidden group; names with a comma, a quotation mark, '<' and '&'.
const QByteArray kGoldenScan = R"({
  "searchId": 4,
  "pools": [
    {"slot": 0, "groups": [
      {"items": [
        {"path": "docs/report, final.txt", "size": 10, "marked": true,
         "mtime": "2024-03-05T14:07:09Z", "atime": "2024-03-06T08:09:10Z"},
        {"path": "docs/copy/\"quoted\" <b>&amp.txt", "size": 10, "marked": true,
         "mtime": "2024-03-05T14:07:09Z", "atime": "2024-03-06T08:09:10Z"},
        {"path": "docs/hidden.txt", "size": 10, "marked": true, "hidden": true},
        {"path": "docs/plain.txt", "size": 10}
      ]},
      {"items": [{"path": "none/a.bin", "size": 3}, {"path": "none/b.bin", "size": 3}]},
      {"hidden": true, "items": [{"path": "gone/a.bin", "size": 4, "marked": true}]}
    ]},
    {"slot": 1, "groups": [
      {"items": [
        {"path": "img/a.jpg", "size": 20, "width": 640, "height": 480, "marked": true,
         "mtime": "2023-12-31T23:59:58Z", "atime": "2024-01-01T00:00:01Z"},
        {"path": "img/b.jpg", "size": 20, "width": 320, "height": 240}
      ]}
    ]},
    {"slot": 2, "groups": [
      {"items": [
        {"path": "vid/a.mp4", "size": 30, "width": 1920, "height": 1080, "durationMs": 61000,
         "marked": true, "mtime": "2022-07-08T09:10:11Z", "atime": "2022-07-08T09:10:11Z"},
        {"path": "vid/b.mp4", "size": 30, "width": 1920, "height": 1080, "durationMs": 61000,
         "marked": true, "mtime": "2022-07-08T09:10:11Z", "atime": "2022-07-08T09:10:11Z"}
      ]}
    ]},
    {"slot": 3, "groups": [
      {"items": [
        {"path": "snd/a.mp3", "size": 40, "durationMs": 4000000000, "marked": true,
         "mtime": "2021-02-03T04:05:06Z", "atime": "2021-02-03T04:05:06Z"},
        {"path": "snd/b.mp3", "size": 40, "durationMs": 4000000000}
      ]}
    ]}
  ]})";

// The golden files hold the fixture's root as "@ROOT@".
QByteArray Golden(const QString &name) {
    return qbtest::ReadFile(QStringLiteral(QB_RESULTS_GOLDEN_DIR "/") + name);
}

QByteArray Utf16(const QString &s) {
    return QByteArray(reinterpret_cast<const char *>(s.utf16()), s.size() * 2);
}

TEST(Export, FourFormatsMatchTheirGoldenFiles) {
    resultstest::EnglishTexts texts;
    qbtest::TempDir dir;
    auto f = ExportFixture(dir.path(), kGoldenScan);
    ASSERT_TRUE(f);
    const auto groups = VisibleGroupsOfScan(f->Scan());
    ASSERT_EQ(groups.size(), 5u); // the hidden group left out
    struct Case {
        eExportFormat format;
        const char *golden;
        int32_t dateFormat;
    } cases[] = {{eExportFormat::CSV, "export.csv", 0},
                 {eExportFormat::HTML, "export.html", 1},
                 {eExportFormat::XML, "export.xml", 2},
                 {eExportFormat::JSON, "export.json", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.golden);
        TExportSettings s = FixedBirthSettings();
        s.DateFormat = c.dateFormat;
        s.SearchId = f->Scan().Params.SearchId;
        const QString out = dir.file(QStringLiteral("out.") + ExportDefaultExtension(c.format));
        const TExportResult r = ExportGroups(c.format, out, groups, s);
        ASSERT_TRUE(r.Ok()) << r.Error;
        EXPECT_EQ(r.MessageId(), 11495);
        QByteArray written = qbtest::ReadFile(out);
        QByteArray golden = Golden(c.golden);
        if (c.format == eExportFormat::CSV) {
            golden.replace(Utf16("@ROOT@"), Utf16(dir.path()));
            EXPECT_TRUE(written.startsWith("\xFF\xFE"));
        } else {
            golden.replace("@ROOT@", dir.path().toUtf8());
            EXPECT_FALSE(written.startsWith("\xEF\xBB\xBF"));
        }
        if (qEnvironmentVariableIsSet("QB_WRITE_GOLDEN")) {
            QByteArray g = written;
            if (c.format == eExportFormat::CSV)
                g.replace(Utf16(dir.path()), Utf16("@ROOT@"));
            else
                g.replace(dir.path().toUtf8(), "@ROOT@");
            platform::WriteWholeFileAtomic(QStringLiteral(QB_RESULTS_GOLDEN_DIR "/") + c.golden, g);
        }
        EXPECT_EQ(written, golden);
        EXPECT_EQ(written, ExportText(c.format, groups, s));
    }
}

// ---- Which items and groups ---------------------------------------------------------------------

TEST(Export, NoMarkedItemAndTheChoiceOfGroups) {
    resultstest::EnglishTexts texts;
    qbtest::TempDir dir;
    // Five groups; only groups 2 and 5 hold marked, not-hidden items.
    auto f = ExportFixture(dir.path(), R"({"pools":[{"groups":[
        {"items":[{"path":"1a"},{"path":"1b"}]},
        {"items":[{"path":"2a","marked":true},{"path":"2b"},{"path":"2c","marked":true},
                  {"path":"2d"},{"path":"2e"}]},
        {"items":[{"path":"3a","marked":true,"hidden":true},{"path":"3b"}]},
        {"items":[{"path":"4a"}]},
        {"items":[{"path":"5a","marked":true}]}]}]})");
    ASSERT_TRUE(f);
    const auto groups = VisibleGroupsOfScan(f->Scan());
    TExportSettings s;
    s.DateFormat = 7; // no date texts

    const QByteArray xml = ExportText(eExportFormat::XML, groups, s);
    QXmlStreamReader r(xml);
    std::vector<std::pair<QString, QString>> xmlGroups;
    while (!r.atEnd())
        if (r.readNext() == QXmlStreamReader::StartElement && r.name() == QLatin1String("Group"))
            xmlGroups.emplace_back(r.attributes().value("Id").toString(),
                                   r.attributes().value("Num").toString());
    ASSERT_FALSE(r.hasError()) << r.errorString().toStdString();
    EXPECT_EQ(xmlGroups, (std::vector<std::pair<QString, QString>>{{"2", "2"}, {"5", "1"}}));
    EXPECT_FALSE(xml.contains("<CreationTime>2")); // the date format 7 leaves them empty

    // JSON lists every visible group; Num counts all of a group's items.
    const QJsonDocument json = QJsonDocument::fromJson(ExportText(eExportFormat::JSON, groups, s));
    const QJsonArray all = json.object().value("Export").toArray();
    ASSERT_EQ(all.size(), 5);
    EXPECT_EQ(all[1].toObject().value("Num").toString(), "5");
    EXPECT_EQ(all[1].toObject().value("Duplicates").toArray().size(), 2);
    EXPECT_EQ(all[2].toObject().value("Duplicates").toArray().size(), 0);

    // Nothing marked: opening and closing texts only (JSON still lists the groups).
    for (TScanItem *item : f->Items()) item->Link->Checked = 0;
    EXPECT_EQ(ExportText(eExportFormat::XML, groups, s),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Export>\r\n\t<title>Results "
              "0</title>\r\n</Export>");
    const QByteArray csv = ExportText(eExportFormat::CSV, groups, s);
    EXPECT_EQ(csv.count(QByteArray("\r\0\n\0", 4)), 1);
    EXPECT_EQ(ExportText(eExportFormat::JSON, {}, s), "{\t\"Export\":[\r\n\t]\r\n}");
}

// A file gone since the scan: its date texts are empty, never made up; the rest is written.
TEST(Export, FileGoneSinceTheScanHasEmptyDates) {
    qbtest::TempDir dir;
    auto f = ExportFixture(dir.path(), R"({"pools":[{"groups":[{"items":[
        {"path":"kept.txt","marked":true,"mtime":"2024-03-05T14:07:09Z"},
        {"path":"gone.txt","marked":true}]}]}]})");
    ASSERT_TRUE(f);
    ASSERT_EQ(platform::DeleteFileNoFollow(dir.file("gone.txt")), 0u);
    const QJsonDocument doc = QJsonDocument::fromJson(
        ExportText(eExportFormat::JSON, VisibleGroupsOfScan(f->Scan()), TExportSettings()));
    const QJsonArray items =
        doc.object().value("Export").toArray()[0].toObject().value("Duplicates").toArray();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].toObject().value("LastWriteTime").toString(), "05/03/2024 14:07:09");
    const QJsonObject gone = items[1].toObject();
    EXPECT_EQ(gone.value("Filename").toString(), "gone.txt");
    for (const char *key : {"CreationTime", "LastAccessTime", "LastWriteTime"})
        EXPECT_EQ(gone.value(key).toString(), "") << key;
    EXPECT_EQ(gone.value("FileSize").toString(), "16");
}

TEST(Export, CsvSeparatorAndFormatOfPath) {
    qbtest::TempDir dir;
    auto f = ExportFixture(dir.path(), R"({"pools":[{"groups":[{"items":[{"path":"a;b","marked":true}]}]}]})");
    ASSERT_TRUE(f);
    const auto groups = VisibleGroupsOfScan(f->Scan());
    struct Case {
        const char *separator;
        const char16_t *header; // the first two fields of the header line
    } cases[] = {{"\\t", u"GroupId\tPath"},
                 {";\\t", u"GroupId;\tPath"},
                 {"\\T", u"GroupId\\TPath"},
                 {"", u"GroupIdPath"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.separator);
        TExportSettings s;
        s.CsvSeparator = QString::fromLatin1(c.separator);
        const QByteArray csv = ExportText(eExportFormat::CSV, groups, s);
        const QString text = QString::fromUtf16(
            reinterpret_cast<const char16_t *>(csv.constData() + 2), (csv.size() - 2) / 2);
        EXPECT_TRUE(text.startsWith(QString::fromUtf16(c.header))) << text.left(20).toStdString();
    }
    // A separator that dates and labels hold quotes them too, so every line keeps nine fields.
    TExportSettings slash;
    slash.CsvSeparator = QStringLiteral("/");
    const QString out = dir.file("slash.csv");
    ASSERT_TRUE(ExportGroups(eExportFormat::CSV, out, groups, slash).Ok());
    EXPECT_EQ(qbtest::ReadExportedPaths("csv", out, "/"),
              (std::set<QByteArray>{platform::NameToBytes(dir.path()) + "/a;b"}));
    TExportSettings blank;
    blank.CsvSeparator = QStringLiteral(" ");
    EXPECT_TRUE(ExportText(eExportFormat::CSV, groups, blank)
                    .contains(Utf16(QStringLiteral("\"Creation Time\""))));
    // A name holding the separator is quoted.
    TExportSettings semicolon;
    semicolon.CsvSeparator = QStringLiteral(";");
    const QByteArray csv = ExportText(eExportFormat::CSV, groups, semicolon);
    EXPECT_TRUE(csv.contains(Utf16(QStringLiteral(";\"a;b\";"))));

    const std::pair<const char *, eExportFormat> paths[] = {
        {"/x/out.JSON", eExportFormat::JSON}, {"/x/out.htm", eExportFormat::None},
        {"/x/out.Csv", eExportFormat::CSV},   {"/x.xml/out", eExportFormat::None},
        {"/x/out.html", eExportFormat::HTML}, {"/x/a.b.xml", eExportFormat::XML},
        {"/x/out", eExportFormat::None}};
    for (const auto &[path, format] : paths)
        EXPECT_EQ(ExportFormatOfPath(QString::fromLatin1(path)), format) << path;
}

// ---- Names read back by real parsers -----------------------------------------------------------

// A name of a JSON export's entry: its exact bytes from the key with "Hex" added where the
// export gives them, from its text elsewhere.
QByteArray JsonName(const QJsonObject &entry, const char *key) {
    const QJsonValue hex = entry.value(QLatin1String(key) + QLatin1String("Hex"));
    if (!hex.isUndefined()) return QByteArray::fromHex(hex.toString().toLatin1());
    return entry.value(QLatin1String(key)).toString().toUtf8();
}

// Every kind of name a Linux file may have that a format must escape.
const char *const kAwkwardNames[] = {
    "comma, here",
    "quote \" mark",
    "less < than",
    "amp & ersand",
    "cdata ]]> end",
    "ctrl \x01\x1f",
    "new\nline",
    "carriage\rreturn",
    "tab\there",
    "back\\slash\\",
    "<script>x</script>",
    "apos ' it",
    "\xff\xfe raw",
    "mixed \xc3\xa9 \xe9",
    "emoji \xf0\x9f\x98\x80",
    "bidi \xe2\x80\xaegnp.exe",
};

TEST(Export, AwkwardNamesParseBackToTheirBytes) {
    qbtest::TempDir dir;
    // Folder names awkward too: each name is also a folder holding a file of that name.
    QJsonArray items;
    std::set<QByteArray> expected;
    for (const char *name : kAwkwardNames) {
        const QByteArray n(name);
        const QByteArray rel = "d " + n + '/' + n;
        items.append(QJsonObject{{"pathHex", QString::fromLatin1(rel.toHex())}, {"marked", true}});
        expected.insert(platform::NameToBytes(dir.path()) + '/' + rel);
    }
    const QJsonObject desc{
        {"pools", QJsonArray{QJsonObject{{"slot", 2},
                                         {"groups", QJsonArray{QJsonObject{{"items", items}}}}}}}};
    auto f = ExportFixture(dir.path(), QJsonDocument(desc).toJson());
    ASSERT_TRUE(f);
    const auto groups = VisibleGroupsOfScan(f->Scan());
    TExportSettings s;
    for (eExportFormat format : kFormats) {
        const QString out = dir.file("out." + ExportDefaultExtension(format));
        ASSERT_TRUE(ExportGroups(format, out, groups, s).Ok());
    }
    const QString csv = dir.file("out.csv"), html = dir.file("out.html");
    EXPECT_EQ(qbtest::ReadExportedPaths("csv", csv, ","), expected);
    s.CsvSeparator = QStringLiteral("\\t");
    ASSERT_TRUE(ExportGroups(eExportFormat::CSV, csv, groups, s).Ok());
    EXPECT_EQ(qbtest::ReadExportedPaths("csv", csv, "\t"), expected);
    EXPECT_EQ(qbtest::ReadExportedPaths("html", html), expected);
    // No name becomes markup: the only <script> of the page would be one made of a name.
    EXPECT_FALSE(qbtest::ReadFile(html).contains("<script>"));
    // The page shows each name as the program's dialogs do: a bidi control cannot make
    // "gnp.exe" read as "exe.png", and a line break stays visible on the name's line.
    const QByteArray page = qbtest::ReadFile(html);
    EXPECT_FALSE(page.contains("\xe2\x80\xae"));
    EXPECT_TRUE(page.contains("<bdi>bidi \\u202Egnp.exe</bdi>"));
    EXPECT_TRUE(page.contains("<bdi>new\\x0Aline</bdi>"));
    EXPECT_TRUE(page.contains("<bdi>mixed \xc3\xa9 \\xE9</bdi>"));

    // XML: every Path/Filename pair, from the Hex attribute where the text had to change.
    std::set<QByteArray> fromXml;
    QXmlStreamReader xml(qbtest::ReadFile(dir.file("out.xml")));
    QByteArray path;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        const bool isPath = xml.name() == QLatin1String("Path");
        if (!isPath && xml.name() != QLatin1String("Filename")) continue;
        const QString hex = xml.attributes().value("Hex").toString();
        const QString text = xml.readElementText();
        const QByteArray bytes =
            hex.isEmpty() ? platform::NameToBytes(text) : QByteArray::fromHex(hex.toLatin1());
        if (isPath)
            path = bytes;
        else
            fromXml.insert(path + '/' + bytes);
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(fromXml, expected);

    // JSON: a name reads as text, with its bytes under the "Hex" key where it is not UTF-8.
    QJsonParseError error;
    const QJsonDocument json =
        QJsonDocument::fromJson(qbtest::ReadFile(dir.file("out.json")), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    std::set<QByteArray> fromJson;
    for (const QJsonValue &g : json.object().value("Export").toArray())
        for (const QJsonValue &d : g.toObject().value("Duplicates").toArray())
            fromJson.insert(JsonName(d.toObject(), "Path") + '/' +
                            JsonName(d.toObject(), "Filename"));
    EXPECT_EQ(fromJson, expected);

    // XML and JSON are valid for their strict readers too (the CSV and HTML were read by theirs
    // above), which give back the exact bytes.
    for (const char *format : {"xml", "json"})
        EXPECT_EQ(qbtest::ReadExportedPaths(format, dir.file(QStringLiteral("out.") + format)),
                  expected)
            << format;
    // The CSV's hex columns are the two last ones, empty where the name is UTF-8.
    const QByteArray table = qbtest::ReadFile(csv);
    EXPECT_TRUE(table.contains(Utf16(QStringLiteral("\tPath (hex)\tFilename (hex)\r\n"))));
    EXPECT_TRUE(table.contains(Utf16(QStringLiteral("\t\t\r\n"))));
}

// ---- Failures -------------------------------------------------------------------------------------

// A tmpfs mounted for one test, unmounted with it; skips the test when mounting is refused.
class SmallMount {
public:
    SmallMount(const QString &where, const QString &options) : where_(where) {
        QDir().mkpath(where);
        mounted_ = QProcess::execute("mount", {"-t", "tmpfs", "-o", options, "qbtest", where}) == 0;
    }
    ~SmallMount() {
        if (mounted_) QProcess::execute("umount", {"-l", where_});
    }
    bool Mounted() const { return mounted_; }
    bool Remount(const QString &options) {
        return QProcess::execute("mount", {"-o", "remount," + options, where_}) == 0;
    }

private:
    QString where_;
    bool mounted_ = false;
};

// The descriptions of the log records written since the log was made.
QStringList LogDescriptions(const QString &folder) {
    gLogs->Flush();
    QByteArray bytes;
    QString error;
    EXPECT_TRUE(ReadLogBytes(folder + "/Logs.dat", bytes, error)) << error.toStdString();
    QStringList found;
    for (const TLogRecordText &r : ParseLog(bytes).Records)
        for (const char *d : {"Begin Export", "End Export faild!", "End Export"})
            if (r.Text.contains(QLatin1String(d) + QLatin1String("\r\n")) ||
                r.Text.contains(QLatin1String(d) + QLatin1String("\n")))
                found << QLatin1String(d);
    return found;
}

QStringList FolderNames(const QString &folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                  QDir::System);
}

TEST(Export, ReadOnlyDestinationFailsAndKeepsTheOldFile) {
    qbtest::TempDir dir, logDir;
    const QString mnt = dir.file("ro");
    SmallMount mount(mnt, "size=64k");
    if (!mount.Mounted()) GTEST_SKIP() << "mounting a tmpfs was refused";
    qbtest::WriteFile(mnt + "/out.json", "previous");
    ASSERT_TRUE(mount.Remount("ro"));
    auto f = ExportFixture(dir.path(), R"({"pools":[{"groups":[{"items":[{"path":"a","marked":true}]}]}]})");
    ASSERT_TRUE(f);
    gLogs = new TLogs(3, false, logDir.path());
    for (const QString name : {"out.json", "new.csv"}) {
        SCOPED_TRACE(name.toStdString());
        const TExportResult r =
            ExportGroups(ExportFormatOfPath(name), mnt + '/' + name,
                         VisibleGroupsOfScan(f->Scan()), TExportSettings());
        EXPECT_FALSE(r.Ok());
        EXPECT_EQ(r.MessageId(), 11288);
    }
    EXPECT_EQ(LogDescriptions(logDir.path()),
              (QStringList{"Begin Export", "End Export faild!", "End Export", "Begin Export",
                           "End Export faild!", "End Export"}));
    delete gLogs;
    EXPECT_EQ(qbtest::ReadFile(mnt + "/out.json"), "previous");
    EXPECT_EQ(FolderNames(mnt), QStringList{"out.json"});
}

TEST(Export, FullDiskFailsAndLeavesNoHalfFile) {
    qbtest::TempDir dir;
    const QString mnt = dir.file("full");
    SmallMount mount(mnt, "size=64k");
    if (!mount.Mounted()) GTEST_SKIP() << "mounting a tmpfs was refused";
    // Three hundred marked items make exports of some 20 to 60 KiB; the disk keeps 8 KiB free.
    QJsonArray items;
    for (int i = 0; i < 300; ++i)
        items.append(QJsonObject{{"path", QStringLiteral("folder number %1/file %1.bin").arg(i)},
                                 {"marked", true},
                                 {"onDisk", false}});
    const QJsonObject desc{{"pools", QJsonArray{QJsonObject{
                                         {"groups", QJsonArray{QJsonObject{{"items", items}}}}}}}};
    auto f = ExportFixture(dir.path(), QJsonDocument(desc).toJson());
    ASSERT_TRUE(f);
    const auto groups = VisibleGroupsOfScan(f->Scan());
    for (eExportFormat format : kFormats)
        ASSERT_GT(ExportText(format, groups, TExportSettings()).size(), 16 * 1024);
    qbtest::WriteFile(mnt + "/out.csv", "previous");
    for (int size = 64 * 1024; size >= 1024; size /= 2) {
        QFile fill(mnt + QStringLiteral("/fill%1").arg(size));
        if (!fill.open(QIODevice::WriteOnly)) break;
        fill.write(QByteArray(size, 'x'));
    }
    for (eExportFormat format : kFormats) {
        SCOPED_TRACE(ExportDefaultExtension(format).toStdString());
        const QString target = mnt + "/out." + ExportDefaultExtension(format);
        const TExportResult r = ExportGroups(format, target, groups, TExportSettings());
        EXPECT_FALSE(r.Ok());
        EXPECT_NE(r.Error, 0u);
        EXPECT_EQ(r.MessageId(), 11288);
    }
    EXPECT_EQ(qbtest::ReadFile(mnt + "/out.csv"), "previous");
    for (const QString &name : FolderNames(mnt))
        EXPECT_TRUE(name == "out.csv" || name.startsWith("fill")) << name.toStdString();
}

TEST(Export, ReplacesAnExistingFileWholeAndRefusesWhatIsNoFile) {
    qbtest::TempDir dir;
    auto f = ExportFixture(dir.path(), R"({"pools":[{"groups":[{"items":[{"path":"a","marked":true}]}]}]})");
    ASSERT_TRUE(f);
    const auto groups = VisibleGroupsOfScan(f->Scan());
    const QString out = dir.file("out.json");
    qbtest::WriteFile(out, QByteArray(100000, 'o'));
    ASSERT_EQ(::chmod(out.toUtf8().constData(), 0640), 0);
    ASSERT_TRUE(ExportGroups(eExportFormat::JSON, out, groups, TExportSettings()).Ok());
    EXPECT_EQ(qbtest::ReadFile(out), ExportText(eExportFormat::JSON, groups, TExportSettings()));
    platform::FileFacts facts;
    ASSERT_EQ(platform::GetFileFacts(out, facts), 0u);
    EXPECT_EQ(facts.mode & 0777, 0640u);
    // A name at the length limit still gets its temporary file.
    const QString longName = dir.file(QString(250, 'n') + ".json");
    ASSERT_TRUE(ExportGroups(eExportFormat::JSON, longName, groups, TExportSettings()).Ok());
    EXPECT_EQ(qbtest::ReadFile(longName), qbtest::ReadFile(out));
    // A folder or a link in the destination's place stays as it is.
    QDir().mkpath(dir.file("folder.json"));
    EXPECT_FALSE(ExportGroups(eExportFormat::JSON, dir.file("folder.json"), groups, {}).Ok());
    qbtest::WriteFile(dir.file("target"), "target");
    ASSERT_EQ(platform::CreateSymLink(dir.file("target"), dir.file("link.json")), 0u);
    EXPECT_FALSE(ExportGroups(eExportFormat::JSON, dir.file("link.json"), groups, {}).Ok());
    EXPECT_EQ(qbtest::ReadFile(dir.file("target")), "target");
    EXPECT_TRUE(platform::PathExistsNoFollow(dir.file("link.json")));
}

// ---- A real scan exported by the developer tool -----------------------------------------------

using qbtest::ParseNulGroups;
using qbtest::PathGroups;

PathGroups GroupsOfJsonExport(const QByteArray &json) {
    PathGroups groups;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    for (const QJsonValue &g : doc.object().value("Export").toArray()) {
        std::set<QByteArray> group;
        for (const QJsonValue &d : g.toObject().value("Duplicates").toArray())
            group.insert(JsonName(d.toObject(), "Path") + '/' +
                         JsonName(d.toObject(), "Filename"));
        groups.insert(group);
    }
    return groups;
}

// A tree of duplicates, uniques and same-size files of other content, named with every kind of
// awkward character; no empty file and no hidden name (jdupes -r and the scan differ there).
void MakeAwkwardTree(const QString &root) {
    const QStringList folders = {"plain", "comma, folder", "quote \"folder\"", "lt < amp &",
                                 "cdata ]]> x", "back\\slash", "tab\there", "new\nline"};
    for (const QString &f : folders) ASSERT_EQ(platform::CreateDirChain(root + '/' + f), 0u);
    int n = 0;
    for (int content = 0; content < 24; ++content) {
        const int copies = content % 4; // 0 unique .. 3 copies more
        const int size = 100 + (content % 6) * 3000;
        QByteArray data(size, char('a' + content));
        data.prepend(QByteArray::number(content));
        data.truncate(size);
        for (int c = 0; c <= copies; ++c) {
            const QString folder = folders[(content + c * 3) % folders.size()];
            const QString name = QStringLiteral("%1 %2, \"q\" <&> ]]>\t\\ \u00e9.bin").arg(content).arg(c);
            ASSERT_EQ(platform::WriteNewFile(root + '/' + folder + '/' + name, data), 0u);
            ++n;
        }
    }
    // A name that is not UTF-8, twice.
    for (const char *folder : {"plain", "tab\there"})
        ASSERT_EQ(platform::WriteNewFile(root + '/' + folder + '/' +
                                             platform::NameFromBytes(QByteArray("raw \xff\xfe")),
                                         QByteArray(777, 'r')),
                  0u);
}

TEST(ExportTool, JsonExportOfAScanHasTheGroupsOfJdupes) {
    const QString jdupes = QStandardPaths::findExecutable("jdupes");
    if (jdupes.isEmpty()) GTEST_SKIP() << "jdupes missing";
    qbtest::TempDir dir, work;
    const QString root = dir.file("tree");
    MakeAwkwardTree(root);
    if (HasFailure()) return;

    QProcess finder;
    finder.start(jdupes, {"-r", "-0", "-q", root});
    ASSERT_TRUE(finder.waitForFinished(60000));
    const PathGroups reference = ParseNulGroups(finder.readAllStandardOutput());
    ASSERT_GE(reference.size(), 10u);

    const QString out = dir.file("out");
    QProcess tool;
    tool.start(qbtest::BuiltProgram("qbtool"),
               {"scan", root, "--data", work.path(), "--export", out + ".json", "--export",
                out + ".csv", "--export", out + ".xml", "--export", out + ".html"});
    ASSERT_TRUE(tool.waitForFinished(120000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    EXPECT_EQ(GroupsOfJsonExport(qbtest::ReadFile(out + ".json")), reference);

    // The other formats name the same files, read back by their parsers.
    std::set<QByteArray> all;
    for (const auto &g : reference) all.insert(g.begin(), g.end());
    EXPECT_EQ(qbtest::ReadExportedPaths("csv", out + ".csv"), all);
    EXPECT_EQ(qbtest::ReadExportedPaths("html", out + ".html"), all);
    EXPECT_EQ(qbtest::ReadExportedPaths("json", out + ".json"), all);
    EXPECT_EQ(qbtest::ReadExportedPaths("xml", out + ".xml"), all);
    std::set<QByteArray> fromXml;
    QXmlStreamReader xml(qbtest::ReadFile(out + ".xml"));
    QByteArray path;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        const bool isPath = xml.name() == QLatin1String("Path");
        if (!isPath && xml.name() != QLatin1String("Filename")) continue;
        const QString hex = xml.attributes().value("Hex").toString();
        const QString text = xml.readElementText();
        const QByteArray bytes =
            hex.isEmpty() ? platform::NameToBytes(text) : QByteArray::fromHex(hex.toLatin1());
        if (isPath)
            path = bytes;
        else
            fromXml.insert(path + '/' + bytes);
    }
    EXPECT_FALSE(xml.hasError());
    EXPECT_EQ(fromXml, all);

    // An export the tool cannot write fails the run.
    QProcess failing;
    failing.start(qbtest::BuiltProgram("qbtool"),
                  {"scan", root, "--data", work.path(), "--export", dir.file("no/such/folder.json"),
                   "--export", dir.file("out.htm")});
    ASSERT_TRUE(failing.waitForFinished(120000));
    EXPECT_EQ(failing.exitCode(), 4);
    EXPECT_FALSE(QFile::exists(dir.file("out.htm")));
}

} // namespace
