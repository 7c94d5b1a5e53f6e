// Cache and storage-folder maintenance of the main window: which folders may be emptied (table,
// no widgets), and on the real window the clearing of the database cache and the emptying of
// the storage folder, with sentinels outside the folders that must survive.
#include "MainWindowHarness.h"

#include "mainwindow/MainCache.h"
#include "platform/FileSystem.h"
#include "scan/Crashfiles.h"
#include "startup/Folders.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

using qbtest::MainWindowHarness;
using qbtest::TempDir;
using qbtest::WriteFile;

namespace {

// Records the window's boxes and answers every question with answer.
struct MsgRecorder {
    // Every box is recorded; kind 3 is taken as a question and gets answer, any other kind gets 1.
    explicit MsgRecorder(int answer) {
        MainMsgSeam() = [this, answer](const QString &text, int kind) {
            boxes.push_back({text, kind});
            return kind == 3 ? answer : 1;
        };
    }
    // The seam is reset so later boxes do not call into a destroyed recorder.
    ~MsgRecorder() { MainMsgSeam() = nullptr; }
    int Questions() const {
        int n = 0;
        for (const auto &b : boxes) n += b.second == 3;
        return n;
    }
    std::vector<std::pair<QString, int>> boxes;
};

// The required '/' after root means neither root itself nor a sibling such as "/sb-x" beside "/sb"
// counts as inside.
bool Inside(const QString &path, const QString &root) {
    return path.startsWith(root + QLatin1Char('/'));
}

} // namespace

// Refusals by case: blanks are empty, a ".." makes even an absolute path Relative, "//" is the
// root, a parent of home counts as Home, a parent of the data folder as DataFolder, a link as
// Link, and a missing path or a plain file as Missing.
TEST(StorageFolderRules, RefusesWhatMustNeverBeEmptied) {
    TempDir dir;
    const QString home = dir.file("home"), data = dir.file("home/.local/share/Quellbrook");
    QDir().mkpath(data);
    QDir().mkpath(dir.file("store"));
    QDir().mkpath(dir.file("elsewhere"));
    // CreateSymLink returns 0 on success.
    ASSERT_EQ(platform::CreateSymLink(dir.file("elsewhere"), dir.file("linked")), 0u);
    WriteFile(dir.file("afile"), "x");
    const struct {
        QString path;
        eStorageRefusal expected;
    } cases[] = {
        {"", eStorageRefusal::EmptyPath},
        {"   ", eStorageRefusal::EmptyPath},
        {"store", eStorageRefusal::Relative},
        {dir.file("home/../store"), eStorageRefusal::Relative},
        {"/", eStorageRefusal::Root},
        {"//", eStorageRefusal::Root},
        {home, eStorageRefusal::Home},
        {home + "/", eStorageRefusal::Home},
        {dir.path(), eStorageRefusal::Home}, // a parent of the home folder
        {data, eStorageRefusal::DataFolder},
        {dir.file("home/.local"), eStorageRefusal::DataFolder},
        {dir.file("linked"), eStorageRefusal::Link},
        {dir.file("missing"), eStorageRefusal::Missing},
        {dir.file("afile"), eStorageRefusal::Missing},
        {dir.file("store"), eStorageRefusal::None},
        {dir.file("store/"), eStorageRefusal::None},
    };
    // The enums are compared as ints so gtest can print them.
    for (const auto &c : cases)
        EXPECT_EQ(int(StorageEmptyRefusal(c.path, home, data)), int(c.expected)) << c.path.toStdString();
}

// Only an existing empty folder is pickable; a folder with content, a file, a missing path and an
// empty string are all refused.
TEST(StorageFolderRules, OnlyAnEmptyFolderCanBePicked) {
    TempDir dir;
    QDir().mkpath(dir.file("empty"));
    WriteFile(dir.file("one/file.txt"), "x");
    EXPECT_TRUE(StorageFolderPickable(dir.file("empty")));
    EXPECT_FALSE(StorageFolderPickable(dir.file("one")));
    EXPECT_FALSE(StorageFolderPickable(dir.file("one/file.txt")));
    EXPECT_FALSE(StorageFolderPickable(dir.file("missing")));
    EXPECT_FALSE(StorageFolderPickable(QString()));
}

