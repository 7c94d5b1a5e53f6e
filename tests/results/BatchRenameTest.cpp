// The batch rename run on real files: numbered names for names taken inside the batch or on
// disk (the existing file untouched), names that are not one name refused before any call,
// chains and cycles renamed without ever replacing a file, stop at the checkpoints, the report
// and log records, and runs killed at every step (and at random moments) that leave each file
// under its old or its new name.
#include "results/BatchRename.h"

#include "core/LogReader.h"
#include "core/Logs.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "platform/TempJournal.h"
#include "scan/ScanTestEnv.h"
#include "support/Sandbox.h"

#include <QDir>
#include <QMap>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace batchrename_test {

// Files in a sandbox, each an item of one scan and a row of the batch.
class Batch {
public:
    // A file with its content; group is the row's group number ("<#1>" turns it into a name).
    TScanItem *Add(const QString &name, const QByteArray &content, int32_t group = 1) {
        qbtest::WriteFile(box.file(name), content);
        TScanItem *item = scan.AddFile(box.file(name));
        TScanItemLink::Create(item, false);
        rows.emplace_back();
        BuildRenameRow(rows.back(), int32_t(rows.size() - 1), group, item);
        return item;
    }
    // Name -> content of every file in the folder.
    QMap<QString, QByteArray> Listing() const {
        QMap<QString, QByteArray> files;
        for (const QString &name : QDir(box.work()).entryList(QDir::Files | QDir::Hidden))
            files[name] = qbtest::ReadFile(box.file(name));
        return files;
    }

    qbtest::Sandbox box;
    scantest::TestScan scan;
    std::vector<TRenameRow> rows;
};

QStringList Marks(const std::vector<TRenameRow> &rows) {
    QStringList marks;
    for (const TRenameRow &r : rows) marks << RenameRowStateMark(r);
    return marks;
}

TEST(BatchRename, TwoFilesForOneNameGetANumberedSecond) {
    Batch b;
    b.Add("x1.jpg", "one");
    b.Add("x2.jpg", "two");
    b.Add("y.png", "three");
    EXPECT_EQ(CountNameConflicts(b.rows, "same<e>"), 1);
    const TBatchRenameResult r = RunBatchRename(b.rows, "same<e>");
    EXPECT_EQ(Marks(b.rows), QStringList({"\u2714", "\u26A0", "\u2714"}));
    EXPECT_EQ(b.rows[1].NewName, "same (2).jpg");
    EXPECT_EQ(b.rows[1].Item->NameText(), "same (2).jpg");
    EXPECT_EQ(b.Listing(), (QMap<QString, QByteArray>{
                               {"same.jpg", "one"}, {"same (2).jpg", "two"}, {"same.png", "three"}}));
    EXPECT_EQ(r.Counts.Renamed, 2);
    EXPECT_EQ(r.Counts.Adjusted, 1);
    EXPECT_TRUE(r.Report.contains("\r\nRenamed with (x) !:[Filename=\"" + b.box.file("same (2).jpg")));
}

TEST(BatchRename, AnExistingFileIsNeverReplaced) {
    Batch b;
    qbtest::WriteFile(b.box.file("new.jpg"), "keep");
    qbtest::WriteFile(b.box.file("new (2).jpg"), "keep 2");
    b.Add("a.jpg", "a");
    b.Add("b.txt", "b");
    EXPECT_EQ(CountNameConflicts(b.rows, "new<e>"), 1);
    RunBatchRename(b.rows, "new<e>");
    EXPECT_EQ(Marks(b.rows), QStringList({"\u26A0", "\u2714"}));
    EXPECT_EQ(b.Listing(), (QMap<QString, QByteArray>{{"new.jpg", "keep"},
                                                      {"new (2).jpg", "keep 2"},
                                                      {"new (3).jpg", "a"},
                                                      {"new.txt", "b"}}));
    // A name left as it is takes nothing and is no conflict.
    Batch same;
    same.Add("p.jpg", "p");
    EXPECT_EQ(CountNameConflicts(same.rows, "<f><e>"), 0);
    RunBatchRename(same.rows, "<f><e>");
    EXPECT_EQ(same.rows[0].State, rsRenamed);
    EXPECT_EQ(same.Listing(), (QMap<QString, QByteArray>{{"p.jpg", "p"}}));
}

