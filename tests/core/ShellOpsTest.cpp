/*
 * Runs the shell layer's file operations on real files inside a sandbox folder: copies, moves and
 * renames with per-item results, desktop-entry shortcuts, symbolic and hard links, system error
 * texts and rights, and opening a file with its associated program. The first argument of
 * ShellFileOperation selects the operation, used here as 1 for copy, 0 for move and 3 for rename.
 * The call returns 1 when any item failed and 0 otherwise, and it fills the optional list with one
 * result per source, in source order, where 0 means success. Every test here expects an existing
 * target to be left as it was.
 */
#include "core/ShellOps.h"

#include "core/FileUtils.h"
#include "platform/FileSystem.h"
#include "support/Sandbox.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

namespace {
// QFileInfo::exists follows symbolic links, so a link to a missing file would read as absent; the
// isSymLink check counts such a link as present.
bool Exists(const QString &path) {
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}
} // namespace

TEST(ShellFileOperation, CopyCreatesFoldersAndNeverReplaces) {
    qbtest::Sandbox box;
    qbtest::WriteFile(box.file("a.jpg"), "a");
    qbtest::WriteFile(box.file("b.jpg"), "b");
    qbtest::WriteFile(box.file("dest/b.jpg"), "old b");
    QList<uint32_t> results;
    // With FOF_MULTIDESTFILES, each source pairs with the destination at the same index, and
    // FOF_NOCONFIRMMKDIR lets the copy create the missing "new/deep" folders. The second pair
    // meets an existing file, so its result is 183, the old content stays, and the whole call
    // returns 1.
    EXPECT_EQ(ShellFileOperation(1, {box.file("a.jpg"), box.file("b.jpg")},
                                 {box.file("new/deep/a.jpg"), box.file("dest/b.jpg")},
                                 FOF_MULTIDESTFILES | FOF_NOCONFIRMMKDIR, &results),
              1);
    EXPECT_EQ(results, QList<uint32_t>({0u, 183u}));
    EXPECT_EQ(qbtest::ReadFile(box.file("new/deep/a.jpg")), QByteArray("a"));
    EXPECT_EQ(qbtest::ReadFile(box.file("dest/b.jpg")), QByteArray("old b"));
    // Empty lists do nothing and report success.
    EXPECT_EQ(ShellFileOperation(1, {}, {}, 0), 0);
    // A single target folder takes every source by name; a single new name is the copy's name.
    EXPECT_EQ(ShellFileOperation(1, {box.file("a.jpg"), box.file("b.jpg")}, {box.file("into")},
                                 FOF_NOCONFIRMMKDIR),
              0);
    EXPECT_EQ(qbtest::ReadFile(box.file("into/a.jpg")), QByteArray("a"));
    EXPECT_EQ(qbtest::ReadFile(box.file("into/b.jpg")), QByteArray("b"));
    // An existing folder given as the only destination receives the single source under its own
    // name; a name that does not exist, such as c.jpg, becomes the copy's name.
    QDir().mkpath(box.file("folder"));
    EXPECT_EQ(ShellFileOperation(1, {box.file("a.jpg")}, {box.file("folder")}, 0), 0);
    EXPECT_EQ(qbtest::ReadFile(box.file("folder/a.jpg")), QByteArray("a"));
    EXPECT_EQ(ShellFileOperation(1, {box.file("a.jpg")}, {box.file("c.jpg")}, 0), 0);
    EXPECT_EQ(qbtest::ReadFile(box.file("c.jpg")), QByteArray("a"));
}

