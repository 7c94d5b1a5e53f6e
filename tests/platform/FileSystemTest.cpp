/*
 * Tests the platform file system layer against Windows-style expectations: find masks, folder
 * handles that list and open entries without following symbolic links, paths longer than PATH_MAX,
 * renames that never replace, attributes derived from mode and name, and copies of sparse files.
 * Errors come back as Windows codes, such as 183 for an existing target, the same values the errno
 * mapping produces.
 */
#include "platform/FileSystem.h"

#include "platform/FileNames.h"
#include "platform/FileRead.h"

#include "support/Sandbox.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

using namespace platform;

TEST(FindMask, WindowsListingRules) {
    struct Case {
        const char *name, *mask;
        bool match;
    } cases[] = {
        {"README", "*.*", true},      {"a.jpg", "*.*", true},       {".hidden", "*", true},
        {"a.JPG", "*.jpg", true},     {"a.jpeg", "*.jpg", false},   {"a.jpg.txt", "*.jpg", false},
        {"abc", "a?c", true},         {"ac", "a?c", false},         {"photo", "photo.*", true},
        {"photo.x", "photo.*", true}, {"photos", "photo.*", false}, {"x", "", true},
        {"aXbXc", "a*b*c", true},     {"aXbXd", "a*b*c", false},    {"ÉTÉ.png", "été.*", true},
    };
    // Masks follow Windows listing rules: "*.*" and "photo.*" also match names with no dot, an
    // extension must match whole, case is ignored even for É and é, and an empty mask matches
    // everything.
    for (const Case &c : cases)
        EXPECT_EQ(MatchFindMask(QString::fromUtf8(c.name), QString::fromUtf8(c.mask)), c.match)
            << c.name << " " << c.mask;
}

TEST(DirHandle, TypesWithoutFollowingLinks) {
    qbtest::Sandbox box;
    qbtest::WriteFile(box.file("f"), "1");
    QDir().mkpath(box.file("d"));
    QFile::link(box.outside(), box.file("l"));
    const QByteArray odd("\xff\xfe-odd");
    // The odd name is built from bytes that are not UTF-8, so it reaches the disk through the
    // lone-surrogate mapping.
    ASSERT_EQ(WriteNewFile(box.work() + '/' + NameFromBytes(odd), "2"), 0u); // not UTF-8
    // A second WriteNewFile on an existing name fails with 183.
    EXPECT_EQ(WriteNewFile(box.file("f"), "again"), 183u);

    uint32_t err = 0;
    DirHandle h = DirHandle::Open(box.work(), false, &err);
    ASSERT_TRUE(h.IsValid());
    std::vector<DirEntry> entries;
    ASSERT_EQ(h.ReadAll(entries), 0u);
    // QString ordering puts "d", "f" and "l" first and the odd name last, since its first unit
    // U+DCFF is above every ASCII letter.
    std::sort(entries.begin(), entries.end(),
              [](const DirEntry &a, const DirEntry &b) { return a.name < b.name; });
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].type, EntryType::Dir);
    EXPECT_EQ(entries[1].type, EntryType::File);
    EXPECT_EQ(entries[2].type, EntryType::Link);
    EXPECT_EQ(entries[3].type, EntryType::File);
    EXPECT_EQ(NameToBytes(entries[3].name), odd);

    // A link is never opened as a folder, by path or as a child.
    EXPECT_FALSE(DirHandle::Open(box.file("l"), false, &err).IsValid());
    // Without following links, opening a link as a folder fails and leaves 1921 in err; passing
    // true follows it to the outside folder.
    EXPECT_EQ(err, 1921u);
    EXPECT_FALSE(h.OpenChild("l", &err).IsValid());
    EXPECT_TRUE(h.OpenChild("d", &err).IsValid());
    EXPECT_TRUE(DirHandle::Open(box.file("l"), true, &err).IsValid());
    FileFacts f;
    ASSERT_EQ(h.ChildFacts("l", f), 0u);
    EXPECT_TRUE(f.isLink);
    // ChildFacts reports the link itself, flagged as a reparse point, not its target.
    EXPECT_TRUE(f.attributes & FA_REPARSE_POINT);
    EXPECT_EQ(h.RemoveChildDir("l"), 3u) << "rmdir of a link must fail, not follow";
    EXPECT_EQ(h.UnlinkChild("l"), 0u);
}