TEST(BatchRename, NamesThatAreNotOneNameFailAndMoveNothing) {
    for (const char *pattern : {"", "<f(\"<f>\")>", "sub/<f><e>", "..", ".", "../../<f>"}) {
        Batch b;
        QDir().mkpath(b.box.file("sub"));
        TScanItem *item = b.Add("photo.jpg", "data");
        const QMap<QString, QByteArray> before = b.Listing();
        const TBatchRenameResult r = RunBatchRename(b.rows, pattern);
        EXPECT_EQ(Marks(b.rows), QStringList({"\u2757"})) << pattern;
        EXPECT_EQ(b.rows[0].ErrorCode, kInvalidRenameName);
        EXPECT_EQ(b.Listing(), before) << pattern;
        EXPECT_TRUE(QDir(b.box.file("sub")).isEmpty());
        EXPECT_EQ(item->Link->State, 1);
        EXPECT_EQ(item->Link->ResultCode, kInvalidRenameName);
        EXPECT_EQ(r.Counts.Failed, 1);
        EXPECT_TRUE(r.Report.contains("\r\nRename failed:[Filename=\"" + b.box.file("photo.jpg")));
        EXPECT_TRUE(r.Report.endsWith("\tError=0x0000007B")) << r.Report.toStdString();
    }
    // A title that points elsewhere gives no name: the file stays where it is.
    Batch b;
    TScanItem *song = b.Add("s.mp3", "s");
    song->SetMetadata(std::make_unique<TScanItemMetadata>());
    song->Metadata()->Loaded = true;
    song->Metadata()->Texts[2] = "../../escape";
    RunBatchRename(b.rows, "<mTI>");
    EXPECT_EQ(b.rows[0].State, rsFailed);
    EXPECT_EQ(b.Listing(), (QMap<QString, QByteArray>{{"s.mp3", "s"}}));
}

TEST(BatchRename, OddNamesKeepTheirBytes) {
    // A name that is not UTF-8, one with a line break, one that begins with '-', and a name too
    // long for the file system (which fails and leaves the file).
    qbtest::Sandbox box;
    scantest::TestScan scan;
    const QByteArray names[] = {"caf\xE9.txt", "two\nlines.txt", "-rf.txt", "long.txt"};
    std::vector<TRenameRow> rows;
    for (const QByteArray &bytes : names) {
        const QString path = box.work() + u'/' + platform::NameFromBytes(bytes);
        ASSERT_EQ(platform::WriteNewFile(path, bytes), 0u);
        rows.emplace_back();
        BuildRenameRow(rows.back(), int32_t(rows.size() - 1), 1, scan.AddFile(path));
    }
    const TBatchRenameResult r = RunBatchRename(rows, "<f(\"long\",\"<f(300,\"x\")>\")>-1<e>");
    EXPECT_EQ(r.Counts.Renamed, 3);
    EXPECT_EQ(rows[3].State, rsFailed);
    EXPECT_NE(rows[3].ErrorCode, 0);
    const QByteArray expected[] = {"caf\xE9-1.txt", "two\nlines-1.txt", "-rf-1.txt", "long.txt"};
    for (int i = 0; i < 4; ++i) {
        const QString path = box.work() + u'/' + platform::NameFromBytes(expected[i]);
        EXPECT_TRUE(platform::PathExistsNoFollow(path)) << expected[i].toStdString();
    }
}