TEST(ShellFileOperation, MoveOntoExistingNameFailsAndBothStay) {
    qbtest::Sandbox box;
    qbtest::WriteFile(box.file("src.jpg"), "source");
    qbtest::WriteFile(box.file("dst.jpg"), "target");
    QList<uint32_t> results;
    // A move onto an existing file fails with the same 183 result as a copy, and both files keep
    // their contents.
    EXPECT_EQ(ShellFileOperation(0, {box.file("src.jpg")}, {box.file("dst.jpg")},
                                 FOF_MULTIDESTFILES, &results),
              1);
    EXPECT_EQ(results, QList<uint32_t>{183u});
    EXPECT_EQ(qbtest::ReadFile(box.file("src.jpg")), QByteArray("source"));
    EXPECT_EQ(qbtest::ReadFile(box.file("dst.jpg")), QByteArray("target"));
    // Rename behaves the same.
    EXPECT_EQ(ShellFileOperation(3, {box.file("src.jpg")}, {box.file("dst.jpg")}, 0, &results), 1);
    EXPECT_EQ(qbtest::ReadFile(box.file("src.jpg")), QByteArray("source"));
    // Renaming to a free name succeeds, and the content moves with it.
    EXPECT_EQ(ShellFileOperation(3, {box.file("src.jpg")}, {box.file("renamed.jpg")}, 0), 0);
    EXPECT_EQ(qbtest::ReadFile(box.file("renamed.jpg")), QByteArray("source"));
}