// A file below folders whose path is longer than PATH_MAX: its facts, its folder and its content
// are reached by name all the same, and a path past a missing folder still fails cleanly.
TEST(LongPaths, FactsFoldersAndReadsPastPathMax) {
    qbtest::TempDir dir;
    const QByteArray root = QFile::encodeName(dir.path());
    const QByteArray name(200, 'L');
    int fd = ::open(root.constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    QByteArray path = root;
    // Each folder is made and opened relative to the previous descriptor, so no call gets the
    // whole long name; 25 levels of '/' plus 200 letters add 5025 bytes.
    for (int i = 0; i < 25; ++i) { // about 5,000 bytes
        ASSERT_EQ(::mkdirat(fd, name.constData(), 0755), 0);
        const int next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
        ASSERT_GE(fd, 0);
        path += '/' + name;
    }
    const int f = ::openat(fd, "f.bin", O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(::write(f, "content", 7), 7);
    ::close(f);
    ::close(fd);
    ASSERT_GT(path.size(), PATH_MAX);
    const QString file = platform::NameFromBytes(path + "/f.bin");
    platform::FileFacts facts;
    // GetFileFacts, DirHandle::Open and TReadFile all take the full path past PATH_MAX here.
    ASSERT_EQ(platform::GetFileFacts(file, facts), 0u);
    EXPECT_TRUE(facts.isRegular);
    EXPECT_EQ(facts.size, 7);
    uint32_t error = 1;
    platform::DirHandle folder = platform::DirHandle::Open(platform::NameFromBytes(path), false,
                                                           &error);
    EXPECT_TRUE(folder.IsValid());
    EXPECT_EQ(error, 0u);
    platform::TReadFile reader;
    ASSERT_TRUE(reader.Open(file));
    char buffer[16] = {};
    EXPECT_EQ(reader.ReadAt(0, buffer, sizeof buffer), 7);
    EXPECT_STREQ(buffer, "content");
    EXPECT_NE(platform::GetFileFacts(platform::NameFromBytes(path + "/none/f.bin"), facts), 0u);
    // Removed bottom-up, relative to each parent.
    std::vector<int> fds{::open(root.constData(), O_RDONLY | O_DIRECTORY)};
    // A second chain of descriptors, one per level, lets each folder be removed by name from its
    // parent.
    for (int i = 0; i < 25; ++i) fds.push_back(::openat(fds.back(), name.constData(), O_RDONLY));
    ::unlinkat(fds.back(), "f.bin", 0);
    // fds[i] is level i: it is closed before its name is removed from fds[i - 1], from the deepest
    // folder up to the first.
    for (int i = 25; i > 0; --i) {
        ::close(fds[size_t(i)]);
        ::unlinkat(fds[size_t(i - 1)], name.constData(), AT_REMOVEDIR);
    }
    ::close(fds[0]);
}

TEST(RenameNoReplace, NeverReplacesAndReportsItsCodes) {
    qbtest::Sandbox box;
    qbtest::WriteFile(box.file("a"), "a");
    qbtest::WriteFile(box.file("b"), "b");
    // With the target present the rename fails with 183 and both files keep their content.
    EXPECT_EQ(RenameNoReplace(box.file("a"), box.file("b")), 183u);
    EXPECT_EQ(qbtest::ReadFile(box.file("a")), QByteArray("a"));
    EXPECT_EQ(qbtest::ReadFile(box.file("b")), QByteArray("b"));
    // A missing source gives 2 and a missing target folder 3, the codes ENOENT and ENOTDIR map to.
    EXPECT_EQ(RenameNoReplace(box.file("missing"), box.file("c")), 2u);
    EXPECT_EQ(RenameNoReplace(box.file("a"), box.file("nofolder/c")), 3u);
    EXPECT_EQ(RenameNoReplace(box.file("a"), box.file("c")), 0u);
    EXPECT_EQ(qbtest::ReadFile(box.file("c")), QByteArray("a"));
}

TEST(FileFacts, AttributesFromModeAndName) {
    qbtest::TempDir dir;
    qbtest::WriteFile(dir.file(".dot"), "x");
    qbtest::WriteFile(dir.file("ro"), "x");
    QFile::setPermissions(dir.file("ro"), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    FileFacts f;
    ASSERT_EQ(GetFileFacts(dir.file(".dot"), f), 0u);
    // A leading dot sets FA_HIDDEN; each regular file here also carries FA_ARCHIVE.
    EXPECT_EQ(f.attributes, FA_HIDDEN | FA_ARCHIVE);
    ASSERT_EQ(GetFileFacts(dir.file("ro"), f), 0u);
    EXPECT_EQ(f.attributes, FA_READONLY | FA_ARCHIVE); // read-only even for root
    // A folder reports size 0 and a nonzero creation time.
    ASSERT_EQ(GetFileFacts(dir.path(), f), 0u);
    EXPECT_TRUE(f.isDir);
    EXPECT_EQ(f.size, 0);
    EXPECT_NE(f.creationTime, 0u);
    EXPECT_TRUE(IsMountRoot("/"));
    EXPECT_FALSE(IsMountRoot(dir.path()));
}

// A copy keeps the holes of a sparse file (a table file with a long unwritten tail) and its
// content; a file without holes is copied whole.
TEST(CopyRegularFile, HolesStayHolesAndTheContentIsKept) {
    qbtest::TempDir dir;
    const QString sparse = dir.file("sparse"), copy = dir.file("copy");
    // A 256 MiB file holding 8 KiB at the start and 4 KiB at 100 MiB; resize extends it without
    // writing, leaving the rest as holes.
    const qint64 size = 256 << 20;
    {
        QFile f(sparse);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(8192, 'h'));
        ASSERT_TRUE(f.seek(100 << 20));
        f.write(QByteArray(4096, 'm'));
        ASSERT_TRUE(f.resize(size));
    }
    ASSERT_EQ(CopyRegularFile(sparse, copy, false), 0u);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(copy).constData(), &st), 0);
    EXPECT_EQ(st.st_size, size);
    // st_blocks counts 512-byte units, so the copy must allocate under 4 MiB of its 256 MiB.
    EXPECT_LT(st.st_blocks * 512, 4 << 20) << "the holes were written out";
    QFile f(copy);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.read(8192), QByteArray(8192, 'h'));
    EXPECT_EQ(f.read(8192), QByteArray(8192, '\0'));
    ASSERT_TRUE(f.seek(100 << 20));
    EXPECT_EQ(f.read(4096), QByteArray(4096, 'm'));
    // Reading 8192 bytes from 4096 before the end returns only the 4096 that remain, all zero.
    ASSERT_TRUE(f.seek(size - 4096));
    EXPECT_EQ(f.read(8192), QByteArray(4096, '\0'));
    f.close();

    const QByteArray dense(3 << 20, 'd');
    qbtest::WriteFile(dir.file("dense"), dense);
    // Copying onto the earlier sparse copy must leave exactly the 3 MiB of dense content, so
    // nothing of the old file lingers.
    ASSERT_EQ(CopyRegularFile(dir.file("dense"), copy, false), 0u);
    EXPECT_EQ(qbtest::ReadFile(copy), dense);
}
