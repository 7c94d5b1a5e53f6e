// Whole scans over real files: identification threads feed the scan's pools, the status machine
// runs the identical-content pool with its workers, and the groups come out as an independent
// finder sees them; stop and pause act on the running workers.
#include "DeepTree.h"
#include "PoolTestEnv.h"
#include "ScanTestEnv.h"

#include "scan/ScanList.h"
#include "scan/WindowlessScan.h"
#include "scan/identify/IdentifyThread.h"

#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

using pooltest::Groups;

QByteArray Bytes(int size, char seed) {
    QByteArray b(size, 0);
    for (int i = 0; i < size; ++i) b[i] = char(seed + i * 31 + (i >> 7));
    return b;
}

// The folders are plain names; the file's own name need not be UTF-8 (written by its bytes).
void WriteRaw(const QByteArray &path, const QByteArray &data) {
    QDir().mkpath(QFile::decodeName(path.left(path.lastIndexOf('/'))));
    pooltest::WriteRaw(path, data);
}

// Copies, near copies (one byte off, equal first 4 KiB), many files of one size, nested folders
// and a name that is not UTF-8. No empty files and no hard links (an independent finder leaves
// those out by default).
void MakeTree(const QString &root) {
    const QByteArray r = QFile::encodeName(root);
    for (int i = 0; i < 120; ++i) {
        const int size = 900 + (i % 10) * 70;
        QByteArray data = Bytes(size, char(i % 3));
        if (i % 4 == 0) data[size - 1] = char(i);
        WriteRaw(r + "/d" + QByteArray::number(i % 5) + "/s" + QByteArray::number(i % 3) + "/f" +
                     QByteArray::number(i),
                 data);
    }
    QByteArray big = Bytes(9000, 3), near = big;
    near[8000] = 'x';
    WriteRaw(r + "/big1", big);
    WriteRaw(r + "/d1/big2", big);
    WriteRaw(r + "/d2/near", near);
    WriteRaw(r + "/caf\xe9", Bytes(1500, 7));
    WriteRaw(r + "/d3/copy", Bytes(1500, 7));
}

Groups ParseGroups(const QByteArray &text, bool stopAtSummary) {
    Groups groups;
    std::vector<QByteArray> current;
    for (const QByteArray &line : text.split('\n')) {
        if (stopAtSummary && line.startsWith("files found ")) break;
        if (line.isEmpty()) {
            if (!current.empty()) {
                std::sort(current.begin(), current.end());
                groups.push_back(current);
            }
            current.clear();
        } else {
            current.push_back(line);
        }
    }
    if (!current.empty()) {
        std::sort(current.begin(), current.end());
        groups.push_back(current);
    }
    std::sort(groups.begin(), groups.end());
    return groups;
}

} // namespace

TEST(ScanPipelineThreaded, CommandLineScanFindsTheGroupsOfAnIndependentFinder) {
    const QString jdupes = QStandardPaths::findExecutable("jdupes");
    if (jdupes.isEmpty()) GTEST_SKIP() << "jdupes missing";
    const QString qbtool = qbtest::BuiltProgram("qbtool");
    if (!QFile::exists(qbtool)) GTEST_SKIP() << "qbtool not built";
    QTemporaryDir dir, work;
    MakeTree(dir.path());

    QProcess finder;
    finder.start(jdupes, {"-r", "-q", dir.path()});
    ASSERT_TRUE(finder.waitForFinished(60000));
    // jdupes prints raw bytes, qbtool escapes names as ls does; the tree's only name that is not
    // printable ASCII is not UTF-8, so each of its high bytes is escaped.
    QByteArray escaped;
    for (const char c : finder.readAllStandardOutput()) {
        if (uint8_t(c) >= 0x80)
            escaped += "\\x" + QByteArray::number(uint8_t(c), 16).rightJustified(2, '0');
        else
            escaped += c;
    }
    const Groups reference = ParseGroups(escaped, false);
    ASSERT_GE(reference.size(), 10u);

    for (const QStringList &extra :
         {QStringList{"--threads", "1"}, QStringList{"--threads", "6", "--data", work.path()}}) {
        QProcess scan;
        scan.start(qbtool, QStringList{"scan", dir.path()} + extra);
        ASSERT_TRUE(scan.waitForFinished(60000));
        EXPECT_EQ(0, scan.exitCode()) << scan.readAllStandardError().constData();
        const QByteArray out = scan.readAllStandardOutput();
        EXPECT_EQ(reference, ParseGroups(out, true)) << out.constData();
        EXPECT_TRUE(out.contains("files found 125, items 125, groups " +
                                 QByteArray::number(qulonglong(reference.size()))))
            << out.constData();
        const QByteArray status = scan.readAllStandardError();
        EXPECT_TRUE(status.contains("status WaitingRun=>Run\n")) << status.constData();
        EXPECT_TRUE(status.contains("status Run=>Ended\n")) << status.constData();
        EXPECT_TRUE(status.contains("Ending Scan.")) << status.constData();
    }
}

