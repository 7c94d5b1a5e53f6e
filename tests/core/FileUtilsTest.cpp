/*
 * Exercises the file helpers against real files built in a sandbox or temporary folder: recursive
 * listing with depth, mask, exclusions and symbolic links; size, identity, error and time queries
 * through Windows-style records; parent-folder lookup; unique name generation; and forced copying
 * with folder creation. Each test builds its own tree first and then checks the helpers' results.
 * Listings are compared as paths relative to the tree's top and sorted, so the order in which a
 * helper returns entries never matters.
 */
#include "core/FileUtils.h"

#include "support/Sandbox.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Takes the list by value, so the caller's list keeps its order and only the returned copy is
// sorted.
QStringList Sorted(QStringList l) {
    std::sort(l.begin(), l.end());
    return l;
}

// Strips the top folder and one separator from each path, so with top "/t/l" the path
// "/t/l/sub/b.JPG" becomes "sub/b.JPG". Every path must start with top followed by a separator.
QStringList Relative(const QString &top, const QStringList &paths) {
    QStringList out;
    for (const QString &p : paths) out << p.mid(top.size() + 1);
    return Sorted(out);
}

} // namespace

TEST(ListDirContent, DepthMaskExclusionsAndLinks) {
    qbtest::Sandbox box;
    const QString top = box.file("l");
    qbtest::WriteFile(top + "/a.jpg", "a");
    qbtest::WriteFile(top + "/README", "r");
    qbtest::WriteFile(top + "/.hidden", "h");
    qbtest::WriteFile(top + "/x.jpg/inner.txt", "i"); // a folder whose name matches the mask
    qbtest::WriteFile(top + "/sub/b.JPG", "b");
    qbtest::WriteFile(top + "/sub/deep/c.png", "c");
    qbtest::WriteFile(top + "/skip/d.png", "d");
    // One link points to a folder outside the tree and one to a file inside it. The expectations
    // below report the file link as a file, while the folder link appears neither as a folder nor
    // with any entries beneath it.
    QFile::link(box.outside(), top + "/folder-link");
    QFile::link(top + "/a.jpg", top + "/file-link.jpg");

    QStringList files, folders;
    // Depth -1 descends without limit. The mask "*.*" still matches dotless names such as
    // "README", and the folder "x.jpg" is reported as a folder.
    ListDirContent(top, &files, &folders, -1, "*.*");
    EXPECT_EQ(Relative(top, files),
              Sorted({".hidden", "README", "a.jpg", "file-link.jpg", "skip/d.png", "sub/b.JPG",
                      "sub/deep/c.png", "x.jpg/inner.txt"}));
    EXPECT_EQ(Relative(top, folders), Sorted({"skip", "sub", "sub/deep", "x.jpg"}));

    files.clear();
    folders.clear();
    // Depth 0 reports only the top level: its own files and its direct subfolders, with nothing
    // from inside them.
    ListDirContent(top, &files, &folders, 0, "*");
    EXPECT_EQ(Relative(top, files), Sorted({".hidden", "README", "a.jpg", "file-link.jpg"}));
    EXPECT_EQ(Relative(top, folders), Sorted({"skip", "sub", "x.jpg"}));

    // The mask applies to folders too: only "x.jpg" is entered.
    files.clear();
    folders.clear();
    // "x.jpg" matches the mask and is listed, but its "inner.txt" does not match, so no file from
    // it is reported. "sub" does not match, so its "b.JPG" is never reached.
    ListDirContent(top, &files, &folders, -1, "*.jpg");
    EXPECT_EQ(Relative(top, files), Sorted({"a.jpg", "file-link.jpg"}));
    EXPECT_EQ(Relative(top, folders), QStringList{"x.jpg"});

    // Exclusions are given as full paths, not as paths relative to the top.
    const QStringList excluded = Sorted({top + "/skip", top + "/sub/deep"});
    files.clear();
    // Passing nullptr for folders collects files only. Excluding "sub/deep" drops "c.png" but
    // keeps "b.JPG" from its parent "sub", and excluding "skip" drops "d.png".
    ListDirContent(top, &files, nullptr, -1, "*.*", &excluded);
    EXPECT_EQ(Relative(top, files), Sorted({".hidden", "README", "a.jpg", "file-link.jpg",
                                            "sub/b.JPG", "x.jpg/inner.txt"}));
}