TEST(BatchRename, SystemFilesAreLeftAloneUnlessAsked) {
    for (bool renameSystem : {false, true}) {
        Batch b;
        b.Add("a.cfg", "a")->Attributes |= platform::FA_SYSTEM;
        TBatchRenameOptions o;
        o.RenameSystemFiles = renameSystem;
        const TBatchRenameResult r = RunBatchRename(b.rows, "b<e>", o);
        EXPECT_EQ(b.rows[0].State, renameSystem ? rsRenamed : rsSkipped);
        EXPECT_EQ(b.Listing().keys(), QStringList({renameSystem ? "b.cfg" : "a.cfg"}));
        EXPECT_EQ(r.Report.startsWith("\r\nNot renamed:"), !renameSystem);
    }
}

// Files "1".."n" renamed by group number: moves[i] is the new name of file i + 1.
struct MoveCase {
    const char *what;
    std::vector<int> moves;
};

const MoveCase kMoves[] = {
    {"swap", {2, 1}},
    {"cycle of three", {2, 3, 1}},
    {"chain into a free name", {2, 3, 4}},
    {"chain that frees names in order", {0, 1, 2}},
    {"two swaps and a cycle", {2, 1, 4, 3, 6, 7, 5, 8}},
    {"everything at once", {2, 1, 4, 5, 3, 7, 8, 9, 50, 10, 12, 11, 13}},
};

void AddMoves(Batch &b, const std::vector<int> &moves) {
    for (size_t i = 0; i < moves.size(); ++i)
        b.Add(QString::number(i + 1), "content " + QByteArray::number(qulonglong(i + 1)),
              moves[i]);
}

// Each file's content under its new name, and nothing else.
QMap<QString, QByteArray> Expected(const std::vector<int> &moves) {
    QMap<QString, QByteArray> files;
    for (size_t i = 0; i < moves.size(); ++i)
        files[QString::number(moves[i])] = "content " + QByteArray::number(qulonglong(i + 1));
    return files;
}

TEST(BatchRename, ChainsAndCyclesNeverReplaceAFile) {
    for (bool exchange : {true, false})
        for (const MoveCase &c : kMoves) {
            Batch b;
            AddMoves(b, c.moves);
            EXPECT_EQ(CountNameConflicts(b.rows, "<#1>"), 0) << c.what;
            TBatchRenameOptions o;
            o.UseExchange = exchange;
            const TBatchRenameResult r = RunBatchRename(b.rows, "<#1>", o);
            EXPECT_EQ(b.Listing(), Expected(c.moves)) << c.what;
            EXPECT_EQ(r.Counts.Renamed, int(c.moves.size())) << c.what;
            for (size_t i = 0; i < c.moves.size(); ++i)
                EXPECT_EQ(b.rows[i].Item->NameText(), QString::number(c.moves[i])) << c.what;
        }
}

TEST(BatchRename, StopEndsAtTheNextMultipleOfTen) {
    // A stop seen at the checkpoint after row 20 ends the run there; one asked while row 25 is
    // renamed ends it after row 30. The rows not reached keep their files and show no mark.
    for (int askedAfter : {21, 26}) {
        Batch b;
        for (int i = 0; i < 100; ++i)
            b.Add(QStringLiteral("f%1").arg(i, 3, 10, QLatin1Char('0')), "x");
        std::atomic<bool> stop{false};
        int checkpoints = 0, lastProgress = 0;
        TBatchRenameOptions o;
        o.StopRequested = &stop;
        o.Progress = [&](int32_t handled) {
            lastProgress = handled;
            if (handled == askedAfter) stop = true;
        };
        o.Checkpoint = [&] { ++checkpoints; };
        const TBatchRenameResult r = RunBatchRename(b.rows, "g<f>", o);
        const int expected = askedAfter == 21 ? 21 : 31;
        EXPECT_TRUE(r.Stopped);
        EXPECT_EQ(r.Counts.Handled(), expected);
        EXPECT_EQ(lastProgress, expected);
        EXPECT_EQ(checkpoints, expected / 10 + 1);
        for (int i = 0; i < 100; ++i) {
            EXPECT_EQ(b.rows[size_t(i)].State, i < expected ? rsRenamed : rsPending) << i;
            EXPECT_EQ(RenameRowStateMark(b.rows[size_t(i)]).isEmpty(), i >= expected);
        }
        EXPECT_TRUE(QFile::exists(b.box.file("gf020")));
        EXPECT_TRUE(QFile::exists(b.box.file(QStringLiteral("f%1").arg(expected, 3, 10, QLatin1Char('0')))));
    }
}

