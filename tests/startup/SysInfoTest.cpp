/*
 * Checks the system facts the program reads from /proc, /sys, /dev and /etc against fixture
 * machines built below a temporary root. It covers each volume's drive type, SSD state, bus and
 * thread budget, the disk list and its path lookups, the processor, memory and board texts, the
 * OS, version and language texts, installed packages and the start-up diagnostics. Each SysTest
 * case points SetSysInfoRoot at its own folder before writing files there and hands back an empty
 * root afterwards. Table tests build TDriveInfo or TDevice values by hand and check the decisions
 * directly, and the last case reads the log zip back to find the lines left by unreadable facts.
 */
#include "SysFixture.h"

#include "core/LogReader.h"
#include "core/Logs.h"
#include "core/NumText.h"
#include "platform/SystemFacts.h"
#include "startup/SysInfo.h"

#include <gtest/gtest.h>

#include <QDateTime>

using sysfixture::DiskSpec;
using sysfixture::Machine;

namespace sysinfotest {

// Each test builds its machine below a fresh folder and points the system facts at it.
class SysTest : public ::testing::Test {
protected:
    // SetUp runs before the body, so every file the body writes through m lands below the root the
    // facts are read from.
    void SetUp() override { SetSysInfoRoot(dir.path()); }
    void TearDown() override { SetSysInfoRoot(QString()); }
    qbtest::TempDir dir;
    // Declared after dir, so dir and its path already exist when m is built.
    Machine m{dir.path()};
};

// Pools 0 to 3 carry counts; the table test shows 4 and -1 giving 0.
int32_t Count(const TDevice *d, int i) {
    return GetDiskThreadCount(d, i);
}

using DriveFacts = SysTest;

TEST_F(DriveFacts, EachKindOfVolumeGetsItsTypeSsdStateBusAndThreadBudget) {
    // Four cores with two threads each: the processor count the thread budgets below are checked
    // against.
    m.Cpus(4, 2);
    DiskSpec nvme = sysfixture::NvmeDisk();
    m.Disk(nvme);
    m.Partition(nvme, QStringLiteral("nvme0n1p2"), 2);
    m.Mount(QStringLiteral("259:2"), QStringLiteral("/"), QStringLiteral("ext4"),
            QStringLiteral("/dev/nvme0n1p2"));
    DiskSpec hdd = sysfixture::SataHdd();
    m.Disk(hdd);
    m.Partition(hdd, QStringLiteral("sda1"), 1);
    m.Mount(QStringLiteral("8:1"), QStringLiteral("/data"), QStringLiteral("ext4"),
            QStringLiteral("/dev/sda1"));
    DiskSpec usb = sysfixture::UsbStick();
    m.Disk(usb);
    m.Partition(usb, QStringLiteral("sdb1"), 17);
    // idVendor and serial sit on the USB device folder above the disk. The stick has no serial of
    // its own, so the serial checked below must come from here.
    m.File(QStringLiteral("/sys/devices/pci0000:00/0000:00:14.0/usb2/2-1/idVendor"), "0781\n");
    m.File(QStringLiteral("/sys/devices/pci0000:00/0000:00:14.0/usb2/2-1/serial"),
           "4C530001231120115142\n");
    // The space in this mount point goes through the fixture's \040 escape and must come back
    // unescaped as the Letter below.
    m.Mount(QStringLiteral("8:17"), QStringLiteral("/media/u/USB STICK"), QStringLiteral("vfat"),
            QStringLiteral("/dev/sdb1"));
    m.Disk(sysfixture::VirtioDisk());
    m.Mount(QStringLiteral("254:0"), QStringLiteral("/vm"), QStringLiteral("xfs"),
            QStringLiteral("/dev/vda"));
    m.Mount(QStringLiteral("0:40"), QStringLiteral("/tmp"), QStringLiteral("tmpfs"),
            QStringLiteral("tmpfs"));
    m.Mount(QStringLiteral("0:50"), QStringLiteral("/mnt/nas"), QStringLiteral("cifs"),
            QStringLiteral("//nas/photos"));
    // An optical drive with no discard file (-1) and the removable flag set, mounted read-only
    // with "ro".
    DiskSpec cd{
        QStringLiteral("sr0"),
        QStringLiteral("/devices/pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0/block/sr0"),
        11,
        0,
        1,
        -1,
        true,
        QStringLiteral("HL-DT-ST"),
        QStringLiteral("DVDRAM GH24NSD1"),
        QStringLiteral("LG00"),
        QString(),
        1};
    m.Disk(cd);
    m.Mount(QStringLiteral("11:0"), QStringLiteral("/media/cdrom"), QStringLiteral("iso9660"),
            QStringLiteral("/dev/sr0"), QStringLiteral("ro"));

    // One volume per row: its path, the mount point expected as Letter, the drive type name, SSD
    // state, bus name, device and media kinds, four pool counts and the fast flag.
    struct Case {
        const char *path;
        const char *letter;
        const char *type;
        int32_t ssd;
        const char *bus;
        eDeviceKind kind;
        eMediaKind media;
        int32_t threads[4];
        int32_t fast;
    };
    const Case cases[] = {
        {"/home/u/a.jpg",
         "/",
         "FIXED",
         1,
         "Nvme bus",
         eDeviceKind::Local,
         eMediaKind::Ssd,
         {8, 8, 8, 8},
         0},
        {"/data/x",
         "/data",
         "FIXED",
         0,
         "SATA bus",
         eDeviceKind::Local,
         eMediaKind::HardDisk,
         {1, 8, 6, 4},
         0},
        {"/media/u/USB STICK/DCIM",
         "/media/u/USB STICK",
         "REMOVABLE",
         -1,
         "USB bus",
         eDeviceKind::Local,
         eMediaKind::Removable,
         {4, 4, 4, 4},
         1},
        {"/vm",
         "/vm",
         "FIXED",
         0,
         "Virtual bus",
         eDeviceKind::Local,
         eMediaKind::HardDisk,
         {1, 8, 6, 4},
         0},
        {"/tmp/f",
         "/tmp",
         "RAMDISK",
         0,
         "Unknown bus",
         eDeviceKind::Local,
         eMediaKind::RamDisk,
         {8, 8, 8, 8},
         0},
        {"/mnt/nas/2024",
         "/mnt/nas",
         "REMOTE",
         -1,
         "Unknown bus",
         eDeviceKind::NetworkServer,
         eMediaKind::Other,
         {2, 8, 6, 8},
         1},
        {"/media/cdrom/x",
         "/media/cdrom",
         "CDROM",
         0,
         "SATA bus",
         eDeviceKind::Local,
         eMediaKind::OpticalDisc,
         {1, 1, 1, 1},
         1},
    };
    // list takes entries built from full drive facts, and searchList the ones built from facts
    // read without serial numbers; both must end with the same entries.
    TDiskList list, searchList;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const TDriveInfo info(QString::fromUtf8(c.path));
        EXPECT_EQ(info.Letter, QString::fromUtf8(c.letter));
        EXPECT_EQ(GetDriveTypeName(info.DriveType), QLatin1String(c.type));
        EXPECT_EQ(GetDriveSsdState(info), c.ssd);
        EXPECT_EQ(GetBusTypeName(info.BusType), QLatin1String(c.bus));
        // Adding a volume returns the entry that holds it, so FindByPath on the same path must
        // give back that pointer.
        const TDevice *d = AddLocalDisks(list, info);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->Kind, c.kind);
        EXPECT_EQ(d->MediaKind, c.media);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(Count(d, i), c.threads[i]) << "pool " << i;
        EXPECT_EQ(GetDiskFastFlag(d), c.fast);
        EXPECT_EQ(list.FindByPath(QString::fromUtf8(c.path)), d);
        // A search's disk list is made without the serial numbers: the same entries.
        const TDriveInfo searchInfo(QString::fromUtf8(c.path), false);
        EXPECT_TRUE(searchInfo.SerialNumber.isEmpty());
        const TDevice *s = AddLocalDisks(searchList, searchInfo);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->Kind, c.kind);
        EXPECT_EQ(s->MediaKind, c.media);
        EXPECT_EQ(s->DiskNumber, d->DiskNumber);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(Count(s, i), c.threads[i]) << "pool " << i;
        EXPECT_EQ(searchList.FindByPath(QString::fromUtf8(c.path)), s);
    }
    // Seven volumes, each on a device of its own, give seven entries in both lists.
    EXPECT_EQ(list.GetCount(), 7);
    EXPECT_EQ(searchList.GetCount(), 7);

    // Device texts: trimmed, from the disk or its USB parent.
    const TDriveInfo nvmeInfo(QStringLiteral("/"));
    EXPECT_EQ(nvmeInfo.ProductId, "Samsung SSD 970 EVO Plus 1TB");
    EXPECT_EQ(nvmeInfo.SerialNumber, "S4EWNX0N123456A");
    EXPECT_EQ(nvmeInfo.ProductRevision, "2B2QEXM7");
    EXPECT_EQ(nvmeInfo.CommandQueueing, 1);
    EXPECT_EQ(nvmeInfo.DiskExtentCount, 1);
    const TDriveInfo usbInfo(QStringLiteral("/media/u/USB STICK"));
    // The stick's vendor and model are its padded sysfs texts with the trailing spaces trimmed;
    // its serial is the USB parent's.
    EXPECT_EQ(usbInfo.VendorId, "SanDisk");
    EXPECT_EQ(usbInfo.ProductId, "Cruzer Blade");
    EXPECT_EQ(usbInfo.SerialNumber, "4C530001231120115142");
    EXPECT_EQ(usbInfo.FileSystemName, "vfat");
    EXPECT_EQ(usbInfo.RemovableMedia, 1);
    EXPECT_EQ(TDriveInfo(QStringLiteral("/media/cdrom")).ReadOnlyVolume, 1);
    // A network volume is never queried: no space, no file system.
    const TDriveInfo nas(QStringLiteral("/mnt/nas"));
    EXPECT_EQ(nas.Mounted, 1);
    // The volume counts as mounted, yet TotalBytes stays 0, and Source keeps the mountinfo source
    // text.
    EXPECT_EQ(nas.TotalBytes, 0);
    EXPECT_EQ(nas.Source, "//nas/photos");
}