TEST(FileFacts, SizesErrorsAndHandleFacts) {
    qbtest::TempDir dir;
    qbtest::WriteFile(dir.file("f.bin"), QByteArray(1234, 'x'));
    WIN32_FILE_ATTRIBUTE_DATA facts;
    BY_HANDLE_FILE_INFORMATION handle;
    // Preset to 99 so the check below proves that a successful call writes 0 instead of leaving
    // the value untouched.
    uint32_t error = 99;
    // Returns the size in bytes and fills each non-null out-parameter; the last one receives the
    // error code.
    EXPECT_EQ(GetFileInfo(dir.file("f.bin"), &facts, &handle, nullptr, nullptr, nullptr, &error),
              1234);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(facts.nFileSizeLow, 1234u);
    EXPECT_EQ(handle.nNumberOfLinks, 1u);
    // A hard link shares the identity (volume and index) and counts two links.
    ASSERT_EQ(
        ::link(dir.file("f.bin").toUtf8().constData(), dir.file("hard.bin").toUtf8().constData()),
        0);
    BY_HANDLE_FILE_INFORMATION other;
    GetFileInfo(dir.file("hard.bin"), nullptr, &other);
    // Re-read after the hard link exists, so both records describe the same file at the same
    // moment.
    GetFileInfo(dir.file("f.bin"), nullptr, &handle);
    EXPECT_EQ(other.nNumberOfLinks, 2u);
    EXPECT_EQ(other.nFileIndexLow, handle.nFileIndexLow);
    EXPECT_EQ(other.nFileIndexHigh, handle.nFileIndexHigh);
    EXPECT_EQ(other.dwVolumeSerialNumber, handle.dwVolumeSerialNumber);
    // A missing file in an existing folder and a missing parent folder both return -1, but they
    // report different error codes.
    EXPECT_EQ(GetFileInfo(dir.file("missing"), nullptr, nullptr, nullptr, nullptr, nullptr, &error),
              -1);
    EXPECT_EQ(error, 2u);
    EXPECT_EQ(GetFileInfo(dir.file("nofolder/missing"), nullptr, nullptr, nullptr, nullptr, nullptr,
                          &error),
              -1);
    EXPECT_EQ(error, 3u);
    // A folder gives size 0 with its attribute record filled, yet asking for its handle record
    // fails with -1.
    EXPECT_EQ(GetFileInfo(dir.path(), &facts), 0);
    EXPECT_TRUE(facts.dwFileAttributes & 0x10);
    EXPECT_EQ(GetFileInfo(dir.path(), nullptr, &handle), -1);

    QStringList report{dir.file("f.bin"), dir.file("missing")};
    // Rewrites each entry in place by appending the separator and then either the size or "Error="
    // with the code from the failed lookup.
    FilesReport(report, "\t");
    EXPECT_EQ(report,
              QStringList({dir.file("f.bin") + "\t1234", dir.file("missing") + "\tError=2"}));

    qbtest::WriteFile(dir.file("s/one"), QByteArray(10, 'a'));
    qbtest::WriteFile(dir.file("s/deep/two"), QByteArray(5, 'a'));
    QFile::link(dir.file("f.bin"), dir.file("s/link"));
    // Without recursion only "one" counts (10); with recursion "deep/two" adds 5 for 15. The link
    // to the 1234-byte file adds nothing either way, and a missing folder gives 0.
    EXPECT_EQ(GetDirSize(dir.file("s"), false), 10u);
    EXPECT_EQ(GetDirSize(dir.file("s"), true), 15u);
    EXPECT_EQ(GetDirSize(dir.file("missing"), true), 0u);
}

TEST(FileFacts, TimesRoundTripAndFindData) {
    qbtest::TempDir dir;
    qbtest::WriteFile(dir.file("t"), "t");
    // The write time carries an added low-order offset, so the round trip checks that the low
    // digits survive, not just the coarse part.
    const platform::FILETIME write = platform::FileTimeRecord(132000000000000000ull + 1234500);
    const platform::FILETIME access = platform::FileTimeRecord(131000000000000000ull);
    // Creation time is passed as nullptr; the return value is an error code, 0 on success.
    ASSERT_EQ(SetFileTimes(dir.file("t"), nullptr, &access, &write), 0u);
    platform::FILETIME gotWrite, gotAccess;
    GetFileInfo(dir.file("t"), nullptr, nullptr, nullptr, &gotWrite, &gotAccess);
    EXPECT_EQ(platform::FileTimeValue(gotWrite), platform::FileTimeValue(write));
    EXPECT_EQ(platform::FileTimeValue(gotAccess), platform::FileTimeValue(access));
    // A missing time leaves the file's one unchanged.
    ASSERT_EQ(SetFileTimes(dir.file("t"), nullptr, nullptr, &access), 0u);
    GetFileInfo(dir.file("t"), nullptr, nullptr, nullptr, &gotWrite, &gotAccess);
    EXPECT_EQ(platform::FileTimeValue(gotAccess), platform::FileTimeValue(access));
    // A missing file gives the same error code that GetFileInfo reports for it.
    EXPECT_EQ(SetFileTimes(dir.file("missing"), nullptr, nullptr, &write), 2u);

    WIN32_FILE_ATTRIBUTE_DATA facts;
    GetFileInfo(dir.file("t"), &facts);
    WIN32_FIND_DATAW find;
    // These fields are preset to non-empty values so the checks show InitFindData clears them.
    find.dwReserved0 = 7;
    find.cAlternateFileName = "X";
    // A 300-character name is cut to 260 units; the size copied from the record is the one byte of
    // "t".
    InitFindData(find, facts, QString(300, 'n'));
    EXPECT_EQ(find.cFileName.size(), 260);
    EXPECT_EQ(find.dwReserved0, 0u);
    EXPECT_TRUE(find.cAlternateFileName.isEmpty());
    EXPECT_EQ(find.nFileSizeLow, 1u);
}

