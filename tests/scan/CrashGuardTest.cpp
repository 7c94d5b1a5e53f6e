// The crash guard against a settings file of its own: keys made at the first start, a process
// that dies while a file is marked (crash mode for exactly 7200 s afterwards, the file excluded),
// the lists' entries and reports, and names that differ only in case kept apart.
#include "support/TestEnv.h"

#include "core/DateWord.h"
#include "scan/Crashfiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

using platform::TRegistry;
using platform::TRegistryStore;

namespace {

constexpr uint32_t kT0 = 1800000000; // a fixed UTC instant

TCrashClock At(uint32_t utc) {
    return TCrashClock{[utc] { return utc; }, [utc] { return utc + 3600; }};
}

struct Values {
    bool exists = false;
    int32_t scanRunning = -1, crashModeUntil = -1;
    QString params;
};

// What the file holds now, read by a store of its own (as the next process would).
Values StoredCrashKey(const QString &file) {
    TRegistryStore fresh(file);
    TRegistry reg(platform::KEY_READ, fresh);
    Values v;
    if (!reg.OpenKeyReadOnly('\\' + TCrashFiles::GetCrashKeyPath())) return v;
    v.exists = true;
    v.scanRunning = reg.ReadInteger("ScanRunning");
    v.crashModeUntil = reg.ReadInteger("CrashModeUntil");
    v.params = reg.ReadString("LastScanParams");
    return v;
}

QStringList StoredNames(const QString &file, const QString &keyPath) {
    TRegistryStore fresh(file);
    TRegistry reg(platform::KEY_READ, fresh);
    if (!reg.OpenKeyReadOnly('\\' + keyPath)) return {};
    QStringList out;
    for (const QString &n : reg.GetValueNames()) out << DecodeCrashEntryName(n);
    out.sort();
    return out;
}

const QString kHeadings = QStringLiteral("CrashFiles:\r\n==========\r\n"
                                         "\r\nProcessingFiles:\r\n===============\r\n"
                                         "\r\nBlackList:\r\n==========\r\n");
const QString kShortHeadings =
    QStringLiteral("CrashFiles:\r\n\r\nProcessingFiles:\r\n\r\nBlackList:\r\n");

} // namespace

TEST(CrashGuard, FirstStartMakesEmptyKeys) {
    qbtest::TempDir dir;
    const QString file = dir.file("settings.reg");
    {
        TRegistryStore store(file);
        TCrashFiles guard(store, At(kT0));
        EXPECT_FALSE(guard.CrashDetected());
        EXPECT_FALSE(guard.CrashMode());
        EXPECT_EQ(guard.GetReport(false, false), kHeadings);
        EXPECT_EQ(guard.GetReport(true, true), kShortHeadings);
        EXPECT_EQ(guard.EntryTime(), kT0 + 3600); // the local clock
    }
    const Values v = StoredCrashKey(file);
    EXPECT_TRUE(v.exists);
    EXPECT_EQ(v.scanRunning, 0);
    EXPECT_EQ(v.crashModeUntil, 0);
    EXPECT_EQ(v.params, "");
    TRegistryStore fresh(file);
    TRegistry reg(platform::KEY_READ, fresh);
    for (const QString &k :
         {TCrashFiles::GetCrashFilesKeyPath(), TCrashFiles::GetProcessingFilesKeyPath(),
          TCrashFiles::GetBlackListKeyPath()})
        EXPECT_TRUE(reg.KeyExists('\\' + k)) << k.toStdString();
}

// A child process starts a scan, marks the file it decodes and aborts (no exit save, no
// destructor). The next start detects it, keeps crash mode for 7200 s and excludes the file.
TEST(CrashGuard, ProcessDeathWhileAFileIsMarked) {
    qbtest::TempDir dir;
    const QString file = dir.file("settings.reg");
    const QString culprit = dir.file("Damaged Clip.avi");
    const int child = qbtest::RunInChild([&] {
        TRegistryStore store(file);
        TCrashFiles guard(store, At(kT0 - 100));
        guard.SetScanRunning("mode=1 video=1");
        guard.SetCrashMode(true);
        if (!guard.AddProcessingFile(culprit, false)) return 1;
        std::abort(); // the decoder brings the process down
    });
    ASSERT_EQ(child, -2) << "the child should have died";
    EXPECT_EQ(StoredCrashKey(file).scanRunning, 1);

    {
        TRegistryStore store(file);
        TCrashFiles guard(store, At(kT0));
        EXPECT_TRUE(guard.CrashDetected());
        EXPECT_TRUE(guard.CrashMode());
        EXPECT_TRUE(guard.IsExcluded(culprit));
        EXPECT_FALSE(guard.IsExcluded(dir.file("damaged clip.avi")));
        EXPECT_EQ(guard.GetLastScanParams(), "mode=1 video=1");
        EXPECT_TRUE(guard.GetReport(false, true).contains("Damaged Clip.avi\t"));
    }
    Values v = StoredCrashKey(file);
    EXPECT_EQ(v.scanRunning, 0);
    EXPECT_EQ(uint32_t(v.crashModeUntil), kT0 + 7200);
    EXPECT_EQ(v.params, "mode=1 video=1");

    // Later starts: on up to 7199 s after the crash, off from 7200 s; none detects a crash again.
    const struct {
        uint32_t after;
        bool on;
    } starts[] = {{1, true}, {7199, true}, {7200, false}, {90000, false}};
    for (const auto &s : starts) {
        TRegistryStore store(file);
        TCrashFiles guard(store, At(kT0 + s.after));
        EXPECT_FALSE(guard.CrashDetected()) << s.after;
        EXPECT_EQ(guard.CrashMode(), s.on) << s.after;
        EXPECT_TRUE(guard.IsExcluded(culprit)) << "stays out until the list is cleared";
    }

    // Turning crash mode off ends the window for later starts too.
    {
        TRegistryStore store(file);
        TCrashFiles guard(store, At(kT0 + 10));
        ASSERT_TRUE(guard.CrashMode());
        guard.SetCrashMode(false);
    }
    EXPECT_EQ(StoredCrashKey(file).crashModeUntil, 0);
    TRegistryStore store(file);
    TCrashFiles guard(store, At(kT0 + 11));
    EXPECT_FALSE(guard.CrashMode());
}

