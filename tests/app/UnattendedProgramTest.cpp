// The program run by its command line alone, under Xvfb: a profile saved by the developer tool,
// "AutoStart=yes", exports, the file steps and "AutoClose=yes". The program scans a generated
// tree, writes the exports, acts on the marked files and exits by itself; the exit code tells a
// failed step. Files outside the scanned tree (sentinels with the same content) stay untouched.
#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "support/PathGroups.h"
#include "support/ProgramHome.h"
#include "support/TestEnv.h"
#include "support/XvfbRun.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <map>
#include <set>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace unattendedprogram {

using qbtest::PathGroups;

struct TXvfbRun {
    int exitCode = -1;
    bool finished = false;
    QString err;
};

// The real program on a virtual X screen.
TXvfbRun RunUnderXvfb(const QString &home, const QStringList &args) {
    TXvfbRun r;
    const QString xvfb = QStandardPaths::findExecutable("xvfb-run");
    QProcess p;
    p.setProcessEnvironment(qbtest::ScreenProgramEnvironment(home));
    p.start(xvfb, qbtest::XvfbRunArgs(1280, 800) + QStringList{qbtest::BuiltProgram("quellbrook")} +
                      args);
    r.finished = p.waitForFinished(120000);
    if (!r.finished) p.kill(), p.waitForFinished(5000);
    r.exitCode = p.exitCode();
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

void Put(const QString &path, const QByteArray &data) {
    ASSERT_EQ(platform::CreateDirChain(QFileInfo(path).path()), 0u) << path.toStdString();
    ASSERT_EQ(platform::WriteNewFile(path, data), 0u) << path.toStdString();
}

// Groups of copies under names that every export format has to escape; one unique file.
void MakeTree(const QString &root) {
    const QStringList folders = {"plain", "comma, folder", "quote \"q\"", "lt < amp &",
                                 "cdata ]]> x", "back\\slash", "tab\there", "new\nline"};
    for (int content = 0; content < 12; ++content) {
        const int copies = 1 + content % 3;
        const QByteArray data = QByteArray::number(content) + QByteArray(2000 + content * 100, 'x');
        for (int c = 0; c <= copies; ++c)
            Put(root + '/' + folders[(content + c * 3) % folders.size()] +
                    QStringLiteral("/%1 %2, \"n\" <&> ]]>.bin").arg(content).arg(c),
                data);
    }
    Put(root + "/plain/unique.bin", "nothing else holds this");
}

PathGroups JdupesGroups(const QString &root) {
    QProcess finder;
    finder.start(QStandardPaths::findExecutable("jdupes"), {"-r", "-0", "-q", root});
    EXPECT_TRUE(finder.waitForFinished(60000));
    return qbtest::ParseNulGroups(finder.readAllStandardOutput());
}

PathGroups JsonGroups(const QString &file) {
    PathGroups groups;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(qbtest::ReadFile(file), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    for (const QJsonValue &g : doc.object().value("Export").toArray()) {
        std::set<QByteArray> group;
        for (const QJsonValue &d : g.toObject().value("Duplicates").toArray())
            group.insert(platform::NameToBytes(d.toObject().value("Path").toString()) + '/' +
                         platform::NameToBytes(d.toObject().value("Filename").toString()));
        groups.insert(group);
    }
    return groups;
}

std::set<QByteArray> XmlFiles(const QString &file) {
    std::set<QByteArray> files;
    QXmlStreamReader xml(qbtest::ReadFile(file));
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
            files.insert(path + '/' + bytes);
    }
    EXPECT_FALSE(xml.hasError());
    return files;
}

// The path and the name of each record, as hexadecimal bytes.
const char kCsvReader[] = R"(
import csv, sys
with open(sys.argv[1], encoding='utf-16', errors='surrogatepass', newline='') as f:
    rows = list(csv.reader(f, delimiter=','))
for r in rows[1:]:
    enc = lambda s: s.encode('utf-8', 'surrogateescape').hex()
    print(enc(r[1]), enc(r[2]))
)";

// Every regular file below root, by content.
std::multiset<QByteArray> Contents(const QString &root) {
    std::multiset<QByteArray> all;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) all.insert(qbtest::ReadFile(it.next()));
    return all;
}

class UnattendedProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable("xvfb-run").isEmpty()) GTEST_SKIP() << "no xvfb-run";
        if (QStandardPaths::findExecutable("jdupes").isEmpty()) GTEST_SKIP() << "no jdupes";
        if (!QFile::exists(qbtest::BuiltProgram("quellbrook")) ||
            !QFile::exists(qbtest::BuiltProgram("qbtool")))
            GTEST_SKIP() << "program not built";
        root_ = box_.file("tree");
        MakeTree(root_);
        if (HasFailure()) return;
        // Outside the tree: a copy of a grouped file that no step may touch.
        Put(outside_.file("sentinel.bin"), QByteArray::number(0) + QByteArray(2000, 'x'));
        home_ = box_.file("home");
        QProcess tool;
        tool.setProcessEnvironment(qbtest::ScreenProgramEnvironment(home_));
        tool.start(qbtest::BuiltProgram("qbtool"),
                   {"profile", "save", "My scans", root_, "--mode", "identical"});
        ASSERT_TRUE(tool.waitForFinished(60000));
        ASSERT_EQ(tool.exitCode(), 0);
    }
    void TearDown() override {
        if (!root_.isEmpty() && !HasFailure() && !IsSkipped()) {
            EXPECT_EQ(qbtest::ReadFile(outside_.file("sentinel.bin")),
                      QByteArray::number(0) + QByteArray(2000, 'x'));
        }
    }
    qbtest::TempDir box_, outside_;
    QString root_, home_;
};

TEST_F(UnattendedProgram, ScansExportsInEveryFormatAndClosesByItself) {
    const PathGroups reference = JdupesGroups(root_);
    ASSERT_EQ(reference.size(), 12u);
    const QString out = box_.file("out");
    // The profile name unquoted, as a shell user types it.
    const TXvfbRun run = RunUnderXvfb(home_, {"Profile=My scans", "AutoStart=yes", "Export0=" + out + ".json",
                                   "SelectCol=all", "Export1=" + out + ".xml",
                                   "Export2=" + out + ".csv", "AutoClose=yes"});
    ASSERT_TRUE(run.finished) << "the program did not close by itself";
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(JsonGroups(out + ".json"), reference);
    std::set<QByteArray> all;
    for (const auto &g : reference) all.insert(g.begin(), g.end());
    EXPECT_EQ(XmlFiles(out + ".xml"), all);
    // The CSV read back by Python's csv module: the same files, names with commas, quotes and
    // newlines whole.
    int status = -1;
    const QByteArray lines = qbtest::CaptureOutput(QStandardPaths::findExecutable("python3"), {"-c", kCsvReader, out + ".csv"}, &status);
    EXPECT_EQ(status, 0);
    std::set<QByteArray> fromCsv;
    for (const QByteArray &line : lines.split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 2)
            fromCsv.insert(QByteArray::fromHex(parts[0]) + '/' + QByteArray::fromHex(parts[1]));
    }
    EXPECT_EQ(fromCsv, all);
}

