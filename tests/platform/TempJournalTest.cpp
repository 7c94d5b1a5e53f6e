// The journal of a run killed in the middle of its work (a child process that kills itself with
// entries open), read by the next start: its temporary files and its Trash entries without a
// file go, its rename folders are handed on; what is not of the program's own patterns, what a
// running process still lists and what was done before the kill stay.
#include "platform/TempJournal.h"

#include "platform/FileNames.h"
#include "platform/Trash.h"
#include "support/TestEnv.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

namespace {

using platform::eJournalKind;
using platform::TJournalEntry;

QByteArray Bytes(const QString &path) {
    return platform::NameToBytes(path);
}

// The data folder of the user for one test: its Trash is the home Trash.
class DataHomeIn {
public:
    explicit DataHomeIn(const QString &folder) : was_(qgetenv("XDG_DATA_HOME")) {
        qputenv("XDG_DATA_HOME", Bytes(folder));
    }
    ~DataHomeIn() { qputenv("XDG_DATA_HOME", was_); }

private:
    QByteArray was_;
};

TEST(TempJournal, TheNextStartPutsRightWhatAKilledRunLeftAndNothingElse) {
    qbtest::TempDir box;
    const QString journals = box.file("journal"), work = box.file("work");
    const DataHomeIn home(box.path());
    const QString trash = box.file("Trash");
    for (const QString &d : {work, trash + "/info", trash + "/files", box.file("renamed")})
        ASSERT_TRUE(QDir().mkpath(d));
    struct TCase {
        const char *file; // made by the killed run
        eJournalKind kind;
        const char *extra; // the Trash file of an entry
        bool done;         // marked done before the kill
        bool stays;
    };
    const TCase cases[] = {
        {"work/.~qb1f-2.tmp", eJournalKind::TempFile, "", false, false},
        {"work/.big file.iso.qbmove", eJournalKind::TempFile, "", false, false},
        // Not a name the program gives its temporary files.
        {"work/notes.txt", eJournalKind::TempFile, "", false, true},
        // Put in place before the kill: the file now there is someone's.
        {"work/.~qb1f-3.tmp", eJournalKind::TempFile, "", true, true},
        // A running process lists it too.
        {"work/.~qb1f-4.tmp", eJournalKind::TempFile, "", false, true},
        {"Trash/info/a.jpg.trashinfo", eJournalKind::TrashInfo, "Trash/files/a.jpg", false, false},
        // The file reached the Trash: a whole entry.
        {"Trash/info/b.jpg.trashinfo", eJournalKind::TrashInfo, "Trash/files/b.jpg", false, true},
    };
    for (const TCase &c : cases) qbtest::WriteFile(box.file(c.file), "x");
    qbtest::WriteFile(trash + "/files/b.jpg", "b");

    const int status = qbtest::RunInChild([&] {
        platform::OpenTempJournal(journals);
        static std::vector<TJournalEntry> open;
        for (const TCase &c : cases) {
            TJournalEntry e(c.kind, Bytes(box.file(c.file)),
                            *c.extra ? Bytes(box.file(c.extra)) : QByteArray());
            if (!c.done) open.push_back(std::move(e));
        }
        open.emplace_back(eJournalKind::RenameCycle, Bytes(box.file("renamed")));
        // Out of reach now (an unplugged disk): kept for a later start.
        open.emplace_back(eJournalKind::TempFile, Bytes(box.file("gone/.~qb1f-9.tmp")));
        ::raise(SIGKILL);
        return 0;
    });
    ASSERT_EQ(status, -2);

    // This process runs and lists one of the same places (until the end of this test only).
    platform::OpenTempJournal(journals);
    struct TClose {
        ~TClose() { platform::CloseTempJournal(); }
    } close;
    TJournalEntry living(eJournalKind::TempFile, Bytes(box.file("work/.~qb1f-4.tmp")));
    QStringList renamed;
    const platform::TJournalCleanup done =
        platform::CleanUpDeadRuns(journals, [&](const QString &folder) { renamed << folder; });
    EXPECT_EQ(done.DeadRuns, 1);
    EXPECT_EQ(done.Removed, 3);
    EXPECT_EQ(done.Kept, 1);
    EXPECT_EQ(renamed, QStringList{box.file("renamed")});
    for (const TCase &c : cases) EXPECT_EQ(QFile::exists(box.file(c.file)), c.stays) << c.file;
    EXPECT_TRUE(QFile::exists(trash + "/files/b.jpg"));

    // A later start finds only what was out of reach.
    const platform::TJournalCleanup again = platform::CleanUpDeadRuns(journals, {});
    EXPECT_EQ(again.DeadRuns, 1);
    EXPECT_EQ(again.Removed, 0);
    EXPECT_EQ(again.Kept, 1);
    ASSERT_TRUE(QDir().mkpath(box.file("gone")));
    qbtest::WriteFile(box.file("gone/.~qb1f-9.tmp"), "x");
    EXPECT_EQ(platform::CleanUpDeadRuns(journals, {}).Removed, 1);
    EXPECT_FALSE(QFile::exists(box.file("gone/.~qb1f-9.tmp")));
    EXPECT_EQ(platform::CleanUpDeadRuns(journals, {}).DeadRuns, 0);

    // A normal end leaves no journal once nothing is open.
    living.Done();
    platform::CloseTempJournal();
    EXPECT_TRUE(QDir(journals).entryList({"*.journal"}, QDir::Files).isEmpty());
}

// A dead run's journal as a file: its entries, written as the program writes them.
void PutDeadJournal(const QString &path, const std::vector<platform::TJournalRecord> &entries) {
    QByteArray text = "QBJ1 " + qbtest::ReadFile("/proc/sys/kernel/random/boot_id").trimmed() + '\n';
    uint64_t id = 0;
    for (const platform::TJournalRecord &e : entries) text += platform::TempJournalLine(++id, e);
    qbtest::WriteFile(path, text);
}

// A Trash is the home one ($XDG_DATA_HOME/Trash) or a file system's own at its top folder,
// .Trash-UID or .Trash/UID in a sticky .Trash, of this user's UID; a folder only named like one
// is not. The file systems of their own are tmpfs mounts in a mount namespace of a child
// process; where it cannot make one (not root), the cases on them are left out.
TEST(TempJournal, ATrashEntryIsRemovedOnlyAsAPairOfOneRealTrash) {
    qbtest::TempDir box;
    const QString journals = box.file("journal");
    const QString uid = QString::number(::geteuid()), other = QString::number(::geteuid() + 1);
    struct TCase {
        QString info, file; // the entry: its .trashinfo and the file it waits for
        bool removed;
    };
    const std::vector<TCase> cases = {
        {"home/Trash/info/a.jpg.trashinfo", "home/Trash/files/a.jpg", true},
        {"disk/.Trash-" + uid + "/info/b.jpg.trashinfo", "disk/.Trash-" + uid + "/files/b.jpg",
         true},
        {"disk/.Trash/" + uid + "/info/c.jpg.trashinfo", "disk/.Trash/" + uid + "/files/c.jpg",
         true},
        // The names do not pair, or the two lie in different Trashes, or in no Trash at all.
        {"home/Trash/info/d.jpg.trashinfo", "home/Trash/files/other.jpg", false},
        {"home/Trash/info/e.jpg.trashinfo", "disk/.Trash-" + uid + "/files/e.jpg", false},
        {"home/Trash/info/f.jpg.trashinfo", "user/f.jpg", false},
        {"user/info/g.jpg.trashinfo", "user/files/g.jpg", false},
        {"user/notes.trashinfo", "user/notes", false},
        {"disk/.Trash-x/info/h.jpg.trashinfo", "disk/.Trash-x/files/h.jpg", false},
        {"home/Trash/info/../info/i.jpg.trashinfo", "home/Trash/files/../files/i.jpg", false},
        // Only named like a Trash: a copy of an old home's Trash, a file system's Trash names
        // below its top, another user's, one in a .Trash that is not sticky.
        {"user/Trash/info/j.jpg.trashinfo", "user/Trash/files/j.jpg", false},
        {"user/.Trash-" + uid + "/info/k.jpg.trashinfo", "user/.Trash-" + uid + "/files/k.jpg",
         false},
        {"disk/below/.Trash-" + uid + "/info/l.jpg.trashinfo",
         "disk/below/.Trash-" + uid + "/files/l.jpg", false},
        {"disk/.Trash-" + other + "/info/m.jpg.trashinfo", "disk/.Trash-" + other + "/files/m.jpg",
         false},
        {"open/.Trash/" + uid + "/info/n.jpg.trashinfo", "open/.Trash/" + uid + "/files/n.jpg",
         false},
    };
    const QString results = box.file("results");
    const int status = qbtest::RunInChild([&] {
        ::setenv("XDG_DATA_HOME", Bytes(box.file("home")).constData(), 1);
        bool disks = ::unshare(CLONE_NEWNS) == 0 &&
                     ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        for (const char *top : {"disk", "open"}) {
            QDir().mkpath(box.file(top));
            disks = disks && ::mount("tmpfs", Bytes(box.file(top)).constData(), "tmpfs", 0,
                                     "size=1m") == 0;
        }
        if (disks) {
            QDir().mkpath(box.file("disk/.Trash"));
            QDir().mkpath(box.file("open/.Trash"));
            ::chmod(Bytes(box.file("disk/.Trash")).constData(), 01777);
            ::chmod(Bytes(box.file("open/.Trash")).constData(), 0777);
        }
        std::vector<platform::TJournalRecord> entries;
        for (const TCase &c : cases) {
            if (!disks && (c.info.startsWith("disk") || c.info.startsWith("open"))) continue;
            qbtest::WriteFile(box.file(c.info), "[Trash Info]\n");
            QDir().mkpath(QFileInfo(box.file(c.file)).path());
            entries.push_back({'I', Bytes(box.file(c.info)), Bytes(box.file(c.file)), {}});
        }
        PutDeadJournal(journals + "/999999-1.journal", entries);
        const platform::TJournalCleanup done = platform::CleanUpDeadRuns(journals, {});
        QByteArray text = "disks " + QByteArray::number(disks) + "\nremoved " +
                          QByteArray::number(done.Removed) + '\n';
        for (const TCase &c : cases)
            if (disks || !(c.info.startsWith("disk") || c.info.startsWith("open")))
                text += c.info.toUtf8() + ' ' +
                        QByteArray::number(QFileInfo::exists(QDir::cleanPath(box.file(c.info)))) +
                        '\n';
        QFile out(results);
        return out.open(QIODevice::WriteOnly) && out.write(text) == text.size() ? 0 : 1;
    });
    ASSERT_EQ(status, 0);
    const QList<QByteArray> lines = qbtest::ReadFile(results).split('\n');
    ASSERT_GE(lines.size(), 2);
    const bool disks = lines[0] == "disks 1";
    if (!disks) std::printf("no file system of its own here: the cases of the disks are left out\n");
    EXPECT_EQ(lines[1], "removed " + QByteArray::number(disks ? 3 : 1));
    for (const TCase &c : cases) {
        if (!disks && (c.info.startsWith("disk") || c.info.startsWith("open"))) continue;
        EXPECT_TRUE(lines.contains(c.info.toUtf8() + ' ' + (c.removed ? "0" : "1")))
            << c.info.toStdString();
    }
}

// Files a killed job had moved and not yet checked: a file under its private name goes back
// under its own when that is free, and a Trash entry whose file is not the recorded one goes back
// to the place its .trashinfo names. Planted entries move nothing else: not a name of another
// pattern or folder, not over a file, not a file the Trash holds as recorded, not to a place the
// .trashinfo does not name.
TEST(TempJournal, FilesMovedButNotCheckedGoBackOnlyToTheirOwnPlaces) {
    qbtest::TempDir box;
    const QString journals = box.file("journal"), work = box.file("work");
    const QString trash = box.file("home/Trash");
    const DataHomeIn home(box.file("home")); // its Trash is the user's Trash of the clean-up
    const QByteArray unknown = "1:2:3:4.5"; // the identity of no file here
    struct TCase {
        const char *what;
        char kind;
        const char *moved, *name; // where the file is now, and its own name
        bool nameTaken;
        const char *infoNames;  // a Trash entry: the place its .trashinfo names ("" its own)
        bool recorded;          // the moved file is the one its entry recorded
        bool back;              // expected: the file is under its name again
    };
    const TCase cases[] = {
        {"aside", 'A', "work/.a.bin.qbaside", "work/a.bin", false, nullptr, true, true},
        {"aside, replaced before the kill", 'A', "work/.b.bin.qbaside", "work/b.bin", false,
         nullptr, false, true},
        {"aside, its name taken since", 'A', "work/.c.bin.qbaside", "work/c.bin", true, nullptr,
         true, false},
        {"not a private name", 'A', "work/d.bin.tmp", "work/d.bin", false, nullptr, true, false},
        {"another folder", 'A', "other/.e.bin.qbaside", "work/e.bin", false, nullptr, true, false},
        {"trashed, not the recorded file", 'I', "home/Trash/files/f.bin", "work/f.bin", false, "",
         false, true},
        {"trashed, the recorded file", 'I', "home/Trash/files/g.bin", "work/g.bin", false, "",
         true, false},
        {"trashed, its name taken since", 'I', "home/Trash/files/h.bin", "work/h.bin", true, "",
         false, false},
        {"trashed, the entry names another place", 'I', "home/Trash/files/i.bin", "work/i.bin",
         false, "/etc/i.bin", false, false},
    };
    std::vector<platform::TJournalRecord> entries;
    for (const TCase &c : cases) {
        const QString moved = box.file(c.moved), name = box.file(c.name);
        qbtest::WriteFile(moved, c.what);
        QDir().mkpath(QFileInfo(name).path());
        if (c.nameTaken) qbtest::WriteFile(name, "taken");
        const QByteArray identity = c.recorded ? platform::FileIdentityText(Bytes(moved)) : unknown;
        if (c.kind == 'A') {
            entries.push_back({'A', Bytes(moved), Bytes(name), {identity}});
            continue;
        }
        const QString info = trash + "/info/" + QFileInfo(moved).fileName() + ".trashinfo";
        const QByteArray place = *c.infoNames ? QByteArray(c.infoNames) : Bytes(name);
        qbtest::WriteFile(info, "[Trash Info]\nPath=" + platform::TrashInfoPathText(place) +
                                    "\nDeletionDate=2026-01-01T00:00:00\n");
        entries.push_back({'I', Bytes(info), Bytes(moved), {Bytes(name), identity}});
    }
    // A folder out of reach now: kept for a later start.
    entries.push_back({'A', Bytes(box.file("gone/.x.bin.qbaside")), Bytes(box.file("gone/x.bin")),
                       {unknown}});
    PutDeadJournal(journals + "/999999-1.journal", entries);
    const platform::TJournalCleanup done = platform::CleanUpDeadRuns(journals, {});
    EXPECT_EQ(done.Kept, 1);
    // A file aside whose name was taken since is in sight again under the next free name.
    EXPECT_EQ(qbtest::ReadFile(box.file("work/c (2).bin")), "aside, its name taken since");
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        const QString moved = box.file(c.moved), name = box.file(c.name);
        EXPECT_EQ(qbtest::ReadFile(name), c.back ? QByteArray(c.what)
                                          : c.nameTaken ? QByteArray("taken")
                                                        : QByteArray());
        // Only a file under its name again, or aside in sight under a free name, has left.
        EXPECT_EQ(QFileInfo::exists(moved), !c.back && !(c.kind == 'A' && c.nameTaken));
        if (c.kind == 'I') {
            EXPECT_EQ(QFileInfo::exists(trash + "/info/" + QFileInfo(moved).fileName() +
                                        ".trashinfo"),
                      !c.back);
        }
    }
}