TEST(CrashGuard, NormalScanEndClearsTheFlag) {
    qbtest::TempDir dir;
    const QString file = dir.file("settings.reg");
    {
        TRegistryStore store(file);
        TCrashFiles guard(store, At(kT0));
        guard.SetScanRunning("params");
        // Stored before the call returned: a process killed now would be detected.
        EXPECT_EQ(StoredCrashKey(file).scanRunning, 1);
        guard.ClearScanRunning();
    }
    EXPECT_EQ(StoredCrashKey(file).scanRunning, 0);
    EXPECT_EQ(StoredCrashKey(file).params, "");
    TRegistryStore store(file);
    TCrashFiles guard(store, At(kT0 + 5));
    EXPECT_FALSE(guard.CrashDetected());
    EXPECT_FALSE(guard.CrashMode());
}

TEST(CrashGuard, ProcessingFilesFollowCrashModeOrForce) {
    qbtest::TempDir dir;
    const QString file = dir.file("settings.reg");
    TRegistryStore store(file);
    TCrashFiles guard(store, At(kT0));
    const QString a = dir.file("a.mp4"), b = dir.file("b.mp4");
    guard.AddProcessingFile(a, false); // crash mode off: nothing recorded
    EXPECT_TRUE(StoredNames(file, TCrashFiles::GetProcessingFilesKeyPath()).isEmpty());
    guard.AddProcessingFile(a, true);
    EXPECT_EQ(StoredNames(file, TCrashFiles::GetProcessingFilesKeyPath()), QStringList{a});
    guard.RemoveProcessingFile(a, false); // not forced, crash mode off: stays
    EXPECT_EQ(StoredNames(file, TCrashFiles::GetProcessingFilesKeyPath()), QStringList{a});
    guard.SetCrashMode(true);
    guard.AddProcessingFile(b, false);
    guard.RemoveProcessingFile(a, false);
    EXPECT_EQ(StoredNames(file, TCrashFiles::GetProcessingFilesKeyPath()), QStringList{b});
    // Entries of the list are excluded once the lists are read again.
    EXPECT_FALSE(guard.IsExcluded(b));
    guard.Reload();
    EXPECT_TRUE(guard.IsExcluded(b));
}

