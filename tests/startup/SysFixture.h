// Fixture machines for the system facts: a folder laid out like /proc, /sys, /dev and /etc of a
// real machine, with block devices at their sysfs device paths, the /sys/dev/block and
// /sys/block links, a mountinfo table and the mount points as folders below the same root.
#pragma once

#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

namespace sysfixture {

// One block device as Machine::Disk lays it out. The factory functions below fill it in aggregate
// order, so their values follow the order of these fields.
struct DiskSpec {
    QString name;       // "sda"
    QString devicePath; // "/devices/pci0000:00/.../block/sda"
    // Written with minor to the dev file as "major:minor", and used as the /sys/dev/block link
    // name.
    int major = 8;
    int minor = 0;
    int rotational = 1; // -1: no attribute
    qint64 discard = 0; // -1: no attribute
    bool removable = false;
    // A null string writes no file; an empty non-null one would write a file holding only a
    // newline.
    QString vendor, model, rev, serial;
    // Zero writes no queue_depth file.
    int queueDepth = 0;
};

// Builds the fake machine as real files below root_. Every absolute path given to its methods is
// placed under that root.
class Machine {
public:
    explicit Machine(const QString &root) : root_(root) {}
    const QString &root() const { return root_; }

    void File(const QString &abs, const QByteArray &content) const {
        qbtest::WriteFile(root_ + abs, content);
    }
    void Folder(const QString &abs) const { ASSERT_TRUE(QDir().mkpath(root_ + abs)); }
    // The parent folders are made first, as QFile::link does not create them. The target is stored
    // as given, so a relative target like those of Links resolves from the link's own folder
    // inside the root.
    void Link(const QString &abs, const QString &target) const {
        QDir().mkpath(QFileInfo(root_ + abs).path());
        ASSERT_TRUE(QFile::link(target, root_ + abs)) << abs.toStdString();
    }

    // Writes the files a reader looks for under /sys plus the device path; for SataHdd,
    // .../block/sda/dev holds "8:0". A rotational or discard of -1 leaves that file out, and the
    // logical block size is always 512.
    void Disk(const DiskSpec &d) {
        const QString dir = QStringLiteral("/sys") + d.devicePath;
        File(dir + QStringLiteral("/dev"),
             QStringLiteral("%1:%2\n").arg(d.major).arg(d.minor).toUtf8());
        if (d.rotational >= 0)
            File(dir + QStringLiteral("/queue/rotational"),
                 QByteArray::number(d.rotational) + '\n');
        if (d.discard >= 0)
            File(dir + QStringLiteral("/queue/discard_max_bytes"),
                 QByteArray::number(d.discard) + '\n');
        File(dir + QStringLiteral("/queue/logical_block_size"), "512\n");
        File(dir + QStringLiteral("/removable"), d.removable ? "1\n" : "0\n");
        const QString dev = dir + QStringLiteral("/device/");
        if (!d.vendor.isNull()) File(dev + QStringLiteral("vendor"), d.vendor.toUtf8() + '\n');
        if (!d.model.isNull()) File(dev + QStringLiteral("model"), d.model.toUtf8() + '\n');
        // A device path containing "nvme" keeps its revision in firmware_rev; any other keeps it
        // in rev.
        if (!d.rev.isNull())
            File(dev + (d.devicePath.contains(QStringLiteral("nvme"))
                            ? QStringLiteral("firmware_rev")
                            : QStringLiteral("rev")),
                 d.rev.toUtf8() + '\n');
        if (!d.serial.isNull()) File(dev + QStringLiteral("serial"), d.serial.toUtf8() + '\n');
        if (d.queueDepth)
            File(dev + QStringLiteral("queue_depth"), QByteArray::number(d.queueDepth) + '\n');
        Links(d.name, d.devicePath, d.major, d.minor, true);
    }

    // A partition is a child folder of its disk with its own dev number and a partition file. It
    // gets the /sys/dev/block and /sys/class/block links but, unlike a disk, no /sys/block one.
    void Partition(const DiskSpec &disk, const QString &name, int minor) {
        const QString path = disk.devicePath + u'/' + name;
        File(QStringLiteral("/sys") + path + QStringLiteral("/dev"),
             QStringLiteral("%1:%2\n").arg(disk.major).arg(minor).toUtf8());
        File(QStringLiteral("/sys") + path + QStringLiteral("/partition"), "1\n");
        Links(name, path, disk.major, minor, false);
    }