TEST(MainCacheGui, ClearingTheDatabaseCacheRenewsCacheAndTempOnly) {
    MainWindowHarness h;
    const QString cache = GetCacheFolder(), temp = GetTempFolder();
    // Never delete outside the test's sandbox.
    ASSERT_TRUE(Inside(cache, qbtest::SandboxRoot())) << cache.toStdString();
    // Both checks run before anything is written or deleted, so a wrong folder never reaches
    // ClearCacheDbLite.
    ASSERT_TRUE(Inside(temp, qbtest::SandboxRoot())) << temp.toStdString();
    WriteFile(cache + "/THUMB/Image/old.bin", "thumb");
    WriteFile(temp + "/work/part.tmp", "tmp");
    // One sentinel sits in the harness folder, the other in a sibling whose name begins with the
    // working folder's name, which a prefix match without a separator would wrongly empty.
    const QString outside = h.dir.file("sentinel.txt");
    const QString besideData = GetWorkingFolder() + "-sentinel/keep.txt";
    WriteFile(outside, "keep");
    WriteFile(besideData, "keep");
    // The returned list names what could not be removed and is printed if the test fails.
    const QStringList failed = ClearCacheDbLite(h.W());
    EXPECT_TRUE(failed.isEmpty()) << failed.join(", ").toStdString();
    // The folders themselves must still exist with their content gone; Hidden is listed too, so no
    // dot file may stay.
    EXPECT_TRUE(QFileInfo(cache).isDir());
    EXPECT_TRUE(QFileInfo(temp).isDir());
    EXPECT_FALSE(QFileInfo::exists(cache + "/THUMB/Image/old.bin"));
    EXPECT_FALSE(QFileInfo::exists(temp + "/work"));
    EXPECT_TRUE(QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    EXPECT_EQ(qbtest::ReadFile(outside), "keep");
    EXPECT_EQ(qbtest::ReadFile(besideData), "keep");
    // The sibling lies outside every TempDir, so it is removed by hand.
    qbtest::RemoveTree(GetWorkingFolder() + "-sentinel");
}

TEST(MainCacheGui, EmptyingTheStorageFolderStaysInsideAndSaysSo) {
    MainWindowHarness h;
    TempDir dir;
    const QString store = dir.file("store");
    WriteFile(store + "/a.jpg", "a");
    WriteFile(store + "/sub/deeper/b.jpg", "b");
    WriteFile(dir.file("outside/keep.txt"), "keep");
    // A link inside the store points to a folder with a sentinel, so emptying must remove the link
    // without entering it.
    ASSERT_EQ(platform::CreateSymLink(dir.file("outside"), store + "/link"), 0u);
    auto *eTrash = h.W().Ctl<QLineEdit>("eTrash");
    auto *button = h.W().Ctl<QPushButton>("bTrashEmpty");
    ASSERT_TRUE(eTrash && button);

    {
        // The question must name the store, and the refusal must leave every file in place.
        MsgRecorder no(7);
        eTrash->setText(store);
        button->click();
        EXPECT_EQ(no.Questions(), 1);
        EXPECT_TRUE(no.boxes.front().first.contains(store)) << "the question names the folder";
        EXPECT_TRUE(QFileInfo::exists(store + "/a.jpg")) << "No deletes nothing";
    }
    {
        // A kind 2 box with string 11494 follows the question, and the store is kept but emptied.
        MsgRecorder yes(6);
        button->click();
        ASSERT_EQ(yes.boxes.size(), 2u);
        EXPECT_EQ(yes.boxes.back().second, 2);
        EXPECT_EQ(yes.boxes.back().first, GetLangString(11494));
        EXPECT_TRUE(QFileInfo(store).isDir());
        EXPECT_TRUE(QDir(store).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).isEmpty());
        EXPECT_EQ(qbtest::ReadFile(dir.file("outside/keep.txt")), "keep") << "a link is removed, never entered";
    }
    // Refused before any question: nothing is asked, an error box names the reason.
    WriteFile(QDir::homePath() + "/home-sentinel.txt", "keep");
    // Empty, root, home and relative paths are refused with one kind 1 box, no question and a
    // message other than the success text.
    for (const QString &path : {QString(), QStringLiteral("/"), QDir::homePath(), QStringLiteral("relative/store")}) {
        MsgRecorder yes(6);
        eTrash->setText(path);
        button->click();
        EXPECT_EQ(yes.Questions(), 0) << path.toStdString();
        ASSERT_EQ(yes.boxes.size(), 1u) << path.toStdString();
        EXPECT_EQ(yes.boxes.front().second, 1) << path.toStdString();
        EXPECT_NE(yes.boxes.front().first, GetLangString(11494));
    }
    EXPECT_EQ(qbtest::ReadFile(QDir::homePath() + "/home-sentinel.txt"), "keep");
}

// A full folder is refused with string 10980 and the field left as it was; an empty one is taken
// silently, so the box count stays at 1.
TEST(MainCacheGui, PickingANonEmptyStorageFolderIsRefused) {
    MainWindowHarness h;
    TempDir dir;
    WriteFile(dir.file("full/one.txt"), "x");
    QDir().mkpath(dir.file("empty"));
    auto *eTrash = h.W().Ctl<QLineEdit>("eTrash");
    const QString before = eTrash->text();
    MsgRecorder rec(6);
    StorageFolderPicked(h.W(), dir.file("full"));
    EXPECT_EQ(eTrash->text(), before);
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_EQ(rec.boxes[0].first, GetLangString(10980));
    EXPECT_EQ(rec.boxes[0].second, 1);
    StorageFolderPicked(h.W(), dir.file("empty"));
    EXPECT_EQ(eTrash->text(), dir.file("empty"));
    EXPECT_EQ(rec.boxes.size(), 1u);
}

// One file goes on the crash list and one on the black list, so clearing only the black list can
// be seen to spare the other.
TEST(MainCacheGui, ClearingOneExcludedListKeepsTheOthers) {
    MainWindowHarness h;
    ASSERT_TRUE(gCrashFiles);
    TempDir dir;
    WriteFile(dir.file("crash.bin"), "c");
    WriteFile(dir.file("black.bin"), "b");
    gCrashFiles->AddCrashFile(dir.file("crash.bin"));
    gCrashFiles->AddToBlackList(dir.file("black.bin"));
    auto *memo = h.W().Ctl<QPlainTextEdit>("mExcludedFiles");
    {
        MsgRecorder no(7);
        h.W().MenuItem("miExcludedFilesClearBlackListOnly")->trigger();
        EXPECT_TRUE(gCrashFiles->IsExcluded(dir.file("black.bin"))) << "No clears nothing";
    }
    MsgRecorder yes(6);
    h.W().MenuItem("miExcludedFilesClearBlackListOnly")->trigger();
    EXPECT_EQ(yes.Questions(), 1);
    EXPECT_FALSE(gCrashFiles->IsExcluded(dir.file("black.bin")));
    EXPECT_TRUE(gCrashFiles->IsExcluded(dir.file("crash.bin")));
    EXPECT_TRUE(memo->toPlainText().contains("crash.bin"));
    EXPECT_FALSE(memo->toPlainText().contains("black.bin"));
    // Clears the global lists so these entries do not reach later tests.
    gCrashFiles->Clear(7);
}