// A copy at a path longer than PATH_MAX is found like any other, and a location that does not
// exist is an error (exit 5, a message, the end report) while the others are still searched.
TEST(ScanPipelineThreaded, DeepCopiesAreFoundAndAMissingLocationIsAnError) {
    const QString qbtool = qbtest::BuiltProgram("qbtool");
    if (!QFile::exists(qbtool)) GTEST_SKIP() << "qbtool not built";
    QTemporaryDir dir;
    const QByteArray r = QFile::encodeName(dir.path());
    const QByteArray longName(250, 'd');
    struct Cleanup {
        QByteArray root, name;
        ~Cleanup() { deeptree::RemoveChain(root, name); }
    } cleanup{r, longName};
    WriteRaw(r + "/top/twin", Bytes(7000, 5));
    ASSERT_TRUE(deeptree::MakeChain(r, longName, 20, "deep", Bytes(7000, 5)));
    const QString missing = dir.path() + "/gone";
    for (bool withMissing : {false, true}) {
        SCOPED_TRACE(withMissing);
        QProcess scan;
        QStringList args{"scan", dir.path()};
        if (withMissing) args << missing;
        scan.start(qbtool, args);
        ASSERT_TRUE(scan.waitForFinished(60000));
        const QByteArray out = scan.readAllStandardOutput(), status = scan.readAllStandardError();
        EXPECT_EQ(scan.exitCode(), withMissing ? 5 : 0) << status.constData();
        const Groups groups = ParseGroups(out, true);
        ASSERT_EQ(groups.size(), 1u) << out.constData();
        ASSERT_EQ(groups[0].size(), 2u);
        EXPECT_GT(groups[0][0].size(), 4096);
        EXPECT_TRUE(groups[0][0].endsWith("/deep"));
        EXPECT_EQ(groups[0][1], r + "/top/twin");
        EXPECT_EQ(status.contains("qbtool scan: location not found: " + QFile::encodeName(missing)),
                  withMissing)
            << status.constData();
        EXPECT_EQ(status.contains("Locations not found: " + QFile::encodeName(missing)), withMissing)
            << status.constData();
        EXPECT_FALSE(status.contains("could not be walked")) << status.constData();
    }
    // The two search commands with their own walks say the same.
    for (const char *command : {"identical", "dupfolders"}) {
        QProcess other;
        other.start(qbtool, {command, dir.path() + "/top", missing});
        ASSERT_TRUE(other.waitForFinished(60000));
        EXPECT_EQ(other.exitCode(), 5) << command;
        EXPECT_TRUE(other.readAllStandardError().contains("location not found: " +
                                                          QFile::encodeName(missing)))
            << command;
    }
}