TEST_F(UnattendedProgram, SendsEveryCopyButTheFirstToTheTrashAndKeepsOneFilePerGroup) {
    const PathGroups reference = JdupesGroups(root_);
    const std::multiset<QByteArray> before = Contents(root_);
    const TXvfbRun run = RunUnderXvfb(home_, {"Profile=\"My scans\"", "AutoStart=yes",
                                   "Export0=" + box_.file("all.json"), "SelectCol=all-1",
                                   "RecycleBin=yes", "DeleteSel=yes", "AutoClose=yes"});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(JsonGroups(box_.file("all.json")), reference);
    // Each content is left once; the unique file stays.
    const std::multiset<QByteArray> after = Contents(root_);
    EXPECT_EQ(std::set<QByteArray>(after.begin(), after.end()),
              std::set<QByteArray>(before.begin(), before.end()));
    EXPECT_EQ(after.size(), reference.size() + 1);
    size_t trashed = 0;
    for (const auto &g : reference) trashed += g.size() - 1;
    const QString info = home_ + "/.local/share/Trash/info";
    EXPECT_EQ(size_t(QDir(info).entryList({"*.trashinfo"}, QDir::Files).size()), trashed);
}

TEST_F(UnattendedProgram, AnExportThatCannotBeWrittenFailsTheRun) {
    const QString missing = box_.file("no such folder/out.json");
    const std::multiset<QByteArray> before = Contents(root_);
    const TXvfbRun run = RunUnderXvfb(home_, {"Profile=My scans", "AutoStart=yes", "Export0=" + missing,
                                   "AutoClose=yes"});
    ASSERT_TRUE(run.finished) << "a failed step must not keep the program open";
    EXPECT_NE(run.exitCode, 0);
    EXPECT_FALSE(QFile::exists(missing));
    // The caller reads which file could not be made and why, in the interface's words.
    EXPECT_TRUE(run.err.contains("Impossible to create the file. " + missing + " (")) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains("faild") || run.err.contains(" ()")) << run.err.toStdString();
    // No file step was asked for: every file is still there.
    EXPECT_EQ(Contents(root_), before);
}

// The program started offscreen with a run-time folder of its own (the single-instance lock lives
// there): a run that nobody watches, killed at the limit if it does not end by itself.
struct TTimedRun {
    int exitCode = -1;
    bool finished = false;
    qint64 ms = 0;
    QString err;
};

// A run that waits for nobody ends within this; one that waits on a box never does. The address
// checker slows a start several times.
qint64 EndsWithinMs() {
    return qEnvironmentVariableIsSet("ASAN_OPTIONS") ? 90000 : 30000;
}