TEST(TempJournal, AJournalTooLargeOrTooOldIsSetAsideUnread) {
    qbtest::TempDir box;
    const QString journals = box.file("journal");
    const QString temp = box.file("work/.~qb5-1.tmp");
    qbtest::WriteFile(temp, "x");
    const platform::TJournalRecord entry{'T', Bytes(temp), {}, {}};
    // Two months without a write.
    PutDeadJournal(journals + "/999999-1.journal", {entry});
    const QByteArray old = Bytes(journals + "/999999-1.journal");
    const timespec longAgo[2] = {{::time(nullptr) - 61 * 86400, 0}, {::time(nullptr) - 61 * 86400, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, old.constData(), longAgo, 0), 0);
    // Larger than any run writes.
    std::vector<platform::TJournalRecord> many(150000, platform::TJournalRecord{
                                                           'T', Bytes(box.file("gone/.~qb5-2.tmp")), {}, {}});
    many.push_back(entry);
    PutDeadJournal(journals + "/999998-1.journal", many);
    ASSERT_GT(QFileInfo(journals + "/999998-1.journal").size(), platform::kJournalMaxBytes);
    QElapsedTimer clock;
    clock.start();
    const platform::TJournalCleanup done = platform::CleanUpDeadRuns(journals, {});
    EXPECT_LT(clock.elapsed(), 200);
    EXPECT_EQ(done.SetAside.size(), 2);
    EXPECT_EQ(done.DeadRuns, 0);
    EXPECT_TRUE(QFileInfo::exists(temp));
    EXPECT_TRUE(QFileInfo::exists(journals + "/999999-1.journal-aside"));
    EXPECT_TRUE(QFileInfo::exists(journals + "/999998-1.journal-aside"));
    // Kept entries keep the journal's age: a later start does not take it for a new one.
    PutDeadJournal(journals + "/999997-1.journal",
                   {platform::TJournalRecord{'T', Bytes(box.file("gone/.~qb5-3.tmp")), {}, {}}});
    const QByteArray kept = Bytes(journals + "/999997-1.journal");
    const timespec weeksAgo[2] = {{::time(nullptr) - 30 * 86400, 0}, {::time(nullptr) - 30 * 86400, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, kept.constData(), weeksAgo, 0), 0);
    EXPECT_EQ(platform::CleanUpDeadRuns(journals, {}).Kept, 1);
    EXPECT_LT(QFileInfo(journals + "/999997-1.journal").lastModified().secsTo(QDateTime::currentDateTime()),
              31 * 86400);
    EXPECT_GT(QFileInfo(journals + "/999997-1.journal").lastModified().secsTo(QDateTime::currentDateTime()),
              29 * 86400);
}

