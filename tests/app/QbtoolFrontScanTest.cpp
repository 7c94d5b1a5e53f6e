// qbtool scan in identical mode runs in the light front program itself; every other form of the
// command goes to the whole tool. Both must give the same groups, messages, exit codes and data
// folders. The front is run from a copy alone in a temporary folder: a command it handed over
// would fail there, as the whole tool is not beside it.
#include "core/LogReader.h"

#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace fronttest {

QByteArray Bytes(int size, char seed) {
    QByteArray b(size, 0);
    for (int i = 0; i < size; ++i) b[i] = char(seed + i * 29 + (i >> 6));
    return b;
}

// Writes data to the file of these bytes (a name need not be UTF-8), making its folders.
void WriteAtBytes(const QByteArray &path, const QByteArray &data) {
    const qsizetype slash = path.lastIndexOf('/');
    QByteArray folder;
    for (const QByteArray &part : path.left(slash).split('/')) {
        folder += part + '/';
        ::mkdir(folder.constData(), 0700);
    }
    std::FILE *f = std::fopen(path.constData(), "wb");
    ASSERT_NE(f, nullptr) << path.constData();
    EXPECT_EQ(std::fwrite(data.constData(), 1, size_t(data.size()), f), size_t(data.size()));
    std::fclose(f);
}

// Copies in nested folders, near copies, a hidden copy, a name that is not UTF-8, unique files.
void MakeTree(const QString &root) {
    for (int i = 0; i < 40; ++i) {
        QByteArray data = Bytes(700 + (i % 7) * 300, char(i % 4));
        if (i % 5 == 0) data[data.size() - 1] = char(i);
        qbtest::WriteFile(root + QStringLiteral("/d%1/s%2/f%3").arg(i % 3).arg(i % 2).arg(i), data);
    }
    qbtest::WriteFile(root + "/top/.hidden", Bytes(5000, 9));
    qbtest::WriteFile(root + "/d0/seen", Bytes(5000, 9));
    qbtest::WriteFile(root + "/d1/.dot/twin", Bytes(6000, 11));
    qbtest::WriteFile(root + "/d2/twin", Bytes(6000, 11));
    // Written by its bytes: the name is not UTF-8.
    WriteAtBytes(QFile::encodeName(root) + "/caf\xe9", Bytes(2500, 13));
    qbtest::WriteFile(root + "/d1/copy", Bytes(2500, 13));
}

struct Outcome {
    QByteArray out, err;
    int code = -1;
};

// Runs the program with its stderr going to a file, read back after.
Outcome RunProgram(const QString &program, const QStringList &args, const QString &errFile) {
    int status = -1;
    Outcome r;
    r.out = qbtest::CaptureOutput(
        "/bin/sh",
        QStringList{"-c", "e=$1; shift; exec \"$@\" 2>\"$e\"", "sh", errFile, program} + args,
        &status);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = qbtest::ReadFile(errFile);
    return r;
}

// The lines of a run without what changes from run to run: elapsed times, peak memory.
QByteArray Steady(QByteArray text) {
    static const QRegularExpression summary("seconds \\d+\\.\\d\\d, peak memory \\d+ KiB");
    static const QRegularExpression duration("duration: \\d+ \\+ \\d+ = \\d+ ms");
    QString s = QString::fromUtf8(text);
    s.replace(summary, "seconds S, peak memory M KiB").replace(duration, "duration: T");
    return s.toUtf8();
}

// Sorted lines (messages of different threads may come in either order).
QList<QByteArray> SortedLines(const QByteArray &text) {
    QList<QByteArray> lines = Steady(text).split('\n');
    std::sort(lines.begin(), lines.end());
    return lines;
}

// A data folder as a list: its files, then its log's records without times, numbers and thread
// ids (sorted: threads write them in either order), then the file table's row count.
QStringList DataFolder(const QString &work, const QString &tool, const QString &errFile) {
    QStringList list;
    QDirIterator it(work, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) list << QDir(work).relativeFilePath(it.next());
    std::sort(list.begin(), list.end());
    QByteArray bytes;
    QString error;
    if (!ReadLogBytes(work + "/Logs.zip", bytes, error)) return list << "no log: " + error;
    QStringList records;
    static const QRegularExpression varying("Th:\\S+|0x[0-9A-Fa-f]+|\\d+");
    for (const TLogRecordText &r : ParseLog(bytes).Records)
        records << QString(r.Text).replace(varying, "#");
    std::sort(records.begin(), records.end());
    list << records;
    const Outcome info = RunProgram(tool, {"db", "info", work + "/DB/TF.dbl"}, errFile);
    static const QRegularExpression rows("Rows=\\d+");
    list << rows.match(QString::fromUtf8(info.out)).captured(0);
    return list;
}

} // namespace fronttest