QProcessEnvironment OffscreenEnvironment(const QString &home) {
    QProcessEnvironment env = qbtest::ScreenProgramEnvironment(home);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", home + "/run");
    QDir().mkpath(home + "/run");
    QFile::setPermissions(home + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return env;
}

TTimedRun RunOffscreen(const QString &home, const QStringList &args,
                       const QStringList &wrapper = {}) {
    TTimedRun r;
    QProcess p;
    p.setProcessEnvironment(OffscreenEnvironment(home));
    QElapsedTimer clock;
    clock.start();
    const QStringList command = wrapper + QStringList{qbtest::BuiltProgram("quellbrook")} + args;
    p.start(command.first(), command.mid(1));
    r.finished = p.waitForFinished(int(2 * EndsWithinMs()));
    r.ms = clock.elapsed();
    if (!r.finished) p.kill(), p.waitForFinished(5000);
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// The scheduled job's first run: afterwards the program's data and settings exist (a first start
// takes longest, and settings written before any start are replaced by the defaults at that start).
void FirstRun(const QString &home) {
    const TTimedRun first =
        RunOffscreen(home, {"Profile=My scans", "AutoStart=yes", "AutoClose=yes"});
    ASSERT_TRUE(first.finished);
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
}

void Tool(const QString &home, const QStringList &args) {
    QProcess tool;
    tool.setProcessEnvironment(qbtest::ScreenProgramEnvironment(home));
    tool.start(qbtest::BuiltProgram("qbtool"), args);
    ASSERT_TRUE(tool.waitForFinished(60000));
    ASSERT_EQ(tool.exitCode(), 0) << args.join(' ').toStdString() << ": "
                                  << tool.readAllStandardError().constData();
}

// The data folder read-only for the run: permission bits stop every user but root, for whom
// the folder is bound read-only onto itself in a mount namespace of the run's own. Empty when
// neither can be had here.
QStringList ReadOnlyDataFolderWrapper(const QString &data) {
    if (::geteuid() != 0) {
        QFile::setPermissions(data, QFile::ReadOwner | QFile::ExeOwner);
        return {"/usr/bin/env"};
    }
    const QString unshare = QStandardPaths::findExecutable("unshare");
    if (unshare.isEmpty()) return {};
    const QStringList wrapper = {unshare,
                                 "-m",
                                 "--propagation",
                                 "private",
                                 "sh",
                                 "-c",
                                 "mount --bind \"$0\" \"$0\" && "
                                 "mount -o remount,bind,ro \"$0\" && exec \"$@\"",
                                 data};
    int status = -1;
    qbtest::CaptureOutput(wrapper.first(), wrapper.mid(1) + QStringList{"/bin/true"}, &status);
    return status == 0 ? wrapper : QStringList();
}

// Runs that cannot do their work, each as a scheduled job meets it: nobody answers a box, so
// each must end by itself within seconds, with the exit code that says why and the reason on
// the standard error, having written nothing it was asked for.
TEST_F(UnattendedProgram, RunsThatCannotStartEndWithinSecondsWithTheirOwnExitCode) {
    // A profile on a disk that is not plugged in: its folder is gone.
    const QString unplugged = box_.file("unplugged disk");
    Put(unplugged + "/a.bin", "a");
    Tool(home_, {"profile", "save", "Unplugged", unplugged, "--mode", "identical"});
    ASSERT_TRUE(QDir(unplugged).removeRecursively());
    // A profile whose path filter is on without a mask, which the scan page refuses.
    Tool(home_, {"profile", "save", "No mask", root_, "--mode", "identical"});
    Tool(home_, {"reg", "set", "Software\\Quellbrook\\Profiles\\No mask", "tsPathWildcards",
                 "dword", "1"});
    if (HasFailure()) return;
    // The scheduled job ran before: the program's data exist (a first start takes longest).
    ASSERT_NO_FATAL_FAILURE(FirstRun(home_));
    const QString out = box_.file("out.json");
    struct Case {
        const char *what;
        QStringList args;
        int code;
        const char *says;
    } cases[] = {
        {"an unknown profile", {"Profile=Nope"}, 5, "\"Nope\""},
        {"no profile at all", {}, 5, "Profile="},
        {"the profile's folder is missing", {"Profile=Unplugged"}, 6, "unplugged disk\" no longer exists"},
        {"a page check fails", {"Profile=No mask"}, 6, "path filter is on but holds no mask"},
    };
    const std::multiset<QByteArray> before = Contents(root_);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const TTimedRun run = RunOffscreen(
            home_, c.args + QStringList{"AutoStart=yes", "Export0=" + out, "SelectCol=all-1",
                                        "DeleteSel=yes", "AutoClose=yes"});
        ASSERT_TRUE(run.finished) << "the run waits for a person";
        EXPECT_LT(run.ms, EndsWithinMs());
        EXPECT_EQ(run.exitCode, c.code) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QString("exit code %1").arg(c.code))) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QLatin1String(c.says))) << run.err.toStdString();
        EXPECT_FALSE(QFile::exists(out));
    }
    EXPECT_EQ(Contents(root_), before);

    // Another instance runs (a window a user left open): the scheduled run does not wait for it.
    {
        QProcess first;
        QProcessEnvironment env = OffscreenEnvironment(home_);
        env.insert("QB_TEST_AUTOCLOSE_MS", "60000");
        first.setProcessEnvironment(env);
        first.start(qbtest::BuiltProgram("quellbrook_testhooks"), QStringList());
        QByteArray firstErr;
        ASSERT_TRUE(qbtest::PumpUntil(
            [&] {
                first.waitForReadyRead(100);
                firstErr += first.readAllStandardError();
                return firstErr.contains("MainWindow: shown");
            },
            std::chrono::seconds(60)))
            << firstErr.constData();
        const TTimedRun run = RunOffscreen(
            home_, {"Profile=My scans", "AutoStart=yes", "Export0=" + out, "AutoClose=yes"});
        first.terminate();
        first.waitForFinished(30000);
        ASSERT_TRUE(run.finished) << "the run waits for the other instance";
        EXPECT_LT(run.ms, EndsWithinMs());
        EXPECT_EQ(run.exitCode, 7) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("exit code 7")) << run.err.toStdString();
        EXPECT_FALSE(QFile::exists(out));
    }

    // AutoStart=yes with a person there (no AutoClose=yes): a scan that cannot start (the
    // profile's folder gone; the signature database held by another process past the start's
    // wait) is explained in the window, never left to sit silent.
    const struct {
        const char *what, *profile, *lockedTable, *says;
    } attended[] = {
        {"the folder gone", "Profile=Unplugged", nullptr, "unplugged disk\" no longer exists"},
        {"the database held", "Profile=My scans", "TF.dbl", "MsgDlg:"},
    };
    for (const auto &c : attended) {
        SCOPED_TRACE(c.what);
        int held = -1;
        if (c.lockedTable) {
            const QByteArray table =
                QFile::encodeName(home_ + "/.local/share/Quellbrook/DB/" + c.lockedTable);
            held = ::open(table.constData(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(held, 0) << table.constData();
            ASSERT_EQ(::flock(held, LOCK_EX), 0);
        }
        QProcess p;
        QProcessEnvironment env = OffscreenEnvironment(home_);
        env.insert("QB_TEST_AUTOCLOSE_MS", "40000");
        p.setProcessEnvironment(env);
        p.start(qbtest::BuiltProgram("quellbrook_testhooks"), {c.profile, "AutoStart=yes"});
        QByteArray err;
        qbtest::PumpUntil(
            [&] {
                p.waitForReadyRead(100);
                err += p.readAllStandardError();
                return err.contains("MsgDlg:") || p.state() == QProcess::NotRunning;
            },
            std::chrono::seconds(60));
        p.terminate();
        p.waitForFinished(30000);
        if (held >= 0) ::close(held);
        EXPECT_TRUE(err.contains("MsgDlg:")) << "nothing said why: " << err.constData();
        EXPECT_TRUE(err.contains(c.says)) << err.constData();
    }

    // The data folder read-only (a disk remounted read-only after a first start).
    const QString data = home_ + "/.local/share/Quellbrook";
    ASSERT_TRUE(QFileInfo(data).isDir()) << "the first start made it";
    const QStringList wrapper = ReadOnlyDataFolderWrapper(data);
    if (wrapper.isEmpty()) GTEST_SKIP() << "no way to make a read-only folder here";
    const TTimedRun run = RunOffscreen(
        home_, {"Profile=My scans", "AutoStart=yes", "Export0=" + out, "AutoClose=yes"}, wrapper);
    QFile::setPermissions(data, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(run.finished) << "the run waits for a person";
    EXPECT_LT(run.ms, EndsWithinMs());
    EXPECT_EQ(run.exitCode, 8) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("exit code 8")) << run.err.toStdString();
    EXPECT_FALSE(QFile::exists(out));
    EXPECT_EQ(Contents(root_), before);
}

// A small file system of its own (a tmpfs of kb KiB) in place of folder for the run, in a mount
// namespace of the run's own; empty when no such namespace can be had here (not root).
QStringList SmallDiskWrapper(const QString &folder, int kb) {
    const QString unshare = QStandardPaths::findExecutable("unshare");
    if (::geteuid() != 0 || unshare.isEmpty()) return {};
    QDir().mkpath(folder);
    const QStringList wrapper = {unshare, "-m", "--propagation", "private", "sh", "-c",
                                 QStringLiteral("mount -t tmpfs -o size=%1k tmpfs \"$0\" && "
                                                "exec \"$@\"")
                                     .arg(kb),
                                 folder};
    int status = -1;
    qbtest::CaptureOutput(wrapper.first(), wrapper.mid(1) + QStringList{"/bin/true"}, &status);
    return status == 0 ? wrapper : QStringList();
}

// What the run could not write of its own says why, in the system's words: the settings that
// could not be saved at its end (the settings folder read-only; the work was done, so the run
// still ends with 0), and the packages a first start could not install (the data folder on a
// disk that is full; the run could not start).
TEST_F(UnattendedProgram, ARunNamesTheReasonOfWhatItCouldNotWriteOfItsOwn) {
    // The settings folder holds the profile the developer tool saved.
    const QString config = home_ + "/.config/Quellbrook";
    const QStringList readOnly = ReadOnlyDataFolderWrapper(config);
    if (readOnly.isEmpty()) GTEST_SKIP() << "no way to make a read-only folder here";
    const QString out = box_.file("out.json");
    const TTimedRun run = RunOffscreen(
        home_, {"Profile=My scans", "AutoStart=yes", "Export0=" + out, "AutoClose=yes"}, readOnly);
    QFile::setPermissions(config, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(QFile::exists(out));
    const QString reason = ::geteuid() == 0 ? "Read-only file system." : "Access is denied.";
    EXPECT_TRUE(run.err.contains("The settings could not be saved to \"" + config +
                                 "/settings.reg\": " + reason))
        << run.err.toStdString();

    // A new home whose data folder lies on a disk of 1 MB: the packages do not fit.
    const QString small = box_.file("small home");
    const QStringList full = SmallDiskWrapper(small + "/.local/share", 1024);
    if (full.isEmpty()) GTEST_SKIP() << "no mount namespace here";
    const TTimedRun start =
        RunOffscreen(small, {"Profile=My scans", "AutoStart=yes", "AutoClose=yes"}, full);
    ASSERT_TRUE(start.finished);
    EXPECT_EQ(start.exitCode, 8) << start.err.toStdString();
    EXPECT_TRUE(start.err.contains(".lib installation failed! No space left on device."))
        << start.err.toStdString();
}

// A wrapper that runs the program without root's power to read any folder whatever its mode
// bits (for other users the bits hold by themselves); empty when there is no such tool here.
QStringList WithoutReadOverride() {
    if (::geteuid() != 0) return {"/usr/bin/env"};
    const QString setpriv = QStandardPaths::findExecutable("setpriv");
    if (setpriv.isEmpty()) return {};
    return {setpriv, "--bounding-set", "-dac_override,-dac_read_search", "--"};
}

// Scans that ran without part of what they were asked to read: a folder of the profile gone
// (an unplugged disk) beside one that is there, the profile's only folder unreadable, a folder
// unreadable inside the tree, files whose content cannot be read beside copies that can (in a
// search of identical content and in one of similar images), a folder of the profile that is
// one of the program's own, a file the crash guard keeps out
// since a run died reading it. Each run scans what it can, exports it, names on the standard
// error what it left out and why, and ends by itself; a folder or file left out gives an exit
// code of its own, never 0.
TEST_F(UnattendedProgram, ARunThatLeftSomethingOutNamesItAndNeverEndsWithZero) {
    const QStringList wrapper = WithoutReadOverride();
    if (wrapper.isEmpty()) GTEST_SKIP() << "no way to make a folder unreadable for root here";
    const PathGroups reference = JdupesGroups(root_);
    // Another disk's folder, then unplugged.
    const QString unplugged = box_.file("backup disk");
    Put(unplugged + "/b.bin", "b");
    Tool(home_, {"profile", "save", "Half", root_, unplugged, "--mode", "identical"});
    ASSERT_TRUE(QDir(unplugged).removeRecursively());
    // A folder nobody but its owner may read, owned by another user.
    const QString locked = box_.file("locked");
    Put(locked + "/x.bin", "xxxx");
    Put(locked + "/y.bin", "xxxx");
    Tool(home_, {"profile", "save", "Locked", locked, "--mode", "identical"});
    // The same inside the tree of copies.
    const QString inner = box_.file("with locked");
    Put(inner + "/a.bin", "aaaa");
    Put(inner + "/b.bin", "aaaa");
    Put(inner + "/sub/c.bin", "aaaa");
    Tool(home_, {"profile", "save", "Inner", inner, "--mode", "identical"});
    // Two readable copies and two copies of another content of the same size that nobody but
    // their owner may read: the scan must open all four to compare them.
    const QString files = box_.file("with unreadable files");
    Put(files + "/x1.bin", "xxxx");
    Put(files + "/x2.bin", "xxxx");
    Put(files + "/y1.bin", "yyyy");
    Put(files + "/y2.bin", "yyyy");
    Tool(home_, {"profile", "save", "Files", files, "--mode", "identical"});
    // The same for a search of similar images: two pictures nobody but their owner may read.
    const QString pictures = box_.file("with unreadable pictures");
    QDir().mkpath(pictures);
    for (const char *name : {"/p1.png", "/p2.png"}) {
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(QColor(40, 120, 200));
        ASSERT_TRUE(picture.save(pictures + name));
    }
    Tool(home_, {"profile", "save", "Pictures", pictures, "--mode", "similar"});
    // The tree beside the program's settings folder (a profile made by hand, or a folder link).
    const QString config = home_ + "/.config/Quellbrook";
    ASSERT_TRUE(QFileInfo(config).isDir());
    Tool(home_, {"profile", "save", "Own", root_, config, "--mode", "identical"});
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(inner + "/sub").constData(), 0), 0);
    for (const char *name : {"/y1.bin", "/y2.bin"})
        ASSERT_EQ(::chmod(QFile::encodeName(files + name).constData(), 0), 0);
    for (const char *name : {"/p1.png", "/p2.png"})
        ASSERT_EQ(::chmod(QFile::encodeName(pictures + name).constData(), 0), 0);
    if (HasFailure()) return;
    const struct Case {
        const char *what, *profile;
        int code;
        QStringList says;
        PathGroups groups;
    } cases[] = {
        {"one of two folders missing", "Half", 3, {'"' + unplugged + "\" no longer exists"},
         reference},
        {"the only folder unreadable", "Locked", 3,
         {"The folder \"" + locked + "\" could not be read: Access is denied"}, {}},
        {"a folder unreadable in the tree", "Inner", 3,
         {"The folder \"" + inner + "/sub\" could not be read"},
         {{platform::NameToBytes(inner + "/a.bin"), platform::NameToBytes(inner + "/b.bin")}}},
        {"two files unreadable", "Files", 3,
         {"The file \"" + files + "/y1.bin\" could not be read: Access is denied.",
          "The file \"" + files + "/y2.bin\" could not be read: Access is denied."},
         {{platform::NameToBytes(files + "/x1.bin"), platform::NameToBytes(files + "/x2.bin")}}},
        {"two pictures unreadable", "Pictures", 3,
         {"The file \"" + pictures + "/p1.png\" could not be read: Access is denied.",
          "The file \"" + pictures + "/p2.png\" could not be read: Access is denied."},
         {}},
        {"a folder of the program's own", "Own", 3,
         {"Left out of the scan: \"" + config + "\" is one of the program's own folders"},
         reference},
    };
    const QString out = box_.file("out.json");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(out);
        const TTimedRun run = RunOffscreen(home_,
                                           {QStringLiteral("Profile=") + c.profile, "AutoStart=yes",
                                            "Export0=" + out, "AutoClose=yes"},
                                           wrapper);
        ASSERT_TRUE(run.finished) << "the run waits for a person";
        EXPECT_LT(run.ms, EndsWithinMs());
        EXPECT_EQ(run.exitCode, c.code) << run.err.toStdString();
        for (const QString &text : c.says)
            EXPECT_TRUE(run.err.contains(text)) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("incomplete")) << run.err.toStdString();
        // What could be read is exported all the same.
        EXPECT_EQ(JsonGroups(out), c.groups);
    }
    // A file of a group that was being read when a run of the program died (what such a run
    // leaves in the crash guard's lists): it is named, and what is left of its group exported.
    const QString decoded = root_ + "/plain/0 0, \"n\" <&> ]]>.bin";
    ASSERT_TRUE(QFile::exists(decoded));
    Tool(home_, {"crashguard", "scan-start", "the scan that died"});
    Tool(home_, {"crashguard", "mark", decoded});
    if (HasFailure()) return;
    PathGroups withoutDecoded;
    for (std::set<QByteArray> g : reference) {
        g.erase(platform::NameToBytes(decoded));
        if (g.size() > 1) withoutDecoded.insert(g);
    }
    QFile::remove(out);
    const TTimedRun run =
        RunOffscreen(home_, {"Profile=My scans", "AutoStart=yes", "Export0=" + out, "AutoClose=yes"});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("Left out of the scan: \"" + decoded + '"')) << run.err.toStdString();
    EXPECT_EQ(JsonGroups(out), withoutDecoded);
    ::chmod(QFile::encodeName(locked).constData(), 0700);
    ::chmod(QFile::encodeName(inner + "/sub").constData(), 0700);
    for (const char *name : {"/y1.bin", "/y2.bin"})
        ::chmod(QFile::encodeName(files + name).constData(), 0600);
    for (const char *name : {"/p1.png", "/p2.png"})
        ::chmod(QFile::encodeName(pictures + name).constData(), 0600);
}

