/*
 * Checks the platform's parsers and readers of system facts: os-release text, CPU lists, numeric
 * key tables, dpkg status stanzas, free space, block devices, volume labels and serials, file
 * listings, and live CPU, memory and kernel facts. Text parsers take strings directly. Device
 * readers take a root folder, so most tests build a fake /sys and /dev tree of files and symbolic
 * links under a temporary folder. The live test passes an empty QString as root. A return of 0
 * means success, and 2 comes back for a missing path or an unresolvable device.
 */
#include "platform/ErrorCodes.h"
#include "platform/SystemFacts.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace platform;

// Covers double quotes with backslash escapes, single quotes, a comment line, a line without '=',
// an empty key and an empty value. Only NAME, ID, VERSION, PRETTY_NAME and EMPTY survive, making
// five entries.
TEST(SystemFacts, OsReleaseQuotingAndEscapes) {
    const auto v =
        ParseOsRelease("# comment\nNAME=\"Debian GNU/Linux\"\nID=debian\nVERSION='12 (bookworm)'\n"
                       "PRETTY_NAME=\"A \\\"quoted\\\" \\$name\"\nBROKEN\n=x\nEMPTY=\n");
    EXPECT_EQ(v.value("NAME"), "Debian GNU/Linux");
    EXPECT_EQ(v.value("ID"), "debian");
    EXPECT_EQ(v.value("VERSION"), "12 (bookworm)");
    EXPECT_EQ(v.value("PRETTY_NAME"), "A \"quoted\" $name");
    EXPECT_TRUE(v.contains("EMPTY"));
    EXPECT_FALSE(v.contains("BROKEN"));
    EXPECT_EQ(v.size(), 5);
}

TEST(SystemFacts, CpuListsAndNumberTables) {
    struct Case {
        const char *text;
        bool ok;
        std::vector<int> cpus;
    };
    // "0-3,8,10-11" expands to 0,1,2,3,8,10,11. A reversed range, letters, an oversized range and
    // a leading minus are all rejected.
    const Case cases[] = {
        {"0-3,8,10-11\n", true, {0, 1, 2, 3, 8, 10, 11}},
        {"5", true, {5}},
        {"", true, {}},
        {"3-1", false, {}},
        {"a-b", false, {}},
        {"0-99999999", false, {}}, // bounded: a damaged file makes no huge list
        {"-1", false, {}},
    };
    for (const Case &c : cases) {
        // Seeding the vector with 42 proves every call replaces its contents, failing ones
        // included, since no expected list holds 42.
        std::vector<int> cpus{42};
        EXPECT_EQ(ParseCpuList(QString::fromUtf8(c.text), cpus), c.ok) << c.text;
        EXPECT_EQ(cpus, c.cpus) << c.text;
    }
    // MemTotal keeps 16000000 as written, with no kB conversion. The line without a colon and the
    // non-numeric "X: y" are dropped.
    const auto kv = ParseKeyValueNumbers(
        "MemTotal:       16000000 kB\nHugePages_Total:       0\nbad line\nX: y\n");
    EXPECT_EQ(kv.value("MemTotal"), 16000000u);
    EXPECT_TRUE(kv.contains("HugePages_Total"));
    EXPECT_FALSE(kv.contains("X"));
    // An unrecognised machine name yields 0 rather than a guess.
    EXPECT_EQ(MachineBitness("x86_64"), 64);
    EXPECT_EQ(MachineBitness("i686"), 32);
    EXPECT_EQ(MachineBitness("weird"), 0);
}

TEST(SystemFacts, DpkgStanzasOfOnePackageFamily) {
    // Blank lines separate stanzas, and the run of three makes no empty entry. Filtering on "qb"
    // keeps qb and qb-data but not qbx, giving three entries; the last has no trailing newline.
    // Description keeps only its first line.
    const auto e = ParseDpkgStatus(
        "Package: qb\nStatus: install ok installed\nVersion: 1\nDescription: one\n more\n\n"
        "Package: qb-data\nVersion: 2\n\nPackage: qbx\nVersion: 3\n\n\n"
        "Package: qb\nVersion: 4",
        "qb");
    ASSERT_EQ(e.size(), 3);
    EXPECT_EQ(e[0].Description, "one");
    EXPECT_EQ(e[0].Status, "install ok installed");
    EXPECT_EQ(e[1].Package, "qb-data");
    EXPECT_EQ(e[2].Version, "4");
}

