/*
 * Checks path helpers and the mount table reader: folder tests on whole components, parsing of
 * mountinfo lines with their octal escapes and flags, choosing the mount that holds a path,
 * reading a table file again after its text changes, and taking the server out of network mount
 * sources. Most tests use a fixed table, and one reads the live table of the running system.
 */
#include "platform/FileNames.h"
#include "platform/Paths.h"
#include "support/TestEnv.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace platform;

TEST(Paths, FolderHoldsPathOnlyOnWholeComponents) {
    struct Case {
        const char *path;
        const char *folder;
        bool inside;
    };
    // A folder holds a path only at a component boundary, so /mnt/a holds /mnt/a/x but not
    // /mnt/ab; case matters, a trailing separator on either side is ignored, and a relative path
    // or an empty folder never matches.
    const Case cases[] = {
        {"/mnt/a", "/mnt/a", true},   {"/mnt/a/x", "/mnt/a", true},
        {"/mnt/ab", "/mnt/a", false}, {"/mnt/ab/x", "/mnt/a", false},
        {"/mnt/a/", "/mnt/a", true},  {"/mnt/a", "/mnt/a/", true},
        {"/anything", "/", true},     {"/", "/", true},
        {"/Mnt/a", "/mnt/a", false},  {"/mnt", "/mnt/a", false},
        {"relative/x", "/", false},   {"/x", "", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PathIsInFolder(QString::fromUtf8(c.path), QString::fromUtf8(c.folder)), c.inside)
            << c.path << " in " << c.folder;
    EXPECT_TRUE(SamePath("/a/b/", "/a/b"));
    EXPECT_FALSE(SamePath("/a/B", "/a/b"));
    // Stripping separators stops at the root, so a path made only of separators keeps one.
    EXPECT_EQ(WithoutTrailingSeparator("///"), "/");
}

namespace {
// A desktop's table, trimmed: escapes, optional fields, pseudo and network mounts, a stacked mount.
const char kMountInfo[] =
    "22 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw,errors=remount-ro\n"
    "23 22 0:21 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw\n"
    "24 22 0:22 / /sys rw,nosuid shared:2 - sysfs sysfs rw\n"
    "25 22 0:5 / /dev rw,nosuid shared:8 - devtmpfs udev rw,size=8000000k\n"
    "26 24 0:27 / /sys/fs/cgroup rw shared:9 - cgroup2 cgroup2 rw\n"
    "27 22 0:25 / /run rw,nosuid,noexec shared:5 - tmpfs tmpfs rw,size=1600000k\n"
    "28 22 0:40 / /tmp rw shared:20 - tmpfs tmpfs rw\n"
    "29 22 259:3 / /home rw,relatime shared:30 - ext4 /dev/nvme0n1p3 rw\n"
    "30 22 8:17 / /media/usb\\040stick rw,nosuid master:4 - vfat /dev/sdb1 rw,fmask=0022\n"
    "31 22 0:50 / /mnt/nas rw,relatime shared:40 - cifs //nas/photos rw,vers=3.0\n"
    "32 22 0:51 / /mnt/a ro,relatime - nfs4 server.lan:/export/a rw\n"
    "33 22 8:33 / /mnt/ab rw - ext4 /dev/sdc1 rw\n"
    "34 22 0:52 / /mnt/auto rw - autofs systemd-1 rw\n"
    "35 22 8:49 / /mnt/auto rw - ext4 /dev/sdd1 rw\n"
    "36 27 0:60 / /run/user/1000 rw - tmpfs tmpfs rw\n"
    "37 22 8:65 /sub\\134dir /weird\\011tab\\012nl rw - ext4 /dev/sde1 rw\n"
    "garbage line without the separator\n"
    "38 22 x:1 / /bad rw - ext4 /dev/x rw\n"
    "39 22 8:81 / /raw\\377name rw - ext4 /dev/sdf1 rw\n";
} // namespace

TEST(Paths, MountInfoFieldsEscapesAndFlags) {
    const QList<MountEntry> m = ParseMountInfo(kMountInfo);
    // Of nineteen lines, the one without the dash separator and the one with a non-numeric major
    // number are dropped, leaving 17, so index 8 is the USB stick, 15 the escaped root and 16 the
    // raw-byte name.
    ASSERT_EQ(m.size(), 17); // two malformed lines skipped
    EXPECT_EQ(m[0].MountPoint, "/");
    EXPECT_EQ(m[0].Source, "/dev/nvme0n1p2");
    EXPECT_EQ(m[0].Major, 259u);
    EXPECT_EQ(m[0].Minor, 2u);
    EXPECT_EQ(m[0].FileSystem, "ext4");
    // The octal escapes stand for space (040), backslash (134), tab (011) and newline (012).
    EXPECT_EQ(m[8].MountPoint, "/media/usb stick");
    EXPECT_EQ(m[15].Root, "/sub\\dir");
    EXPECT_EQ(m[15].MountPoint, "/weird\ttab\nnl");
    // A byte that is not UTF-8 survives as its lone surrogate and back.
    EXPECT_EQ(NameToBytes(m[16].MountPoint), QByteArray("/raw\xFFname"));
    // Read-only follows the per-mount options: /mnt/a has ro there, although its superblock
    // options say rw.
    EXPECT_TRUE(m[10].ReadOnly);
    EXPECT_FALSE(m[11].ReadOnly);

    QStringList pseudo, network;
    for (const MountEntry &e : m) {
        if (e.Pseudo) pseudo << e.MountPoint;
        if (e.Network) network << e.MountPoint;
    }
    // tmpfs at /run and below it counts as pseudo and tmpfs at /tmp does not; the cifs and nfs4
    // sources count as network.
    EXPECT_EQ(pseudo, QStringList({"/proc", "/sys", "/dev", "/sys/fs/cgroup", "/run", "/mnt/auto",
                                   "/run/user/1000"}));
    EXPECT_EQ(network, QStringList({"/mnt/nas", "/mnt/a"}));
    EXPECT_TRUE(m[12].AutoMount);
}

TEST(Paths, MountOfPathIsTheLongestWholeComponentPrefix) {
    const QList<MountEntry> m = ParseMountInfo(kMountInfo);
    struct Case {
        const char *path;
        const char *mountPoint;
    };
    // Prefixes must end on a component boundary, so /homework/x and /mnt/abc fall back to the root
    // mount.
    const Case cases[] = {
        {"/home/u/pic.jpg", "/home"},
        {"/homework/x", "/"},
        {"/mnt/a/f", "/mnt/a"},
        {"/mnt/ab/f", "/mnt/ab"},
        {"/mnt/abc", "/"},
        {"/media/usb stick/DCIM", "/media/usb stick"},
        {"/run/user/1000/x", "/run/user/1000"},
        {"/tmp", "/tmp"},
        {"/", "/"},
    };
    for (const Case &c : cases) {
        const int i = IndexOfMountForPath(m, QString::fromUtf8(c.path));
        ASSERT_GE(i, 0) << c.path;
        EXPECT_EQ(m[i].MountPoint, QString::fromUtf8(c.mountPoint)) << c.path;
    }
    // The disk mounted over the automount point hides it.
    EXPECT_EQ(m[IndexOfMountForPath(m, "/mnt/auto/x")].FileSystem, "ext4");
    // A relative path or an empty table yields -1.
    EXPECT_EQ(IndexOfMountForPath(m, "relative/x"), -1);
    EXPECT_EQ(IndexOfMountForPath({}, "/x"), -1);
}

TEST(Paths, LiveMountTableHoldsTheRoot) {
    const QList<MountEntry> m = ReadMountInfo();
    ASSERT_FALSE(m.isEmpty());
    EXPECT_GE(IndexOfMountForPath(m, "/"), 0);
    EXPECT_EQ(MountPointOfPath("/proc/self"), "/proc");
    // A table file that cannot be read yields an empty list.
    EXPECT_TRUE(ReadMountInfo("/nonexistent/mountinfo").isEmpty());
}

// A table read again is parsed again when its text changed, whatever was read before it.
TEST(Paths, MountTableReadAgainFollowsItsText) {
    qbtest::TempDir dir;
    const QString table = dir.file("mountinfo"), other = dir.file("other");
    const QByteArray first = "20 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw\n"
                             "30 20 8:17 / /media/usb rw - vfat /dev/sdb1 rw\n";
    const QByteArray second = first + "31 20 8:33 / /media/card ro - exfat /dev/sdc1 ro\n";
    qbtest::WriteFile(table, first);
    qbtest::WriteFile(other, second);
    const QList<MountEntry> a = ReadMountInfo(table);
    ASSERT_EQ(a.size(), 2);
    // The unchanged file gives the same count again, and a second file must give its own entries
    // whether its text differs or matches, so results follow the text read and not the path or the
    // previous read.
    EXPECT_EQ(ReadMountInfo(table).size(), 2);
    EXPECT_EQ(ReadMountInfo(other).size(), 3); // another file of other text
    qbtest::WriteFile(other, first);
    EXPECT_EQ(ReadMountInfo(other).size(), 2); // another file of the same text
    // After a rewrite the added read-only card must appear, and after removal the list must be
    // empty, not the earlier result.
    qbtest::WriteFile(table, second);
    const QList<MountEntry> b = ReadMountInfo(table);
    ASSERT_EQ(b.size(), 3);
    EXPECT_EQ(b[2].MountPoint, "/media/card");
    EXPECT_TRUE(b[2].ReadOnly);
    QFile::remove(table);
    EXPECT_TRUE(ReadMountInfo(table).isEmpty());
}

TEST(Paths, ServerOfNetworkSources) {
    // The server comes from SMB //server/share, from host:/path with any user@ dropped, from a
    // bracketed IPv6 address without its brackets and from a URL's host; an empty source gives an
    // empty server.
    const std::pair<const char *, const char *> cases[] = {
        {"//nas/photos", "nas"},     {"//NAS.lan/x y", "NAS.lan"},
        {"nas:/export", "nas"},      {"user@host:/dir", "host"},
        {"[fe80::1]:/x", "fe80::1"}, {"https://dav.example/r", "dav.example"},
        {"//user@srv/share", "srv"}, {"", ""},
    };
    for (const auto &[source, server] : cases)
        EXPECT_EQ(ServerOfNetworkSource(QString::fromUtf8(source)), QString::fromUtf8(server))
            << source;
}