TEST(TempJournal, ALongJobOnSeveralThreadsKeepsItsJournalSmall) {
    qbtest::TempDir box;
    const QString journals = box.file("journal");
    // Eight workers, each with an entry open at every moment, through 200,000 files: the
    // journal never empties. The eight open at the kill are still in it.
    std::vector<QString> last;
    for (int w = 0; w < 8; ++w) {
        last.push_back(box.file(QStringLiteral("work/.~qb9-%1.tmp").arg(200000 - 8 + w)));
        qbtest::WriteFile(last.back(), "x");
    }
    const int status = qbtest::RunInChild([&] {
        platform::OpenTempJournal(journals);
        static std::vector<TJournalEntry> open(8);
        for (int i = 0; i < 200000; ++i)
            open[size_t(i % 8)] = TJournalEntry(
                eJournalKind::TempFile, Bytes(box.file(QStringLiteral("work/.~qb9-%1.tmp").arg(i))));
        const QStringList files = QDir(journals).entryList({"*.journal"}, QDir::Files);
        if (files.size() != 1 || QFileInfo(journals + '/' + files[0]).size() > (1 << 20)) return 1;
        ::raise(SIGKILL);
        return 0;
    }, 120); // 200,000 entries take most of 20 s under a sanitizer on a busy machine
    ASSERT_NE(status, -1) << "the child ran past its time";
    ASSERT_EQ(status, -2) << "the journal grew past 1 MB";
    const platform::TJournalCleanup done = platform::CleanUpDeadRuns(journals, {});
    EXPECT_EQ(done.Removed, 8);
    for (const QString &path : last) EXPECT_FALSE(QFileInfo::exists(path));
}

} // namespace