// Both variants must agree on total bytes and block size for a real folder. For a missing path
// both return 2, and the timed one leaves TotalBytes at 0.
TEST(SystemFactsThreaded, SpaceOfARealFolderWithAndWithoutTimeLimit) {
    qbtest::TempDir dir;
    SpaceFacts direct, timed;
    ASSERT_EQ(ReadSpace(dir.path(), direct), 0u);
    ASSERT_EQ(ReadSpaceWithTimeout(dir.path(), timed, 10000), 0u);
    EXPECT_GT(direct.TotalBytes, 0u);
    EXPECT_EQ(direct.TotalBytes, timed.TotalBytes);
    EXPECT_EQ(direct.BlockSize, timed.BlockSize);
    EXPECT_EQ(ReadSpace(dir.file("missing"), direct), 2u);
    EXPECT_EQ(ReadSpaceWithTimeout(dir.file("missing"), timed, 10000), 2u);
    EXPECT_EQ(timed.TotalBytes, 0u);
}

namespace {
void Write(const QString &path, const QByteArray &data) {
    qbtest::WriteFile(path, data);
}
// The parent folders are created first so the link can be made. The ASSERT leaves only this helper
// on failure, not the calling test.
void Link(const QString &path, const QString &target) {
    QDir().mkpath(QFileInfo(path).path());
    ASSERT_TRUE(QFile::link(target, path));
}
} // namespace

TEST(SystemFacts, DeviceMapperVolumesLeadToTheirPhysicalDisks) {
    qbtest::TempDir dir;
    const QString root = dir.path();
    // Two SATA disks, an LVM volume on sda2 alone and a striped one over sda3 and sdb1.
    const QString sda = "/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda";
    const QString sdb = "/devices/pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0/block/sdb";
    // Each disk gets a rotational flag, a model and a /sys/block entry linking to its device
    // folder.
    for (const QString &disk : {sda, sdb}) {
        Write(root + "/sys" + disk + "/queue/rotational", "1\n");
        Write(root + "/sys" + disk + "/device/model", "HDD\n");
        Link(root + "/sys/block/" + disk.section('/', -1), ".." + disk);
    }
    for (const QString &part : {sda + "/sda2", sda + "/sda3", sdb + "/sdb1"})
        Write(root + "/sys" + part + "/partition", "1\n");
    // dm-0 and dm-1 carry device numbers 253:0 and 253:1. Their slaves links point at partitions:
    // dm-0 at sda2 alone, dm-1 at sda3 and sdb1.
    const QString dm0 = "/devices/virtual/block/dm-0", dm1 = "/devices/virtual/block/dm-1";
    Write(root + "/sys" + dm0 + "/dev", "253:0\n");
    Write(root + "/sys" + dm1 + "/dev", "253:1\n");
    Link(root + "/sys" + dm0 + "/slaves/sda2",
         "../../../../pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda/sda2");
    Link(root + "/sys" + dm1 + "/slaves/sda3",
         "../../../../pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda/sda3");
    Link(root + "/sys" + dm1 + "/slaves/sdb1",
         "../../../../pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0/block/sdb/sdb1");
    // dm-0 is reachable by number. dm-1 is reachable only by name, through /sys/class/block and
    // the /dev/mapper link resolving to the empty /dev/dm-1.
    Link(root + "/sys/dev/block/253:0", "../../devices/virtual/block/dm-0");
    Link(root + "/sys/class/block/dm-1", "../../devices/virtual/block/dm-1");
    Link(root + "/dev/mapper/vg-striped", "../dm-1");
    Write(root + "/dev/dm-1", "");

    BlockDeviceFacts f;
    // 253:0 leads through its one slave, sda2, to sda. DiskName is therefore sda, PartitionName
    // stays the mapper node dm-0, and DiskCount is 1.
    ASSERT_EQ(ReadBlockDevice(root, 253, 0, "/dev/mapper/vg-root", f), 0u);
    EXPECT_EQ(f.DiskName, "sda");
    EXPECT_EQ(f.PartitionName, "dm-0");
    EXPECT_EQ(f.DiskCount, 1);
    EXPECT_EQ(f.Bus, uint32_t(kBusSata));
    EXPECT_EQ(f.Model, "HDD");
    EXPECT_EQ(f.Rotational, 1);
    // Found through its /dev/mapper name: an anonymous device number, as btrfs reports.
    ASSERT_EQ(ReadBlockDevice(root, 0, 44, "/dev/mapper/vg-striped", f), 0u);
    EXPECT_EQ(f.DiskCount, 2);
    // Neither the name "overlay" nor 8:99 with the absent sdz1 resolves, so both return 2.
    EXPECT_EQ(ReadBlockDevice(root, 0, 45, "overlay", f), 2u);
    EXPECT_EQ(ReadBlockDevice(root, 8, 99, "/dev/sdz1", f), 2u);

    // Disks with a device first, virtual ones after them, then disks seen later.
    QDir().mkpath(root + "/sys/block/loop0");
    // sdb is asked first yet gets 1, so numbers do not follow query order. loop0, which has no
    // device, comes after both disks. The unknown sdc takes the next number, 3. Asking for sda
    // again still gives 0.
    EXPECT_EQ(DiskNumberOf(root, "sdb"), 1);
    EXPECT_EQ(DiskNumberOf(root, "sda"), 0);
    EXPECT_EQ(DiskNumberOf(root, "loop0"), 2);
    EXPECT_EQ(DiskNumberOf(root, "sdc"), 3);
    EXPECT_EQ(DiskNumberOf(root, "sda"), 0);
}