// Another process keeps the settings locked (a tool, a hung process): the run waits a few
// seconds, not as long as the lock is held, and says why; a termination request during that
// wait ends the run at once.
TEST_F(UnattendedProgram, SettingsLockedByAnotherProcessEndTheRunWithTheReason) {
    ASSERT_NO_FATAL_FAILURE(FirstRun(home_));
    // A profile one of whose two folders is on a disk that is not plugged in.
    const QString unplugged = box_.file("backup disk");
    Put(unplugged + "/b.bin", "b");
    Tool(home_, {"profile", "save", "Half", root_, unplugged, "--mode", "identical"});
    ASSERT_TRUE(QDir(unplugged).removeRecursively());
    if (HasFailure()) return;
    const QByteArray lockPath =
        QFile::encodeName(home_ + "/.config/Quellbrook/settings.reg.lock");
    const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    const QString out = box_.file("out.json");
    const QStringList args = {"Profile=My scans", "AutoStart=yes", "Export0=" + out,
                              "AutoClose=yes"};
    const TTimedRun run = RunOffscreen(home_, args);
    EXPECT_TRUE(run.finished) << "the run waits as long as the lock is held";
    EXPECT_LT(run.ms, EndsWithinMs());
    EXPECT_EQ(run.exitCode, 8) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("settings.reg\" is locked by another process"))
        << run.err.toStdString();
    EXPECT_FALSE(run.err.contains("signature database")) << run.err.toStdString();
    // The reason comes before any work: nothing is scanned or exported, and nothing is said of
    // a scan (here: of the folder it would have missed).
    {
        const TTimedRun half = RunOffscreen(
            home_, {"Profile=Half", "AutoStart=yes", "Export0=" + out, "AutoClose=yes"});
        EXPECT_TRUE(half.finished);
        EXPECT_EQ(half.exitCode, 8) << half.err.toStdString();
        EXPECT_TRUE(half.err.contains("settings.reg\" is locked by another process"))
            << half.err.toStdString();
        EXPECT_FALSE(QFile::exists(out));
        EXPECT_FALSE(half.err.contains("no longer exists") || half.err.contains("incomplete"))
            << half.err.toStdString();
    }

    // SIGTERM two seconds after the start (during the wait, or before it began): the run ends
    // within a few seconds of it.
    QFile::remove(out);
    QProcess p;
    p.setProcessEnvironment(OffscreenEnvironment(home_));
    p.start(qbtest::BuiltProgram("quellbrook"), args);
    ASSERT_TRUE(p.waitForStarted(10000));
    QThread::msleep(2000);
    QElapsedTimer clock;
    clock.start();
    p.terminate();
    const bool ended = p.waitForFinished(20000);
    const qint64 ms = clock.elapsed();
    if (!ended) p.kill(), p.waitForFinished(5000);
    EXPECT_TRUE(ended) << "SIGTERM was not answered";
    // A run ended before its work is no success (a small scan may have finished its export
    // while the request was on its way).
    EXPECT_TRUE(p.exitCode() != 0 || QFile::exists(out)) << p.exitCode();
    EXPECT_LT(ms, EndsWithinMs() / 3) << p.readAllStandardError().constData();
    ::close(fd);
}