// The same scans through the front and through the whole tool: a first scan into a data folder,
// a repeat over it, hidden files with their own thread counts, a missing location beside a
// real one, a scan without a data folder.
TEST(QbtoolFront, IdenticalScanGivesWhatTheWholeToolGives) {
    const QString whole = qbtest::BuiltProgram("qbtool-all");
    if (!QFile::exists(whole)) GTEST_SKIP() << "qbtool-all not built";
    qbtest::TempDir dir;
    const QString tree = dir.file("tree"), front = dir.file("alone/qbtool");
    fronttest::MakeTree(tree);
    ASSERT_TRUE(QDir().mkpath(dir.file("alone")));
    ASSERT_TRUE(QFile::copy(qbtest::BuiltProgram("qbtool"), front));

    struct Case {
        const char *what;
        QStringList args; // "DATA" stands for the program's own data folder
        int code;
    };
    const std::vector<Case> cases = {
        {"first scan", {tree, "--mode", "identical", "--threads", "2", "--data", "DATA"}, 0},
        {"repeat over the stored parts", {tree, "--threads", "4", "--data", "DATA"}, 0},
        {"hidden files, walkers, priority",
         {tree, "--hidden", "--threads", "1", "--walkers", "2", "--stp", "3", "--data", "DATA"},
         0},
        {"missing location", {tree + "/d1", tree + "/gone", "--data", "DATA"}, 5},
        {"no data folder", {tree}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fronttest::Outcome runs[2];
        const QString programs[2] = {front, whole};
        for (int p = 0; p < 2; ++p) {
            QStringList args = c.args;
            args.replaceInStrings(QRegularExpression("^DATA$"), dir.file(QString("data%1").arg(p)));
            runs[p] =
                fronttest::RunProgram(programs[p], QStringList{"scan"} + args, dir.file("err"));
        }
        EXPECT_EQ(runs[0].code, c.code) << runs[0].err.constData();
        EXPECT_EQ(runs[1].code, c.code) << runs[1].err.constData();
        EXPECT_EQ(fronttest::Steady(runs[0].out), fronttest::Steady(runs[1].out));
        EXPECT_EQ(fronttest::SortedLines(runs[0].err), fronttest::SortedLines(runs[1].err))
            << runs[0].err.constData();
        EXPECT_TRUE(runs[0].out.contains(", groups ")) << runs[0].out.constData();
        EXPECT_TRUE(runs[0].err.contains("status Run=>Ended\n")) << runs[0].err.constData();
    }
    // Groups were found, the hidden copy only when asked for.
    const fronttest::Outcome shown =
        fronttest::RunProgram(front, {"scan", tree, "--hidden"}, dir.file("err"));
    EXPECT_TRUE(shown.out.contains(QFile::encodeName(tree) + "/top/.hidden\n"));
    EXPECT_TRUE(shown.out.contains("/caf\\xe9\n")) << shown.out.constData();
    const fronttest::Outcome plain = fronttest::RunProgram(front, {"scan", tree}, dir.file("err"));
    EXPECT_FALSE(plain.out.contains("/.hidden")) << plain.out.constData();

    const QStringList data0 = fronttest::DataFolder(dir.file("data0"), whole, dir.file("err"));
    const QStringList data1 = fronttest::DataFolder(dir.file("data1"), whole, dir.file("err"));
    EXPECT_EQ(data0.join('\n').toStdString(), data1.join('\n').toStdString());
    EXPECT_TRUE(data0.contains("DB/TF.dbl")) << data0.join('\n').toStdString();
    EXPECT_FALSE(data0.contains("Rows=0"));
}

// What the front cannot serve goes to the whole tool: a copy alone cannot start it and says so.
// Wrong arguments go there too, so that the usage comes from one place.
TEST(QbtoolFront, EveryOtherFormOfTheScanGoesToTheWholeTool) {
    const QString whole = qbtest::BuiltProgram("qbtool-all");
    if (!QFile::exists(whole)) GTEST_SKIP() << "qbtool-all not built";
    qbtest::TempDir dir;
    const QString tree = dir.file("tree"), front = dir.file("alone/qbtool");
    qbtest::WriteFile(tree + "/a", "same");
    qbtest::WriteFile(tree + "/b", "same");
    ASSERT_TRUE(QDir().mkpath(dir.file("alone")));
    ASSERT_TRUE(QFile::copy(qbtest::BuiltProgram("qbtool"), front));

    const std::vector<QStringList> handedOver = {
        {tree, "--mode", "similar"},
        {tree, "--mode", "folders"},
        {tree, "--export", dir.file("groups.csv")},
        {tree, "--automation", "Export0=\"" + dir.file("groups.csv") + "\""},
        {tree, "--select", "all-1"},
        {tree, "--job", "copy=" + dir.file("copies")},
        {tree, "--sens", "3"},
        {tree, "--images"},
        {tree, "--thorough"},
        {tree, "--bogus"},
        {tree, "--threads", "999"},
        {tree, "--mode", "other"},
        {"--threads", "2"},
    };
    for (const QStringList &args : handedOver) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const fronttest::Outcome r =
            fronttest::RunProgram(front, QStringList{"scan"} + args, dir.file("err"));
        EXPECT_EQ(r.code, 127);
        EXPECT_TRUE(r.err.contains("cannot start")) << r.err.constData();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.constData();
    }
    EXPECT_FALSE(QFile::exists(dir.file("groups.csv")));
    EXPECT_FALSE(QFile::exists(dir.file("copies")));

    // Through the real front, wrong arguments get the whole tool's usage and exit code.
    const fronttest::Outcome viaFront = fronttest::RunProgram(
        qbtest::BuiltProgram("qbtool"), {"scan", tree, "--bogus"}, dir.file("err"));
    const fronttest::Outcome direct =
        fronttest::RunProgram(whole, {"scan", tree, "--bogus"}, dir.file("err"));
    EXPECT_EQ(viaFront.code, 2);
    EXPECT_EQ(direct.code, 2);
    EXPECT_TRUE(viaFront.err.startsWith("usage: qbtool scan PATH...")) << viaFront.err.constData();
    EXPECT_EQ(viaFront.err, direct.err);
    // And a scan the front serves gives the groups the whole tool gives.
    const fronttest::Outcome served =
        fronttest::RunProgram(front, {"scan", tree, "--threads", "2"}, dir.file("err"));
    EXPECT_EQ(served.code, 0) << served.err.constData();
    EXPECT_TRUE(served.out.startsWith(QFile::encodeName(tree) + "/a\n" + QFile::encodeName(tree) +
                                      "/b\n\nfiles found 2, items 2, groups 1, "))
        << served.out.constData();
}