// Network mounts whose source names no host still get a server entry of their own, found again
// by the next volume of the same source; nothing throws.
TEST_F(DriveFacts, NetworkSourcesWithoutAHostGetAnEntryAndNeverThrow) {
    // The first three sources have no usable host part (empty before the colon, no colon at all,
    // empty brackets); "nas:/a" is the ordinary form.
    const char *const sources[] = {":/export", "/srv/share", "[]:/x", "nas:/a"};
    int n = 0;
    for (const char *source : sources) {
        ++n;
        // Devices 0:61 to 0:64 and mount points /mnt/r1 to /mnt/r4 give each source a volume of
        // its own.
        m.Mount(QStringLiteral("0:%1").arg(60 + n), QStringLiteral("/mnt/r%1").arg(n),
                QStringLiteral("nfs"), QString::fromUtf8(source));
    }
    TDiskList list;
    for (int i = 1; i <= n; ++i) {
        SCOPED_TRACE(sources[i - 1]);
        const QString path = QStringLiteral("/mnt/r%1/file").arg(i);
        const TDriveInfo info(path);
        ASSERT_EQ(GetDriveTypeName(info.DriveType), QLatin1String("REMOTE"));
        const TDevice *d = nullptr;
        EXPECT_NO_THROW(d = AddLocalDisks(list, info));
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->Kind, eDeviceKind::NetworkServer);
        // Adding the same volume again must return the existing entry, so the count ends at one
        // entry per source.
        EXPECT_NO_THROW(EXPECT_EQ(AddLocalDisks(list, info), d));
        EXPECT_EQ(list.FindByPath(path), d);
    }
    EXPECT_EQ(list.GetCount(), n);
}