TEST(ShellFileOperation, MoveReportsReadOnlySourcesItLeft) {
    qbtest::Sandbox box;
    qbtest::WriteFile(box.file("ro.jpg"), "r");
    qbtest::WriteFile(box.file("rw.jpg"), "w");
    // Only read permissions remain on ro.jpg. The test expects its move to fail with result 5
    // while the second file still moves, and the failed source stays where it was, with nothing
    // made at its target.
    QFile::setPermissions(box.file("ro.jpg"),
                          QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    QList<uint32_t> results;
    // The "moved" folder does not exist and no FOF_NOCONFIRMMKDIR is passed, yet the move of
    // rw.jpg into it is expected to succeed.
    EXPECT_EQ(ShellFileOperation(0, {box.file("ro.jpg"), box.file("rw.jpg")},
                                 {box.file("moved/ro.jpg"), box.file("moved/rw.jpg")},
                                 FOF_MULTIDESTFILES, &results),
              1);
    EXPECT_EQ(results, QList<uint32_t>({5u, 0u}));
    EXPECT_TRUE(Exists(box.file("ro.jpg")));
    EXPECT_FALSE(Exists(box.file("moved/ro.jpg")));
    EXPECT_EQ(qbtest::ReadFile(box.file("moved/rw.jpg")), QByteArray("w"));
    EXPECT_FALSE(Exists(box.file("rw.jpg")));
}

TEST(ShellFileOperation, MoveToAnotherFileSystemCopiesThenDeletes) {
    // /dev/shm is a separate tmpfs on most systems; the test makes and removes its own folder there.
    QByteArray tmpl = "/dev/shm/qbtest-move-XXXXXX";
    // mkdtemp replaces the XXXXXX in place with a unique suffix and creates the folder, so tmpl
    // then holds its path. The test is skipped when there is no /dev/shm or the folder cannot be
    // made.
    if (!QFileInfo("/dev/shm").isDir() || !mkdtemp(tmpl.data())) GTEST_SKIP() << "no /dev/shm";
    const QString other = QString::fromUtf8(tmpl);
    qbtest::Sandbox box;
    platform::FileFacts here, there;
    platform::GetFileFacts(box.work(), here);
    platform::GetFileFacts(other, there);
    // Equal device numbers mean both folders are on one file system, where the test would not
    // exercise a move between file systems, so it removes its folder and skips.
    if (here.device == there.device) {
        QDir(other).removeRecursively();
        GTEST_SKIP() << "/dev/shm is on the test's own file system";
    }
    qbtest::WriteFile(box.file("big.bin"), QByteArray(300000, 'z'));
    qbtest::WriteFile(other + "/taken.bin", "taken");
    QList<uint32_t> results;
    // The same source is listed twice. Its first move meets an existing target and fails with 183,
    // and the second copies it into a new "sub" folder. Afterwards the source is gone, so an
    // earlier failed item does not stop a later one from removing it.
    const int r = ShellFileOperation(0, {box.file("big.bin"), box.file("big.bin")},
                                     {other + "/taken.bin", other + "/sub/big.bin"},
                                     FOF_MULTIDESTFILES, &results);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(results.value(0), 183u);
    EXPECT_EQ(qbtest::ReadFile(other + "/taken.bin"), QByteArray("taken"));
    EXPECT_EQ(results.value(1), 0u);
    EXPECT_EQ(qbtest::ReadFile(other + "/sub/big.bin"), QByteArray(300000, 'z'));
    EXPECT_FALSE(Exists(box.file("big.bin")));
    // EXPECT failures do not end the test, so this cleanup of the /dev/shm folder still runs after
    // them.
    QDir(other).removeRecursively();
}

TEST(CreateShortCut, LinkFileNamesAndNoOverwrite) {
    qbtest::Sandbox box;
    qbtest::WriteFile(box.file("photo.jpg"), "jpeg");
    const QString target = box.outside() + "/sentinel.txt";
    // With 1, the extension is replaced by .desktop; with 0, .desktop is appended to the whole
    // name.
    EXPECT_EQ(ShortCutFileName("/x/photo.jpg", 1), "/x/photo.desktop");
    EXPECT_EQ(ShortCutFileName("/x/photo.jpg", 0), "/x/photo.jpg.desktop");
    EXPECT_EQ(CreateShortCut(box.file("photo.jpg"), target, 1), 0);
    const QString text = qbtest::ReadFile(box.file("photo.desktop"));
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nType=Link\n"));
    EXPECT_TRUE(text.contains("\nName=sentinel.txt\n"));
    EXPECT_TRUE(text.contains("\nURL=file://" + target + "\n")) << text.toStdString();
    // A second shortcut of the same name fails and leaves the first one as it was.
    EXPECT_EQ(CreateShortCut(box.file("photo.jpg"), box.file("other"), 1), 1);
    EXPECT_EQ(qbtest::ReadFile(box.file("photo.desktop")), text.toUtf8());
    EXPECT_EQ(qbtest::ReadFile(box.file("photo.jpg")), QByteArray("jpeg"));
}

TEST(Links, SymbolicAndHardLinksNeverReplace) {
    qbtest::Sandbox box;
    qbtest::WriteFile(box.file("master.jpg"), "m");
    qbtest::WriteFile(box.file("copy.jpg"), "c");
    // Each create call takes the new link's path first and its target second. An existing file at
    // the link path gives 183 and is not replaced.
    EXPECT_EQ(CreateSymbolicLinkTo(box.file("copy.jpg"), box.file("master.jpg")), 183u);
    EXPECT_EQ(CreateHardLinkTo(box.file("copy.jpg"), box.file("master.jpg")), 183u);
    EXPECT_EQ(qbtest::ReadFile(box.file("copy.jpg")), QByteArray("c"));
    // The link's missing parent folder "l" is created along with the link.
    EXPECT_EQ(CreateSymbolicLinkTo(box.file("l/sym.jpg"), box.file("master.jpg")), 0u);
    EXPECT_EQ(QFileInfo(box.file("l/sym.jpg")).symLinkTarget(), box.file("master.jpg"));
    EXPECT_EQ(CreateHardLinkTo(box.file("l/hard.jpg"), box.file("master.jpg")), 0u);
    // GetFileInfo fills Windows-style structures; after the hard link, the target reports two
    // links.
    WIN32_FILE_ATTRIBUTE_DATA facts;
    BY_HANDLE_FILE_INFORMATION h;
    GetFileInfo(box.file("master.jpg"), &facts, &h);
    EXPECT_EQ(h.nNumberOfLinks, 2u);

    // The probe returns 0 for a folder where a symbolic link can be made. The listing, which
    // includes hidden and system entries, shows that the probe leaves nothing behind, and a
    // missing folder gives a non-zero result.
    EXPECT_EQ(CanCreateSymbolicLink(box.work(), 0), 0u);
    EXPECT_EQ(QDir(box.work())
                  .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"copy.jpg", "l", "master.jpg"}));
    EXPECT_NE(CanCreateSymbolicLink(box.file("missing"), 0), 0u);
}