// Groups are listed in the byte order of their first paths, whatever order UTF-16 or a sort by
// folder and then name would give: names that differ only in case, a folder that is the start of
// another, bytes that are not UTF-8 beside characters above U+E000 and outside the first plane.
TEST(QbtoolFront, GroupsComeInTheByteOrderOfTheirFirstPaths) {
    qbtest::TempDir dir;
    const QByteArray root = QFile::encodeName(dir.file("tree"));
    // Each group: its first path, and a copy under a folder whose bytes sort after every first
    // path; the copy's name tells the group apart in the listing.
    const std::vector<QByteArray> firsts = {
        "/Same",        "/same",    "/d/z",     "/d/b/c",        "/d!/a",
        "/caf\xc3\xa9", "/caf\xc0", "/caf\xff", "/\xee\x80\x80", "/\xf0\x9f\x98\x80",
        "/d/b-",
    };
    for (size_t i = 0; i < firsts.size(); ++i) {
        const QByteArray data = fronttest::Bytes(3000 + int(i) * 10, char(i));
        fronttest::WriteAtBytes(root + firsts[i], data);
        fronttest::WriteAtBytes(root + "/\xff\xff/copy" + QByteArray::number(qulonglong(i)), data);
    }
    std::vector<size_t> order(firsts.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const std::string x = firsts[a].toStdString(), y = firsts[b].toStdString();
        return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(),
                                            [](char p, char q) { return uint8_t(p) < uint8_t(q); });
    });
    QByteArray expected;
    for (size_t i : order) expected += "copy" + QByteArray::number(qulonglong(i)) + ' ';

    const QString whole = qbtest::BuiltProgram("qbtool-all");
    for (const QString &program : {qbtest::BuiltProgram("qbtool"), whole}) {
        if (!QFile::exists(program)) continue;
        SCOPED_TRACE(program.toStdString());
        const fronttest::Outcome r = fronttest::RunProgram(
            program, {"scan", dir.file("tree"), "--mode", "identical"}, dir.file("err"));
        ASSERT_EQ(r.code, 0) << r.err.constData();
        // Each group's copy, in the order listed; a copy is always its group's second line.
        QByteArray listed;
        const QList<QByteArray> lines = r.out.split('\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const qsizetype at = lines[i].lastIndexOf("/copy");
            if (at < 0) continue;
            EXPECT_TRUE(i > 0 && !lines[i - 1].isEmpty() && lines[i - 1].indexOf("/copy") < 0)
                << r.out.constData();
            listed += lines[i].mid(at + 1) + ' ';
        }
        EXPECT_EQ(listed.toStdString(), expected.toStdString()) << r.out.constData();
    }
}


