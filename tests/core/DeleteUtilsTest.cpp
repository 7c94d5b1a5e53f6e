/*
 * Tests the deletion helpers inside a Sandbox work folder, next to an outside folder whose
 * sentinel files must survive every call. The cases cover whole trees, folder contents, filtered
 * file removal, empty-folder pruning and single files. Links are removed without being followed,
 * forbidden folders are refused, files go to the user's trash and back through its restore tool,
 * and mounts and non-UTF-8 names are handled. DeleteDir returns 0 on success, 3 for a missing
 * folder and 5 for a refused one; the content helpers return true on failure or refusal.
 */
#include "core/DeleteUtils.h"

#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "platform/Trash.h"
#include "support/Sandbox.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include <gtest/gtest.h>

using qbtest::Sandbox;

namespace {

// QFileInfo::exists is false for a dangling link, so isSymLink is checked too; otherwise a
// left-over link would count as deleted.
bool Exists(const QString &path) {
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

void Link(const QString &target, const QString &link) {
    ASSERT_TRUE(QFile::link(target, link)) << link.toStdString();
}

// A tree with files at two levels, a link to the outside folder, a link to an outside file
// and a dangling link.
void MakeTree(const Sandbox &box, const QString &top) {
    qbtest::WriteFile(top + "/a.txt", "a");
    qbtest::WriteFile(top + "/sub/b.txt", "b");
    qbtest::WriteFile(top + "/sub/deeper/c.txt", "c");
    QDir().mkpath(top + "/empty");
    Link(box.outside(), top + "/sub/to-outside");
    Link(box.outside() + "/sentinel.txt", top + "/to-sentinel");
    Link(box.outside() + "/gone", top + "/dangling");
}

} // namespace

// The links themselves, the dangling one included, must go while their outside targets stay.
TEST(DeleteDir, RemovesTreeAndLinksButNeverWhatTheyPointTo) {
    Sandbox box;
    const QString top = box.file("tree");
    MakeTree(box, top);
    EXPECT_EQ(DeleteDir(top, false), 0u);
    EXPECT_FALSE(Exists(top));
    EXPECT_TRUE(box.SentinelsIntact());
}

TEST(DeleteDir, TopFolderThatIsALinkIsUnlinkedOnly) {
    Sandbox box;
    // A trailing slash after a link name makes path lookup follow the link, yet DeleteDir must
    // still only unlink it.
    for (const QString &suffix : {QString(), QStringLiteral("/")}) {
        const QString link = box.file("top-link");
        Link(box.outside(), link);
        EXPECT_EQ(DeleteDir(link + suffix, false), 0u) << suffix.toStdString();
        EXPECT_FALSE(Exists(link));
        EXPECT_TRUE(box.SentinelsIntact());
    }
    // Content deletions refuse a linked top folder instead of emptying its target.
    const QString link = box.file("content-link");
    Link(box.outside(), link);
    // All three content calls refuse: true from the first two, -1 from RemoveEmptyDirs.
    EXPECT_TRUE(DeleteDirContent(link, true, true));
    EXPECT_TRUE(DeleteFilesFromDir(link, 0, ~0ull, false, true, true));
    EXPECT_EQ(RemoveEmptyDirs(link, true), -1);
    EXPECT_TRUE(box.SentinelsIntact());
}

TEST(DeleteDir, MissingEmptyAndForbiddenFolders) {
    Sandbox box;
    // 3 for a missing folder, also when its parent is missing.
    EXPECT_EQ(DeleteDir(box.file("missing"), false), 3u);
    EXPECT_EQ(DeleteDir(box.file("missing/deeper"), false), 3u);
    QDir().mkpath(box.file("empty"));
    EXPECT_EQ(DeleteDir(box.file("empty"), false), 0u);
    EXPECT_FALSE(Exists(box.file("empty")));

    // Refused before anything is looked at; the missing names make a failed guard harmless.
    const QString home = qEnvironmentVariable("HOME");
    const QString forbidden[] = {"/",
                                 "/usr/qb-missing-folder",
                                 "/etc/qb-missing-folder",
                                 "/var/lib/qb-missing",
                                 home,
                                 QFileInfo(home).path(),
                                 qEnvironmentVariable("XDG_DATA_HOME"),
                                 "/home/qb-other-user-missing",
                                 "/proc",
                                 "/proc/self"};
    for (const QString &f : forbidden) {
        EXPECT_TRUE(IsDeletionForbidden(f)) << f.toStdString();
        // 5 means refused.
        EXPECT_EQ(DeleteDir(f, false), 5u) << f.toStdString();
    }
    // A forbidden folder reached through a link in the path is still forbidden.
    Link("/", box.file("root-link"));
    // root-link/etc resolves to /etc, so the check goes by the resolved path, while a plain folder
    // in the sandbox is allowed.
    EXPECT_TRUE(IsDeletionForbidden(box.file("root-link/etc")));
    EXPECT_FALSE(IsDeletionForbidden(box.file("tree")));
    // The home folder is still there after all the refusals.
    EXPECT_TRUE(Exists(home));
}

TEST(DeleteDir, ToTrashTrashesFilesRestorableByTrashCli) {
    Sandbox box;
    const QString top = box.file("photos");
    MakeTree(box, top);
    // Files are trashed one by one: c.txt from the deepest folder lands directly as files/c.txt,
    // with a .trashinfo entry in the freedesktop format holding its original path and deletion
    // date.
    EXPECT_EQ(DeleteDir(top, true), 0u);
    EXPECT_FALSE(Exists(top));
    EXPECT_TRUE(box.SentinelsIntact());

    const QString trash = platform::HomeTrashFolder();
    EXPECT_TRUE(trash.startsWith(qEnvironmentVariable("XDG_DATA_HOME")));
    const QString info = qbtest::ReadFile(trash + "/info/c.txt.trashinfo");
    EXPECT_TRUE(info.startsWith("[Trash Info]\n")) << info.toStdString();
    EXPECT_TRUE(info.contains("\nPath=" + top + "/sub/deeper/c.txt\n")) << info.toStdString();
    EXPECT_TRUE(info.contains("\nDeletionDate=")) << info.toStdString();
    EXPECT_EQ(qbtest::ReadFile(trash + "/files/c.txt"), QByteArray("c"));

    // trash-restore (trash-cli) reads the Trash of this test's XDG_DATA_HOME and asks on stdin.
    QString program;
    // Without trash-restore on PATH the test ends here, after the checks above.
    if (platform::ResolveProgram("trash-restore", &program) != platform::ProcessStatus::Exited)
        GTEST_SKIP() << "trash-cli is not installed";
    platform::ProcessOptions o;
    o.program = program;
    o.args << top + "/sub/deeper";
    o.workingDir = box.work();
    // trash-restore lists the trashed entries under the given folder and reads the choice from
    // stdin; "0" picks the first, the only one under sub/deeper.
    o.input = "0\n";
    o.timeoutMs = 60000;
    const platform::ProcessResult r = platform::RunProcess(o);
    EXPECT_TRUE(r.Succeeded()) << r.stdOut.toStdString() << r.stdErr.toStdString();
    EXPECT_EQ(qbtest::ReadFile(top + "/sub/deeper/c.txt"), QByteArray("c"))
        << r.stdOut.toStdString();
}

TEST(ShellDeleteFiles, ReportsEveryPathItDidNotTrash) {
    Sandbox box;
    qbtest::WriteFile(box.file("one.jpg"), "1");
    qbtest::WriteFile(box.file("two.jpg"), "2");
    QStringList failed;
    const uint32_t r =
        ShellDeleteFiles({box.file("one.jpg"), box.file("missing.jpg"), box.file("two.jpg")}, true,
                         FOF_SILENT | FOF_NOCONFIRMATION, &failed);
    // The missing path does not stop the others: the result is non-zero, failed names only that
    // path, and the existing files are trashed.
    EXPECT_NE(r, 0u);
    EXPECT_EQ(failed, QStringList{box.file("missing.jpg")});
    EXPECT_FALSE(Exists(box.file("one.jpg")));
    EXPECT_FALSE(Exists(box.file("two.jpg")));
    EXPECT_TRUE(Exists(platform::HomeTrashFolder() + "/files/one.jpg"));
}

TEST(DeleteDirContent, FilesAndFoldersByFlagsLinksOnlyUnlinked) {
    Sandbox box;
    const QString top = box.file("c");
    MakeTree(box, top);
    Link(box.outside(), top + "/folder-link");
    // (false, true) removes entries that are not folders, file links included, while a link to a
    // folder counts as a folder and stays. (true, false) then removes folders, unlinking
    // folder-link instead of emptying its target.
    EXPECT_FALSE(DeleteDirContent(top, false, true));
    EXPECT_FALSE(Exists(top + "/a.txt"));
    EXPECT_FALSE(Exists(top + "/to-sentinel"));
    EXPECT_TRUE(Exists(top + "/sub/b.txt"));
    EXPECT_TRUE(Exists(top + "/folder-link"));
    EXPECT_FALSE(DeleteDirContent(top, true, false));
    EXPECT_FALSE(Exists(top + "/sub"));
    EXPECT_FALSE(Exists(top + "/folder-link"));
    EXPECT_TRUE(
        QDir(top).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    // A missing folder is reported as failure.
    EXPECT_TRUE(DeleteDirContent(box.file("missing"), true, true));
    EXPECT_TRUE(box.SentinelsIntact());
}

TEST(DeleteFilesFromDir, SizeAndAgeTestsNeverEnterLinks) {
    Sandbox box;
    const QString top = box.file("cache");
    qbtest::WriteFile(top + "/small", "1");
    qbtest::WriteFile(top + "/big", QByteArray(100, 'x'));
    qbtest::WriteFile(top + "/sub/big2", QByteArray(100, 'x'));
    Link(box.outside(), top + "/sub/to-outside");
    // Size test: files below 10 bytes go (no file is "after" the largest date).
    EXPECT_FALSE(DeleteFilesFromDir(top, 10, ~0ull, true, false, true));
    EXPECT_FALSE(Exists(top + "/small"));
    EXPECT_TRUE(Exists(top + "/big"));
    // Age test as the cache purge runs it: everything older than "now" goes, links stay unentered.
    EXPECT_FALSE(DeleteFilesFromDir(top, INT64_MAX, ~0ull >> 1, false, true, true));
    EXPECT_FALSE(Exists(top + "/big"));
    EXPECT_FALSE(Exists(top + "/sub/big2"));
    EXPECT_TRUE(Exists(top + "/sub/to-outside"));
    EXPECT_TRUE(box.SentinelsIntact());
}

TEST(RemoveEmptyDirs, RemovesEmptyChainsAndCountsThem) {
    Sandbox box;
    const QString top = box.file("r");
    QDir().mkpath(top + "/a/b/c");
    QDir().mkpath(top + "/d");
    qbtest::WriteFile(top + "/keep/file", "x");
    QDir().mkpath(top + "/keep/empty");
    Link(box.outside(), top + "/link");
    QDir().mkpath(box.outside() + "/emptyinside");
    box.Watch(box.outside());
    // Chains count each level: removing c empties b, then a, so a/b/c counts three. keep survives
    // because of its file.
    EXPECT_EQ(RemoveEmptyDirs(top, true), 5); // c, b, a, d, keep/empty
    EXPECT_TRUE(Exists(top));
    EXPECT_TRUE(Exists(top + "/keep/file"));
    EXPECT_FALSE(Exists(top + "/a"));
    EXPECT_TRUE(Exists(top + "/link"));
    EXPECT_TRUE(Exists(box.outside() + "/emptyinside"));
    // -1 for a missing top folder.
    EXPECT_EQ(RemoveEmptyDirs(box.file("missing"), true), -1);
}

TEST(DeleteFileLong, ReadOnlyLongAndLinkedFiles) {
    Sandbox box;
    const QString ro = box.file("ro.txt");
    qbtest::WriteFile(ro, "r");
    QFile::setPermissions(ro, QFile::ReadOwner);
    // Read-only permission does not stop the deletion.
    EXPECT_EQ(DeleteFileLong(ro), 0u);
    QString deep = box.work();
    while (deep.size() < 400) deep += "/a-rather-long-folder-name-for-testing";
    qbtest::WriteFile(deep + "/f.txt", "f");
    EXPECT_EQ(DeleteFileLong(deep + "/f.txt"), 0u);
    Link(box.outside() + "/sentinel.txt", box.file("l"));
    // Only the link goes; its target is checked with the sentinels below.
    EXPECT_EQ(DeleteFileLong(box.file("l")), 0u);
    // Missing file: 2. DeleteFileRetry gives the same 2, and RemoveDirLong gives 3 for a missing
    // folder.
    EXPECT_EQ(DeleteFileLong(box.file("missing")), 2u);
    EXPECT_EQ(DeleteFileRetry(box.file("missing"), 2, 1), 2u);
    EXPECT_EQ(RemoveDirLong(box.file("missing/x")), 3u);
    EXPECT_TRUE(box.SentinelsIntact());
}

// Mode 0 is a whole-path match, with cs choosing case sensitivity. Mode 2 asks whether path lies
// strictly below folder, so "/AB" is not below "/A" and "/A" is not below itself. Mode 1 holds for
// the equal path but not for "/AB", and mode 3 is false even for a child. Under mode 2 an empty
// folder accepts only paths starting with a separator.
TEST(CompareTextMode, Relations) {
    struct Case {
        const char *folder, *path;
        int mode;
        bool cs, result;
    } cases[] = {
        {"/A", "/a/b", 2, false, true}, {"/A", "/a/b", 0, false, false},
        {"/A", "/a/b", 2, true, false}, {"/A", "/AB", 2, false, false},
        {"/A", "/AB", 1, false, false}, {"/A", "/A", 1, true, true},
        {"/A", "/A", 2, true, false},   {"/A", "/a", 0, false, true},
        {"/A", "/A/x", 3, true, false}, {"", "", 0, true, true},
        {"", "/x", 2, true, true},      {"", "x", 2, true, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CompareTextMode(c.folder, c.path, c.mode, c.cs), c.result)
            << c.folder << " " << c.path << " " << c.mode;
}

// Protection goes by whole path components: /lib64/x is protected, /library is not. The user's
// home and its ordinary subfolders are open, but its config and data folders are protected, as are
// another user's home, /opt and /var/lib; temporary folders and /media are open.
TEST(IsProtectedSystemPath, LinuxFolders) {
    const QString home = qEnvironmentVariable("HOME");
    struct Case {
        QString path;
        bool result;
    } cases[] = {
        {"/usr/bin", true},
        {"/etc", true},
        {"/var/lib/x", true},
        {"/var/tmp/x", false},
        {"/tmp/x", false},
        {"/opt/App", true},
        {"/", true},
        {"/home", true},
        {"/home/qb-other-user/Photos", true},
        {"/root/x", true},
        {"/media/usb/Photos", false},
        {"/lib64/x", true},
        {"/library", false},
        {home + "/Documents", false},
        {home, false},
        {qEnvironmentVariable("XDG_CONFIG_HOME") + "/app", true},
        {qEnvironmentVariable("XDG_DATA_HOME"), true},
        {qEnvironmentVariable("TMPDIR") + "/x", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsProtectedSystemPath(c.path), c.result) << c.path.toStdString();
}

// A bind mount inside the tree (same device, so only the mount-root mark tells) stops the
// deletion. Runs qbtool in a private mount namespace, so the mount ends with it.
TEST(DeleteDir, StopsAtAMountInsideTheTree) {
    Sandbox box;
    const QString qbtool = qbtest::BuiltProgram("qbtool");
    QString unshare;
    if (!QFileInfo(qbtool).isExecutable() ||
        platform::ResolveProgram("unshare", &unshare) != platform::ProcessStatus::Exited)
        GTEST_SKIP() << "needs qbtool and unshare";
    const QString top = box.file("tree");
    qbtest::WriteFile(top + "/a.txt", "a");
    QDir().mkpath(top + "/mnt");
    platform::ProcessOptions o;
    o.program = unshare;
    o.args << "--mount"
           << "--propagation"
           << "private"
           << "sh"
           << "-c"
           << "mount --bind \"$1\" \"$2\" || exit 99; \"$3\" deltree \"$4\""
           << "sh" << box.outside() << top + "/mnt" << qbtool << top;
    o.timeoutMs = 60000;
    const platform::ProcessResult r = platform::RunProcess(o);
    // Skips where the namespace or the bind mount cannot be set up.
    if (r.status != platform::ProcessStatus::Exited || r.exitCode == 99 ||
        r.stdErr.contains("unshare failed"))
        GTEST_SKIP() << "no private mount namespace here: " << r.stdErr.toStdString();
    // qbtool must exit with 1 and report error 5, and the outside folder seen through the mount
    // keeps its sentinels.
    EXPECT_EQ(r.exitCode, 1) << r.stdErr.toStdString();
    EXPECT_TRUE(r.stdErr.contains("error 5")) << r.stdErr.toStdString();
    EXPECT_TRUE(box.SentinelsIntact());
}

// The protected-folder test works on the exact bytes of every name on the way: a link whose name
// is not UTF-8 leads to the home folder as surely as any other, and a parent that cannot be
// resolved at all (a loop) is refused.
TEST(DeleteDir, HomeReachedThroughALinkWithAnyNameIsRefused) {
    Sandbox box;
    const QString home = qEnvironmentVariable("HOME");
    const QString homeParent = QFileInfo(home).path();
    const QString homeName = QFileInfo(home).fileName();
    qbtest::WriteFile(home + "/Documents/thesis.txt", "precious");
    const QByteArray work = platform::NameToBytes(box.work());
    // The three link names differ only in their bytes, one of them not valid UTF-8; each link
    // points at the home's parent, so link/homeName is the home folder.
    for (const QByteArray &linkName :
         {QByteArray("link-ascii"), QByteArray("link\xff"), QByteArray("link\xef\xbf\xbd")}) {
        SCOPED_TRACE(linkName.toStdString());
        const QByteArray link = work + '/' + linkName;
        // ::symlink takes the raw bytes, so the name reaches the file system exactly as written.
        ASSERT_EQ(::symlink(platform::NameToBytes(homeParent).constData(), link.constData()), 0);
        const QString viaLink = platform::NameFromBytes(link) + '/' + homeName;
        EXPECT_TRUE(IsDeletionForbidden(viaLink));
        EXPECT_EQ(DeleteDir(viaLink, false), 5u);
        // Refused for trashing as well as for deletion.
        EXPECT_EQ(DeleteDir(viaLink, true), 5u);
        EXPECT_EQ(qbtest::ReadFile(home + "/Documents/thesis.txt"), QByteArray("precious"));
    }
    const QByteArray loop1 = work + "/loop\xfe"
                                    "1",
                     loop2 = work + "/loop\xfe"
                                    "2";
    // Two links pointing at each other cannot be resolved, so the path under them is refused
    // rather than allowed.
    ASSERT_EQ(::symlink(loop2.constData(), loop1.constData()), 0);
    ASSERT_EQ(::symlink(loop1.constData(), loop2.constData()), 0);
    EXPECT_TRUE(IsDeletionForbidden(platform::NameFromBytes(loop1) + "/x"));
    EXPECT_EQ(DeleteDir(platform::NameFromBytes(loop1) + "/x", false), 5u);
    // A real folder with such a name is deleted as asked.
    const QByteArray plain = work + "/photos\xff";
    ASSERT_EQ(::mkdir(plain.constData(), 0755), 0);
    EXPECT_FALSE(IsDeletionForbidden(platform::NameFromBytes(plain)));
    // Returns 0: the byte-level check refuses only where the resolved path is protected.
    EXPECT_EQ(DeleteDir(platform::NameFromBytes(plain), false), 0u);
}