// The rows show the order of decisions. Not mounted and optical give 0 before anything else. Next
// comes the kernel's rotational flag (0 gives 1, 1 gives 0 even with TRIM on), ignored in the
// removable bus-7 row. Then TRIM decides. Only with TRIM unknown (-1) do the words count: "SSD" in
// the upper-cased product, or "M.2" in the file system name.
TEST(DriveFactsTables, SsdDecisionWithoutKernelFlagFollowsTrimThenProductWords) {
    struct Case {
        uint32_t type;
        uint8_t mounted;
        int32_t rotational;
        uint32_t bus;
        int32_t trim;
        const char *product;
        const char *fs;
        int32_t ssd;
    };
    const Case cases[] = {
        {DRIVE_TYPE_FIXED, 1, -1, 11, 0, "Samsung SSD 860", "ext4",
         0}, // TRIM off wins over the words
        {DRIVE_TYPE_FIXED, 1, -1, 11, 1, "WDC", "ext4", 1},
        {DRIVE_TYPE_FIXED, 1, -1, 11, -1, "my ssd", "ext4", 1}, // words are upper-cased
        {DRIVE_TYPE_FIXED, 1, -1, 11, -1, "WDC WD40", "ext4", -1},
        {DRIVE_TYPE_FIXED, 1, -1, 11, -1, "WDC WD40", "fs-M.2", 1},
        {DRIVE_TYPE_REMOVABLE, 1, 1, 7, -1, "Cruzer", "vfat", -1}, // USB: rotational ignored
        {DRIVE_TYPE_FIXED, 1, 0, 11, 0, "WDC", "ext4", 1},         // the kernel says solid state
        {DRIVE_TYPE_FIXED, 1, 1, 17, 1, "", "ext4", 0},
        {DRIVE_TYPE_FIXED, 0, 0, 17, 1, "SSD", "ext4", 0}, // not mounted
        {DRIVE_TYPE_CDROM, 1, 0, 11, 1, "SSD", "udf", 0},
        {DRIVE_TYPE_REMOTE, 1, -1, 0, -1, "", "", -1},
    };
    for (const Case &c : cases) {
        TDriveInfo i;
        i.DriveType = c.type;
        i.Mounted = c.mounted;
        i.Rotational = c.rotational;
        i.BusType = c.bus;
        i.TrimState = c.trim;
        i.ProductId = QString::fromUtf8(c.product);
        i.FileSystemName = QString::fromUtf8(c.fs);
        EXPECT_EQ(GetDriveSsdState(i), c.ssd) << c.product << " " << c.fs;
    }
    // A bus index outside the named ones gives "Unknown bus" for 20 and "Max bus" for 21; drive
    // type 7 gives the placeholder text.
    EXPECT_EQ(GetBusTypeName(3), "FIXED bus");
    EXPECT_EQ(GetBusTypeName(20), "Unknown bus");
    EXPECT_EQ(GetBusTypeName(21), "Max bus");
    EXPECT_EQ(GetDriveTypeName(7), "??? (Type ?)");
    // A negative value comes back as its magnitude, and INT64_MIN, which has no positive
    // counterpart in int64_t, comes back as INT64_MAX.
    EXPECT_EQ(WorkaroundISSUE20250124(-5), 5);
    EXPECT_EQ(WorkaroundISSUE20250124(INT64_MIN), INT64_MAX);
}

using DiskList = SysTest;

TEST_F(DiskList, PartitionsOfOneDiskFormOneEntryAndADiskWithoutDeviceGetsItsOwn) {
    m.Cpus(4, 2);
    DiskSpec nvme = sysfixture::NvmeDisk();
    m.Disk(nvme);
    m.Partition(nvme, QStringLiteral("nvme0n1p1"), 1);
    m.Partition(nvme, QStringLiteral("nvme0n1p2"), 2);
    m.Mount(QStringLiteral("259:2"), QStringLiteral("/"), QStringLiteral("ext4"),
            QStringLiteral("/dev/nvme0n1p2"));
    m.Mount(QStringLiteral("259:1"), QStringLiteral("/boot/efi"), QStringLiteral("vfat"),
            QStringLiteral("/dev/nvme0n1p1"));
    // btrfs reports an anonymous device; its source names the partition.
    m.Mount(QStringLiteral("0:33"), QStringLiteral("/home"), QStringLiteral("btrfs"),
            QStringLiteral("/dev/nvme0n1p2"));
    // A volume with no identifiable device (an overlay) must not join disk 0.
    m.Mount(QStringLiteral("0:60"), QStringLiteral("/srv"), QStringLiteral("overlay"),
            QStringLiteral("overlay"));

    // Root, the EFI partition and the btrfs /home all resolve to the NVMe disk, so each add
    // returns the same entry. Its volume list grows in the order of the adds, and a second add of
    // /home adds nothing.
    TDiskList list;
    const TDriveInfo root(QStringLiteral("/"));
    ASSERT_EQ(root.DiskNumber, 0);
    TDevice *disk = AddLocalDisks(list, root);
    EXPECT_EQ(AddLocalDisks(list, TDriveInfo(QStringLiteral("/boot/efi"))), disk);
    EXPECT_EQ(AddLocalDisks(list, TDriveInfo(QStringLiteral("/home"))), disk);
    EXPECT_EQ(AddLocalDisks(list, TDriveInfo(QStringLiteral("/home"))),
              disk); // added twice: unchanged
    EXPECT_EQ(disk->Volumes, QStringList({"/", "/boot/efi", "/home"}));
    // The volumes joined with no separator: "/" + "/boot/efi" + "/home".
    EXPECT_EQ(GetDiskVolumesText(disk), "//boot/efi/home");

    const TDriveInfo overlay(QStringLiteral("/srv"));
    // The overlay resolves to no disk (-1) yet counts as FIXED. It gets an entry of its own, two
    // in all: paths below /srv find it, while /home and /boot/efi paths find the disk.
    EXPECT_EQ(overlay.DiskNumber, -1);
    EXPECT_EQ(GetDriveTypeName(overlay.DriveType), "FIXED");
    TDevice *own = AddLocalDisks(list, overlay);
    EXPECT_NE(own, disk);
    EXPECT_EQ(own->DiskNumber, -1);
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.FindByPath(QStringLiteral("/srv/www/index.html")), own);
    EXPECT_EQ(list.FindByPath(QStringLiteral("/home/u/x.jpg")), disk);
    EXPECT_EQ(list.FindByPath(QStringLiteral("/boot/efi/EFI")), disk);
    // With two entries the valid indexes are 0 and 1, so index 2 throws std::out_of_range.
    EXPECT_THROW(list.GetItem(2), std::out_of_range);
}