// The paths of a group are listed in their byte order too, and groups whose first paths lie in
// folders inside one another come in the order of those paths: a folder's own files go before or
// after the files of a folder inside it by the byte after what their paths share ('-' before
// '/', '0' after it), names that are not UTF-8 or are escaped when printed included.
TEST(QbtoolFront, PathsInFoldersInsideOneAnotherComeInByteOrder) {
    qbtest::TempDir dir;
    const QByteArray root = QFile::encodeName(dir.file("tree"));
    struct Name {
        QByteArray path, printed;
    };
    // One group: copies in folders that start one another's names, and names beside them.
    const std::vector<Name> members = {
        {"/p/q/r", "/p/q/r"},
        {"/p-", "/p-"},
        {"/p/Q", "/p/Q"},
        {"/p/q-", "/p/q-"},
        {"/p.q", "/p.q"},
        {"/P", "/P"},
        {"/p0", "/p0"},
        {"/p-q/x", "/p-q/x"},
        {"/p/\xff", "/p/\\xff"},
        {"/p\xff/q", "/p\\xff/q"},
        {"/p/q/\xc3\xa9", "/p/q/\xc3\xa9"},
        {"/p/q\n", "/p/q\\n"},
        {"/p/q\\", "/p/q\\\\"},
        {"/p/q0", "/p/q0"},
        {"/p/q/r-", "/p/q/r-"},
    };
    // Groups of two: a first path, and a copy in a folder whose bytes sort after all of them.
    const std::vector<Name> firsts = {
        {"/n/b/c0", "/n/b/c0"},   {"/n/a", "/n/a"},     {"/n/b\xff/y", "/n/b\\xff/y"},
        {"/n/b/c/x", "/n/b/c/x"}, {"/n/b-", "/n/b-"},   {"/n/c", "/n/c"},
        {"/n/b0", "/n/b0"},       {"/n/b/a", "/n/b/a"},
    };
    for (const Name &m : members) fronttest::WriteAtBytes(root + m.path, fronttest::Bytes(4000, 3));
    for (size_t i = 0; i < firsts.size(); ++i) {
        const QByteArray data = fronttest::Bytes(3000 + int(i) * 10, char(i));
        fronttest::WriteAtBytes(root + firsts[i].path, data);
        fronttest::WriteAtBytes(root + "/\xff\xff/copy" + QByteArray::number(qulonglong(i)), data);
    }
    auto byBytes = [](const Name &a, const Name &b) {
        return std::lexicographical_compare(a.path.begin(), a.path.end(), b.path.begin(),
                                            b.path.end(),
                                            [](char p, char q) { return uint8_t(p) < uint8_t(q); });
    };
    std::vector<Name> group = members;
    std::sort(group.begin(), group.end(), byBytes);
    QByteArray expected;
    for (const Name &m : group) expected += root + m.printed + '\n';
    std::vector<size_t> order(firsts.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return byBytes(firsts[a], firsts[b]); });
    // "/P" sorts before every first path: the large group comes first.
    ASSERT_TRUE(byBytes(group.front(), firsts[order.front()]));
    for (size_t i : order)
        expected += '\n' + root + firsts[i].printed + '\n' + root + "/\\xff\\xff/copy" +
                    QByteArray::number(qulonglong(i)) + '\n';
    expected += "\nfiles found ";

    const QString whole = qbtest::BuiltProgram("qbtool-all");
    for (const QString &program : {qbtest::BuiltProgram("qbtool"), whole}) {
        if (!QFile::exists(program)) continue;
        SCOPED_TRACE(program.toStdString());
        const fronttest::Outcome r = fronttest::RunProgram(
            program, {"scan", dir.file("tree"), "--mode", "identical"}, dir.file("err"));
        ASSERT_EQ(r.code, 0) << r.err.constData();
        EXPECT_EQ(r.out.left(expected.size()).toStdString(), expected.toStdString());
    }
}