TEST(SystemFacts, SdCardLabelAndSerialFromUdevLinks) {
    qbtest::TempDir dir;
    const QString root = dir.path();
    const QString mmc = "/devices/pci0000:00/0000:00:1e.6/mmc_host/mmc0/mmc0:aaaa/block/mmcblk0";
    // The SD type gives kBusSd. Name, oemid and serial become Model, Vendor and Serial with their
    // newlines removed.
    Write(root + "/sys" + mmc + "/device/type", "SD\n");
    Write(root + "/sys" + mmc + "/device/name", "SC32G\n");
    Write(root + "/sys" + mmc + "/device/oemid", "0x5344\n");
    Write(root + "/sys" + mmc + "/device/serial", "0x1234abcd\n");
    Write(root + "/sys" + mmc + "/queue/rotational", "0\n");
    Write(root + "/sys" + mmc + "/mmcblk0p1/partition", "1\n");
    Link(root + "/sys/dev/block/179:1", "../.." + mmc + "/mmcblk0p1");
    Link(root + "/dev/disk/by-label/MY\\x20CARD", "../../mmcblk0p1");
    Link(root + "/dev/disk/by-uuid/3A5F-1C2B", "../../mmcblk0p1");
    BlockDeviceFacts f;
    ASSERT_EQ(ReadBlockDevice(root, 179, 1, "/dev/mmcblk0p1", f), 0u);
    EXPECT_EQ(f.Bus, uint32_t(kBusSd));
    EXPECT_EQ(f.Model, "SC32G");
    EXPECT_EQ(f.Vendor, "0x5344");
    EXPECT_EQ(f.Serial, "0x1234abcd");
    // The label link's "\x20" escape becomes a space. The uuid 3A5F-1C2B, without its dash, reads
    // as the hex serial. A device with no links gets an empty label and 0.
    EXPECT_EQ(VolumeLabelOf(root, "mmcblk0p1"), "MY CARD");
    EXPECT_EQ(VolumeSerialOf(root, "mmcblk0p1"), 0x3A5F1C2Bu);
    EXPECT_EQ(VolumeLabelOf(root, "sda1"), "");
    EXPECT_EQ(VolumeSerialOf(root, "sda1"), 0u);
}

TEST(SystemFacts, FileListingsForReports) {
    qbtest::TempDir dir;
    Write(dir.file("b.txt"), "12");
    Write(dir.file("a/z.bin"), "1");
    Write(dir.file("skip/x"), "1");
    Write(dir.file("c/d/e.txt"), "123");
    Link(dir.file("link"), dir.file("a"));
    // Files directly in the folder come first, then deeper ones, and the skipped folder is left
    // out. The link to folder a is listed, not followed, and its size is the length of its target
    // path.
    const QList<ReportFile> files = ListFilesBelow(dir.path() + "/", {dir.file("skip")});
    QStringList shown;
    for (const ReportFile &f : files)
        shown << f.Path.mid(dir.path().size() + 1) + ":" + QString::number(f.Size);
    const QString linkSize = QString::number(dir.file("a").toUtf8().size());
    EXPECT_EQ(shown, QStringList({"b.txt:2", "link:" + linkSize, "a/z.bin:1", "c/d/e.txt:3"}));
    EXPECT_TRUE(ListFilesBelow(dir.file("missing")).isEmpty());
    // The link appears in neither list: ListSubFolders gives full paths and ListTopLevelNames
    // gives bare names.
    EXPECT_EQ(ListSubFolders(dir.path()),
              QStringList({dir.file("a"), dir.file("c"), dir.file("skip")}));
    EXPECT_EQ(ListTopLevelNames(dir.path()), QStringList({"a", "b.txt", "c", "skip"}));
}

TEST(SystemFacts, LiveMachineAnswers) {
    // These checks run against the real machine through an empty root, and the expected SysName
    // assumes Linux.
    const CpuFacts cpu = ReadCpuFacts(QString());
    EXPECT_TRUE(cpu.TopologyOk);
    EXPECT_GE(cpu.Logical, cpu.Cores);
    EXPECT_GE(cpu.Cores, 1);
    EXPECT_LE(cpu.Logical, PlatformProcessorCount());
    const MemoryFacts mem = ReadMemoryFacts(QString());
    EXPECT_TRUE(mem.SystemOk);
    EXPECT_TRUE(mem.ProcessOk);
    EXPECT_GT(mem.MemTotal, mem.MemAvailable);
    const KernelFacts k = ReadKernelFacts(QString());
    EXPECT_TRUE(k.Ok);
    EXPECT_EQ(k.SysName, "Linux");
}
