// The journal of a run killed in the middle of its work (a child process that kills itself with
// entries open), read by the next start: its temporary files and its Trash entries without a
// file go, its rename folders are handed on; what is not of the program's own patterns, what a
// running process still lists and what was done before the kill stay.
#include "platform/TempJournal.h"

#include "platform/FileNames.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>

namespace {

using platform::eJournalKind;
using platform::TJournalEntry;

QByteArray Bytes(const QString &path) {
    return platform::NameToBytes(path);
}

TEST(TempJournal, TheNextStartPutsRightWhatAKilledRunLeftAndNothingElse) {
    qbtest::TempDir box;
    const QString journals = box.file("journal"), work = box.file("work");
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

} // namespace