// The program's own folders hold no file of the user's: a scan of the home leaves out its
// settings, data and cache folders and the storage folder saved in its settings, wherever the
// XDG variables put them and whatever link leads to them. A storage folder set to the home
// itself hides nothing. Each case: a copy in the user's folders, one in a folder of the
// program's; only the user's pair is grouped.
TEST(QbtoolFront, AScanOfTheHomeLeavesOutTheProgramsOwnFolders) {
    qbtest::TempDir dir;
    const QString home = dir.file("home"), elsewhere = dir.file("elsewhere");
    const QByteArray data = fronttest::Bytes(4000, 5);
    struct Case {
        const char *what;
        QString ownCopy;     // a copy in a folder of the program's
        QString cache, data; // XDG_CACHE_HOME and XDG_DATA_HOME when not the usual ones
        bool linked;         // the data folder is scanned through a link in the home
        QString storage;     // the storage folder saved in the settings ("" none)
        bool ownCopyGrouped;
    };
    const std::vector<Case> cases = {
        {"cache folder", home + "/.cache/Quellbrook/ZIP/0123456789ABCDEF/photos/a.bin", "", "",
         false, "", false},
        {"cache folder moved by XDG_CACHE_HOME", home + "/Stuff/cache/Quellbrook/THUMB/a.bin",
         home + "/Stuff/cache", "", false, "", false},
        {"settings folder", home + "/.config/Quellbrook/a.bin", "", "", false, "", false},
        {"data folder outside the home, reached through a link",
         elsewhere + "/data/Quellbrook/Temp/a.bin", "", elsewhere + "/data", true, "", false},
        {"storage folder of the settings", home + "/Kept aside/a.bin", "", "", false,
         home + "/Kept aside", false},
        {"a storage folder set to the home hides nothing", home + "/Other/a.bin", "", "", false,
         home, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QDir(home).removeRecursively();
        QDir(elsewhere).removeRecursively();
        qbtest::WriteFile(home + "/Pictures/a.bin", data);
        qbtest::WriteFile(home + "/Documents/a.bin", data);
        qbtest::WriteFile(c.ownCopy, data);
        QStringList locations = {home};
        if (c.linked) {
            ASSERT_TRUE(QFile::link(c.data, home + "/Linked"));
            locations << home + "/Linked";
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home);
        env.insert("XDG_CONFIG_HOME", home + "/.config");
        env.insert("XDG_DATA_HOME", c.data.isEmpty() ? home + "/.local/share" : c.data);
        env.insert("XDG_CACHE_HOME", c.cache.isEmpty() ? home + "/.cache" : c.cache);
        auto run = [&](const QString &program, const QStringList &args) {
            QProcess p;
            p.setProcessEnvironment(env);
            p.start(program, args);
            EXPECT_TRUE(p.waitForFinished(60000));
            EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
            return p.readAllStandardOutput();
        };
        if (!c.storage.isEmpty())
            run(qbtest::BuiltProgram("qbtool"),
                {"reg", "set", "Software\\Quellbrook\\Controls", "Trash", "string", c.storage});
        const QByteArray out = run(qbtest::BuiltProgram("qbtool"),
                                   QStringList{"scan"} + locations + QStringList{"--hidden"});
        EXPECT_TRUE(out.contains(QFile::encodeName(home) + "/Pictures/a.bin\n")) << out.constData();
        EXPECT_TRUE(out.contains(QFile::encodeName(home) + "/Documents/a.bin\n"))
            << out.constData();
        EXPECT_EQ(out.count("/a.bin\n"), c.ownCopyGrouped ? 3 : 2) << out.constData();
    }
}