// The test build of the program offscreen, with its hooks, as RunOffscreen starts the program.
QProcessEnvironment HooksEnvironment(const QString &home, const std::map<QString, QString> &hooks) {
    QProcessEnvironment env = OffscreenEnvironment(home);
    for (const auto &[key, value] : hooks) env.insert(key, value);
    return env;
}

// Reads the standard error of p until it holds what, or p ends, or the limit passes.
bool ErrorSays(QProcess &p, QByteArray &err, const char *what, int limitMs = 60000) {
    return qbtest::PumpUntil(
               [&] {
                   p.waitForReadyRead(50);
                   err += p.readAllStandardError();
                   return err.contains(what) || p.state() == QProcess::NotRunning;
               },
               std::chrono::milliseconds(limitMs)) &&
           err.contains(what);
}

// The log of the last run, as the developer tool decodes it.
QString DecodedLog(const QString &home) {
    const QString data = home + "/.local/share/Quellbrook/";
    const QString log = QFile::exists(data + "Logs.dat") ? data + "Logs.dat" : data + "Logs.zip";
    QProcess tool;
    tool.setProcessEnvironment(qbtest::ScreenProgramEnvironment(home));
    tool.start(qbtest::BuiltProgram("qbtool"), {"log", "decode", log});
    tool.waitForFinished(60000);
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// Nobody answers a tip in a run without a person. Here the user works in another window (it
// holds the keyboard focus, so the program's window is not the active one) while a scheduled
// run ends its scan with a tip due, and its file job lasts longer than the tip's delay: the run
// shows no tip, leaves the user's tip counter as it was, and ends by itself. A tip shown then
// stood alone on the screen after the window had closed, and the run never ended.
TEST_F(UnattendedProgram, ATipDueWhileTheUserWorksInAnotherWindowNeitherShowsNorHoldsTheRun) {
    const QString xmessage = QStandardPaths::findExecutable("xmessage");
    const QString xdotool = QStandardPaths::findExecutable("xdotool");
    if (xmessage.isEmpty() || xdotool.isEmpty()) GTEST_SKIP() << "no xmessage or xdotool";
    ASSERT_NO_FATAL_FAILURE(FirstRun(home_));
    // The tip of the panels is due at the next end of a scan.
    const QString tips = "Software\\Quellbrook\\Tips";
    Tool(home_, {"reg", "set", tips, "TipMinMaxPanels", "dword", "1"});
    if (HasFailure()) return;
    const std::multiset<QByteArray> before = Contents(root_);
    // The other window takes the focus back whenever the program's window took it.
    const char script[] = R"(
"$XMESSAGE" -name other -title other "the user's other window" & other=$!
"$@" & run=$!
while kill -0 $run 2>/dev/null; do
    w=$("$XDOTOOL" search --name '^other$' 2>/dev/null | head -1)
    [ -n "$w" ] && "$XDOTOOL" windowfocus "$w" 2>/dev/null
    sleep 0.1
done
wait $run; code=$?
kill $other 2>/dev/null
exit $code
)";
    QProcessEnvironment env = qbtest::ScreenProgramEnvironment(home_);
    env.insert("XMESSAGE", xmessage);
    env.insert("XDOTOOL", xdotool);
    // Each marked file takes 100 ms more: the job outlasts the tip's half second.
    env.insert("QB_TEST_JOB_FILE_MS", "100");
    QProcess p;
    p.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    p.start(QStandardPaths::findExecutable("xvfb-run"),
            qbtest::XvfbRunArgs(1280, 800) +
                QStringList{"sh", "-c", script, "sh", qbtest::BuiltProgram("quellbrook_testhooks"),
                            "Profile=My scans", "AutoStart=yes", "SelectCol=all-1",
                            "RecycleBin=yes", "DeleteSel=yes", "AutoClose=yes"});
    const bool finished = p.waitForFinished(int(2 * EndsWithinMs()));
    if (!finished) p.kill(), p.waitForFinished(5000);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    ASSERT_TRUE(finished) << "the run waits for a person";
    EXPECT_EQ(p.exitCode(), 0) << err.toStdString();
    EXPECT_LT(clock.elapsed(), EndsWithinMs());
    // Nobody saw the tip: it is still due for the user's next session.
    QProcess get;
    get.setProcessEnvironment(qbtest::ScreenProgramEnvironment(home_));
    get.start(qbtest::BuiltProgram("qbtool"), {"reg", "get", tips, "TipMinMaxPanels"});
    ASSERT_TRUE(get.waitForFinished(60000));
    EXPECT_EQ(get.readAllStandardOutput().trimmed(), "1");
    // The job was done: one file of each content is left.
    const std::multiset<QByteArray> after = Contents(root_);
    EXPECT_EQ(std::set<QByteArray>(after.begin(), after.end()),
              std::set<QByteArray>(before.begin(), before.end()));
    EXPECT_EQ(after.size(), std::set<QByteArray>(before.begin(), before.end()).size());
}