TEST(BatchRename, LogRecordsTheRunAndItsReport) {
    qbtest::TempDir logDir;
    TLogs *log = new TLogs(3, false, logDir.path());
    gLogs = log;
    Batch b;
    qbtest::WriteFile(b.box.file("n.txt"), "taken");
    b.Add("a.txt", "a");
    b.Add("b.cfg", "b")->Attributes |= platform::FA_SYSTEM;
    b.Add("c.txt", "c");
    RunBatchRename(b.rows, "n<e>");
    log->Flush();
    QByteArray bytes;
    QString error;
    ASSERT_TRUE(ReadLogBytes(logDir.file("Logs.dat"), bytes, error)) << error.toStdString();
    gLogs = nullptr;
    delete log;
    QString text;
    for (const auto &record : ParseLog(bytes).Records) text += record.Text;
    const qsizetype begin = text.indexOf("Desc: Begin batch renaming");
    const qsizetype end = text.indexOf("Desc: End batch renaming");
    ASSERT_GE(begin, 0);
    ASSERT_GT(end, begin);
    const QString tail = text.mid(end);
    EXPECT_TRUE(tail.contains("Renamed with (x) !:[Filename=\"" + b.box.file("n (2).txt")));
    EXPECT_TRUE(tail.contains("Not renamed:[Filename=\"" + b.box.file("b.cfg")));
    EXPECT_TRUE(text.contains("File:\"RenameNItems\""));
}

// Runs the batch in a child process killed after `killAt` steps on disk (0: never); the
// child's exit status tells whether it was killed.
bool RunKilled(Batch &b, int killAt, bool exchange, int *steps = nullptr) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        int count = 0;
        TBatchRenameOptions o;
        o.UseExchange = exchange;
        o.AfterFileStep = [&] {
            if (++count == killAt) raise(SIGKILL);
        };
        RunBatchRename(b.rows, "<#1>", o);
        (void)!write(fds[1], &count, sizeof count);
        _exit(0);
    }
    close(fds[1]);
    int count = 0;
    const bool wrote = read(fds[0], &count, sizeof count) == sizeof count;
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (steps && wrote) *steps = count;
    return WIFSIGNALED(status);
}

// Each content under its old or its new name (or, inside an open cycle, under the temporary
// name of its plan), once.
void ExpectOldOrNew(const QMap<QString, QByteArray> &files, const std::vector<int> &moves,
                    bool allowTemp, const std::string &where) {
    int temps = 0;
    QSet<QByteArray> seen;
    for (auto it = files.begin(); it != files.end(); ++it) {
        if (it.key().startsWith(".qbrename-")) {
            EXPECT_TRUE(allowTemp) << where << ": " << it.key().toStdString();
            if (it.key().endsWith(".tmp")) {
                ++temps;
                seen.insert(it.value());
            }
            continue;
        }
        const int name = it.key().toInt();
        const QByteArray &content = it.value();
        const int source = content.mid(8).toInt();
        ASSERT_GE(source, 1) << where;
        EXPECT_TRUE(name == source || name == moves[size_t(source - 1)])
            << where << ": content of " << source << " under " << name;
        EXPECT_FALSE(seen.contains(content)) << where;
        seen.insert(content);
    }
    EXPECT_LE(temps, 1) << where;
    EXPECT_EQ(seen.size(), qsizetype(moves.size())) << where << ": a file went missing";
}