TEST(FileUtils, ParentsAndEmptyFolders) {
    qbtest::TempDir dir;
    QDir().mkpath(dir.file("a/b"));
    // Walks up to the nearest existing folder: only "a/b" exists of "a/b/c/d.txt". An existing
    // folder returns itself, and the relative path here gives an empty string.
    EXPECT_EQ(ExistingParentDir(dir.file("a/b/c/d.txt")), dir.file("a/b"));
    EXPECT_EQ(ExistingParentDir(dir.file("a")), dir.file("a"));
    EXPECT_EQ(ExistingParentDir("relative/name"), QString());
    // Drops the given number of trailing components: 0 keeps the path, 2 turns "/a/b/c" into "/a",
    // and more levels than the path has gives an empty string.
    EXPECT_EQ(ExtractParentDir("/a/b/c", 0), "/a/b/c");
    EXPECT_EQ(ExtractParentDir("/a/b/c", 2), "/a");
    EXPECT_EQ(ExtractParentDir("/a/b/c", 5), QString());
    // Both a missing folder and an empty one count as true; "a" holds "b", so it is false.
    EXPECT_TRUE(IsDirEmptyOrMissing(dir.file("missing")));
    EXPECT_TRUE(IsDirEmptyOrMissing(dir.file("a/b")));
    EXPECT_FALSE(IsDirEmptyOrMissing(dir.file("a")));
}

TEST(UniqueFileName, CountsFromTwoAndCountsLinksAsTaken) {
    qbtest::TempDir dir;
    // Counting starts at " (2)" even though "photo.jpg" itself does not exist. With false only the
    // name is returned; with true the full path is returned.
    EXPECT_EQ(UniqueFileName(dir.file("photo.jpg"), false), "photo (2).jpg");
    qbtest::WriteFile(dir.file("photo (2).jpg"), "x");
    EXPECT_EQ(UniqueFileName(dir.file("photo.jpg"), false), "photo (3).jpg");
    // A dangling link still counts as taken, so "(3)" is skipped.
    QFile::link(dir.file("nowhere"), dir.file("photo (3).jpg"));
    EXPECT_EQ(UniqueFileName(dir.file("photo.jpg"), true), dir.file("photo (4).jpg"));
    // A dotless name gets the suffix at its end, and the dot in the folder "v1.2" is not taken as
    // the start of an extension.
    EXPECT_EQ(UniqueFileName(dir.file("README"), false), "README (2)");
    EXPECT_EQ(UniqueFileName(dir.file("v1.2/name"), false), "name (2)");
}

TEST(CopyFileForce, CreatesFoldersAndNeverLosesTheTarget) {
    qbtest::Sandbox box;
    qbtest::WriteFile(box.file("src.jpg"), "source");
    // Missing target folders are created along the way.
    EXPECT_EQ(CopyFileForce(box.file("src.jpg"), box.file("new/sub/x.jpg"), true), 0u);
    EXPECT_EQ(qbtest::ReadFile(box.file("new/sub/x.jpg")), QByteArray("source"));
    qbtest::WriteFile(box.file("other.jpg"), "other");
    // With the third argument true an existing target is refused with a nonzero code and its
    // content is kept; with false it is overwritten.
    EXPECT_EQ(CopyFileForce(box.file("src.jpg"), box.file("other.jpg"), true), 183u);
    EXPECT_EQ(qbtest::ReadFile(box.file("other.jpg")), QByteArray("other"));
    EXPECT_EQ(CopyFileForce(box.file("src.jpg"), box.file("other.jpg"), false), 0u);
    EXPECT_EQ(qbtest::ReadFile(box.file("other.jpg")), QByteArray("source"));
    // A missing source creates no target folder.
    EXPECT_NE(CopyFileForce(box.file("gone/src.jpg"), box.file("made/x.jpg"), true), 0u);
    EXPECT_FALSE(QFileInfo::exists(box.file("made")));
    // Only the two copies and their folders are left: no temporary files beside them.
    EXPECT_EQ(
        QDir(box.work()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(),
        3);
    // Fails with code 3 when a path component is an existing file, and returns 0 once every level
    // of "p/q/r" is created. These calls run after the entry count above, so "p" is not counted
    // there.
    EXPECT_EQ(ForceDirectoriesErr(box.file("src.jpg/sub")), 3u);
    EXPECT_EQ(ForceDirectoriesErr(box.file("p/q/r")), 0u);
    EXPECT_TRUE(QFileInfo(box.file("p/q/r")).isDir());
}