// The window cannot be made: the system gives no more threads from the moment its location
// tree is built, so the folder watcher's thread never starts and the window's making fails
// while it unwinds. The run ends within seconds with its message and exit code, rather than
// waiting for the end of a thread that never ran; nothing of the profile's work is done.
TEST_F(UnattendedProgram, AWindowThatCannotBeMadeEndsTheRunWithItsMessage) {
    const QString out = box_.file("out.json");
    const std::multiset<QByteArray> before = Contents(root_);
    QProcess p;
    p.setProcessEnvironment(HooksEnvironment(home_, {{"QB_TEST_NO_THREADS_FROM", "pDirsTree"}}));
    QElapsedTimer clock;
    clock.start();
    p.start(qbtest::BuiltProgram("quellbrook_testhooks"),
            {"Profile=My scans", "AutoStart=yes", "Export0=" + out, "SelectCol=all-1",
             "RecycleBin=yes", "DeleteSel=yes", "AutoClose=yes"});
    const bool finished = p.waitForFinished(int(EndsWithinMs()));
    const qint64 ms = clock.elapsed();
    if (!finished) p.kill(), p.waitForFinished(5000);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    ASSERT_TRUE(err.contains("NoThreads: from here")) << err.toStdString();
    ASSERT_TRUE(finished) << "the failed start waits without end: " << err.toStdString();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1) << err.toStdString();
    EXPECT_LT(ms, EndsWithinMs() / 2);
    // The reason, as the system gave it.
    EXPECT_TRUE(err.contains("An unexpected error occurred") &&
                err.contains("Resource temporarily unavailable"))
        << err.toStdString();
    EXPECT_FALSE(QFile::exists(out));
    EXPECT_EQ(Contents(root_), before);
}

// SIGTERM reaches a run whose window thread is stuck in a wait that never ends (so the request
// can never be taken up there): the process still ends a few seconds after it, with 128 + 15,
// a line on the standard error and a record in its log.
TEST_F(UnattendedProgram, SigtermEndsARunWhoseWindowThreadIsStuck) {
    QProcess p;
    p.setProcessEnvironment(HooksEnvironment(home_, {{"QB_TEST_BLOCK_MAIN", "1"}}));
    p.start(qbtest::BuiltProgram("quellbrook_testhooks"), {"Profile=My scans", "AutoClose=yes"});
    QByteArray err;
    ASSERT_TRUE(ErrorSays(p, err, "BlockMain: waiting")) << err.constData();
    QElapsedTimer clock;
    clock.start();
    p.terminate();
    const bool ended = p.waitForFinished(30000);
    const qint64 ms = clock.elapsed();
    if (!ended) p.kill(), p.waitForFinished(5000);
    err += p.readAllStandardError();
    ASSERT_TRUE(ended) << "SIGTERM was not answered: " << err.constData();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 128 + 15) << err.constData();
    EXPECT_GE(ms, 4000) << "the program is given its time to close by itself";
    EXPECT_LT(ms, 12000);
    EXPECT_TRUE(err.contains("ended by signal 15")) << err.constData();
    EXPECT_TRUE(DecodedLog(home_).contains("Ended by signal 15"));
}

// SIGTERM while an unattended run sends files to the Trash: the job stops after the file in
// hand instead of going on through the others, and the run says how far it came and that it
// was ended (128 + 15). Every file is either in its place or whole in the Trash with its entry.
TEST_F(UnattendedProgram, SigtermStopsATrashJobAfterTheFileInHand) {
    const std::multiset<QByteArray> before = Contents(root_);
    size_t marked = 0;
    for (const auto &g : JdupesGroups(root_)) marked += g.size() - 1;
    ASSERT_GT(marked, 10u);
    const QString sign = box_.file("job began");
    QProcess p;
    p.setProcessEnvironment(
        HooksEnvironment(home_, {{"QB_TEST_JOB_FILE_MS", "300"}, {"QB_TEST_JOB_SIGN", sign}}));
    p.start(qbtest::BuiltProgram("quellbrook_testhooks"),
            {"Profile=My scans", "AutoStart=yes", "SelectCol=all-1", "RecycleBin=yes",
             "DeleteSel=yes", "AutoClose=yes"});
    qbtest::PumpUntil(
        [&] {
            p.waitForFinished(20);
            return QFile::exists(sign) || p.state() == QProcess::NotRunning;
        },
        std::chrono::seconds(60));
    ASSERT_TRUE(QFile::exists(sign)) << p.readAllStandardError().constData();
    QElapsedTimer clock;
    clock.start();
    p.terminate();
    const bool ended = p.waitForFinished(30000);
    const qint64 ms = clock.elapsed();
    if (!ended) p.kill(), p.waitForFinished(5000);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    ASSERT_TRUE(ended) << err.toStdString();
    EXPECT_LT(ms, 3000) << err.toStdString();
    EXPECT_EQ(p.exitCode(), 128 + 15) << err.toStdString();
    EXPECT_TRUE(err.contains("ended by signal 15 before its work was done")) << err.toStdString();
    // The files in the Trash, each whole and with its entry; the others in their place.
    const QString trash = home_ + "/.local/share/Trash";
    const QStringList infos = QDir(trash + "/info").entryList({"*.trashinfo"}, QDir::Files);
    const QStringList files = QDir(trash + "/files").entryList(QDir::Files);
    EXPECT_EQ(infos.size(), files.size());
    for (const QString &info : infos)
        EXPECT_TRUE(files.contains(info.chopped(10))) << info.toStdString();
    const size_t trashed = size_t(files.size());
    EXPECT_GE(trashed, 1u);
    EXPECT_LE(trashed, 3u) << "the job went on after the request";
    EXPECT_TRUE(err.contains(QString("DeleteSel: %1 of the %2 marked files were left in place, "
                                     "%3 acted on")
                                 .arg(marked - trashed)
                                 .arg(marked)
                                 .arg(trashed)))
        << err.toStdString();
    std::multiset<QByteArray> now = Contents(root_);
    for (const QString &f : files) now.insert(qbtest::ReadFile(trash + "/files/" + f));
    EXPECT_EQ(now, before);
}