TEST(ScanPipelineThreaded, CommandLineScanOfFoldersRunsTheSearchAfterTheFiles) {
    const QString qbtool = qbtest::BuiltProgram("qbtool");
    if (!QFile::exists(qbtool)) GTEST_SKIP() << "qbtool not built";
    QTemporaryDir dir;
    const QByteArray r = QFile::encodeName(dir.path());
    for (const char *top : {"/A", "/B"}) {
        WriteRaw(r + top + "/x", Bytes(3000, 1));
        WriteRaw(r + top + "/s/y", Bytes(2000, 2));
    }
    WriteRaw(r + "/C/x", Bytes(3000, 1)); // one file alike, the folder not
    WriteRaw(r + "/C/z", Bytes(100, 3));
    QProcess scan;
    scan.start(qbtool, {"scan", dir.path(), "--mode", "folders"});
    ASSERT_TRUE(scan.waitForFinished(60000));
    EXPECT_EQ(0, scan.exitCode());
    const Groups expected{{r + "/A", r + "/B"}};
    const QByteArray out = scan.readAllStandardOutput();
    EXPECT_EQ(expected, ParseGroups(out, true)) << out.constData();
    const QByteArray status = scan.readAllStandardError();
    EXPECT_TRUE(status.contains("status Ended=>Run\n")) << status.constData();
    EXPECT_TRUE(status.contains("DuplicateFolders search duration:")) << status.constData();
}

namespace {

class Host : public identify::IdentifyHost {
public:
    explicit Host(TScan *scan) : scan_(scan) {}
    void AddFile(int32_t kind, int32_t disk, const identify::FoundFile &file) override {
        scan_->AddFoundFile(kind, disk, file);
    }

private:
    TScan *scan_;
};

class Phase : public IPendingIdentification {
public:
    void Destroy() override {}
};

// Many files of one size, distinct after their first 4 KiB: work enough to stop in.
void MakeBusyTree(const QString &root, int files) {
    const QByteArray r = QFile::encodeName(root);
    for (int i = 0; i < files; ++i) {
        QByteArray data = Bytes(150000, 1);
        const int variant = i % (files - 30);
        std::memcpy(data.data() + 8192, &variant, sizeof variant);
        WriteRaw(r + "/busy" + QByteArray::number(i), data);
    }
}

} // namespace

TEST(ScanPipelineThreaded, StopAndPauseReachTheRunningWorkers) {
    QTemporaryDir dir;
    MakeBusyTree(dir.path(), 400);
    // 0 runs to its end; 1 pauses, resumes and ends; 2 stops.
    for (int script = 0; script < 3; ++script) {
        SCOPED_TRACE(script);
        TWindowlessScan window;
        TScanList list(nullptr);
        TScanMessageHandler handler(&list);
        Phase phase;
        TScanParams params;
        params.NumMaxThread = 4;
        TScan *scan =
            list.AddScan(&phase, std::make_unique<TScan>(&window, &handler, params,
                                                         pooltest::Criteria({"content=1"}),
                                                         QStringList{dir.path()}, false,
                                                         std::vector<std::vector<TShareDesc>>{}));
        identify::IdentifyParams ip;
        ip.FilterFileSizeMax = UINT64_MAX;
        Host host(scan);
        const auto found =
            identify::RunIdentification(ip, {{dir.path(), true}}, {}, 1, nullptr, &host);
        ASSERT_EQ(400, found.ItemsAdded);
        platform::PostMessage(&handler, scanmsg::kIdentificationEnded, uintptr_t(&phase), 0);
        ASSERT_TRUE(qbtest::PumpUntil([&] {
            platform::CheckSynchronize();
            return scan->Status == gpsRun && scan->Pools[0]->Status == gpsRun;
        }));
        if (script == 1) {
            scan->OnPauseResumeClick();
            ASSERT_TRUE(qbtest::PumpUntil([&] {
                platform::CheckSynchronize();
                return scan->IsEnded(false) || scan->Status == gpsPause;
            }));
            if (scan->Status == gpsPause) scan->OnPauseResumeClick();
        } else if (script == 2) {
            scan->OnStopClick();
        }
        ASSERT_TRUE(qbtest::PumpUntil([&] {
            platform::CheckSynchronize();
            return scan->IsEnded(false);
        }));
        EXPECT_EQ(script == 2 ? "Aboarted" : "Ended",
                  GetGroupPoolStatusName(scan->Status).toStdString());
        if (script != 2) {
            EXPECT_EQ(30, window.GridGroupCount());
            EXPECT_EQ(400, scan->FilesToScan);
        }
        list.DeleteAllScans(false, true);
        EXPECT_EQ(0, list.GetCount(true));
    }
}