TEST(CrashGuard, ListEntriesReportsAndClear) {
    qbtest::TempDir dir;
    const QString file = dir.file("settings.reg");
    const QString pic = dir.file("A/Pic.JPG"), lower = dir.file("A/pic.jpg");
    qbtest::WriteFile(pic, QByteArray(1234, 'p'));
    qbtest::WriteFile(lower, QByteArray(10, 'q'));
    const QString clip = dir.file("B/Clip.avi"), clipLower = dir.file("B/clip.avi");
    TRegistryStore store(file);
    TCrashFiles guard(store, At(kT0));

    EXPECT_FALSE(guard.AddToBlackList(dir.file("missing.jpg"))); // size unknown: nothing
    EXPECT_TRUE(guard.AddToBlackList(pic));
    EXPECT_TRUE(guard.IsExcluded(pic));
    // Names that differ only in case are two files here (and two entries).
    EXPECT_FALSE(guard.IsExcluded(lower));
    EXPECT_TRUE(guard.AddToBlackList(lower));
    guard.AddCrashFile(clip);
    guard.AddCrashFile(clipLower);
    guard.AddProcessingFile(dir.file("C/x.mkv"), true);
    EXPECT_EQ(StoredNames(file, TCrashFiles::GetBlackListKeyPath()),
              (QStringList{pic + "\tsize=1234", lower + "\tsize=10"}));
    EXPECT_EQ(StoredNames(file, TCrashFiles::GetCrashFilesKeyPath()),
              (QStringList{clip, clipLower}));

    // A new guard (the next start) reads everything back.
    TRegistryStore next(file);
    TCrashFiles again(next, At(kT0 + 60));
    for (const QString &p : {pic, lower, clip, clipLower, dir.file("C/x.mkv")})
        EXPECT_TRUE(again.IsExcluded(p)) << p.toStdString();
    uint32_t entryTime = kT0 + 3600;
    const QString date = UnixTimeToStr(&entryTime, 1, true);
    const QString shortReport = again.GetReport(false, true);
    EXPECT_TRUE(shortReport.contains("Clip.avi\t" + date + "\r\n")) << shortReport.toStdString();
    EXPECT_TRUE(shortReport.contains("Pic.JPG\tsize=1234\t" + date + "\r\n"));
    EXPECT_TRUE(again.GetReport(false, false).contains(QChar(0x21D2) + clip + '\t' + date));

    again.Clear(2); // ProcessingFiles only
    EXPECT_FALSE(again.IsExcluded(dir.file("C/x.mkv")));
    EXPECT_TRUE(again.IsExcluded(clip));
    EXPECT_TRUE(again.IsExcluded(pic));
    EXPECT_TRUE(StoredNames(file, TCrashFiles::GetProcessingFilesKeyPath()).isEmpty());
    EXPECT_EQ(StoredNames(file, TCrashFiles::GetCrashFilesKeyPath()).size(), 2);
    again.Clear(1 | 4);
    EXPECT_EQ(again.GetReport(false, false), kHeadings);
    EXPECT_FALSE(again.IsExcluded(pic));
}

TEST(CrashGuard, EntryTextsAndNameEncoding) {
    const struct {
        const char *entry, *path, *shortText;
    } texts[] = {
        {"/a/pic.jpg\tsize=1234", "/a/pic.jpg", "pic.jpg\tsize=1234"},
        {"/b/clip.avi", "/b/clip.avi", "clip.avi"},
        {"c:\\b\\clip.avi", "c:\\b\\clip.avi", "clip.avi"},
        {"noslash", "noslash", "noslash"},
    };
    for (const auto &t : texts) {
        EXPECT_EQ(EntryPathPart(t.entry), t.path);
        EXPECT_EQ(EntryShortText(t.entry), t.shortText);
    }
    // Every encoded name comes back exactly, and case variants stay apart under the store's
    // case-blind names (ß/SS, long s, dotted I, a letter outside the first plane, '%').
    const QStringList names = {"/x/Photo.JPG",
                               "/x/photo.jpg",
                               "/x/PHOTO.jpg",
                               "/x/Straße",
                               "/x/STRASSE",
                               "/x/ſtrasse",
                               "/x/İ",
                               "/x/i",
                               "/x/%41",
                               "/x/A",
                               QString::fromUtf8("/x/\xF0\x90\x90\x80"),
                               QString::fromUtf8("/x/\xF0\x90\x90\xA8"),
                               "/x/tab\there"};
    qbtest::TempDir dir;
    TRegistryStore store(dir.file("s.reg"));
    TRegistry reg(platform::KEY_ALL_ACCESS, store);
    ASSERT_TRUE(reg.OpenKey("\\Software\\T", true));
    for (const QString &n : names) {
        EXPECT_EQ(DecodeCrashEntryName(EncodeCrashEntryName(n)), n) << n.toStdString();
        reg.WriteInteger(EncodeCrashEntryName(n), 1);
    }
    EXPECT_EQ(reg.GetValueNames().size(), names.size());
    // Plain lower-case names stay readable.
    EXPECT_EQ(EncodeCrashEntryName("/x/photo.jpg"), "/x/photo.jpg");
}

// Workers mark and unmark files while identification asks about others and a crash is recorded.
TEST(CrashGuardThreaded, WorkersMarkFilesWhileIdentificationAsks) {
    qbtest::TempDir dir;
    TRegistryStore store(dir.file("settings.reg"));
    TCrashFiles guard(store, At(kT0));
    guard.SetCrashMode(true);
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) {
                const QString p = dir.file(QString("w%1/f%2").arg(t).arg(i));
                if (!guard.AddProcessingFile(p, false)) ++failures;
                if (t == 0 && i == 2) guard.AddCrashFile(p);
                if (!guard.RemoveProcessingFile(p, false)) ++failures;
            }
        });
    threads.emplace_back([&] {
        for (int i = 0; i < 200; ++i) guard.IsExcluded(dir.file("w1/f1"));
    });
    for (auto &th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_TRUE(guard.IsExcluded(dir.file("w0/f2")));
    EXPECT_TRUE(StoredNames(store.FilePath(), TCrashFiles::GetProcessingFilesKeyPath()).isEmpty());
    EXPECT_EQ(StoredNames(store.FilePath(), TCrashFiles::GetCrashFilesKeyPath()),
              QStringList{dir.file("w0/f2")});
}