TEST(BatchRename, AKilledRunLeavesEveryFileUnderItsOldOrNewName) {
    for (bool exchange : {true, false})
        for (const MoveCase &c : kMoves) {
            int total = 0;
            {
                Batch b;
                AddMoves(b, c.moves);
                ASSERT_FALSE(RunKilled(b, 0, exchange, &total));
                ASSERT_EQ(b.Listing(), Expected(c.moves)) << c.what;
            }
            for (int killAt = 1; killAt <= total; ++killAt) {
                Batch b;
                AddMoves(b, c.moves);
                const std::string where = std::string(c.what) + (exchange ? "" : " (no exchange)") +
                                          ", killed at step " + std::to_string(killAt);
                ASSERT_TRUE(RunKilled(b, killAt, exchange)) << where;
                ExpectOldOrNew(b.Listing(), c.moves, true, where);
                // The recovery closes an open cycle; every file then stands under its old or
                // its new name, and nothing of the plan is left.
                RecoverInterruptedRenames(b.box.work());
                ExpectOldOrNew(b.Listing(), c.moves, false, where + ", recovered");
            }
        }
}

TEST(BatchRename, AKilledRunAtRandomMomentsLosesNothing) {
    // Many cycles and chains, killed from outside after a random time.
    std::vector<int> moves;
    for (int i = 1; i <= 600; i += 3) moves.insert(moves.end(), {i + 1, i + 2, i});
    for (int i = 601; i <= 1200; ++i) moves.push_back(i + 1);
    for (int attempt = 0; attempt < 6; ++attempt) {
        Batch b;
        AddMoves(b, moves);
        const pid_t pid = fork();
        if (pid == 0) {
            RunBatchRename(b.rows, "<#1>");
            _exit(0);
        }
        usleep(useconds_t(QRandomGenerator::global()->bounded(1000, 30000)));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        const std::string where = "attempt " + std::to_string(attempt);
        ExpectOldOrNew(b.Listing(), moves, true, where);
        RecoverInterruptedRenames(b.box.work());
        ExpectOldOrNew(b.Listing(), moves, false, where + ", recovered");
    }
}

TEST(BatchRename, RecoveryTouchesOnlyItsOwnFiles) {
    qbtest::Sandbox box;
    // A journal cut off while it was written: nothing moved yet, it goes.
    qbtest::WriteFile(box.file(".qbrename-1.journal"), "QBREN");
    // Someone else's file of that name stays, and so does a plan whose file is elsewhere.
    qbtest::WriteFile(box.file(".qbrename-2.journal"), "notes");
    qbtest::WriteFile(box.file(".qbrename-3.journal"), "QBRENAME 1\n61\t62\n");
    qbtest::WriteFile(box.file(".qbrename-3.tmp"), "temp");
    // An open cycle a -> b -> a: a went to its temporary name, b is still in place.
    TRenameJournal plan;
    plan.Temp = ".qbrename-4.tmp";
    plan.Steps = {{"a", plan.Temp}, {"b", "a"}, {plan.Temp, "b"}};
    qbtest::WriteFile(box.file(".qbrename-4.tmp"), "content of a");
    qbtest::WriteFile(box.file("b"), "content of b");
    const QByteArray a = platform::FileIdentityText(platform::NameToBytes(box.file(plan.Temp)));
    plan.Identities = {a, platform::FileIdentityText(platform::NameToBytes(box.file("b"))), a};
    qbtest::WriteFile(box.file(".qbrename-4.journal"), RenameJournalText(plan));
    EXPECT_EQ(RecoverInterruptedRenames(box.work()), 3);
    QMap<QString, QByteArray> files;
    for (const QString &name : QDir(box.work()).entryList(QDir::Files | QDir::Hidden))
        files[name] = qbtest::ReadFile(box.file(name));
    EXPECT_EQ(files, (QMap<QString, QByteArray>{{".qbrename-2.journal", "notes"},
                                                {".qbrename-3.journal", "QBRENAME 1\n61\t62\n"},
                                                {".qbrename-3.tmp", "temp"},
                                                {"a", "content of b"},
                                                {"b", "content of a"}}));
}

