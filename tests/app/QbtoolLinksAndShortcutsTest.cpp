// "qbtool scan" over symbolic links and with the shortcut job, read back as other programs read
// its output: the export's groups and sizes, and each written link file through a strict Desktop
// Entry reader of this test (not the program's own). Every file lives in the test's folder.
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>

namespace {

int RunQbtool(const QStringList &args, QByteArray *out = nullptr) {
    int status = -1;
    const QByteArray got = qbtest::CaptureOutput(qbtest::BuiltProgram("qbtool"), args, &status);
    if (out) *out = got;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool PutRaw(const QByteArray &path, const QByteArray &data) {
    std::FILE *f = std::fopen(path.constData(), "wbx");
    if (!f) return false;
    const bool ok = std::fwrite(data.constData(), 1, size_t(data.size()), f) == size_t(data.size());
    return std::fclose(f) == 0 && ok;
}

QByteArray GetRaw(const QByteArray &path) {
    QByteArray data;
    std::FILE *f = std::fopen(path.constData(), "rb");
    if (!f) return data;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) data.append(buffer, qsizetype(n));
    std::fclose(f);
    return data;
}

// The names of a folder as bytes.
std::set<QByteArray> Names(const QByteArray &folder) {
    std::set<QByteArray> names;
    if (DIR *d = opendir(folder.constData())) {
        while (dirent *e = readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

// A Desktop Entry read strictly: UTF-8 throughout, one [Desktop Entry] group, every line a key
// of letters, digits and '-' given once, string values with only the escapes the format knows
// and no control character. error says what broke the format.
struct DesktopEntry {
    std::map<QString, QString> values;
    QString error;
};

DesktopEntry ReadDesktopEntry(const QByteArray &bytes) {
    DesktopEntry e;
    const QString text = QString::fromUtf8(bytes);
    if (text.toUtf8() != bytes) return {{}, "not UTF-8"};
    static const QRegularExpression keyForm("^[A-Za-z0-9-]+$");
    bool inGroup = false;
    for (const QString &line : text.split(u'\n')) {
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        if (line.startsWith(u'[')) {
            if (inGroup || line != QLatin1String("[Desktop Entry]")) return {{}, "group " + line};
            inGroup = true;
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (!inGroup || eq <= 0) return {{}, "line " + line};
        const QString key = line.left(eq).trimmed();
        if (!keyForm.match(key).hasMatch()) return {{}, "key " + key};
        if (e.values.count(key)) return {{}, "key twice " + key};
        const QString raw = line.mid(eq + 1).trimmed();
        QString value;
        for (qsizetype i = 0; i < raw.size(); ++i) {
            const char16_t c = raw[i].unicode();
            if (c < 0x20 || c == 0x7F) return {{}, "control character in " + key};
            if (c != u'\\') {
                value += raw[i];
                continue;
            }
            const char16_t next = i + 1 < raw.size() ? raw[++i].unicode() : u'?';
            switch (next) {
            case u's': value += u' '; break;
            case u'n': value += u'\n'; break;
            case u't': value += u'\t'; break;
            case u'r': value += u'\r'; break;
            case u'\\': value += u'\\'; break;
            default: return {{}, "escape in " + key};
            }
        }
        e.values[key] = value;
    }
    if (!inGroup) e.error = "no group";
    return e;
}

} // namespace

// Two copies under names a launcher file could be abused with, two under a name that is not
// UTF-8: each copy becomes a link file whose keys are the five the job writes, whose name is
// the kept file's, and whose URL names the kept file's own bytes.
TEST(QbtoolLinksAndShortcuts, ShortcutFilesStayValidAndReachTheKeptFile) {
    qbtest::TempDir dir;
    const QByteArray tree = QFile::encodeName(dir.file("tree"));
    ASSERT_TRUE(QDir().mkpath(dir.file("tree")));
    const QByteArray hostile = "\nType=Application\nExec=touch injected\nName=x.jpg";
    const std::vector<std::pair<QByteArray, QByteArray>> files = {
        {"caf\xE9 1.bin", QByteArray(3000, 'a')},     {"caf\xE9 2.bin", QByteArray(3000, 'a')},
        {"h1" + hostile, QByteArray(4000, 'b')},      {"h2" + hostile, QByteArray(4000, 'b')},
        {" blank\\s\\n.txt ", QByteArray(5000, 'c')}, {" blank\\s\\n.txt  ", QByteArray(5000, 'c')},
    };
    for (const auto &[name, data] : files) ASSERT_TRUE(PutRaw(tree + '/' + name, data));
    QByteArray out;
    ASSERT_EQ(RunQbtool({"scan", dir.file("tree"), "--select", "all-1", "--job", "shortcut"}, &out),
              0)
        << out.constData();

    int links = 0;
    const std::set<QByteArray> names = Names(tree);
    for (const QByteArray &name : names) {
        if (!name.endsWith(".desktop")) continue;
        ++links;
        SCOPED_TRACE(name.toStdString());
        const QByteArray copy = name.left(name.size() - 8);
        EXPECT_EQ(names.count(copy), 0u) << "the copy went";
        const DesktopEntry e = ReadDesktopEntry(GetRaw(tree + '/' + name));
        ASSERT_TRUE(e.error.isEmpty()) << e.error.toStdString();
        std::set<QString> keys;
        for (const auto &[key, value] : e.values) keys.insert(key);
        EXPECT_EQ(keys, (std::set<QString>{"Version", "Type", "Name", "URL", "Icon"}));
        EXPECT_EQ(e.values.at("Type"), "Link");
        const QString url = e.values.at("URL");
        ASSERT_TRUE(url.startsWith("file:///")) << url.toStdString();
        const QByteArray target = QByteArray::fromPercentEncoding(url.mid(7).toLatin1());
        EXPECT_TRUE(target.startsWith(tree + '/'));
        const QByteArray kept = target.mid(tree.size() + 1);
        EXPECT_NE(kept, copy);
        EXPECT_EQ(names.count(kept), 1u) << "the kept file is there";
        struct stat st {};
        EXPECT_EQ(lstat(target.constData(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        if (QString::fromUtf8(kept).toUtf8() == kept) {
            EXPECT_EQ(e.values.at("Name").toUtf8(), kept);
        }
    }
    EXPECT_EQ(links, 3) << out.constData();
}

// Each file of a pair has a link file beside it already, the user's own: the copy's shortcut
// cannot be written. The copy stays, the user's files are untouched, and the tool fails saying
// why, never with the text of success.
TEST(QbtoolLinksAndShortcuts, AShortcutThatCannotBeMadeFailsWithItsReason) {
    qbtest::TempDir dir;
    const QByteArray tree = QFile::encodeName(dir.file("tree"));
    ASSERT_TRUE(QDir().mkpath(dir.file("tree")));
    for (const char *name : {"a.bin", "b.bin"}) {
        ASSERT_TRUE(PutRaw(tree + '/' + name, QByteArray(3000, 'a')));
        ASSERT_TRUE(PutRaw(tree + '/' + name + ".desktop", QByteArray("the user's own ") + name));
    }
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(qbtest::BuiltProgram("qbtool"),
               {"scan", dir.file("tree"), "--select", "all-1", "--job", "shortcut"});
    ASSERT_TRUE(tool.waitForFinished(120000));
    const QString out = QString::fromUtf8(tool.readAll());
    EXPECT_EQ(tool.exitCode(), 2) << out.toStdString();
    const QStringList left = out.split(u'\n').filter(QStringLiteral("left alone: "));
    ASSERT_EQ(left.size(), 1) << out.toStdString();
    const QString reason = left[0].section(u'\t', 1).trimmed();
    EXPECT_FALSE(reason.isEmpty()) << out.toStdString();
    EXPECT_FALSE(reason.contains(QLatin1String("successfully"))) << out.toStdString();
    EXPECT_TRUE(reason.contains(QLatin1String("exists"))) << out.toStdString();
    for (const char *name : {"a.bin", "b.bin"}) {
        EXPECT_EQ(GetRaw(tree + '/' + name), QByteArray(3000, 'a')) << name;
        EXPECT_EQ(GetRaw(tree + '/' + name + ".desktop"), QByteArray("the user's own ") + name)
            << name;
    }
    EXPECT_EQ(Names(tree).size(), 4u);
}

// A copy on another file system (a tmpfs mounted in a mount namespace of the run's own) cannot
// become a hard link to the kept file: it stays whole, and the reason is given in the words of
// this system, not those of another's disk drives.
TEST(QbtoolLinksAndShortcuts, AHardLinkToAnotherFileSystemIsRefusedInItsOwnWords) {
    const QString unshare = QStandardPaths::findExecutable("unshare");
    if (::geteuid() != 0 || unshare.isEmpty()) GTEST_SKIP() << "no mount namespace here";
    qbtest::TempDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.file("tree/other")));
    ASSERT_TRUE(PutRaw(QFile::encodeName(dir.file("tree/a.bin")), QByteArray(3000, 'h')));
    // A copy outside the scan: the job may not touch it.
    ASSERT_TRUE(PutRaw(QFile::encodeName(dir.file("outside.bin")), QByteArray(3000, 'h')));
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(unshare, {"-m", "--propagation", "private", "sh", "-c",
                         "mount -t tmpfs -o size=1m tmpfs \"$0\" && cp \"$1\" \"$0/b.bin\" && "
                         "shift && exec \"$@\"",
                         dir.file("tree/other"), dir.file("tree/a.bin"),
                         qbtest::BuiltProgram("qbtool"), "scan", dir.file("tree"), "--select",
                         "all-1", "--job", "hardlink"});
    ASSERT_TRUE(tool.waitForFinished(120000));
    const QString out = QString::fromUtf8(tool.readAll());
    EXPECT_EQ(tool.exitCode(), 2) << out.toStdString();
    EXPECT_TRUE(out.contains("left alone: " + dir.file("tree/other/b.bin") +
                             "\tA hard link cannot cross to another file system."))
        << out.toStdString();
    EXPECT_FALSE(out.contains("disk drive")) << out.toStdString();
    EXPECT_EQ(GetRaw(QFile::encodeName(dir.file("tree/a.bin"))), QByteArray(3000, 'h'));
    EXPECT_EQ(GetRaw(QFile::encodeName(dir.file("outside.bin"))), QByteArray(3000, 'h'));
}

// Two files, a link to each and a link to a copy outside the scan: the group shows the two real
// files and the outside copy's link, each with the size of the content it opens.
TEST(QbtoolLinksAndShortcuts, LinksGiveWayToTheirTargetsAndShowTheirSize) {
    qbtest::TempDir dir;
    const QByteArray content(7000, 'q');
    qbtest::WriteFile(dir.file("tree/big1"), content);
    qbtest::WriteFile(dir.file("tree/big2"), content);
    qbtest::WriteFile(dir.file("outside/big3"), content);
    ASSERT_EQ(symlink("big1", QFile::encodeName(dir.file("tree/l1")).constData()), 0);
    ASSERT_EQ(symlink("big2", QFile::encodeName(dir.file("tree/l2")).constData()), 0);
    ASSERT_EQ(symlink("../outside/big3", QFile::encodeName(dir.file("tree/lo")).constData()), 0);
    QByteArray out;
    ASSERT_EQ(RunQbtool({"scan", dir.file("tree"), "--export", dir.file("groups.json")}, &out), 0)
        << out.constData();
    QByteArray json = qbtest::ReadFile(dir.file("groups.json"));
    if (json.startsWith("\xEF\xBB\xBF")) json.remove(0, 3);
    const QJsonArray groups = QJsonDocument::fromJson(json).object().value("Export").toArray();
    ASSERT_EQ(groups.size(), 1) << json.constData();
    std::map<QString, QString> sizes;
    for (const QJsonValue v : groups[0].toObject().value("Duplicates").toArray())
        sizes[v.toObject().value("Filename").toString()] =
            v.toObject().value("FileSize").toString();
    EXPECT_EQ(sizes,
              (std::map<QString, QString>{{"big1", "7000"}, {"big2", "7000"}, {"lo", "7000"}}));
}