    // One mountinfo line; the mount point becomes a folder below the root.
    void Mount(const QString &majorMinor, const QString &mountPoint, const QString &fs,
               const QString &source, const QString &options = QStringLiteral("rw,relatime")) {
        // id_ starts at 20 and is raised first, so the first mount gets id 21 and each later one
        // the next number. The parent id is always 1.
        ++id_;
        mountinfo_ +=
            QStringLiteral("%1 1 %2 / %3 %4 - %5 %6 rw\n")
                .arg(id_)
                .arg(majorMinor, QString(mountPoint).replace(u' ', QStringLiteral("\\040")),
                     options, fs, source)
                .toUtf8();
        // The whole table so far is rewritten on each call, so earlier lines stay in the file.
        File(QStringLiteral("/proc/self/mountinfo"), mountinfo_);
        // An existing mount point, such as a file written before, is left as it is instead of
        // becoming a folder.
        if (!QFileInfo::exists(root_ + mountPoint)) Folder(mountPoint);
    }

    // cores x threads logical processors, numbered as Linux does on one package: thread t of core
    // c is processor c + t * cores.
    void Cpus(int cores, int threads, const QString &allowed = QString()) {
        // Cpus(4, 2) gives processors 0-7. Processor 5 is thread 1 of core 1 (5 % 4), and its
        // siblings list is "1,5".
        const int n = cores * threads;
        File(QStringLiteral("/sys/devices/system/cpu/online"),
             QStringLiteral("0-%1\n").arg(n - 1).toUtf8());
        for (int cpu = 0; cpu < n; ++cpu) {
            const int core = cpu % cores;
            QStringList siblings;
            for (int t = 0; t < threads; ++t) siblings << QString::number(core + t * cores);
            const QString topo = QStringLiteral("/sys/devices/system/cpu/cpu%1/topology/").arg(cpu);
            File(topo + QStringLiteral("core_cpus_list"), siblings.join(u',').toUtf8() + '\n');
            File(topo + QStringLiteral("core_id"), QByteArray::number(core) + '\n');
            File(topo + QStringLiteral("physical_package_id"), "0\n");
        }
        // The status file also carries the memory figures. An empty allowed means all processors,
        // "0-7" for 4 x 2.
        File(QStringLiteral("/proc/self/status"),
             QStringLiteral(
                 "Name:\tqb\nVmPeak:\t  300000 kB\nVmSize:\t  250000 kB\nVmRSS:\t   50000 kB\n"
                 "VmData:\t  120000 kB\nCpus_allowed_list:\t%1\n")
                 .arg(allowed.isEmpty() ? QStringLiteral("0-%1").arg(n - 1) : allowed)
                 .toUtf8());
    }

private:
    // /sys/dev/block/X:Y and /sys/class/block/name each sit two levels below /sys, so "../.." +
    // path reaches the device folder. /sys/block/name is one level down and needs only "..".
    void Links(const QString &name, const QString &path, int major, int minor, bool disk) {
        const QString rel = QStringLiteral("../..") + path;
        Link(QStringLiteral("/sys/dev/block/%1:%2").arg(major).arg(minor), rel);
        Link(QStringLiteral("/sys/class/block/") + name, rel);
        if (disk) Link(QStringLiteral("/sys/block/") + name, QStringLiteral("..") + path);
    }

    QString root_;
    QByteArray mountinfo_;
    int id_ = 20;
};

// The machines of the tests, one disk each.
inline DiskSpec NvmeDisk() {
    // Rotational 0 with a non-zero discard size; the vendor is null, so no vendor file is written.
    return {QStringLiteral("nvme0n1"),
            QStringLiteral("/devices/pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/nvme0n1"),
            259,
            0,
            0,
            2199023255040,
            false,
            QString(),
            QStringLiteral("Samsung SSD 970 EVO Plus 1TB"),
            QStringLiteral("2B2QEXM7"),
            QStringLiteral("S4EWNX0N123456A"),
            0};
}
// The vendor is space-padded; there is no serial, and the queue depth is 32.
inline DiskSpec SataHdd() {
    return {
        QStringLiteral("sda"),
        QStringLiteral("/devices/pci0000:00/0000:00:17.0/ata3/host2/target2:0:0/2:0:0:0/block/sda"),
        8,
        0,
        1,
        0,
        false,
        QStringLiteral("ATA     "),
        QStringLiteral("WDC WD40EZRZ-00G"),
        QStringLiteral("0A80"),
        QString(),
        32};
}
// Minor 16, so the tests' first partition of it is 8:17. It is removable, and the serial is left
// to its USB parent.
inline DiskSpec UsbStick() {
    return {QStringLiteral("sdb"),
            QStringLiteral("/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/"
                           "6:0:0:0/block/sdb"),
            8,
            16,
            1,
            0,
            true,
            QStringLiteral("SanDisk "),
            QStringLiteral("Cruzer Blade    "),
            QStringLiteral("1.00"),
            QString(),
            1};
}
// Only a vendor text: no model, revision or serial files.
inline DiskSpec VirtioDisk() {
    return {QStringLiteral("vda"),
            QStringLiteral("/devices/pci0000:00/0000:00:04.0/virtio1/block/vda"),
            254,
            0,
            1,
            0,
            false,
            QStringLiteral("0x1af4"),
            QString(),
            QString(),
            QString(),
            0};
}

} // namespace sysfixture