// The next start finishes a cycle only with the files it planned: a file put under a name of
// the plan since the kill stays where it is, and so does a file that took the temporary name.
// A plan of an older run, which names files only, just brings its file back.
TEST(BatchRename, RecoveryMovesOnlyTheFilesOfThePlan) {
    struct TCase {
        const char *what;
        bool identities;    // the plan records its files
        const char *change; // what happened after the kill: "replace b", "replace temp", ""
        QMap<QString, QByteArray> after;
    };
    // The cycle a -> b -> c -> a, killed after a went to the temporary name.
    const TCase cases[] = {
        {"untouched", true, "", {{"a", "content of c"}, {"b", "content of a"}, {"c", "content of b"}}},
        {"c replaced", true, "replace c",
         {{"a", "content of a"}, {"b", "content of b"}, {"c", "new c"}, {"c moved", "content of c"}}},
        {"temporary file replaced", true, "replace temp",
         {{".qbrename-7.journal", ""}, {".qbrename-7.tmp", "not the plan's"}, {"b", "content of b"},
          {"c", "content of c"}}},
        {"older plan", false, "",
         {{"a", "content of a"}, {"b", "content of b"}, {"c", "content of c"}}},
    };
    for (const TCase &c : cases) {
        qbtest::Sandbox box;
        TRenameJournal plan;
        plan.Temp = ".qbrename-7.tmp";
        plan.Steps = {{"a", plan.Temp}, {"c", "a"}, {"b", "c"}, {plan.Temp, "b"}};
        qbtest::WriteFile(box.file(plan.Temp), "content of a");
        qbtest::WriteFile(box.file("b"), "content of b");
        qbtest::WriteFile(box.file("c"), "content of c");
        auto id = [&](const char *name) {
            return platform::FileIdentityText(platform::NameToBytes(box.file(name)));
        };
        if (c.identities) plan.Identities = {id(".qbrename-7.tmp"), id("c"), id("b"), id(".qbrename-7.tmp")};
        qbtest::WriteFile(box.file(".qbrename-7.journal"), RenameJournalText(plan));
        if (QByteArray(c.change) == "replace c") {
            ASSERT_TRUE(QFile::rename(box.file("c"), box.file("c moved")));
            qbtest::WriteFile(box.file("c"), "new c");
        } else if (QByteArray(c.change) == "replace temp") {
            ASSERT_TRUE(QFile::remove(box.file(plan.Temp)));
            qbtest::WriteFile(box.file(plan.Temp), "not the plan's");
        }
        RecoverInterruptedRenames(box.work());
        QMap<QString, QByteArray> files;
        for (const QString &name : QDir(box.work()).entryList(QDir::Files | QDir::Hidden))
            files[name] = name.endsWith(".journal") ? QByteArray() : qbtest::ReadFile(box.file(name));
        EXPECT_EQ(files, c.after) << c.what;
    }
}

TEST(BatchRename, JournalsAreReadStrictly) {
    TRenameJournal plan;
    plan.Temp = ".qbrename-1.tmp";
    plan.Steps = {{"a", ".qbrename-1.tmp"}, {"b", "a"}, {".qbrename-1.tmp", "b"}};
    TRenameJournal back;
    ASSERT_TRUE(ParseRenameJournal(RenameJournalText(plan), back));
    EXPECT_EQ(back.Steps, plan.Steps);
    EXPECT_EQ(back.Temp, plan.Temp);
    const QByteArray bad[] = {
        "", "QBRENAME 1\n", "QBRENAME 2\n61\t62\n", "QBRENAME 1\n61\t62", "QBRENAME 1\n6x\t62\n",
        "QBRENAME 1\n2f\t62\n2e\t61\n",                   // "/" as a name
        "QBRENAME 1\n61\t62\n62\t61\n",                   // no temporary name
        "QBRENAME 1\n61\t62\t63\n62\t61\n",
        // A plan with identities: three fields a step, the third digits, ':' and '.'.
        "QBRENAME 2\n61\t2e716272656e616d652d312e746d70\n2e716272656e616d652d312e746d70\t61\t1\n",
        "QBRENAME 2\n61\t2e716272656e616d652d312e746d70\t1:2\n2e716272656e616d652d312e746d70\t61\tx\n",
    };
    for (const QByteArray &data : bad) EXPECT_FALSE(ParseRenameJournal(data, back)) << data.data();
}

} // namespace