// Entries are appended by hand, so the indexes follow the order of the calls: root 0, /mnt/a 1,
// /mnt/ab 2, //nas 3, //nas2 4, #Phone 5, #Phone 2 6. "//NAS" adds nothing, which leaves seven.
TEST(DiskListKeys, LookupsMatchWholeComponentsHostsWithoutCaseDevicesExactly) {
    TDiskList list;
    // Each local entry gets its thread counts before it is appended, and then its one volume.
    auto local = [&](const QString &volume, int32_t number) {
        auto d = std::make_unique<TDevice>();
        d->DiskNumber = number;
        d->MediaKind = eMediaKind::HardDisk;
        SetDeviceThreadCounts(d.get());
        TDevice *added = list.Append(std::move(d));
        AddDeviceVolume(added, volume);
        return added;
    };
    TDevice *rootDisk = local(QStringLiteral("/"), 0);
    TDevice *a = local(QStringLiteral("/mnt/a"), 1);
    TDevice *ab = local(QStringLiteral("/mnt/ab"), 2);
    AddShareDisks(list, QStringLiteral("//nas"));
    AddShareDisks(list, QStringLiteral("//NAS")); // the same server: no second entry
    AddShareDisks(list, QStringLiteral("//nas2"));
    AddPortableDisks(list, QStringLiteral("#Phone"), 7);
    AddPortableDisks(list, QStringLiteral("#Phone 2"), 8);
    ASSERT_EQ(list.GetCount(), 7);

    // Lookups match whole path components, so /mnt/abc falls back to the root disk instead of
    // /mnt/ab. Local and portable names compare with case, server names without. A path naming no
    // known server, a portable name of other case and a relative path find nothing, with no
    // fallback to the root disk.
    const std::pair<const char *, int32_t> cases[] = {
        {"/mnt/a/x.jpg", 1}, {"/mnt/ab/x.jpg", 2},  {"/mnt/a", 1},         {"/mnt/abc/x", 0},
        {"/Mnt/a/x", 0},     {"//nas/photos/x", 3}, {"//NAS/photos/x", 3}, {"//nas2/share", 4},
        {"//nasty/x", -1},   {"#Phone/DCIM/x", 5},  {"#Phone 2/DCIM", 6},  {"#phone/DCIM", -1},
        {"relative/x", -1},
    };
    for (const auto &[path, index] : cases)
        EXPECT_EQ(list.IndexOfPath(QString::fromUtf8(path)), index) << path;
    EXPECT_EQ(list.FindByPath(QStringLiteral("/mnt/a/1")), a);
    EXPECT_EQ(list.FindByPath(QStringLiteral("/mnt/ab/1")), ab);
    EXPECT_EQ(list.FindByPath(QStringLiteral("/x")), rootDisk);
    // An empty list has no root entry to fall back on.
    EXPECT_EQ(TDiskList().IndexOfPath(QStringLiteral("/x")), -1);

    // A mount the list does not hold is not taken for the root disk's.
    list.SetMountTable(platform::ParseMountInfo("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                                "2 1 8:33 / /mnt/c rw - ext4 /dev/sdc1 rw\n"));
    EXPECT_EQ(list.IndexOfPath(QStringLiteral("/mnt/c/x")), -1);
    EXPECT_EQ(list.IndexOfPath(QStringLiteral("/mnt/cc/x")), 0);
}

// Entries are built with only kind, media and bus set, on a 4 x 2 processor. Pool indexes 4 and -1
// lie outside the four pools and give 0.
TEST_F(DiskList, ThreadCountsFollowTheTableForFourCoresAndEightThreads) {
    m.Cpus(4, 2);
    struct Case {
        eDeviceKind kind;
        eMediaKind media;
        uint32_t bus;
        int32_t counts[4];
    };
    // The bus changes the counts within hard disks (11 against 7 and 0) and within removable media
    // (12 against 11). Media Other gets one set of counts on a local device and another on a
    // network server.
    const Case cases[] = {
        {eDeviceKind::Local, eMediaKind::HardDisk, 11, {1, 8, 6, 4}},
        {eDeviceKind::Local, eMediaKind::HardDisk, 7, {1, 6, 6, 4}},
        {eDeviceKind::Local, eMediaKind::HardDisk, 0, {1, 6, 6, 4}},
        {eDeviceKind::Local, eMediaKind::Ssd, 17, {8, 8, 8, 8}},
        {eDeviceKind::Local, eMediaKind::OpticalDisc, 11, {1, 1, 1, 1}},
        {eDeviceKind::Local, eMediaKind::RamDisk, 0, {8, 8, 8, 8}},
        {eDeviceKind::Local, eMediaKind::Removable, 12, {4, 4, 4, 4}},
        {eDeviceKind::Local, eMediaKind::Removable, 11, {1, 1, 1, 1}},
        {eDeviceKind::Local, eMediaKind::NetworkDrive, 0, {6, 8, 6, 4}},
        {eDeviceKind::Local, eMediaKind::Other, 0, {2, 6, 6, 6}},
        {eDeviceKind::NetworkServer, eMediaKind::Other, 0, {2, 8, 6, 8}},
        {eDeviceKind::Portable, eMediaKind::Other, 0, {8, 4, 8, 12}},
    };
    for (const Case &c : cases) {
        TDevice d;
        d.Kind = c.kind;
        d.MediaKind = c.media;
        d.BusType = c.bus;
        SetDeviceThreadCounts(&d);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(GetDiskThreadCount(&d, i), c.counts[i])
                << int(c.media) << " bus " << c.bus << " pool " << i;
        EXPECT_EQ(GetDiskThreadCount(&d, 4), 0);
        EXPECT_EQ(GetDiskThreadCount(&d, -1), 0);
    }
}

using ProcessorFacts = SysTest;

// Affinity "0-2,4" on a 4 x 2 machine allows processors 0, 1, 2 and 4. With core = processor % 4
// they sit on cores 0, 1, 2 and 0, hence 4 logical processors and 3 cores.
TEST_F(ProcessorFacts, CountsFollowTopologyAndAffinityNameAndClockTheirFiles) {
    m.Cpus(4, 2, QStringLiteral("0-2,4"));
    // Only the first processor's block is used. Its model name is trimmed of surrounding spaces,
    // and its cpu MHz of 3192.000 shows as 3.19 GHz.
    m.File(QStringLiteral("/proc/cpuinfo"),
           "processor\t: 0\nmodel name\t:   Intel(R) Core(TM) i7-8550U CPU @ 1.80GHz  \n"
           "cpu MHz\t\t: 3192.000\n\nprocessor\t: 1\nmodel name\t: other\n");
    int32_t logical = 0, cores = 0;
    EXPECT_EQ(GetLogicalProcessorInformation(&logical, &cores), 0);
    EXPECT_EQ(logical, 4); // 0, 1, 2, 4
    EXPECT_EQ(cores, 3);   // 4 is the second thread of core 0
    EXPECT_EQ(GetProcessorNameText(), "Intel(R) Core(TM) i7-8550U CPU @ 1.80GHz, 3.19 GHz");
    // Once it exists, base_frequency (1800000 here) is used instead of cpu MHz, giving 1.80 GHz;
    // the name is read again without a cache reset.
    m.File(QStringLiteral("/sys/devices/system/cpu/cpu0/cpufreq/base_frequency"), "1800000\n");
    EXPECT_EQ(GetProcessorNameText(), "Intel(R) Core(TM) i7-8550U CPU @ 1.80GHz, 1.80 GHz");

    // Rewrites the machine with all eight processors allowed, then clears the caches before
    // reading the counts again: 4 cores, 8 logical.
    m.Cpus(4, 2);
    ResetSysInfoCaches();
    EXPECT_EQ(GetPhysicalCoreCount(), 4);
    EXPECT_EQ(GetLogicalProcessorCount(), 8);
}

TEST_F(ProcessorFacts, BoardTextFromFirmwareTables) {
    // With no files every field is empty, and the firmware kind shows as "(?)".
    EXPECT_EQ(GetMotherboardText(), "(?);MB=[;;]BIOS=[;]");
    const QString dmi = QStringLiteral("/sys/class/dmi/id/");
    m.File(dmi + QStringLiteral("board_vendor"), "ASUSTeK COMPUTER INC.\n");
    m.File(dmi + QStringLiteral("board_name"), "PRIME B450M-A\n");
    m.File(dmi + QStringLiteral("board_version"), "Rev X.0x\n");
    m.File(dmi + QStringLiteral("bios_date"), "10/21/2021\n");
    m.File(dmi + QStringLiteral("bios_version"), "3211\n");
    // An acpi folder without efi gives "(BIOS)"; adding the efi folder turns the text into
    // "(UEFI)".
    m.Folder(QStringLiteral("/sys/firmware/acpi")); // firmware tables without EFI
    EXPECT_EQ(GetMotherboardText(),
              "(BIOS);MB=[ASUSTeK COMPUTER INC.;PRIME B450M-A;Rev X.0x]BIOS=[10/21/2021;3211]");
    m.Folder(QStringLiteral("/sys/firmware/efi"));
    EXPECT_TRUE(GetMotherboardText().startsWith(QLatin1String("(UEFI);MB=[ASUSTeK")));
    QMap<QString, QString> values;
    QString first = QStringLiteral("kept");
    // Asked for a property that has no value, the call still returns true, leaves first as it was
    // and adds nothing to values.
    EXPECT_TRUE(GetHardwareInformation(first, &values, QStringLiteral("Win32_BIOS"),
                                       {QStringLiteral("Missing")}));
    EXPECT_EQ(first, "kept"); // a property without a value leaves the result as it was
    EXPECT_TRUE(values.isEmpty());
}

using MemoryFacts = SysTest;

TEST_F(MemoryFacts, ElevenLinesWithTheirLabelsAndPageArithmetic) {
    const qint64 page = 4096;
    // The page arithmetic below assumes 4096-byte pages, so any other page size skips the test.
    if (sysconf(_SC_PAGESIZE) != page) GTEST_SKIP() << "page size is not 4096";
    m.File(QStringLiteral("/proc/meminfo"),
           "MemTotal:       16000000 kB\nMemFree:  100 kB\nMemAvailable:    9000000 kB\n"
           "SwapTotal:       2000000 kB\nSwapFree:        1500000 kB\n"
           "CommitLimit:       8192 kB\nCommitted_AS:      4092 kB\n");
    // Cpus also writes /proc/self/status, whose VmData of 120000 kB is the PagefileUsage line
    // below.
    m.Cpus(1, 1);
    const QStringList lines = GetMemoryStatusText().split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 12); // eleven lines, each ended by CR LF
    // TotalPageFile is MemTotal plus SwapTotal (16000000 + 2000000), and AvailPageFile is
    // MemAvailable plus SwapFree (9000000 + 1500000). 7000000 of 16000000 kB in use is 43.75 %,
    // and the load shows 43.
    const QStringList expected = {
        "CommitTotal=\t\t0 kB",    // 1023 pages: under 1024, so 0
        "CommitLimit=\t\t8192 kB", // 2048 pages of 4096 bytes
        "CommitPeak=\t\t\t0 kB",          "PhysicalTotal=\t\t15998976 kB",
        "PhysicalAvailable=\t8998912 kB", "MemoryLoad=\t\t\t43 %",
        "TotalPhys=\t\t\t16000000 kB",    "AvailPhys=\t\t\t9000000 kB",
        "TotalPageFile=\t\t18000000 kB",  "AvailPageFile=\t\t10500000 kB",
        "PagefileUsage=120000 kB",        "",
    };
    EXPECT_EQ(lines, expected);
    // The short text is available memory over total, each given in bytes through SizeToStr.
    EXPECT_EQ(GetPhysicalMemoryText(), SizeToStr(9000000LL * 1024, 0, " ") + "Bytes. / " +
                                           SizeToStr(16000000LL * 1024, 0, " ") + "Bytes.");
}

using SystemTexts = SysTest;

TEST_F(SystemTexts, DescriptionVersionAndLanguage) {
    m.File(QStringLiteral("/etc/os-release"),
           "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
           "ID=debian\n");
    m.File(QStringLiteral("/proc/sys/kernel/osrelease"), "6.1.0-18-amd64\n");
    m.File(QStringLiteral("/proc/sys/kernel/arch"), "x86_64\n");
    // Pretty name, kernel release, ID, architecture and bitness joined with "|".
    EXPECT_EQ(GetWindowsDescription(),
              "Debian GNU/Linux 12 (bookworm)|6.1.0-18-amd64|debian|x86_64|64 bits");
    // Release 6.1.0 becomes 6 * 10000 + 1 * 100 + 0 = 60100.
    EXPECT_EQ(GetWindowsBuildNumber(), 60100u);
    EXPECT_EQ(GetWindowsVersionCode(), kWindows10Code);
    EXPECT_EQ(GetWindowsVersionName(0x401, 1), "Windows 7 SP1 (Server)");
    EXPECT_EQ(GetWindowsVersionName(0x300, 0), "Windows ???");

    // The build's pointer width in bits, 32 or 64.
    const QString bits = QStringLiteral("(%1 bits)").arg(sizeof(void *) * 8);
    QString t = QStringLiteral("x");
    // The result is appended to t, here after its "x", so t is cleared before each later call.
    EXPECT_EQ(GetAppVersionString(t, 1, true, " ", 3, true), "xQBK v13.003 INNO x32");
    t.clear();
    EXPECT_EQ(GetAppVersionString(t, 2, false, "  ", 2, true), "Quellbrook  v13.003  " + bits);
    t.clear();
    EXPECT_EQ(GetAppVersionString(t, 0, false, " ", 0, false), "v13.003");

    // An empty tag gives the same numbers as en_US, a language alone takes sub 1, and an unknown
    // tag gives 0 and 0.
    const std::tuple<const char *, int32_t, int32_t> languages[] = {
        {"en_US", 9, 1}, {"en_GB", 9, 2}, {"fr_CA", 12, 3},
        {"de", 7, 1},    {"", 9, 1},      {"xx_YY", 0, 0}};
    for (const auto &[tag, primary, sub] : languages) {
        int32_t p = -1, s = -1;
        platform::LanguageIdFromTag(QString::fromUtf8(tag), p, s);
        EXPECT_EQ(p, primary) << tag;
        EXPECT_EQ(s, sub) << tag;
    }
    // The UI language follows LC_ALL: fr_CA gives 12 and 3, written as "0x0C 0x03". LC_ALL is
    // unset afterwards so later tests do not see it.
    qputenv("LC_ALL", "fr_CA.UTF-8");
    int32_t p = 0;
    EXPECT_EQ(GetUserUILanguage(&p, nullptr), "0x0C 0x03");
    EXPECT_EQ(p, 12);
    qunsetenv("LC_ALL");
}

TEST_F(SystemTexts, DriveReportLinesInBothForms) {
    DiskSpec nvme = sysfixture::NvmeDisk();
    m.Disk(nvme);
    m.Partition(nvme, QStringLiteral("nvme0n1p2"), 2);
    m.Mount(QStringLiteral("259:2"), QStringLiteral("/"), QStringLiteral("ext4"),
            QStringLiteral("/dev/nvme0n1p2"));
    m.Mount(QStringLiteral("0:5"), QStringLiteral("/proc"), QStringLiteral("proc"),
            QStringLiteral("proc"));
    m.Mount(QStringLiteral("0:50"), QStringLiteral("/mnt/nas"), QStringLiteral("cifs"),
            QStringLiteral("//nas/photos"));
    m.Mount(QStringLiteral("0:51"), QStringLiteral("/mnt/auto"), QStringLiteral("autofs"),
            QStringLiteral("systemd-1"));
    m.File(QStringLiteral("/etc/hostname-file"), "x");
    m.Mount(QStringLiteral("259:2"), QStringLiteral("/etc/hostname-file"), QStringLiteral("ext4"),
            QStringLiteral("/dev/nvme0n1p2"));
    // Of the mounts, only "/" and the share are drives; proc, the autofs mount and the file
    // mounted at /etc/hostname-file are left out.
    EXPECT_EQ(GetLogicalDriveList(), QStringList({"/", "/mnt/nas"}));

    const TDriveInfo info(QStringLiteral("/"));
    const QString blank = QStringLiteral(" ");
    const QString devices =
        QStringLiteral("[|Samsung SSD 970 EVO Plus 1TB|2B2QEXM7|S4EWNX0N123456A]\r\n");
    // AnalyseDisks appends to the text it is given, so "kept:" stays in front.
    QString report = QStringLiteral("kept:");
    AnalyseDisks(report, 0);
    // Cluster size is SectorsPerCluster * 512. The bracketed device texts are vendor, product,
    // revision and serial, with the NVMe vendor empty. The share shows DiskNumber -1, no space and
    // no file system.
    EXPECT_EQ(
        report,
        QStringLiteral("kept:/: FIXED[DiskNumber=0][SSD][NCQ][Nvme bus][Mounted-ext4][HD space=") +
            SizeToStr(info.FreeBytes, 0, blank) + "B/" + SizeToStr(info.TotalBytes, 0, blank) +
            QStringLiteral("B][Cluster size=%1 bytes]\t\t\t\t").arg(info.SectorsPerCluster * 512) +
            devices +
            "/mnt/nas: REMOTE(//nas/photos)[DiskNumber=-1][SSD undefined][Unknown bus]"
            "[Mounted-][HD space=0 KB/0 KB][Cluster size=0 bytes]\t\t\t\t[|||]\r\n");
    QString shortReport;
    // Form 1 keeps only the type, SSD state, total size and device texts.
    AnalyseDisks(shortReport, 1);
    EXPECT_EQ(shortReport, "/: FIXED[SSD][" + SizeToStr(info.TotalBytes, 0, blank) + "B]" +
                               devices +
                               "/mnt/nas: REMOTE(//nas/photos)[SSD undefined][0 KB][|||]\r\n");
}

TEST_F(SystemTexts, AnEmptyMachineStillGivesEveryTextWithResetValues) {
    // Nothing readable under the root: every text is built, nothing throws, counts fall back.
    ResetSysInfoCaches();
    // The counts never drop below 1, even with no topology files.
    EXPECT_GE(GetLogicalProcessorCount(), 1);
    EXPECT_GE(GetPhysicalCoreCount(), 1);
    EXPECT_EQ(GetProcessorNameText(), ", 0 kHz");
    EXPECT_EQ(GetWindowsBuildNumber(), 0u);
    EXPECT_EQ(GetWindowsBitness(), 0);
    EXPECT_EQ(GetWindowsDescription(), "Linux||||0 bits");
    // The root folder's own birth time is the install date (the temporary folder's, here).
    QString date;
    // The returned value is seconds since the epoch, and date is that time formatted in UTC as
    // yyyy/MM/dd.
    const int64_t installed = GetWindowsInstallDate(&date);
    EXPECT_EQ(date, QDateTime::fromSecsSinceEpoch(installed, Qt::UTC).toString("yyyy/MM/dd"));
    // No birth time to be had (here: no root at all): no date rather than 1970/01/01.
    SetSysInfoRoot(dir.file("no such root"));
    EXPECT_EQ(GetWindowsInstallDate(&date), 0);
    EXPECT_TRUE(date.isEmpty()) << date.toStdString();
    // The root is set back so the rest of the test reads the empty machine again.
    SetSysInfoRoot(dir.path());
    QString report;
    // AnalyseDisks also returns the text it built, empty here as there are no mounts.
    EXPECT_TRUE(AnalyseDisks(report, 0).isEmpty());
    const TDriveInfo nowhere(QStringLiteral("/x"));
    EXPECT_EQ(nowhere.Mounted, 0);
    EXPECT_EQ(nowhere.DiskNumber, -1);
    // The counters given here (5 starts, 1 application crash, 2 thread crashes) are the ones the
    // summary must show.
    const QString summary = GetComputerSummary(TStatCounters{5, 1, 2});
    EXPECT_TRUE(summary.startsWith(QLatin1String(", 0 kHz, ")));
    EXPECT_TRUE(summary.contains(
        QLatin1String("\r\nComputer Summary\r\n================\r\nQBK:QBK v13.003 INNO x32\r\n"
                      "Num Starts:5\r\nNum appli crash:1\r\nNum thread crash:2\r\n")));
    EXPECT_TRUE(summary.endsWith(QLatin1String("Disks:\r\n\r\n")));
    // Without counters of its own the summary takes the settings' Stats counters.
    GlobalSettings.NumStarts = 12;
    GlobalSettings.NumAppliCr = 3;
    GlobalSettings.NumThreadCr = 4;
    EXPECT_TRUE(GetServerSystemSummary().contains(
        QLatin1String("\r\nNum Starts:12\r\nNum appli crash:3\r\nNum thread crash:4\r\n")));
    // The settings' counters go back to 0 so no other test sees them.
    GlobalSettings.NumStarts = 0;
    GlobalSettings.NumAppliCr = 0;
    GlobalSettings.NumThreadCr = 0;
    EXPECT_EQ(GetInstallationsText(), QString::fromUtf8("0 QBK installs d\xC3\xA9tected:\r\n\r\n"));
}

TEST_F(SystemTexts, InstallationsFromThePackageDatabase) {
    // Only the package named quellbrook counts: quellbrookish is installed but left out, and
    // quellbrook-data has only config files left. So one install is reported, with its Version and
    // Description.
    m.File(QStringLiteral("/var/lib/dpkg/status"),
           "Package: quellbrook\nStatus: install ok installed\nArchitecture: amd64\nVersion: "
           "13.003-1\n"
           "Description: Duplicate finder\n long text\n\n"
           "Package: quellbrookish\nStatus: install ok installed\nVersion: 1\n\n"
           "Package: quellbrook-data\nStatus: deinstall ok config-files\nVersion: 13.002-1\n\n"
           "Package: other\nStatus: install ok installed\n");
    // Of the paths in this file list, /usr/lib/quellbrook is the one reported as InstallLocation.
    // Its content is read from the folder itself and sorted, each name followed by ", ": 7zz is
    // listed although the file list never names it, and Themes sorts before lib.so.
    m.File(
        QStringLiteral("/var/lib/dpkg/info/quellbrook:amd64.list"),
        "/.\n/usr\n/usr/bin\n/usr/bin/quellbrook\n/usr/lib/quellbrook\n/usr/lib/quellbrook/lib.so\n"
        "/usr/share/doc/quellbrook\n");
    m.File(QStringLiteral("/usr/lib/quellbrook/lib.so"), "x");
    m.File(QStringLiteral("/usr/lib/quellbrook/7zz"), "x");
    m.Folder(QStringLiteral("/usr/lib/quellbrook/Themes"));
    EXPECT_EQ(GetInstallationsText(),
              QString::fromUtf8(
                  "1 QBK installs d\xC3\xA9tected:\r\n\r\nPackage: INNO\r\nVersion: 13.003-1\r\n"
                  "Name: Duplicate finder\r\nInstallLocation: /usr/lib/quellbrook\r\n"
                  "InstallDirContent: 7zz, Themes, lib.so, \r\n\r\n"));
}

// Folders are built by hand rather than below the fixture root, and each section is checked
// against its exact text.
TEST(StartupDiagnostics, SectionsInTheirLayout) {
    qbtest::TempDir dir;
    const QString work = dir.file("work"), install = dir.file("install"), home = dir.file("home");
    qbtest::WriteFile(install + "/quellbrook", "12345");
    qbtest::WriteFile(install + "/lib/a.so", "1");
    qbtest::WriteFile(work + "/Logs.dat", "ab");
    qbtest::WriteFile(work + "/Cache/thumb/1.bin", "never listed");
    qbtest::WriteFile(work + "/Themes/Dark/t.ini", "never listed");
    qbtest::WriteFile(work + "/DB/t1.tbl", "123");
    qbtest::WriteFile(home + "/Pictures/p.jpg", "x");
    qbtest::WriteFile(home + "/.config/x", "x");
    qbtest::WriteFile(home + "/file.txt", "x");
    ASSERT_TRUE(
        QFile::link(dir.file("install"), work + "/loop")); // a folder link: listed, not entered

    // A fresh install adds the note that the working directory and registry were deleted; false
    // ends the line with "= false".
    const QString app = BuildApplicationInfo("Quellbrook", true);
    EXPECT_EQ(app, QStringLiteral("Quellbrook Version:13.003  (%1 bits) Date:2026/05/07\r\nFresh "
                                  "Install Detected\t= true. "
                                  "WorkingDirectory and registry have been deleted.\r\n")
                       .arg(sizeof(void *) * 8));
    EXPECT_TRUE(BuildApplicationInfo("Q", false)
                    .endsWith(QLatin1String("Fresh Install Detected\t= false\r\n")));
    // Description, account name, admin flag and install date give one line each; the account name
    // is quoted.
    const QString computer =
        BuildComputerInfo("Debian|6.1|debian|x86_64|64 bits", "ann", false, "2024/01/02");
    EXPECT_EQ(computer, "Debian|6.1|debian|x86_64|64 bits\r\n\"ann\" account is an "
                        "user.\r\nWindows install Date:2024/01/02\r\n");
    EXPECT_TRUE(BuildComputerInfo("d", "root", true, "x")
                    .contains(QLatin1String(
                        "\"root\" account is an administrator or run as administrator.\r\n")));

    TDiagnosticFolders f;
    f.InstallDir = install;
    f.WorkingDir = work;
    f.AvcodecDir = dir.file("missing");
    f.RegistryKey = "HKEY_CURRENT_USER\\Software\\Quellbrook";
    f.CacheDir = work + "/Cache";
    f.ThemesDir = work + "/Themes";
    f.ProfileDir = home;
    // U+2026 starts each listed file, whose path is relative to the listed folder and is followed
    // by a tab and its size in bytes.
    const QString e = QString(QChar(0x2026));
    const QString dirs = BuildMainDirectories(f);
    // A link is listed with its own size, the byte length of its target path, so the expected
    // value is worked out here.
    const QString loopSize = QString::number(
        QFileInfo(work + "/loop").symLinkTarget().isEmpty() ? 0 : install.toUtf8().size());
    // Top-level files come before files in subfolders. Cache and Themes are left out of the
    // listing and named as forbidden folders, and the missing Avcodec folder gives an empty
    // section. The home section lists only folders, hidden ones included, by full path.
    EXPECT_EQ(
        dirs,
        "InstallDir=" + install + "\r\nWorkingDir=" + work + "\r\nAvcodecDir=" + f.AvcodecDir +
            "\r\nRegistryKey=HKEY_CURRENT_USER\\Software\\Quellbrook\r\n\r\n"
            "InstallDirContent (" +
            install + "):\r\n" + e + "quellbrook\t5\r\n" + e +
            "lib/a.so\t1\r\n\r\n"
            "WorkingDirContent (" +
            work + "):\r\n" + e + "Logs.dat\t2\r\n" + e + "loop\t" + loopSize + "\r\n" + e +
            "DB/t1.tbl\t3\r\n\r\n"
            "<The contents of the current theme folder will be listed later in PrepareLogsStep2().>"
            "\r\nForbidden Folder (Not scanned):\r\n\t- " +
            f.CacheDir + "\r\n\t- " + f.ThemesDir +
            "\r\n\r\n"
            "AvCodecDefaultDirContent (" +
            f.AvcodecDir +
            "):\r\n\r\n"
            "Users\\<UserAccount> (" +
            home + "):\r\n" + home + "/.config\r\n" + home + "/Pictures\r\n\r\n");
    // The full record is the three sections, each under its heading, in application, computer,
    // folders order.
    EXPECT_EQ(BuildStartupDiagnostics(app, computer, dirs),
              "ApplicationInfo:\r\n" + app + "\r\nComputerInfo (Lite):\r\n" + computer +
                  "\r\nMainDirectories:\r\n" + dirs);
}

TEST_F(SystemTexts, UnreadableFactsLeaveLogLinesAndTheStartGoesOn) {
    qbtest::TempDir logDir;
    // The log gets a folder of its own, so the zip read back holds only this test's records.
    gLogs = new TLogs(2, false, logDir.path());
    // The start-up's first step record, built on a machine where nothing can be read.
    TDiagnosticFolders folders;
    folders.WorkingDir = logDir.path();
    const QString dump =
        BuildStartupDiagnostics(BuildApplicationInfo("Quellbrook", false), BuildComputerInfo(),
                                BuildMainDirectories(folders));
    // The diagnostics go in as the detail of one record, the way the start-up's first step would
    // write them.
    if (gLogs) gLogs->Log("InitExe", __LINE__, "PrepareLogsStep1", "End Step 8", llInit, dump);
    // Called only for what it logs while reading the empty machine; its returned text is not
    // checked.
    GetComputerSummary(TStatCounters());
    // Logs.zip is read only after the log is deleted, the point at which this test expects it to
    // be complete.
    delete gLogs;

    QByteArray bytes;
    QString error;
    ASSERT_TRUE(ReadLogBytes(logDir.file("Logs.zip"), bytes, error)) << error.toStdString();
    QString all;
    for (const TLogRecordText &r : ParseLog(bytes).Records) all += r.Text;
    EXPECT_TRUE(all.contains(QLatin1String("ApplicationInfo:"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QLatin1String("ComputerInfo (Lite):")));
    EXPECT_TRUE(all.contains(QLatin1String("MainDirectories:")));
    // Each fact that could not be read must leave its own line in the log text.
    for (const char *missing :
         {"os-release unreadable", "Processor name unreadable", "Processor topology unreadable",
          "meminfo unreadable", "Firmware tables unreadable"})
        EXPECT_TRUE(all.contains(QLatin1String(missing))) << missing;
}

} // namespace sysinfotest