// Every file is marked, so each is the last copy of its group: the deletion acts on none, and
// the run says so instead of reporting success.
TEST_F(UnattendedProgram, ADeletionThatLeftEveryMarkedFileInPlaceFailsTheRunWithACount) {
    const std::multiset<QByteArray> before = Contents(root_);
    size_t grouped = 0;
    for (const auto &g : JdupesGroups(root_)) grouped += g.size();
    const TXvfbRun run = RunUnderXvfb(home_, {"Profile=My scans", "AutoStart=yes", "SelectCol=all",
                                              "RecycleBin=yes", "DeleteSel=yes", "AutoClose=yes"});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 4) << run.err.toStdString();
    EXPECT_TRUE(
        run.err.contains(QString("DeleteSel: %1 of the %1 marked files were left in place, 0 "
                                 "acted on")
                             .arg(grouped)))
        << run.err.toStdString();
    EXPECT_EQ(Contents(root_), before);
    EXPECT_TRUE(QDir(home_ + "/.local/share/Trash/info").entryList(QDir::Files).isEmpty());
}

// The marks reach further than the job may go: "*copies*" marks a copy of each original and
// both copies of other contents, so each of those groups would lose its last copy. The run
// sends the copies of the originals to the Trash, leaves the others in place, names them on the
// standard error with the reason (the first ten, then how many more) and does not end with 0.
TEST_F(UnattendedProgram, ARunThatLeftMarkedFilesInPlaceNamesThemAndEndsWithFour) {
    const QString tree = box_.file("marked");
    for (int n = 0; n < 6; ++n) {
        const QByteArray data = "original " + QByteArray::number(n) + QByteArray(3000, 'o');
        Put(tree + QStringLiteral("/originals/g%1.bin").arg(n), data);
        Put(tree + QStringLiteral("/copies/g%1.bin").arg(n), data);
        const QByteArray pair = "pair " + QByteArray::number(n) + QByteArray(3000, 'p');
        Put(tree + QStringLiteral("/copies/one/k%1.bin").arg(n), pair);
        Put(tree + QStringLiteral("/copies/two/k%1.bin").arg(n), pair);
    }
    Tool(home_, {"profile", "save", "Marked", tree, "--mode", "identical"});
    if (HasFailure()) return;
    const TTimedRun run = RunOffscreen(home_, {"Profile=Marked", "AutoStart=yes",
                                               "SelectDir=*copies*", "RecycleBin=yes",
                                               "DeleteSel=yes", "AutoClose=yes"});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 4) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("DeleteSel: 12 of the 18 marked files were left in place, 6 "
                                 "acted on."))
        << run.err.toStdString();
    // A line of the program to its caller, in the program's words, not a log record's title.
    EXPECT_TRUE(run.err.contains("quellbrook: DeleteSel: 12 of the 18 marked files"))
        << run.err.toStdString();
    EXPECT_FALSE(run.err.contains("File step:")) << run.err.toStdString();
    int named = 0;
    for (int n = 0; n < 6; ++n)
        for (const char *folder : {"/copies/one/", "/copies/two/"}) {
            const QString path = tree + folder + QStringLiteral("k%1.bin").arg(n);
            EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
            named += run.err.contains("Left in place: \"" + path +
                                      "\": It is the last copy of its group.")
                         ? 1
                         : 0;
            EXPECT_TRUE(QFile::exists(tree + QStringLiteral("/originals/g%1.bin").arg(n)));
            EXPECT_FALSE(QFile::exists(tree + QStringLiteral("/copies/g%1.bin").arg(n)));
        }
    EXPECT_EQ(named, 10) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("... and 2 more (the log names each).")) << run.err.toStdString();
}

// Members inside a zip are marked with their loose copies (the copies in path order, the zip's
// last): they stay in the zip, the loose copy goes to the Trash, and a run that did all it could
// ends with 0 and says how many members stayed.
TEST_F(UnattendedProgram, MarkedMembersInsideAnArchiveStayAndDoNotFailTheRun) {
    const QString tree = box_.file("with zip");
    const QByteArray photo = "a photo" + QByteArray(5000, 'j');
    const QByteArray song = "a song" + QByteArray(6000, 's');
    Put(tree + "/a/photo.jpg", photo);
    Put(tree + "/b/photo.jpg", photo);
    Put(tree + "/a/song.flac", song);
    const char zipper[] = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as z:
    z.write(sys.argv[2], 'photo.jpg')
    z.write(sys.argv[3], 'song.flac')
)";
    int status = -1;
    qbtest::CaptureOutput(QStandardPaths::findExecutable("python3"),
                          {"-c", zipper, tree + "/z.zip", tree + "/a/photo.jpg",
                           tree + "/a/song.flac"},
                          &status);
    ASSERT_EQ(status, 0);
    const QByteArray zip = qbtest::ReadFile(tree + "/z.zip");
    Tool(home_, {"profile", "save", "Zip", tree, "--mode", "identical"});
    if (HasFailure()) return;
    // A first start writes the settings; then archives are searched.
    const TTimedRun first = RunOffscreen(home_, {"Profile=Zip", "AutoStart=yes", "AutoClose=yes"});
    ASSERT_TRUE(first.finished);
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    Tool(home_, {"reg", "set", "Software\\Quellbrook\\Controls", "ScanArchives", "dword", "1"});
    if (HasFailure()) return;
    const TTimedRun run =
        RunOffscreen(home_, {"Profile=Zip", "AutoStart=yes", "Export0=" + box_.file("all.json"),
                             "Sort=pathfilename", "SelectCol=all-1", "RecycleBin=yes",
                             "DeleteSel=yes", "AutoClose=yes"});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("2 of the marked files lie inside archives and stay there"))
        << run.err.toStdString();
    EXPECT_FALSE(run.err.contains("left in place")) << run.err.toStdString();
    // The groups held the members: photo (a, b, member) and song (a, member), in path order.
    EXPECT_EQ(JsonGroups(box_.file("all.json")).size(), 2u);
    QJsonParseError error;
    const QJsonDocument doc =
        QJsonDocument::fromJson(qbtest::ReadFile(box_.file("all.json")), &error);
    for (const QJsonValue &g : doc.object().value("Export").toArray()) {
        const QJsonArray copies = g.toObject().value("Duplicates").toArray();
        ASSERT_FALSE(copies.isEmpty());
        EXPECT_EQ(copies.first().toObject().value("Path").toString(), tree + "/a");
    }
    EXPECT_EQ(qbtest::ReadFile(tree + "/a/photo.jpg"), photo);
    EXPECT_FALSE(QFile::exists(tree + "/b/photo.jpg"));
    EXPECT_EQ(qbtest::ReadFile(tree + "/a/song.flac"), song);
    EXPECT_EQ(qbtest::ReadFile(tree + "/z.zip"), zip);
    EXPECT_EQ(QDir(home_ + "/.local/share/Trash/info").entryList({"*.trashinfo"}, QDir::Files).size(),
              1);
}