TEST(ShellOps, ErrorTextsRightsAndThisPc) {
    EXPECT_EQ(GetSystemErrorText(2, 9), "The system cannot find the file specified.");
    // A code with no known text yields a null QString rather than a placeholder.
    EXPECT_EQ(GetSystemErrorText(0x1234567, 0), QString());
    // With a path that does not exist, the rights function returns false; an empty object name
    // gives 87.
    EXPECT_FALSE(ExtendUsersGroupRights("/nonexistent"));
    EXPECT_EQ(AddAceToObjectsSecurityDescriptor("", 1, "S-1-5-32-545", 0, 2, 0x10000000, 1, 4),
              87u);
    // With true, a fixed shell name is returned; with false, a non-empty name.
    EXPECT_EQ(GetThisPcName(true), "::{20D04FE0-3AEA-1069-A2D8-08002B30309D}");
    EXPECT_FALSE(GetThisPcName(false).isEmpty());
}

TEST(ExeDefaultProgramForFile, AssociatedProgramOrTheOpener) {
    qbtest::Sandbox box;
    // A desktop entry in this test's XDG folders, registered for PPM images.
    const QString marker = box.file("opened-with");
    const QString script = box.file("viewer.sh");
    // The marker appears whole (written aside, then renamed): the test polls for it.
    qbtest::WriteFile(script, QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1.part' && "
                                             "mv '%1.part' '%1'\n")
                                  .arg(marker)
                                  .toUtf8());
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The desktop entry and the default-application list go into the folders named by
    // XDG_DATA_HOME and XDG_CONFIG_HOME, so the association for image/x-portable-pixmap comes from
    // files the test wrote.
    const QString apps = qEnvironmentVariable("XDG_DATA_HOME") + "/applications";
    qbtest::WriteFile(apps + "/qbtest-viewer.desktop",
                      QStringLiteral("[Desktop Entry]\nType=Application\nName=V\nExec=%1 %f\n")
                          .arg(script)
                          .toUtf8());
    qbtest::WriteFile(qEnvironmentVariable("XDG_CONFIG_HOME") + "/mimeapps.list",
                      "[Default Applications]\nimage/x-portable-pixmap=qbtest-viewer.desktop\n");
    // The extension is accepted with or without its dot, and the result is the program path from
    // the entry's Exec line, without the %f field code. An extension with no association gives a
    // null text.
    EXPECT_EQ(GetAssociatedExe(".ppm"), script);
    EXPECT_EQ(GetAssociatedExe("ppm"), script);
    EXPECT_EQ(GetAssociatedExe(".qb-unknown-ext"), QString());

    QStringList opened;
    // The opener is the fallback the call uses when it runs no program. This one records the paths
    // it receives and reports success.
    SetFileOpener([&](const QString &p) {
        opened << p;
        return true;
    });
    // A space in the name checks that the path reaches the script as one argument.
    const QString image = box.file("a b.ppm");
    qbtest::WriteFile(image, "P3\n1 1\n255\n0 0 0\n");
    // A false return means the file was handed on. The program runs in another process, so the
    // test polls for the marker for up to 20 seconds.
    EXPECT_FALSE(ExeDefaultProgramForFile(image, true));
    QElapsedTimer t;
    t.start();
    while (!QFileInfo::exists(marker) && t.elapsed() < 20000) QThread::msleep(5);
    EXPECT_EQ(qbtest::ReadFile(marker), image.toUtf8());
    // The opener was not called, because a registered program handled the file.
    EXPECT_TRUE(opened.isEmpty());

    // No registered program: the opener gets the file; without the flag too.
    EXPECT_FALSE(ExeDefaultProgramForFile(box.file("x.qb-unknown-ext"), true));
    EXPECT_FALSE(ExeDefaultProgramForFile(box.file("y.ppm"), false));
    EXPECT_EQ(opened, QStringList({box.file("x.qb-unknown-ext"), box.file("y.ppm")}));
    // When the opener fails, the call returns true.
    SetFileOpener([](const QString &) { return false; });
    EXPECT_TRUE(ExeDefaultProgramForFile(box.file("z.txt"), false));
    // An empty function clears the opener set by this test.
    SetFileOpener({});
}