// A home as a user cleans it: photos with a copy in a backup folder and in a zip, the program's
// own folders inside the home (settings, data, cache) and a storage folder of the Parameters
// page holding a copy. Archives are searched, so a scan extracts the zip's members into the
// program's cache, which the next scan of the home meets. The keep-one run must group nothing
// of the program's and keep every photo as a loose file: neither an extract in the cache nor a
// member inside the zip is the copy that keeps a content.
TEST_F(UnattendedProgram, TheKeepOneRunOverAHomeLeavesTheProgramsFoldersAloneAndKeepsALooseCopy) {
    const QString home = home_;
    const int photos = 4;
    auto photo = [](int n) {
        QByteArray b(30000 + n * 1000, 0);
        for (int i = 0; i < b.size(); ++i) b[i] = char(n * 31 + i * 7 + (i >> 8));
        return b;
    };
    auto name = [](int n) { return QStringLiteral("IMG_20%1.jpg").arg(n); };
    for (int n = 1; n <= photos; ++n) {
        Put(home + "/Pictures/Camera/" + name(n), photo(n));
        Put(home + "/Backup/Phone/" + name(n), photo(n));
    }
    Put(home + "/Kept aside/" + name(1), photo(1));
    Put(home + "/Documents/empty.txt", QByteArray());
    if (HasFailure()) return;
    // The zip holds a third copy of each photo.
    const char zipper[] = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as z:
    for f in sys.argv[2:]:
        z.write(f, 'photos 2023/' + f.rsplit('/', 1)[1])
)";
    QDir().mkpath(home + "/Archives");
    QStringList zipArgs = {"-c", zipper, home + "/Archives/photos.zip"};
    for (int n = 1; n <= photos; ++n) zipArgs << home + "/Pictures/Camera/" + name(n);
    int status = -1;
    qbtest::CaptureOutput(QStandardPaths::findExecutable("python3"), zipArgs, &status);
    ASSERT_EQ(status, 0);
    const QByteArray zip = qbtest::ReadFile(home + "/Archives/photos.zip");
    Tool(home, {"profile", "save", "Home", home, "--mode", "identical"});
    if (HasFailure()) return;

    // A first start writes the settings; then archives are searched, and the storage folder is
    // a folder of the home.
    const TXvfbRun first = RunUnderXvfb(home, {"Profile=Home", "AutoStart=yes", "AutoClose=yes"});
    ASSERT_TRUE(first.finished);
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    const QString controls = "Software\\Quellbrook\\Controls";
    Tool(home, {"reg", "set", controls, "ScanArchives", "dword", "1"});
    Tool(home, {"reg", "set", controls, "Trash", "string", home + "/Kept aside"});
    if (HasFailure()) return;
    // This scan reads the zip's members through the cache.
    const TXvfbRun second = RunUnderXvfb(home, {"Profile=Home", "AutoStart=yes", "AutoClose=yes"});
    ASSERT_TRUE(second.finished);
    ASSERT_EQ(second.exitCode, 0) << second.err.toStdString();
    int extracts = 0;
    for (QDirIterator it(home + "/.cache/Quellbrook/ZIP", QDir::Files,
                         QDirIterator::Subdirectories);
         it.hasNext(); it.next())
        ++extracts;
    ASSERT_GE(extracts, photos) << "the scan extracted the zip's members into its cache";
    const bool lock = QFile::exists(home + "/.config/Quellbrook/settings.reg.lock");

    const TXvfbRun run =
        RunUnderXvfb(home, {"Profile=Home", "AutoStart=yes", "Export0=" + box_.file("all.json"),
                            "SelectCol=all-1", "RecycleBin=yes", "DeleteSel=yes", "AutoClose=yes"});
    ASSERT_TRUE(run.finished);
    // Members inside the zip cannot be trashed: a run that marked them says so.
    EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 4) << run.err.toStdString();
    const PathGroups groups = JsonGroups(box_.file("all.json"));
    EXPECT_EQ(groups.size(), size_t(photos));
    for (const auto &g : groups)
        for (const QByteArray &path : g)
            for (const char *own : {"/.cache/", "/.config/", "/.local/", "/Kept aside/"})
                EXPECT_FALSE(path.startsWith(QFile::encodeName(home) + own)) << path.constData();
    // Each photo is left once as a loose file of the user's: its other loose copy went.
    for (int n = 1; n <= photos; ++n) {
        SCOPED_TRACE(name(n).toStdString());
        int loose = 0;
        for (const char *folder : {"/Pictures/Camera/", "/Backup/Phone/"})
            if (QFile::exists(home + folder + name(n))) {
                EXPECT_EQ(qbtest::ReadFile(home + folder + name(n)), photo(n));
                ++loose;
            }
        EXPECT_EQ(loose, 1);
    }
    EXPECT_EQ(qbtest::ReadFile(home + "/Archives/photos.zip"), zip);
    EXPECT_EQ(qbtest::ReadFile(home + "/Kept aside/" + name(1)), photo(1));
    EXPECT_TRUE(QFile::exists(home + "/Documents/empty.txt"));
    EXPECT_EQ(QFile::exists(home + "/.config/Quellbrook/settings.reg.lock"), lock);
    EXPECT_EQ(
        QDir(home + "/.local/share/Trash/info").entryList({"*.trashinfo"}, QDir::Files).size(),
        photos);
}

// The user's separator (";") and year-first dates, set on the Parameters page and kept in the
// settings, shape the CSV an unattended run writes.
TEST_F(UnattendedProgram, TheCsvExportFollowsTheUsersSeparatorAndDateOrder) {
    // A first start makes the settings the Parameters page then changes (settings written
    // before any start are replaced by the defaults at that start).
    ASSERT_NO_FATAL_FAILURE(FirstRun(home_));
    const QString controls = "Software\\Quellbrook\\Controls";
    Tool(home_, {"reg", "set", controls, "CsvDelimiter", "string", ";"});
    Tool(home_, {"reg", "set", controls, "DateFormat", "dword", "1"});
    if (HasFailure()) return;
    const QString out = box_.file("out.csv");
    const TXvfbRun run = RunUnderXvfb(
        home_, {"Profile=My scans", "AutoStart=yes", "Export0=" + out, "AutoClose=yes"});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QByteArray bytes = qbtest::ReadFile(out);
    ASSERT_TRUE(bytes.startsWith("\xFF\xFE"));
    const QString text = QString::fromUtf16(
        reinterpret_cast<const char16_t *>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    const QStringList lines = text.split("\r\n");
    ASSERT_GT(lines.size(), 2);
    EXPECT_EQ(lines[0], "GroupId;Path;Filename;Creation Time;Last Access Time;Last Write Time;"
                        "File size (bytes);Dimension (pixels);Duration (ms)");
    // A line of a file whose folder and name hold no separator, so its fields can be counted
    // (the name is quoted for its quotes).
    const QString name = "0 0, \"n\" <&> ]]>.bin";
    const QStringList found = lines.filter(";" + root_ + "/plain;\"0 0, \"\"n\"\" <&> ]]>.bin\";");
    ASSERT_EQ(found.size(), 1) << text.toStdString();
    const QString line = found[0];
    const QStringList fields = line.split(';');
    ASSERT_EQ(fields.size(), 9) << text.toStdString();
    const QDateTime written = QFileInfo(root_ + "/plain/" + name).lastModified().toUTC();
    EXPECT_EQ(fields[5], written.toString("yyyy/MM/dd HH:mm:ss"));
}

} // namespace unattendedprogram
